// Queries on a set's bytes and skip samples. The place of the j-th one (or zero) of the high bits
// starts from the sample of that kind below it, moves on to the last sample of the other kind
// before it, and counts through fewer than `every` bits of either kind from there. A value's
// rank is found between the zeros that bound its high part, by bisection over the low parts.
#include "query.h"
#include "lookup.h"
#include "codec.h"
#include "fileio.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <queue>
#include <vector>

namespace {

const double value_limit = 9007199254740992.0; // 2^53
// the spacing of the samples that a set without stored ones gets for one call
const std::uint64_t own_every = 64;
// AND asks a set with successor queries where it holds more than this many values per
// candidate, and merges it otherwise (see the cost model in across_sets()).
const double successor_ratio = 16;
// AND reads only the high parts of a set where it holds more than this many values per candidate
const double few_candidates = 4;

// The index's samples slot, read in place: list(every, set, from, size, width, n, zeros, at,
// pos), or empty.
struct SampleSlot {
    R_xlen_t m = 0;
    std::uint64_t every = 0;
    SEXP set = R_NilValue, from = R_NilValue, size = R_NilValue, width = R_NilValue;
    SEXP n = R_NilValue, zeros = R_NilValue, at = R_NilValue;
    const int* pos = nullptr;
    std::uint64_t n_pos = 0;
};

[[noreturn]] void bad_slot() {
    fail(Fault::damage, "`samples` is not a list of skip samples");
}

// The element of x named `name`. R keeps one CHARSXP per string in its cache, the one a symbol
// holds as well, so names are compared by address first, and by text only where none matches.
SEXP field(SEXP x, SEXP names, SEXP name) {
    R_xlen_t n = XLENGTH(names);
    for (R_xlen_t i = 0; i < n; i++) {
        if (STRING_ELT(names, i) == name) return VECTOR_ELT(x, i);
    }
    for (R_xlen_t i = 0; i < n; i++) {
        if (std::strcmp(CHAR(STRING_ELT(names, i)), CHAR(name)) == 0) return VECTOR_ELT(x, i);
    }
    bad_slot();
}

SEXP field(SEXP x, SEXP names, const char* name) {
    return field(x, names, PRINTNAME(Rf_install(name)));
}

bool numeric(SEXP x) {
    return TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP;
}

SampleSlot read_samples(SEXP smp) {
    SampleSlot out;
    if (Rf_isNull(smp) || (TYPEOF(smp) == VECSXP && XLENGTH(smp) == 0)) return out;
    SEXP names = Rf_getAttrib(smp, R_NamesSymbol);
    if (TYPEOF(smp) != VECSXP || TYPEOF(names) != STRSXP) bad_slot();
    // symbols live as long as the session
    static const SEXP key[] = {PRINTNAME(Rf_install("every")), PRINTNAME(Rf_install("pos")),
                               PRINTNAME(Rf_install("set")),   PRINTNAME(Rf_install("from")),
                               PRINTNAME(Rf_install("size")),  PRINTNAME(Rf_install("width")),
                               PRINTNAME(Rf_install("n")),     PRINTNAME(Rf_install("zeros")),
                               PRINTNAME(Rf_install("at"))};
    SEXP every = field(smp, names, key[0]);
    SEXP pos = field(smp, names, key[1]);
    SEXP* f[] = {&out.set, &out.from, &out.size, &out.width, &out.n, &out.zeros, &out.at};
    for (int i = 0; i < 7; i++) *f[i] = field(smp, names, key[i + 2]);
    if (!numeric(every) || XLENGTH(every) != 1 || TYPEOF(pos) != INTSXP) bad_slot();
    double e = element(every, 0);
    if (!(e >= 8 && e <= 65536 && e == std::trunc(e))) bad_slot();
    out.m = XLENGTH(out.set);
    for (int i = 0; i < 7; i++) {
        if (!numeric(*f[i]) || XLENGTH(*f[i]) != out.m) bad_slot();
    }
    out.every = std::uint64_t(e);
    out.pos = INTEGER(pos);
    out.n_pos = std::uint64_t(XLENGTH(pos));
    return out;
}

// The entry of set k among the sorted sampled sets, or -1.
R_xlen_t entry_of(const SampleSlot& smp, R_xlen_t k) {
    R_xlen_t lo = 0, hi = smp.m - 1;
    while (lo <= hi) {
        R_xlen_t mid = lo + (hi - lo) / 2;
        double v = element(smp.set, mid);
        if (std::isnan(v)) fail(Fault::damage, "`samples` names a set NA");
        if (v == double(k)) return mid;
        if (v < double(k)) lo = mid + 1; else hi = mid - 1;
    }
    return -1;
}

std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}

// The bit after the last one of a set's bytes, 0 if none.
std::uint64_t end_of_ones(const unsigned char* bytes, std::uint64_t size) {
    std::uint64_t b = size;
    while (b > 0 && bytes[b - 1] == 0) b--;
    if (b == 0) return 0;
    return 8 * (b - 1) + 32 - __builtin_clz(unsigned(bytes[b - 1]));
}

// A set with the samples of its high bits: pos[1] those of ones 0, every, ..., pos[0] those of
// zeros; total[1] its ones (values) and total[0] its zeros.
struct Sampled {
    Set s;
    std::uint64_t every = 0;
    const int* pos[2] = {nullptr, nullptr};
    std::uint64_t count[2] = {0, 0};
    std::uint64_t total[2] = {0, 0};
    bool stored = false;
    std::vector<int> own;
};

[[noreturn]] void not_fitting(const Set& s) {
    fail(Fault::damage, "the samples of set %.0f do not fit its bits", s.k);
}

[[noreturn]] void not_matching(const Set& s) {
    fail(Fault::damage, "the high bits of set %.0f do not match its samples", s.k);
}

// The high bits of a set from place p (below hl) on, 56 of them, of the kind asked (ones, or
// zeros as ones); none past the last high bit.
inline std::uint64_t high56(const Set& s, std::uint64_t p, int kind) {
    const std::uint64_t all = (std::uint64_t(1) << 56) - 1;
    need(s, (s.h0 + p) >> 3, 8);
    std::uint64_t v = bits_at(s.bytes, s.avail, s.h0 + p, 56);
    if (kind == 0) v = ~v & all;
    if (s.hl - p < 56) v &= (std::uint64_t(1) << (s.hl - p)) - 1;
    return v;
}

inline int nth_bit(std::uint64_t v, std::uint64_t r) {
    for (; r > 0; r--) v &= v - 1;
    return __builtin_ctzll(v);
}

// Set s, its bytes checked as view_set() checks them, holding the n values and zeros that its
// samples claim.
void claim(Set& s, double n, double zeros) {
    std::uint64_t size = s.size;
    double bits = 8.0 * double(size);
    if (!(n >= 1 && n == std::trunc(n) && n * (double(s.w) + 1) <= bits)) not_fitting(s);
    s.n = std::uint64_t(n);
    s.h0 = s.n * s.w;
    // a set's last byte holds its last one; the bytes before it are not read where it does not
    need(s, size - 1, 1);
    if (s.src != nullptr && s.bytes[size - 1] == 0) not_fitting(s);
    std::uint64_t end = end_of_ones(s.bytes, size);
    if (end < s.h0 + s.n || double(end - s.h0 - s.n) != zeros) not_fitting(s);
    s.hl = end - s.h0;
    // the encoder writes fewer than 2^31 high bits
    if (s.hl >= 2147483648u) not_fitting(s);
}

// Set k of the slots, as claim() checks it.
Set view_claimed(const Slots& x, R_xlen_t k, double n, double zeros) {
    Span p = set_span(x, k);
    Set s{x.bits + p.at, p.size, x.n_bytes - p.at, p.w, 0, 0, 0, double(k), double(p.at)};
    claim(s, n, zeros);
    return s;
}

// The samples of entry e of the slot for S.s, which claim() has checked.
void stored_samples(Sampled& S, const SampleSlot& smp, R_xlen_t e) {
    S.every = smp.every;
    S.total[1] = S.s.n;
    S.total[0] = S.s.hl - S.s.n;
    S.count[1] = ceil_div(S.total[1], S.every);
    S.count[0] = ceil_div(S.total[0], S.every);
    double at = element(smp.at, e);
    if (!(at >= 0 && at + double(S.count[0] + S.count[1]) <= double(smp.n_pos))) {
        not_fitting(S.s);
    }
    S.pos[1] = smp.pos + std::uint64_t(at);
    S.pos[0] = S.pos[1] + S.count[1];
    S.stored = true;
}

