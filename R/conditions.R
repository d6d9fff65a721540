# Conditions: one function per kind of error, so that each message is worded
# once and every error carries its class and the user's call. Every error of
# the package has the class "qorvex_error".

stop_qorvex <- function(message, class = NULL, call = NULL) {
  stop(errorCondition(message, class = c(class, "qorvex_error"), call = user_call(call)))
}

# An argument that is not what the function takes.
stop_bad_argument <- function(message, call) {
  stop_qorvex(message, "qorvex_bad_argument", call)
}

# An index whose slots or bytes do not hold sets.
damaged <- function(what, call) {
  stop_qorvex(paste0("`x` is not a valid qorvex index: ", what, "."), "qorvex_damaged_index", call)
}

# A file, or a set of an opened file, that does not hold a valid index.
stop_damaged_file <- function(message, call, class = NULL) {
  stop_qorvex(message, c(class, "qorvex_damaged_file", "qorvex_damaged_index"), call)
}

# A file that cannot be read or written: `path` as the user gave it, with the
# system's reason.
stop_file_system <- function(message, call, class = NULL) {
  stop_qorvex(message, c(class, "qorvex_file_error"), call)
}

# An error of a subscript, worded and classed as base R's for lists.
subscript_error <- function(message, call, class = NULL) {
  stop(errorCondition(message, class = class, call = user_call(call)))
}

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

no_dimensions <- function(call) subscript_error("incorrect number of dimensions", call)

# A replacement in an index that cannot be changed.
stop_read_only <- function(call) {
  stop_bad_argument(
    "A file index cannot be changed: read it into memory with `ix[]` or eliasFanoRead() first.", call
  )
}

# The call of the method that calls this, as the user wrote it, or where base
# R reached the method from inside its own functions (lengths(), unlist(),
# paste(), order(), rev(), head(), lapply()...), the call of the outermost of
# them: lengths(ix) rather than lengths(x, use.names), rev(ix) rather than
# x[length(x):1L]. What eval() runs is the user's code. Methods take it
# unforced (an argument, or delayedAssign()), so that it is found only for an
# error.
entry_call <- function() {
  f <- sys.parent()
  parents <- sys.parents()
  repeat {
    p <- parents[f]
    if (p <= 0L || p >= f || !from_r(sys.function(p))) break
    f <- p
  }
  call <- sys.call(f)
  generic <- get0(".Generic", envir = sys.frame(f), inherits = FALSE)
  if (is.character(generic) && length(generic) == 1L && is.call(call)) call[[1L]] <- as.name(generic)
  call
}

r_namespaces <- c("base", "utils", "stats", "methods")

from_r <- function(fun) {
  !is.primitive(fun) && !identical(fun, base::eval) &&
    isNamespace(env <- topenv(environment(fun))) && getNamespaceName(env) %in% r_namespaces
}

# The call as the user wrote it: x[[i]] rather than `[[.qorvex_index`(x, i).
user_call <- function(call) {
  if (is.call(call) && is.name(call[[1L]])) {
    head <- as.character(call[[1L]])
    if (grepl("\\.qorvex_(index|file_index|sets)$", head)) {
      call[[1L]] <- as.name(sub("\\.qorvex_(index|file_index|sets)$", "", head))
    }
  }
  # a replacement's value shows as its name, not as all of its contents, and
  # so does an index given as itself (auto-printing calls show() so)
  if (is.call(call) && "value" %in% names(call)) call[["value"]] <- as.name("value")
  if (is.call(call)) {
    for (j in which(vapply(as.list(call)[-1L], isS4, NA))) call[[j + 1L]] <- as.name("x")
  }
  call
}
