// One set of an index object by a plain position or name: the quick way for `[[`, which
// answers NULL wherever the caller's own checks and messages must decide. It runs without
// guard(): R's errors (of allocation) go through it as through C, and the engine's are caught.
#include "codec.h"
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Names looked up in lately: each kept vector (held, so that it is neither freed nor changed
// in place while kept) with the table of the first place of each name, made at the second
// lookup in the same vector. Names compare by their cached strings, so only ASCII names are
// looked up here: an ASCII string is cached once, whatever its declared encoding.
const int kept_tables = 4;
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

// Open addressing over the cached strings: slot values are places from 1, 0 for none.
SEXP make_table(SEXP labels) {
    R_xlen_t m = XLENGTH(labels);
    std::uint64_t size = 1;
    while (size < 2 * std::uint64_t(m)) size <<= 1;
    SEXP table = Rf_allocVector(INTSXP, R_xlen_t(size));
    int* t = INTEGER(table);
    std::memset(t, 0, size * sizeof(int));
    const SEXP* names = STRING_PTR_RO(labels);
    for (R_xlen_t j = 0; j < m; j++) {
        SEXP s = names[j];
        if (s == NA_STRING || !ascii(s) || LENGTH(s) == 0) continue;
        std::uint64_t h = slot_of(s, size - 1);
        while (t[h] != 0 && names[t[h] - 1] != s) h = (h + 1) & (size - 1);
        if (t[h] == 0) t[h] = int(j + 1);
    }
    return table;
}

// The table of labels, or NULL at the first lookup in them.
SEXP table_of(SEXP labels) {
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
    for (int e = kept_tables - 1; e > 0; e--) {
        SET_VECTOR_ELT(list, 2 * e, VECTOR_ELT(list, 2 * e - 2));
        SET_VECTOR_ELT(list, 2 * e + 1, VECTOR_ELT(list, 2 * e - 1));
    }
    SET_VECTOR_ELT(list, 0, labels);
    SET_VECTOR_ELT(list, 1, R_NilValue);
    return R_NilValue;
}

// The first place (from 1) of name s among labels, or 0.
R_xlen_t find_name(SEXP labels, SEXP s) {
    const SEXP* names = STRING_PTR_RO(labels);
    R_xlen_t m = XLENGTH(labels);
    SEXP table = m >= table_min && m < 2147483647 ? table_of(labels) : R_NilValue;
    if (table == R_NilValue) {
        for (R_xlen_t j = 0; j < m; j++) {
            if (names[j] == s) return j + 1;
        }
        return 0;
    }
    const int* t = INTEGER(table);
    std::uint64_t mask = std::uint64_t(XLENGTH(table)) - 1;
    for (std::uint64_t h = slot_of(s, mask); t[h] != 0; h = (h + 1) & mask) {
        if (names[t[h] - 1] == s) return t[h];
    }
    return 0;
}

bool plain_scalar(SEXP x, SEXPTYPE type) {
    return TYPEOF(x) == type && XLENGTH(x) == 1 && ATTRIB(x) == R_NilValue;
}

} // namespace

SEXP lookup_set(SEXP x, SEXP i) {
    if (!IS_S4_OBJECT(x)) return R_NilValue;
    static const SEXP bits_sym = Rf_install("bits"), start_sym = Rf_install("start"),
                      width_sym = Rf_install("width"), labels_sym = Rf_install("labels"),
                      type_sym = Rf_install("type");
    SEXP start = Rf_getAttrib(x, start_sym);
    SEXP labels = Rf_getAttrib(x, labels_sym);
    if (!(TYPEOF(start) == INTSXP || TYPEOF(start) == REALSXP) || XLENGTH(start) == 0 ||
        element(start, 0) != 0) {
        return R_NilValue;
    }
    R_xlen_t m = XLENGTH(start) - 1;
    if (labels != R_NilValue && !(TYPEOF(labels) == STRSXP && XLENGTH(labels) == m)) {
        return R_NilValue;
    }
    double k = 0;
    if (plain_scalar(i, INTSXP) || plain_scalar(i, REALSXP)) {
        double v = element(i, 0);
        if (!(v >= 1 && v < double(m) + 1)) return R_NilValue;
        k = std::trunc(v);
    } else if (plain_scalar(i, STRSXP)) {
        SEXP s = STRING_ELT(i, 0);
        if (labels == R_NilValue || s == NA_STRING || !ascii(s) || LENGTH(s) == 0) {
            return R_NilValue;
        }
        k = double(find_name(labels, s));
        if (k == 0) return R_NilValue;
    } else {
        return R_NilValue;
    }
    SEXP bits = Rf_getAttrib(x, bits_sym), width = Rf_getAttrib(x, width_sym);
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
