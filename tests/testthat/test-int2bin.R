bits <- function(s) {
  if (s == "") logical(0) else strsplit(s, "")[[1]] == "1"
}

test_that("int2bin gives the worked binary expansions", {
  cases <- list(
    list(0L, "0"), list(1L, "1"), list(2L, "10"), list(3L, "11"),
    list(4L, "100"), list(5L, "101"), list(6L, "110"), list(7L, "111"),
    list(8L, "1000"), list(.Machine$integer.max, strrep("1", 31)),
    list(-1L, ""), list(-.Machine$integer.max, "")
  )
  for (case in cases) {
    expect_identical(int2bin(case[[1]]), bits(case[[2]]), info = case[[1]])
  }
})

test_that("powers of two are a 1 then k zeros", {
  for (k in 1:30) {
    expect_identical(int2bin(2L^k), c(TRUE, logical(k)), info = k)
  }
})

test_that("reading the bits back gives the number", {
  set.seed(11)
  for (x in c(sample.int(.Machine$integer.max, 200), 2^(0:30) - 1)) {
    b <- int2bin(x)
    expect_true(b[1] || x == 0)
    expect_equal(sum(b * 2^(rev(seq_along(b)) - 1)), x, info = x)
  }
})

test_that("NA, a double out of range and negatives give no bits", {
  expect_identical(int2bin(NA), logical(0))
  expect_identical(int2bin(NA_integer_), logical(0))
  expect_identical(int2bin(NA_real_), logical(0))
  expect_warning(out <- int2bin(3e9), "NAs introduced by coercion")
  expect_identical(out, logical(0))
  expect_silent(int2bin(-7))
})

test_that("the argument is converted like as.integer", {
  expect_identical(int2bin(5.9), c(TRUE, FALSE, TRUE))
  expect_identical(int2bin(TRUE), TRUE)
  expect_identical(int2bin(6L), c(TRUE, TRUE, FALSE))
  expect_identical(int2bin(as.raw(2)), c(TRUE, FALSE))
  expect_identical(int2bin(3 + 0i), c(TRUE, TRUE))
  expect_identical(int2bin(factor("b", levels = c("a", "b"))), c(TRUE, FALSE))
})
