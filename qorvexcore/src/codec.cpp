// Elias-Fano sets as the index packs them (layout.h): values to bytes, bytes to values, and the
// skip samples (the place in the high bits of every `every`-th one and zero) of large sets.
#include "codec.h"
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

const double value_limit = 9007199254740992.0; // 2^53
const std::uint64_t bits_limit = 2147483647;    // the encoder's most bits of either kind

// The values of a set as read from its vector: integer (or logical), double or integer64.
enum class Kind { integer, real, wide };

Kind set_kind(SEXP v, R_xlen_t i) {
    switch (TYPEOF(v)) {
    case INTSXP:
        if (OBJECT(v) && Rf_inherits(v, "factor")) break;
        return Kind::integer;
    case LGLSXP:
        return Kind::integer;
    case REALSXP:
        return is_integer64(v) ? Kind::wide : Kind::real;
    default:
        break;
    }
    fail(Fault::value,
         "`x[[%.0f]]` must be a numeric, integer, logical or integer64 vector, but is %s.",
         double(i + 1), TYPEOF(v) == INTSXP ? "a factor" : Rf_type2char(TYPEOF(v)));
}

std::int64_t wide_at(const double* p, R_xlen_t j) {
    std::int64_t v;
    std::memcpy(&v, p + j, sizeof v);
    return v;
}

[[noreturn]] void out_of_range(R_xlen_t i, R_xlen_t j, const std::string& shown) {
    fail(Fault::value,
         "`x[[%.0f]]` must hold whole numbers from 0 to 9007199254740991, but element %.0f is %s.",
         double(i + 1), double(j + 1), shown.c_str());
}

[[noreturn]] void decreasing(R_xlen_t i, R_xlen_t j, const std::string& v, const std::string& p) {
    fail(Fault::value,
         "`x[[%.0f]]` must be non-decreasing, but element %.0f (%s) is smaller than element %.0f "
         "(%s).",
         double(i + 1), double(j + 1), v.c_str(), double(j), p.c_str());
}

std::string show_wide(std::int64_t v) {
    return v == integer64_na ? "NA" : std::to_string(v);
}

// Calls f with a reader of the values of a set already checked, as whole numbers.
template <typename F> void with_values(SEXP v, Kind kind, F f) {
    if (kind == Kind::integer) {
        const int* p = TYPEOF(v) == LGLSXP ? LOGICAL(v) : INTEGER(v);
        f([p](std::uint64_t j) { return std::uint64_t(p[j]); });
    } else if (kind == Kind::real) {
        const double* p = REAL(v);
        f([p](std::uint64_t j) { return std::uint64_t(p[j]); });
    } else {
        const double* p = REAL(v);
        f([p](std::uint64_t j) { return std::uint64_t(wide_at(p, R_xlen_t(j))); });
    }
}

// The last value of set i, once each value is known to be whole, from 0 to 2^53 - 1, and not
// below the one before it.
std::uint64_t checked_last(SEXP v, Kind kind, R_xlen_t i) {
    R_xlen_t n = XLENGTH(v);
    if (kind == Kind::integer) {
        const int* p = TYPEOF(v) == LGLSXP ? LOGICAL(v) : INTEGER(v);
        int previous = 0;
        for (R_xlen_t j = 0; j < n; j++) {
            // NA is the smallest int
            if (p[j] < previous) {
                if (p[j] < 0) out_of_range(i, j, p[j] == NA_INTEGER ? "NA" : std::to_string(p[j]));
                decreasing(i, j, std::to_string(p[j]), std::to_string(previous));
            }
            previous = p[j];
        }
        return std::uint64_t(previous);
    }
    if (kind == Kind::real) {
        const double* p = REAL(v);
        double previous = 0;
        for (R_xlen_t j = 0; j < n; j++) {
            double d = p[j];
            if (!(d >= previous && d < value_limit && d == std::trunc(d))) {
                if (!(d >= 0 && d < value_limit && d == std::trunc(d))) {
                    out_of_range(i, j, show_number(d));
                }
                decreasing(i, j, show_number(d), show_number(previous));
            }
            previous = d;
        }
        return std::uint64_t(previous);
    }
    const double* p = REAL(v);
    std::int64_t previous = 0;
    for (R_xlen_t j = 0; j < n; j++) {
        std::int64_t d = wide_at(p, j);
        if (!(d >= previous && double(d) < value_limit)) {
            if (!(d >= 0 && double(d) < value_limit)) out_of_range(i, j, show_wide(d));
            decreasing(i, j, show_wide(d), show_wide(previous));
        }
        previous = d;
    }
    return std::uint64_t(previous);
}

