// Byte ranges of raw vectors taken end to end, copied into a new one: the bytes of sets taken
// together or joined, each range checked against the vectors before anything is allocated.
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

} // namespace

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
