// Byte ranges of raw vectors taken end to end, copied into a new one: the bytes of sets taken
// together or joined, each range checked against the vectors before anything is allocated; and
// the slots of sets taken from indexes, made in one pass over the sets.
#include "codec.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Element i of a vector of whole numbers from 0, as a double, refused naming `name[i]`.
double whole_at(SEXP x, R_xlen_t i, const char* name) {
    double v = element(x, i);
    if (!(v >= 0 && v == std::trunc(v))) {
        fail(Fault::argument, "`%s[%.0f]` must be a whole number 0 or more, but is %s.", name,
             double(i + 1), show_number(v).c_str());
    }
    return v;
}

// The raw vectors of `bytes` (one, or a list of them) end to end: each one's bytes and where
// it starts, with the end last.
struct Pieces {
    std::vector<const unsigned char*> data;
    std::vector<std::uint64_t> at{0};

    explicit Pieces(SEXP bytes) {
        if (TYPEOF(bytes) == RAWSXP) {
            add(bytes);
            return;
        }
        if (TYPEOF(bytes) != VECSXP) check_raw(bytes, "bytes");
        for (R_xlen_t j = 0; j < XLENGTH(bytes); j++) {
            SEXP b = VECTOR_ELT(bytes, j);
            if (TYPEOF(b) != RAWSXP) {
                fail(Fault::argument, "`bytes[[%.0f]]` must be a raw vector, but is %s.",
                     double(j + 1), Rf_type2char(TYPEOF(b)));
            }
            add(b);
        }
    }
    void add(SEXP b) {
        data.push_back(RAW(b));
        at.push_back(at.back() + std::uint64_t(XLENGTH(b)));
    }
    // n bytes from byte a to p, across as many pieces as they span
    void copy(unsigned char* p, std::uint64_t a, std::uint64_t n) const {
        std::size_t j = std::upper_bound(at.begin(), at.end(), a) - at.begin() - 1;
        while (n > 0) {
            std::uint64_t len = std::min(n, at[j + 1] - a);
            if (len > 0) std::memcpy(p, data[j] + (a - at[j]), len);
            p += len;
            a += len;
            n -= len;
            j++;
        }
    }
};

// The slots of one index, where they have the types and lengths of an index whose offsets run
// from 0 to its bytes, read through pointers of their types.
struct Part {
    const unsigned char* bits;
    double n_bytes;
    const int* start_int;
    const double* start_real;
    const Rbyte* width_raw;
    const int* width_int;
    R_xlen_t m;

    double start(R_xlen_t j) const {
        if (start_real) return start_real[j];
        return start_int[j] == NA_INTEGER ? NAN : double(start_int[j]);
    }
    double width(R_xlen_t j) const {
        if (width_raw) return double(width_raw[j]);
        return width_int[j] == NA_INTEGER ? NAN : double(width_int[j]);
    }
};

bool read_part(SEXP bits, SEXP start, SEXP width, Part& p) {
    if (TYPEOF(bits) != RAWSXP || !(TYPEOF(start) == INTSXP || TYPEOF(start) == REALSXP) ||
        XLENGTH(start) == 0 || !(TYPEOF(width) == RAWSXP || TYPEOF(width) == INTSXP) ||
        XLENGTH(width) != XLENGTH(start) - 1) {
        return false;
    }
    bool real = TYPEOF(start) == REALSXP, raw = TYPEOF(width) == RAWSXP;
    p = Part{RAW(bits),
             double(XLENGTH(bits)),
             real ? nullptr : INTEGER_RO(start),
             real ? REAL_RO(start) : nullptr,
             raw ? RAW_RO(width) : nullptr,
             raw ? nullptr : INTEGER_RO(width),
             XLENGTH(width)};
    return p.start(0) == 0 && p.start(p.m) == p.n_bytes;
}

// Set j (from 0) of p, where its offsets are whole and in order within the bytes and its width
// is a whole number from 0 that leaves room for one value in its bytes (as the index's checks
// take them): its offset, size and width.
inline bool sound_set(const Part& p, R_xlen_t j, double& from, double& size, double& w) {
    from = p.start(j);
    double to = p.start(j + 1);
    w = p.width(j);
    size = to - from;
    return from >= 0 && from <= to && to <= p.n_bytes && from == std::trunc(from) &&
           to == std::trunc(to) && w >= 0 && !(size > 0 && w >= 8 * size);
}

} // namespace

