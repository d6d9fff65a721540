// Checks of the index's slots and of a set's bytes, and the count of a set's values.
#include "layout.h"
#include <cmath>

namespace {

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QORVEXCORE_POPCNT 1
// The processor's count of ones where it has one: compilers for x86 do not assume it.
__attribute__((target("popcnt"))) std::uint64_t ones_popcnt(const unsigned char* bytes,
                                                            std::uint64_t size, std::uint64_t q0,
                                                            std::uint64_t q1) {
    std::uint64_t total = 0, q = q0, whole = q1 < size / 8 ? q1 : size / 8;
    for (; q < whole; q++) total += __builtin_popcountll(load64(bytes + 8 * q));
    for (; q < q1; q++) total += __builtin_popcountll(word_at(bytes, size, 8 * q));
    return total;
}
#endif

} // namespace

std::uint64_t ones_of_words(const unsigned char* bytes, std::uint64_t size, std::uint64_t q0,
                            std::uint64_t q1) {
#ifdef QORVEXCORE_POPCNT
    static const bool machine = (__builtin_cpu_init(), __builtin_cpu_supports("popcnt"));
    if (machine) return ones_popcnt(bytes, size, q0, q1);
#endif
    std::uint64_t total = 0, q = q0, whole = q1 < size / 8 ? q1 : size / 8;
    for (; q < whole; q++) total += popcount(load64(bytes + 8 * q));
    for (; q < q1; q++) total += popcount(word_at(bytes, size, 8 * q));
    return total;
}

namespace {

// The count n >= 1 for which the bits from bit n * w on hold exactly n ones, or 0 if none does.
// h(j) = (the ones from bit j * w on) - j falls by at least 1 at each step of j, so at most one
// j has h(j) = 0, and the first j, from the top down, with h(j) >= 0 decides. The words are read
// from the last down, 64 at a time, until h can reach 0 among them: the high bits, and the
// words of low bits where they begin.
std::uint64_t count_values(const unsigned char* bytes, std::uint64_t size, std::uint64_t w) {
    std::uint64_t words = (size + 7) / 8;
    if (w == 0) return ones_of_words(bytes, size, 0, words);
    // the ones of the words from word `end` on
    std::uint64_t after = 0;
    for (std::uint64_t end = words; end > 0;) {
        std::uint64_t q0 = end >= 64 ? end - 64 : 0, in = ones_of_words(bytes, size, q0, end);
        // each j with bit j * w in these words is at least ceil(64 q0 / w), and h(j) is at
        // most after + in - j
        if ((after + in) < (64 * q0 + w - 1) / w) {
            after += in;
            end = q0;
            continue;
        }
        for (std::uint64_t q = end; q-- > q0;) {
            std::uint64_t word = word_at(bytes, size, 8 * q);
            std::uint64_t lo = (64 * q + w - 1) / w, hi = (64 * q + 63) / w;
            if (lo == 0) lo = 1;
            for (std::uint64_t j = hi; j >= lo; j--) {
                std::uint64_t h = after + popcount(word >> (j * w - 64 * q));
                if (h >= j) return h == j ? j : 0;
            }
            after += popcount(word);
        }
        end = q0;
    }
    return 0;
}

// The bit after the last one of a set's bytes, 0 if none.
std::uint64_t end_of_ones(const unsigned char* bytes, std::uint64_t size) {
    std::uint64_t b = size;
    while (b > 0 && bytes[b - 1] == 0) b--;
    if (b == 0) return 0;
    return 8 * (b - 1) + 32 - __builtin_clz(unsigned(bytes[b - 1]));
}

} // namespace

Slots read_slots(SEXP bits, SEXP start, SEXP width) {
    if (TYPEOF(bits) != RAWSXP) fail(Fault::damage, "`bits` is not a raw vector");
    if (!(TYPEOF(start) == INTSXP || TYPEOF(start) == REALSXP) || XLENGTH(start) == 0) {
        fail(Fault::damage, "`start` is not a non-empty integer or double vector");
    }
    R_xlen_t m = XLENGTH(start) - 1;
    int t = TYPEOF(width);
    if (!(t == RAWSXP || t == INTSXP || t == REALSXP) || XLENGTH(width) != m) {
        fail(Fault::damage, "`width` is not a raw or integer vector of length %.0f", double(m));
    }
    return Slots{RAW(bits), std::uint64_t(XLENGTH(bits)), start, width, m};
}

R_xlen_t set_position(SEXP k, R_xlen_t i, R_xlen_t m, const char* name) {
    double v = element(k, i);
    if (!(v >= 1 && v <= double(m) && v == std::trunc(v))) {
        fail(Fault::argument, "`%s[%.0f]` must be a set position from 1 to %.0f, but is %s.",
             name, double(i + 1), double(m), show_number(v).c_str());
    }
    return R_xlen_t(v);
}

Span set_span(const Slots& x, R_xlen_t k) {
    double from = element(x.start, k - 1), to = element(x.start, k);
    bool ok = from >= 0 && from <= to && to <= double(x.n_bytes) && from == std::trunc(from) &&
              to == std::trunc(to);
    if (!ok) {
        fail(Fault::damage, "set %.0f claims bytes %s to %s of %.0f", double(k),
             show_number(from).c_str(), show_number(to).c_str(), double(x.n_bytes));
    }
    double before = k > 1 ? element(x.start, k - 2) : from;
    double after = k < x.m ? element(x.start, k + 1) : to;
    if (!(before <= from && to <= after)) {
        fail(Fault::damage, "the offsets of the sets around set %.0f are out of order", double(k));
    }
    double w = element(x.width, k - 1);
    if (!(w >= 0 && w < 2147483648.0 && w == std::trunc(w))) {
        fail(Fault::damage, "`width[%.0f]` is %s", double(k), show_number(w).c_str());
    }
    return Span{std::uint64_t(from), std::uint64_t(to) - std::uint64_t(from), std::uint64_t(w)};
}

Set view_set(const Slots& x, R_xlen_t k) {
    Span p = set_span(x, k);
    return view_bytes(x.bits + p.at, p.size, x.n_bytes - p.at, p.w, double(k), double(p.at));
}

void beyond_range(const Set& s) {
    fail(Fault::damage, "set %.0f decodes to values beyond the range of its type", s.k);
}

void not_sorted(const Set& s) {
    fail(Fault::damage, "set %.0f decodes to values that are not non-decreasing", s.k);
}

const ReversedBytes& reversed_bytes() {
    static const ReversedBytes reversed;
    return reversed;
}

Set view_bytes(const unsigned char* bytes, std::uint64_t size, std::uint64_t avail,
               std::uint64_t w, double k, double from) {
    Set s{bytes, size, avail, w, 0, 0, 0, k, from};
    if (size == 0) return s;
    // one value takes more than w bits
    s.n = w < 8 * size ? count_values(bytes, size, w) : 0;
    if (s.n == 0) {
        fail(Fault::damage, "the %.0f bytes of set %.0f hold no encoded set of width %.0f",
             double(size), k, double(w));
    }
    s.h0 = s.n * w;
    // n ones lie after h0, so the last one does
    s.hl = end_of_ones(bytes, size) - s.h0;
    return s;
}