// Samples of one kind of a set, every `every`-th, found from its bits.
void find_samples(const Set& s, int kind, std::uint64_t every, std::vector<int>& out) {
    std::uint64_t seen = 0, next = 0;
    for (std::uint64_t p = 0; p < s.hl; p += 56) {
        std::uint64_t v = high56(s, p, kind);
        std::uint64_t c = popcount(v);
        while (seen + c > next) {
            out.push_back(int(p + nth_bit(v, next - seen)));
            next += every;
        }
        seen += c;
    }
}

// Set k of the slots with its samples: the stored ones where the slot holds them for the set as
// it is, else found now.
void sampled_set(Sampled& S, const Slots& x, const SampleSlot& smp, R_xlen_t k) {
    R_xlen_t e = smp.m > 0 ? entry_of(smp, k) : -1;
    if (e >= 0 && element(smp.from, e) == element(x.start, k - 1) &&
        element(smp.size, e) == element(x.start, k) - element(x.start, k - 1) &&
        element(smp.width, e) == element(x.width, k - 1)) {
        S.s = view_claimed(x, k, element(smp.n, e), element(smp.zeros, e));
        stored_samples(S, smp, e);
        return;
    }
    S.s = view_set(x, k);
    if (S.s.hl >= 2147483648u) not_matching(S.s);
    S.every = own_every;
    S.total[1] = S.s.n;
    S.total[0] = S.s.hl - S.s.n;
    S.count[1] = ceil_div(S.total[1], S.every);
    S.count[0] = ceil_div(S.total[0], S.every);
    S.own.reserve(S.count[0] + S.count[1]);
    find_samples(S.s, 1, S.every, S.own);
    find_samples(S.s, 0, S.every, S.own);
    if (S.own.size() != S.count[0] + S.count[1]) not_matching(S.s);
    S.pos[1] = S.own.data();
    S.pos[0] = S.pos[1] + S.count[1];
}

// Sample a of a kind, which must lie in the high bits and be of that kind.
inline std::uint64_t sample_at(const Sampled& S, int kind, std::uint64_t a) {
    int p = S.pos[kind][a];
    if (p >= 0) need(S.s, (S.s.h0 + std::uint64_t(p)) >> 3, 1);
    if (p < 0 || std::uint64_t(p) >= S.s.hl || std::uint64_t(p) < a * S.every ||
        int(bits_at(S.s.bytes, S.s.avail, S.s.h0 + std::uint64_t(p), 1)) != kind) {
        fail(Fault::damage, "the samples of set %.0f lie outside its high bits", S.s.k);
    }
    return std::uint64_t(p);
}

