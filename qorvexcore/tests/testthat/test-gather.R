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

# The slots of an index of sets `sets`, as qc_join() takes them.
join_part <- function(sets, raw_width = TRUE) {
  p <- qc_build(sets, NULL, 256L, 4096)
  list(bits = p$bits, start = as.integer(c(0, cumsum(p$sizes))), width = if (raw_width) as.raw(p$width) else p$width)
}

qc_join_parts <- function(parts, k, min_bytes = 4096) {
  qc_join(lapply(parts, `[[`, "bits"), lapply(parts, `[[`, "start"), lapply(parts, `[[`, "width"), k, min_bytes)
}

test_that("joined sets are the sets' bytes, offsets and widths, as a plain R join makes them", {
  set.seed(11)
  parts <- list(
    join_part(list(1:3, integer(0), c(4L, 9L))),
    join_part(list()),
    join_part(list(sort(sample.int(1e5, 2000)), 7L), raw_width = FALSE),
    join_part(list(0:5))
  )
  ref <- function(k) {
    sizes <- unlist(lapply(parts, function(p) diff(p$start)))
    width <- unlist(lapply(parts, function(p) as.integer(p$width)))
    bits <- unlist(lapply(parts, `[[`, "bits"))
    from <- c(0, cumsum(sizes))
    src <- rep.int(seq_along(parts), vapply(parts, function(p) length(p$width), 1L))
    if (is.null(k)) k <- seq_along(sizes)
    have <- !is.na(k)
    size <- numeric(length(k))
    size[have] <- sizes[k[have]]
    w <- integer(length(k))
    w[have] <- width[k[have]]
    list(
      bits = bits[sequence(size, from = from[ifelse(have, k, 1)] + 1)],
      start = as.integer(c(0, cumsum(size))), width = as.raw(w),
      counts = tabulate(src[k], length(parts)), big = which(size > 100)
    )
  }
  cases <- list(NULL, c(6, 1, 3), c(6, NA, 6, 2), integer(0), c(NA, NA), 1:6, c(3L, 2L, 1L))
  for (k in cases) {
    expect_identical(qc_join_parts(parts, k, 100), ref(k), label = deparse(k))
  }
  expect_identical(qc_join_parts(list(), NULL), list(bits = raw(0), start = 0L, width = raw(0), counts = integer(0),
    big = integer(0)))
  # every byte of one index in order is its own vector
  p <- parts[[3]]
  expect_identical(qc_join_parts(list(p), NULL)$bits, p$bits)
  # a width past a byte makes the widths integers
  wide <- list(bits = as.raw(rep(255, 100)), start = c(0L, 100L), width = 300L)
  expect_identical(qc_join_parts(list(parts[[1]], wide), c(4, 1))$width, c(300L, 0L))
})

test_that("slots that are not sound, in the sets taken, give NULL; bad arguments are refused", {
  p <- join_part(list(1:3, c(4L, 9L), 5:40))
  unsound <- list(
    "start not from 0" = function(x) { x$start <- x$start + 1L; x },
    "start past the bytes" = function(x) { x$start[4] <- x$start[4] + 1L; x },
    "an NA offset" = function(x) { x$start[2] <- NA; x },
    "offsets out of order" = function(x) { x$start[2:3] <- x$start[3:2]; x },
    "a fraction" = function(x) { x$start <- as.double(x$start); x$start[2] <- 0.5; x },
    "an NA width" = function(x) { x$width <- as.integer(x$width); x$width[1] <- NA; x },
    "a negative width" = function(x) { x$width <- as.integer(x$width); x$width[2] <- -1L; x },
    "a width no value fits" = function(x) { x$width <- as.integer(x$width); x$width[1] <- 8L; x },
    "double widths" = function(x) { x$width <- as.double(x$width); x },
    "a short width" = function(x) { x$width <- x$width[-1]; x },
    "bits not raw" = function(x) { x$bits <- as.integer(x$bits); x }
  )
  for (what in names(unsound)) {
    bad <- unsound[[what]](p)
    expect_null(qc_join_parts(list(p, bad), NULL), label = what)
    expect_false(qc_sound(bad$bits, bad$start, bad$width), label = what)
  }
  expect_true(qc_sound(p$bits, p$start, p$width))
  # a set not taken is not read, but for the ends of its index's offsets
  bad <- unsound[["a width no value fits"]](p)
  expect_identical(qc_join_parts(list(bad), c(3, 2)), qc_join_parts(list(p), c(3, 2)))
  cases <- list(
    list(list(p), 4, "`k[1]` must be a set position from 1 to 3, but is 4."),
    list(list(p), c(1, 1.5), "`k[2]` must be a set position from 1 to 3, but is 1.5."),
    list(list(p), "1", "`k` must be a numeric or raw vector, but is character.")
  )
  for (case in cases) {
    expect_error(qc_join_parts(case[[1]], case[[2]]), case[[3]], fixed = TRUE, class = "qorvexcore_argument_error")
  }
  expect_error(qc_join(p$bits, list(p$start), list(p$width), NULL, 0),
    "`bits`, `start` and `width` must be lists of one length.", fixed = TRUE, class = "qorvexcore_argument_error")
  expect_error(qc_join(list(p$bits), list(p$start), list(p$width), NULL, -1),
    "`min_bytes` must be a single whole number", fixed = TRUE, class = "qorvexcore_argument_error")
})
