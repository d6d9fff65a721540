// Names and sets of an index object found the quick way.
#ifndef QORVEXCORE_LOOKUP_H
#define QORVEXCORE_LOOKUP_H

#include "glue.h"

// x has no attributes but names, which a subscript's value does not depend on.
bool bare(SEXP x);
// The first place (from 1) of string s among `labels`, 0 for none, -1 where its encoding or
// theirs needs R's comparison of strings (NA and "" among them).
R_xlen_t find_name(SEXP labels, SEXP s);
// The same for R: `name` one string, NA for -1.
SEXP match_name(SEXP labels, SEXP name);
// The values of set i (a plain position or name) of index object x, or NULL where x or i is
// not plain or the set cannot be read, for the caller to decide.
SEXP lookup_set(SEXP x, SEXP i);

#endif