// The place in the high bits of the j-th one (kind 1) or zero (kind 0), j from 0.
std::uint64_t select_place(const Sampled& S, int kind, std::uint64_t j) {
    const Set& s = S.s;
    const std::uint64_t K = S.every;
    const int other = 1 - kind;
    std::uint64_t a = j / K;
    std::uint64_t P = sample_at(S, kind, a);
    std::uint64_t next = a + 1 < S.count[kind] ? sample_at(S, kind, a + 1) : s.hl;
    std::uint64_t c0 = P - a * K;
    std::uint64_t c1 = a + 1 < S.count[kind] ? next - (a + 1) * K : S.total[other];
    if (next <= P || c1 < c0) {
        fail(Fault::damage, "the samples of set %.0f are out of order", s.k);
    }
    // the last sample of the other kind between P and next with no more than j of the kind
    // before it
    std::uint64_t lo = ceil_div(c0, K), hi = std::min(ceil_div(c1, K), S.count[other]);
    std::uint64_t t = P, seen = a * K;
    while (lo < hi) {
        std::uint64_t mid = lo + (hi - lo) / 2;
        std::uint64_t Q = sample_at(S, other, mid);
        if (Q - mid * K <= j) {
            if (Q < P || Q - mid * K < seen) not_matching(s);
            t = Q + 1;
            seen = Q - mid * K;
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // the bits from t are counted up to the next sample of either kind, whose claim the count
    // must meet: samples moved by hand give an error, not another place
    std::uint64_t end = next;
    std::uint64_t claimed = a + 1 < S.count[kind] ? (a + 1) * K : S.total[kind];
    if (lo < S.count[other]) {
        std::uint64_t Q = sample_at(S, other, lo);
        if (Q < end) {
            if (Q < t || Q - lo * K <= j) not_matching(s);
            end = Q;
            claimed = Q - lo * K;
        }
    }
    if (claimed <= j) not_matching(s);
    std::uint64_t r = j - seen, count = 0, place = 0;
    for (std::uint64_t p = t; p < end; p += 56) {
        std::uint64_t v = high56(s, p, kind);
        if (end - p < 56) v &= (std::uint64_t(1) << (end - p)) - 1;
        std::uint64_t c = popcount(v);
        if (r >= count && r < count + c) place = p + nth_bit(v, r - count);
        count += c;
    }
    if (count != claimed - seen) not_matching(s);
    return place;
}

inline std::uint64_t shifted(std::uint64_t high, std::uint64_t w) {
    return w < 64 ? high << w : 0;
}

// The low part of value i of a set.
inline std::uint64_t low_of(const Set& s, std::uint64_t i) {
    if (s.w == 0) return 0;
    need(s, i * s.w >> 3, s.w <= 53 ? 8 : (s.w + 7) / 8 + 8);
    if (s.w <= 53) return low_part(s, i);
    // above 53 bits the leading bits of each low part are zero
    std::uint64_t p = i * s.w, pad = s.w - 53;
    for (std::uint64_t z = 0; z < pad; z += 56) {
        int len = int(pad - z < 56 ? pad - z : 56);
        if (bits_at(s.bytes, s.avail, p + z, len) != 0) beyond_range(s);
    }
    return reverse64(bits_at(s.bytes, s.avail, p + pad, 53)) >> 11;
}

// Value i of a set whose one is at place p.
inline std::uint64_t value_at(const Set& s, std::uint64_t i, std::uint64_t p) {
    if (p < i || p - i > s.hl - s.n) not_matching(s);
    return shifted(p - i, s.w) | low_of(s, i);
}

// How many values are below v (whole, to 2^53), and the first value at or after v if `value`.
struct Found {
    std::uint64_t r;
    bool has;
    std::uint64_t value;
};

Found search(const Sampled& S, std::uint64_t v, bool value) {
    const Set& s = S.s;
    std::uint64_t z = s.hl - s.n;
    std::uint64_t h = s.w < 64 ? v >> s.w : 0;
    std::uint64_t low = v - shifted(h, s.w);
    if (h > z) return {s.n, false, 0};
    std::uint64_t start = h == 0 ? 0 : select_place(S, 0, h - 1) + 1;
    if (start < h || start - h > s.n) not_matching(s);
    std::uint64_t o = start - h, run;
    // the values of high part h: the ones in a row from `start`
    if (h == z) {
        run = s.n - o;
    } else {
        std::uint64_t ones = start < s.hl ? high56(s, start, 1) : 0;
        run = __builtin_ctzll(~ones);
        if (run >= 56 || start + run >= s.hl) run = select_place(S, 0, h) - start;
        if (o + run > s.n) not_matching(s);
    }
    std::uint64_t a = o, b = o + run;
    std::uint64_t low_b = 0;
    while (a < b) {
        std::uint64_t mid = a + (b - a) / 2;
        std::uint64_t l = low_of(s, mid);
        if (l < low) {
            a = mid + 1;
        } else {
            b = mid;
            low_b = l;
        }
    }
    if (!value || a == s.n) return {a, false, 0};
    if (a < o + run) return {a, true, shifted(h, s.w) | low_b};
    // the first one after the zero that ends high part h
    std::uint64_t end = start + run + 1, place;
    std::uint64_t ones = end < s.hl ? high56(s, end, 1) : 0;
    place = ones != 0 ? end + __builtin_ctzll(ones) : select_place(S, 1, a);
    return {a, true, value_at(s, a, place)};
}

// Values a to b - 1 into out, from their high parts (high[0] that of value a) and their low
// parts; whether any falls below the one before it (last, which becomes the last value). Eight
// values fill w bytes: each run of eight is read as words with their bits reversed, so that the
// first bit is the top one, and every low part is two shifts of a word or of two.
inline __attribute__((always_inline)) bool values_of(const Set& s, std::uint64_t a, std::uint64_t b,
                                                     const std::uint64_t* high, std::uint64_t* out,
                                                     std::uint64_t& last) {
    const std::uint64_t w = s.w;
    std::uint64_t i = a, prev = last;
    bool falls = false;
    if (w > 0 && w <= 53) {
        const int shift = 64 - int(w);
        const std::uint64_t words = (w + 7) / 8;
        std::uint64_t run[8] = {0};
        for (; i < b && i % 8 != 0; i++) {
            std::uint64_t v = high[i - a] << w | low_part(s, i);
            falls |= v < prev;
            out[i - a] = prev = v;
        }
        for (; i + 8 <= b; i += 8) {
            std::uint64_t from = i / 8 * w;
            for (std::uint64_t k = 0; k < words; k++) {
                run[k] = reverse64(word_at(s.bytes, s.avail, from + 8 * k));
            }
            for (std::uint64_t j = 0; j < 8; j++) {
                std::uint64_t t = j * w, q = t >> 6, r = t & 63;
                // (x >> 1) >> (63 - r) is x >> (64 - r), also where r is 0
                std::uint64_t x = (run[q] << r) | ((run[q + 1] >> 1) >> (63 - r));
                std::uint64_t v = high[i + j - a] << w | x >> shift;
                falls |= v < prev;
                out[i + j - a] = prev = v;
            }
        }
    }
    for (; i < b; i++) {
        std::uint64_t v = shifted(high[i - a], w) | low_of(s, i);
        falls |= v < prev;
        out[i - a] = prev = v;
    }
    last = prev;
    return falls;
}

// The next word of a set's high bits after word q, which becomes q.
__attribute__((noinline)) std::uint64_t next_high(const Set& t, std::uint64_t& q) {
    q++;
    if (8 * q >= t.size) fail(Fault::damage, "the high bits of set %.0f end early", t.k);
    return word_at(t.bytes, t.size, 8 * q);
}

// Values of a set from value i on, decoded `block` at a time into a fixed buffer: the high bits a
// word at a time, the low parts eight at a time.
struct Cursor {
    static const unsigned block = 256;
    const Set* s;
    std::uint64_t i, q, word, previous = 0;
    std::uint64_t buf[block];
    unsigned at = 0, len = 0;
    Cursor(const Set& set, std::uint64_t first, std::uint64_t place)
        : s(&set), i(first), q((set.h0 + place) >> 6) {
        word = word_at(s->bytes, s->size, 8 * q) & (~std::uint64_t(0) << ((s->h0 + place) & 63));
    }
    bool more() const {
        return at < len || i < s->n;
    }
    std::uint64_t next() {
        if (at == len) fill();
        return buf[at++];
    }
    void fill() {
        const Set& t = *s;
        const std::uint64_t b = std::min(i + block, t.n), z = t.hl - t.n, n = b - i;
        len = unsigned(n);
        at = 0;
        if (n == 0) return;
        // kept in locals, which the stores to buf cannot alias
        std::uint64_t wd = word, at_q = q, last = previous;
        // places rise by one or more, so the high parts never fall: the first and the last are
        // checked
        while (wd == 0) wd = next_high(t, at_q);
        const std::uint64_t origin = t.h0 + i;
        if (64 * at_q + __builtin_ctzll(wd) < origin) not_matching(t);
        // the high parts, a word of ones at a time, four at a time past its last one too (bit 63
        // gives an empty word a lowest one); the high part of value j is its place less j
        std::uint64_t high[block + 64];
        const std::uint64_t top = std::uint64_t(1) << 63;
        std::uint64_t k = 0, taken = wd, c;
        for (;;) {
            taken = wd;
            c = popcount(wd);
            std::uint64_t* h = high + k;
            std::uint64_t base = 64 * at_q - origin - k;
            for (std::uint64_t r = 0; r < c; r += 4, h += 4, base -= 4) {
                h[0] = base + __builtin_ctzll(wd | top);
                wd &= wd - 1;
                h[1] = base - 1 + __builtin_ctzll(wd | top);
                wd &= wd - 1;
                h[2] = base - 2 + __builtin_ctzll(wd | top);
                wd &= wd - 1;
                h[3] = base - 3 + __builtin_ctzll(wd | top);
                wd &= wd - 1;
            }
            k += c;
            if (k >= n) break;
            wd = next_high(t, at_q);
        }
        // the ones of the last word that belong to the next values
        for (std::uint64_t r = c - (k - n); r > 0; r--) taken &= taken - 1;
        if (values_of(t, i, b, high, buf, last)) not_sorted(t);
        if (high[n - 1] > z) not_matching(t);
        word = taken;
        q = at_q;
        previous = last;
        i = b;
    }
};

// A bound as the whole number from 0 to 2^53 that the values pass as they pass x: at least x
// exactly where at least least(x), at most x exactly where below below(x). NaN for NA.
double least(double x) {
    return std::isnan(x) ? x : std::min(std::max(std::ceil(x), 0.0), value_limit);
}

double below(double x) {
    return std::isnan(x) ? x : std::min(std::max(std::floor(x) + 1, 0.0), value_limit);
}

// A result vector of type t (0 double, 1 integer, 2 integer64), written once.
struct Values {
    SEXP x;
    int t;
    void* p;
    const Set* s;
    Values(int type, R_xlen_t n, const Set* set) : t(type), s(set) {
        x = PROTECT(alloc_vector(t == 1 ? INTSXP : REALSXP, n));
        if (t == 2) set_attrib(x, R_ClassSymbol, make_string("integer64"));
        UNPROTECT(1);
        p = t == 1 ? static_cast<void*>(INTEGER(x)) : static_cast<void*>(REAL(x));
    }
    void put(R_xlen_t i, std::uint64_t v) const {
        if (v > (t == 1 ? 2147483647u : 9007199254740991u)) beyond_range(*s);
        if (t == 1) {
            static_cast<int*>(p)[i] = int(v);
        } else if (t == 0) {
            static_cast<double*>(p)[i] = double(v);
        } else {
            std::memcpy(static_cast<double*>(p) + i, &v, sizeof v);
        }
    }
    // all of v, each checked against the type's range first
    void put_all(const std::vector<std::uint64_t>& v) const {
        std::uint64_t most = 0;
        for (std::uint64_t x : v) most = std::max(most, x);
        if (most > (t == 1 ? 2147483647u : 9007199254740991u)) beyond_range(*s);
        std::size_t n = v.size();
        if (t == 1) {
            int* q = static_cast<int*>(p);
            for (std::size_t i = 0; i < n; i++) q[i] = int(v[i]);
        } else if (t == 0) {
            double* q = static_cast<double*>(p);
            for (std::size_t i = 0; i < n; i++) q[i] = double(v[i]);
        } else if (n > 0) {
            std::memcpy(p, v.data(), n * sizeof(std::uint64_t));
        }
    }
    void na(R_xlen_t i) const {
        if (t == 1) {
            static_cast<int*>(p)[i] = NA_INTEGER;
        } else if (t == 0) {
            static_cast<double*>(p)[i] = NA_REAL;
        } else {
            std::memcpy(static_cast<double*>(p) + i, &integer64_na, sizeof integer64_na);
        }
    }
};

// Whether AND merges set S with `candidates` values rather than asking it for each.
bool merged(const Sampled& S, std::uint64_t candidates) {
    return !(S.stored && double(S.s.n) > successor_ratio * double(candidates));
}

// The distinct values in both sets (and), or in either, written to out, which has room for
// the values of x (and) or of both; their number. The merge has no branches on the values
// and reads a block of each set at a time.
std::size_t merge_two(const Set& sx, const Set& sy, std::uint64_t* o, bool and_) {
    Cursor x(sx, 0, 0), y(sy, 0, 0);
    std::size_t kept = 0;
    unsigned a = 0, b = 0;
    std::uint64_t last = 0;
    x.fill();
    y.fill();
    for (;;) {
        if (a == x.len) {
            if (x.i == sx.n) break;
            x.fill();
            a = 0;
        }
        if (b == y.len) {
            if (y.i == sy.n) break;
            y.fill();
            b = 0;
        }
        // to the end of either block, in locals
        const std::uint64_t *xb = x.buf, *yb = y.buf;
        const unsigned xl = x.len, yl = y.len;
        if (and_) {
            while (a < xl && b < yl) {
                std::uint64_t u = xb[a], v = yb[b];
                o[kept] = u;
                std::size_t keep = (u == v) & ((u != last) | (kept == 0));
                last = keep ? u : last;
                kept += keep;
                a += u <= v;
                b += v <= u;
            }
        } else {
            while (a < xl && b < yl) {
                std::uint64_t u = xb[a], v = yb[b], m = u < v ? u : v;
                o[kept] = m;
                kept += (m != last) | (kept == 0);
                last = m;
                a += u <= v;
                b += v <= u;
            }
        }
    }
    if (and_) return kept;
    // the rest of the set left
    for (Cursor* c : {&x, &y}) {
        unsigned& j = c == &x ? a : b;
        for (;;) {
            for (; j < c->len; j++) {
                std::uint64_t m = c->buf[j];
                o[kept] = m;
                kept += kept == 0 || o[kept - 1] != m;
            }
            if (c->i == c->s->n) break;
            c->fill();
            j = 0;
        }
    }
    return kept;
}

// The first value of a set that has values, at the first one of its high bits.
std::uint64_t first_value(const Set& s) {
    std::uint64_t q = s.h0 >> 6;
    std::uint64_t word = word_at(s.bytes, s.size, 8 * q) & (~std::uint64_t(0) << (s.h0 & 63));
    while (word == 0) word = next_high(s, q);
    return value_at(s, 0, 64 * q + __builtin_ctzll(word) - s.h0);
}

// The last value of a set that has values, at the last of its high bits.
std::uint64_t last_value(const Set& s) {
    return value_at(s, s.n - 1, s.hl - 1);
}

// The bytes that OR's bitmap of the sets' range may take where that is more than a fifth of the
// bytes of the longest set's values as the result's type.
const double bitmap_cap = 4 << 20;

// The places of the ones of bitmap m (words words), plus base, as `as` makes them, into o, which
// has room for their count: four at a time, each word's last four written past its count where
// the next 64 have room, and one at a time near the end.
template <typename T, typename As>
void bits_read(const std::uint64_t* m, std::uint64_t words, std::uint64_t base, T* o,
               std::uint64_t count, As as) {
    T* end = o + count;
    // the top bit makes the lowest one of an empty word defined: 63, a place never kept
    const std::uint64_t top = std::uint64_t(1) << 63;
    for (std::uint64_t q = 0; q < words; q++) {
        std::uint64_t b = m[q], at = base + 64 * q;
        if (b == 0) continue;
        if (end - o >= 64) {
            T* stop = o + popcount(b);
            do {
                o[0] = as(at + __builtin_ctzll(b | top));
                b &= b - 1;
                o[1] = as(at + __builtin_ctzll(b | top));
                b &= b - 1;
                o[2] = as(at + __builtin_ctzll(b | top));
                b &= b - 1;
                o[3] = as(at + __builtin_ctzll(b | top));
                b &= b - 1;
                o += 4;
            } while (o < stop);
            o = stop;
        } else {
            for (; b != 0; b &= b - 1) *o++ = as(at + __builtin_ctzll(b));
        }
    }
}

// The distinct values of any of two or more sets, sorted, as type t, through a bitmap of their
// range: read from the bitmap straight into the result once its bits are counted. NULL where
// the bitmap does not fit.
SEXP or_in_bitmap(const std::vector<Sampled>& sets, int t, const Set* named) {
    std::uint64_t total = 0, most = 0, base = ~std::uint64_t(0), top = 0;
    for (const Sampled& S : sets) {
        if (S.s.n == 0) continue;
        total += S.s.n;
        most = std::max(most, S.s.n);
        base = std::min(base, first_value(S.s));
        top = std::max(top, last_value(S.s));
    }
    if (total == most) return R_NilValue;
    // a set whose first value passes its last is refused by the merge
    if (top < base) return R_NilValue;
    std::uint64_t words = (top - base) / 64 + 1;
    double room = std::max(bitmap_cap, 0.2 * (t == 1 ? 4 : 8) * double(most));
    if (words > total || 8 * double(words) > room) return R_NilValue;
    std::vector<std::uint64_t> map(words, 0);
    std::uint64_t* m = map.data();
    for (const Sampled& S : sets) {
        if (S.s.n > 0) mark_set(S.s, base, top, m);
    }
    std::uint64_t count = 0;
    for (std::uint64_t q = 0; q < words; q++) count += popcount(m[q]);
    Values res(t, R_xlen_t(count), named);
    if (t == 1) {
        bits_read(m, words, base, static_cast<int*>(res.p), count,
                  [](std::uint64_t v) { return int(v); });
    } else if (t == 0) {
        bits_read(m, words, base, static_cast<double*>(res.p), count,
                  [](std::uint64_t v) { return double(v); });
    } else {
        bits_read(m, words, base, static_cast<std::uint64_t*>(res.p), count,
                  [](std::uint64_t v) { return v; });
    }
    return res.x;
}

// The distinct values of any of the sets, sorted, into out: one set as it is; two merged, and
// more through a heap of the sets' next values.
void or_values(const std::vector<Sampled>& sets, std::vector<std::uint64_t>& out) {
    std::vector<const Set*> live;
    std::uint64_t total = 0;
    for (const Sampled& S : sets) {
        if (S.s.n == 0) continue;
        live.push_back(&S.s);
        total += S.s.n;
    }
    auto put = [&](std::uint64_t v) {
        if (out.empty() || out.back() != v) out.push_back(v);
    };
    if (live.empty()) return;
    if (live.size() == 1) {
        out.reserve(live[0]->n);
        Cursor c(*live[0], 0, 0);
        while (c.more()) put(c.next());
        return;
    }
    if (live.size() == 2) {
        out.resize(live[0]->n + live[1]->n);
        out.resize(merge_two(*live[0], *live[1], out.data(), false));
        return;
    }
    out.reserve(total / live.size());
    std::vector<Cursor> cursors;
    cursors.reserve(live.size());
    using Head = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
    for (const Set* s : live) {
        cursors.emplace_back(*s, 0, 0);
        heads.push({cursors.back().next(), cursors.size() - 1});
    }
    while (!heads.empty()) {
        Head h = heads.top();
        heads.pop();
        put(h.first);
        Cursor& c = cursors[h.second];
        if (c.more()) heads.push({c.next(), h.second});
    }
}

// A bitmap of the values from base to top, for AND: it marks the candidates, and a set's
// values are kept where their bit is set.
struct ValueMap {
    std::vector<std::uint64_t> words;
    std::uint64_t base = 0, span = 0;
    // whether values lo to hi take fewer words than the AND reads values
    static bool fits(std::uint64_t lo, std::uint64_t hi, std::uint64_t read) {
        return hi >= lo && (hi - lo) / 64 < read;
    }
    void reset(std::uint64_t lo, std::uint64_t hi) {
        base = lo;
        span = hi - lo;
        words.assign(span / 64 + 1, 0);
    }
    void mark(const Set& s, std::uint64_t v) {
        std::uint64_t d = v - base;
        if (d > span) not_sorted(s);
        words[d >> 6] |= std::uint64_t(1) << (d & 63);
    }
};

// The values of set s that map marks, each once, in order, into out, which has room for one
// more than the marked values; their number. Branches only at the end of each block.
std::size_t kept_marked(const Set& s, const ValueMap& map, std::uint64_t* out) {
    Cursor c(s, 0, 0);
    std::size_t kept = 0;
    std::uint64_t last = 0;
    const std::uint64_t* words = map.words.data();
    while (c.i < s.n) {
        c.fill();
        for (unsigned j = 0; j < c.len; j++) {
            std::uint64_t v = c.buf[j], d = v - map.base;
            // values rise: past the last marked one nothing more is kept
            if (v > map.base + map.span) return kept;
            std::uint64_t in = d <= map.span;
            d = in ? d : 0;
            std::size_t keep = in & (words[d >> 6] >> (d & 63)) & ((v != last) | (kept == 0));
            out[kept] = v;
            last = keep ? v : last;
            kept += keep;
        }
    }
    return kept;
}

// The values of set s that map marks, as kept_marked() gives them, where the candidates are few:
// only the high parts are read, a word of high bits at a time, and a value's low part only where
// `buckets` marks its high part (bit h - (map.base >> s.w) for high part h of a candidate).
std::size_t kept_in_buckets(const Set& s, const ValueMap& map,
                            const std::vector<std::uint64_t>& buckets, std::uint64_t* out) {
    const std::uint64_t hb = map.base >> s.w, hspan = ((map.base + map.span) >> s.w) - hb;
    const std::uint64_t z = s.hl - s.n;
    std::uint64_t q = s.h0 >> 6;
    std::uint64_t word = word_at(s.bytes, s.size, 8 * q) & (~std::uint64_t(0) << (s.h0 & 63));
    std::size_t kept = 0;
    std::uint64_t last = 0;
    for (std::uint64_t i = 0; i < s.n; i++) {
        while (word == 0) word = next_high(s, q);
        std::uint64_t high = 64 * q + __builtin_ctzll(word) - s.h0 - i;
        word &= word - 1;
        if (high > z) not_matching(s);
        std::uint64_t d = high - hb;
        if (high > hb + hspan) break;
        if (d > hspan || !((buckets[d >> 6] >> (d & 63)) & 1)) continue;
        std::uint64_t v = shifted(high, s.w) | low_of(s, i), dv = v - map.base;
        if (dv <= map.span && ((map.words[dv >> 6] >> (dv & 63)) & 1)) {
            if (kept > 0 && v < last) not_sorted(s);
            if (kept == 0 || v != last) out[kept++] = v;
            last = v;
        }
    }
    return kept;
}

// Reads ahead the pieces of a set read in pieces that successor queries for `values` read: the
// high bits between the zero samples that bound each value's high part, and the low parts of
// the ones between them, at most `ahead_bytes` of each, for `ahead_values` values at a time.
// Samples that lie are only a read of other pieces: the queries check what they read.
void read_ahead_for(const Sampled& S, const std::vector<std::uint64_t>& values) {
    const Set& s = S.s;
    if (s.src == nullptr || !S.stored || S.count[0] == 0 || values.size() < 16 || all_read(*s.src)) {
        return;
    }
    const std::uint64_t ahead_bytes = 2048, ahead_values = 4096, K = S.every, z = s.hl - s.n;
    auto place = [&](std::uint64_t a) {
        int p = S.pos[0][a];
        return p < 0 ? std::uint64_t(0) : std::min(std::uint64_t(p), s.hl);
    };
    std::vector<std::uint64_t> want;
    // a range whose first and last pieces are read is taken as read
    auto add = [&](std::uint64_t from, std::uint64_t to) {
        to = std::min(to, from + ahead_bytes);
        if (ends_read(*s.src, from, to)) return;
        want.push_back(from);
        want.push_back(to);
    };
    // values between the same two zero samples read the same bytes
    std::uint64_t last = ~std::uint64_t(0);
    for (std::size_t e = 0; e < values.size(); e++) {
        std::uint64_t h = s.w < 64 ? values[e] >> s.w : 0;
        if (h > z) break;
        std::uint64_t a = h == 0 ? 0 : (h - 1) / K;
        if (h > 0 && a == last) continue;
        last = h == 0 ? last : a;
        std::uint64_t lo = h == 0 ? 0 : place(a);
        std::uint64_t hi = a + 1 < S.count[0] ? place(a + 1) : s.hl;
        if (lo <= hi) {
            add((s.h0 + lo) >> 3, ((s.h0 + hi) >> 3) + 16);
            // the low parts of the ones between the zeros at lo and hi
            std::uint64_t r0 = lo > a * K ? lo - a * K : 0;
            std::uint64_t r1 =
                a + 1 < S.count[0] ? std::min(hi - std::min(hi, (a + 1) * K) + 1, s.n) : s.n;
            if (s.w > 0) add(r0 * s.w >> 3, (r1 * s.w >> 3) + (s.w + 7) / 8 + 8);
        }
        if (want.size() >= 4 * ahead_values) {
            read_ahead(*s.src, want);
            want.clear();
        }
    }
    read_ahead(*s.src, want);
}

// Cost model: every set that AND reads whole costs a few ns per value to decode; the candidates
// are then kept by a bitmap of their range, where it has fewer words than the values read (one
// load per value, no chain of comparisons), else by a merge (a chain of comparisons per value of
// either). A successor query costs two selects through the samples and a bisection of low parts,
// about 16 values' decoding, so a set with more than 16 values per candidate left is asked with
// successor queries, where its samples are stored. Sets are taken from the shortest, so the
// candidates only shrink.
void and_values(const std::vector<Sampled>& sets, const std::vector<std::size_t>& order,
                std::vector<std::uint64_t>& values) {
    const Set& first = sets[order[0]].s;
    if (first.n == 0) return;
    // a set read in pieces is read whole where it is merged or marked
    need(first, 0, first.size);
    ValueMap map;
    std::vector<std::uint64_t> buckets;
    std::size_t e = 1;
    if (order.size() > 1 && merged(sets[order[1]], first.n)) {
        // the shortest set is marked in a bitmap, or merged with the next one
        const Set& second = sets[order[1]].s;
        need(second, 0, second.size);
        std::uint64_t lo = first_value(first), hi = last_value(first);
        if (ValueMap::fits(lo, hi, first.n + second.n)) {
            map.reset(lo, hi);
            mark_set(first, lo, hi, map.words.data());
            values.resize(std::min(first.n, second.n) + 1);
            values.resize(kept_marked(second, map, values.data()));
        } else {
            values.resize(first.n);
            values.resize(merge_two(first, second, values.data(), true));
        }
        e = 2;
    } else {
        values.reserve(first.n);
        Cursor c(first, 0, 0);
        while (c.i < first.n) {
            c.fill();
            for (unsigned j = 0; j < c.len; j++) {
                std::uint64_t v = c.buf[j];
                if (values.empty() || values.back() != v) values.push_back(v);
            }
        }
    }
    for (; e < order.size() && !values.empty(); e++) {
        const Sampled& S = sets[order[e]];
        std::size_t kept = 0;
        if (merged(S, values.size())) need(S.s, 0, S.s.size);
        if (!merged(S, values.size())) {
            read_ahead_for(S, values);
            for (std::uint64_t v : values) {
                Found f = search(S, v, true);
                if (f.has && f.value == v) values[kept++] = v;
            }
        } else if (S.s.n > 0 && ValueMap::fits(values.front(), values.back(), values.size() + S.s.n)) {
            map.reset(values.front(), values.back());
            for (std::uint64_t v : values) map.mark(S.s, v);
            if (S.s.w <= 53 && double(values.size()) * few_candidates < double(S.s.n)) {
                // most values of the set then lie in high parts of no candidate
                std::uint64_t hb = values.front() >> S.s.w;
                buckets.assign((((values.back() >> S.s.w) - hb) >> 6) + 1, 0);
                for (std::uint64_t v : values) {
                    std::uint64_t d = (v >> S.s.w) - hb;
                    buckets[d >> 6] |= std::uint64_t(1) << (d & 63);
                }
                kept = kept_in_buckets(S.s, map, buckets, values.data());
            } else {
                values.push_back(0);
                kept = kept_marked(S.s, map, values.data());
            }
        } else if (S.s.n > 0) {
            // a merge without branches on the values, a block of the set at a time
            Cursor c(S.s, 0, 0);
            std::size_t a = 0;
            unsigned b = 0;
            c.fill();
            while (a < values.size()) {
                if (b == c.len) {
                    if (c.i == S.s.n) break;
                    c.fill();
                    b = 0;
                }
                std::uint64_t x = values[a], y = c.buf[b];
                values[kept] = x;
                kept += x == y;
                a += x <= y;
                b += y <= x;
            }
        }
        values.resize(kept);
    }
}

// AND (all) or OR of sets, as type t: the result where OR reads it from a bitmap, else NULL
// with the values in `values` and the set that names a value beyond the type in `named`.
SEXP combined(std::vector<Sampled>& sets, bool all, int t, std::vector<std::uint64_t>& values,
              const Set*& named) {
    std::vector<std::size_t> order(sets.size());
    for (std::size_t e = 0; e < order.size(); e++) order[e] = e;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sets[a].s.n < sets[b].s.n;
    });
    named = &sets[order[0]].s;
    if (all) {
        and_values(sets, order, values);
        return R_NilValue;
    }
    // a value beyond the type is named by its own set, before the merge
    std::uint64_t limit = t == 1 ? 2147483647u : 9007199254740991u;
    for (const Sampled& S : sets) {
        need(S.s, 0, S.s.size);
        if (S.s.n > 0 && value_at(S.s, S.s.n - 1, S.s.hl - 1) > limit) beyond_range(S.s);
    }
    SEXP res = or_in_bitmap(sets, t, named);
    if (res == R_NilValue) or_values(sets, values);
    return res;
}

