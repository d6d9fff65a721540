// The checksums of the file format: zlib's Adler-32 (A = 1 + the bytes, B = the sum of A after
// each byte, both modulo 65521, as B * 65536 + A) and zlib's CRC-32 (reflected, 0xEDB88320).
#include "codec.h"
#include "checksum.h"
#include <cmath>

namespace {

const std::uint32_t adler_mod = 65521;
// the most bytes after which B cannot yet pass 2^32
const std::uint64_t adler_run = 5552;

} // namespace

std::uint32_t adler_of(const unsigned char* p, std::uint64_t n) {
    std::uint32_t a = 1, b = 0;
    while (n > 0) {
        std::uint64_t len = n < adler_run ? n : adler_run;
        n -= len;
        for (std::uint64_t i = 0; i < len; i++) {
            a += p[i];
            b += a;
        }
        p += len;
        a %= adler_mod;
        b %= adler_mod;
    }
    return (b << 16) | a;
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

std::uint32_t crc_of(const unsigned char* p, std::uint64_t n) {
    static const CrcTables tables;
    const auto& t = tables.t;
    std::uint32_t c = 0xFFFFFFFFu;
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
