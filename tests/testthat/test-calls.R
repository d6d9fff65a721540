cnd <- function(expr) tryCatch(expr, error = identity)

test_that("conversion failures have Rcpp's messages", {
  extent <- "Expecting a single value: [extent=%d]."
  type <- "Not compatible with requested type: [type=%s; target=%s]."
  as_list <- "Could not convert using R function: as.list."
  local_bad_as_list()
  bad <- structure(1, class = "qorvex_bad")
  cases <- list(
    list(quote(int2bin(NULL)), sprintf(extent, 0)),
    list(quote(int2bin(integer(0))), sprintf(extent, 0)),
    list(quote(int2bin(1:2)), sprintf(extent, 2)),
    list(quote(int2bin("5")), sprintf(type, "character", "integer")),
    list(quote(int2bin(c("5", "6"))), sprintf(extent, 2)),
    list(quote(int2bin(list(1))), sprintf(type, "list", "integer")),
    list(quote(int2bin(sum)), sprintf(type, "builtin", "integer")),
    list(quote(int2bin(function() 1)), sprintf(type, "closure", "integer")),
    list(quote(eliasFanoCoding(list(1), NULL)), sprintf(type, "NULL", "double")),
    list(quote(eliasFanoCoding(list(1), "1")), sprintf(type, "character", "double")),
    list(quote(eliasFanoCoding(list("1"), 1)), sprintf(type, "character", "double")),
    list(quote(eliasFanoCoding(list(NULL), 1)), sprintf(type, "NULL", "double")),
    list(quote(eliasFanoCoding(list(list(1)), 1)), sprintf(type, "list", "double")),
    list(quote(eliasFanoCoding(bad, 1)), as_list),
    list(quote(eliasFanoCoding(bad, "a")), sprintf(type, "character", "double")),
    list(quote(eliasFanoDecoding("a", TRUE, 1)), sprintf(type, "character", "logical")),
    list(quote(eliasFanoDecoding(TRUE, "a", 1)), sprintf(type, "character", "logical")),
    list(quote(eliasFanoDecoding("a", "b", 1:2)), sprintf(extent, 2)),
    list(quote(eliasFanoDecoding("a", "b", NULL)), sprintf(extent, 0)),
    list(quote(eliasFanoDecoding(TRUE, TRUE, "1")), sprintf(type, "character", "integer"))
  )
  for (case in cases) {
    e <- cnd(eval(case[[1]]))
    label <- deparse(case[[1]])
    expect_identical(class(e)[1], "Rcpp::not_compatible", label = label)
    expect_identical(conditionMessage(e), case[[2]], label = label)
    expect_identical(conditionCall(e), case[[1]], label = label)
  }
})

test_that("codec errors are conditions of the exception's type with the user's call", {
  cases <- list(
    list(quote(eliasFanoCoding(list(c(2, 1)), 1)), "std::invalid_argument"),
    list(quote(eliasFanoCoding(list(1), NA)), "std::invalid_argument"),
    list(quote(eliasFanoCoding(list(2^31 - 1), 0)), "std::length_error"),
    list(quote(eliasFanoDecoding(TRUE, logical(0), 1)), "std::length_error"),
    list(quote(eliasFanoDecoding(TRUE, TRUE, -1)), "std::invalid_argument")
  )
  for (case in cases) {
    e <- cnd(eval(case[[1]]))
    expect_identical(class(e), c(case[[2]], "C++Error", "error", "condition"))
    expect_identical(conditionCall(e), case[[1]])
    expect_true(nzchar(conditionMessage(e)))
  }
})

test_that("a caught condition has Rcpp's class, the user's call and cppstack", {
  e <- cnd(int2bin("a"))
  expect_identical(
    class(e), c("Rcpp::not_compatible", "C++Error", "error", "condition")
  )
  expect_identical(conditionCall(e), quote(int2bin("a")))
  expect_identical(names(unclass(e)), c("message", "call", "cppstack"))
  expect_null(e$cppstack)

  f <- function(z) eliasFanoCoding(list(c(2, 1)), z)
  e <- cnd(f(1))
  expect_identical(class(e), c("std::invalid_argument", "C++Error", "error", "condition"))
  expect_identical(conditionCall(e), quote(eliasFanoCoding(list(c(2, 1)), z)))
  # a direct .Call reports the closure that made it
  g <- function() .Call("_qorvex_int2bin", "a", PACKAGE = "qorvex")
  expect_identical(conditionCall(cnd(g())), quote(g()))
})

test_that("arguments are converted last first", {
  e <- cnd(eliasFanoDecoding(sum, "b", 1:3))
  expect_identical(conditionMessage(e), "Expecting a single value: [extent=3].")
  e <- cnd(eliasFanoDecoding(sum, "b", 1))
  expect_match(conditionMessage(e), "type=character", fixed = TRUE)
  e <- cnd(eliasFanoCoding(list("x"), "b"))
  expect_match(conditionMessage(e), "type=character; target=double", fixed = TRUE)
})

