// The engine's kernels: building packed bytes from values, decoding them, skip samples,
// checksums, positional reads and byte ranges. Each takes and returns plain R vectors.
#ifndef QORVEXCORE_CODEC_H
#define QORVEXCORE_CODEC_H

#include "layout.h"
#include <memory>

// Sets x (a list) at widths `width` (NULL: the smallest), packed end to end: list(bits, sizes,
// width, n, samples), the samples of the sets of more than `min_bytes` bytes.
SEXP build_sets(SEXP x, SEXP width, SEXP every, SEXP min_bytes);
// The width of each of sets x (as build_sets() would pack them), once every set is checked.
SEXP check_sets(SEXP x, SEXP width);
// The columns of a sparse matrix as sets, from its slots i, p and x (NULL for a pattern matrix):
// each column's rows, from 1, of its entries that are stored and not zero; as build_sets().
SEXP build_columns(SEXP i, SEXP p, SEXP x, SEXP width, SEXP every, SEXP min_bytes);
// The values of each of sets k (from 1).
SEXP count_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP integer);
// Values `from` to `to` (from 1; NULL for the whole set) of set k, as `type`.
SEXP decode_set(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type, SEXP from, SEXP to);
// Sets k as a list of vectors of `type`.
SEXP decode_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP type);
// The skip samples of sets k, as the index keeps them.
SEXP sample_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every);
// The part of a file that holds the skip samples of sets k, every `every`-th, and the Adler-32 of
// each of their pieces of `piece` bytes, as raw bytes: for each set u32 n and u32 zeros (0 and 0
// where its bytes hold no set), then the samples of each (its ones, then its zeros), then the
// checksums of each, then u64 the part's bytes and u32 the Adler-32 of the part before that.
SEXP samples_part(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP every, SEXP piece);

// Sets bit v - base of `map` for each value v of checked set s; its values must lie from base to
// top (a value outside is refused).
void mark_set(const Set& s, std::uint64_t base, std::uint64_t top, std::uint64_t* map);

// Adler-32 of the runs of `sizes` bytes from byte `from` on; CRC-32 of n bytes from `from`.
SEXP adler32(SEXP bytes, SEXP from, SEXP sizes);
SEXP crc32(SEXP bytes, SEXP from, SEXP n);
// n bytes of the file at `path` from byte `offset` on.
SEXP read_at(SEXP path, SEXP offset, SEXP n);
// n little-endian u32 from byte `offset` of the file at `path`, as integers (those of 2^31 and
// more negative), and the Adler-32 of their bytes: list(values, adler).
SEXP read_u32(SEXP path, SEXP offset, SEXP n);
// n bytes of the file at `path` from byte `at` into `bytes`, with their Adler-32 into `adler`,
// then its first head_n bytes into head, from one open of the file; false where the file ends
// before either, before memory is taken for bytes that it cannot hold. Many bytes are read and
// summed in slices, each on a thread of its own.
class Scratch;
bool read_with_header(SEXP path, std::unique_ptr<Scratch>& bytes, std::uint64_t n,
                      std::uint64_t at, unsigned char* head, std::uint64_t head_n,
                      std::uint32_t& adler);
// The values, as `type`, of the set at offsets `start` (two) of width `width` in the n bytes of
// the file at `path` from byte `offset`, once the file's header is `header` and the bytes'
// Adler-32 is `check`; else the string "short", "changed" or "checksum". The bytes are read
// into memory of the engine's own, never an R vector.
SEXP decode_file(SEXP path, SEXP offset, SEXP n, SEXP header, SEXP check, SEXP start,
                 SEXP width, SEXP type);
// Appends the bytes of a raw vector to the file at `path`, which must exist.
SEXP append_bytes(SEXP path, SEXP bytes);
// Ranges of `size` bytes from byte `from` (from 0) of a raw vector, end to end.
SEXP gather_bytes(SEXP bytes, SEXP from, SEXP size);
// Whether every set of an index's slots has whole offsets in order within its bytes, from 0 to
// the last byte, and a width from 0 that leaves room for one value in its bytes.
SEXP sound_sets(SEXP bits, SEXP start, SEXP width);
// The slots of sets k (from 1; NA an empty set; NULL every set) of the indexes whose slots are
// the lists bits, start and width, taken end to end: list(bits, start, width, counts, big), with
// the sets taken from each index and the positions of those of more than `min_bytes` bytes;
// NULL where a slot, or a set taken, is not sound as sound_sets() takes it.
SEXP join_sets(SEXP bits, SEXP start, SEXP width, SEXP k, SEXP min_bytes);

#endif