struct One {
    Slots x;
    SampleSlot smp;
    Sampled S;
};

// Set pos of o.x, with its samples.
void one_at(One& o, R_xlen_t pos) {
    double from = element(o.x.start, pos - 1), to = element(o.x.start, pos);
    // an empty set (or one that claims bytes it has not) is checked by the plain view
    if (!(to > from)) {
        o.S.s = view_set(o.x, pos);
        return;
    }
    sampled_set(o.S, o.x, o.smp, pos);
}

void one_set(One& o, SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k) {
    o.x = read_slots(bits, start, width);
    check_numbers(k, "k");
    if (XLENGTH(k) != 1) fail(Fault::argument, "`k` must be a single set position.");
    o.smp = read_samples(samples);
    one_at(o, set_position(k, 0, o.x.m));
}

// A set decoded once for many probes: its values, and (where `buckets`) the rank of the first
// value of each bucket b, the values v with v >> shift == b, which are about one per value.
struct Decoded {
    std::vector<std::uint64_t> values;
    std::vector<std::uint32_t> first;
    unsigned shift = 0;
    std::uint64_t rank(std::uint64_t v) const {
        std::uint64_t b = v >> shift;
        if (b + 1 >= first.size()) return values.size();
        const std::uint64_t* x = values.data();
        return std::lower_bound(x + first[b], x + first[b + 1], v) - x;
    }
};

