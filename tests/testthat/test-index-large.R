# Large sets are built and read in pieces: the bytes must be those of the
# encoder's whole-set bits, whatever the width and wherever the pieces fall.

packed_whole <- function(v, l) {
  enc <- eliasFanoCoding(list(v), l)
  attr(eliasFanoPack(enc, l), "bits")
}

test_that("large sets pack to the encoder's bits and read back exactly", {
  set.seed(7)
  n <- 2^16 * 2 + 13
  cases <- list(
    "integer, best width" = list(sort(sample.int(2^30, n)) - 1L, NULL),
    "double, repeats" = list(sort(floor(runif(n, 0, 5000))), NULL),
    "double near 2^53" = list(2^53 - 1 - rev(sort(floor(runif(n, 0, 2^40)))), NULL),
    "width 0" = list(sort(sample.int(100, n, TRUE)), 0),
    "odd width, low bits end inside a byte" = list(sort(sample.int(1e6, n, TRUE)), 5),
    "wide" = list(sort(floor(runif(n, 0, 2^50))), 45)
  )
  for (what in names(cases)) {
    v <- cases[[what]][[1]]
    l <- cases[[what]][[2]] %||% eliasFanoWidth(list(v))
    ix <- if (is.null(cases[[what]][[2]])) eliasFanoIndex(list(v)) else eliasFanoIndex(list(v), l)
    expect_identical(attr(ix, "bits"), packed_whole(v, l), label = what)
    expect_identical(ix[[1]], v, label = what)
    expect_identical(lengths(ix), length(v), label = what)
  }
  # a large set among small ones, read alone and with them
  x <- list(1:3, cases[[1]][[1]], integer(0), 5L)
  ix <- eliasFanoIndex(x)
  expect_identical(as.list(ix), x)
  expect_identical(as.list(ix[c(2, 4)]), x[c(2, 4)])
  # every way to the same sets gives the same object
  expect_identical(c(ix[1:2], ix[3:4]), ix)
  expect_identical(ix[c(2, 4)], eliasFanoIndex(x[c(2, 4)]))
  y <- ix
  y[[3]] <- 7L
  expect_identical(y, eliasFanoIndex(replace(x, 3, list(7L))))
})

test_that("large integer64 sets keep values whose low 32 bits are 2^31 or more", {
  skip_if_not_installed("bit64")
  v <- 2^32 * 3 + c(0, 2^31 - 1, 2^31, 2^31 + 1, 2^32 - 1) + rep(0:40000, each = 5) * 2^32
  v <- bit64::as.integer64(sort(v))
  ix <- eliasFanoIndex(list(v))
  expect_identical(ix[[1]], v)
  expect_identical(eliasFanoWidth(list(v)), eliasFanoWidth(list(as.double(v))))
  small <- eliasFanoIndex(list(bit64::as.integer64(c(2^31, 2^32 - 1))))
  small[[2]] <- bit64::as.integer64(2^31 + 7)
  expect_identical(as.list(small), list(bit64::as.integer64(c(2^31, 2^32 - 1)), bit64::as.integer64(2^31 + 7)))
})

test_that("a large set with a bad value is refused with its element", {
  v <- as.double(seq_len(2^17))
  bad <- v
  bad[100000] <- 99999.5
  expect_error(eliasFanoIndex(list(1, bad)), "`x[[2]]` must hold whole numbers from 0 to 9007199254740991, but element 100000 is 99999.5.", fixed = TRUE)
  bad <- v
  bad[70000] <- 3
  expect_error(eliasFanoIndex(list(bad)), "`x[[1]]` must be non-decreasing, but element 70000 (3) is smaller than element 69999 (69999).", fixed = TRUE)
  expect_error(eliasFanoIndex(list(v * 2^20), 0), "with width 0 needs", fixed = TRUE)
})

test_that("a damaged large set gets a damaged-index error", {
  ix <- eliasFanoIndex(list(sort(sample.int(1e9, 2^17))))
  bits <- attr(ix, "bits")
  for (at in c(1, length(bits) %/% 2, length(bits))) {
    bad <- ix
    b <- bits
    b[at] <- as.raw(255)
    attr(bad, "bits") <- b
    res <- tryCatch(bad[[1]], error = identity)
    if (!inherits(res, "qorvex_damaged_index")) expect_false(is.unsorted(res))
  }
  bad <- ix
  attr(bad, "bits") <- raw(length(bits))
  expect_error(bad[[1]], class = "qorvex_damaged_index")
})

test_that("many sets near 2^53 with wide widths read back exactly", {
  set.seed(11)
  x <- lapply(1:300, function(i) 2^53 - 1 - rev(sort(sample(2^30, 4))))
  ix <- eliasFanoIndex(x)
  expect_identical(as.list(ix), x)
  mixed <- c(x[1:5], lapply(1:200, function(i) sort(sample(2^20, 3)) + 0))
  expect_identical(as.list(eliasFanoIndex(mixed)), mixed)
})
