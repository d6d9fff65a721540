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
#' @param v Query values: numbers (numeric, integer or `bit64::integer64`).
#' @param from,to The ends of the range, numbers: single numbers for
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
  call <- sys.call()
  check_given(c("ix", "i", "j"), call)
  list(ix, i, j)
  q <- query_one(ix, i, call)
  from_file(q, {
    s <- q$s
    j <- set_places(j, call)
    out <- rep.int(NA_real_, length(j))
    ok <- which(!is.na(j) & j <= s$n)
    out[ok] <- values_at(q$ix, s, j[ok] - 1, call)
    as_type(out, attr(q$ix, "type"), s$k, call)
  })
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoRank <- function(ix, i, v) {
  call <- sys.call()
  check_given(c("ix", "i", "v"), call)
  list(ix, i, v)
  q <- query_one(ix, i, call)
  from_file(q, {
    v <- at_least(query_values(v, "v", call))
    if (!anyNA(v)) return(as.integer(rank_of(q$ix, q$s, v, call)))
    out <- rep.int(NA_integer_, length(v))
    ok <- which(!is.na(v))
    out[ok] <- as.integer(rank_of(q$ix, q$s, v[ok], call))
    out
  })
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoNext <- function(ix, i, v) {
  call <- sys.call()
  check_given(c("ix", "i", "v"), call)
  list(ix, i, v)
  q <- query_one(ix, i, call)
  from_file(q, {
    v <- at_least(query_values(v, "v", call))
    if (anyNA(v)) {
      out <- rep.int(NA_real_, length(v))
      ok <- which(!is.na(v))
      out[ok] <- next_of(q$ix, q$s, v[ok], call)
    } else {
      out <- next_of(q$ix, q$s, v, call)
    }
    as_type(out, attr(q$ix, "type"), q$s$k, call)
  })
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoRange <- function(ix, i, from, to) {
  call <- sys.call()
  check_given(c("ix", "i", "from", "to"), call)
  list(ix, i, from, to)
  q <- query_one(ix, i, call)
  from_file(q, {
    s <- q$s
    a <- at_least(query_values(from, "from", call, single = TRUE))
    b <- below(query_values(to, "to", call, single = TRUE))
    type <- attr(q$ix, "type")
    if (is.na(a) || is.na(b)) {
      # x >= NA is NA, so every value the other end keeps is an NA
      kept <- if (is.na(a) && is.na(b)) {
        s$n
      } else if (is.na(a)) {
        rank_of(q$ix, s, b, call)
      } else {
        s$n - rank_of(q$ix, s, a, call)
      }
      return(as_type(rep.int(NA_real_, kept), type, s$k, call))
    }
    if (a >= b) return(as_type(numeric(0), type, s$k, call))
    r <- rank_of(q$ix, s, c(a, b), call)
    as_type(values_between(q$ix, s, r[1], r[2], call), type, s$k, call)
  })
}

#' @rdname eliasFanoSelect
#' @export
eliasFanoCount <- function(ix, i, from, to) {
  call <- sys.call()
  check_given(c("ix", "i", "from", "to"), call)
  list(ix, i, from, to)
  q <- query_one(ix, i, call)
  from_file(q, {
    s <- q$s
    a <- at_least(query_values(from, "from", call))
    b <- below(query_values(to, "to", call))
    len <- if (length(a) == 0L || length(b) == 0L) 0L else max(length(a), length(b))
    if (len == 0L) return(integer(0))
    # pairs as R's arithmetic makes them
    if (len %% length(a) != 0L || len %% length(b) != 0L) {
      warning(warningCondition("longer object length is not a multiple of shorter object length", call = call))
    }
    a <- rep_len(a, len)
    b <- rep_len(b, len)
    ends <- c(a, b)
    known <- !is.na(ends)
    ranks <- rep.int(NA_real_, 2L * len)
    ranks[known] <- rank_of(q$ix, s, ends[known], call)
    below_a <- ranks[seq_len(len)]
    below_b <- ranks[len + seq_len(len)]
    out <- pmax(below_b - below_a, 0)
    # with one end NA, the sum is NA where the other end keeps any value
    na_a <- which(is.na(a) & !is.na(b))
    na_b <- which(is.na(b) & !is.na(a))
    out[na_a] <- ifelse(below_b[na_a] > 0, NA, 0)
    out[na_b] <- ifelse(below_a[na_b] < s$n, NA, 0)
    out[is.na(a) & is.na(b)] <- if (s$n > 0) NA else 0
    as.integer(out)
  })
}

#' Values in every set, or in any set
#'
#' `eliasFanoAnd(ix, i)` gives what `sort(Reduce(intersect, sets))` gives on
#' the sets `i` of `ix`, and `eliasFanoOr(ix, i)` what
#' `sort(Reduce(union, sets))` gives: each value once, as the index's type.
#'
#' AND counts the values of each set without decoding, starts from the
#' shortest set and keeps those of its values that each other set holds: a
#' set of more than 4 kB and more than 16 times the shortest is asked with
#' successor queries through its skip samples (see [eliasFanoNext()]), which
#' read a few bytes per value asked; the others are read whole and merged.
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
  call <- sys.call()
  check_given(c("ix", "i"), call)
  list(ix, i)
  across_sets(ix, i, and_sets, call)
}

#' @rdname eliasFanoAnd
#' @export
eliasFanoOr <- function(ix, i) {
  call <- sys.call()
  check_given(c("ix", "i"), call)
  list(ix, i)
  across_sets(ix, i, or_sets, call)
}

# The queries i across sets, each answered by `combine`: a list for a list.
across_sets <- function(ix, i, combine, call) {
  q <- query_index(ix, i, call, many = TRUE)
  out <- from_file(q, combine(q$ix, q$queries, call))
  if (is.list(i) && !is.object(i)) stats::setNames(out, names(i)) else out[[1L]]
}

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

# The one set i of x, read for queries.
one_set <- function(x, i, call) {
  query_set(x, set_position(x, i, call), call)
}

# The position of the one set that i names in x.
set_position <- function(x, i, call) {
  if (is.list(i) || length(i) != 1L) {
    stop_bad_argument(sprintf(
      "`i` must be one position or name, but %s.",
      if (is.list(i)) paste("is", describe(i)) else sprintf("has length %d", length(i))
    ), call)
  }
  m <- set_count(x, call)
  k <- if (is.character(i)) {
    name_match(i, attr(x, "labels"))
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
      k <- name_match(flat, attr(x, "labels"))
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

# The index to read and the one set i of it, for the queries inside a set.
query_one <- function(ix, i, call) {
  q <- query_index(ix, i, call)
  q$s <- from_file(q, one_set(q$ix, q$i, call))
  q
}

# A file index answers through an index in memory of only the sets that the
# query reads (`k`: their positions in the file index); an index in memory
# answers as it is.
query_index <- function(ix, i, call, many = FALSE) {
  if (!is_file_index(ix)) {
    ix <- as_index(ix, call)
    return(if (many) list(ix = ix, queries = query_sets(ix, i, call)) else list(ix = ix, i = i))
  }
  file_count(ix, call)
  if (!many) {
    k <- set_position(ix, i, call)
    return(list(ix = taken_sets(ix, k, call)$ix, i = 1L, k = k))
  }
  queries <- query_sets(ix, i, call)
  used <- unique(unlist(queries, use.names = FALSE))
  used <- used[!is.na(used)]
  taken <- taken_sets(ix, used, call)
  list(ix = taken$ix, queries = lapply(queries, match, taken$k), k = taken$k)
}

# The value of `expr`, where damage found in the sets that query q took from
# files is damage of those files, named by the sets' places there.
from_file <- function(q, expr) {
  if (is.null(q$k)) expr else renumbered(expr, q$k)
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
  key <- paste(attr(x, "keys")[f], k - attr(x, "file_first")[f], attr(x, "type"))
  one <- kept$sets[[key]]
  # a kept set answers only while its file is as it was opened
  if (!is.null(one)) file_unchanged(x, f, call)
  if (is.null(one)) {
    one <- file_take(x, k, call)
    sets <- c(kept$sets[names(kept$sets) != key], stats::setNames(list(one), key))
    bytes <- rev(cumsum(rev(vapply(sets, function(s) as.double(length(attr(s, "bits"))), 0))))
    kept$sets <- sets[bytes <= kept_bytes | seq_along(sets) == length(sets)]
  }
  attr(one, "labels") <- attr(x, "labels")[k]
  one
}

# Probes and bounds as doubles: any numbers, NA as NA. An integer64 is read
# as its numbers, exact below 2^53; beyond, rounding changes no answer, as
# every value lies below 2^53.
query_values <- function(v, arg, call, single = FALSE) {
  if (single && length(v) != 1L) {
    stop_bad_argument(sprintf("`%s` must be a single number, but has length %d.", arg, length(v)), call)
  }
  if (is_integer64(v)) return(integer64_as_double(v))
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

# Bounds as the whole numbers b from 0 to 2^53 that the values of a set pass
# as they pass v: a value x is at least v exactly where x >= at_least(v), and
# at most v exactly where x < below(v).
at_least <- function(v) pmin(pmax(ceiling(v), 0), 2^53)

below <- function(v) pmin(pmax(floor(v) + 1, 0), 2^53)

# Doubles as the index's type; beyond its range only from damage.
as_type <- function(v, type, k, call) {
  top <- if (length(v) > 0L) suppressWarnings(max(v, na.rm = TRUE)) else 0
  if (top > if (type == "integer") .Machine$integer.max else 2^53 - 1) {
    damaged(sprintf("set %d decodes to values beyond the range of its type", k), call)
  }
  switch(type, integer = as.integer(v), integer64 = double_as_integer64(v), as.double(v))
}

# Reading -----------------------------------------------------------------

# How many values of set s are below each v.
rank_of <- function(x, s, v, call) {
  if (!is.null(s$values)) return(findInterval(v, s$values, left.open = TRUE))
  sampled_rank(x, s, v, call)
}

# The first value of set s at or after each v, NA if none.
next_of <- function(x, s, v, call) {
  if (!is.null(s$values)) return(s$values[findInterval(v, s$values, left.open = TRUE) + 1L])
  sampled_next(x, s, v, call)
}

# Values idx (from 0, each below n) of set s.
values_at <- function(x, s, idx, call) {
  if (!is.null(s$values)) return(s$values[idx + 1])
  sampled_values(x, s, idx, call)
}

# Values a to b - 1 (from 0) of set s.
values_between <- function(x, s, a, b, call) {
  if (b <= a) return(s$values[0] %||% numeric(0))
  if (!is.null(s$values)) return(s$values[seq.int(a + 1, b)])
  sampled_piece(x, s, a, b, call)
}

# Across sets -------------------------------------------------------------

# The queries as one table of distinct (query, set) pairs, with the number of
# values of each set, sorted by query and, within a query, by size.
query_table <- function(x, queries, call, drop_missing) {
  q <- rep.int(seq_along(queries), lengths(queries))
  k <- unlist(queries, use.names = FALSE) %||% integer(0)
  missing <- is.na(k)
  if (drop_missing) {
    # a set that is not there empties its query
    keep <- !(q %in% q[missing])
  } else {
    keep <- !missing
  }
  q <- q[keep]
  k <- k[keep]
  distinct <- !duplicated(as.double(q) * (length(attr(x, "start")) + 1) + k)
  q <- q[distinct]
  k <- k[distinct]
  sets <- unique(k)
  reads <- set_reads(x, sets, call)
  n <- reads$n[match(k, sets)]
  o <- order(q, n, k)
  list(q = q[o], k = k[o], n = n[o], sets = sets, reads = reads)
}

# The number of values of sets k and, for those of more than `sample_bytes`,
# their samples.
set_reads <- function(x, k, call) {
  check_offsets(x, k, call)
  start <- attr(x, "start")
  big <- start[k + 1L] - start[k] > sample_bytes
  n <- numeric(length(k))
  if (any(!big)) n[!big] <- set_lengths(x, k[!big], call)
  sampled <- lapply(k[big], query_set, x = x, call = call)
  n[big] <- vapply(sampled, `[[`, 0, "n")
  list(n = n, big = big, sampled = sampled)
}

# The values of sets k as doubles or integers, each set once per value.
distinct_values <- function(x, k, call) {
  sets <- read_sets(x, k, call)
  if (identical(attr(x, "type"), "integer64")) sets <- lapply(sets, integer64_as_double)
  lapply(sets, function(v) if (length(v) > 1L && anyDuplicated(v)) v[c(TRUE, diff(v) != 0)] else v)
}

# Values of each query as a list of the index's type.
query_results <- function(x, q, v, n_queries, call) {
  type <- attr(x, "type")
  v <- as_type(v, type, 0L, call)
  out <- unname(split(unclass(v), factor(q, levels = seq_len(n_queries))))
  if (type == "integer64") out <- lapply(out, `class<-`, "integer64")
  out
}

and_ratio <- 16

and_sets <- function(x, queries, call) {
  tab <- query_table(x, queries, call, drop_missing = TRUE)
  q <- tab$q
  k <- tab$k
  lead <- !duplicated(q)
  shortest <- tab$n[lead][cumsum(lead)]
  big <- tab$reads$big[match(k, tab$sets)]
  sparse <- !lead & big & tab$n > and_ratio * shortest
  dense <- !lead & !sparse
  live <- shortest > 0
  read <- unique(k[(lead | dense) & live])
  values <- distinct_values(x, read, call)
  pick <- function(j) values[match(k[j], read)]
  # candidates: the values of each query's shortest set
  first <- which(lead & live)
  cand <- pick(first)
  cq <- rep.int(q[first], lengths(cand))
  cv <- unlist(cand, use.names = FALSE) %||% numeric(0)
  # sets far longer than the shortest: successor queries
  for (j in which(sparse & live)) {
    at <- which(cq == q[j])
    if (length(at) == 0L) next
    s <- tab$reads$sampled[[match(k[j], tab$sets[tab$reads$big])]]
    held <- sampled_next(x, s, cv[at], call) == cv[at]
    held[is.na(held)] <- FALSE
    if (any(!held)) {
      cq <- cq[-at[!held]]
      cv <- cv[-at[!held]]
    }
  }
  # the other sets: a candidate is kept where every one of them holds it
  others <- which(dense & live)
  if (length(others) > 0L && length(cv) > 0L) {
    more <- pick(others)
    need <- 1L + tabulate(q[others], length(queries))
    all_q <- c(cq, rep.int(q[others], lengths(more)))
    all_v <- c(cv, unlist(more, use.names = FALSE))
    o <- order(all_q, all_v, method = "radix")
    sq <- all_q[o]
    sv <- all_v[o]
    run <- cumsum(c(TRUE, sq[-1L] != sq[-length(sq)] | sv[-1L] != sv[-length(sv)]))
    size <- tabulate(run)
    sorted_at <- integer(length(o))
    sorted_at[o] <- seq_along(o)
    keep <- size[run[sorted_at[seq_along(cv)]]] == need[cq]
    cq <- cq[keep]
    cv <- cv[keep]
  }
  query_results(x, cq, cv, length(queries), call)
}

or_sets <- function(x, queries, call) {
  tab <- query_table(x, queries, call, drop_missing = FALSE)
  values <- distinct_values(x, tab$sets, call)
  picked <- values[match(tab$k, tab$sets)]
  q <- rep.int(tab$q, lengths(picked))
  v <- unlist(picked, use.names = FALSE) %||% numeric(0)
  if (anyDuplicated(tab$q)) {
    o <- order(q, v, method = "radix")
    q <- q[o]
    v <- v[o]
    keep <- c(TRUE, q[-1L] != q[-length(q)] | v[-1L] != v[-length(v)])
    q <- q[keep]
    v <- v[keep]
  }
  query_results(x, q, v, length(queries), call)
}
