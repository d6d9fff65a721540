test_that("byte ranges are taken end to end, as a subscript of every byte takes them", {
  b <- as.raw(0:9)
  cases <- list(
    list(from = 0, size = 10),
    list(from = c(7, 0, 3), size = c(2, 3, 0)),
    list(from = c(2L, 1L), size = c(3L, 3L)),
    list(from = c(10, 4, 0), size = c(0, 1, 0)),
    list(from = numeric(0), size = numeric(0)),
    list(from = 9, size = 1)
  )
  for (case in cases) {
    expect_identical(
      qc_gather(b, case$from, case$size), b[sequence(case$size, from = case$from + 1)],
      info = deparse(case)
    )
  }
  expect_identical(qc_gather(raw(0), 0, 0), raw(0))
  # a list of vectors is taken end to end, ranges running across them
  parts <- list(as.raw(0:3), raw(0), as.raw(4:6), as.raw(7:9))
  for (case in cases) {
    expect_identical(qc_gather(parts, case$from, case$size), qc_gather(b, case$from, case$size),
      info = deparse(case))
  }
  expect_identical(qc_gather(list(), 0, 0), raw(0))
})

test_that("ranges past the bytes, and ranges that are not whole numbers, are refused", {
  b <- as.raw(0:9)
  cases <- list(
    list(8, 3, "range 1 must lie within the 10 bytes of `bytes`, but runs from byte 8 to byte 11."),
    list(c(0, 11), c(1, 0), "range 2 must lie within the 10 bytes of `bytes`, but runs from byte 11 to byte 11."),
    list(c(0, NA), c(1, 1), "`from[2]` must be a whole number 0 or more, but is NA."),
    list(-1, 1, "`from[1]` must be a whole number 0 or more, but is -1."),
    list(0, 1.5, "`size[1]` must be a whole number 0 or more, but is 1.5."),
    list(c(0, 1), 1, "`from` and `size` must have the same length, but have 2 and 1."),
    list("0", 1, "`from` must be a numeric or raw vector, but is character.")
  )
  for (case in cases) {
    expect_error(qc_gather(b, case[[1]], case[[2]]), case[[3]], fixed = TRUE,
      class = "qorvexcore_argument_error")
  }
  expect_error(qc_gather(1:3, 0, 1), "`bytes` must be a raw vector, but is integer.", fixed = TRUE,
    class = "qorvexcore_argument_error")
  expect_error(qc_gather(list(b, 1:3), 0, 1), "`bytes[[2]]` must be a raw vector, but is integer.",
    fixed = TRUE, class = "qorvexcore_argument_error")
  expect_error(qc_gather(list(b, b), 15, 6), "range 1 must lie within the 20 bytes of `bytes`", fixed = TRUE,
    class = "qorvexcore_argument_error")
})
