#' The width that makes each encoded set smallest
#'
#' For each vector of `x`, finds the low-bit width `l` from 0 to 53 that
#' makes its encoded set smallest. A set of `n` values whose largest is `m`
#' takes `n + floor(m / 2^l)` high bits and `n * l` low bits. On a tie the
#' smaller width wins; an empty vector gets 0. Widths above 53 are never
#' smaller than 53, since every value is below `2^53`.
#'
#' The size is a convex function of the width: raising `l` by one saves
#' `ceiling(floor(m / 2^l) / 2)` high bits and costs `n` low bits, so the
#' smallest width is the first `l` with `floor(m / 2^l) <= 2 * n`, which
#' `eliasFanoWidth()` computes in closed form for all sets at once. The usual
#' rule of thumb `floor(log2(m / n))` reaches the same size whenever it is a
#' width at all, but it is not one for dense sets (`m < n` makes it negative,
#' `m = 0` makes it `-Inf`), and on a tie it can be one above the smallest
#' width. Rounding it up instead, as `ceiling(log2(m / n))`, often costs a bit
#' per value.
#'
#' @param x A list of non-decreasing vectors of whole numbers from 0 to
#'   2^53 - 1, as for [eliasFanoCoding()] (numeric, integer, logical or
#'   `bit64::integer64`); a sparse matrix from the Matrix package gives the
#'   widths of its columns, the sets that [eliasFanoIndex()] makes of it; any
#'   other object is turned into a list by `as.list()`.
#' @return A numeric vector with one width per vector of `x`, to pass on as
#'   the `l` of [eliasFanoCoding()].
#' @export
#' @examples
#' sets <- list(c(3, 5, 6, 10, 17), 0:99 * 1000, integer(0))
#' l <- eliasFanoWidth(sets)
#' l
#' enc <- eliasFanoCoding(sets, l)
#' # bits of each encoded set
#' lengths(enc$H) + lengths(enc$L)
#'
#' # a dense set: the rule of thumb gives -1, no width at all
#' x <- 0:9
#' floor(log2(max(x) / length(x)))
#' eliasFanoWidth(list(x))
#'
#' # millisecond time stamps are beyond 32 bits
#' eliasFanoWidth(list(1.7e12 + c(0, 250, 1000, 60000)))
eliasFanoWidth <- function(x) {
  # a sparse matrix's sets are its columns, as the index takes them
  if (isS4(x) && methods::is(x, "sparseMatrix")) {
    return(as.double(attr(engine_columns(general_columns(x), NULL, sys.call()), "width")))
  }
  # a pair list (or NULL) is a list to is.list() but not to lengths()
  if (!is.list(x) || is.pairlist(x)) x <- as.list(as_numbers(x))
  # the engine reads the sets where they are; what it refuses (among it what
  # this function takes and an index does not, such as fractions or factors)
  # takes the path below, which refuses as it always has
  if (is.null(oldClass(x)) && !is.null(w <- engine_widths(x))) return(w)
  n <- lengths(x, use.names = FALSE)
  u <- concatenate_sets(x, n, sys.call())
  check_sets(u, n, sys.call(), x)
  best_widths(u, n)
}

# The widths of the sets of a plain list as the engine finds them, or NULL where
# it refuses one.
engine_widths <- function(x) {
  w <- tryCatch(qc_check(x, NULL), qorvexcore_error = function(e) NULL)
  if (!is.null(w)) as.double(w)
}

# The smallest best width of each set, from its values end to end.
best_widths <- function(u, n) {
  nonempty <- n > 0L
  widths <- numeric(length(n))
  widths[nonempty] <- smallest_width(u[cumsum(as.double(n))[nonempty]], n[nonempty])
  widths
}

# The first width with floor(m / 2^l) <= 2n for sets of n values up to m;
# log2() lands on it or next to it.
smallest_width <- function(m, n) {
  twice_n <- 2 * n
  best <- floor(log2(m / (twice_n + 1))) + 1
  best[best < 0] <- 0
  best <- best - (best > 0 & floor(m / 2^(best - 1)) <= twice_n)
  best + (floor(m / 2^best) > twice_n)
}

# The high parts of values m under widths w: 0 from width 53 on, where 2^w
# may pass the largest double.
high_part <- function(m, w) floor(m / 2^pmin(w, 53))

# Refuses, as the encoder does, the widths w of sets k of n values up to m
# that would take more than 2^31 - 1 high or low bits, naming the widths that
# fit; before anything is allocated.
check_fit <- function(n, m, w, k, call) {
  limit <- 2^31 - 1
  high <- n + high_part(m, w)
  bad <- high > limit | n * w > limit
  if (!any(bad)) return(invisible())
  j <- which(bad)[1]
  n <- n[j]
  w <- w[j]
  smallest <- match(TRUE, n + high_part(m[j], 0:53) <= limit) - 1
  largest <- floor(limit / n)
  fits <- if (n > limit || is.na(smallest) || smallest > largest) {
    sprintf("No width fits its %.0f values.", n)
  } else if (w < smallest) {
    sprintf("The smallest width that fits is %d.", smallest)
  } else {
    sprintf("The largest width that fits is %.0f.", largest)
  }
  stop_bad_argument(sprintf(
    "`x[[%d]]` with width %.0f needs %.0f high bits and %.0f low bits, but an encoded set holds at most 2147483647 of each. %s",
    k[j], w, high[j], n * w, fits
  ), call)
}

