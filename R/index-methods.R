# The index used like a list: subscripts, replacement and the list methods.

# Subscripts --------------------------------------------------------------

subscript_error <- function(message, call, class = NULL) {
  stop(errorCondition(message, class = class, call = user_call(call)))
}

# The type that base R names in its subscript errors.
subscript_kind <- function(i) {
  switch(typeof(i), double = " <real>", integer = " <integer>", logical = " <logical>", "")
}

too_few <- function(where, i, call) {
  subscript_error(paste0("attempt to select less than one element in ", where, subscript_kind(i)), call)
}

out_of_bounds <- function(call) {
  subscript_error("subscript out of bounds", call, "subscriptOutOfBoundsError")
}

# The position of one set, with the errors of base R's `[[` for lists. A name
# matches exactly, or where `exact` is not TRUE, also as a unique prefix.
one_position <- function(x, i, call, exact = TRUE) {
  m <- set_count(x, call)
  if (is.numeric(i) && length(i) == 1L && !is.na(i) && i >= 1 && i < m + 1 && !is.object(i)) {
    return(as.integer(i))
  }
  if (length(i) == 0L) too_few("get1index", i, call)
  if (length(i) > 1L) subscript_error("attempt to select more than one element in vectorIndex", call)
  if (is.character(i)) {
    k <- match(i, .subset2(x, "names"))
    if (is.na(k) && !isTRUE(exact) && !is.na(i)) {
      k <- pmatch(i, .subset2(x, "names"))
      if (!is.na(k) && is.na(exact)) {
        warning(sprintf("partial match of '%s' to '%s'", i, .subset2(x, "names")[k]), call. = FALSE)
      }
    }
    if (is.na(k) || is.na(i)) out_of_bounds(call)
    return(k)
  }
  if (!(is.numeric(i) || is.logical(i))) {
    subscript_error(sprintf("invalid subscript type '%s'", typeof(i)), call)
  }
  if (is.na(i)) out_of_bounds(call)
  k <- trunc(as.double(i))
  if (k < 0) {
    rest <- seq_len(m)[k]
    if (length(rest) != 1L) {
      subscript_error(paste0("invalid negative subscript in get1index", subscript_kind(i)), call)
    }
    k <- rest
  }
  if (k == 0) too_few("get1index", i, call)
  if (k > m) out_of_bounds(call)
  as.integer(k)
}

# The positions of sets i: positive numbers, names, negatives or a logical.
positions <- function(x, i, call) {
  m <- set_count(x, call)
  if (is.numeric(i) && !is.object(i) && !anyNA(i) && all(i >= 1 & i < m + 1)) return(as.integer(i))
  k <- if (is.character(i)) match(i, .subset2(x, "names")) else seq_len(m)[i]
  if (anyNA(k)) out_of_bounds(call)
  k
}

# The call as the user wrote it: x[[i]] rather than `[[.qorvex_index`(x, i).
user_call <- function(call) {
  if (is.call(call) && is.name(call[[1L]])) {
    head <- as.character(call[[1L]])
    if (endsWith(head, ".qorvex_index")) call[[1L]] <- as.name(sub("\\.qorvex_index$", "", head))
  }
  call
}

# Methods -----------------------------------------------------------------

#' @export
length.qorvex_index <- function(x) {
  set_count(x, sys.call())
}

#' @export
names.qorvex_index <- function(x) {
  set_count(x, sys.call())
  .subset2(x, "names")
}

#' @export
`names<-.qorvex_index` <- function(x, value) {
  m <- set_count(x, sys.call())
  if (!is.null(value)) {
    value <- as.character(value)
    if (length(value) > m) {
      stop(sprintf("'names' attribute [%d] must be the same length as the vector [%d]", length(value), m))
    }
    length(value) <- m
  }
  x <- unclass(x)
  x["names"] <- list(value)
  structure(x, class = "qorvex_index")
}

#' @export
`[[.qorvex_index` <- function(x, i, ..., exact = TRUE) {
  if (...length() > 0L) subscript_error("incorrect number of subscripts", sys.call())
  k <- one_position(x, i, sys.call(), exact)
  decode_set(x, k, sys.call())
}

#' @export
`$.qorvex_index` <- function(x, name) {
  k <- one_position(x, name, sys.call(), exact = FALSE)
  decode_set(x, k, sys.call())
}

#' @export
`[.qorvex_index` <- function(x, i, ...) {
  call <- sys.call()
  m <- set_count(x, call)
  k <- if (missing(i)) seq_len(m) else positions(x, i, call)
  s <- slice_sets(x, k, call)
  new_index(s$bytes, s$sizes, s$w, .subset2(x, "names")[k])
}

#' @export
c.qorvex_index <- function(...) {
  # NULL adds nothing, as for lists
  parts <- Filter(Negate(is.null), list(...))
  call <- sys.call()
  for (j in seq_along(parts)) {
    if (!inherits(parts[[j]], "qorvex_index")) {
      stop(errorCondition(sprintf(
        "Every argument must be a qorvex index, but argument %d is %s.", j, class(parts[[j]])[1]
      ), call = call))
    }
    check_index(parts[[j]], call)
  }
  combine_indexes(parts)
}

