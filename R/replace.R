# Replacement in an index of either backend: a backend that cannot be changed
# refuses every replacement; one that can is an index in memory.
#
# Sets are replaced as list elements are: `ix[[k]] <- values` encodes the
# values with their best width, `ix[i] <- sets` takes a list of sets or an
# index, recycled, positions beyond the end and new names add sets (empty ones
# fill a gap), and NULL removes sets.

#' @export
`[[<-.qorvex_sets` <- function(x, i, j, ..., value) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  if (!sets_mutable(x)) stop_read_only(call)
  if (nargs() > 3L) subscript_error("incorrect number of subscripts", call)
  check_index(x, call)
  assign_one(x, i, value, call)
}

#' @export
`$<-.qorvex_sets` <- function(x, name, value) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  if (!sets_mutable(x)) stop_read_only(call)
  check_index(x, call)
  assign_one(x, name, value, call, dollar = TRUE)
}

#' @export
`[<-.qorvex_sets` <- function(x, i, j, ..., value) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  if (!sets_mutable(x)) stop_read_only(call)
  if (nargs() > 3L) no_dimensions(call)
  m <- check_index(x, call)
  target <- if (missing(i)) {
    list(k = seq_len(m), names = set_labels(x))
  } else {
    # as for lists, an infinite position is NA, NA selects no set where
    # the value is one set or NULL, and an NA name is a new one
    i <- subscript_numbers(i)
    if (is.double(i)) i[is.infinite(i)] <- NA
    targets(x, i, call, na_ok = is.character(i) || is.null(value) || length(value) == 1L)
  }
  if (is.null(value)) return(remove_sets(x, target$k, target))
  if (is_index(value)) return(replace_sets(x, target, value, call))
  replace_sets(x, target, encode_value(value, FALSE, call), call, value_logical(value, FALSE))
}

#' @export
`names<-.qorvex_sets` <- function(x, value) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  if (!sets_mutable(x)) stop_read_only(call)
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
  attr(x, "labels") <- value %||% null_slot
  x
}

#' @export
`length<-.qorvex_sets` <- function(x, value) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  if (!sets_mutable(x)) stop_read_only(call)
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

assign_one <- function(x, i, value, call, dollar = FALSE) {
  i <- subscript_numbers(i)
  if (length(i) == 0L) too_few("OneIndex", i, call)
  if (length(i) > 1L) subscript_error("attempt to select more than one element in OneIndex", call)
  # as for lists, `[[<-` (not `$<-`) takes NA and a set named NA as "NA"
  if (!dollar && is.character(i) && (is.na(i) || i == "NA")) {
    labels <- set_labels(x)
    k <- which(is.na(labels) | labels == "NA")[1L]
    if (!is.na(k)) i <- k
  }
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
  target <- targets(x, i, call, na_ok = is.character(i))
  if (length(target$k) != 1L) too_few("OneIndex", i, call)
  if (is.null(value)) return(remove_sets(x, target$k))
  replace_sets(x, target, encode_value(value, TRUE, call), call, value_logical(value, TRUE))
}

# The positions that sets i take, beyond the end for new ones, and the names of
# the result; where `na_ok`, NA takes none (and an NA name is a new one), else
# it is refused.
targets <- function(x, i, call, na_ok = FALSE) {
  m <- set_count(x, call)
  labels <- set_labels(x)
  i <- subscript_numbers(i) %||% integer(0)
  if (!na_ok && anyNA(i)) subscript_error("NAs are not allowed in subscripted assignments", call)
  if (is.character(i)) {
    k <- name_match(i, labels)
    fresh <- i[is.na(k)]
    # a new name adds one set, each "" or NA a set of its own
    id <- match(fresh, fresh)
    blank <- which(is.na(fresh) | fresh == "")
    id[blank] <- blank
    first <- unique(id)
    k[is.na(k)] <- m + match(id, first)
    return(list(k = k, names = c(labels %||% character(m), fresh[first]), len = m))
  }
  # as for lists, a logical subscript longer than x lengthens it, whatever it selects
  len <- m
  if (is.logical(i)) {
    len <- max(m, length(i))
    k <- which(rep_len(i, len))
  } else if (is.numeric(i)) {
    k <- trunc(as.double(i))
    if (anyNA(k)) {
      if (any(k < 0, na.rm = TRUE)) subscript_error("only 0's may be mixed with negative subscripts", call)
      k <- k[!is.na(k)]
    }
    if (any(is.infinite(k))) subscript_error("[[ ]] subscript out of bounds", call)
    if (any(k > .Machine$integer.max)) {
      stop_bad_argument(sprintf(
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
  len <- max(len, k)
  names <- if (!is.null(labels)) c(labels, character(len - m))
  list(k = k, names = names, len = len)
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

# Whether the sets that encode_value() makes of `value` are all logical, which
# count as integers beside integer sets (a set of them alone is double).
value_logical <- function(value, one) {
  if (one || !is.list(value)) return(is.logical(value) && !is.object(value) && (one || length(value) > 0L))
  logical_sets(if (is.data.frame(value)) as.list(value) else if (!is.object(value)) value)
}

replace_sets <- function(x, target, value, call, logical = FALSE) {
  k <- target$k
  m <- set_count(x, call)
  len <- max(m, k, target$len)
  if (length(k) == 0L) return(if (len > m) lengthen(x, len, target$names) else x)
  nv <- length(value)
  if (nv == 0L) subscript_error("replacement has length zero", call)
  if (length(k) %% nv != 0L) {
    warning(warningCondition(
      "number of items to replace is not a multiple of replacement length", call = user_call(call)
    ))
  }
  # every set of the result is a set of x, of value, or the empty set that fills a gap
  filler <- m + nv + 1L
  map <- c(seq_len(m), rep.int(filler, len - m))
  map[k] <- m + rep_len(seq_len(nv), length(k))
  # a set of x is kept where k does not replace it, found from k alone
  kept <- sum(!duplicated(k[k <= m])) < m
  type <- joined_type(c(if (kept) attr(x, "type"), attr(value, "type")), c(if (kept) FALSE, logical))
  gap <- new_index(raw(0), 0, 0, NULL, type)
  out <- combine_indexes(list(unname(x), unname(value), gap), k = map)
  attr(out, "type") <- type
  names(out) <- target$names
  out
}

# Sets k removed; as for lists, where `target` reaches past the end, x is first
# lengthened with empty sets to its length.
remove_sets <- function(x, k, target = NULL) {
  m <- length(x)
  len <- max(m, target$len)
  if (len > m) x <- lengthen(x, len, target$names)
  x[setdiff(seq_len(len), k)]
}

# x with empty sets after its own up to `len` sets, named `names`.
lengthen <- function(x, len, names) {
  m <- length(x)
  gap <- new_index(raw(0), 0, 0, NULL, attr(x, "type"))
  out <- combine_indexes(list(unname(x), gap), k = c(seq_len(m), rep.int(m + 1L, len - m)))
  attr(out, "type") <- attr(x, "type")
  names(out) <- names
  out
}
