# Thin wrappers of the engine's query routines: each passes its arguments to .Call.

#' Queries on the bytes of an index
#'
#' Answers for one set `x` (set `k` of the bytes), without decoding it, what
#' the base R expression beside each gives:
#'
#' * `qc_select()`: `x[j]`, `NA` for an `NA` or a position past the end;
#' * `qc_rank()`: `findInterval(v, x, left.open = TRUE)`, the values below
#'   each `v` (an integer vector);
#' * `qc_next()`: the first value `>= v`, `NA` if there is none;
#' * `qc_range()`: `x[x >= from & x <= to]`;
#' * `qc_count_between()`: `sum(x >= from[i] & x <= to[i])` for each `i`
#'   (an integer vector), `NA` where it is `NA`.
#'
#' Probes and bounds may be any numbers, also negative, fractional or
#' infinite. A set with stored skip samples (in `samples`, as [qc_build()]
#' gives them, matching the set's offset, bytes and width) is read through
#' them: a query reads fewer than `2 * every` high bits and a few low parts.
#' Any other set is sampled for the call. A call with at least 16 probes (or
#' positions) and more than one per 12 values of the set decodes the set once
#' into a working buffer (up to 12 bytes per value, at most 1 MiB or a fifth
#' of the result's bytes) and answers each probe from it; where the set is
#' too long for that buffer and the probes (`NA` aside) never fall, it walks
#' through the set's values once. The answers are the same.
#' Bytes or samples that do not fit
#' the set give an error of class `qorvexcore_damage_error`; no byte outside
#' `bits` is read.
#'
#' @inheritParams qc_decode
#' @param samples The skip samples of the index, `list()` for none.
#' @param k One set position, from 1.
#' @param j Positions in the set, from 1.
#' @param v Probes: numbers.
#' @param from,to The ends of the range: single numbers (not `NA`) for
#'   `qc_range()`, vectors of one length for `qc_count_between()`.
#' @return A vector of `type`, or an integer vector.
#' @family kernels
#' @export
#' @examples
#' x <- c(3, 5, 5, 10, 17)
#' p <- qc_build(list(x))
#' start <- c(0, p$sizes)
#' qc_select(p$bits, start, p$width, p$samples, 1, c(2, 9), "double")
#' qc_rank(p$bits, start, p$width, p$samples, 1, c(5, 10.5, Inf))
#' qc_next(p$bits, start, p$width, p$samples, 1, c(6, 18), "integer")
#' qc_range(p$bits, start, p$width, p$samples, 1, 4, 10)
#' qc_count_between(p$bits, start, p$width, p$samples, 1, c(0, NA), c(4, 20))
#' # a set's bytes that do not hold its values are damage
#' try(qc_rank(p$bits[-1], c(0, 2), p$width, list(), 1, 4))
qc_select <- function(bits, start, width, samples, k, j, type = "double") {
  .Call(C_select, bits, start, width, samples, k, j, type)
}

#' @rdname qc_select
#' @export
qc_rank <- function(bits, start, width, samples, k, v) {
  .Call(C_rank, bits, start, width, samples, k, v)
}

#' @rdname qc_select
#' @export
qc_next <- function(bits, start, width, samples, k, v, type = "double") {
  .Call(C_next, bits, start, width, samples, k, v, type)
}

#' @rdname qc_select
#' @export
qc_range <- function(bits, start, width, samples, k, from, to, type = "double") {
  .Call(C_range, bits, start, width, samples, k, from, to, type)
}

#' @rdname qc_select
#' @export
qc_count_between <- function(bits, start, width, samples, k, from, to) {
  .Call(C_count_between, bits, start, width, samples, k, from, to)
}

