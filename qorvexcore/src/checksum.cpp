// The checksums of the file format: zlib's Adler-32 (A = 1 + the bytes, B = the sum of A after
// each byte, both modulo 65521, as B * 65536 + A) and zlib's CRC-32 (reflected, 0xEDB88320).
#include "codec.h"
#include "checksum.h"
#include "threads.h"
#include <cmath>

namespace {

const std::uint32_t adler_mod = 65521;
// the most bytes after which B cannot yet pass 2^32
const std::uint64_t adler_run = 5552;

} // namespace

namespace {

// The Adler-32 sums (a, b) after n bytes from p more. Each run of bytes adds its sum to a, and
// to b its length times a before it plus each byte times the bytes from it to the run's end.
// Sixteen lanes take a byte each in turn, so that the compiler can keep them in vector
// registers: lane l sums its bytes (s) and, after each turn, its sum so far (c); a run of g
// turns adds 16 c[l] - l s[l] over the lanes to b, and the bytes after them as many times
// the sum more.
void adler_more(std::uint32_t& a, std::uint32_t& b, const unsigned char* p, std::uint64_t n) {
    while (n > 0) {
        std::uint32_t len = std::uint32_t(n < adler_run ? n : adler_run);
        std::uint32_t turns = len / 16, s[16] = {0}, c[16] = {0};
        for (std::uint32_t g = 0; g < turns; g++, p += 16) {
            for (int l = 0; l < 16; l++) {
                s[l] += p[l];
                c[l] += s[l];
            }
        }
        std::uint64_t sum = 0, weighted = 0;
        for (int l = 0; l < 16; l++) {
            sum += s[l];
            weighted += 16 * std::uint64_t(c[l]) - std::uint64_t(l) * s[l];
        }
        // the bytes after the last turn, which each byte of the turns is that much further from
        weighted += std::uint64_t(len - 16 * turns) * sum;
        for (std::uint32_t i = 16 * turns; i < len; i++, p++) {
            sum += *p;
            weighted += std::uint64_t(len - i) * *p;
        }
        b = std::uint32_t((b + std::uint64_t(len) * a + weighted) % adler_mod);
        a = std::uint32_t((a + sum) % adler_mod);
        n -= len;
    }
}

// Runs of at least this many bytes are summed on threads of their own.
const std::uint64_t thread_bytes = std::uint64_t(1) << 21;

// The checksum of n bytes from p, in slices of at least `piece` bytes on threads of their own:
// sum(p, n) of each, joined in order by join(first, second, second's length).
template <typename Sum, typename Join>
std::uint32_t on_threads(const unsigned char* p, std::uint64_t n, std::uint64_t piece, Sum sum,
                         Join join) {
    unsigned t = threads_for(n, piece);
    if (t == 1) return sum(p, n);
    std::vector<std::uint32_t> sums(t);
    in_parallel(t, [&](unsigned i) {
        std::uint64_t from = n * i / t, to = n * (i + 1) / t;
        sums[i] = sum(p + from, to - from);
    });
    std::uint32_t all = sums[0];
    for (unsigned i = 1; i < t; i++) all = join(all, sums[i], n * (i + 1) / t - n * i / t);
    return all;
}

} // namespace

std::uint32_t adler_join(std::uint32_t first, std::uint32_t second, std::uint64_t len) {
    std::uint64_t rem = len % adler_mod;
    std::uint64_t a = ((first & 0xffff) + (second & 0xffff) + adler_mod - 1) % adler_mod;
    std::uint64_t b = (rem * (first & 0xffff) + (first >> 16) + (second >> 16) + adler_mod - rem) %
                      adler_mod;
    return std::uint32_t(b << 16 | a);
}

std::uint32_t adler_here(const unsigned char* p, std::uint64_t n) {
    std::uint32_t a = 1, b = 0;
    adler_more(a, b, p, n);
    return (b << 16) | a;
}

std::uint32_t adler_of(const unsigned char* p, std::uint64_t n) {
    return on_threads(p, n, thread_bytes, adler_here, adler_join);
}

namespace {

// Eight tables, so that eight bytes are taken in one step.
struct CrcTables {
    std::uint32_t t[8][256];
    CrcTables() {
        for (std::uint32_t i = 0; i < 256; i++) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; i++) {
            for (int k = 1; k < 8; k++) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 255];
        }
    }
};

} // namespace

