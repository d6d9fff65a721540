size <- function(x, l) length(x) + floor(max(x) / 2^l) + length(x) * l

test_that("the width matches an exhaustive search", {
  set.seed(5)
  x <- lapply(1:400, function(i) {
    n <- sample(c(1:5, 20, 300), 1)
    sort(floor(runif(n, 0, sample(c(2, 50, 1e5, 2^31, 1.7e12, 2^53), 1))))
  })
  best <- vapply(x, function(v) {
    sizes <- vapply(0:53, function(l) size(v, l), 1)
    which(sizes == min(sizes))[1] - 1
  }, 1)
  expect_identical(eliasFanoWidth(x), best)
  enc <- eliasFanoCoding(x, eliasFanoWidth(x))
  expect_equal(lengths(enc$H) + lengths(enc$L), vapply(seq_along(x), function(k) size(x[[k]], best[k]), 1))
})

test_that("empty vectors get 0 and non-lists go through as.list", {
  expect_identical(eliasFanoWidth(list(numeric(0), integer(0))), c(0, 0))
  expect_identical(eliasFanoWidth(list()), numeric(0))
  expect_identical(eliasFanoWidth(c(8, 100)), c(2, 6))
  expect_identical(eliasFanoWidth(list(2147483647)), 30)
  expect_identical(eliasFanoWidth(list(2^53 - 1, c(0, 2^53 - 1))), c(52, 51))
  expect_identical(eliasFanoWidth(list(c(TRUE, TRUE), 0:3, as.raw(9))), c(0, 0, 2))
  # a pair list is a list to is.list(), not to lengths()
  for (x in list(pairlist(c(8, 100), a = 5L), pairlist(integer(0)), NULL)) {
    expect_identical(eliasFanoWidth(x), eliasFanoWidth(as.list(x)), label = deparse(x))
  }
})

test_that("the rule of thumb is not always a width, nor the smallest on a tie", {
  rule <- function(v) floor(log2(max(v) / length(v)))
  dense <- 0:9
  expect_identical(rule(dense), -1)
  expect_identical(eliasFanoWidth(list(dense)), 0)
  expect_identical(rule(c(0, 0)), -Inf)
  # floor(39 / 2^3) is 2n: widths 3 and 4 give the same size, and 3 is taken
  tie <- c(12, 39)
  expect_identical(rule(tie), 4)
  expect_identical(eliasFanoWidth(list(tie)), 3)
  expect_identical(size(tie, 3), size(tie, 4))
  # rounding up instead costs bits
  v <- c(3, 5, 6, 10, 17)
  expect_gt(size(v, ceiling(log2(max(v) / length(v)))), size(v, eliasFanoWidth(list(v))))
})

test_that("what the encoder refuses is refused with the encoder's message", {
  bad <- list(
    list(1, c(1, NA)), list(c(NaN, 1)), list(1:3, c(0, -1)), list(2^53),
    list(0:2, c(1, 5, 7, 3)), list(c(3L, 2L)), list(c(1, Inf)), list(1:3, c(4, 5.5, 5.2))
  )
  for (x in bad) {
    expected <- tryCatch(eliasFanoCoding(x, rep(1, length(x))), error = conditionMessage)
    expect_error(eliasFanoWidth(x), expected, fixed = TRUE, label = deparse(x))
  }
  expect_error(eliasFanoWidth(list(1, "a")), "`x[[2]]` must be a numeric", fixed = TRUE)
})

test_that("a refused type comes after the bad values of the sets before it", {
  expect_error(eliasFanoWidth(list(c(2, 1), "a")), "non-decreasing", fixed = TRUE)
  e <- tryCatch(eliasFanoWidth(list(1, list(2))), error = identity)
  expect_identical(conditionMessage(e), "`x[[2]]` must be a numeric, integer, logical or integer64 vector, but is a list.")
  expect_identical(conditionCall(e), quote(eliasFanoWidth(list(1, list(2)))))
  expect_identical(eliasFanoWidth(list(factor(c("a", "b")), factor("c"))), c(0, 0))
  expect_identical(eliasFanoWidth(list(3 + 0i, as.raw(7))), c(1, 2))
})

test_that("the smallest width is found where log2() rounds up to a whole number", {
  # m / (2n + 1) falls just short of 2^k, but its log2() in doubles is k
  cases <- list(list(1, 48), list(1, 51), list(5, 47), list(1000, 41))
  for (case in cases) {
    n <- case[[1]]
    k <- case[[2]]
    m <- (2 * n + 1) * 2^k - 1
    expect_identical(log2(m / (2 * n + 1)), k)
    expect_lt(m, (2 * n + 1) * 2^k)
    v <- c(rep(0, n - 1), m)
    sizes <- vapply(0:53, function(l) size(v, l), 1)
    expect_identical(eliasFanoWidth(list(v)), which(sizes == min(sizes))[1] - 1, label = deparse(case))
  }
})

test_that("the widths of a sparse matrix are those of its columns, as the index takes them", {
  skip_if_not_installed("Matrix")
  m <- Matrix::sparseMatrix(i = c(1, 3, 2, 5, 4), j = c(1, 1, 2, 2, 3), x = c(1, 1, 1, 1, 0), dims = c(6, 4))
  sets <- list(c(1L, 3L), c(2L, 5L), integer(0), integer(0))
  expect_identical(eliasFanoWidth(m), eliasFanoWidth(sets))
  expect_identical(eliasFanoIndex(m, eliasFanoWidth(m)), eliasFanoIndex(m))
  expect_identical(eliasFanoWidth(Matrix::t(m > 0)), eliasFanoWidth(lapply(1:6, function(r) which(m[r, ] != 0))))
})

test_that("integer64 sets among others get the widths of their numbers, and their refusals", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  sets <- list(i64(c(1, 2^40)), c(3, 9), 1:4, i64(integer(0)), TRUE, i64(c(5, 2^53 - 1)))
  expect_identical(eliasFanoWidth(sets), eliasFanoWidth(lapply(sets, as.double)))
  expect_identical(eliasFanoWidth(sets[c(1, 6)]), eliasFanoWidth(lapply(sets[c(1, 6)], as.double)))
  expect_error(eliasFanoWidth(list(2.5, i64(3), i64(c(4, -1)))),
    "`x[[3]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is -1.", fixed = TRUE)
  expect_error(eliasFanoWidth(list(i64(7), 1, i64("9007199254740993"))),
    "`x[[3]]` must hold whole numbers from 0 to 9007199254740991, but element 1 is 9007199254740993.", fixed = TRUE)
  expect_error(eliasFanoWidth(list(i64(c(9, 4)))),
    "`x[[1]]` must be non-decreasing, but element 2 (4) is smaller than element 1 (9).", fixed = TRUE)
})
