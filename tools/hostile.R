# Seeded hostile-input run: generated arguments of every R type through the
# three routines, directly with .Call and through the R functions. Each call
# must return a well-formed result or signal an R error with a message, and
# leave its arguments as they were. Run by `make sanitize` under a memory limit.
suppressPackageStartupMessages(library(qorvex))
set.seed(20261220)
calls <- as.integer(Sys.getenv("QORVEX_HOSTILE_CALLS", "10500"))

setClass("qorvexHostile", representation(x = "numeric"))
numbers <- c(
  NA, NaN, Inf, -Inf, -0, 0, 0.5, 1, 1.5, 2, 3, 7, 30, 31, 32, 52, 53, 54, 63, 64,
  2^31 - 1, 2^31, 2^31 + 1, 2^32, 2^53, 1e300, -1, -0.5, -2^31, -1e300, 1e6
)
widths <- c(0, 1, 2, 5, 11, 30, 31, 32, 40, 53, 64, 1e3, 2^31 - 1, 2^31, -1, -0.5, NA, NaN, Inf, 1.5)

pick <- function(v, n = 1) v[sample.int(length(v), n, replace = TRUE)]
some_length <- function() pick(c(0, 1, 1, 2, 3, 10, 100, 1000))

sorted_set <- function() {
  n <- some_length()
  sort(floor(runif(n, 0, pick(c(2, 100, 1e4, 1e6, 2^31)))))
}

atomic <- function() {
  n <- some_length()
  switch(sample.int(9, 1),
    NULL,
    sample(c(TRUE, FALSE, NA), n, TRUE),
    sample(c(-3L, 0L, 1L, 5L, NA, .Machine$integer.max), n, TRUE),
    pick(numbers, n),
    complex(real = pick(numbers, n), imaginary = pick(c(0, 1), n)),
    sample(c("a", "1", NA, ""), n, TRUE),
    as.raw(sample(0:255, n, TRUE)),
    sorted_set(),
    sorted_set() + 0.25
  )
}

other <- function() {
  switch(sample.int(11, 1),
    list(),
    data.frame(a = 1:3, b = c(2, 2, 9)),
    factor(sample(letters[1:3], some_length(), TRUE)),
    new.env(),
    function(x) x,
    sum,
    new("externalptr"),
    new("qorvexHostile", x = 1:3),
    quote(stop("evaluated")),
    as.name("undefined_symbol"),
    expression(1 + 1)
  )
}

decorate <- function(x) {
  if (is.null(x) || is.environment(x) || is.function(x) || typeof(x) %in% c("externalptr", "S4", "symbol")) {
    return(x)
  }
  switch(sample.int(5, 1),
    x,
    structure(x, class = "qorvex_thing"),
    { if (length(x) > 0) names(x) <- paste0("n", seq_along(x)); x },
    structure(x, extra = "attribute"),
    if (is.atomic(x) && length(x) == 4) matrix(x, 2) else x
  )
}

value <- function() decorate(if (runif(1) < 0.75) atomic() else other())

set_list <- function() {
  k <- pick(c(0, 1, 2, 5, 20))
  lapply(seq_len(k), function(i) if (runif(1) < 0.7) sorted_set() else value())
}

encoded <- function() {
  x <- list(sorted_set())
  l <- max(eliasFanoWidth(x), pick(c(0, 1, 5, 11, 31, 40)))
  e <- eliasFanoCoding(x, l)
  H <- e$H[[1]]
  L <- e$L[[1]]
  switch(sample.int(5, 1),
    list(H, L, l),
    list(H, L[seq_len(max(0, length(L) - 1))], l),
    list(c(H, NA, TRUE), L, pick(widths)),
    list(H, c(L, NA, 1), l),
    list(value(), value(), value())
  )
}

# version 2 writes ALTREP objects as their plain values
snapshot <- function(args) serialize(args, NULL, version = 2)

