# The list verbs of an index of either backend, written once on the parent
# class in terms of the backends' primitives (R/00-class.R). Every verb names
# the user's call in its errors (entry_call(), found only for an error), and
# upgrades an index saved by an earlier version (as_sets()).

# x, which a verb was dispatched on: an index of either backend, or one saved
# by an earlier version as a list of fields, upgraded to the index in memory.
as_sets <- function(x, call = NULL) if (isS4(x)) x else as_index(x, call)

# Every set of x as a list, and the number of values of each.
all_sets <- function(x, call) sets_elements(x, call = call)

all_lengths <- function(x, call) sets_lengths(x, seq_len(sets_length(x, call)), call)

#' @export
length.qorvex_sets <- function(x) {
  sets_length(as_sets(x, entry_call()), entry_call())
}

#' @export
names.qorvex_sets <- function(x) {
  x <- as_sets(x, entry_call())
  sets_length(x, entry_call())
  sets_names(x)
}

#' @export
`$.qorvex_sets` <- function(x, name) {
  delayedAssign("call", entry_call())
  get_set(as_sets(x, call), name, dollar_exact(), call, dollar = TRUE)
}

#' @export
`[.qorvex_sets` <- function(x, i, j, ..., drop = TRUE) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  if (nargs() - (!missing(drop)) > 2L) no_dimensions(call)
  sets_length(x, call)
  if (missing(i)) return(sets_extract(x, call = call))
  sets_extract(x, positions(x, i, call), call)
}

#' @export
c.qorvex_sets <- function(..., recursive = FALSE, use.names = TRUE) {
  delayedAssign("call", entry_call())
  args <- list(...)
  keep <- !vapply(args, is.null, NA)
  arg_names <- names(args)
  # list arguments of logical sets alone count as integers beside integer sets
  logical <- vapply(args[keep], function(p) !isS4(p) && !inherits(p, "qorvex_index") && value_logical(p, FALSE), NA)
  parts <- lapply(which(keep), function(j) {
    p <- args[[j]]
    if (isS4(p) || inherits(p, "qorvex_index")) {
      p <- if (is_sets(p)) sets_extract(p, call = call) else as_index(p, call)
      check_index(p, call)
      return(p)
    }
    if (!is.list(p) || is.object(p)) {
      stop_bad_argument(sprintf(
        "Every argument must be a qorvex index, a list of sets or NULL, but argument %d is %s.",
        j, describe(p)
      ), call)
    }
    encode_value(p, FALSE, call, dots_name(call, j, length(args)))
  })
  out <- combine_indexes(parts, if (!is.null(arg_names)) arg_names[keep], logical = logical)
  if (recursive) return(unlist(all_sets(out, call), use.names = use.names))
  # as for lists, no sets have no names
  if (!use.names || length(attr(out, "width")) == 0L) names(out) <- NULL
  out
}

# The name of argument j of n to c() in `call`, as the user wrote it where it
# is a variable, else `..j`.
dots_name <- function(call, j, n) {
  a <- as.list(call)[-1L]
  if (!is.null(names(a))) a <- a[!names(a) %in% c("recursive", "use.names")]
  if (length(a) == n && is.symbol(a[[j]]) && !identical(a[[j]], quote(...))) as.character(a[[j]]) else sprintf("..%d", j)
}

#' @export
as.list.qorvex_sets <- function(x, ...) {
  delayedAssign("call", entry_call())
  all_sets(as_sets(x, call), call)
}

#' @method lengths qorvex_sets
#' @export
lengths.qorvex_sets <- function(x, use.names = TRUE) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  n <- all_lengths(x, call)
  # names(n) <- NULL would copy n
  if (use.names && !is.null(labels <- sets_names(x))) names(n) <- labels
  n
}

#' @method unlist qorvex_sets
#' @export
unlist.qorvex_sets <- function(x, recursive = TRUE, use.names = TRUE) {
  delayedAssign("call", entry_call())
  unlist(all_sets(as_sets(x, call), call), recursive, use.names)
}