// A probe through the samples costs about as much as decoding and bucketing this many values, so
// a call with more probes than a set's values over it decodes the set once.
const double probe_cost = 12;
// The working buffer of a decoded set may take this many bytes, or a fifth of the result's.
const double decoded_cap = 1 << 20;

// Whether `len` probes with a result of `bytes` bytes decode set s, whose buffer takes `each`
// bytes per value.
bool decodes(const Set& s, R_xlen_t len, double bytes, double each) {
    double n = double(s.n);
    return n > 0 && len >= 16 && double(len) * probe_cost >= n &&
           each * (n + 2) <= std::max(decoded_cap, bytes / 5);
}

void decode_into(const Set& s, Decoded& d, bool buckets) {
    d.values.resize(s.n);
    Cursor c(s, 0, 0);
    for (std::uint64_t i = 0; i < s.n;) {
        c.fill();
        std::memcpy(d.values.data() + i, c.buf, c.len * sizeof(std::uint64_t));
        i += c.len;
    }
    if (!buckets) return;
    // fewer buckets than values, the first shift that gives them
    const std::uint64_t* x = d.values.data();
    unsigned shift = 0;
    while ((x[s.n - 1] >> shift) >= s.n) shift++;
    d.shift = shift;
    std::uint64_t m = (x[s.n - 1] >> shift) + 1;
    // the values of each bucket counted, then summed from the first
    d.first.assign(m + 1, 0);
    std::uint32_t* f = d.first.data();
    for (std::uint64_t i = 0; i < s.n; i++) f[(x[i] >> shift) + 1]++;
    for (std::uint64_t b = 1; b <= m; b++) f[b] += f[b - 1];
}