// The first width with top >> w <= 2n, which makes the set smallest.
std::uint64_t smallest_width(std::uint64_t top, std::uint64_t n) {
    std::uint64_t w = 0;
    while (w < 53 && (top >> w) > 2 * n) w++;
    return w;
}

std::uint64_t given_width(SEXP width, R_xlen_t i) {
    R_xlen_t m = XLENGTH(width);
    if (i >= m) {
        fail(Fault::value,
             "`l` must hold a width for every non-empty vector of `x`, but `x[[%.0f]]` has none: "
             "`l` has %.0f element%s.",
             double(i + 1), double(m), m == 1 ? "" : "s");
    }
    double w = element(width, i);
    // truncated toward zero, as the encoder takes it
    if (!(w > -1 && w < 2147483648.0)) {
        fail(Fault::value,
             "`l[%.0f]`, the width of `x[[%.0f]]`, must be a whole number from 0 to 2147483647, "
             "but is %s.",
             double(i + 1), double(i + 1), show_number(w).c_str());
    }
    return std::uint64_t(w);
}

// The high bits of a set of n values up to top, to its last one.
std::uint64_t high_bits(std::uint64_t n, std::uint64_t top, std::uint64_t w) {
    return (w < 53 ? top >> w : 0) + n;
}

void check_lengths(std::uint64_t n, std::uint64_t top, std::uint64_t w, R_xlen_t i) {
    std::uint64_t high = high_bits(n, top, w);
    if (high <= bits_limit && (w == 0 || n <= bits_limit / w)) return;
    fail(Fault::value,
         "`x[[%.0f]]` with width %.0f needs %.0f high bits and %.0f low bits, but an encoded set "
         "holds at most 2147483647 of each.",
         double(i + 1), double(w), double(high), double(n) * double(w));
}

// ORs e <= 56 bits into the buffer at bit p, reading and writing no byte from `end` on.
void put_bits(unsigned char* bytes, std::uint64_t end, std::uint64_t p, std::uint64_t v) {
    std::uint64_t q = p >> 3;
    v <<= p & 7;
    if (q + 8 <= end) {
        store64(bytes + q, load64(bytes + q) | v);
        return;
    }
    for (; v != 0 && q < end; q++, v >>= 8) bytes[q] |= (unsigned char)(v & 255);
}

// Writes the n values of a set at width w into its zeroed bytes.
template <typename V>
void encode_set(V value, std::uint64_t n, std::uint64_t w, unsigned char* bytes,
                std::uint64_t size) {
    int e = w < 53 ? int(w) : 53;
    std::uint64_t pad = w - e;
    std::uint64_t h0 = n * w;
    for (std::uint64_t j = 0; j < n; j++) {
        std::uint64_t x = value(j);
        std::uint64_t high = w < 53 ? x >> w : 0;
        std::uint64_t p = h0 + high + j;
        bytes[p >> 3] |= (unsigned char)(1u << (p & 7));
        if (e > 0) {
            std::uint64_t low = x & ((std::uint64_t(1) << e) - 1);
            put_bits(bytes, size, j * w + pad, reverse64(low) >> (64 - e));
        }
    }
}

