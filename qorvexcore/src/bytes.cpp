// Byte ranges of a raw vector, end to end in a new one: the bytes of sets taken together,
// each range checked against the vector before anything is allocated.
#include "codec.h"
#include <cmath>
#include <cstring>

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

} // namespace

SEXP gather_bytes(SEXP bytes, SEXP from, SEXP size) {
    check_raw(bytes, "bytes");
    check_numbers(from, "from");
    check_numbers(size, "size");
    R_xlen_t m = XLENGTH(from);
    if (XLENGTH(size) != m) {
        fail(Fault::argument, "`from` and `size` must have the same length, but have %.0f and %.0f.",
             double(m), double(XLENGTH(size)));
    }
    double have = double(XLENGTH(bytes)), total = 0;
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
    // ranges of every byte in order are the vector itself
    if (run && total == have) return bytes;
    SEXP out = alloc_vector(RAWSXP, R_xlen_t(total));
    unsigned char* p = RAW(out);
    const unsigned char* src = RAW(bytes);
    // ranges that follow each other in `bytes` are copied as one
    std::uint64_t at = 0, len = 0;
    for (R_xlen_t i = 0; i < m; i++) {
        std::uint64_t a = std::uint64_t(element(from, i)), n = std::uint64_t(element(size, i));
        if (a != at + len) {
            if (len > 0) std::memcpy(p, src + at, len);
            p += len;
            at = a;
            len = 0;
        }
        len += n;
    }
    if (len > 0) std::memcpy(p, src + at, len);
    return out;
}
