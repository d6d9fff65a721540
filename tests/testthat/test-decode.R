test_that("the worked values decode", {
  cases <- list(
    list("1 0 1 0 0 1", "1 0 1 1 0 1", 2, c(2, 7, 13)),
    list("0 0 0 1 0 1", "1 0 0 1 1 1", 3, c(28, 39)),
    list("0 1 0 0 1 1", "", 0, c(1, 3, 3)),
    list("1 1 1", "0 1 1", 1, c(0, 1, 1)),
    list("1", strrep("1", 31), 31, 2^31 - 1),
    list("1 0 1 1 0 1 0 0 1", "1 1 0 1 1 0 1 0 0 1", 2, c(3, 5, 6, 10, 17)),
    list("0 0 1 1 0 0 0 1", "", 0, c(2, 2, 5)),
    list("1 1 1", "0 0 0 0 0 1 1 1 1", 3, c(0, 1, 7)),
    list("0 0 1 1 0 0 1", "0 0 1", 1, c(4, 4, 9)),
    list("1", strrep("1", 40), 40, 2^40 - 1),
    list("", "1 1", 3, numeric(0)),
    list("0 0 0", "", 5, numeric(0)),
    list("1 0 0 0", "", 0, 0),
    list("0 1 0 0", "1 1 1", 1, 3)
  )
  for (case in cases) {
    got <- eliasFanoDecoding(bits(case[[1]]), bits(case[[2]]), case[[3]])
    expect_identical(got, case[[4]], label = paste(case[[1]], "/", case[[2]]))
  }
})

test_that("NA reads as a 1 bit in H and in L", {
  expect_identical(eliasFanoDecoding(c(FALSE, NA), c(NA, FALSE), 2), 6)
  expect_identical(eliasFanoDecoding(c(NA, NA), logical(0), 0), c(0, 0))
})

test_that("the result is a plain double vector", {
  H <- c(a = TRUE, b = TRUE)
  out <- eliasFanoDecoding(H, c(x = TRUE), 0)
  expect_identical(out, c(0, 0))
  expect_null(attributes(out))
})

test_that("values up to 2^53 - 1 decode exactly, with widths above 31", {
  for (l in c(32, 40, 52, 53)) {
    x <- c(0, 2^31, 2^52 + 1, 2^53 - 1)
    x <- x[floor(x / 2^l) < 2^21]
    enc <- eliasFanoCoding(list(x), l)
    expect_identical(eliasFanoDecoding(enc$H[[1]], enc$L[[1]], l), x, label = paste("width", l))
  }
  # a high part of 2^21 - 1 with 32 low bits
  H <- c(logical(2^21 - 1), TRUE)
  expect_identical(eliasFanoDecoding(H, rep(TRUE, 32), 32), 2^53 - 1)
})

test_that("integer64 widths and numbers are read as the same doubles", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  expect_identical(eliasFanoDecoding(c(FALSE, TRUE), c(TRUE, FALSE), i64(2)), 6)
  expect_error(eliasFanoDecoding(TRUE, TRUE, i64(NA)), "but is NA.", fixed = TRUE)
  expect_error(eliasFanoDecoding(TRUE, TRUE, i64(-1)), "but is -1.", fixed = TRUE)
  expect_identical(eliasFanoDecoding(i64(c(0, 5)), logical(0), 0), 1)
  expect_identical(eliasFanoDecoding(i64(c(0, NA)), logical(0), 0), 1)
  expect_identical(int2bin(i64(6)), int2bin(6))
  expect_identical(int2bin(i64(NA)), logical(0))
  expect_warning(out <- int2bin(i64(3e9)), "NAs introduced by coercion")
  expect_identical(out, logical(0))
})

test_that("values beyond 2^53 follow double arithmetic without error", {
  expect_identical(eliasFanoDecoding(TRUE, rep(TRUE, 60), 60), 2^60)
  expect_identical(eliasFanoDecoding(c(FALSE, TRUE), logical(1030), 1030), Inf)
  expect_identical(eliasFanoDecoding(TRUE, c(logical(1999), TRUE), 2000), 1)
  expect_identical(eliasFanoDecoding(TRUE, rep(TRUE, 100), 100), 2^100)
})

test_that("a short L, a negative or NA width are refused", {
  expect_error(
    eliasFanoDecoding(c(TRUE, FALSE, TRUE), c(TRUE, TRUE, TRUE), 2),
    "`L` must hold 4 low bits, 2 for each of the 2 values of `H`, but has 3.",
    fixed = TRUE
  )
  expect_error(eliasFanoDecoding(TRUE, logical(0), 1), "1 for each of the 1 value of `H`", fixed = TRUE)
  expect_error(eliasFanoDecoding(TRUE, TRUE, -1), "`l` must be a whole number 0 or more, but is -1.", fixed = TRUE)
  expect_error(eliasFanoDecoding(TRUE, TRUE, NA), "but is NA.", fixed = TRUE)
  # no value needs no low bits
  expect_identical(eliasFanoDecoding(logical(3), logical(0), 7), numeric(0))
})

test_that("the decoder leaves its arguments unchanged", {
  H <- c(TRUE, FALSE, TRUE)
  L <- c(1L, 0L)
  copies <- list(H, L)
  eliasFanoDecoding(H, L, 1)
  expect_identical(list(H, L), copies)
})