#' @export
as.list.qorvex_index <- function(x, ...) {
  un <- eliasFanoUnpack(x)
  decode <- function(H, L, l) .Call(`_qorvex_eliasFanoDecoding`, H, L, l)
  values <- .mapply(decode, un, NULL)
  bad <- vapply(values, is.unsorted, NA)
  if (any(bad)) not_sorted(which(bad)[1], sys.call())
  names(values) <- .subset2(x, "names")
  values
}

#' @export
format.qorvex_index <- function(x, ...) {
  m <- check_index(x, sys.call())
  values <- sum(vapply(chunks(x, seq_len(m)), function(k) sum(read_sets(x, k, NULL)$n), 1))
  bits <- 8 * length(.subset2(x, "bits"))
  size <- format(structure(utils::object.size(x), class = "object_size"), units = "auto", standard = "SI")
  sprintf(
    "<qorvex index: %s sets, %s values, %.2f bits/value, %s>",
    format(m, big.mark = ","), format(values, big.mark = ",", scientific = FALSE),
    if (values > 0) bits / values else 0, size
  )
}

#' @export
print.qorvex_index <- function(x, ...) {
  cat(format(x, ...), "\n", sep = "")
  invisible(x)
}

#' @method lengths qorvex_index
#' @export
lengths.qorvex_index <- function(x, use.names = TRUE) {
  call <- sys.call()
  m <- check_index(x, call)
  n <- unlist(lapply(chunks(x, seq_len(m)), function(k) read_sets(x, k, call)$n))
  n <- as.integer(n %||% integer(0))
  if (use.names) names(n) <- .subset2(x, "names")
  n
}

#' @method unlist qorvex_index
#' @export
unlist.qorvex_index <- function(x, recursive = TRUE, use.names = TRUE) {
  unlist(as.list(x), recursive, use.names)
}

#' @export
rep.qorvex_index <- function(x, ...) {
  x[rep(seq_len(length(x)), ...)]
}

# Replacement -------------------------------------------------------------

# Sets are replaced as list elements are: `ix[[k]] <- values` encodes the
# values with their best width, `ix[i] <- sets` takes a list of sets or an
# index, recycled, positions beyond the end and new names add sets (empty ones
# fill a gap), and NULL removes sets.

#' @export
`[[<-.qorvex_index` <- function(x, i, value) {
  assign_one(x, i, value, sys.call())
}

#' @export
`$<-.qorvex_index` <- function(x, name, value) {
  assign_one(x, name, value, sys.call())
}

#' @export
`[<-.qorvex_index` <- function(x, i, value) {
  call <- sys.call()
  m <- set_count(x, call)
  target <- if (missing(i)) {
    list(k = seq_len(m), names = .subset2(x, "names"))
  } else {
    targets(x, i, call)
  }
  if (is.null(value)) return(remove_sets(x, target$k))
  value <- if (inherits(value, "qorvex_index")) value else encode_value(value, FALSE, call)
  replace_sets(x, target, value, call)
}

assign_one <- function(x, i, value, call) {
  if (length(i) == 0L) too_few("OneIndex", i, call)
  if (length(i) > 1L) subscript_error("attempt to select more than one element in OneIndex", call)
  target <- targets(x, i, call)
  if (length(target$k) != 1L) too_few("OneIndex", i, call)
  if (is.null(value)) return(remove_sets(x, target$k))
  replace_sets(x, target, encode_value(value, TRUE, call), call)
}

# The positions that sets i take, beyond the end for new ones, and the names of
# the result.
targets <- function(x, i, call) {
  m <- set_count(x, call)
  nm <- .subset2(x, "names")
  if (anyNA(i)) subscript_error("NAs are not allowed in subscripted assignments", call)
  if (is.character(i)) {
    k <- match(i, nm)
    added <- unique(i[is.na(k)])
    k[is.na(k)] <- m + match(i[is.na(k)], added)
    return(list(k = k, names = c(nm %||% character(m), added)))
  }
  if (is.logical(i)) {
    k <- which(rep_len(i, max(m, length(i))))
  } else if (is.numeric(i) && !is.factor(i)) {
    k <- trunc(as.double(as_numbers(i)))
    if (anyNA(k)) subscript_error("NAs are not allowed in subscripted assignments", call)
    if (any(k < 0)) {
      if (any(k > 0)) subscript_error("can't mix positive and negative subscripts", call)
      k <- seq_len(m)[k]
    }
    k <- k[k >= 1]
  } else {
    subscript_error(sprintf("invalid subscript type '%s'", typeof(i)), call)
  }
  k <- as.integer(k)
  names <- if (!is.null(nm)) c(nm, character(max(m, k) - m))
  list(k = k, names = names)
}

# The sets to put in, as an index, with the encoder's refusals naming `value`.
encode_value <- function(value, one, call) {
  sets <- if (one) {
    list(value)
  } else if (is.list(value)) {
    unname(value)
  } else {
    as.list(as_numbers(value))
  }
  tryCatch(eliasFanoIndex(sets), error = function(e) {
    e$message <- if (one) {
      gsub("`x[[1]]`", "`value`", conditionMessage(e), fixed = TRUE)
    } else {
      gsub("`x[[", "`value[[", conditionMessage(e), fixed = TRUE)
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
  out <- c(unname(x), unname(value), eliasFanoIndex(list(numeric(0))))[map]
  names(out) <- target$names
  out
}

remove_sets <- function(x, k) {
  keep <- setdiff(seq_len(length(x)), k)
  x[keep]
}
