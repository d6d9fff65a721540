// Queries on the packed index without decoding whole sets: select, rank, successor, ranges and
// counts inside one set, through its skip samples, and AND and OR across sets.
#ifndef QORVEXCORE_QUERY_H
#define QORVEXCORE_QUERY_H

#include "layout.h"
#include <vector>

// Values j (from 1; NA or past the end give NA) of set k, as `type`.
SEXP select_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP j, SEXP type);
// For each v, how many values of set k are below v (an integer vector, NA for NA).
SEXP rank_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP v);
// For each v, the first value of set k at or after v, NA if none, as `type`.
SEXP next_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP v, SEXP type);
// The values of set k from `from` to `to` (single numbers, not NA), as `type`.
SEXP range_values(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP from, SEXP to,
                  SEXP type);
// For each pair of from[i] and to[i] (of one length), how many values of set k lie between.
SEXP count_between(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP k, SEXP from, SEXP to);
// For each element of `queries` (a list of set positions, NA for a set that is not there), the
// distinct values in all of its sets (and = true) or in any of them, as `type`.
SEXP across_sets(SEXP bits, SEXP start, SEXP width, SEXP samples, SEXP queries, SEXP type,
                 SEXP and_);
// Query `kind` (0 select, 1 rank, 2 next with values a; 3 range and 4 count between a and b) on
// the set that i names in index object ix of class `cls`, or AND (6) or OR (7) of the sets that
// the vector i names, read from its attributes: the kernel's answer, or NULL where anything (the
// object, its slots, its bytes, i, a or b) is not as the plain case needs, for the caller's own
// path to answer or refuse.
SEXP plain_query(SEXP kind, SEXP ix, SEXP i, SEXP a, SEXP cls, SEXP b);
// Whether a and b are arguments of one-set query op (0 select, 1 rank, 2 next, 3 range, 4 count)
// that are answered as they are: numbers without attributes, positions whole or NA, the single
// ends of a range not NA, the ends of a count of lengths that recycle without a warning.
bool plain_arguments(int op, SEXP a, SEXP b);
// Query op (0 to 4, a and b as plain_query() takes them) on set k (from 1) of an opened file, at
// byte `from` of its index and of width w, its bytes read through src as the query asks for them
// and its samples the entry for it in `samples`, whose field piece_at gives its first piece's
// checksum in `checks`. NULL where those do not hold the set, or anything read is refused.
struct PieceReader;
SEXP query_pieces(int op, PieceReader& src, SEXP samples, SEXP checks, double k, double from,
                  std::uint64_t w, SEXP a, SEXP b, SEXP type);
// One set of an AND or OR on an opened file: a small one read whole (its bytes, width w), or a
// large one read through src, as query_pieces() reads it; k and from as there.
struct FileSet {
    const unsigned char* bytes;
    std::uint64_t size, w;
    PieceReader* src;
    double k, from;
};
// AND (all) or OR of the distinct sets `in` as type; empty for an AND with a set that is not
// there (missing). NULL where a large set has no samples in the slot or anything read is
// refused.
SEXP across_file_sets(const std::vector<FileSet>& in, bool missing, SEXP samples, SEXP checks,
                      bool all, SEXP type);

#endif