#' Values in every set, or in any set
#'
#' For each element of `queries` (set positions), the distinct values in all
#' of its sets (`and = TRUE`) or in any of them, sorted, as `type`. A
#' position `NA` is a set that is not there: it empties an AND and adds
#' nothing to an OR.
#'
#' AND starts from the shortest set and keeps those of its values that each
#' longer set holds: a set of more than 16 values per value still kept is
#' asked with successor queries through its stored skip samples, a few
#' hundred nanoseconds each; any other is read whole, a few nanoseconds per
#' value, and its values kept where a bitmap of the kept values' range marks
#' them (where the bitmap has fewer words than the values read; of a set of
#' more than 4 values per kept value only the high bits are read, and the
#' low bits of values that share them with a kept one), or else merged. OR
#' sets the bits of its values, straight from the decoder, in a bitmap from
#' the sets' smallest value to their largest where that has no more 64-bit
#' words than the values read and takes at most 4 MiB or a fifth of the bytes
#' of the longest set's values, and reads the bitmap into the result once its
#' bits are counted; otherwise it merges two sets, and more through a heap of
#' their next values.
#'
#' @inheritParams qc_select
#' @param queries A list of vectors of set positions, from 1.
#' @param and `TRUE` for AND, `FALSE` for OR.
#' @return A list of vectors of `type`, one per query.
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(1, 3, 3, 8), c(3, 4, 8), 8))
#' start <- c(0, cumsum(p$sizes))
#' qc_across(p$bits, start, p$width, p$samples, list(1:2, c(1, 3), c(1, NA)), "integer", TRUE)
#' qc_across(p$bits, start, p$width, p$samples, list(1:2, c(1, NA)), "integer", FALSE)
qc_across <- function(bits, start, width, samples, queries, type = "double", and = TRUE) {
  .Call(C_across, bits, start, width, samples, queries, type, and)
}

#' A query of an index object, where everything is plain
#'
#' Answers `qc_select()` (`kind` 0), `qc_rank()` (1) or `qc_next()` (2) for
#' `v`, `qc_range()` (3) or `qc_count_between()` (4) from `v` to `b`, on the
#' set `i` of the index object `ix`; or AND (6) or OR (7), as `qc_across()`,
#' of the sets that the vector `i` names. It reads the slots `bits`,
#' `start`, `width`, `labels`, `type` and `samples` of `ix` from its
#' attributes, in one call: for a caller that answers its most frequent
#' queries without taking the object apart. The ends of `qc_count_between()`
#' are paired as R's arithmetic pairs them, the shorter recycled where its
#' length divides the longer one's. For AND and OR a name that is not there,
#' `NA` or `""` is a set that is not there. Where anything is not as the
#' plain case needs (`ix` not an S4 object of class `class`, a slot of an
#' unexpected type or length, bytes or samples that the kernel refuses, `i`
#' not one position from 1 or one name (for AND and OR, a vector of
#' positions and `NA`, or of names) without attributes but names, a name
#' whose encoding needs R's comparison of strings, `v` or `b` not an integer
#' or double vector without attributes, for `kind` 0 holding other than
#' whole numbers from 1 or `NA`, for `kind` 3 not single numbers or `NA`,
#' for `kind` 4 of length 0 or of lengths that do not divide the longer) it
#' returns `NULL` and raises nothing, so that the caller's own checks answer
#' or refuse.
#'
#' @param kind 0 to 4, 6 or 7.
#' @param ix An index object.
#' @param i One set position or name; for AND and OR, a vector of them.
#' @param v Positions (`kind` 0), probes, or the lower ends (`kind` 3 and 4);
#'   `NULL` for AND and OR.
#' @param class The class name of `ix`.
#' @param b The upper ends (`kind` 3 and 4), else `NULL`.
#' @return The kernel's answer (for AND and OR, one vector), or `NULL`.
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(3, 5, 5, 10, 17), c(5, 17, 20)))
#' ix <- structure(list(), bits = p$bits, start = c(0, cumsum(p$sizes)), width = p$width,
#'   labels = c("a", "b"), type = "double", samples = p$samples, class = "demo")
#' ix <- asS4(ix)
#' qc_plain_query(2L, ix, 1, c(6, 18), "demo")
#' qc_plain_query(3L, ix, "a", 4, "demo", 10)
#' qc_plain_query(4L, ix, "a", 0, "demo", c(5, 10, 20))
#' qc_plain_query(6L, ix, c("a", "b"), NULL, "demo")
#' qc_plain_query(7L, ix, c(2, NA), NULL, "demo")
#' # a probe that is not a plain number leaves the query to the caller
#' qc_plain_query(2L, ix, 1, "6", "demo")
qc_plain_query <- function(kind, ix, i, v, class, b = NULL) {
  .Call(C_plain_query, kind, ix, i, v, class, b)
}

