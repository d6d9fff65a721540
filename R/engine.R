# The native engine, from the qorvexcore package: its calls with qorvex's
# conditions, and an index's sets through it.

#' @importFrom qorvexcore qc_build qc_count qc_decode qc_decode_sets qc_samples qc_adler32 qc_crc32 qc_read_at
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

# The values of set k of index x, as its type, and sets k as a list
# (R/index-read.R).
engine_set <- function(x, k, call = NULL) decode_set(x, k, call)

engine_sets <- function(x, k, call = NULL) read_sets(x, k, call)

# The index of a list of plain sets (integer, logical, double or integer64
# vectors) at widths l (NULL for the smallest), as eliasFanoIndex() makes it.
engine_index <- function(x, l = NULL, call = NULL) {
  p <- engine(qc_build(x, l, sample_every, sample_bytes), call)
  wide <- vapply(x, is_integer64, NA, USE.NAMES = FALSE)
  types <- vapply(x, typeof, "", USE.NAMES = FALSE)
  type <- if (length(x) > 0L && all(wide)) {
    "integer64"
  } else if (!any(types == "double") && any(types == "integer")) {
    "integer"
  } else {
    "double"
  }
  smp <- p$samples
  known <- lapply(seq_along(smp$set), function(e) {
    len <- ceiling(smp$n[e] / smp$every) + ceiling(smp$zeros[e] / smp$every)
    list(set = smp$set[e], pos = smp$pos[smp$at[e] + seq_len(len)])
  })
  new_index(p$bits, p$sizes, p$width, names(x), type, p$n, known = known)
}