// Places i * every (i from 0) of the ones (or zeros) among high bits 0 to hl - 1 of a set.
template <typename Put> void sampled(const Set& s, bool ones, std::uint64_t every, Put put) {
    std::uint64_t seen = 0, next = 0, total = ones ? s.n : s.hl - s.n;
    std::uint64_t end = s.h0 + s.hl;
    for (std::uint64_t q = s.h0 >> 6; next < total && 64 * q < end; q++) {
        std::uint64_t word = word_at(s.bytes, s.size, 8 * q);
        if (!ones) word = ~word;
        std::uint64_t lo = 64 * q;
        if (lo < s.h0) word &= ~std::uint64_t(0) << (s.h0 - lo);
        if (end - lo < 64) word &= (std::uint64_t(1) << (end - lo)) - 1;
        std::uint64_t c = popcount(word);
        while (next < total && seen + c > next) {
            std::uint64_t v = word;
            for (std::uint64_t r = next - seen; r > 0; r--) v &= v - 1;
            put(lo + __builtin_ctzll(v) - s.h0);
            next += every;
        }
        seen += c;
    }
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

SEXP named_list(const char** names, int n) {
    SEXP out = PROTECT(alloc_vector(VECSXP, n));
    SEXP nm = alloc_vector(STRSXP, n);
    set_attrib(out, R_NamesSymbol, nm);
    for (int i = 0; i < n; i++) {
        SET_STRING_ELT(nm, i, safely([&] { return Rf_mkChar(names[i]); }));
    }
    UNPROTECT(1);
    return out;
}

// The samples slot of the sets `views`: list(every, set, from, size, width, n, zeros, at, pos).
SEXP samples_list(const std::vector<Set>& views, std::uint64_t every) {
    const char* names[] = {"every", "set", "from", "size", "width", "n", "zeros", "at", "pos"};
    R_xlen_t m = R_xlen_t(views.size());
    if (m == 0) return alloc_vector(VECSXP, 0);
    std::uint64_t total = 0;
    for (const Set& s : views) {
        if (s.hl >= bits_limit) {
            fail(Fault::damage, "the high bits of set %.0f are too many to sample", s.k);
        }
        total += ceil_div(s.n, every) + ceil_div(s.hl - s.n, every);
    }
    SEXP out = PROTECT(named_list(names, 9));
    SET_VECTOR_ELT(out, 0, alloc_vector(INTSXP, 1));
    INTEGER(VECTOR_ELT(out, 0))[0] = int(every);
    SEXPTYPE types[] = {INTSXP, REALSXP, REALSXP, INTSXP, REALSXP, REALSXP, INTSXP, INTSXP};
    for (int f = 0; f < 8; f++) {
        SET_VECTOR_ELT(out, f + 1, alloc_vector(types[f], f == 7 ? R_xlen_t(total) : m));
    }
    int* set = INTEGER(VECTOR_ELT(out, 1));
    double* from = REAL(VECTOR_ELT(out, 2));
    double* size = REAL(VECTOR_ELT(out, 3));
    int* width = INTEGER(VECTOR_ELT(out, 4));
    double* n = REAL(VECTOR_ELT(out, 5));
    double* zeros = REAL(VECTOR_ELT(out, 6));
    int* at = INTEGER(VECTOR_ELT(out, 7));
    int* pos = INTEGER(VECTOR_ELT(out, 8));
    std::uint64_t filled = 0;
    for (R_xlen_t e = 0; e < m; e++) {
        const Set& s = views[e];
        set[e] = int(s.k);
        from[e] = s.from;
        size[e] = double(s.size);
        width[e] = int(s.w);
        n[e] = double(s.n);
        zeros[e] = double(s.hl - s.n);
        at[e] = int(filled);
        std::uint64_t before = filled;
        auto put = [&](std::uint64_t p) { pos[filled++] = int(p); };
        sampled(s, true, every, put);
        sampled(s, false, every, put);
        if (filled - before != ceil_div(s.n, every) + ceil_div(s.hl - s.n, every)) {
            fail(Fault::damage, "the high bits of set %.0f do not hold its values", s.k);
        }
    }
    UNPROTECT(1);
    return out;
}

[[noreturn]] void beyond_range(const Set& s) {
    fail(Fault::damage, "set %.0f decodes to values beyond the range of its type", s.k);
}

[[noreturn]] void not_sorted(const Set& s) {
    fail(Fault::damage, "set %.0f decodes to values that are not non-decreasing", s.k);
}

// Each byte with its bits in reverse order.
struct ReversedBytes {
    unsigned char of[256];
    ReversedBytes() {
        for (int b = 0; b < 256; b++) {
            int r = 0;
            for (int t = 0; t < 8; t++) r |= ((b >> t) & 1) << (7 - t);
            of[b] = (unsigned char)r;
        }
    }
};

// The next word of a set's high bits, whose bit 0 is then high bit `base`.
__attribute__((noinline)) std::uint64_t next_word(const Set& s, std::uint64_t& q,
                                                  std::uint64_t& base) {
    q++;
    base += 64;
    if (8 * q >= s.size) fail(Fault::damage, "the high bits of set %.0f end early", s.k);
    return word_at(s.bytes, s.size, 8 * q);
}

// Writes values a to b - 1 (from 0) of a checked set through out(j, value), refusing values
// past `limit` (2^k - 1) or below the one before. The high bits are read a word at a time, the
// low part of each value with one load.
template <typename Out>
void decode(const Set& s, std::uint64_t a, std::uint64_t b, std::uint64_t limit, Out out) {
    if (a >= b) return;
    const unsigned char* bytes = s.bytes;
    const std::uint64_t size = s.size, avail = s.avail, w = s.w;
    // the word of the high bit of value a, counting whole words of ones
    std::uint64_t q = s.h0 >> 6, seen = 0, word = 0;
    for (;; q++) {
        if (8 * q >= size) fail(Fault::damage, "the high bits of set %.0f end early", s.k);
        word = word_at(bytes, size, 8 * q);
        if (64 * q < s.h0) word &= ~std::uint64_t(0) << (s.h0 - 64 * q);
        std::uint64_t c = popcount(word);
        if (seen + c > a) break;
        seen += c;
    }
    for (; seen < a; seen++) word &= word - 1;
    // the high bit of the word's bit 0; high parts rise, so the last is the largest
    std::uint64_t base = 64 * q - s.h0;
    if (s.hl - s.n > (w < 53 ? limit >> w : 0)) beyond_range(s);
    std::uint64_t previous = 0;
    auto put = [&](std::uint64_t i, std::uint64_t low) {
        while (word == 0) word = next_word(s, q, base);
        std::uint64_t high = base + __builtin_ctzll(word) - i;
        word &= word - 1;
        std::uint64_t v = (w < 53 ? high << w : 0) | low;
        if (v < previous) not_sorted(s);
        previous = v;
        out(i - a, v);
    };
    std::uint64_t i = a;
    if (w > 0 && w < 53) {
        // eight values fill w bytes: each run of eight is read from its bytes with their bits
        // reversed, so that every low part is a big-endian load and two shifts
        static const ReversedBytes reversed;
        unsigned char run[53 + 8] = {0};
        const int shift = 64 - int(w);
        for (; i < b && i % 8 != 0; i++) {
            std::uint64_t p = i * w;
            put(i, reverse64(word_at(bytes, avail, p >> 3) >> (p & 7)) >> shift);
        }
        for (; i + 8 <= b && (i / 8 + 1) * w <= avail; i += 8) {
            const unsigned char* from = bytes + i / 8 * w;
            for (std::uint64_t k = 0; k < w; k++) run[k] = reversed.of[from[k]];
            for (int j = 0; j < 8; j++) {
                std::uint64_t t = std::uint64_t(j) * w;
                std::uint64_t x = __builtin_bswap64(load64(run + (t >> 3)));
                put(i + j, (x << (t & 7)) >> shift);
            }
        }
        for (; i < b; i++) {
            std::uint64_t p = i * w;
            put(i, reverse64(word_at(bytes, avail, p >> 3) >> (p & 7)) >> shift);
        }
        return;
    }
    for (std::uint64_t p = a * w; i < b; i++, p += w) {
        std::uint64_t low = 0;
        if (w >= 53) {
            // above 53 bits the leading bits of each low part are zero
            std::uint64_t pad = w - 53;
            for (std::uint64_t z = 0; z < pad; z += 56) {
                int len = int(pad - z < 56 ? pad - z : 56);
                if (bits_at(bytes, avail, p + z, len) != 0) beyond_range(s);
            }
            low = reverse64(bits_at(bytes, avail, p + pad, 53)) >> 11;
            if (low > limit) beyond_range(s);
        }
        put(i, low);
    }
}

SEXP integer64_class() {
    static SEXP cls = R_NilValue;
    if (cls == R_NilValue) {
        cls = make_string("integer64");
        R_PreserveObject(cls);
    }
    return cls;
}

// Values a to b - 1 of a checked set as a new vector of type t.
SEXP decoded(const Set& s, std::uint64_t a, std::uint64_t b, int t) {
    R_xlen_t len = R_xlen_t(b - a);
    if (t == 1) {
        SEXP out = alloc_vector(INTSXP, len);
        int* p = INTEGER(out);
        decode(s, a, b, 2147483647, [p](std::uint64_t j, std::uint64_t v) { p[j] = int(v); });
        return out;
    }
    SEXP out = PROTECT(alloc_vector(REALSXP, len));
    double* p = REAL(out);
    if (t == 0) {
        decode(s, a, b, 9007199254740991,
               [p](std::uint64_t j, std::uint64_t v) { p[j] = double(std::int64_t(v)); });
    } else {
        decode(s, a, b, 9007199254740991,
               [p](std::uint64_t j, std::uint64_t v) { std::memcpy(p + j, &v, sizeof v); });
        set_attrib(out, R_ClassSymbol, integer64_class());
    }
    UNPROTECT(1);
    return out;
}

void check_positions(SEXP k) {
    check_numbers(k, "k");
}

} // namespace

