# Subscripts: positions and names of sets normalised in one place, so that
# `[[`, `[`, `$` and the replacements of both backends agree, and one set
# read by subscript as `[[` reads it, through the backend's primitives.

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

# A vector of two positions or names digs into a set, as for lists: ix[[c(k, j)]]
# is ix[[k]][[j]].
digs <- function(i) length(i) > 1L && (is.numeric(i) || is.character(i)) && !is.object(i)

# One set of x by subscript i, as `[[` takes it. Each backend's `[[` puts its
# fast path first and then calls this.
get_set <- function(x, i, exact, call) {
  sets_length(x, call)
  if (digs(i)) return(dig(x, i, call, exact))
  k <- one_position(x, i, call, exact)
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
