# The index used like a list: subscripts, the list methods, and replacement.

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
#'   the end adds a set (empty sets fill a gap) and `NULL` removes sets. Each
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
#'   replacement of another type makes the index double.
#' * `print()` shows a summary, not the sets; `as.list(ix)` shows them.
#' * Two indexes of the same sets encoded with different widths are not
#'   `identical()`; `all.equal()` compares their sets.
#' * `ix[i, j]` and `ix[i, j] <- value` stop with "incorrect number of
#'   dimensions".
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
#' @aliases qorvex_index-class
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

# Subscripts --------------------------------------------------------------

# The type that base R names in its subscript errors.
subscript_kind <- function(i) {
  switch(typeof(i), double = " <real>", integer = " <integer>", logical = " <logical>", "")
}

too_few <- function(where, i, call) {
  kind <- if (where == "integerOneIndex") "" else subscript_kind(i)
  subscript_error(paste0("attempt to select less than one element in ", where, kind), call)
}

out_of_bounds <- function(call) {
  subscript_error("subscript out of bounds", call, "subscriptOutOfBoundsError")
}

# A factor by its codes and an integer64 by its numbers, as positions.
subscript_numbers <- function(i) {
  if (is.factor(i)) return(as.integer(unclass(i)))
  if (is_integer64(i)) return(integer64_as_double(i))
  if (is.object(i) && (is.double(i) || is.integer(i))) return(as.vector(unclass(i)))
  i
}

# The position of one set, with the errors of base R's `[[` for lists, or NULL
# for a name that is not there or NA. A name matches exactly, or where `exact`
# is not TRUE, also as a unique prefix.
one_position <- function(x, i, call, exact = TRUE) {
  m <- set_count(x, call)
  if (is.numeric(i) && length(i) == 1L && !is.na(i) && i >= 1 && i < m + 1 && !is.object(i)) {
    return(as.integer(i))
  }
  if (is.character(i) && length(i) == 1L && !is.object(i) && !is.na(i) && isTRUE(exact)) {
    return(if (is.na(k <- name_match(i, attr(x, "labels")))) NULL else k)
  }
  # as for lists, a symbol is a name
  if (is.symbol(i)) i <- as.character(i)
  i <- subscript_numbers(i)
  if (length(i) == 0L) too_few("get1index", i, call)
  if (length(i) > 1L) {
    if (is.logical(i)) too_few("integerOneIndex", i, call)
    subscript_error("attempt to select more than one element in vectorIndex", call)
  }
  if (is.na(i) && (is.atomic(i))) return(NULL)
  if (is.character(i)) {
    labels <- attr(x, "labels")
    # as for lists, "" names no set
    k <- name_match(i, labels)
    if (is.na(k) && !isTRUE(exact)) {
      k <- pmatch(i, labels)
      if (!is.na(k) && is.na(exact)) {
        warning(sprintf("partial match of '%s' to '%s'", i, labels[k]), call. = FALSE)
      }
    }
    return(if (is.na(k)) NULL else k)
  }
  if (is.logical(i)) {
    if (!i) too_few("integerOneIndex", i, call)
    i <- 1L
  }
  if (!is.numeric(i)) subscript_error(sprintf("invalid subscript type '%s'", typeof(i)), call)
  k <- trunc(as.double(i))
  if (k == Inf) return(NULL)
  if (k == -Inf) subscript_error(paste0("invalid negative subscript in get1index", subscript_kind(i)), call)
  # as for lists, a negative subscript takes the other set of two
  if (k < 0) {
    if (m != 2L || k < -2) subscript_error(paste0("invalid negative subscript in get1index", subscript_kind(i)), call)
    k <- 3 + k
  }
  if (k == 0) too_few("get1index", i, call)
  if (k > m) out_of_bounds(call)
  as.integer(k)
}

# The sets that names i name: NA and "" name none, as for lists. (match()'s
# incomparables are not used: R 4.2 matches c(NA, "") against them at times.)
name_match <- function(i, labels) {
  if (length(i) == 1L && !is.na(i)) return(if (i == "") NA_integer_ else one_name(i, labels))
  k <- match(i, labels)
  k[is.na(i) | i == ""] <- NA_integer_
  k
}