SEXP sound_sets(SEXP bits, SEXP start, SEXP width) {
    Part p;
    bool ok = read_part(bits, start, width, p);
    double from, size, w;
    for (R_xlen_t j = 0; ok && j < p.m; j++) ok = sound_set(p, j, from, size, w);
    SEXP out = alloc_vector(LGLSXP, 1);
    LOGICAL(out)[0] = ok;
    return out;
}

SEXP join_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP min_bytes) {
    if (TYPEOF(bits) != VECSXP || TYPEOF(start) != VECSXP || TYPEOF(width) != VECSXP ||
        XLENGTH(start) != XLENGTH(bits) || XLENGTH(width) != XLENGTH(bits)) {
        fail(Fault::argument, "`bits`, `start` and `width` must be lists of one length.");
    }
    bool all = Rf_isNull(k);
    if (!all) check_numbers(k, "k");
    double least = whole_number(min_bytes, "min_bytes", 9007199254740991.0);
    R_xlen_t n_parts = XLENGTH(bits);
    std::vector<Part> parts(n_parts);
    // the sets before each part, and in all
    std::vector<double> before(n_parts + 1, 0);
    bool ok = true;
    for (R_xlen_t q = 0; q < n_parts; q++) {
        ok = read_part(VECTOR_ELT(bits, q), VECTOR_ELT(start, q), VECTOR_ELT(width, q), parts[q]);
        if (!ok) return R_NilValue;
        before[q + 1] = before[q] + double(parts[q].m);
    }
    R_xlen_t len = all ? R_xlen_t(before[n_parts]) : XLENGTH(k);
    // set i of the result: part q, set j there; q = -1 for the empty set of an NA
    auto locate = [&](R_xlen_t i, R_xlen_t& q, R_xlen_t& j) {
        if (all) {
            // every set in order: the next of this part, or the first of a later one
            if (i == 0) q = 0, j = -1;
            j++;
            while (j >= parts[q].m) q++, j = 0;
            return;
        }
        double g = element(k, i);
        if (std::isnan(g)) {
            q = -1;
            return;
        }
        if (!(g >= 1 && g <= before[n_parts] && g == std::trunc(g))) {
            fail(Fault::argument, "`k[%.0f]` must be a set position from 1 to %.0f, but is %s.",
                 double(i + 1), before[n_parts], show_number(g).c_str());
        }
        q = std::upper_bound(before.begin(), before.end(), g - 1) - before.begin() - 1;
        j = R_xlen_t(g - 1 - before[q]);
    };
    double total = 0, widest = 0, n_big = 0;
    R_xlen_t q = 0, j = 0;
    for (R_xlen_t i = 0; i < len; i++) {
        locate(i, q, j);
        if (q < 0) continue;
        double from, size, w;
        if (!sound_set(parts[q], j, from, size, w)) return R_NilValue;
        total += size;
        widest = std::max(widest, w);
        n_big += size > least;
    }
    // past 2^31 - 1 sets or 2^52 bytes, the caller's own path takes them
    if (len > 2147483647 || total > 4503599627370496.0) return R_NilValue;
    // the slots as an index keeps them: offsets integer while they fit, widths raw while
    // each fits a byte
    bool narrow = total <= 2147483647.0, small = widest <= 255;
    const char* names[] = {"bits", "start", "width", "counts", "big"};
    SEXP out = PROTECT(alloc_vector(VECSXP, 5));
    SEXP nm = alloc_vector(STRSXP, 5);
    set_attrib(out, R_NamesSymbol, nm);
    for (int f = 0; f < 5; f++) SET_STRING_ELT(nm, f, safely([&] { return Rf_mkChar(names[f]); }));
    // every byte of one part in order is that part's vector
    bool whole = all && n_parts == 1;
    SEXP b = whole ? VECTOR_ELT(bits, 0) : alloc_vector(RAWSXP, R_xlen_t(total));
    SET_VECTOR_ELT(out, 0, b);
    SEXP s = alloc_vector(narrow ? INTSXP : REALSXP, len + 1);
    SET_VECTOR_ELT(out, 1, s);
    SEXP wv = alloc_vector(small ? RAWSXP : INTSXP, len);
    SET_VECTOR_ELT(out, 2, wv);
    SEXP counts = alloc_vector(INTSXP, n_parts);
    SET_VECTOR_ELT(out, 3, counts);
    SEXP big = alloc_vector(INTSXP, R_xlen_t(n_big));
    SET_VECTOR_ELT(out, 4, big);
    int* n_taken = INTEGER(counts);
    std::fill(n_taken, n_taken + n_parts, 0);
    unsigned char* p = RAW(b);
    int* s_int = narrow ? INTEGER(s) : nullptr;
    double* s_real = narrow ? nullptr : REAL(s);
    int* big_at = INTEGER(big);
    Rbyte* w_raw = small ? RAW(wv) : nullptr;
    int* w_int = small ? nullptr : INTEGER(wv);
    double at = 0;
    // sets that follow each other in one part are copied as one range
    R_xlen_t run_part = -1;
    double run_from = 0, run_size = 0;
    auto flush = [&] {
        if (!whole && run_size > 0) {
            std::memcpy(p, parts[run_part].bits + std::uint64_t(run_from), std::size_t(run_size));
            p += std::uint64_t(run_size);
        }
        run_size = 0;
    };
    for (R_xlen_t i = 0; i < len; i++) {
        if (narrow) s_int[i] = int(at); else s_real[i] = at;
        locate(i, q, j);
        double from = 0, size = 0, w = 0;
        if (q >= 0) {
            sound_set(parts[q], j, from, size, w);
            n_taken[q]++;
        }
        if (small) w_raw[i] = Rbyte(w); else w_int[i] = int(w);
        if (size > least) *big_at++ = int(i + 1);
        if (size > 0) {
            if (q != run_part || from != run_from + run_size) {
                flush();
                run_part = q;
                run_from = from;
            }
            run_size += size;
        }
        at += size;
    }
    flush();
    if (narrow) s_int[len] = int(at); else s_real[len] = at;
    UNPROTECT(1);
    return out;
}

