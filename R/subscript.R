# Subscripts: positions and names of sets normalised in one place, so that
# `[[`, `[`, `$` and the replacements of both backends agree, and one set
# read by subscript as `[[` reads it, through the backend's primitives.

# I() changes nothing that a subscript means.
drop_asis <- function(i) {
  if (inherits(i, "AsIs")) oldClass(i) <- setdiff(oldClass(i), "AsIs")
  i
}

# A factor by its codes and an integer64 by its numbers, as positions.
subscript_numbers <- function(i) {
  i <- drop_asis(i)
  if (is.factor(i)) return(as.integer(unclass(i)))
  if (is_integer64(i)) return(integer64_as_double(i))
  if (is.object(i) && (is.double(i) || is.integer(i))) return(as.vector(unclass(i)))
  i
}

# The position of one set, with the errors of base R's `[[` for lists, or NULL
# for a name that is not there or NA. A name matches exactly, or where `exact`
# is not TRUE, also as a unique prefix; as for lists, `$` takes a set named NA
# as named "NA", and a partial `[[` passes over it.
one_position <- function(x, i, call, exact = TRUE, dollar = FALSE) {
  m <- set_count(x, call)
  if (is.numeric(i) && length(i) == 1L && !is.na(i) && i >= 1 && i < m + 1 && !is.object(i)) {
    return(as.integer(i))
  }
  if (is.character(i) && length(i) == 1L && !is.object(i) && !is.na(i) && isTRUE(exact)) {
    return(if (is.na(k <- name_match(i, set_labels(x)))) NULL else k)
  }
  # as for lists, a symbol is a name
  if (is.symbol(i)) i <- as.character(i)
  i <- subscript_numbers(i)
  if (length(i) == 0L) too_few("get1index", i, call)
  if (length(i) > 1L) {
    if (is.logical(i)) too_few("integerOneIndex", i, call)
    subscript_error("attempt to select more than one element in vectorIndex", call)
  }
  if (is.atomic(i) && is.na(i)) return(NULL)
  if (is.character(i)) {
    labels <- set_labels(x)
    # as for lists, "" names no set
    k <- name_match(i, labels)
    if (is.na(k) && !isTRUE(exact)) {
      if (!dollar) labels[is.na(labels)] <- ""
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
  # a few names are found one by one, in time that does not grow with the names of x
  if (length(i) <= few_names && !is.null(labels)) {
    return(vapply(i, function(s) if (is.na(s) || s == "") NA_integer_ else one_name(s, labels), 1L,
      USE.NAMES = FALSE))
  }
  k <- match(i, labels)
  k[is.na(i) | i == ""] <- NA_integer_
  k
}

few_names <- 16L

# The first set named i: the engine finds an ASCII or UTF-8 name through the
# tables it keeps of the names looked up in lately, without passing over every
# name; names that only R's comparison of strings can match are compared one by
# one, as base R does.
one_name <- function(i, labels) {
  if (is.null(labels)) return(NA_integer_)
  k <- qc_match_name(labels, i)
  if (is.na(k)) return(which(labels == i)[1L])
  if (k == 0) NA_integer_ else as.integer(k)
}

# The positions of sets i: positive numbers, names, negatives or a logical; NA
# for a name that is not there, a position beyond the end or NA.
positions <- function(x, i, call) {
  m <- set_count(x, call)
  # min() and max() rather than a comparison of every element, which copies i twice
  if (is.numeric(i) && !is.object(i) && !anyNA(i) && (length(i) == 0L || (min(i) >= 1 && max(i) < m + 1))) {
    return(as.integer(i))
  }
  i <- subscript_numbers(i)
  if (is.character(i)) return(name_match(i, set_labels(x)))
  if (!(is.numeric(i) || is.logical(i) || is.null(i))) {
    subscript_error(sprintf("invalid subscript type '%s'", typeof(i)), call)
  }
  tryCatch(seq_len(m)[i], error = function(e) subscript_error(conditionMessage(e), call))
}

# A vector of two positions or names digs into a set, as for lists: ix[[c(k, j)]]
# is ix[[k]][[j]], whatever attributes or class (AsIs, a factor, integer64) i has.
digs <- function(i) {
  length(i) > 1L && (is.numeric(i) || is.character(i) || is.factor(i)) && !is.list(i)
}

# `$` matches partially, with a warning where R's option asks for one.
dollar_exact <- function() if (isTRUE(getOption("warnPartialMatchDollar"))) NA else FALSE

# One set of x by subscript i, as `[[` takes it. Each backend's `[[` puts its
# fast path first and then calls this.
get_set <- function(x, i, exact, call, dollar = FALSE) {
  sets_length(x, call)
  if (digs(i)) return(dig(x, as.vector(subscript_numbers(i)), call, exact))
  k <- one_position(x, i, call, exact, dollar)
  if (is.null(k)) return(NULL)
  sets_element(x, k, call)
}

dig <- function(x, i, call, exact) {
  k <- one_position(x, i[[1L]], call, exact)
  if (is.null(k)) out_of_bounds(call)
  if (length(i) > 2L) subscript_error("recursive indexing failed at level 2\n", call)
  v <- sets_element(x, k, call)
  tryCatch(v[[i[[2L]]]], error = function(e) subscript_error(conditionMessage(e), call))
}