# The first set named i. Many names are looked up in a table of them, made at
# the second lookup in the same names (the same vector, as the index's slot
# is until its names change) and kept for the last few names looked up in,
# so that a lookup does not pass over every name; few names, or a first
# lookup, are compared one by one as base R does.
one_name <- function(i, labels) {
  # a name that cannot be a symbol is never in a table
  if (length(labels) >= name_table_min && nchar(i, "bytes") <= 10000L && Encoding(i) != "bytes") {
    table <- name_table(labels)
    if (!is.null(table)) {
      k <- table[[i]]
      # the table holds every name but "" and NA, each at its first place
      if (is.null(k)) return(NA_integer_)
      if (identical(labels[k], i)) return(k)
    }
  }
  which(labels == i)[1L]
}

name_table_min <- 1024L
name_tables <- new.env(parent = emptyenv())
name_tables$kept <- list()

# The table of names `labels` (an environment of the first place of each), or
# NULL at the first lookup in them or where names cannot be symbols alike
# (outside a UTF-8 session, names of encoding "bytes" or of more than 10,000
# bytes).
name_table <- function(labels) {
  if (identical(name_tables$labels, labels)) return(name_tables$table)
  kept <- name_tables$kept
  for (j in seq_along(kept)) {
    if (identical(kept[[j]]$labels, labels)) {
      if (is.null(kept[[j]]$table) && l10n_info()[["UTF-8"]] && !any(Encoding(labels) == "bytes") &&
        !any(nchar(labels, "bytes") > 10000L, na.rm = TRUE)) {
        keep <- which(!duplicated(labels) & !is.na(labels) & labels != "")
        places <- as.list(keep)
        names(places) <- labels[keep]
        kept[[j]]["table"] <- list(list2env(places, hash = TRUE, parent = emptyenv()))
        name_tables$kept <- kept
      }
      name_tables$labels <- labels
      name_tables$table <- kept[[j]]$table
      return(kept[[j]]$table)
    }
  }
  name_tables$kept <- c(list(list(labels = labels, table = NULL)), kept[seq_len(min(length(kept), 3L))])
  NULL
}

# The positions of sets i: positive numbers, names, negatives or a logical; NA
# for a name that is not there, a position beyond the end or NA.
positions <- function(x, i, call) {
  m <- set_count(x, call)
  if (is.numeric(i) && !is.object(i) && !anyNA(i) && all(i >= 1 & i < m + 1)) return(as.integer(i))
  i <- subscript_numbers(i)
  if (is.character(i)) return(name_match(i, attr(x, "labels")))
  if (!(is.numeric(i) || is.logical(i) || is.null(i))) {
    subscript_error(sprintf("invalid subscript type '%s'", typeof(i)), call)
  }
  tryCatch(seq_len(m)[i], error = function(e) subscript_error(conditionMessage(e), call))
}

no_dimensions <- function(call) subscript_error("incorrect number of dimensions", call)

# A vector of two positions or names digs into a set, as for lists: ix[[c(k, j)]]
# is ix[[k]][[j]].
digs <- function(i) length(i) > 1L && (is.numeric(i) || is.character(i)) && !is.object(i)

dig <- function(x, i, call, exact, read) {
  k <- one_position(x, i[[1L]], call, exact)
  if (is.null(k)) out_of_bounds(call)
  if (length(i) > 2L) subscript_error("recursive indexing failed at level 2\n", call)
  v <- read(x, k, call)
  tryCatch(v[[i[[2L]]]], error = function(e) subscript_error(conditionMessage(e), call))
}

# An index of sets k of x, with an empty set where k is NA.
take <- function(x, k, call) {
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
  labels <- attr(x, "labels")
  if (!is.null(labels)) labels <- labels[k]
  from <- list(x = list(x), k = k, src = rep.int(1L, length(k)))
  new_index(bytes, sizes, w, labels, attr(x, "type"), from = from, call = call)
}

