#' The number of threads
#'
#' Reading a large set (about a quarter of a million values and more), from
#' memory or from a file, decodes it in runs on several threads, and checks
#' the checksum of a large block of a file likewise; an AND that looks many
#' values up in a large set of a file reads the pieces it needs on them too.
#' `eliasFanoThreads()`
#' gives or sets how many threads that work may use. By default it is half
#' the machine's logical cores, at most `OMP_THREAD_LIMIT` where that is set,
#' and at most 2 where `_R_CHECK_LIMIT_CORES_` is set (as
#' `R CMD check --as-cran` does); the option `qorvex.threads`, where set when
#' qorvex is loaded, takes its place. Every answer and every error is the same
#' on any number of threads; the threads never call R. Where the engine was
#' built with OpenMP, they are OpenMP's, kept from one read to the next (as
#' data.table's and fst's are); a child that `parallel::mclapply()` forks
#' starts threads of its own.
#'
#' @param n The number of threads from now on: a whole number from 1 to 1024
#'   (a double, an integer or a `bit64::integer64`),
#'   or `NULL` to leave it as it is.
#' @return The number of threads before the call (invisibly where `n` is
#'   given).
#' @export
#' @examples
#' eliasFanoThreads()
#' old <- eliasFanoThreads(1)
#' ix <- eliasFanoIndex(list(seq(0, 1e6, by = 3)))
#' length(ix[[1]])
#' eliasFanoThreads(old)
eliasFanoThreads <- function(n = NULL) {
  if (is.null(n)) return(qorvexcore::qc_threads())
  if (is_integer64(n)) n <- integer64_as_double(n)
  if (!is.numeric(n) || is.object(n) || length(n) != 1L || is.na(n) || n < 1 || n > 1024 || n != trunc(n)) {
    what <- if (is.numeric(n) && !is.object(n) && length(n) == 1L && !is.na(n)) show_number(n) else what_is(n)
    stop_bad_argument(sprintf("`n` must be a whole number from 1 to 1024, but is %s.", what), sys.call())
  }
  invisible(qorvexcore::qc_threads(n))
}

# A bad option is a warning, so that the package still loads.
.onLoad <- function(libname, pkgname) {
  n <- getOption("qorvex.threads")
  if (!is.null(n)) {
    tryCatch(eliasFanoThreads(n), qorvex_error = function(e) {
      warning(sprintf("The option `qorvex.threads` is ignored: %s", sub("^`n`", "it", conditionMessage(e))), call. = FALSE)
    })
  }
}