# Widths as the numbers the encoder reads (integer64 by value, complex by its
# real part), refused unless they are numbers; for every function that takes
# widths.
width_argument <- function(l, call) {
  l <- as_numbers(l)
  if (is.complex(l)) {
    # as for the values of sets: a complex width without an imaginary part is its real part
    bad <- which(Im(l) != 0)
    if (length(bad) > 0L) {
      stop_bad_argument(sprintf("`l` must be a numeric vector of widths, but element %d is %s.", bad[1],
        format(l[bad[1]])), call)
    }
    l <- Re(l)
  }
  if (!(is.numeric(l) || is.logical(l) || is.raw(l)) || is.factor(l)) {
    stop_bad_argument(sprintf("`l` must be a numeric vector of widths, but is %s.", describe(l)), call)
  }
  l
}

accepted_types <- c("double", "integer", "logical", "complex", "raw")

# The refusal of a set that is not a vector of numbers, worded once for every
# check of sets.
not_numbers <- function(k, v, call, name = NULL) {
  found <- if (is.factor(v)) "a factor" else describe(v)
  named <- if (length(name) == 1L && !is.na(name) && nzchar(name)) sprintf(" (named \"%s\")", name) else ""
  stop_bad_argument(sprintf(
    "`x[[%d]]`%s must be a numeric, integer, logical or integer64 vector, but is %s.", k, named, found
  ), call)
}

# All values of the sets of x, one after the other, as numbers. A set of a type
# the encoder refuses is an error, after the values of the sets before it have
# been checked, in the encoder's order. Plain numeric sets take one unlist().
concatenate_sets <- function(x, n, call, base = 0L) {
  u <- unlist(x, recursive = FALSE, use.names = FALSE)
  type <- if (is.integer(u) && !is.factor(u)) "integer" else "double"
  classes <- if (is.double(u)) unlist(lapply(x, oldClass), use.names = FALSE)
  # an integer64 set makes the whole double; the numbers of every such set,
  # kept in its doubles' bits, are read at once
  if (is.double(u) && "integer64" %in% classes) {
    wide <- vapply(x, is_integer64, NA, USE.NAMES = FALSE)
    if (all(wide)) type <- "integer64"
    at <- rep.int(wide, n)
    u[at] <- integer64_as_double(u[at])
  }
  if (is.raw(u)) u <- as.integer(u)
  # unlist() would merge the levels of factors, so they take the long way
  plain <- (is.null(u) || is.double(u) || (is.integer(u) && !is.factor(u)) || is.logical(u)) &&
    all(vapply(x[n == 0L], typeof, "") %in% accepted_types)
  if (plain) return(structure(if (is.null(u)) numeric(0) else u, type = type))
  types <- vapply(x, typeof, "", USE.NAMES = FALSE)
  first <- match(FALSE, types %in% accepted_types, 0L)
  if (first > 0L) {
    before <- seq_len(first - 1L)
    check_sets(concatenate_sets(x[before], n[before], call, base), n[before], call, x[before], base)
    not_numbers(base + first, x[[first]], call)
  }
  u <- unlist(lapply(x, function(v) as.double(unclass(as_numbers(v)))), use.names = FALSE)
  structure(u, type = "double")
}

# Refuses, as the encoder does, the first value that is not a whole number in
# 0..2^53-1 or is smaller than the one before it in its set. Sets are numbered
# from `base` + 1.
check_sets <- function(u, n, call, x = NULL, base = 0L) {
  ends <- cumsum(as.double(n))
  in_range <- !anyNA(u) && (length(u) == 0L || (min(u) >= 0 && max(u) < 2^53))
  # values may fall only where a set ends
  if (in_range && all(which(diff(u) < 0) %in% ends)) return(invisible())
  starts <- logical(length(u))
  starts[ends[ends > 0 & ends < length(u)] + 1L] <- TRUE
  out_of_range <- !(u >= 0 & u < 2^53)
  decrease <- !starts & u < c(-Inf, u[-length(u)])
  bad <- match(TRUE, is.na(out_of_range) | out_of_range | (decrease & !is.na(decrease)))
  set <- findInterval(bad - 1L, ends) + 1L
  j <- bad - c(0, ends)[set]
  message <- if (is.na(out_of_range[bad]) || out_of_range[bad]) {
    # beyond 2^53 an integer64 has no exact double
    shown <- if (is_integer64(x[[set]])) integer64_text(unclass(x[[set]])[j]) else show_number(u[bad])
    sprintf(
      "`x[[%d]]` must hold whole numbers from 0 to 9007199254740991, but element %d is %s.",
      base + set, j, shown
    )
  } else {
    sprintf(
      "`x[[%d]]` must be non-decreasing, but element %d (%s) is smaller than element %d (%s).",
      base + set, j, show_number(u[bad]), j - 1L, show_number(u[bad - 1L])
    )
  }
  stop_bad_argument(message, call)
}

# A number as the encoder shows it: whole numbers in full, others to 15 digits.
show_number <- function(v) {
  whole <- !is.na(v) && is.finite(v) && v == trunc(v) && abs(v) < 1e17
  if (whole) sprintf("%.0f", v) else format(v, digits = 15)
}
