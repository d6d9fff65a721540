# One set of an index object by a plain position or name.

methods::setClass("lookup_sets", slots = c(
  bits = "raw", start = "numeric", width = "ANY", labels = "ANY", type = "character"
))

sets_object <- function(sets, labels = names(sets), type = "integer") {
  p <- qc_build(sets)
  methods::new("lookup_sets",
    bits = p$bits, start = c(0, cumsum(p$sizes)), width = p$width, labels = labels, type = type
  )
}

test_that("a plain position or name gives its set, the first of a name", {
  sets <- list(a = c(3L, 5L, 6L), b = 2L, a = 7:9, c = integer(0))
  x <- sets_object(sets)
  for (k in seq_along(sets)) expect_identical(qc_lookup(x, k), sets[[k]])
  expect_identical(qc_lookup(x, 2.9), sets[[2]])
  expect_identical(qc_lookup(x, "a"), sets$a)
  expect_identical(qc_lookup(x, "c"), integer(0))
  expect_identical(qc_lookup(sets_object(sets, type = "double"), "b"), 2)
  expect_s3_class(qc_lookup(sets_object(sets, type = "integer64"), 1), "integer64")
})

test_that("names are found alike through the kept tables, for changed names too", {
  sets <- lapply(1:300, function(k) c(k, k + 10L))
  labels <- sprintf("n%d", c(1:299, 7L))
  x <- sets_object(sets, labels)
  probes <- c("n1", "n7", "n299", "n300", "n150")
  for (round in 1:3) {
    got <- lapply(probes, function(p) qc_lookup(x, p))
    expect_identical(got, lapply(match(probes, labels), function(k) if (!is.na(k)) sets[[k]]))
  }
  # a new vector of names, and more vectors than are kept
  for (j in 1:12) {
    y <- sets_object(sets, rev(labels))
    expect_identical(qc_lookup(y, "n1"), sets[[300]])
    expect_identical(qc_lookup(x, "n1"), sets[[1]])
  }
})

test_that("anything that is not plain, or does not read, gives NULL", {
  sets <- list(a = c(3L, 5L, 6L), b = 2L)
  x <- sets_object(sets)
  for (i in list(0, 3, -1, NA_real_, NA_integer_, Inf, NaN, c(1, 2), numeric(0), TRUE,
                 factor("a"), structure(1, class = "integer64"), "", NA_character_, "z",
                 "\u00e9", c("a", "b"), list(1), quote(a))) {
    expect_null(qc_lookup(x, i))
  }
  expect_null(qc_lookup(sets, 1))
  expect_null(qc_lookup(sets_object(sets, labels = NULL), "a"))
  # a slot set to NULL holds a placeholder, which is no names
  expect_identical(qc_lookup(sets_object(sets, labels = NULL), 2), sets[[2]])
  damaged <- list(
    function(x) { x@start <- c(1, 3, 4); x },
    function(x) { x@start <- c(0, 99, 4); x },
    function(x) { x@start <- c(0, 3, NA); x },
    function(x) { x@width <- c(2L, 99L); x },
    function(x) { x@width <- "2"; x },
    function(x) { x@labels <- "a"; x },
    function(x) { x@labels <- 1:2; x },
    function(x) { x@type <- "logical"; x },
    function(x) { x@bits <- x@bits[1]; x },
    function(x) { x@bits <- c(x@bits, as.raw(0)); x }
  )
  for (d in damaged) {
    y <- d(x)
    expect_null(qc_lookup(y, 2))
  }
})

test_that("a name's first place is found as `==` finds it, or left to R across encodings", {
  utf8 <- "\u00e9t\u00e9"
  latin <- iconv(utf8, "UTF-8", "latin1")
  few <- c("a", utf8, "b", "a", "", NA)
  many <- c(sprintf("x%d", 1:200), few)
  for (labels in list(few, many)) {
    for (round in 1:2) {
      for (name in c("a", "b", "x7", "zz", utf8)) {
        expect_identical(qc_match_name(labels, name), as.double(match(name, labels, 0L)))
      }
      # R's comparison decides for "", NA, and a name in another encoding
      for (name in c("", NA, latin)) expect_identical(qc_match_name(labels, name), NA_real_)
      # names holding a latin1 one leave UTF-8 names to R
      mixed <- c(labels, latin)
      expect_identical(qc_match_name(mixed, utf8), NA_real_)
      expect_identical(qc_match_name(mixed, "b"), as.double(match("b", mixed)))
    }
  }
  expect_error(qc_match_name(1:3, "a"), class = "qorvexcore_argument_error")
  expect_error(qc_match_name("a", c("a", "b")), class = "qorvexcore_argument_error")
})

test_that("a position or name with names is read as it stands; other attributes are not plain", {
  sets <- list(a = c(3L, 5L, 6L), b = 2L)
  x <- sets_object(sets)
  expect_identical(qc_lookup(x, c(b = 2L)), 2L)
  expect_identical(qc_lookup(x, c(k = "a")), sets$a)
  expect_null(qc_lookup(x, structure(2, dim = 1L)))
  expect_null(qc_lookup(x, structure(2, names = "b", extra = TRUE)))
})
