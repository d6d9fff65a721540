test_that("the worked examples encode bit for bit", {
  cases <- list(
    list(c(3, 5, 6, 10, 17), 2, "1 0 1 1 0 1 0 0 1", "1 1 0 1 1 0 1 0 0 1"),
    list(c(2, 2, 5), 0, "0 0 1 1 0 0 0 1", ""),
    list(c(0, 1, 7), 3, "1 1 1", "0 0 0 0 0 1 1 1 1"),
    list(c(4, 4, 9), 1, "0 0 1 1 0 0 1", "0 0 1"),
    list(6, 40, "1", paste(c(rep("0", 37), "1 1 0"), collapse = "")),
    list(numeric(0), 5, "", ""),
    list(5.7, 1, "0 0 1", "1"),
    list(0, 4, "1", "0 0 0 0"),
    list(2147483647, 31, "1", strrep("1", 31)),
    list(c(0, 2147483647), 30, "1 0 1", paste0(strrep("0", 30), strrep("1", 30)))
  )
  for (case in cases) {
    enc <- eliasFanoCoding(list(case[[1]]), case[[2]])
    label <- paste(deparse(case[[1]]), "width", case[[2]])
    expect_identical(enc$H[[1]], bits(case[[3]]), label = paste("H of", label))
    expect_identical(enc$L[[1]], bits(case[[4]]), label = paste("L of", label))
  }
})

test_that("the result is list(H, L) of unnamed lists, one set per vector", {
  x <- list(a = c(1, 2), b = numeric(0), c = 7)
  enc <- eliasFanoCoding(x, c(1, 99, 2, 5))
  expect_identical(names(attributes(enc)), "names")
  expect_identical(names(enc), c("H", "L"))
  expect_null(attributes(enc$H))
  expect_null(attributes(enc$L))
  expect_length(enc$H, 3)
  expect_identical(enc$H[[2]], logical(0))
  expect_identical(enc$L[[2]], logical(0))
  expect_null(attributes(enc$H[[1]]))
  for (v in c(enc$H, enc$L)) expect_false(anyNA(v))
})

test_that("random sets follow the layout", {
  set.seed(3)
  for (i in 1:60) {
    n <- sample(c(0:5, 50, 500), 1)
    top <- sample(c(10, 1e4, 2^31 - 1), 1)
    x <- sort(floor(runif(n, 0, top)))
    # widths that keep H below about 2^16 elements
    l <- max(floor(log2(top)) - 16, 0) + sample(c(0:12, 30, 31, 33), 1)
    enc <- eliasFanoCoding(list(x), l)
    ref <- reference_encode(x, l)
    expect_identical(enc$H[[1]], ref$H, label = paste("H", i))
    expect_identical(enc$L[[1]], ref$L, label = paste("L", i))
  }
})

test_that("integer, logical, raw and complex vectors encode as their numbers", {
  expected <- eliasFanoCoding(list(c(1, 2, 9)), 2)
  expect_identical(eliasFanoCoding(list(c(1L, 2L, 9L)), 2L), expected)
  expect_identical(eliasFanoCoding(list(as.raw(c(1, 2, 9))), 2), expected)
  expect_identical(eliasFanoCoding(list(c(1, 2, 9) + 0i), 2), expected)
  expect_identical(
    eliasFanoCoding(list(c(FALSE, TRUE, TRUE)), 0),
    eliasFanoCoding(list(c(0, 1, 1)), 0)
  )
})

test_that("widths are needed only for non-empty vectors", {
  expect_identical(
    eliasFanoCoding(list(numeric(0), 1:2), c(NA, 0))$H,
    list(logical(0), c(FALSE, TRUE, FALSE, TRUE))
  )
  expect_identical(eliasFanoCoding(list(numeric(0)), numeric(0))$H, list(logical(0)))
  expect_identical(eliasFanoCoding(list(), numeric(0)), list(H = list(), L = list()))
  # extra widths are ignored
  expect_identical(eliasFanoCoding(list(3), c(1, -5, NA)), eliasFanoCoding(list(3), 1))
})

test_that("a width is truncated toward zero once, for both parts", {
  enc <- eliasFanoCoding(list(10), 1.5)
  expect_identical(enc, eliasFanoCoding(list(10), 1))
  expect_identical(eliasFanoDecoding(enc$H[[1]], enc$L[[1]], 1.5), 10)
  expect_identical(eliasFanoCoding(list(c(2, 5)), -0.5), eliasFanoCoding(list(c(2, 5)), 0))
})