// The numbers of a vector as element() reads them, through R's pointer where it has one.
struct Numbers {
    SEXP x;
    const double* d = nullptr;
    const int* i = nullptr;
    explicit Numbers(SEXP v) : x(v) {
        if (TYPEOF(v) == REALSXP) d = REAL_OR_NULL(v);
        if (TYPEOF(v) == INTSXP) i = INTEGER_OR_NULL(v);
    }
    double operator[](R_xlen_t k) const {
        if (d != nullptr) return d[k];
        if (i != nullptr) return i[k] == NA_INTEGER ? NA_REAL : i[k];
        return element(x, k);
    }
};

// Whether the probes that are not NA never fall.
bool rising(const Numbers& probe, R_xlen_t len) {
    double last = -INFINITY;
    for (R_xlen_t i = 0; i < len; i++) {
        double b = probe[i];
        if (b < last) return false;
        if (!std::isnan(b)) last = b;
    }
    return true;
}

// A walk through the values of a set, for probes that rise: r values passed, v the next if
// `has`.
struct Walk {
    Cursor c;
    std::uint64_t r = 0, v = 0;
    bool has;
    explicit Walk(const Set& s) : c(s, 0, 0), has(s.n > 0) {
        if (has) v = c.next();
    }
    // on to the first value at or after p
    void to(std::uint64_t p) {
        while (has && v < p) {
            r++;
            has = c.more();
            if (has) v = c.next();
        }
    }
};

// Whether `len` probes that the samples would answer one by one walk through set s instead.
bool walks(const Set& s, const Numbers& probe, R_xlen_t len) {
    return s.n > 0 && len >= 16 && double(len) * probe_cost >= double(s.n) && rising(probe, len);
}

// The queries on set o.S. Nothing is allocated after the result, which is left unprotected so
// that a kernel's exception leaves R's stack of protected objects as it was.
SEXP select_in(const One& o, SEXP j, int t) {
    const Set& s = o.S.s;
    R_xlen_t len = XLENGTH(j);
    Decoded d;
    bool decoded = decodes(s, len, double(len) * (t == 1 ? 4 : 8), 8);
    if (decoded) decode_into(s, d, false);
    Values out(t, len, &s);
    Numbers at(j);
    for (R_xlen_t i = 0; i < len; i++) {
        double v = at[i];
        if (!(v >= 1 && v <= double(s.n))) {
            out.na(i);
            continue;
        }
        std::uint64_t idx = std::uint64_t(v) - 1;
        out.put(i, decoded ? d.values[idx] : value_at(s, idx, select_place(o.S, 1, idx)));
    }
    return out.x;
}

SEXP rank_in(const One& o, SEXP v) {
    R_xlen_t len = XLENGTH(v);
    Numbers probe(v);
    Decoded d;
    bool decoded = decodes(o.S.s, len, double(len) * 4, 12);
    bool walk = !decoded && walks(o.S.s, probe, len);
    if (decoded) decode_into(o.S.s, d, true);
    // both lvalues, so that the walk holds o.S.s itself, not a temporary copy
    const Set none{};
    Walk w(walk ? o.S.s : none);
    SEXP out = alloc_vector(INTSXP, len);
    int* p = INTEGER(out);
    for (R_xlen_t i = 0; i < len; i++) {
        double b = least(probe[i]);
        if (std::isnan(b)) {
            p[i] = NA_INTEGER;
        } else if (decoded) {
            p[i] = int(d.rank(std::uint64_t(b)));
        } else if (walk) {
            w.to(std::uint64_t(b));
            p[i] = int(w.r);
        } else {
            p[i] = o.S.s.n == 0 ? 0 : int(search(o.S, std::uint64_t(b), false).r);
        }
    }
    return out;
}

SEXP next_in(const One& o, SEXP v, int t) {
    R_xlen_t len = XLENGTH(v);
    Numbers probe(v);
    Decoded d;
    bool decoded = decodes(o.S.s, len, double(len) * (t == 1 ? 4 : 8), 12);
    bool walk = !decoded && walks(o.S.s, probe, len);
    if (decoded) decode_into(o.S.s, d, true);
    // both lvalues, so that the walk holds o.S.s itself, not a temporary copy
    const Set none{};
    Walk w(walk ? o.S.s : none);
    Values out(t, len, &o.S.s);
    for (R_xlen_t i = 0; i < len; i++) {
        double b = least(probe[i]);
        Found f{0, false, 0};
        if (std::isnan(b) || o.S.s.n == 0) {
            // no value
        } else if (decoded) {
            std::uint64_t r = d.rank(std::uint64_t(b));
            f = {r, r < d.values.size(), r < d.values.size() ? d.values[r] : 0};
        } else if (walk) {
            w.to(std::uint64_t(b));
            f = {w.r, w.has, w.v};
        } else {
            f = search(o.S, std::uint64_t(b), true);
        }
        if (f.has) out.put(i, f.value); else out.na(i);
    }
    return out.x;
}

// The values of o's set from `from` to `to` (numbers, not NA), as type t.
SEXP range_in(const One& o, double from, double to, int t) {
    double a = least(from), b = below(to);
    const Set& s = o.S.s;
    std::uint64_t ra = 0, rb = 0;
    if (s.n > 0 && a < b) {
        ra = search(o.S, std::uint64_t(a), false).r;
        rb = search(o.S, std::uint64_t(b), false).r;
    }
    if (rb < ra) not_matching(s);
    Values out(t, R_xlen_t(rb - ra), &s);
    PROTECT(out.x);
    if (rb > ra) {
        Cursor c(s, ra, select_place(o.S, 1, ra));
        for (std::uint64_t i = 0; i < rb - ra; i++) out.put(R_xlen_t(i), c.next());
    }
    UNPROTECT(1);
    return out.x;
}

// For each of `len` pairs of from and to (each recycled, its length dividing len), how many
// values of o's set lie between, NA where an end is NA and the other keeps a value.
SEXP count_in(const One& o, SEXP from, SEXP to, R_xlen_t len) {
    std::uint64_t n = o.S.s.n;
    R_xlen_t la = XLENGTH(from), lb = XLENGTH(to);
    auto rank = [&](double b) { return n == 0 ? 0 : search(o.S, std::uint64_t(b), false).r; };
    SEXP out = alloc_vector(INTSXP, len);
    int* p = INTEGER(out);
    for (R_xlen_t i = 0; i < len; i++) {
        double a = least(element(from, la == len ? i : i % la));
        double b = below(element(to, lb == len ? i : i % lb));
        bool na_a = std::isnan(a), na_b = std::isnan(b);
        if (na_a && na_b) {
            p[i] = n > 0 ? NA_INTEGER : 0;
        } else if (na_a) {
            p[i] = rank(b) > 0 ? NA_INTEGER : 0;
        } else if (na_b) {
            p[i] = rank(a) < n ? NA_INTEGER : 0;
        } else {
            p[i] = a < b ? int(rank(b) - rank(a)) : 0;
        }
    }
    return out;
}

// The slots of an index object and what its queries read: the attributes, each looked up once.
struct Object {
    SEXP cls = R_NilValue, bits = R_NilValue, start = R_NilValue, width = R_NilValue;
    SEXP labels = R_NilValue, type = R_NilValue, samples = R_NilValue;
};

