// Reads and queries of one set of an index opened from files, in one call each.
#ifndef QORVEXCORE_FILEQUERY_H
#define QORVEXCORE_FILEQUERY_H

#include "glue.h"

// Query `kind` on the set that i names in the opened index object ix of class `cls`, read from
// its attributes: 0 select (a: positions), 1 rank, 2 next (a: probes), 3 range (a, b: single
// bounds), 4 count (a, b: bounds of one length), 5 the set's values; 6 AND and 7 OR of the sets
// that the vector i names. The set's block is read from its file, whose header must be the one
// it was opened with, and checked. A query of a set of more than 4096 bytes reads the pieces of
// it that it needs, with the skip samples of the `samples` slot, where the file stores them, and
// keeps them for the next queries; else it is answered from the copy with skip samples that the
// caller keeps in `kept` (a list named as R/queries.R of qorvex names them). Either answers only
// while the file has its header and at least its bytes. NULL where anything is not as the plain
// case needs.
SEXP file_query(SEXP kind, SEXP ix, SEXP i, SEXP a, SEXP b, SEXP cls, SEXP kept);
// The number of large sets whose pieces are kept and the bytes of those pieces; all dropped first
// where `drop` is TRUE.
SEXP kept_state(SEXP drop);
// Whether the file at `path` is as it was opened: 0 where it begins with `header` (72 bytes) and
// has at least `size` bytes, 1 where its header differs, 2 where it is shorter, 3 where it cannot
// be read.
SEXP file_state(SEXP path, SEXP header, SEXP size);

#endif
