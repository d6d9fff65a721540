// The packed index's bytes. Set k holds n values of width w as n * w low bits (each value's w low
// bits, most significant first), then its high bits (the one of value i at bit
// (v_i >> w) + i), then up to seven zero bits; bit p of a set is bit p % 8 of its byte p / 8.
// `start` holds the byte offset of every set and of the end, `width` the width of every set.
#ifndef QORVEXCORE_LAYOUT_H
#define QORVEXCORE_LAYOUT_H

#include "glue.h"
#include <cstdint>
#include <vector>

// The slots of an index, read in place.
struct Slots {
    const unsigned char* bits;
    std::uint64_t n_bytes;
    SEXP start;
    SEXP width;
    R_xlen_t m;
};

// The bytes of a set of a file, read and checked in pieces as a query asks for them (fileio.h).
struct PieceReader;
// Makes bytes `at` to at + n - 1 of the set of p readable, raising an error where they cannot be
// read or do not match their checksums.
void need_bytes(const PieceReader& p, std::uint64_t at, std::uint64_t n);
// Reads ahead, on threads where they are many, the pieces of p that the byte ranges from
// want[2 e] to want[2 e + 1] (exclusive) touch and that are not yet read. A piece that cannot be
// read or does not match its checksum is left unread, for need_bytes() to refuse if it is asked
// for.
void read_ahead(const PieceReader& p, std::vector<std::uint64_t>& want);
// Whether every piece of p is read; whether the pieces that hold bytes `from` and to - 1
// (to > from) are.
bool all_read(const PieceReader& p);
bool ends_read(const PieceReader& p, std::uint64_t from, std::uint64_t to);

// One set, checked: its bytes lie inside the buffer, its width and byte count hold exactly n
// values, and its high bits, from bit h0, end with a one at bit h0 + hl - 1. A query reads
// its bits through this view, from the buffer it was made from, without a copy; where `src` is
// set, the buffer holds only the bytes that need() has asked it for.
struct Set {
    const unsigned char* bytes; // the set's first byte
    std::uint64_t size;         // its bytes
    std::uint64_t avail;        // bytes that may be read from `bytes` on (size or more)
    std::uint64_t w;            // its width
    std::uint64_t n;            // its values
    std::uint64_t h0;           // the first high bit: n * w
    std::uint64_t hl;           // its high bits up to its last one: n + the zeros before it
    double k;                   // its position from 1, for messages
    double from;                // its byte offset in the index
    const PieceReader* src = nullptr;
};

// Makes bytes at to at + n - 1 of set s readable.
inline void need(const Set& s, std::uint64_t at, std::uint64_t n) {
    if (s.src != nullptr) need_bytes(*s.src, at, n);
}

// The byte offset, size and width of set k, its offsets checked against the buffer and
// against its neighbours' (one offset moved shifts its set into another).
struct Span {
    std::uint64_t at;
    std::uint64_t size;
    std::uint64_t w;
};
Span set_span(const Slots& x, R_xlen_t k);

[[noreturn]] void beyond_range(const Set& s);
[[noreturn]] void not_sorted(const Set& s);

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
const ReversedBytes& reversed_bytes();

Slots read_slots(SEXP bits, SEXP start, SEXP width);
// The position (from 1) k[i], which must name a set of the slots; `name` is k's in a refusal.
R_xlen_t set_position(SEXP k, R_xlen_t i, R_xlen_t m, const char* name = "k");
// The one place where a set's bytes are checked: offsets, width and count.
Set view_set(const Slots& x, R_xlen_t k);
Set view_bytes(const unsigned char* bytes, std::uint64_t size, std::uint64_t avail,
               std::uint64_t w, double k, double from);

// 64 bits of a set from byte q on, zero past its readable bytes.
inline std::uint64_t word_at(const unsigned char* bytes, std::uint64_t avail, std::uint64_t q) {
    if (q + 8 <= avail) return load64(bytes + q);
    std::uint64_t v = 0;
    for (std::uint64_t b = q; b < avail && b < q + 8; b++) {
        v |= std::uint64_t(bytes[b]) << (8 * (b - q));
    }
    return v;
}

// e <= 56 bits from bit p on, bit t of the result being bit p + t.
inline std::uint64_t bits_at(const unsigned char* bytes, std::uint64_t avail, std::uint64_t p,
                             int e) {
    std::uint64_t v = word_at(bytes, avail, p >> 3) >> (p & 7);
    return e == 64 ? v : v & ((std::uint64_t(1) << e) - 1);
}

// Ones of a word, without the library call that __builtin_popcountll makes where the
// compiler may not assume a popcount instruction.
inline std::uint64_t popcount(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return (x * 0x0101010101010101ULL) >> 56;
}

// The ones of words q0 to q1 - 1 of a set's bytes, zero past its end.
std::uint64_t ones_of_words(const unsigned char* bytes, std::uint64_t size, std::uint64_t q0,
                            std::uint64_t q1);

inline std::uint64_t reverse64(std::uint64_t x) {
    x = ((x >> 1) & 0x5555555555555555ULL) | ((x & 0x5555555555555555ULL) << 1);
    x = ((x >> 2) & 0x3333333333333333ULL) | ((x & 0x3333333333333333ULL) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0FULL) | ((x & 0x0F0F0F0F0F0F0F0FULL) << 4);
    return __builtin_bswap64(x);
}

// The low part of value i of a set of width 1 to 53, read most significant bit first.
inline std::uint64_t low_part(const Set& s, std::uint64_t i) {
    int e = int(s.w);
    return reverse64(bits_at(s.bytes, s.avail, i * s.w, e)) >> (64 - e);
}

#endif