Object object_slots(SEXP ix) {
    static SEXP names[7];
    if (names[0] == nullptr) {
        const char* of[] = {"class", "bits", "start", "width", "labels", "type", "samples"};
        safely([&] {
            for (int e = 0; e < 7; e++) names[e] = Rf_install(of[e]);
            return R_NilValue;
        });
    }
    Object o;
    SEXP* slot[] = {&o.cls, &o.bits, &o.start, &o.width, &o.labels, &o.type, &o.samples};
    for (SEXP a = ATTRIB(ix); a != R_NilValue; a = CDR(a)) {
        for (int e = 0; e < 7; e++) {
            if (TAG(a) == names[e]) *slot[e] = CAR(a);
        }
    }
    // a NULL slot is held as a symbol
    if (TYPEOF(o.labels) == SYMSXP && std::strcmp(CHAR(PRINTNAME(o.labels)), "\001NULL\001") == 0) {
        o.labels = R_NilValue;
    }
    return o;
}

bool plain(SEXP x) {
    return (TYPEOF(x) == INTSXP || TYPEOF(x) == REALSXP) && ATTRIB(x) == R_NilValue;
}

// The position of the set that i names among m sets with names `labels`, or 0 unless i is one
// position from 1 to m or one name that find_name() finds.
R_xlen_t plain_position(SEXP i, SEXP labels, R_xlen_t m) {
    // XLENGTH() is an error on NULL and on objects that are not vectors
    if (!(TYPEOF(i) == STRSXP || TYPEOF(i) == INTSXP || TYPEOF(i) == REALSXP)) return 0;
    if (XLENGTH(i) != 1 || !bare(i)) return 0;
    if (TYPEOF(i) == STRSXP) {
        if (TYPEOF(labels) != STRSXP) return 0;
        R_xlen_t k = find_name(labels, STRING_ELT(i, 0));
        return k > 0 ? k : 0;
    }
    double k = element(i, 0);
    return k >= 1 && k <= double(m) && k == std::trunc(k) ? R_xlen_t(k) : 0;
}

// Whether ix is an index object of class cls whose slots have the types and lengths that R's
// checks pass; x its slots and m its number of sets.
bool sound(SEXP ix, SEXP cls, Object& x, R_xlen_t& m) {
    if (!IS_S4_OBJECT(ix) || TYPEOF(cls) != STRSXP || XLENGTH(cls) != 1) return false;
    x = object_slots(ix);
    if (TYPEOF(x.cls) != STRSXP || XLENGTH(x.cls) != 1 ||
        STRING_ELT(x.cls, 0) != STRING_ELT(cls, 0)) {
        return false;
    }
    if (TYPEOF(x.bits) != RAWSXP || !(TYPEOF(x.start) == INTSXP || TYPEOF(x.start) == REALSXP) ||
        OBJECT(x.start) || XLENGTH(x.start) == 0 || element(x.start, 0) != 0) {
        return false;
    }
    m = XLENGTH(x.start) - 1;
    // the sets' bytes end to end, none past the last offset
    if (element(x.start, m) != double(XLENGTH(x.bits))) return false;
    return (TYPEOF(x.width) == RAWSXP || TYPEOF(x.width) == INTSXP) && XLENGTH(x.width) == m &&
           (x.labels == R_NilValue || (TYPEOF(x.labels) == STRSXP && XLENGTH(x.labels) == m)) &&
           TYPEOF(x.type) == STRSXP && XLENGTH(x.type) == 1 && STRING_ELT(x.type, 0) != NA_STRING;
}

} // namespace

bool plain_arguments(int op, SEXP a, SEXP b) {
    if (!plain(a) || (op >= 3 && !plain(b))) return false;
    if (op == 0) {
        // positions are whole numbers from 1, or NA
        for (R_xlen_t e = 0; e < XLENGTH(a); e++) {
            double j = element(a, e);
            if (!std::isnan(j) && !(j >= 1 && j == std::trunc(j))) return false;
        }
    }
    if (op == 3) {
        // the caller answers an end NA
        return XLENGTH(a) == 1 && XLENGTH(b) == 1 && !std::isnan(element(a, 0)) &&
               !std::isnan(element(b, 0));
    }
    if (op == 4) {
        // pairs recycled as R's arithmetic recycles them without a warning
        R_xlen_t la = XLENGTH(a), lb = XLENGTH(b), len = std::max(la, lb);
        return la > 0 && lb > 0 && len % la == 0 && len % lb == 0;
    }
    return true;
}

namespace {

// The query (a list of one vector of set positions, NA for a set that is not there) of the
// sets that the vector i names among m sets with names `labels`, or NULL where i is not a bare
// vector of positions from 1 to m, NA and names that find_name() decides.
SEXP plain_sets(SEXP i, SEXP labels, R_xlen_t m) {
    bool named = TYPEOF(i) == STRSXP;
    if (!(named || TYPEOF(i) == INTSXP || TYPEOF(i) == REALSXP) || !bare(i)) return R_NilValue;
    R_xlen_t len = XLENGTH(i);
    SEXP k = PROTECT(alloc_vector(INTSXP, len));
    int* p = INTEGER(k);
    bool taken = true;
    for (R_xlen_t e = 0; e < len && taken; e++) {
        R_xlen_t at = 0;
        if (named) {
            SEXP s = STRING_ELT(i, e);
            // NA, "" and any name among no names are sets that are not there
            if (s != NA_STRING && LENGTH(s) > 0 && labels != R_NilValue) at = find_name(labels, s);
            taken = at >= 0;
        } else {
            double v = element(i, e);
            bool whole = v >= 1 && v <= double(m) && v == std::trunc(v);
            if (!std::isnan(v)) at = whole ? R_xlen_t(v) : -1;
            taken = at >= 0;
        }
        p[e] = at == 0 ? NA_INTEGER : int(at);
    }
    SEXP out = R_NilValue;
    if (taken) {
        out = alloc_vector(VECSXP, 1);
        SET_VECTOR_ELT(out, 0, k);
    }
    UNPROTECT(1);
    return out;
}

// Set k (at byte `from` of its index, of width w) with its stored samples from the slot and its
// bytes read through src, its piece checksums from checks[piece_at]; false where the slot holds
// none for that set.
bool read_in_pieces(Sampled& S, PieceReader& src, const SampleSlot& smp, SEXP samples, SEXP checks,
                    double k, double from, std::uint64_t w) {
    R_xlen_t e = smp.m > 0 ? entry_of(smp, R_xlen_t(k)) : -1;
    if (e < 0 || element(smp.from, e) != from || element(smp.size, e) != double(src.size) ||
        element(smp.width, e) != double(w) || src.size == 0) {
        return false;
    }
    SEXP names = Rf_getAttrib(samples, R_NamesSymbol);
    SEXP piece_at = field(samples, names, "piece_at");
    double first = numeric(piece_at) && XLENGTH(piece_at) == smp.m ? element(piece_at, e) : -1;
    double pieces = double(ceil_div(src.size, PieceReader::piece_bytes));
    if (TYPEOF(checks) != INTSXP || !(first >= 0 && first + pieces <= double(XLENGTH(checks)))) {
        return false;
    }
    src.checks = INTEGER(checks) + std::uint64_t(first);
    S.s = Set{src.bytes, src.size, src.size, w, 0, 0, 0, k, from, &src};
    claim(S.s, element(smp.n, e), element(smp.zeros, e));
    stored_samples(S, smp, e);
    return true;
}

// Query op (0 select, 1 rank, 2 next, 3 range, 4 count) on o's set, as type t.
SEXP one_query(const One& o, int op, SEXP a, SEXP b, int t) {
    switch (op) {
    case 0: return select_in(o, a, t);
    case 1: return rank_in(o, a);
    case 2: return next_in(o, a, t);
    case 3: return range_in(o, element(a, 0), element(b, 0), t);
    default: return count_in(o, a, b, std::max(XLENGTH(a), XLENGTH(b)));
    }
}

// The depth of R's protection stack, and a return to it: a kernel's error caught here leaves
// what the kernel protected.
int protect_depth() {
    PROTECT_INDEX at;
    R_ProtectWithIndex(R_NilValue, &at);
    UNPROTECT(1);
    return at;
}

void unprotect_to(int depth) {
    int now = protect_depth();
    if (now > depth) UNPROTECT(now - depth);
}

} // namespace