SEXP build_sets(SEXP x, SEXP width, SEXP every, SEXP min_bytes) {
    if (TYPEOF(x) != VECSXP) {
        fail(Fault::argument, "`x` must be a list of sets, but is %s.", Rf_type2char(TYPEOF(x)));
    }
    bool chosen = Rf_isNull(width);
    if (!chosen) check_numbers(width, "width");
    std::uint64_t step = std::uint64_t(whole_number(every, "every", 65536));
    if (step < 8) fail(Fault::argument, "`every` must be 8 or more.");
    double least = whole_number(min_bytes, "min_bytes", 9007199254740991.0);
    R_xlen_t m = XLENGTH(x);
    std::vector<std::uint64_t> w(m, 0), size(m, 0), n(m, 0), top(m, 0);
    std::vector<Kind> kind(m);
    std::uint64_t total = 0;
    for (R_xlen_t i = 0; i < m; i++) {
        SEXP v = VECTOR_ELT(x, i);
        kind[i] = set_kind(v, i);
        n[i] = std::uint64_t(XLENGTH(v));
        if (n[i] == 0) continue;
        top[i] = checked_last(v, kind[i], i);
        w[i] = chosen ? smallest_width(top[i], n[i]) : given_width(width, i);
        check_lengths(n[i], top[i], w[i], i);
        size[i] = (n[i] * w[i] + high_bits(n[i], top[i], w[i]) + 7) / 8;
        total += size[i];
    }
    const char* names[] = {"bits", "sizes", "width", "n", "samples"};
    SEXP out = PROTECT(named_list(names, 5));
    SEXP bits = alloc_vector(RAWSXP, R_xlen_t(total));
    SET_VECTOR_ELT(out, 0, bits);
    unsigned char* b = RAW(bits);
    std::memset(b, 0, total);
    SET_VECTOR_ELT(out, 1, alloc_vector(REALSXP, m));
    SET_VECTOR_ELT(out, 2, alloc_vector(INTSXP, m));
    SET_VECTOR_ELT(out, 3, alloc_vector(REALSXP, m));
    double* sizes = REAL(VECTOR_ELT(out, 1));
    int* widths = INTEGER(VECTOR_ELT(out, 2));
    double* counts = REAL(VECTOR_ELT(out, 3));
    std::vector<Set> large;
    std::uint64_t at = 0;
    for (R_xlen_t i = 0; i < m; i++) {
        with_values(VECTOR_ELT(x, i), kind[i],
                    [&](auto value) { encode_set(value, n[i], w[i], b + at, size[i]); });
        sizes[i] = double(size[i]);
        widths[i] = int(w[i]);
        counts[i] = double(n[i]);
        if (double(size[i]) > least) {
            large.push_back(Set{b + at, size[i], size[i], w[i], n[i], n[i] * w[i],
                                high_bits(n[i], top[i], w[i]), double(i + 1), double(at)});
        }
        at += size[i];
    }
    SET_VECTOR_ELT(out, 4, samples_list(large, step));
    UNPROTECT(1);
    return out;
}