# Methods -----------------------------------------------------------------

# Every method names the user's call in its errors (entry_call()), and the
# list methods shared with an index opened from files read it through these.

# The sets of index x as a list, once its slots are checked (the engine
# checks every set's bytes).
index_sets <- function(x, call) {
  m <- check_slots(x, call)
  values <- read_sets(x, seq_len(m), call, checked = TRUE)
  names(values) <- attr(x, "labels")
  values
}

# The number of values of each set of index x, without decoding.
index_counts <- function(x, call) {
  m <- check_slots(x, call)
  as.integer(set_lengths(x, seq_len(m), call, checked = TRUE))
}

# The same of an index in memory or opened from files.
sets_of <- function(x, call) {
  if (is_file_index(x)) file_sets(x, call) else index_sets(as_index(x, call), call)
}

counts_of <- function(x, call) {
  if (is_file_index(x)) file_counts(x, call) else index_counts(as_index(x, call), call)
}

count_of <- function(x, call) {
  if (is_file_index(x)) file_count(x, call) else set_count(as_index(x, call), call)
}

#' @export
length.qorvex_index <- function(x) {
  set_count(as_index(x, entry_call()), entry_call())
}

#' @export
names.qorvex_index <- function(x) {
  x <- as_index(x, entry_call())
  set_count(x, entry_call())
  attr(x, "labels")
}

#' @export
`names<-.qorvex_index` <- function(x, value) {
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  m <- set_count(x, call)
  if (!is.null(value)) {
    value <- as.character(value)
    if (length(value) > m) {
      stop_bad_argument(sprintf(
        "'names' attribute [%d] must be the same length as the vector [%d]", length(value), m
      ), call)
    }
    length(value) <- m
  }
  attr(x, "labels") <- value
  x
}

#' @export
`[[.qorvex_index` <- function(x, i, ..., exact = TRUE) {
  # a plain position or name of a set that reads: the engine alone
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
    k <- name_match(i, attr(x, "labels"))
    return(if (!is.na(k)) decode_set(x, k, entry_call()))
  }
  delayedAssign("call", entry_call())
  if (length(i) > 1L && digs(i)) return(dig(x, i, call, exact, decode_set))
  k <- one_position(x, i, call, exact)
  if (is.null(k)) return(NULL)
  decode_set(x, k, call)
}

#' @export
`$.qorvex_index` <- function(x, name) {
  # a name as it stands comes before a partial match
  if (!is.null(v <- qc_lookup(x, name))) return(v)
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  k <- one_position(x, name, call, exact = FALSE)
  if (is.null(k)) return(NULL)
  decode_set(x, k, call)
}

#' @export
`[.qorvex_index` <- function(x, i, j, ..., drop = TRUE) {
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  if (nargs() - (!missing(drop)) > 2L) no_dimensions(call)
  m <- set_count(x, call)
  if (missing(i)) return(x)
  take(x, positions(x, i, call), call)
}

#' @export
c.qorvex_index <- function(..., recursive = FALSE, use.names = TRUE) {
  delayedAssign("call", entry_call())
  args <- list(...)
  keep <- !vapply(args, is.null, NA)
  arg_names <- names(args)
  parts <- lapply(which(keep), function(j) {
    p <- args[[j]]
    if (is_file_index(p)) p <- file_take(p, seq_len(file_count(p, call)), call)
    if (isS4(p) || inherits(p, "qorvex_index")) {
      p <- as_index(p, call)
      check_index(p, call)
      return(p)
    }
    if (!is.list(p) || is.object(p)) {
      stop_bad_argument(sprintf(
        "Every argument must be a qorvex index, a list of sets or NULL, but argument %d is %s.",
        j, describe(p)
      ), call)
    }
    encode_value(p, FALSE, call, sprintf("..%d", j))
  })
  out <- combine_indexes(parts, if (!is.null(arg_names)) arg_names[keep])
  if (recursive) return(unlist(index_sets(out, call), use.names = use.names))
  if (!use.names) names(out) <- NULL
  out
}