test_that("bad values and widths are refused with the vector and element", {
  cases <- list(
    list(list(1, c(1, NA)), 1, "`x[[2]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is NA."),
    list(list(c(1L, NA)), 1, "`x[[1]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is NA."),
    list(list(c(NaN, 1)), 1, "element 1 is NaN."),
    list(list(c(1, Inf)), 1, "element 2 is Inf."),
    list(list(-Inf), 1, "element 1 is -Inf."),
    list(list(c(0, -1)), 1, "element 2 is -1."),
    list(list(-0.5), 1, "element 1 is -0.5."),
    list(list(2^53), 1, "element 1 is 9007199254740992."),
    list(list(c(0, 1e300)), 1, "element 2 is 1e+300."),
    list(list(c(1, 5, 7, 3)), 1, "`x[[1]]` must be non-decreasing, but element 4 (3) is smaller than element 3 (7)."),
    list(list(c(4, 5.5, 5.2)), 1, "element 3 (5.2) is smaller than element 2 (5.5)."),
    list(list(c(3L, 2L)), 1, "element 2 (2) is smaller than element 1 (3)."),
    list(list(1, 2, 3), c(1, 1), "`l` must hold a width for every non-empty vector of `x`, but `x[[3]]` has none: `l` has 2 elements."),
    list(list(1), NA, "`l[1]`, the width of `x[[1]]`, must be a whole number from 0 to 2147483647, but is NA."),
    list(list(1), NaN, "but is NaN."),
    list(list(1), Inf, "but is Inf."),
    list(list(1), -1, "but is -1."),
    list(list(1), 2^31, "but is 2147483648."),
    list(list(2147483647), 0, "`x[[1]]` with width 0 needs 2147483648 high bits and 0 low bits, but an encoded set holds at most 2147483647 of each. The smallest width that fits is 1."),
    list(list(2^53 - 1), 3, "needs 1125899906842624 high bits and 3 low bits, but an encoded set holds at most 2147483647 of each. The smallest width that fits is 23."),
    list(list(c(1, 2)), 2^30 + 1, "needs 2 high bits and 2147483650 low bits, but an encoded set holds at most 2147483647 of each. The largest width that fits is 1073741823.")
  )
  for (case in cases) {
    x <- case[[1]]
    x_copy <- x
    expect_error(out <- eliasFanoCoding(x, case[[2]]), case[[3]], fixed = TRUE)
    expect_false(exists("out", inherits = FALSE))
    expect_identical(x, x_copy)
  }
})

test_that("whole numbers up to 2^53 - 1 follow the layout", {
  set.seed(53)
  for (i in 1:40) {
    top <- sample(c(2^31, 3.1e9, 1.7e12, 2^53), 1)
    x <- sort(floor(runif(sample(1:40, 1), 0, top)))
    l <- eliasFanoWidth(list(x)) + sample(c(0:3, 20), 1)
    enc <- eliasFanoCoding(list(x), l)
    ref <- reference_encode(x, l)
    expect_identical(enc$H[[1]], ref$H, label = paste("H", i))
    expect_identical(enc$L[[1]], ref$L, label = paste("L", i))
  }
  top <- 2^53 - 1
  expect_identical(eliasFanoCoding(list(c(2^31, top)), 52)$L[[1]], c(logical(20), TRUE, logical(31), rep(TRUE, 52)))
  expect_identical(eliasFanoCoding(list(top), 60)$L[[1]], c(logical(7), rep(TRUE, 53)))
  expect_error(eliasFanoCoding(list(c(0, top + 1)), 60), "element 2 is 9007199254740992.", fixed = TRUE)
})

test_that("integer64 sets and widths are read as 64-bit integers", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  x <- c(5, 7, 2^40, 2^53 - 1)
  expect_identical(eliasFanoCoding(list(i64(x)), 30), eliasFanoCoding(list(x), 30))
  mixed <- list(i64(x), c(1, 2), 3:4, i64(numeric(0)))
  l <- c(30, 0, 1, 5)
  expect_identical(eliasFanoCoding(mixed, i64(l)), eliasFanoCoding(list(x, c(1, 2), 3:4, numeric(0)), l))
  cases <- list(
    list(i64(c(1, NA)), "element 2 is NA."),
    list(i64(c(-1, 1)), "element 1 is -1."),
    list(i64("9007199254740992"), "element 1 is 9007199254740992."),
    list(i64("9007199254740993"), "element 1 is 9007199254740993."),
    list(i64("-9223372036854775807"), "element 1 is -9223372036854775807."),
    list(i64(c(0, -2^40 - 7)), "element 2 is -1099511627783."),
    list(i64(c(9, 3)), "element 2 (3) is smaller than element 1 (9).")
  )
  for (case in cases) {
    expect_error(eliasFanoCoding(list(case[[1]]), 1), case[[2]], fixed = TRUE)
    expect_error(eliasFanoWidth(list(case[[1]])), case[[2]], fixed = TRUE)
  }
  expect_error(eliasFanoCoding(list(1), i64(NA)), "but is NA.", fixed = TRUE)
  expect_identical(eliasFanoWidth(list(i64(x), 1:3)), eliasFanoWidth(list(x, 1:3)))
  # a bare integer64 is a list of its numbers
  expect_identical(eliasFanoCoding(i64(c(5, 2^40)), c(1, 30)), eliasFanoCoding(list(5, 2^40), c(1, 30)))
  expect_identical(eliasFanoWidth(i64(c(5, 2^40))), eliasFanoWidth(list(5, 2^40)))
})

test_that("large ids read by fread() encode as their numbers", {
  skip_if_not_installed("bit64")
  skip_if_not_installed("data.table")
  ids <- c("1700000000000", "1700000000250", "3100000000000", "9007199254740991")
  csv <- withr::local_tempfile(fileext = ".csv")
  writeLines(c("id", ids), csv)
  col <- data.table::fread(csv)$id
  expect_s3_class(col, "integer64")
  x <- as.double(ids)
  l <- eliasFanoWidth(list(col))
  expect_identical(l, eliasFanoWidth(list(x)))
  enc <- eliasFanoCoding(list(col), l)
  expect_identical(enc, eliasFanoCoding(list(x), l))
  expect_identical(eliasFanoDecoding(enc$H[[1]], enc$L[[1]], l), x)
})

test_that("the encoder leaves its arguments unchanged", {
  x <- list(c(1, 4, 4, 9), 3:7)
  l <- c(1, 2)
  copies <- list(x, l)
  eliasFanoCoding(x, l)
  expect_identical(list(x, l), copies)
})
