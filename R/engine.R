# The native engine, from the qorvexcore package: its calls with qorvex's
# conditions, and indexes built through it (reads are in R/index-read.R).

#' @importFrom qorvexcore qc_build qc_build_columns qc_check qc_count qc_decode qc_decode_sets qc_lookup qc_match_name qc_samples qc_adler32 qc_crc32 qc_read_at
#' @importFrom qorvexcore qc_gather qc_append qc_join qc_sound
NULL

# Evaluates an engine call; its errors are raised as qorvex's, with the user's
# call: bytes that hold no set as a damaged index, a failing file as a
# file-system error, anything else as a bad argument.
engine <- function(expr, call) {
  withCallingHandlers(expr, qorvexcore_error = function(e) engine_error(e, call))
}

engine_error <- function(e, call) {
  message <- conditionMessage(e)
  if (inherits(e, "qorvexcore_damage_error")) damaged(message, call)
  if (inherits(e, "qorvexcore_system_error")) stop_file_system(message, call)
  stop_bad_argument(message, call)
}

# The index of a list of sets (integer, logical, raw, double, complex or
# integer64 vectors) at widths l (NULL for the smallest), with their names.
engine_index <- function(x, l = NULL, call = NULL) {
  engine_packed(engine_numbers(x, qc_build(x, l, sample_every, sample_bytes), call), names(x))
}

# The index of the columns of a column-compressed sparse matrix, each the rows
# (from 1) of its entries that are stored and not zero.
engine_columns <- function(x, l = NULL, call = NULL) {
  values <- if (methods::.hasSlot(x, "x")) x@x
  p <- engine(qc_build_columns(x@i, x@p, values, l, sample_every, sample_bytes), call)
  engine_packed(p, x@Dimnames[[2L]])
}

# The widths of sets x, once the engine has checked them as it would build them.
engine_check <- function(x, l = NULL, call = NULL) {
  engine_numbers(x, qc_check(x, l), call)
}

# An engine call on sets x, where a set that is not a vector of numbers, or is
# of a class that its numbers alone do not keep (the first, as the engine
# checks them in order), is refused in qorvex's words.
engine_numbers <- function(x, expr, call) {
  engine(withCallingHandlers(expr, qorvexcore_type_error = function(e) {
    numbers <- vapply(x, function(v) typeof(v) %in% accepted_types && (!is.object(v) || inherits(v, number_classes)),
      NA, USE.NAMES = FALSE)
    k <- match(FALSE, numbers)
    not_numbers(k, x[[k]], call, names(x)[k])
  }), call)
}

# Classes whose sets mean their numbers, as the engine takes them: integer64 is
# read by value, and Date and POSIXct give their days and seconds (the class is
# not kept). A factor's codes or a difftime's numbers without its units would
# lose what they mean.
number_classes <- c("integer64", "Date", "POSIXct")

engine_packed <- function(p, labels) {
  new_index(p$bits, p$sizes, p$width, labels, p$type, samples = if (length(p$samples) > 0L) p$samples)
}