#' @export
as.list.qorvex_index <- function(x, ...) {
  delayedAssign("call", entry_call())
  index_sets(as_index(x, call), call)
}

#' @method lengths qorvex_index
#' @export
lengths.qorvex_index <- function(x, use.names = TRUE) {
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  n <- index_counts(x, call)
  if (use.names) names(n) <- attr(x, "labels")
  n
}

#' @method unlist qorvex_index
#' @export
unlist.qorvex_index <- function(x, recursive = TRUE, use.names = TRUE) {
  delayedAssign("call", entry_call())
  unlist(index_sets(as_index(x, call), call), recursive, use.names)
}

#' @export
rep.qorvex_index <- function(x, ...) {
  delayedAssign("call", entry_call())
  m <- count_of(x, call)
  k <- tryCatch(rep(seq_len(m), ...), error = function(e) stop_bad_argument(conditionMessage(e), call))
  if (is_file_index(x)) file_take(x, k, call) else take(as_index(x, call), k, call)
}

#' @export
`length<-.qorvex_index` <- function(x, value) {
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  m <- set_count(x, call)
  if (!is.numeric(value) || length(value) != 1L || is.na(value) || value < 0) {
    stop_bad_argument("invalid value", call)
  }
  if (value > m) {
    stop_bad_argument(sprintf(
      "A qorvex index holds no NULL, so `length(x) <- %s` cannot add sets: add empty sets with `x[%d:%s] <- list(integer(0))`.",
      value, m + 1L, value
    ), call)
  }
  take(x, seq_len(value), call)
}

#' @export
is.na.qorvex_index <- function(x) {
  # a set is never a single NA
  out <- logical(count_of(x, entry_call()))
  names(out) <- names(x)
  out
}

#' @export
anyNA.qorvex_index <- function(x, recursive = FALSE) {
  count_of(x, entry_call()) < 0L
}

#' @export
duplicated.qorvex_index <- function(x, incomparables = FALSE, ...) {
  duplicated(unname(sets_of(x, entry_call())), incomparables, ...)
}

#' @export
anyDuplicated.qorvex_index <- function(x, incomparables = FALSE, ...) {
  anyDuplicated(unname(sets_of(x, entry_call())), incomparables, ...)
}

#' @export
unique.qorvex_index <- function(x, incomparables = FALSE, ...) {
  delayedAssign("call", entry_call())
  keep <- !duplicated(unname(sets_of(x, call)), incomparables, ...)
  out <- if (is_file_index(x)) file_take(x, which(keep), call) else take(as_index(x, call), which(keep), call)
  names(out) <- NULL
  out
}

#' @export
xtfrm.qorvex_index <- function(x) {
  stop_bad_argument("A qorvex index cannot be sorted or ordered: its sets have no order.", entry_call())
}

#' @export
as.character.qorvex_index <- function(x, ...) {
  stop_bad_argument(
    "A qorvex index cannot be converted to character: `format(x)` formats its sets.", entry_call()
  )
}

#' @export
format.qorvex_index <- function(x, ...) {
  format(sets_of(x, entry_call()), ...)
}

#' @export
summary.qorvex_index <- function(object, ...) {
  # the list's summary needs only each set's length, class and mode
  like <- lapply(counts_of(object, entry_call()), seq_len)
  if (attr(object, "type") == "integer64") like <- lapply(like, `class<-`, "integer64")
  names(like) <- attr(object, "labels")
  summary(like, ...)
}

#' @export
all.equal.qorvex_index <- function(target, current, ...) {
  delayedAssign("call", entry_call())
  if (is_index(current) || is_file_index(current)) current <- sets_of(current, call)
  all.equal(sets_of(target, call), current, ...)
}

