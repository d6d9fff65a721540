# Queries on the packed index: select, rank, successor, ranges and counts
# inside one set, and AND and OR across sets, read from the sets' bytes and
# samples without decoding whole sets.

#' Queries inside one set of an index
#'
#' Each function answers, for one set `x <- ix[[i]]`, what the base R
#' expression beside it answers, without decoding the set: a set of more than
#' 4 kB is read through its skip samples (see Details) and only the few bytes
#' near each answer are decoded; a smaller one is read whole, which costs no
#' more.
#'
#' * `eliasFanoSelect(ix, i, j)` is `x[j]`: the j-th values, `NA` beyond the
#'   end.
#' * `eliasFanoRank(ix, i, v)` is `findInterval(v, x, left.open = TRUE)`: how
#'   many values are below each `v`.
#' * `eliasFanoNext(ix, i, v)` is `x[findInterval(v, x, left.open = TRUE) + 1]`:
#'   the first value `>= v`, `NA` if there is none.
#' * `eliasFanoRange(ix, i, from, to)` is `x[x >= from & x <= to]`.
#' * `eliasFanoCount(ix, i, from, to)` is `sum(x >= from & x <= to)`, for each
#'   pair of `from` and `to`, paired as R's arithmetic pairs two vectors: the
#'   shorter is recycled (with a warning where its length does not divide the
#'   longer one's), and a vector of length 0 gives no pairs.
#'
#' Repeated values count as they do in `x`. Values come back as the index's
#' type and counts as integers; an `NA` (or `NaN`) in `j`, `v`, `from` or
#' `to` gives the `NA` the base R expression gives, also for an `integer64`
#' index. Query values and the ends of ranges may be any numbers: negative,
#' fractional, beyond 2^53 or infinite; an `integer64` is read exactly. Only
#' what is not a number is refused.
#'
#' [eliasFanoIndex()] keeps, for every set of more than 4 kB, the places in its
#' high bits of every 256th one and every 256th zero (4 bytes each, about 0.03
#' bytes per value, in the index's `samples` slot). A query starts from the
#' nearest sample of each kind, so it reads fewer than 512 high bits and one
#' value's low bits for each place it finds, and one query takes about the
#' same time on a set of 10^3 values as on one of 10^7. Every way of making
#' an index (`[`, `c()`, replacement, [eliasFanoPack()], the builder) stores
#' the same samples; an index without them (one saved by an earlier version)
#' answers the same, finding the samples of a set first, in about a tenth of
#' the time of decoding it.
#'
#' @param ix A [qorvex_index], or an index opened from files with
#'   [eliasFanoOpen()], which reads only the bytes of the sets a query needs.
#' @param i One set of `ix`: a position (a whole number from 1 to the number
#'   of sets) or a name.
#' @param j Positions in the set: whole numbers from 1; those beyond the end
#'   give `NA`.
#' @param v Query values: numbers (numeric, integer or `bit64::integer64`;
#'   dates and date-times as their days and seconds, as sets of them are kept).
#' @param from,to The ends of the range, numbers (or dates and date-times, as
#'   for `v`): single numbers for
#'   `eliasFanoRange()`, vectors for `eliasFanoCount()`.
#' @return `eliasFanoSelect()`, `eliasFanoNext()` and `eliasFanoRange()`
#'   return values of the set's type; `eliasFanoRank()` and `eliasFanoCount()`
#'   integer vectors.
#' @seealso [eliasFanoAnd()] and [eliasFanoOr()] across sets.
#' @export
#' @examples
#' ix <- eliasFanoIndex(list(a = c(3L, 5L, 5L, 10L, 17L), b = c(2L, 40L)))
#' # the 2nd, 4th and 9th values of set "a"
#' eliasFanoSelect(ix, "a", c(2, 4, 9))
#' # how many values of set 1 are below 5 and below 11
#' eliasFanoRank(ix, 1, c(5, 11))
#' # the first value of set "a" at or after 6, 17 and 18
#' eliasFanoNext(ix, "a", c(6, 17, 18))
#' # the values of set "a" from 4 to 10
#' eliasFanoRange(ix, "a", 4, 10)
#' # how many values of set "a" lie in 0..4 and in 5..20
#' eliasFanoCount(ix, "a", c(0, 5), c(4, 20))
#' # bounds may be any numbers: values of "a" above 4.5, and below -1 (none)
#' eliasFanoRange(ix, "a", 4.5, Inf)
#' eliasFanoCount(ix, "a", -Inf, -1)
#' # a position must be a whole number from 1
#' try(eliasFanoSelect(ix, "a", 0))
eliasFanoSelect <- function(ix, i, j) {
  if (!(missing(ix) || missing(i) || missing(j))) {
    ix
    i
    j
    out <- qc_plain_query(0L, ix, i, j, plain_class)
    if (is.null(out)) out <- file_query(0L, ix, i, j, NULL, select_in(ix, i, j, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i) || missing(j)) check_given(c("ix", "i", "j"), call)
  list(ix, i, j)
  select_in(ix, i, j, call)
}

select_in <- function(ix, i, j, call, plain = TRUE) {
  out <- if (plain) file_plain(0L, ix, i, set_places(j, call), select_in(ix, i, j, call, FALSE), call)
  if (!is.null(out)) return(out)
  q <- query_one(ix, i, call)
  set_query(qc_select, q, set_places(j, call), attr(q$ix, "type"), call = call)
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoRank <- function(ix, i, v) {
  if (!(missing(ix) || missing(i) || missing(v))) {
    ix
    i
    v
    out <- qc_plain_query(1L, ix, i, v, plain_class)
    if (is.null(out)) out <- file_query(1L, ix, i, v, NULL, rank_in(ix, i, v, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i) || missing(v)) check_given(c("ix", "i", "v"), call)
  list(ix, i, v)
  rank_in(ix, i, v, call)
}

rank_in <- function(ix, i, v, call, plain = TRUE) {
  out <- if (plain) file_plain(1L, ix, i, query_values(v, "v", call), rank_in(ix, i, v, call, FALSE), call)
  if (!is.null(out)) return(out)
  q <- query_one(ix, i, call)
  set_query(qc_rank, q, query_values(v, "v", call), call = call)
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoNext <- function(ix, i, v) {
  if (!(missing(ix) || missing(i) || missing(v))) {
    ix
    i
    v
    out <- qc_plain_query(2L, ix, i, v, plain_class)
    if (is.null(out)) out <- file_query(2L, ix, i, v, NULL, next_in(ix, i, v, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i) || missing(v)) check_given(c("ix", "i", "v"), call)
  list(ix, i, v)
  next_in(ix, i, v, call)
}

next_in <- function(ix, i, v, call, plain = TRUE) {
  out <- if (plain) file_plain(2L, ix, i, query_values(v, "v", call), next_in(ix, i, v, call, FALSE), call)
  if (!is.null(out)) return(out)
  q <- query_one(ix, i, call)
  set_query(qc_next, q, query_values(v, "v", call), attr(q$ix, "type"), call = call)
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoRange <- function(ix, i, from, to) {
  if (!(missing(ix) || missing(i) || missing(from) || missing(to))) {
    list(ix, i, from, to)
    out <- qc_plain_query(3L, ix, i, from, plain_class, to)
    if (is.null(out)) out <- file_query(3L, ix, i, from, to, range_in(ix, i, from, to, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i) || missing(from) || missing(to)) {
    check_given(c("ix", "i", "from", "to"), call)
  }
  list(ix, i, from, to)
  range_in(ix, i, from, to, call)
}

range_in <- function(ix, i, from, to, call, plain = TRUE) {
  k <- if (plain) file_position(ix, i, call)
  q <- if (is.null(k)) query_one(ix, i, call)
  a <- query_values(from, "from", call, single = TRUE)
  b <- query_values(to, "to", call, single = TRUE)
  type <- attr(q$ix %||% ix, "type")
  slow <- function() range_in(ix, i, from, to, call, FALSE)
  if (is.na(a) || is.na(b)) {
    # x >= NA is NA, so every value the other end keeps is an NA
    ends <- c(if (is.na(a)) -Inf else a, if (is.na(b)) Inf else b)
    kept <- if (!is.null(k)) file_query(4L, ix, k, ends[1], ends[2], slow())
    if (is.null(kept)) kept <- set_query(qc_count_between, q %||% query_one(ix, i, call), ends[1], ends[2], call = call)
    return(as_type(rep.int(NA_real_, kept), type))
  }
  out <- if (!is.null(k)) file_query(3L, ix, k, a, b, slow())
  out %||% set_query(qc_range, q %||% query_one(ix, i, call), a, b, type, call = call)
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoCount <- function(ix, i, from, to) {
  if (!(missing(ix) || missing(i) || missing(from) || missing(to))) {
    list(ix, i, from, to)
    out <- qc_plain_query(4L, ix, i, from, plain_class, to)
    if (is.null(out)) out <- file_query(4L, ix, i, from, to, count_in(ix, i, from, to, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i) || missing(from) || missing(to)) {
    check_given(c("ix", "i", "from", "to"), call)
  }
  list(ix, i, from, to)
  count_in(ix, i, from, to, call)
}

count_in <- function(ix, i, from, to, call, plain = TRUE) {
  k <- if (plain) file_position(ix, i, call)
  q <- if (is.null(k)) query_one(ix, i, call)
  a <- query_values(from, "from", call)
  b <- query_values(to, "to", call)
  len <- if (length(a) == 0L || length(b) == 0L) 0L else max(length(a), length(b))
  if (len == 0L) return(integer(0))
  # pairs as R's arithmetic makes them
  if (len %% length(a) != 0L || len %% length(b) != 0L) {
    warning(warningCondition("longer object length is not a multiple of shorter object length", call = call))
  }
  # the engine takes pairs of one length; a vector of that length already is one
  if (length(a) != len) a <- rep_len(a, len)
  if (length(b) != len) b <- rep_len(b, len)
  out <- if (!is.null(k)) file_query(4L, ix, k, a, b, suppressWarnings(count_in(ix, i, from, to, call, FALSE)))
  out %||% set_query(qc_count_between, q %||% query_one(ix, i, call), a, b, call = call)
}

#' Values in every set, or in any set
#'
#' `eliasFanoAnd(ix, i)` gives what `sort(unique(Reduce(intersect, sets)))`
#' gives on the sets `i` of `ix`, and `eliasFanoOr(ix, i)` what
#' `sort(unique(Reduce(union, sets)))` gives: each value once (also for one
#' set, which `Reduce()` returns as it is), as the index's type.
#'
#' AND counts the values of each set without decoding, starts from the
#' shortest set and keeps those of its values (the candidates) that each
#' other set holds. Its cost model:
#'
#' * a set of more than 4 kB with more than 16 values per candidate left is
#'   asked with one successor query per candidate through its skip samples
#'   (see [eliasFanoNext()]), which reads a few bytes and costs about as much
#'   as decoding 16 values;
#' * any other set is read whole, a few ns per value: the candidates are
#'   marked in a bitmap of their range where it has fewer 64-bit words than
#'   the values read, and the set's values are kept where their bit is set
#'   (where the set holds more than 4 values per candidate, only its high
#'   bits are read, and a value's low bits only where a candidate shares its
#'   high bits); otherwise the set is merged with the candidates.
#'
#' So an AND of sets of similar size takes about the time of decoding them,
#' and one with a much shorter set about that of the shorter set's values
#' times 16 decoded values.
#' OR reads every set it is given and takes time in proportion to what it
#' reads and returns.
#'
#' @inheritParams eliasFanoSelect
#' @param i The sets: a vector of positions (whole numbers from 1 to the
#'   number of sets) or names, or a list of such vectors, one query each. A
#'   name that is not there (or `NA`) counts as an empty set; no sets at all
#'   (a vector of length 0, or `NULL`) give an empty set.
#' @return For a vector `i`, the values, sorted and each once, as the index's
#'   type; for a list, a list of them, with the names of `i`.
#' @seealso [eliasFanoSelect()] and the other queries inside one set.
#' @export
#' @examples
#' ix <- eliasFanoIndex(list(a = c(1L, 3L, 3L, 8L), b = c(3L, 4L, 8L), c = 8L))
#' # values in both "a" and "b"
#' eliasFanoAnd(ix, c("a", "b"))
#' # values in "a" or in set 3
#' eliasFanoOr(ix, list(c("a", "c")))
#' # three queries at once; a name that is not there is an empty set
#' eliasFanoAnd(ix, list(ab = c("a", "b"), abc = 1:3, none = c("a", "zzz")))
eliasFanoAnd <- function(ix, i) {
  if (!(missing(ix) || missing(i))) {
    list(ix, i)
    out <- qc_plain_query(6L, ix, i, NULL, plain_class)
    if (is.null(out)) out <- file_query(6L, ix, i, NULL, NULL, across_sets(ix, i, TRUE, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i)) check_given(c("ix", "i"), call)
  list(ix, i)
  across_sets(ix, i, TRUE, call)
}

#' @rdname eliasFanoAnd
#' @export
eliasFanoOr <- function(ix, i) {
  if (!(missing(ix) || missing(i))) {
    list(ix, i)
    out <- qc_plain_query(7L, ix, i, NULL, plain_class)
    if (is.null(out)) out <- file_query(7L, ix, i, NULL, NULL, across_sets(ix, i, FALSE, sys.call()))
    if (!is.null(out)) return(out)
  }
  call <- sys.call()
  if (missing(ix) || missing(i)) check_given(c("ix", "i"), call)
  list(ix, i)
  across_sets(ix, i, FALSE, call)
}

# The queries i across sets, AND (`and`) or OR, answered by the engine: a list
# for a list.
across_sets <- function(ix, i, and, call, plain = TRUE) {
  i <- drop_asis(i)
  queries <- NULL
  if (plain && is_file_index(ix) && is.list(i) && !is.object(i)) {
    # a list that asks for a large set: each query as the engine takes a
    # vector of positions, which reads that set in pieces, not whole; the
    # small sets of other lists are read once for all their queries
    file_count(ix, call)
    queries <- query_sets(ix, i, call)
    used <- unlist(queries, use.names = FALSE)
    start <- attr(ix, "start")
    if (any(start[used + 1L] - start[used] > sample_bytes, na.rm = TRUE)) {
      out <- lapply(queries, function(k) {
        file_query(if (and) 6L else 7L, ix, k, NULL, NULL, across_sets(ix, i, and, call, FALSE))
      })
      if (!any(vapply(out, is.null, NA))) return(stats::setNames(out, names(i)))
    }
  }
  q <- query_index(ix, i, call, many = TRUE, queries)
  x <- q$ix
  out <- from_file(q, engine(qc_across(
    attr(x, "bits"), attr(x, "start"), attr(x, "width"), attr(x, "samples"), q$queries,
    attr(x, "type"), and
  ), call))
  if (is.list(i) && !is.object(i)) stats::setNames(out, names(i)) else out[[1L]]
}

#' @importFrom qorvexcore qc_select qc_rank qc_next qc_range qc_count_between qc_across qc_plain_query
#' @importFrom qorvexcore qc_file_query qc_file_state
NULL

# The queries first ask the engine, with the arguments as given (each forced
# first by the query, so that an error in one names the user's call): it
# answers at once where they are plain (an index in memory of this class, or
# an opened one, and positions or names and numbers without attributes) and
# its slots and bytes pass its checks, and gives NULL otherwise, for the
# checked path to answer or refuse. The two engine calls are written out in
# each query: a helper that made them would add an R call (about 0.35 us) to
# queries that take 2 us.
plain_class <- "qorvex_index"

# Arguments ---------------------------------------------------------------

# Each of the arguments `args` of the query that calls this, given. The query
# then evaluates them itself (`list(ix, i, j)`), so that an error in one, such
# as an object not found, names the user's call.
check_given <- function(args, call, env = parent.frame()) {
  for (arg in args) {
    if (eval(as.call(list(quote(missing), as.name(arg))), env)) {
      stop_bad_argument(sprintf("`%s` must be given.", arg), call)
    }
  }
}

# The position of the one set that i names in x.
set_position <- function(x, i, call) {
  i <- drop_asis(i)
  # the length of an environment is the number of its objects
  if (is.list(i) || is.environment(i) || length(i) != 1L) {
    stop_bad_argument(sprintf(
      "`i` must be one position or name, but %s.",
      if (is.list(i) || is.environment(i)) paste("is", describe(i)) else sprintf("has length %d", length(i))
    ), call)
  }
  m <- set_count(x, call)
  k <- if (is.character(i)) {
    name_match(i, set_labels(x))
  } else if (is.numeric(i) && !is.object(i) && isTRUE(i >= 1 && i <= m && i == trunc(i))) {
    as.integer(i)
  } else {
    set_positions(x, list(i), call, listed = FALSE, single = TRUE)[[1L]]
  }
  if (is.na(k)) {
    shown <- if (is.character(i) && !is.na(i)) sprintf("\"%s\", which is not there", i) else "NA"
    stop_bad_argument(sprintf("`i` must be a position or name of a set of `ix`, but is %s.", shown), call)
  }
  k
}

few_names <- 16L

# The positions in x of the sets of each query of `queries`, NA for a name
# that is not there or NA: whole numbers from 1 to the number of sets, or
# names; a factor by its codes, an integer64 by its numbers. `listed` where
# the queries are the elements of the user's list `i`, and `single` where `i`
# is one position, for the words of an error.
set_positions <- function(x, queries, call, listed, single = FALSE) {
  m <- set_count(x, call)
  where <- function(q) if (listed) sprintf("`i[[%d]]`", q) else "`i`"
  queries <- lapply(queries, subscript_numbers)
  named <- vapply(queries, is.character, NA)
  numbered <- vapply(queries, function(k) {
    is.null(k) || (is.numeric(k) && !is.object(k)) || (is.logical(k) && all(is.na(k)))
  }, NA)
  if (!all(named | numbered)) {
    q <- which(!(named | numbered))[1L]
    stop_bad_argument(sprintf(
      "%s must hold positions or names of sets, but is %s.", where(q), describe(queries[[q]])
    ), call)
  }
  out <- vector("list", length(queries))
  for (group in unique(named)) {
    j <- which(named == group)
    q <- rep.int(seq_along(j), lengths(queries[j]))
    flat <- unlist(queries[j], use.names = FALSE)
    if (group) {
      labels <- set_labels(x)
      # a few names are looked up one by one, through the table of many names,
      # rather than by a match() that passes over every name
      k <- if (length(flat) <= few_names) {
        vapply(flat, name_match, NA_integer_, labels = labels, USE.NAMES = FALSE)
      } else {
        name_match(flat, labels)
      }
    } else {
      flat <- as.double(flat)
      bad <- which(!is.na(flat) & !(flat >= 1 & flat <= m & flat == trunc(flat)))
      if (length(bad) > 0L) {
        e <- bad[1L]
        at <- if (single) "it" else sprintf("element %d", e - match(q[e], q) + 1L)
        stop_bad_argument(sprintf(
          "%s must hold positions of sets from 1 to %d or names, but %s is %s.",
          where(j[q[e]]), m, at, show_number(flat[e])
        ), call)
      }
      k <- as.integer(flat)
    }
    out[j] <- unname(split(k %||% integer(0), factor(q, levels = seq_along(j))))
  }
  out
}

# The position of the one set i of an opened index, checked as query_one()
# checks it, for the engine to answer its query with the arguments made plain
# (doubles without attributes) where the user's are not; NULL for an index in
# memory.
file_position <- function(ix, i, call) {
  if (!is_file_index(ix)) return(NULL)
  file_count(ix, call)
  set_position(ix, i, call)
}

# The engine's answer to query `kind` of one set i of an opened index, with
# its argument `a` made plain (evaluated once i is found), `slow` the caller's
# own path; NULL for an index in memory or where the engine declines.
file_plain <- function(kind, ix, i, a, slow, call) {
  k <- file_position(ix, i, call)
  if (is.null(k)) NULL else file_query(kind, ix, k, a, NULL, slow)
}

# The index to read and the position k of the one set i in it, for the queries
# inside a set.
query_one <- function(ix, i, call) {
  q <- query_index(ix, i, call)
  list(ix = q$ix, k = set_position(q$ix, q$i, call), taken = q$taken)
}

# The engine's query `kernel` on set q$k of index q$ix, with its further
# arguments.
set_query <- function(kernel, q, ..., call) {
  x <- q$ix
  from_file(q, engine(
    kernel(attr(x, "bits"), attr(x, "start"), attr(x, "width"), attr(x, "samples"), q$k, ...), call
  ))
}

# A file index answers through an index in memory of only the sets that the
# query reads (`k`: their positions in the file index); an index in memory
# answers as it is. `queries`, where given, are those query_sets() found.
query_index <- function(ix, i, call, many = FALSE, queries = NULL) {
  if (!is_file_index(ix)) {
    ix <- as_index(ix, call)
    return(if (many) list(ix = ix, queries = query_sets(ix, i, call)) else list(ix = ix, i = i))
  }
  file_count(ix, call)
  if (!many) {
    k <- set_position(ix, i, call)
    return(list(ix = taken_sets(ix, k, call)$ix, i = 1L, taken = k))
  }
  queries <- queries %||% query_sets(ix, i, call)
  used <- unique(unlist(queries, use.names = FALSE))
  used <- used[!is.na(used)]
  taken <- taken_sets(ix, used, call)
  # one match() over every query's sets: one per query would hash the taken sets each time
  at <- match(unlist(queries, use.names = FALSE), taken$k)
  queries <- unname(split(at, factor(rep.int(seq_along(queries), lengths(queries)), levels = seq_along(queries))))
  list(ix = taken$ix, queries = queries, taken = taken$k)
}

# The value of `expr`, where damage found in the sets that query q took from
# files is damage of those files, named by the sets' places there.
from_file <- function(q, expr) {
  if (is.null(q$taken)) expr else renumbered(expr, q$taken)
}

# The positions of the sets of each query, NA where a set is not there.
query_sets <- function(x, i, call) {
  listed <- is.list(i) && !is.object(i)
  set_positions(x, if (listed) i else list(i), call, listed)
}

# Large sets of opened files taken for queries, with their skip samples, kept
# for the next queries: at most `kept_bytes` of them, the oldest dropped first.
kept <- new.env(parent = emptyenv())
kept_bytes <- 2^26

# An index in memory of sets k of the file index x, in the order of its `k`:
# the small sets, then the large ones, each kept from an earlier query.
taken_sets <- function(x, k, call) {
  start <- attr(x, "start")
  big <- start[k + 1L] - start[k] > sample_bytes
  if (!any(big)) return(list(ix = file_take(x, k, call), k = k))
  parts <- c(if (!all(big)) list(file_take(x, k[!big], call)), lapply(k[big], kept_set, x = x, call = call))
  list(ix = if (length(parts) == 1L) parts[[1L]] else combine_indexes(parts), k = c(k[!big], k[big]))
}

kept_set <- function(x, k, call) {
  f <- findInterval(k - 1, attr(x, "file_first"))
  # as the engine names them too (qc_file_query())
  key <- sprintf("%s %.0f %s", attr(x, "keys")[f], k - attr(x, "file_first")[f], attr(x, "type"))
  one <- kept$sets[[key]]
  # a kept set answers only while its file is as it was opened
  if (!is.null(one)) file_kept(x, f, call)
  # a file shorter than when it was opened keeps no new copy: each query reads
  # the bytes that it still holds, as the first did
  if (is.null(one)) {
    one <- file_take(x, k, call)
    if (!identical(file_state(x, f), 0L)) return(one)
    sets <- c(kept$sets[names(kept$sets) != key], stats::setNames(list(one), key))
    bytes <- rev(cumsum(rev(vapply(sets, function(s) as.double(length(attr(s, "bits"))), 0))))
    kept$sets <- sets[bytes <= kept_bytes | seq_along(sets) == length(sets)]
  }
  # the names as this opened index gives them; setting them copies the set's bytes, so only
  # where they differ
  labels <- set_labels(x)[k] %||% null_slot
  if (!identical(attr(one, "labels"), labels)) attr(one, "labels") <- labels
  one
}

# Probes and bounds as doubles: any numbers, NA as NA. An integer64 is read
# as its numbers, exact below 2^53; beyond, rounding changes no answer, as
# every value lies below 2^53.
query_values <- function(v, arg, call, single = FALSE) {
  if (single && length(v) != 1L) {
    stop_bad_argument(sprintf("`%s` must be a single number, but has length %d.", arg, length(v)), call)
  }
  # I() changes nothing that a number means
  if (inherits(v, "AsIs")) oldClass(v) <- setdiff(oldClass(v), "AsIs")
  if (is_integer64(v)) return(integer64_as_double(v))
  # dates and date-times are their days and seconds, as sets of them are
  if (arg != "j" && inherits(v, c("Date", "POSIXct"))) v <- as.vector(unclass(v))
  if (!(is.double(v) || is.integer(v) || (is.logical(v) && all(is.na(v)))) || is.object(v)) {
    stop_bad_argument(sprintf("`%s` must be a numeric vector, but is %s.", arg, describe(v)), call)
  }
  as.double(v)
}

# Positions j in a set as doubles: whole numbers from 1, or NA; beyond the end
# they select NA, as in x[j].
set_places <- function(j, call) {
  v <- query_values(j, "j", call)
  if (length(v) == 0L || (!anyNA(v) && min(v) >= 1 && (is.integer(j) || all(v == trunc(v))))) return(v)
  bad <- which(!is.na(v) & !(v >= 1 & v == trunc(v)))
  if (length(bad) > 0L) {
    e <- bad[1L]
    stop_bad_argument(sprintf(
      "`j` must hold whole numbers from 1, but element %d is %s.", e,
      if (is_integer64(j)) integer64_text(unclass(j)[e]) else show_number(v[e])
    ), call)
  }
  v
}

# Doubles as the index's type.
as_type <- function(v, type) {
  switch(type, integer = as.integer(v), integer64 = double_as_integer64(v), as.double(v))
}