SEXP count_sets(SEXP bits, SEXP start, SEXP width, SEXP k) {
    Slots x = read_slots(bits, start, width);
    check_positions(k);
    R_xlen_t len = XLENGTH(k);
    SEXP out = alloc_vector(REALSXP, len);
    double* p = REAL(out);
    for (R_xlen_t i = 0; i < len; i++) p[i] = double(view_set(x, set_position(k, i, x.m)).n);
    return out;
}

SEXP decode_set(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type, SEXP from, SEXP to) {
    Slots x = read_slots(bits, start, width);
    int t = set_type(type);
    check_positions(k);
    if (XLENGTH(k) != 1) fail(Fault::argument, "`k` must be a single set position.");
    Set s = view_set(x, set_position(k, 0, x.m));
    std::uint64_t a = 0, b = s.n;
    if (!Rf_isNull(from) || !Rf_isNull(to)) {
        double lo = Rf_isNull(from) ? 1 : whole_number(from, "from", 9007199254740991.0);
        double hi = Rf_isNull(to) ? double(s.n) : whole_number(to, "to", 9007199254740991.0);
        if (!(lo >= 1 && hi <= double(s.n) && lo <= hi + 1)) {
            fail(Fault::argument,
                 "`from` and `to` must give values of set %.0f, which has %.0f, but are %.0f and "
                 "%.0f.",
                 s.k, double(s.n), lo, hi);
        }
        a = std::uint64_t(lo) - 1;
        b = std::uint64_t(hi);
    }
    return decoded(s, a, b, t);
}

SEXP decode_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type) {
    Slots x = read_slots(bits, start, width);
    int t = set_type(type);
    check_positions(k);
    R_xlen_t len = XLENGTH(k);
    SEXP out = PROTECT(alloc_vector(VECSXP, len));
    for (R_xlen_t i = 0; i < len; i++) {
        Set s = view_set(x, set_position(k, i, x.m));
        SET_VECTOR_ELT(out, i, decoded(s, 0, s.n, t));
    }
    UNPROTECT(1);
    return out;
}

SEXP sample_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every) {
    Slots x = read_slots(bits, start, width);
    check_positions(k);
    std::uint64_t step = std::uint64_t(whole_number(every, "every", 65536));
    if (step < 8) fail(Fault::argument, "`every` must be 8 or more.");
    std::vector<Set> views;
    for (R_xlen_t i = 0; i < XLENGTH(k); i++) {
        Set s = view_set(x, set_position(k, i, x.m));
        if (s.n > 0) views.push_back(s);
    }
    return samples_list(views, step);
}
