// A file's directory: the size and width of every set, its blocks with their Adler-32, and the
// names, laid out as the file holds them.
#ifndef QORVEXCORE_DIRECTORY_H
#define QORVEXCORE_DIRECTORY_H

#include "glue.h"

// The directory of an index's slots, its sets checked and divided into blocks of about
// `block_bytes` bytes and at most `block_sets` sets: list(directory, blocks, names, crc, bytes,
// counts, checks), the directory NULL unless `keep` (its CRC-32 is summed in pieces then); the
// sets' sizes as varints where `compact`, else as u32.
SEXP build_directory(SEXP bits, SEXP start, SEXP width, SEXP labels, SEXP block_bytes,
                     SEXP block_sets, SEXP keep, SEXP compact);
// The same directory from the slots and the blocks' counts and checks, handed to the R function
// put() in raw vectors of `piece_bytes` (the last one shorter), in order.
SEXP directory_pieces(SEXP start, SEXP width, SEXP labels, SEXP counts, SEXP checks, SEXP put,
                      SEXP piece_bytes, SEXP compact);
// The fields of the directory of m sets of widths of wb bytes, `blocks` blocks and `names` bytes
// of names (where `named`) over `data` bytes of sets, each checked against the others:
// list(start, width, labels, block_first, block_check, unfit, largest), `unfit` the first set
// whose bytes cannot hold a value of its width (0 if none), `largest` the most bytes of a set.
SEXP parse_directory(SEXP bytes, SEXP m, SEXP wb, SEXP blocks, SEXP names, SEXP data,
                     SEXP named, SEXP compact);

#endif
