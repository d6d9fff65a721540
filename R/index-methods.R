# The index in memory, one backend of the parent class (R/00-class.R): its
# primitives, and `[[` and `$` with their fast paths first.

#' The packed index, used like a list of sets
#'
#' An object of class `qorvex_index`, made by [eliasFanoIndex()], holds sets
#' of whole numbers packed at about one bit per bit and is used like the list
#' of its sets, `as.list(ix)`. It is an S4 object with slots, not a list
#' underneath, so a base function without a method for it stops with an error
#' instead of working on its fields: `for (v in ix)`, `match()`, `%in%`,
#' `paste()`, `as.character()`, `toString()`, `matrix()`, `sort()` and `sum()`
#' stop, and `lapply()`, `sapply()`, `vapply()`, `Map()`, `mapply()`,
#' `Filter()` and `Reduce()` work on the sets.
#'
#' The index in memory and the index opened from files (`qorvex_file_index`,
#' see [eliasFanoOpen()]) extend one virtual class, `qorvex_sets`, on which
#' the list methods below are defined: `is(x, "qorvex_sets")` is `TRUE` for
#' either.
#'
#' @section Methods:
#' * `length(ix)`, `names(ix)`, `names(ix) <- value`, `lengths(ix)` (the
#'   number of values of each set, counted without decoding).
#' * `ix[[k]]`, `ix[[name, exact = FALSE]]` and `ix$name` (partial matching,
#'   as for lists): the values of one set, as the index's type. A name that is
#'   not there gives `NULL`.
#' * `ix[i]` (positions, names, negatives, logicals, factors by their codes):
#'   an index of those sets. A position beyond the end or a name that is not
#'   there gives an empty set (named `NA` where the index has names), where a
#'   list gives a `NULL` element.
#' * `c(...)` of indexes, lists of sets and `NULL`, with names made as for
#'   lists; `rep()`, `rev()`, `head()`, `tail()`, `unique()` (an index; names
#'   dropped, as for lists), `duplicated()`, `anyDuplicated()`, `is.na()`,
#'   `length(ix) <- n` (shorter only).
#' * `as.list()`, `unlist()`, `format()`, `summary()`, `str()` and
#'   `all.equal()` give what they give on `as.list(ix)`; `print()` shows one
#'   line: sets, values, bits per value and memory.
#' * Replacement: `ix[[k]] <- values`, `ix$name <- values`, `ix[i] <- sets`
#'   (a list of sets or an index, recycled), a new name or a position beyond
#'   the end adds a set (empty sets fill a gap) and `NULL` removes sets; as
#'   for lists, a logical `i` longer than the index, and positions beyond the
#'   end with `NULL`, lengthen it (with empty sets where a list gets `NULL`),
#'   `ix[[NA_character_]] <- values` and `ix[["NA"]] <- values` replace the
#'   first set named `NA` or `"NA"`, and `NA` in `ix[i] <- sets` selects no
#'   set where `sets` is one set or `NULL`, and is refused otherwise. Each
#'   replacement copies the index, as R does for every object it cannot change
#'   in place: to add many sets one at a time, use [eliasFanoBuilder()].
#' * Subscripts of class `integer64` are read as their numbers.
#'
#' @section Where the index differs from a list:
#' * `is.list(ix)` is `FALSE`, and an index inside a list stays one element:
#'   `c(list(1), ix)`, `append(list(1), ix)` and `unlist(list(ix))` hold the
#'   index, not its sets, and `all.equal(list, ix)` compares a list with an
#'   S4 object (`all.equal(ix, list)` compares the sets).
#' * It holds no `NULL`: a missing name in `ix[i]` gives an empty set, and
#'   `length(ix) <- n` cannot make it longer.
#' * Every set has the index's one type (see [eliasFanoIndex()]); a
#'   replacement of another type makes the index double, unless it replaces
#'   every set, when the index takes the new sets' type (logical sets put
#'   into an integer index count as integers, as they do in [eliasFanoIndex()],
#'   `c()` and the builder).
#' * `print()` shows a summary, not the sets; `as.list(ix)` shows them.
#' * Two indexes of the same sets encoded with different widths are not
#'   `identical()`; `all.equal()` compares their sets.
#' * `ix[i, j]` and `ix[i, j] <- value` stop with "incorrect number of
#'   dimensions".
#' * `ix[[c(k, j)]]` is `ix[[k]][[j]]`, also for `integer64` sets, whose
#'   class a list's `[[` drops when it digs; `ix[[c(k, j)]] <- value`, which
#'   replaces inside element `k` of a list, is refused: write
#'   `ix[[k]][[j]] <- value`.
#' * `rep_len(ix, n)` and `rep.int(ix, n)` drop the names, as for lists, only
#'   where R runs them as calls: in byte-compiled code (a function once R has
#'   compiled it, usually by its second call, and a loop at top level), R
#'   turns them into `rep(ix, length.out = n)` and `rep(ix, n)`, which cannot
#'   be told apart from those calls and keep the names, as `rep()` does for a
#'   list. Use `unname(rep_len(ix, n))` where the names must go.
#'
#' Every access checks the parts of the object it reads, so that an index
#' damaged on disk or by hand gets an error of class `qorvex_damaged_index`
#' that names the call as written, never a crash, a read out of bounds or
#' values out of order; one set is read in time in proportion to its size.
#' `ix[i]`, `c()`, `rev()`, `head()` and `tail()` check the offsets and widths
#' of the sets they take (a width that leaves no room for one value in its
#' set's bytes is damage) but do not count their values; `lengths()`,
#' `print()` and `summary()` count them but do not decode, so they do not see
#' values out of order or beyond the range of the type. The index keeps no
#' checksum: damage that leaves a valid set (a
#' flipped low bit, a changed width, moved offsets around an empty set) reads
#' as that set.
#'
#' @name qorvex_index
#' @aliases qorvex_index-class qorvex_sets qorvex_sets-class
#' @examples
#' ix <- eliasFanoIndex(list(stop = c(3L, 5L, 6L, 10L, 17L), go = c(2L, 2L, 5L), none = integer(0)))
#' # one set, by name or position; a missing name gives NULL
#' ix$stop
#' ix[[2]]
#' is.null(ix$nothing)
#' # some sets, and two indexes in one, named as c() names lists
#' names(c(ix[2:3], more = ix[1]))
#' # the number of values of each set, without decoding
#' lengths(ix)
#' # functions that walk a list walk the sets
#' vapply(ix, sum, 1)
#' # a set replaced, one added and one removed
#' ix[["go"]] <- c(1L, 4L, 4L, 9L)
#' ix$new <- 1:3
#' ix[["none"]] <- NULL
#' str(ix)
#' # base functions without a list meaning stop
#' try(match(list(1:3), ix))
NULL

