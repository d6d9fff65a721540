// Elias-Fano coding of non-decreasing whole numbers 0..2^53-1 under a low-bit width l.
// H: per value, (its high part x >> l minus the previous one) FALSE, then one TRUE, so the TRUE
// of value j sits at (x_j >> l) + j. L: per value, its l low bits, most significant first.
#include "codec.h"
#include "glue.h"
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

const double value_limit = 9007199254740992.0; // 2^53: every value below is exact in a double
const double width_limit = 2147483648.0;       // 2^31
const R_xlen_t length_limit = 2147483647;      // the decoder counts positions in 32 bits

std::string show(double x) {
    if (R_IsNA(x)) return "NA";
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
    // whole numbers in full, up to 2^53 and a little beyond
    if (x == std::trunc(x) && std::fabs(x) < 1e17) return tfm::format("%.0f", x);
    return tfm::format("%.15g", x);
}

std::string show(int x) {
    return x == NA_INTEGER ? "NA" : std::to_string(x);
}

std::string show(std::int64_t x) {
    return x == integer64_na ? "NA" : std::to_string(x);
}

double as_real(double x) {
    return x;
}

double as_real(int x) {
    return x == NA_INTEGER ? NA_REAL : x;
}

double as_real(std::int64_t x) {
    return x == integer64_na ? NA_REAL : double(x);
}

// The elements of an integer64 as 64-bit integers.
struct Int64Values {
    const double* data;
    std::int64_t operator[](R_xlen_t j) const {
        std::int64_t v;
        std::memcpy(&v, data + j, sizeof v);
        return v;
    }
};

// Calls f with the values of a double, integer64, integer or logical set, read in place.
template <typename F> void visit_values(SEXP v, F f) {
    if (TYPEOF(v) != REALSXP) {
        f(INTEGER_RO(v));
    } else if (is_integer64(v)) {
        f(Int64Values{REAL_RO(v)});
    } else {
        f(REAL_RO(v));
    }
}

template <typename T>
[[noreturn]] void value_error(T value, T previous, R_xlen_t i, R_xlen_t j) {
    double d = as_real(value);
    if (std::isnan(d) || d < 0 || d >= value_limit) {
        throw std::invalid_argument(
            tfm::format("`x[[%d]]` must hold whole numbers from 0 to 9007199254740991, but "
                        "element %d is %s.",
                        i + 1, j + 1, show(value)));
    }
    throw std::invalid_argument(
        tfm::format("`x[[%d]]` must be non-decreasing, but element %d (%s) is smaller than "
                    "element %d (%s).",
                    i + 1, j + 1, show(value), j, show(previous)));
}

// The last value of vector i, once every value is known to be in range and not below the one
// before it. NA and NaN fail the comparison like any value out of range.
template <typename V> std::int64_t checked_last(const V& x, R_xlen_t n, R_xlen_t i) {
    using T = typename std::decay<decltype(x[0])>::type;
    T previous = 0;
    for (R_xlen_t j = 0; j < n; j++) {
        auto v = x[j];
        if (!(v >= previous && double(v) < value_limit)) value_error(v, previous, i, j);
        previous = v;
    }
    return std::int64_t(previous);
}

int checked_width(const Rcpp::NumericVector& l, R_xlen_t i) {
    if (i >= l.size()) {
        throw std::invalid_argument(
            tfm::format("`l` must hold a width for every non-empty vector of `x`, but `x[[%d]]` "
                        "has none: `l` has %d element%s.",
                        i + 1, l.size(), l.size() == 1 ? "" : "s"));
    }
    double w = l[i];
    // Truncated toward zero like every whole-number quantity, so (-1, 0) is width 0.
    if (!(w > -1 && w < width_limit)) {
        throw std::invalid_argument(
            tfm::format("`l[%d]`, the width of `x[[%d]]`, must be a whole number from 0 to "
                        "2147483647, but is %s.",
                        i + 1, i + 1, show(w)));
    }
    return int(w);
}

// The 256 bytes as logicals, most significant bit first: the low bits go out a byte at a time.
using ByteTable = int[256][8];

void fill_byte_table(ByteTable& table) {
    for (int b = 0; b < 256; b++) {
        for (int t = 0; t < 8; t++) table[b][t] = (b >> (7 - t)) & 1;
    }
}

// Values already checked; high is zeroed and sized (x_last >> l) + n, low sized n * l.
template <typename V>
void encode_set(const V& x, R_xlen_t n, int l, const ByteTable& bytes, int* high, int* low) {
    int pad = l > 53 ? l - 53 : 0;
    int bits = l - pad;
    int lead = bits % 8;
    for (R_xlen_t j = 0; j < n; j++) {
        std::int64_t v = std::int64_t(x[j]);
        high[(l < 53 ? v >> l : 0) + j] = 1;
        if (pad > 0) {
            std::memset(low, 0, pad * sizeof(int));
            low += pad;
        }
        for (int t = bits - 1; t >= bits - lead; t--) *low++ = (v >> t) & 1;
        for (int t = bits - lead - 8; t >= 0; t -= 8) {
            std::memcpy(low, bytes[(v >> t) & 255], sizeof bytes[0]);
            low += 8;
        }
    }
}

std::int64_t high_bits(R_xlen_t n, std::int64_t last, int l) {
    return (l < 53 ? last >> l : 0) + n;
}