test_that("non-list first arguments go through as.list from the global env", {
  expect_identical(
    eliasFanoCoding(c(1, 5, 9), c(0, 0, 0)),
    eliasFanoCoding(list(1, 5, 9), c(0, 0, 0))
  )
  expect_identical(
    eliasFanoCoding(NULL, numeric(0)),
    list(H = list(), L = list())
  )
  # a symbol or call is converted, never evaluated
  expect_error(eliasFanoCoding(quote(stop("evaluated")), 1), "type=symbol")
  local_bad_as_list()
  # an object of type list is used directly: its as.list method is not called
  obj <- structure(list(c(1, 2)), class = "qorvex_bad")
  expect_identical(eliasFanoCoding(obj, 0)$H, list(c(FALSE, TRUE, FALSE, TRUE)))
  df <- data.frame(a = c(1, 2), b = c(3, 3))
  expect_identical(eliasFanoCoding(df, c(0, 1)), eliasFanoCoding(list(c(1, 2), c(3, 3)), c(0, 1)))
  # an as.list method that returns no list is refused
  local_as_list_method(function(x, ...) 42)
  expect_error(
    eliasFanoCoding(structure(1, class = "qorvex_odd"), 1),
    "Could not convert using R function: as.list.", fixed = TRUE
  )
})

test_that("an interrupt inside as.list reaches R as an interrupt", {
  local_as_list_method(function(x, ...) {
    signalCondition(structure(list(), class = c("interrupt", "condition")))
    list()
  })
  got <- tryCatch(
    eliasFanoCoding(structure(1, class = "qorvex_odd"), 1),
    interrupt = function(i) "interrupted",
    error = function(e) "error"
  )
  expect_identical(got, "interrupted")
  expect_identical(int2bin(2), c(TRUE, FALSE))
})

test_that("a routine call leaves the random-number stream where it was", {
  set.seed(42)
  expected <- runif(3)
  set.seed(42)
  int2bin(5)
  eliasFanoCoding(list(1:3), 1)
  eliasFanoDecoding(TRUE, TRUE, 1)
  try(int2bin("a"), silent = TRUE)
  expect_identical(runif(3), expected)
})

test_that("an R error inside a conversion still leaves the RNG scope", {
  # a warning turned into a jump out of the coercion
  expect_identical(tryCatch(int2bin(3e9), warning = function(w) "jumped"), "jumped")
  withr::local_options(warn = 2)
  expect_error(int2bin(3e9), "NAs introduced")
  withr::local_options(warn = 0)
  # the scope reads and writes .Random.seed again on the next call
  if (exists(".Random.seed", globalenv())) rm(".Random.seed", envir = globalenv())
  int2bin(1)
  expect_true(exists(".Random.seed", globalenv()))
})

test_that("only the three routines are registered, and no other symbol is found", {
  routines <- getDLLRegisteredRoutines("qorvex")
  calls <- routines$.Call
  expect_identical(
    names(calls),
    c("_qorvex_int2bin", "_qorvex_eliasFanoCoding", "_qorvex_eliasFanoDecoding")
  )
  expect_identical(
    unname(vapply(calls, function(r) r$numParameters, 1L)), c(1L, 2L, 3L)
  )
  expect_length(routines$.C, 0)
  expect_length(routines$.External, 0)
  expect_error(getNativeSymbolInfo("int2bin", "qorvex"))
  expect_false(is.loaded("int2bin", PACKAGE = "qorvex"))
  expect_error(.Call("int2bin", 5L, PACKAGE = "qorvex"))
  expect_identical(.Call("_qorvex_int2bin", 5L, PACKAGE = "qorvex"), c(TRUE, FALSE, TRUE))
})

test_that("vector arguments of length 0 pass the conversions", {
  expect_identical(eliasFanoDecoding(logical(0), numeric(0), 3), numeric(0))
  expect_identical(eliasFanoCoding(list(), numeric(0)), list(H = list(), L = list()))
  expect_identical(eliasFanoDecoding(c(1, 0, 2), logical(0), 0L), c(0, 1))
})

test_that("without Rcpp loaded a call is an R error, and so is the next", {
  rscript <- file.path(R.home("bin"), "Rscript")
  dll <- getLoadedDLLs()[["qorvex"]][["path"]]
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    sprintf("dyn.load(%s)", deparse(dll)),
    "stopifnot(!'Rcpp' %in% loadedNamespaces())",
    "first <- tryCatch(.Call('_qorvex_int2bin', 6L), error = conditionMessage)",
    "second <- tryCatch(.Call('_qorvex_eliasFanoDecoding', TRUE, TRUE, 1L), error = conditionMessage)",
    "cat(first, second, sep = '\\n')",
    "invisible(loadNamespace('Rcpp'))",
    "cat(.Call('_qorvex_int2bin', 6L), sep = '\\n')"
  ), script)
  out <- suppressWarnings(system2(rscript, c("--vanilla", script), stdout = TRUE, stderr = TRUE))
  expect_null(attr(out, "status"))
  expect_match(out[1:2], "The Rcpp package must be loaded", fixed = TRUE)
  expect_identical(out[3:5], c("TRUE", "TRUE", "FALSE"))
})

test_that("arguments of the target type are used without a copy", {
  skip_if_not(capabilities("profmem"))
  H <- c(TRUE, FALSE, TRUE)
  L <- c(TRUE, FALSE)
  x <- list(c(1, 2, 9))
  l <- 2
  tracemem(H)
  tracemem(L)
  tracemem(x)
  tracemem(l)
  on.exit({
    untracemem(H)
    untracemem(L)
    untracemem(x)
    untracemem(l)
  })
  expect_silent(eliasFanoDecoding(H, L, 1L))
  expect_silent(eliasFanoCoding(x, l))
})