well_formed <- function(routine, args, out) {
  switch(routine,
    int2bin = is.logical(out) && is.null(attributes(out)) && length(out) <= 31 && !anyNA(out),
    coding = {
      k <- length(if (is.list(args[[1]])) args[[1]] else as.list(args[[1]]))
      is.list(out) && identical(names(attributes(out)), "names") &&
        identical(names(out), c("H", "L")) &&
        all(vapply(out, function(s) is.list(s) && is.null(attributes(s)) && length(s) == k, NA)) &&
        all(vapply(c(out$H, out$L), function(v) {
          is.logical(v) && is.null(attributes(v)) && !anyNA(v)
        }, NA))
    },
    decoding = is.double(out) && is.null(attributes(out)) &&
      length(out) == sum(suppressWarnings(as.logical(args[[1]])) %in% c(TRUE, NA))
  )
}

# environments, closures and external pointers do not survive a copy identical
holds_reference <- function(x) {
  if (is.environment(x) || typeof(x) %in% c("externalptr", "closure")) return(TRUE)
  is.list(x) && any(vapply(x, holds_reference, NA))
}

routines <- c("int2bin", "coding", "decoding")
direct <- list(
  int2bin = function(a) .Call("_qorvex_int2bin", a[[1]], PACKAGE = "qorvex"),
  coding = function(a) .Call("_qorvex_eliasFanoCoding", a[[1]], a[[2]], PACKAGE = "qorvex"),
  decoding = function(a) .Call("_qorvex_eliasFanoDecoding", a[[1]], a[[2]], a[[3]], PACKAGE = "qorvex")
)
wrapped <- list(
  int2bin = function(a) int2bin(a[[1]]),
  coding = function(a) eliasFanoCoding(a[[1]], a[[2]]),
  decoding = function(a) eliasFanoDecoding(a[[1]], a[[2]], a[[3]])
)

generate <- function(routine) {
  switch(routine,
    int2bin = list(if (runif(1) < 0.5) pick(numbers) else value()),
    coding = {
      x <- switch(sample.int(4, 1), set_list(), set_list(), value(), decorate(set_list()))
      k <- length(x)
      l <- switch(sample.int(4, 1),
        pick(widths, k), pick(widths[1:8], max(0, k - 1)), value(), pick(widths[1:10], k + 2)
      )
      list(x, l)
    },
    decoding = if (runif(1) < 0.6) encoded() else list(value(), value(), if (runif(1) < 0.5) pick(widths) else value())
  )
}

tally <- c(results = 0, errors = 0)
failures <- character(0)
started <- Sys.time()
for (i in seq_len(calls)) {
  routine <- routines[(i - 1L) %% 3L + 1L]
  args <- generate(routine)
  before <- snapshot(args)
  copies <- unserialize(before)
  how <- if (i %% 2L == 0L) direct else wrapped
  out <- tryCatch(
    suppressWarnings(how[[routine]](args)),
    error = function(e) e
  )
  problem <- NULL
  if (inherits(out, "error")) {
    tally[["errors"]] <- tally[["errors"]] + 1
    msg <- conditionMessage(out)
    if (!is.character(msg) || length(msg) != 1 || !nzchar(msg)) problem <- "an error without a message"
  } else {
    tally[["results"]] <- tally[["results"]] + 1
    if (!isTRUE(well_formed(routine, args, out))) problem <- "a malformed result"
  }
  plain <- !holds_reference(args)
  if (!identical(snapshot(args), before) || (plain && !identical(args, copies))) {
    problem <- c(problem, "changed arguments")
  }
  if (length(problem) > 0) {
    failures <- c(failures, sprintf("call %d (%s): %s", i, routine, paste(problem, collapse = ", ")))
  }
}
cat(sprintf(
  "%d hostile calls in %.1f s: %d results, %d R errors, %d problems\n",
  calls, as.numeric(Sys.time() - started, units = "secs"), tally[["results"]], tally[["errors"]],
  length(failures)
))
if (length(failures) > 0) {
  writeLines(utils::head(failures, 20))
  quit(status = 1)
}
