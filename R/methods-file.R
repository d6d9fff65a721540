# The index opened from files, one backend of the parent class
# (R/00-class.R): its primitives, read through the reading interface of
# R/file.R, and `[[` with its fast path first. It cannot be changed.

#' @rdname eliasFanoFile
#' @section List functions:
#' An opened index is of class `qorvex_file_index`, which extends the virtual
#' class `qorvex_sets`, as [qorvex_index] does: the list functions are those
#' of the index in memory.
#' `c()`, `cbind()`, `rbind()`, `rep()`, `rev()`, `head()`, `tail()`,
#' `unique()`, `duplicated()`, `anyDuplicated()`, `is.na()`, `anyNA()`,
#' `format()`, `summary()`, `all.equal()`, `with()`, `relist()` and
#' `as.data.frame()` on an opened index give what they give on the index in
#' memory (an index in memory where that gives an index); `sort()`,
#' `order()`, `xtfrm()`, `as.character()`, `paste()` and `toString()` stop,
#' and so does `length(x) <- n`, as every replacement does.
#' @name eliasFanoFile
NULL

# Primitives --------------------------------------------------------------

#' @export
sets_length.qorvex_file_index <- function(x, call) file_count(x, call)

#' @export
sets_names.qorvex_file_index <- function(x) set_labels(x)

#' @export
sets_element.qorvex_file_index <- function(x, k, call) file_set(x, k, call)

#' @export
sets_elements.qorvex_file_index <- function(x, k, call) {
  if (missing(k)) file_sets(x, call) else file_sets(x, call, k)
}

#' @export
sets_lengths.qorvex_file_index <- function(x, k, call) file_counts(x, call, k)

#' @export
sets_extract.qorvex_file_index <- function(x, k, call) {
  if (missing(k)) k <- seq_len(file_count(x, call))
  file_take(x, k, call)
}

#' @export
sets_mutable.qorvex_file_index <- function(x) FALSE

# <qorvex file index: 3 sets, integer, 1 file, 215 B>
#' @export
sets_summary.qorvex_file_index <- function(x, call) {
  m <- file_count(x, call)
  files <- length(attr(x, "paths"))
  size <- format(structure(sum(attr(x, "file_bytes")), class = "object_size"), units = "auto", standard = "SI")
  sprintf("<qorvex file index: %s set%s, %s, %s file%s, %s>", format(m, big.mark = ","),
    if (m == 1L) "" else "s", attr(x, "type"), format(files, big.mark = ","),
    if (files == 1L) "" else "s", size)
}

#' @export
sets_title.qorvex_file_index <- function(x, m) {
  files <- length(attr(x, "paths"))
  paste0("qorvex file index of ", m, " set", if (m != 1L) "s", " in ", files, " file", if (files != 1L) "s")
}

# Subscripts --------------------------------------------------------------

#' @export
`[[.qorvex_file_index` <- function(x, i, ..., exact = TRUE) {
  if (missing(i)) return(NULL)
  delayedAssign("call", entry_call())
  # a plain position or name of a small set: the engine reads and checks it,
  # and the path below names what it finds damaged
  if (...length() == 0L && (missing(exact) || !is.character(i))) {
    v <- file_query(5L, x, i, NULL, NULL, get_set(x, i, exact, call))
    if (!is.null(v)) return(v)
  }
  # one plain position in range: file_set() checks what it reads
  if (is.numeric(i) && length(i) == 1L && !is.object(i) && !is.na(i) && i >= 1 &&
    i < length(attr(x, "start")) && ...length() == 0L && isS4(x)) {
    return(file_set(x, as.integer(i), call))
  }
  if (...length() > 0L) subscript_error("incorrect number of subscripts", call)
  get_set(x, i, exact, call)
}

#' @export
`$.qorvex_file_index` <- function(x, name) {
  delayedAssign("call", entry_call())
  # a name as it stands comes before a partial match
  v <- file_query(5L, x, name, NULL, NULL, get_set(x, name, TRUE, call))
  if (!is.null(v)) return(v)
  get_set(as_sets(x, call), name, dollar_exact(), call, dollar = TRUE)
}