#' @export
rep.qorvex_sets <- function(x, ...) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  m <- sets_length(x, call)
  k <- tryCatch(rep(seq_len(m), ...), error = function(e) stop_bad_argument(conditionMessage(e), call))
  out <- sets_extract(x, k, call)
  # as for lists, the sets that fill rep() of no sets are named "", not NA
  if (m == 0L && !is.null(names(out))) names(out) <- character(length(k))
  # rep_len() and rep.int() dispatch here too, and drop the names, as for lists
  from <- sys.parent()
  if (from > 0L && (identical(sys.function(from), base::rep_len) || identical(sys.function(from), base::rep.int))) {
    names(out) <- NULL
  }
  out
}

#' @export
is.na.qorvex_sets <- function(x) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  # a set is never a single NA
  out <- logical(sets_length(x, call))
  names(out) <- sets_names(x)
  out
}

#' @export
anyNA.qorvex_sets <- function(x, recursive = FALSE) {
  delayedAssign("call", entry_call())
  sets_length(as_sets(x, call), call) < 0L
}

#' @export
duplicated.qorvex_sets <- function(x, incomparables = FALSE, ...) {
  delayedAssign("call", entry_call())
  duplicated(unname(all_sets(as_sets(x, call), call)), incomparables, ...)
}

#' @export
anyDuplicated.qorvex_sets <- function(x, incomparables = FALSE, ...) {
  delayedAssign("call", entry_call())
  anyDuplicated(unname(all_sets(as_sets(x, call), call)), incomparables, ...)
}

#' @export
unique.qorvex_sets <- function(x, incomparables = FALSE, ...) {
  delayedAssign("call", entry_call())
  x <- as_sets(x, call)
  keep <- !duplicated(unname(all_sets(x, call)), incomparables, ...)
  out <- sets_extract(x, which(keep), call)
  names(out) <- NULL
  out
}

#' @export
xtfrm.qorvex_sets <- function(x) {
  stop_bad_argument("A qorvex index cannot be sorted or ordered: its sets have no order.", entry_call())
}

#' @export
as.character.qorvex_sets <- function(x, ...) {
  stop_bad_argument(
    "A qorvex index cannot be converted to character: `format(x)` formats its sets.", entry_call()
  )
}

#' @export
all.equal.qorvex_sets <- function(target, current, ...) {
  delayedAssign("call", entry_call())
  if (is_sets(current)) current <- all_sets(current, call)
  all.equal(all_sets(as_sets(target, call), call), current, ...)
}

#' @export
cbind.qorvex_sets <- function(..., deparse.level = 1) {
  args <- bind_args(substitute(list(...)), list(...), deparse.level, entry_call())
  do.call(cbind, c(args, deparse.level = 0))
}

#' @export
rbind.qorvex_sets <- function(..., deparse.level = 1) {
  args <- bind_args(substitute(list(...)), list(...), deparse.level, entry_call())
  do.call(rbind, c(args, deparse.level = 0))
}

# The arguments with each index as its list of sets, named as cbind() names them.
bind_args <- function(exprs, args, deparse.level, call) {
  exprs <- as.list(exprs)[-1L]
  tags <- names(exprs) %||% character(length(exprs))
  symbols <- !nzchar(tags) & vapply(exprs, is.symbol, NA) & deparse.level >= 1
  tags[symbols] <- vapply(exprs[symbols], as.character, "")
  args <- lapply(args, function(p) {
    if (is_sets(p) || inherits(p, "qorvex_index")) all_sets(as_sets(p, call), call) else p
  })
  names(args) <- if (any(nzchar(tags))) tags
  args
}

#' @export
with.qorvex_sets <- function(data, expr, ...) {
  delayedAssign("call", entry_call())
  data <- all_sets(as_sets(data, call), call)
  eval(substitute(expr), data, enclos = parent.frame())
}

#' @export
as.data.frame.qorvex_sets <- function(x, ...) {
  delayedAssign("call", entry_call())
  as.data.frame(all_sets(as_sets(x, call), call), ...)
}

#' @importFrom utils relist
#' @export
relist.qorvex_sets <- function(flesh, skeleton) {
  delayedAssign("call", entry_call())
  utils::relist(flesh, all_sets(as_sets(skeleton, call), call))
}