SEXP plain_query(SEXP kind, SEXP ix, SEXP i, SEXP a, SEXP cls, SEXP b) {
    Object x;
    R_xlen_t m = 0;
    // a kind that is not one whole number is no plain case
    double k = (TYPEOF(kind) == INTSXP || TYPEOF(kind) == REALSXP) && XLENGTH(kind) == 1
                   ? element(kind, 0)
                   : NAN;
    int op = k >= 0 && k <= 7 && k == std::trunc(k) ? int(k) : -1;
    if (op < 0 || op == 5 || !sound(ix, cls, x, m)) return R_NilValue;
    if (op >= 6) {
        SEXP queries = PROTECT(plain_sets(i, x.labels, m));
        SEXP all = PROTECT(alloc_vector(LGLSXP, 1));
        LOGICAL(all)[0] = op == 6;
        SEXP out = R_NilValue;
        int depth = protect_depth();
        if (queries != R_NilValue) {
            try {
                SEXP res = across_sets(x.bits, x.start, x.width, x.samples, queries, x.type, all);
                out = VECTOR_ELT(res, 0);
            } catch (const Error&) {
                // the caller's checks name what the bytes or samples hold
                unprotect_to(depth);
            }
        }
        UNPROTECT(2);
        return out;
    }
    R_xlen_t pos = plain_position(i, x.labels, m);
    if (pos == 0 || !plain_arguments(op, a, b)) return R_NilValue;
    // whatever the bytes or samples hold that the kernels refuse, the caller's checks name
    int depth = protect_depth();
    try {
        int t = set_type(x.type);
        One o;
        o.x = read_slots(x.bits, x.start, x.width);
        o.smp = read_samples(x.samples);
        one_at(o, pos);
        return one_query(o, op, a, b, t);
    } catch (const Error&) {
        unprotect_to(depth);
        return R_NilValue;
    }
}

SEXP query_pieces(int op, PieceReader& src, SEXP samples, SEXP checks, double k, double from,
                  std::uint64_t w, SEXP a, SEXP b, SEXP type) {
    int depth = protect_depth();
    try {
        int t = set_type(type);
        One o;
        if (!read_in_pieces(o.S, src, read_samples(samples), samples, checks, k, from, w)) {
            return R_NilValue;
        }
        const Set& s = o.S.s;
        // many probes may decode the set or walk through it: all of it is read first
        if (op <= 2 && XLENGTH(a) >= 16) need(s, 0, s.size);
        double lo = op == 3 ? least(element(a, 0)) : 0, hi = op == 3 ? below(element(b, 0)) : 0;
        if (op == 3 && s.n > 0 && lo < hi) {
            // the bytes that the cursor of range_in() reads, in blocks of its values
            std::uint64_t ra = search(o.S, std::uint64_t(lo), false).r;
            std::uint64_t rb = search(o.S, std::uint64_t(hi), false).r;
            if (rb > ra) {
                std::uint64_t end = std::min(s.n, ra + ceil_div(rb - ra, 256) * 256);
                std::uint64_t p0 = select_place(o.S, 1, ra), p1 = select_place(o.S, 1, end - 1);
                std::uint64_t l0 = ra * s.w >> 3, h0 = (s.h0 + p0) >> 3;
                std::uint64_t h1 = ((s.h0 + p1) >> 3) + 128;
                h0 = h0 >= 64 ? h0 - 64 : 0;
                need(s, l0, (end * s.w >> 3) + 64 - l0);
                need(s, h0, h1 - h0);
            }
        }
        return one_query(o, op, a, b, t);
    } catch (const Error&) {
        unprotect_to(depth);
        return R_NilValue;
    }
}

SEXP across_file_sets(const std::vector<FileSet>& in, bool missing, SEXP samples, SEXP checks,
                      bool all, SEXP type) {
    int depth = protect_depth();
    try {
        int t = set_type(type);
        if ((all && missing) || in.empty()) return Values(t, 0, nullptr).x;
        SampleSlot smp = read_samples(samples);
        std::vector<Sampled> sets(in.size());
        for (std::size_t e = 0; e < in.size(); e++) {
            const FileSet& f = in[e];
            if (f.src == nullptr) {
                sets[e].s = view_bytes(f.bytes, f.size, f.size, f.w, f.k, f.from);
            } else if (!read_in_pieces(sets[e], *f.src, smp, samples, checks, f.k, f.from, f.w)) {
                return R_NilValue;
            }
        }
        std::vector<std::uint64_t> values;
        const Set* named = nullptr;
        SEXP res = combined(sets, all, t, values, named);
        if (res != R_NilValue) return res;
        Values v(t, R_xlen_t(values.size()), named);
        PROTECT(v.x);
        v.put_all(values);
        UNPROTECT(1);
        return v.x;
    } catch (const Error&) {
        unprotect_to(depth);
        return R_NilValue;
    }
}

SEXP select_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP j, SEXP type) {
    int t = set_type(type);
    check_numbers(j, "j");
    One o;
    one_set(o, bits, start, width, samples, k);
    return select_in(o, j, t);
}

SEXP rank_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP v) {
    check_numbers(v, "v");
    One o;
    one_set(o, bits, start, width, samples, k);
    return rank_in(o, v);
}

SEXP next_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP v, SEXP type) {
    int t = set_type(type);
    check_numbers(v, "v");
    One o;
    one_set(o, bits, start, width, samples, k);
    return next_in(o, v, t);
}

SEXP range_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP from, SEXP to,
                  SEXP type) {
    int t = set_type(type);
    check_numbers(from, "from");
    check_numbers(to, "to");
    if (XLENGTH(from) != 1 || XLENGTH(to) != 1) {
        fail(Fault::argument, "`from` and `to` must be single numbers.");
    }
    if (std::isnan(least(element(from, 0))) || std::isnan(below(element(to, 0)))) {
        fail(Fault::argument, "`from` and `to` must not be NA.");
    }
    One o;
    one_set(o, bits, start, width, samples, k);
    return range_in(o, element(from, 0), element(to, 0), t);
}

SEXP count_between(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP from, SEXP to) {
    check_numbers(from, "from");
    check_numbers(to, "to");
    R_xlen_t len = XLENGTH(from);
    if (XLENGTH(to) != len) fail(Fault::argument, "`from` and `to` must have one length.");
    One o;
    one_set(o, bits, start, width, samples, k);
    return count_in(o, from, to, len);
}

// AND as and_values() describes; OR sets bits in a bitmap of the sets' range where its words are
// no more than the values read (time in proportion to these values), else merges two sets, and
// more through a heap of their next values (those values times log2 of the sets).
SEXP across_sets(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP queries, SEXP type,
                 SEXP and_) {
    Slots x = read_slots(bits, start, width);
    SampleSlot smp = read_samples(samples);
    int t = set_type(type);
    if (TYPEOF(queries) != VECSXP) fail(Fault::argument, "`queries` must be a list.");
    if (TYPEOF(and_) != LGLSXP || XLENGTH(and_) != 1 || LOGICAL(and_)[0] == NA_LOGICAL) {
        fail(Fault::argument, "`and` must be TRUE or FALSE.");
    }
    bool all = LOGICAL(and_)[0] == TRUE;
    R_xlen_t m = XLENGTH(queries);
    SEXP out = PROTECT(alloc_vector(VECSXP, m));
    std::vector<std::uint64_t> values;
    std::vector<R_xlen_t> ks;
    for (R_xlen_t q = 0; q < m; q++) {
        SEXP k = VECTOR_ELT(queries, q);
        char name[48];
        std::snprintf(name, sizeof name, "queries[[%.0f]]", double(q + 1));
        check_numbers(k, name);
        ks.clear();
        bool missing = false;
        for (R_xlen_t i = 0; i < XLENGTH(k); i++) {
            if (std::isnan(element(k, i))) {
                missing = true;
                continue;
            }
            ks.push_back(set_position(k, i, x.m, name));
        }
        std::sort(ks.begin(), ks.end());
        ks.erase(std::unique(ks.begin(), ks.end()), ks.end());
        values.clear();
        if (!(all && missing) && !ks.empty()) {
            std::vector<Sampled> sets(ks.size());
            for (std::size_t e = 0; e < ks.size(); e++) {
                double from = element(x.start, ks[e] - 1), to = element(x.start, ks[e]);
                R_xlen_t entry = to > from && smp.m > 0 ? entry_of(smp, ks[e]) : -1;
                if (entry >= 0) {
                    sampled_set(sets[e], x, smp, ks[e]);
                } else {
                    sets[e].s = view_set(x, ks[e]);
                }
            }
            const Set* named = nullptr;
            SEXP res = combined(sets, all, t, values, named);
            if (res != R_NilValue) {
                SET_VECTOR_ELT(out, q, res);
                continue;
            }
            Values v(t, R_xlen_t(values.size()), named);
            SET_VECTOR_ELT(out, q, v.x);
            v.put_all(values);
            continue;
        }
        Values res(t, 0, nullptr);
        SET_VECTOR_ELT(out, q, res.x);
    }
    UNPROTECT(1);
    return out;
}