#' A read or query of one set of an opened index object, where everything is plain
#'
#' Answers, for the set `i` of `ix`, an index opened from files whose slots
#' (`start`, `width`, `labels`, `type`, and `paths`, `headers`, `data_at`,
#' `data_base`, `file_first`, `block_first`, `block_check` and `block_hint`,
#' as the caller lays them out) are read from its attributes, in one call:
#' `qc_select()` (`kind` 0, `a` the positions), `qc_rank()` (1), `qc_next()`
#' (2, `a` the probes), `qc_range()` (3, `a` and `b` the ends),
#' `qc_count_between()` (4, `a` and `b` of one length) or the values of the
#' set (5, where a position is truncated as `[[` takes it); or AND (6) and OR
#' (7) of the sets that the vector `i` names (at most 16). The block of each
#' set is read from its file with one positional read, then the file's first
#' 72 bytes, which must be the header it was opened with, and the block must
#' match its Adler-32; the set is then read from those bytes as from an index
#' in memory. Where anything is not as the plain case needs (`ix` not an S4
#' object of class `class`, slots of unexpected types or lengths or that do
#' not agree, a file that cannot be read in full or whose header or block
#' differs, arguments that are not plain numbers, positions or names) it
#' returns `NULL` and raises nothing. A query of a set of more than 4096 bytes
#' whose skip samples the `samples` slot holds (with `piece_at`, the first of
#' its piece checksums in the `piece_check` slot, as a file of version 3
#' stores them) reads the pieces of 1024 bytes of the set that it needs,
#' checks each against its Adler-32 and keeps them for the next queries, up
#' to 2^26 bytes of pieces, the least recently used dropped first; any
#' refusal of what it reads gives `NULL`. Else it is answered from the copy
#' of the set, an index of one set with its skip samples, that the caller
#' keeps in `kept`, named by the file's key (its `keys` slot), the set's place
#' in its file and the type, separated by spaces: `NULL` where there is none.
#' Either answers only while the file has its header and all the bytes it had
#' (its `file_bytes` slot). The values of such a set (`kind` 5) are `NULL`,
#' for [qc_decode_file()] to read. Bytes of a small set that match their
#' checksum but hold no set give an error of class `qorvexcore_damage_error`,
#' after `fail` is called with it (AND and OR give `NULL`).
#'
#' `qc_file_state()` tells whether the file at `path` still begins with the
#' 72 bytes `header` and holds at least `size` bytes: 0 where it does, 1 where
#' its header differs, 2 where it is shorter and 3 where it cannot be read.
#'
#' `qc_kept_pieces()` gives the number of large sets whose pieces are kept and
#' the bytes of those pieces, after dropping them all where `drop` is `TRUE`.
#'
#' @param kind 0 to 7.
#' @param ix An opened index object.
#' @param i One set position or name; for AND and OR, a vector of them.
#' @param a,b The query's arguments, `NULL` where it takes none.
#' @param class The class name of `ix`.
#' @param kept A named list of indexes of one set, or `NULL`.
#' @param fail `NULL`, or a function called with an error of the kernels
#'   before it is raised.
#' @param path A single file path.
#' @param header 72 bytes.
#' @param size A whole number of bytes.
#' @param drop Whether to drop the kept pieces first.
#' @return The answer, or `NULL`; `qc_file_state()` an integer;
#'   `qc_kept_pieces()` a named double vector, `sets` and `bytes`.
#' @family kernels
#' @export
#' @examples
#' # anything but an opened index leaves the query to the caller
#' qc_file_query(2L, list(), 1, 5, NULL, "qorvex_file_index")
#' path <- tempfile()
#' writeBin(as.raw(1:100), path)
#' qc_file_state(path, as.raw(1:72), 100)
#' qc_file_state(path, as.raw(1:72), 200)
#' unlink(path)
#' qc_kept_pieces()
qc_file_query <- function(kind, ix, i, a, b, class, kept = NULL, fail = NULL) {
  .Call(C_file_query, kind, ix, i, a, b, class, kept, fail)
}

#' @rdname qc_file_query
#' @export
qc_file_state <- function(path, header, size) {
  .Call(C_file_state, path, header, size)
}

#' @rdname qc_file_query
#' @export
qc_kept_pieces <- function(drop = FALSE) {
  .Call(C_kept_state, drop)
}
