# How an index of either backend shows: print() and show() give one line, and
# format(), summary() and str() give what they give on its list of sets.

#' @export
format.qorvex_sets <- function(x, ...) {
  delayedAssign("call", entry_call())
  format(all_sets(as_sets(x, call), call), ...)
}

#' @export
summary.qorvex_sets <- function(object, ...) {
  delayedAssign("call", entry_call())
  object <- as_sets(object, call)
  # the list's summary needs only each set's length, class and mode
  like <- lapply(all_lengths(object, call), seq_len)
  if (attr(object, "type") == "integer64") like <- lapply(like, `class<-`, "integer64")
  names(like) <- sets_names(object)
  summary(like, ...)
}

#' @importFrom utils str
#' @export
str.qorvex_sets <- function(object, list.len = 99L, ...) {
  delayedAssign("call", entry_call())
  object <- as_sets(object, call)
  m <- sets_length(object, call)
  cat(sets_title(object, m), "\n", sep = "")
  shown <- seq_len(min(m, list.len))
  if (length(shown) > 0L) {
    utils::str(sets_elements(object, shown, call), no.list = TRUE, list.len = list.len, ...)
  }
  if (m > list.len) cat(" [list output truncated]\n")
  invisible()
}

#' @export
print.qorvex_sets <- function(x, ...) {
  delayedAssign("call", entry_call())
  cat(sets_summary(as_sets(x, call), call), "\n", sep = "")
  invisible(x)
}

#' @rdname qorvex_index
#' @param object A `qorvex_index` or an opened index.
#' @export
setMethod("show", "qorvex_sets", function(object) {
  cat(sets_summary(object, entry_call()), "\n", sep = "")
  invisible(object)
})