#' @importFrom utils str
#' @export
str.qorvex_index <- function(object, list.len = 99L, ...) {
  delayedAssign("call", entry_call())
  object <- as_index(object, call)
  m <- set_count(object, call)
  cat("qorvex index of ", m, " set", if (m != 1L) "s", "\n", sep = "")
  shown <- seq_len(min(m, list.len))
  if (length(shown) > 0L) {
    utils::str(index_sets(take(object, shown, call), call), no.list = TRUE, list.len = list.len, ...)
  }
  if (m > list.len) cat(" [list output truncated]\n")
  invisible()
}

#' @export
print.qorvex_index <- function(x, ...) {
  cat(index_summary(x, entry_call()), "\n", sep = "")
  invisible(x)
}

# <qorvex index: 3 sets, 8 values, 4.00 bits/value, 1.2 kB>
index_summary <- function(x, call) {
  x <- as_index(x, call)
  m <- check_slots(x, call)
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

# Replacement -------------------------------------------------------------

# Sets are replaced as list elements are: `ix[[k]] <- values` encodes the
# values with their best width, `ix[i] <- sets` takes a list of sets or an
# index, recycled, positions beyond the end and new names add sets (empty ones
# fill a gap), and NULL removes sets.

#' @export
`[[<-.qorvex_index` <- function(x, i, j, ..., value) {
  delayedAssign("call", entry_call())
  if (nargs() > 3L) subscript_error("incorrect number of subscripts", call)
  x <- as_index(x, call)
  check_index(x, call)
  assign_one(x, i, value, call)
}

#' @export
`$<-.qorvex_index` <- function(x, name, value) {
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  check_index(x, call)
  assign_one(x, name, value, call)
}

#' @export
`[<-.qorvex_index` <- function(x, i, j, ..., value) {
  delayedAssign("call", entry_call())
  x <- as_index(x, call)
  if (nargs() > 3L) no_dimensions(call)
  m <- check_index(x, call)
  target <- if (missing(i)) {
    list(k = seq_len(m), names = attr(x, "labels"))
  } else {
    targets(x, i, call)
  }
  if (is.null(value)) return(remove_sets(x, target$k))
  value <- if (is_index(value)) value else encode_value(value, FALSE, call)
  replace_sets(x, target, value, call)
}

assign_one <- function(x, i, value, call) {
  i <- subscript_numbers(i)
  if (length(i) == 0L) too_few("OneIndex", i, call)
  if (length(i) > 1L) subscript_error("attempt to select more than one element in OneIndex", call)
  if (is.logical(i) && !is.na(i)) {
    if (!i) too_few("OneIndex", i, call)
    i <- 1L
  }
  if (is.numeric(i) && !is.na(i) && trunc(i) < 0) {
    m <- set_count(x, call)
    if (m != 2L || trunc(i) < -2) {
      if (m < 2L) too_few("OneIndex", i, call)
      subscript_error(paste0("attempt to select more than one element in OneIndex", subscript_kind(i)), call)
    }
    i <- 3 + trunc(i)
  }
  target <- targets(x, i, call)
  if (length(target$k) != 1L) too_few("OneIndex", i, call)
  if (is.null(value)) return(remove_sets(x, target$k))
  replace_sets(x, target, encode_value(value, TRUE, call), call)
}

# The positions that sets i take, beyond the end for new ones, and the names of
# the result.
targets <- function(x, i, call) {
  m <- set_count(x, call)
  labels <- attr(x, "labels")
  i <- subscript_numbers(i)
  if (anyNA(i)) subscript_error("NAs are not allowed in subscripted assignments", call)
  if (is.character(i)) {
    k <- name_match(i, labels)
    fresh <- i[is.na(k)]
    # a new name adds one set, each "" a set of its own
    id <- match(fresh, fresh)
    id[fresh == ""] <- which(fresh == "")
    first <- unique(id)
    k[is.na(k)] <- m + match(id, first)
    return(list(k = k, names = c(labels %||% character(m), fresh[first])))
  }
  if (is.logical(i)) {
    k <- which(rep_len(i, max(m, length(i))))
  } else if (is.numeric(i)) {
    k <- trunc(as.double(i))
    if (any(is.infinite(k))) subscript_error("[[ ]] subscript out of bounds", call)
    if (any(k > .Machine$integer.max)) {
      subscript_error(sprintf(
        "subscript %s is too large: an index holds at most 2147483647 sets", format(max(k))
      ), call)
    }
    if (any(k < 0)) {
      if (any(k > 0)) subscript_error("can't mix positive and negative subscripts", call)
      k <- seq_len(m)[k]
    }
    k <- k[k >= 1]
  } else {
    subscript_error(sprintf("invalid subscript type '%s'", typeof(i)), call)
  }
  k <- as.integer(k)
  names <- if (!is.null(labels)) c(labels, character(max(m, k) - m))
  list(k = k, names = names)
}

# The sets to put in, as an index, with the refusals naming `value` (or the
# argument `what`).
encode_value <- function(value, one, call, what = "value") {
  sets <- if (one) {
    list(value)
  } else if (is.list(value) && !is.object(value)) {
    value
  } else if (is.data.frame(value)) {
    as.list(value)
  } else {
    as.list(as_numbers(value))
  }
  tryCatch(eliasFanoIndex(sets), error = function(e) {
    e$message <- if (one) {
      gsub("`x[[1]]`", paste0("`", what, "`"), conditionMessage(e), fixed = TRUE)
    } else {
      gsub("`x[[", paste0("`", what, "[["), conditionMessage(e), fixed = TRUE)
    }
    e$call <- user_call(call)
    stop(e)
  })
}

replace_sets <- function(x, target, value, call) {
  k <- target$k
  if (length(k) == 0L) return(x)
  m <- set_count(x, call)
  nv <- length(value)
  if (nv == 0L) subscript_error("replacement has length zero", call)
  if (length(k) %% nv != 0L) {
    warning(warningCondition(
      "number of items to replace is not a multiple of replacement length", call = user_call(call)
    ))
  }
  # every set of the result is a set of x, of value, or the empty set that fills a gap
  filler <- m + nv + 1L
  map <- c(seq_len(m), rep.int(filler, max(m, k) - m))
  map[k] <- m + rep_len(seq_len(nv), length(k))
  kept <- unique(map[map <= m])
  type <- common_type(c(if (length(kept) > 0L) attr(x, "type"), attr(value, "type")))
  gap <- new_index(raw(0), 0, 0, NULL, type)
  out <- combine_indexes(list(unname(x), unname(value), gap))[map]
  attr(out, "type") <- type
  names(out) <- target$names
  out
}

remove_sets <- function(x, k) {
  keep <- setdiff(seq_len(length(x)), k)
  x[keep]
}

#' @export
cbind.qorvex_index <- function(..., deparse.level = 1) {
  args <- bind_args(substitute(list(...)), list(...), deparse.level, entry_call())
  do.call(cbind, c(args, deparse.level = 0))
}

#' @export
rbind.qorvex_index <- function(..., deparse.level = 1) {
  args <- bind_args(substitute(list(...)), list(...), deparse.level, entry_call())
  do.call(rbind, c(args, deparse.level = 0))
}

# The arguments with each index as its list of sets, named as cbind() names them.
bind_args <- function(exprs, args, deparse.level, call) {
  exprs <- as.list(exprs)[-1L]
  tags <- names(exprs) %||% character(length(exprs))
  symbols <- !nzchar(tags) & vapply(exprs, is.symbol, NA) & deparse.level >= 1
  tags[symbols] <- vapply(exprs[symbols], as.character, "")
  args <- lapply(args, function(p) if (is_index(p) || is_file_index(p)) sets_of(p, call) else p)
  names(args) <- if (any(nzchar(tags))) tags
  args
}

#' @export
with.qorvex_index <- function(data, expr, ...) {
  data <- sets_of(data, entry_call())
  eval(substitute(expr), data, enclos = parent.frame())
}

#' @export
as.data.frame.qorvex_index <- function(x, ...) {
  as.data.frame(sets_of(x, entry_call()), ...)
}

#' @importFrom utils relist
#' @export
relist.qorvex_index <- function(flesh, skeleton) {
  utils::relist(flesh, sets_of(skeleton, entry_call()))
}
