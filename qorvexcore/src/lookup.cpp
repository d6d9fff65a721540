// Names and sets of an index object found the quick way: a name's first place through tables
// kept for the names looked up in lately, and one set by a plain position or name for `[[`,
// which answers NULL wherever the caller's own checks and messages must decide. The set's
// lookup runs without guard(): R's errors (of allocation) go through it as through C, and the
// engine's are caught.
#include "lookup.h"
#include "codec.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Names looked up in lately: the last few vectors of names (held, so that none is freed or
// changed in place while kept), each with the table of the first place of each name, made at the
// second lookup in the same vector (a vector without a table marks the first). Names compare by
// their cached strings, which is exact for an ASCII name (an ASCII string is cached once,
// whatever its declared encoding) and for a UTF-8 one among names whose every non-ASCII one is
// UTF-8.
const int kept_tables = 8;
const R_xlen_t table_min = 64;

SEXP kept() {
    static SEXP list = R_NilValue;
    if (list == R_NilValue) {
        list = Rf_allocVector(VECSXP, 2 * kept_tables);
        R_PreserveObject(list);
    }
    return list;
}

std::uint64_t slot_of(SEXP s, std::uint64_t mask) {
    std::uint64_t h = std::uint64_t(reinterpret_cast<std::uintptr_t>(s)) >> 3;
    return (h * 0x9E3779B97F4A7C15ULL >> 20) & mask;
}

bool ascii(SEXP s) {
    const char* c = CHAR(s);
    for (int j = 0, n = LENGTH(s); j < n; j++) {
        if ((unsigned char)c[j] > 127) return false;
    }
    return true;
}

// A non-ASCII name that compares by its cached string only among UTF-8 ones.
bool foreign(SEXP s) {
    return s != NA_STRING && Rf_getCharCE(s) != CE_UTF8 && !ascii(s);
}

// Open addressing over the cached strings: slot values are places from 1, 0 for none; the
// element after the slots is 1 where a name is foreign().
SEXP make_table(SEXP labels) {
    R_xlen_t m = XLENGTH(labels);
    std::uint64_t size = 1;
    while (size < 2 * std::uint64_t(m)) size <<= 1;
    SEXP table = PROTECT(Rf_allocVector(INTSXP, R_xlen_t(size) + 1));
    int* t = INTEGER(table);
    std::memset(t, 0, (size + 1) * sizeof(int));
    const SEXP* names = STRING_PTR_RO(labels);
    for (R_xlen_t j = 0; j < m; j++) {
        SEXP s = names[j];
        if (s == NA_STRING || LENGTH(s) == 0) continue;
        if (foreign(s)) t[size] = 1;
        std::uint64_t h = slot_of(s, size - 1);
        while (t[h] != 0 && names[t[h] - 1] != s) h = (h + 1) & (size - 1);
        if (t[h] == 0) t[h] = int(j + 1);
    }
    UNPROTECT(1);
    return table;
}

// The table of labels, or NULL at the first lookup in them, which takes the place of the vector
// kept longest.
SEXP table_of(SEXP labels) {
    static int next = 0;
    SEXP list = kept();
    for (int e = 0; e < kept_tables; e++) {
        if (VECTOR_ELT(list, 2 * e) != labels) continue;
        SEXP table = VECTOR_ELT(list, 2 * e + 1);
        if (table == R_NilValue) {
            table = make_table(labels);
            SET_VECTOR_ELT(list, 2 * e + 1, table);
        }
        return table;
    }
    SET_VECTOR_ELT(list, 2 * next, labels);
    SET_VECTOR_ELT(list, 2 * next + 1, R_NilValue);
    next = (next + 1) % kept_tables;
    return R_NilValue;
}

} // namespace

bool bare(SEXP x) {
    SEXP a = ATTRIB(x);
    return a == R_NilValue || (TAG(a) == R_NamesSymbol && CDR(a) == R_NilValue);
}

