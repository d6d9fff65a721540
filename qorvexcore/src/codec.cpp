// Elias-Fano sets as the index packs them (layout.h): values to bytes, bytes to values, and the
// skip samples (the place in the high bits of every `every`-th one and zero) of large sets.
#include "codec.h"
#include "checksum.h"
#include "fileio.h"
#include "threads.h"
#include <cmath>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#ifdef __linux__
#include <sys/mman.h>
#endif

#if defined(__GNUC__) || defined(__clang__)
#define QORVEXCORE_INLINE __attribute__((always_inline)) inline
#else
#define QORVEXCORE_INLINE inline
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QORVEXCORE_BMI 1
#endif

namespace {

const double value_limit = 9007199254740992.0; // 2^53
const std::uint64_t bits_limit = 2147483647;    // the encoder's most bits of either kind

// The values of a set as read from its vector: integer (or logical), raw, double, complex (with
// no imaginary part) or integer64. Of the vectors with a class, only integer64, Date and POSIXct
// mean their numbers; a factor's codes or a difftime without its units would not.
enum class Kind { integer, raw, real, complex, wide };

Kind set_kind(SEXP v, R_xlen_t i) {
    bool plain = !OBJECT(v) || Rf_inherits(v, "Date") || Rf_inherits(v, "POSIXct");
    switch (TYPEOF(v)) {
    case INTSXP:
        if (plain) return Kind::integer;
        break;
    case LGLSXP:
        if (plain) return Kind::integer;
        break;
    case RAWSXP:
        if (plain) return Kind::raw;
        break;
    case REALSXP:
        if (is_integer64(v)) return Kind::wide;
        if (plain) return Kind::real;
        break;
    case CPLXSXP:
        if (plain) return Kind::complex;
        break;
    default:
        fail(Fault::type,
             "`x[[%.0f]]` must be a numeric, integer, logical or integer64 vector, but is %s.",
             double(i + 1), Rf_type2char(TYPEOF(v)));
    }
    SEXP cls = Rf_getAttrib(v, R_ClassSymbol);
    const char* name = TYPEOF(cls) == STRSXP && XLENGTH(cls) > 0 ? CHAR(STRING_ELT(cls, 0)) : "?";
    fail(Fault::type,
         "`x[[%.0f]]` must be a numeric, integer, logical or integer64 vector, but is %s%s.",
         double(i + 1), Rf_inherits(v, "factor") ? "a factor" : "an object of class ",
         Rf_inherits(v, "factor") ? "" : name);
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

std::string show_complex(Rcomplex z) {
    if (ISNA(z.r) || ISNA(z.i)) return "NA";
    std::string im = show_number(z.i);
    return show_number(z.r) + (im[0] == '-' ? "" : "+") + im + "i";
}

// Calls f(value) for each value of a set already checked, in order, as whole numbers.
template <typename F> void each_value(SEXP v, Kind kind, F f) {
    R_xlen_t n = XLENGTH(v);
    switch (kind) {
    case Kind::integer: {
        const int* p = TYPEOF(v) == LGLSXP ? LOGICAL(v) : INTEGER(v);
        for (R_xlen_t j = 0; j < n; j++) f(std::uint64_t(p[j]));
        break;
    }
    case Kind::raw: {
        const Rbyte* p = RAW(v);
        for (R_xlen_t j = 0; j < n; j++) f(std::uint64_t(p[j]));
        break;
    }
    case Kind::real: {
        const double* p = REAL(v);
        for (R_xlen_t j = 0; j < n; j++) f(std::uint64_t(p[j]));
        break;
    }
    case Kind::complex: {
        const Rcomplex* p = COMPLEX(v);
        for (R_xlen_t j = 0; j < n; j++) f(std::uint64_t(p[j].r));
        break;
    }
    case Kind::wide: {
        const double* p = REAL(v);
        for (R_xlen_t j = 0; j < n; j++) f(std::uint64_t(wide_at(p, j)));
        break;
    }
    }
}

// The last of n doubles d(j), once each is known to be whole, from 0 to 2^53 - 1, and not below
// the one before it; shown(j) gives value j for a message.
template <typename D, typename S>
double checked_doubles(R_xlen_t n, R_xlen_t i, D d, S shown) {
    double previous = 0;
    for (R_xlen_t j = 0; j < n; j++) {
        double v = d(j);
        if (!(v >= previous && v < value_limit && v == std::trunc(v))) {
            if (!(v >= 0 && v < value_limit && v == std::trunc(v))) out_of_range(i, j, shown(j));
            decreasing(i, j, show_number(v), show_number(previous));
        }
        previous = v;
    }
    return previous;
}

// The last value of set i, once each value is known to be whole, from 0 to 2^53 - 1, and not
// below the one before it.
std::uint64_t checked_last(SEXP v, Kind kind, R_xlen_t i) {
    R_xlen_t n = XLENGTH(v);
    if (kind == Kind::integer || kind == Kind::raw) {
        const int* p = kind == Kind::raw ? nullptr : TYPEOF(v) == LGLSXP ? LOGICAL(v) : INTEGER(v);
        const Rbyte* r = kind == Kind::raw ? RAW(v) : nullptr;
        int previous = 0;
        for (R_xlen_t j = 0; j < n; j++) {
            int x = p ? p[j] : int(r[j]);
            // NA is the smallest int
            if (x < previous) {
                if (x < 0) out_of_range(i, j, x == NA_INTEGER ? "NA" : std::to_string(x));
                decreasing(i, j, std::to_string(x), std::to_string(previous));
            }
            previous = x;
        }
        return std::uint64_t(previous);
    }
    if (kind == Kind::real) {
        const double* p = REAL(v);
        return std::uint64_t(checked_doubles(
            n, i, [p](R_xlen_t j) { return p[j]; }, [p](R_xlen_t j) { return show_number(p[j]); }));
    }
    if (kind == Kind::complex) {
        const Rcomplex* p = COMPLEX(v);
        // a value with an imaginary part is not a whole number
        auto d = [p](R_xlen_t j) { return p[j].i == 0 ? p[j].r : NAN; };
        return std::uint64_t(checked_doubles(
            n, i, d, [p](R_xlen_t j) { return p[j].i == 0 ? show_number(p[j].r) : show_complex(p[j]); }));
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

// Refuses width w for a set of n values up to top where it takes more bits of either kind than an
// encoded set holds, naming the widths that fit.
void check_lengths(std::uint64_t n, std::uint64_t top, std::uint64_t w, R_xlen_t i) {
    std::uint64_t high = high_bits(n, top, w);
    if (high <= bits_limit && (w == 0 || n <= bits_limit / w)) return;
    std::uint64_t smallest = 0;
    while (smallest <= 53 && high_bits(n, top, smallest) > bits_limit) smallest++;
    std::uint64_t largest = bits_limit / n;
    char fits[128];
    if (n > bits_limit || smallest > 53 || smallest > largest) {
        std::snprintf(fits, sizeof fits, "No width fits its %.0f values.", double(n));
    } else if (w < smallest) {
        std::snprintf(fits, sizeof fits, "The smallest width that fits is %.0f.", double(smallest));
    } else {
        std::snprintf(fits, sizeof fits, "The largest width that fits is %.0f.", double(largest));
    }
    fail(Fault::value,
         "`x[[%.0f]]` with width %.0f needs %.0f high bits and %.0f low bits, but an encoded set "
         "holds at most 2147483647 of each. %s",
         double(i + 1), double(w), double(high), double(n) * double(w), fits);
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

// Writes the n values of a set at width w, which each(f) gives to f in order, into its zeroed
// bytes.
template <typename Each>
void encode_set(Each each, std::uint64_t n, std::uint64_t w, unsigned char* bytes,
                std::uint64_t size) {
    int e = w < 53 ? int(w) : 53;
    std::uint64_t pad = w - e;
    std::uint64_t h0 = n * w;
    std::uint64_t j = 0;
    each([&](std::uint64_t x) {
        std::uint64_t high = w < 53 ? x >> w : 0;
        std::uint64_t p = h0 + high + j;
        bytes[p >> 3] |= (unsigned char)(1u << (p & 7));
        if (e > 0) {
            std::uint64_t low = x & ((std::uint64_t(1) << e) - 1);
            put_bits(bytes, size, j * w + pad, reverse64(low) >> (64 - e));
        }
        j++;
    });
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
    set_names(out, names, n);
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

// The place of the lowest one of a word that is not 0.
QORVEXCORE_INLINE std::uint64_t lowest_one(std::uint64_t x) {
#if defined(__GNUC__) || defined(__clang__)
    return std::uint64_t(__builtin_ctzll(x));
#else
    std::uint64_t r = 0;
    for (int half = 32; half > 0; half /= 2) {
        if ((x & ((std::uint64_t(1) << half) - 1)) == 0) {
            x >>= half;
            r += half;
        }
    }
    return r;
#endif
}

// A place in a set's high bits: word q of the set, its ones already read cleared, whose bit 0 is
// high bit `base`.
struct Ones {
    std::uint64_t q, word, base;
};

[[noreturn]] void ends_early(const Set& s) {
    fail(Fault::damage, "the high bits of set %.0f end early", s.k);
}

// The place of the one of value a (from 0), counting the ones of whole words: past the first
// word of high bits, which may hold low bits too, 64 words at a time where the one lies beyond
// (where all of the set's bytes are there to read).
Ones ones_from(const Set& s, std::uint64_t a) {
    std::uint64_t seen = 0, q0 = s.h0 >> 6;
    for (std::uint64_t q = q0;; q++) {
        if (q == q0 + 1 && s.src == nullptr) {
            for (std::uint64_t c; 8 * (q + 64) <= s.size; q += 64, seen += c) {
                c = ones_of_words(s.bytes, s.size, q, q + 64);
                if (seen + c > a) break;
            }
        }
        if (8 * q >= s.size) ends_early(s);
        std::uint64_t word = word_at(s.bytes, s.size, 8 * q);
        if (64 * q < s.h0) word &= ~std::uint64_t(0) << (s.h0 - 64 * q);
        std::uint64_t c = popcount(word);
        if (seen + c > a) {
            for (; seen < a; seen++) word &= word - 1;
            return Ones{q, word, 64 * q - s.h0};
        }
        seen += c;
    }
}

// Values decoded at a time, as their high bits' places, then with their low parts.
const std::uint64_t block = 256;

// The high parts of values i on, from place o on in a set's high bits, into `high` until it holds
// `want` or more: their count. Words are taken whole, so `high` holds up to want + 63, and the
// next call starts with the next word. High parts never fall, as the places of ones rise.
QORVEXCORE_INLINE std::uint64_t next_highs(const Set& s, Ones& o, std::uint64_t i,
                                           std::uint64_t want, std::uint64_t* high) {
    // the high part of value i + k is its place less i + k
    std::uint64_t k = 0, q = o.q, word = o.word, base = o.base - i;
    // bit 63 set keeps the place of a word's lowest one, and gives one where it has none
    const std::uint64_t top = std::uint64_t(1) << 63;
    for (;;) {
        // a word's ones four at a time, past its last one too: `high` has room for want + 64
        std::uint64_t c = popcount(word);
        std::uint64_t* h = high + k;
        for (std::uint64_t r = 0; r < c; r += 4, h += 4, base -= 4) {
            h[0] = base + lowest_one(word | top);
            word &= word - 1;
            h[1] = base - 1 + lowest_one(word | top);
            word &= word - 1;
            h[2] = base - 2 + lowest_one(word | top);
            word &= word - 1;
            h[3] = base - 3 + lowest_one(word | top);
            word &= word - 1;
        }
        base += (c + 3) / 4 * 4 - c;
        k += c;
        if (k >= want) break;
        q++;
        base += 64;
        if (8 * q >= s.size) ends_early(s);
        word = word_at(s.bytes, s.size, 8 * q);
    }
    o = Ones{q, 0, base + i + k};
    return k;
}

// The bits of the low parts of values i to i + c - 1 of a set of width 1 to 52, read from bytes
// `from` on in words, in reverse order: the most significant bit first becomes the least, so
// that value i + j is `w` bits from bit 8 * size - t - w of `run` on, t being its first bit
// from byte `from`. `run` holds the (c * w + 7) / 8 + 1 bytes rounded up to 8, then 8 zeros.
QORVEXCORE_INLINE std::uint64_t low_run(const Set& s, std::uint64_t i, std::uint64_t c,
                                        unsigned char* run) {
    std::uint64_t from = i * s.w >> 3, to = ((i + c) * s.w + 7) >> 3;
    std::uint64_t size = (to - from + 7) & ~std::uint64_t(7);
    // read upwards, as the processor fetches memory ahead
    for (std::uint64_t k = 0; k < size; k += 8) {
        store64(run + size - 8 - k, reverse64(word_at(s.bytes, s.avail, from + k)));
    }
    return size;
}

// What a run of values decoded: its first and last values, and whether one fell below the one
// before it within the run.
struct Run {
    std::uint64_t first, last;
    bool falls;
};

// Writes values a to b - 1 (from 0, a < b) of a checked set through out(j - origin, value). A
// block's high bits are read a word at a time, then each value's low part with one load; a
// value that falls is only noted, so that the loop has no branch on the values. Touches no R
// object, so that runs may decode on threads of their own.
template <typename Out>
QORVEXCORE_INLINE Run decode_body(const Set& s, std::uint64_t a, std::uint64_t b,
                                  std::uint64_t origin, Out out) {
    const std::uint64_t w = s.w;
    Ones o = ones_from(s, a);
    std::uint64_t high[block + 64];
    // a block's low bits at width 52, the bytes of its offset and end, rounded up to 8, and a
    // word of zeros for the load of its last value
    unsigned char run[(block + 64) * 52 / 8 + 24] = {0};
    const std::uint64_t mask = w < 53 ? (std::uint64_t(1) << w) - 1 : 0;
    std::uint64_t last = 0, first = 0;
    bool falls = false;
    for (std::uint64_t i = a; i < b;) {
        std::uint64_t c = next_highs(s, o, i, b - i < block ? b - i : block, high);
        if (c > b - i) c = b - i;
        if (w == 0) {
            for (std::uint64_t j = 0; j < c; j++) out(i - origin + j, high[j]);
            last = high[c - 1];
        } else if (w < 53) {
            std::uint64_t r = 8 * low_run(s, i, c, run) - (i * w & 7) - w;
            if (i == a) first = high[0] << w | ((load64(run + (r >> 3)) >> (r & 7)) & mask);
            for (std::uint64_t j = 0; j < c; j++, r -= w) {
                std::uint64_t v = high[j] << w | ((load64(run + (r >> 3)) >> (r & 7)) & mask);
                falls |= v < last;
                last = v;
                out(i - origin + j, v);
            }
        } else {
            // above 53 bits the leading bits of each low part are zero, and the high parts are 0
            std::uint64_t pad = w - 53;
            for (std::uint64_t j = 0, p = i * w; j < c; j++, p += w) {
                for (std::uint64_t z = 0; z < pad; z += 56) {
                    int len = int(pad - z < 56 ? pad - z : 56);
                    if (bits_at(s.bytes, s.avail, p + z, len) != 0) beyond_range(s);
                }
                std::uint64_t v = reverse64(bits_at(s.bytes, s.avail, p + pad, 53)) >> 11;
                if (i == a && j == 0) first = v;
                falls |= v < last;
                last = v;
                out(i - origin + j, v);
            }
        }
        if (i == a && w == 0) first = high[0];
        i += c;
    }
    return Run{first, last, falls};
}

template <typename Out>
Run decode_plain(const Set& s, std::uint64_t a, std::uint64_t b, std::uint64_t origin, Out out) {
    return decode_body(s, a, b, origin, out);
}

#ifdef QORVEXCORE_BMI
// The same, with the instructions that take a word's lowest one off in one step and shift by a
// count in any register, where the processor has them: compilers for x86 do not assume them.
template <typename Out>
__attribute__((target("bmi,bmi2,popcnt"))) Run decode_bmi(const Set& s, std::uint64_t a,
                                                         std::uint64_t b, std::uint64_t origin,
                                                         Out out) {
    return decode_body(s, a, b, origin, out);
}
#endif

template <typename Out>
Run decode_run(const Set& s, std::uint64_t a, std::uint64_t b, std::uint64_t origin, Out out) {
#ifdef QORVEXCORE_BMI
    static const bool bmi = (__builtin_cpu_init(), __builtin_cpu_supports("bmi") &&
                                                       __builtin_cpu_supports("bmi2") &&
                                                       __builtin_cpu_supports("popcnt"));
    return bmi ? decode_bmi(s, a, b, origin, out) : decode_plain(s, a, b, origin, out);
#else
    return decode_plain(s, a, b, origin, out);
#endif
}

// Values in runs of at least this many are decoded on threads of their own.
const std::uint64_t thread_values = std::uint64_t(1) << 17;

// Writes values a to b - 1 (from 0) of a checked set through out(j, value), refusing values
// past `limit` (2^k - 1) or below the one before. Where `parallel`, a long stretch is decoded in
// runs on as many threads as the engine may use (so out() must write only its own value's
// place); the runs' ends are then compared, and a fault is the one a single run would have met
// first.
template <typename Out>
void decode(const Set& s, std::uint64_t a, std::uint64_t b, std::uint64_t limit, Out out,
            bool parallel = true) {
    if (a >= b) return;
    // high parts rise, so the last is the largest
    if (s.hl - s.n > (s.w < 53 ? limit >> s.w : 0)) beyond_range(s);
    unsigned t = parallel ? threads_for(b - a, thread_values) : 1;
    Run r;
    if (t == 1) {
        r = decode_run(s, a, b, a, out);
    } else {
        std::vector<Run> runs(t);
        in_parallel(t, [&](unsigned i) {
            std::uint64_t from = a + (b - a) * i / t, to = a + (b - a) * (i + 1) / t;
            runs[i] = decode_run(s, from, to, a, out);
        });
        r = runs[0];
        for (unsigned i = 1; i < t; i++) {
            r.falls |= runs[i].falls || runs[i].first < r.last;
            r.last = runs[i].last;
        }
    }
    if (r.falls) not_sorted(s);
    if (r.last > limit) beyond_range(s);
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
namespace {

// Asks the system to back the pages of a result of n bytes at p with huge pages where it can:
// a fresh result is faulted in a page at a time as the threads write it, and with pages of
// 4 kB the faults take more of a large decode than the decoding does.
void huge_pages(void* p, std::uint64_t n) {
#ifdef MADV_HUGEPAGE
    const std::uintptr_t huge = std::uintptr_t(1) << 21;
    if (n < 2 * huge) return;
    std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(p) + huge - 1) & ~(huge - 1);
    std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(huge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)n;
#endif
}

} // namespace

SEXP decoded(const Set& s, std::uint64_t a, std::uint64_t b, int t) {
    R_xlen_t len = R_xlen_t(b - a);
    if (t == 1) {
        SEXP out = alloc_vector(INTSXP, len);
        int* p = INTEGER(out);
        huge_pages(p, 4 * std::uint64_t(len));
        decode(s, a, b, 2147483647, [p](std::uint64_t j, std::uint64_t v) { p[j] = int(v); });
        return out;
    }
    SEXP out = PROTECT(alloc_vector(REALSXP, len));
    double* p = REAL(out);
    huge_pages(p, 8 * std::uint64_t(len));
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

// The counts, largest values, widths and bytes of m sets, from check(i, n, top), which refuses
// what cannot be stored, at `width` (NULL: the smallest), each checked to fit.
struct Plan {
    std::vector<std::uint64_t> n, top, w, size;
    std::uint64_t total = 0;
};

template <typename Check> Plan plan_sets(R_xlen_t m, SEXP width, Check check) {
    bool chosen = Rf_isNull(width);
    if (!chosen) check_numbers(width, "width");
    Plan p;
    p.n.assign(m, 0);
    p.top.assign(m, 0);
    p.w.assign(m, 0);
    p.size.assign(m, 0);
    for (R_xlen_t i = 0; i < m; i++) {
        check(i, p.n[i], p.top[i]);
        if (p.n[i] == 0) continue;
        std::uint64_t w = chosen ? smallest_width(p.top[i], p.n[i]) : given_width(width, i);
        check_lengths(p.n[i], p.top[i], w, i);
        p.w[i] = w;
        p.size[i] = (p.n[i] * w + high_bits(p.n[i], p.top[i], w) + 7) / 8;
        p.total += p.size[i];
    }
    return p;
}

std::uint64_t sample_step(SEXP every) {
    std::uint64_t step = std::uint64_t(whole_number(every, "every", 65536));
    if (step < 8) fail(Fault::argument, "`every` must be 8 or more.");
    return step;
}

// The planned sets packed end to end, encode(i, bytes, size) writing set i into its zeroed bytes:
// list(bits, sizes, width, n, samples, type), the samples of the sets of more than `least` bytes.
template <typename Encode>
SEXP pack_sets(const Plan& p, std::uint64_t step, double least, const char* type, Encode encode) {
    R_xlen_t m = R_xlen_t(p.n.size());
    const char* names[] = {"bits", "sizes", "width", "n", "samples", "type"};
    SEXP out = PROTECT(named_list(names, 6));
    SEXP bits = alloc_vector(RAWSXP, R_xlen_t(p.total));
    SET_VECTOR_ELT(out, 0, bits);
    unsigned char* b = RAW(bits);
    std::memset(b, 0, p.total);
    SET_VECTOR_ELT(out, 1, alloc_vector(REALSXP, m));
    SET_VECTOR_ELT(out, 2, alloc_vector(INTSXP, m));
    SET_VECTOR_ELT(out, 3, alloc_vector(REALSXP, m));
    SET_VECTOR_ELT(out, 5, make_string(type));
    double* sizes = REAL(VECTOR_ELT(out, 1));
    int* widths = INTEGER(VECTOR_ELT(out, 2));
    double* counts = REAL(VECTOR_ELT(out, 3));
    std::vector<Set> large;
    std::uint64_t at = 0;
    for (R_xlen_t i = 0; i < m; i++) {
        if (p.n[i] > 0) encode(i, b + at, p.size[i]);
        sizes[i] = double(p.size[i]);
        widths[i] = int(p.w[i]);
        counts[i] = double(p.n[i]);
        if (double(p.size[i]) > least) {
            large.push_back(Set{b + at, p.size[i], p.size[i], p.w[i], p.n[i], p.n[i] * p.w[i],
                                high_bits(p.n[i], p.top[i], p.w[i]), double(i + 1), double(at)});
        }
        at += p.size[i];
    }
    SET_VECTOR_ELT(out, 4, samples_list(large, step));
    UNPROTECT(1);
    return out;
}

// What a list of sets reads back as: integer64 when every set is one, integer when one set is an
// integer vector and none is of doubles or complex numbers, else double (as unlist() would make
// them, and integer64 sets among others as their numbers).
const char* list_type(SEXP x) {
    R_xlen_t m = XLENGTH(x);
    bool wide = m > 0, integer = false, real = false;
    for (R_xlen_t i = 0; i < m; i++) {
        SEXP v = VECTOR_ELT(x, i);
        bool w = is_integer64(v);
        wide = wide && w;
        integer = integer || TYPEOF(v) == INTSXP;
        real = real || TYPEOF(v) == REALSXP || TYPEOF(v) == CPLXSXP;
    }
    return wide ? "integer64" : integer && !real ? "integer" : "double";
}

Plan plan_list(SEXP x, SEXP width, std::vector<Kind>& kind) {
    if (TYPEOF(x) != VECSXP) {
        fail(Fault::argument, "`x` must be a list of sets, but is %s.", Rf_type2char(TYPEOF(x)));
    }
    kind.resize(XLENGTH(x));
    return plan_sets(XLENGTH(x), width, [&](R_xlen_t i, std::uint64_t& n, std::uint64_t& top) {
        SEXP v = VECTOR_ELT(x, i);
        kind[i] = set_kind(v, i);
        n = std::uint64_t(XLENGTH(v));
        if (n > 0) top = checked_last(v, kind[i], i);
    });
}

// The slots of a column-compressed sparse matrix: row indices i (from 0) and column pointers p
// of its entries, and their values x (NULL for a pattern matrix).
struct Columns {
    const int* i;
    const int* p;
    SEXP x;
    R_xlen_t m;
};

// An entry that is stored and not zero or FALSE.
bool is_entry(SEXP x, R_xlen_t j) {
    switch (TYPEOF(x)) {
    case REALSXP:
        return REAL(x)[j] != 0;
    case LGLSXP:
        return LOGICAL(x)[j] != 0;
    case INTSXP:
        return INTEGER(x)[j] != 0;
    default:
        return true;
    }
}

// The slots checked: p rises from 0 to at most the entries of i (and of x), and no value is NA,
// which is neither an entry nor none.
Columns read_columns(SEXP i, SEXP p, SEXP x) {
    if (TYPEOF(i) != INTSXP) fail(Fault::argument, "`i` must be an integer vector.");
    if (TYPEOF(p) != INTSXP || XLENGTH(p) == 0) {
        fail(Fault::argument, "`p` must be a non-empty integer vector.");
    }
    int t = TYPEOF(x);
    if (!(t == NILSXP || t == REALSXP || t == LGLSXP || t == INTSXP)) {
        fail(Fault::argument, "`x` must be NULL or a double, logical or integer vector.");
    }
    R_xlen_t m = XLENGTH(p) - 1;
    const int* pp = INTEGER(p);
    for (R_xlen_t c = 0; c < m; c++) {
        if (pp[c] == NA_INTEGER || pp[c + 1] == NA_INTEGER || pp[c] > pp[c + 1]) {
            fail(Fault::argument, "`p` must rise from 0, but does not at column %.0f.",
                 double(c + 1));
        }
    }
    R_xlen_t entries = pp[m];
    if (pp[0] != 0 || entries > XLENGTH(i) || (t != NILSXP && entries > XLENGTH(x))) {
        fail(Fault::argument, "`p` must rise from 0 to at most the entries of `i` and `x`.");
    }
    if (t == REALSXP || t == LGLSXP || t == INTSXP) {
        for (R_xlen_t j = 0; j < entries; j++) {
            double v = element(x, j);
            if (!std::isnan(v)) continue;
            R_xlen_t c = 0;
            while (pp[c + 1] <= j) c++;
            fail(Fault::value, "`x` must not hold NA, but `x[%d, %.0f]` is %s.",
                 INTEGER(i)[j] + 1, double(c + 1), t == REALSXP ? show_number(v).c_str() : "NA");
        }
    }
    return Columns{INTEGER(i), pp, x, m};
}

// Calls f(row) for each entry of column c, its row from 1.
template <typename F> void each_entry(const Columns& s, R_xlen_t c, F f) {
    bool all = TYPEOF(s.x) == NILSXP;
    for (R_xlen_t j = s.p[c]; j < s.p[c + 1]; j++) {
        if (all || is_entry(s.x, j)) f(std::int64_t(s.i[j]) + 1);
    }
}

Plan plan_columns(const Columns& s, SEXP width) {
    return plan_sets(s.m, width, [&](R_xlen_t c, std::uint64_t& n, std::uint64_t& top) {
        std::int64_t previous = 0;
        each_entry(s, c, [&](std::int64_t row) {
            if (row <= previous) {
                fail(Fault::argument,
                     "`i` must hold rising row indices from 0 in each column, but does not in "
                     "column %.0f.",
                     double(c + 1));
            }
            previous = row;
            n++;
        });
        top = std::uint64_t(previous);
    });
}

SEXP check_widths(const Plan& p) {
    R_xlen_t m = R_xlen_t(p.w.size());
    SEXP out = alloc_vector(INTSXP, m);
    for (R_xlen_t i = 0; i < m; i++) INTEGER(out)[i] = int(p.w[i]);
    return out;
}

} // namespace

SEXP build_sets(SEXP x, SEXP width, SEXP every, SEXP min_bytes) {
    std::uint64_t step = sample_step(every);
    double least = whole_number(min_bytes, "min_bytes", 9007199254740991.0);
    std::vector<Kind> kind;
    Plan p = plan_list(x, width, kind);
    return pack_sets(p, step, least, list_type(x), [&](R_xlen_t i, unsigned char* b, std::uint64_t size) {
        encode_set([&](auto f) { each_value(VECTOR_ELT(x, i), kind[i], f); }, p.n[i], p.w[i], b,
                   size);
    });
}

SEXP check_sets(SEXP x, SEXP width) {
    std::vector<Kind> kind;
    return check_widths(plan_list(x, width, kind));
}

SEXP build_columns(SEXP i, SEXP p, SEXP x, SEXP width, SEXP every, SEXP min_bytes) {
    std::uint64_t step = sample_step(every);
    double least = whole_number(min_bytes, "min_bytes", 9007199254740991.0);
    Columns s = read_columns(i, p, x);
    Plan plan = plan_columns(s, width);
    return pack_sets(plan, step, least, "integer", [&](R_xlen_t c, unsigned char* b, std::uint64_t size) {
        encode_set([&](auto f) { each_entry(s, c, f); }, plan.n[c], plan.w[c], b, size);
    });
}

SEXP count_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP integer) {
    Slots x = read_slots(bits, start, width);
    check_positions(k);
    if (TYPEOF(integer) != LGLSXP || XLENGTH(integer) != 1 || LOGICAL(integer)[0] == NA_LOGICAL) {
        fail(Fault::argument, "`integer` must be TRUE or FALSE.");
    }
    R_xlen_t len = XLENGTH(k);
    if (LOGICAL(integer)[0]) {
        // as lengths() counts: integer, unless a count passes what an integer holds
        SEXP out = PROTECT(alloc_vector(INTSXP, len));
        int* p = INTEGER(out);
        R_xlen_t i = 0;
        for (; i < len; i++) {
            std::uint64_t n = view_set(x, set_position(k, i, x.m)).n;
            if (n > 2147483647u) break;
            p[i] = int(n);
        }
        UNPROTECT(1);
        if (i == len) return out;
    }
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

SEXP decode_file(SEXP path, SEXP offset, SEXP n, SEXP header, SEXP check, SEXP start,
                 SEXP width, SEXP type) {
    double at = whole_number(offset, "offset", 9007199254740991.0);
    double len = whole_number(n, "n", 4503599627370496.0);
    check_raw(header, "header");
    double sum = whole_number(check, "check", 4294967295.0);
    int t = set_type(type);
    if (!(TYPEOF(start) == INTSXP || TYPEOF(start) == REALSXP) || XLENGTH(start) != 2) {
        fail(Fault::argument, "`start` must hold two offsets.");
    }
    int wt = TYPEOF(width);
    if (!(wt == RAWSXP || wt == INTSXP || wt == REALSXP) || XLENGTH(width) != 1) {
        fail(Fault::argument, "`width` must be a single width.");
    }
    std::uint64_t size = std::uint64_t(len), head_n = std::uint64_t(XLENGTH(header));
    std::unique_ptr<Scratch> bytes;
    std::vector<unsigned char> head(head_n);
    std::uint32_t adler = 0;
    if (!read_with_header(path, bytes, size, std::uint64_t(at), head.data(), head_n, adler)) {
        return make_string("short");
    }
    if (head_n > 0 && std::memcmp(head.data(), RAW(header), head_n) != 0) {
        return make_string("changed");
    }
    if (adler != std::uint32_t(sum)) return make_string("checksum");
    Slots x{bytes->p, size, start, width, 1};
    Set s = view_set(x, 1);
    return decoded(s, 0, s.n, t);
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

namespace {

void put32(unsigned char* p, std::uint64_t v) {
    for (int b = 0; b < 4; b++) p[b] = (unsigned char)((v >> (8 * b)) & 255);
}

} // namespace

SEXP samples_part(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every, SEXP piece) {
    Slots x = read_slots(bits, start, width);
    check_positions(k);
    std::uint64_t step = std::uint64_t(whole_number(every, "every", 65536));
    if (step < 8) fail(Fault::argument, "`every` must be 8 or more.");
    std::uint64_t len = std::uint64_t(whole_number(piece, "piece", 2147483647.0));
    if (len == 0) fail(Fault::argument, "`piece` must be 1 or more.");
    R_xlen_t m = XLENGTH(k);
    // each set, or one without samples where its bytes hold no set of its width
    std::vector<Set> views(m);
    std::vector<bool> fine(m);
    std::uint64_t entries = 2 * std::uint64_t(m);
    for (R_xlen_t i = 0; i < m; i++) {
        R_xlen_t pos = set_position(k, i, x.m);
        Span p = set_span(x, pos);
        try {
            views[i] = view_set(x, pos);
            fine[i] = views[i].n > 0 && views[i].hl < bits_limit;
        } catch (const Error&) {
            fine[i] = false;
        }
        if (fine[i]) entries += ceil_div(views[i].n, step) + ceil_div(views[i].hl - views[i].n, step);
        views[i].bytes = x.bits + p.at;
        views[i].size = p.size;
        entries += ceil_div(p.size, len);
    }
    if (4 * entries + 12 > 4503599627370496u) fail(Fault::argument, "the samples would take too many bytes");
    SEXP out = PROTECT(alloc_vector(RAWSXP, R_xlen_t(4 * entries + 12)));
    unsigned char* o = RAW(out);
    for (R_xlen_t i = 0; i < m; i++, o += 8) {
        put32(o, fine[i] ? views[i].n : 0);
        put32(o + 4, fine[i] ? views[i].hl - views[i].n : 0);
    }
    for (R_xlen_t i = 0; i < m; i++) {
        if (!fine[i]) continue;
        auto put = [&](std::uint64_t p) {
            put32(o, p);
            o += 4;
        };
        sampled(views[i], true, step, put);
        sampled(views[i], false, step, put);
    }
    for (R_xlen_t i = 0; i < m; i++) {
        for (std::uint64_t a = 0; a < views[i].size; a += len, o += 4) {
            put32(o, adler_of(views[i].bytes + a, std::min(len, views[i].size - a)));
        }
    }
    std::uint64_t body = 4 * entries, total = body + 12;
    put32(o, total & 0xffffffffu);
    put32(o + 4, total >> 32);
    put32(o + 8, adler_of(RAW(out), body));
    UNPROTECT(1);
    return out;
}

void mark_set(const Set& s, std::uint64_t base, std::uint64_t top, std::uint64_t* map) {
    const std::uint64_t span = top - base;
    // on one thread: neighbouring values set bits of one word
    decode(s, 0, s.n, top, [map, base, span](std::uint64_t, std::uint64_t v) {
        // a value outside the range falls below one before it or passes top at the end, which
        // decode() refuses after the loop
        std::uint64_t d = v - base;
        d = d <= span ? d : 0;
        map[d >> 6] |= std::uint64_t(1) << (d & 63);
    }, false);
}