// The high and low length of set i with width l, refused beyond what the decoder can address;
// the message names the widths that would fit.
void set_lengths(R_xlen_t n, std::int64_t last, int l, R_xlen_t i, R_xlen_t& high,
                 R_xlen_t& low) {
    high = high_bits(n, last, l);
    if (high <= length_limit && (l == 0 || n <= length_limit / l)) {
        low = n * l;
        return;
    }
    int smallest = 0;
    while (smallest < 53 && high_bits(n, last, smallest) > length_limit) smallest++;
    R_xlen_t largest = length_limit / n;
    std::string fits =
        n > length_limit || smallest > largest
            ? tfm::format("No width fits its %d values.", n)
        : l < smallest ? tfm::format("The smallest width that fits is %d.", smallest)
                       : tfm::format("The largest width that fits is %d.", largest);
    throw std::length_error(
        tfm::format("`x[[%d]]` with width %d needs %.0f high bits and %.0f low bits, but an "
                    "encoded set holds at most 2147483647 of each. %s",
                    i + 1, l, double(high), double(n) * l, fits));
}

// The l bits of one value's low part, first most significant.
double low_part(const int* bits, int l) {
    if (l <= 63) {
        std::uint64_t v = 0;
        for (int t = 0; t < l; t++) v = (v << 1) | std::uint64_t(bits[t] != 0);
        return double(v);
    }
    double v = 0;
    for (int t = 0; t < l; t++) v = 2 * v + (bits[t] != 0);
    return v;
}

} // namespace

std::vector<bool> int2bin(int x) {
    std::vector<bool> bits;
    if (x < 0) return bits;
    int top = 30;
    while (top > 0 && ((x >> top) & 1) == 0) top--;
    bits.reserve(top + 1);
    for (int t = top; t >= 0; t--) bits.push_back((x >> t) & 1);
    return bits;
}

// Validates and sizes every set, allocates all output vectors under one guard, then fills them.
Rcpp::List eliasFanoCoding(Rcpp::List x, Rcpp::NumericVector l) {
    R_xlen_t m = x.size();
    std::vector<int> width(m, 0);
    std::vector<R_xlen_t> high_length(m, 0), low_length(m, 0);
    // Each set as read: x[[i]] itself, or its coercion to double, kept in `coerced`.
    std::vector<SEXP> sets(m);
    Rcpp::List coerced;
    for (R_xlen_t i = 0; i < m; i++) {
        SEXP v = x[i];
        if (TYPEOF(v) != REALSXP && TYPEOF(v) != INTSXP && TYPEOF(v) != LGLSXP) {
            if (coerced.size() == 0) coerced = handle<Rcpp::List>(alloc_vector(VECSXP, m));
            SET_VECTOR_ELT(coerced, i, as_vector(v, REALSXP));
            v = VECTOR_ELT(coerced, i);
        }
        sets[i] = v;
        R_xlen_t n = Rf_xlength(v);
        if (n == 0) continue;
        std::int64_t last = 0;
        visit_values(v, [&](const auto& values) { last = checked_last(values, n, i); });
        width[i] = checked_width(l, i);
        set_lengths(n, last, width[i], i, high_length[i], low_length[i]);
    }
    Rcpp::List H = handle<Rcpp::List>(alloc_vector(VECSXP, m));
    Rcpp::List L = handle<Rcpp::List>(alloc_vector(VECSXP, m));
    unwind_protect([&] {
        for (R_xlen_t i = 0; i < m; i++) {
            SET_VECTOR_ELT(H, i, Rf_allocVector(LGLSXP, high_length[i]));
            SET_VECTOR_ELT(L, i, Rf_allocVector(LGLSXP, low_length[i]));
        }
        return R_NilValue;
    });
    ByteTable bytes;
    fill_byte_table(bytes);
    for (R_xlen_t i = 0; i < m; i++) {
        SEXP v = sets[i];
        R_xlen_t n = Rf_xlength(v);
        int* high = LOGICAL(VECTOR_ELT(H, i));
        int* low = LOGICAL(VECTOR_ELT(L, i));
        std::memset(high, 0, high_length[i] * sizeof(int));
        visit_values(v, [&](const auto& values) {
            encode_set(values, n, width[i], bytes, high, low);
        });
    }
    return Rcpp::List::create(Rcpp::Named("H") = H, Rcpp::Named("L") = L);
}

Rcpp::NumericVector eliasFanoDecoding(Rcpp::LogicalVector H, Rcpp::LogicalVector L, int l) {
    if (l < 0) {
        throw std::invalid_argument(
            tfm::format("`l` must be a whole number 0 or more, but is %s.", show(l)));
    }
    R_xlen_t nh = H.size(), nl = L.size();
    if (nh > length_limit || nl > length_limit) {
        throw std::length_error(
            tfm::format("`%s` must have at most 2147483647 elements, but has %.0f.",
                        nh > length_limit ? "H" : "L", double(nh > length_limit ? nh : nl)));
    }
    const int* h = H.begin();
    R_xlen_t n = 0, last = nh - 1;
    for (R_xlen_t i = 0; i < nh; i++) n += h[i] != 0;
    while (last >= 0 && h[last] == 0) last--;
    if (l > 0 && n > nl / l) {
        throw std::length_error(
            tfm::format("`L` must hold %.0f low bits, %d for each of the %d value%s of `H`, but "
                        "has %d.",
                        double(n) * l, l, n, n == 1 ? "" : "s", nl));
    }
    Rcpp::NumericVector out = handle<Rcpp::NumericVector>(alloc_vector(REALSXP, n));
    double* v = out.begin();
    // Up to the last TRUE, slot k is always in range; it keeps the count of FALSE before the
    // k-th TRUE once that TRUE has been passed.
    R_xlen_t k = 0;
    for (R_xlen_t i = 0; i <= last; i++) {
        v[k] = double(i - k);
        k += h[i] != 0;
    }
    if (l > 0) {
        double scale = std::pow(2.0, l);
        const int* bits = L.begin();
        for (k = 0; k < n; k++, bits += l) {
            v[k] = (v[k] == 0 ? 0 : v[k] * scale) + low_part(bits, l);
        }
    }
    return out;
}
