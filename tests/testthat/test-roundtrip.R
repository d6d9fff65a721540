test_that("random sets decode to the values they were made from", {
  set.seed(7)
  x <- lapply(1:300, function(i) {
    n <- sample(c(0:3, 10, 100, 1000), 1)
    top <- sample(c(2, 100, 1e6, 2^31), 1)
    sort(floor(runif(n, 0, top)))
  })
  x[[301]] <- c(0, 0, 2147483647, 2147483647)
  best <- eliasFanoWidth(x)
  # any width from two below the best (H stays small) to far above it
  other <- pmax(best + sample(-2:20, length(x), TRUE), 0)
  other[sample(length(x), 30)] <- sample(c(31, 40, 64), 30, TRUE)
  for (widths in list(best, other)) {
    enc <- eliasFanoCoding(x, widths)
    for (k in seq_along(x)) {
      got <- eliasFanoDecoding(enc$H[[k]], enc$L[[k]], widths[k])
      expect_identical(got, x[[k]], label = paste("set", k, "width", widths[k]))
    }
  }
})

test_that("a large set round-trips with integer input", {
  set.seed(8)
  x <- sort(sample.int(.Machine$integer.max, 2e5))
  l <- eliasFanoWidth(list(x))
  enc <- eliasFanoCoding(list(x), l)
  expect_identical(eliasFanoDecoding(enc$H[[1]], enc$L[[1]], l), as.double(x))
})