SEXP gather_bytes(SEXP bytes, SEXP from, SEXP size) {
    Pieces pieces(bytes);
    check_numbers(from, "from");
    check_numbers(size, "size");
    R_xlen_t m = XLENGTH(from);
    if (XLENGTH(size) != m) {
        fail(Fault::argument, "`from` and `size` must have the same length, but have %.0f and %.0f.",
             double(m), double(XLENGTH(size)));
    }
    double have = double(pieces.at.back()), total = 0;
    // whether each range starts where the one before ends, from byte 0
    bool run = true;
    for (R_xlen_t i = 0; i < m; i++) {
        double a = whole_at(from, i, "from"), n = whole_at(size, i, "size");
        if (a + n > have) {
            fail(Fault::argument, "range %.0f must lie within the %.0f bytes of `bytes`, but "
                                  "runs from byte %.0f to byte %.0f.", double(i + 1), have, a, a + n);
        }
        run = run && a == total;
        total += n;
    }
    // a range may be taken more than once, so the result may be longer than `bytes`
    if (total > 4503599627370496.0) {
        fail(Fault::argument, "the ranges must add up to at most 2^52 bytes, but add up to %.0f.",
             total);
    }
    // ranges of every byte of one vector in order are the vector itself
    if (run && total == have && TYPEOF(bytes) == RAWSXP) return bytes;
    if (run && total == have && TYPEOF(bytes) == VECSXP && XLENGTH(bytes) == 1) {
        return VECTOR_ELT(bytes, 0);
    }
    SEXP out = alloc_vector(RAWSXP, R_xlen_t(total));
    unsigned char* p = RAW(out);
    // ranges that follow each other are copied as one
    std::uint64_t at = 0, len = 0;
    for (R_xlen_t i = 0; i < m; i++) {
        std::uint64_t a = std::uint64_t(element(from, i)), n = std::uint64_t(element(size, i));
        if (a != at + len) {
            pieces.copy(p, at, len);
            p += len;
            at = a;
            len = 0;
        }
        len += n;
    }
    pieces.copy(p, at, len);
    return out;
}