R_xlen_t find_name(SEXP labels, SEXP s) {
    if (s == NA_STRING || LENGTH(s) == 0) return -1;
    bool plain = ascii(s);
    if (!plain && Rf_getCharCE(s) != CE_UTF8) return -1;
    const SEXP* names = STRING_PTR_RO(labels);
    R_xlen_t m = XLENGTH(labels);
    SEXP table = m >= table_min && m < 2147483647 ? table_of(labels) : R_NilValue;
    if (table == R_NilValue) {
        R_xlen_t k = 0;
        bool mixed = false;
        for (R_xlen_t j = 0; j < m; j++) {
            if (k == 0 && names[j] == s) {
                k = j + 1;
                if (plain) return k;
            }
            if (!plain && !mixed) mixed = foreign(names[j]);
        }
        return mixed ? -1 : k;
    }
    const int* t = INTEGER(table);
    std::uint64_t size = std::uint64_t(XLENGTH(table)) - 1;
    if (!plain && t[size] != 0) return -1;
    for (std::uint64_t h = slot_of(s, size - 1); t[h] != 0; h = (h + 1) & (size - 1)) {
        if (names[t[h] - 1] == s) return t[h];
    }
    return 0;
}

SEXP match_name(SEXP labels, SEXP name) {
    if (TYPEOF(labels) != STRSXP) fail(Fault::argument, "`labels` must be a character vector.");
    if (TYPEOF(name) != STRSXP || XLENGTH(name) != 1) {
        fail(Fault::argument, "`name` must be a single string.");
    }
    R_xlen_t k = find_name(labels, STRING_ELT(name, 0));
    SEXP out = alloc_vector(REALSXP, 1);
    REAL(out)[0] = k < 0 ? NA_REAL : double(k);
    return out;
}

namespace {

bool plain_scalar(SEXP x, int type) {
    return TYPEOF(x) == type && XLENGTH(x) == 1 && bare(x);
}

} // namespace

SEXP lookup_set(SEXP x, SEXP i) {
    if (!IS_S4_OBJECT(x)) return R_NilValue;
    static const SEXP bits_sym = Rf_install("bits"), start_sym = Rf_install("start"),
                      width_sym = Rf_install("width"), labels_sym = Rf_install("labels"),
                      type_sym = Rf_install("type"), null_slot = Rf_install("\001NULL\001");
    SEXP start = Rf_getAttrib(x, start_sym);
    SEXP labels = Rf_getAttrib(x, labels_sym);
    // S4 keeps NULL in a slot as a placeholder symbol
    if (labels == null_slot) labels = R_NilValue;
    SEXP width = Rf_getAttrib(x, width_sym);
    // the slots as the checked path takes them
    if (!(TYPEOF(start) == INTSXP || TYPEOF(start) == REALSXP) || OBJECT(start) ||
        XLENGTH(start) == 0 || element(start, 0) != 0 ||
        !(TYPEOF(width) == RAWSXP || TYPEOF(width) == INTSXP)) {
        return R_NilValue;
    }
    R_xlen_t m = XLENGTH(start) - 1;
    if (labels != R_NilValue && !(TYPEOF(labels) == STRSXP && XLENGTH(labels) == m)) {
        return R_NilValue;
    }
    SEXP bits = Rf_getAttrib(x, bits_sym);
    // the sets' bytes end to end, none past the last offset
    if (TYPEOF(bits) != RAWSXP || element(start, m) != double(XLENGTH(bits))) return R_NilValue;
    double k = 0;
    if (plain_scalar(i, INTSXP) || plain_scalar(i, REALSXP)) {
        double v = element(i, 0);
        if (!(v >= 1 && v < double(m) + 1)) return R_NilValue;
        k = std::trunc(v);
    } else if (plain_scalar(i, STRSXP)) {
        if (labels == R_NilValue) return R_NilValue;
        k = double(find_name(labels, STRING_ELT(i, 0)));
        if (k <= 0) return R_NilValue;
    } else {
        return R_NilValue;
    }
    SEXP type = Rf_getAttrib(x, type_sym);
    // R's errors in here jump over no destructor; the engine's are caught
    SEXP position = PROTECT(Rf_ScalarReal(k));
    SEXP out = R_NilValue, token = R_NilValue;
    try {
        out = decode_set(bits, start, width, position, type, R_NilValue, R_NilValue);
    } catch (const Unwind& u) {
        token = u.token;
    } catch (const std::exception&) {
        // the caller reads the set again and reports what is wrong in its own words
    }
    UNPROTECT(1);
    if (token != R_NilValue) R_ContinueUnwind(token);
    return out;
}