namespace {

// a times b modulo the CRC-32 polynomial, both reflected as the CRC holds them (x^0 the top
// bit)
std::uint32_t times_mod(std::uint32_t a, std::uint32_t b) {
    std::uint32_t m = std::uint32_t(1) << 31, out = 0;
    for (;;) {
        if (a & m) {
            out ^= b;
            if ((a & (m - 1)) == 0) break;
        }
        m >>= 1;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return out;
}

// x^(8 len) modulo the polynomial, from x^(2^k) for k = 3, 4, ...
std::uint32_t shift_of(std::uint64_t len) {
    static const struct Powers {
        std::uint32_t x[64];
        Powers() {
            x[0] = std::uint32_t(1) << 30; // x^1
            for (int k = 1; k < 64; k++) x[k] = times_mod(x[k - 1], x[k - 1]);
        }
    } powers;
    std::uint32_t p = std::uint32_t(1) << 31; // x^0
    for (int k = 3; len != 0; len >>= 1, k++) {
        if (len & 1) p = times_mod(powers.x[k], p);
    }
    return p;
}

// The CRC-32 of two runs end to end, from theirs and the second's length: the first moved past
// len bytes, as zlib's crc32_combine() does.
std::uint32_t crc_join(std::uint32_t first, std::uint32_t second, std::uint64_t len) {
    return times_mod(shift_of(len), first) ^ second;
}

// Runs of at least this many bytes take a thread of their own for their CRC-32.
const std::uint64_t crc_thread_bytes = std::uint64_t(1) << 16;

} // namespace

std::uint32_t crc_of(const unsigned char* p, std::uint64_t n) {
    auto sum = [](const unsigned char* q, std::uint64_t len) { return crc_more(0, q, len); };
    return on_threads(p, n, crc_thread_bytes, sum, crc_join);
}

std::uint32_t crc_more(std::uint32_t crc, const unsigned char* p, std::uint64_t n) {
    static const CrcTables tables;
    const auto& t = tables.t;
    std::uint32_t c = crc ^ 0xFFFFFFFFu;
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t v = load64(p) ^ c;
        c = t[7][v & 255] ^ t[6][(v >> 8) & 255] ^ t[5][(v >> 16) & 255] ^
            t[4][(v >> 24) & 255] ^ t[3][(v >> 32) & 255] ^ t[2][(v >> 40) & 255] ^
            t[1][(v >> 48) & 255] ^ t[0][v >> 56];
    }
    for (; n > 0; n--, p++) c = t[0][(c ^ *p) & 255] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

namespace {

// Bytes `from` to from + len of a raw vector, refused past its end.
void check_range(SEXP bytes, double from, double len) {
    double have = double(XLENGTH(bytes));
    if (from + len > have) {
        fail(Fault::argument, "`from` and the sizes must lie within the %.0f bytes of `bytes`, "
                              "but reach byte %.0f.", have, from + len);
    }
}

} // namespace

SEXP adler32(SEXP bytes, SEXP from, SEXP sizes) {
    check_raw(bytes, "bytes");
    double at = whole_number(from, "from", 9007199254740991.0);
    check_numbers(sizes, "sizes");
    R_xlen_t m = XLENGTH(sizes);
    double total = 0;
    for (R_xlen_t i = 0; i < m; i++) {
        double s = element(sizes, i);
        if (!(s >= 0 && s == std::trunc(s))) {
            fail(Fault::argument, "`sizes[%.0f]` must be a whole number 0 or more, but is %s.",
                 double(i + 1), show_number(s).c_str());
        }
        total += s;
    }
    check_range(bytes, at, total);
    SEXP out = alloc_vector(REALSXP, m);
    double* v = REAL(out);
    const unsigned char* p = RAW(bytes) + std::uint64_t(at);
    for (R_xlen_t i = 0; i < m; i++) {
        std::uint64_t s = std::uint64_t(element(sizes, i));
        v[i] = adler_of(p, s);
        p += s;
    }
    return out;
}

SEXP crc32(SEXP bytes, SEXP from, SEXP n) {
    check_raw(bytes, "bytes");
    double at = whole_number(from, "from", 9007199254740991.0);
    double len = whole_number(n, "n", 9007199254740991.0);
    check_range(bytes, at, len);
    SEXP out = alloc_vector(REALSXP, 1);
    REAL(out)[0] = crc_of(RAW(bytes) + std::uint64_t(at), std::uint64_t(len));
    return out;
}