# Primitives --------------------------------------------------------------

#' @export
sets_length.qorvex_index <- function(x, call) set_count(x, call)

#' @export
sets_names.qorvex_index <- function(x) set_labels(x)

#' @export
sets_element.qorvex_index <- function(x, k, call) decode_set(x, k, call)

# Once the slots are checked, the engine checks every set's bytes.
#' @export
sets_elements.qorvex_index <- function(x, k, call) {
  m <- set_count(x, call)
  labels <- set_labels(x)
  if (missing(k)) k <- seq_len(m) else labels <- labels[k]
  values <- read_sets(x, k, call, checked = TRUE)
  names(values) <- labels
  values
}

#' @export
sets_lengths.qorvex_index <- function(x, k, call) {
  set_count(x, call)
  set_lengths(x, k, call, checked = TRUE, integer = TRUE)
}

#' @export
sets_extract.qorvex_index <- function(x, k, call) if (missing(k)) x else take(x, k, call)

#' @export
sets_mutable.qorvex_index <- function(x) TRUE

# <qorvex index: 3 sets, 8 values, 4.00 bits/value, 1.2 kB>
#' @export
sets_summary.qorvex_index <- function(x, call) {
  m <- set_count(x, call)
  values <- sum(set_lengths(x, seq_len(m), call, checked = TRUE))
  bits <- 8 * length(attr(x, "bits"))
  size <- format(structure(utils::object.size(x), class = "object_size"), units = "auto", standard = "SI")
  sprintf(
    "<qorvex index: %s set%s, %s value%s, %.2f bits/value, %s>",
    format(m, big.mark = ","), if (m == 1L) "" else "s",
    format(values, big.mark = ",", scientific = FALSE), if (values == 1) "" else "s",
    if (values > 0) bits / values else 0, size
  )
}

#' @export
sets_title.qorvex_index <- function(x, m) paste0("qorvex index of ", m, " set", if (m != 1L) "s")

# An index of sets k of x, with an empty set where k is NA: its slots from the
# engine in one pass, or, where it finds a set's offsets or width unsound,
# from the checks that say which.
take <- function(x, k, call) {
  labels <- set_labels(x)
  if (!is.null(labels)) labels <- labels[k]
  s <- qc_join(list(attr(x, "bits")), list(attr(x, "start")), list(attr(x, "width")), k, sample_bytes)
  if (!is.null(s)) {
    return(index_of_slots(s$bits, s$start, s$width, labels, attr(x, "type"), s$big, list(x = list(x), at = k), call = call))
  }
  start <- attr(x, "start")
  have <- !is.na(k)
  kk <- k[have]
  check_offsets(x, kk, call)
  sizes <- numeric(length(k))
  sizes[have] <- start[kk + 1L] - start[kk]
  w <- integer(length(k))
  w[have] <- set_widths(x, kk, call)
  check_fits(sizes[have], w[have], kk, call)
  bytes <- if (length(kk) > 0L) region(x, kk, call)$bytes else raw(0)
  new_index(bytes, sizes, w, labels, attr(x, "type"), from = list(x = list(x), at = k), call = call)
}

# Subscripts --------------------------------------------------------------

#' @export
`[[.qorvex_index` <- function(x, i, ..., exact = TRUE) {
  # a plain position or name of a set that reads: the engine alone
  if (missing(i)) return(NULL)
  if (missing(exact) && ...length() == 0L && !is.null(v <- qc_lookup(x, i))) return(v)
  if (!isS4(x)) x <- as_index(x, entry_call())
  if (...length() > 0L) subscript_error("incorrect number of subscripts", entry_call())
  # one plain position in range: decode_set() checks what it reads, and the
  # call is found only for an error
  if (is.numeric(i) && length(i) == 1L && !is.object(i) && !is.na(i) && i >= 1 &&
    i < length(attr(x, "start"))) {
    return(decode_set(x, as.integer(i), entry_call()))
  }
  # one plain name: the slots are checked before the names are read
  if (is.character(i) && length(i) == 1L && !is.object(i) && !is.na(i) && isTRUE(exact)) {
    set_count(x, entry_call())
    k <- name_match(i, set_labels(x))
    return(if (!is.na(k)) decode_set(x, k, entry_call()))
  }
  delayedAssign("call", entry_call())
  get_set(x, i, exact, call)
}

#' @export
`$.qorvex_index` <- function(x, name) {
  # a name as it stands comes before a partial match
  if (!is.null(v <- qc_lookup(x, name))) return(v)
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  get_set(x, name, dollar_exact(), call, dollar = TRUE)
}
