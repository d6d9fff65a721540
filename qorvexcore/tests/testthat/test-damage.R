# Damaged slots and bytes give the damage error and are never read out of
# bounds (the sanitizer and valgrind runs check the second).

test_that("offsets, widths and slots that do not fit are damage", {
  x <- qc_build(list(1:3, c(2L, 9L, 40L)))
  bits <- x$bits
  start <- c(0, cumsum(x$sizes))
  cases <- list(
    list(bits, c(0, 99, start[3]), x$width, 1, "set 1 claims bytes 0 to 99 of 4"),
    list(bits, c(-1, start[2:3]), x$width, 1, "set 1 claims bytes -1 to 1 of 4"),
    list(bits, c(0, NA, start[3]), x$width, 2, "set 2 claims bytes NA to 4 of 4"),
    list(bits, c(0, 2, 1), x$width, 2, "set 2 claims bytes 2 to 1 of 4"),
    list(bits, c(0, 0.5, 4), x$width, 1, "set 1 claims bytes 0 to 0.5 of 4"),
    list(bits, start, c(1L, NA), 2, "`width[2]` is NA"),
    list(bits, start, c(1L, -3L), 2, "`width[2]` is -3"),
    list(bits, start, 1L, 1, "`width` is not a raw or integer vector of length 2"),
    list(bits, numeric(0), x$width, 1, "`start` is not a non-empty integer or double vector"),
    list(as.integer(bits), start, x$width, 1, "`bits` is not a raw vector"),
    list(bits, start, c(30L, 30L), 1, "the 1 bytes of set 1 hold no encoded set of width 30"),
    list(bits, start, c(8L, 0L), 1, "the 1 bytes of set 1 hold no encoded set of width 8"),
    list(as.raw(c(0, 0, 0)), start, x$width, 1, "the 1 bytes of set 1 hold no encoded set of width 0")
  )
  for (case in cases) {
    for (f in list(
      function(b, s, w, k) qc_decode(b, s, w, k),
      function(b, s, w, k) qc_decode_sets(b, s, w, k),
      function(b, s, w, k) qc_count(b, s, w, k),
      function(b, s, w, k) qc_samples(b, s, w, k)
    )) {
      expect_error(f(case[[1]], case[[2]], case[[3]], case[[4]]), case[[5]], fixed = TRUE, class = "qorvexcore_damage_error")
    }
  }
})

test_that("values beyond the range of the type, or out of order, are damage", {
  # one value of 2^53 at width 53: its low part is 0 and its high part 1
  w53 <- qc_build(list(2^53 - 1), 53)
  b <- w53$bits
  # width 54: a leading low bit of 1 makes 2^53
  w54 <- qc_build(list(0), 54)
  b54 <- w54$bits
  b54[1] <- as.raw(1)
  expect_error(qc_decode(b54, c(0, length(b54)), 54L, 1), "set 1 decodes to values beyond the range of its type", fixed = TRUE,
    class = "qorvexcore_damage_error")
  expect_identical(qc_decode(b, c(0, length(b)), 53L, 1), 2^53 - 1)
  # high part 1 at width 53 is 2^53
  h <- qc_build(list(c(0, 1)), 0)$bits
  expect_error(qc_decode(h, c(0, 1), 53L, 1), "hold no encoded set", fixed = TRUE)
  big <- qc_build(list(2^31), 20)
  expect_error(qc_decode(big$bits, c(0, big$sizes), big$width, 1, "integer"), "set 1 decodes to values beyond the range of its type", fixed = TRUE)
  expect_identical(qc_decode(big$bits, c(0, big$sizes), big$width, 1, "double"), 2^31)
  # 2 then 1 at width 2: lows 10 01, both with high part 0
  bits <- packBits(c(TRUE, FALSE, FALSE, TRUE, TRUE, TRUE, FALSE, FALSE), "raw")
  expect_error(qc_decode(bits, c(0, 1), 2L, 1), "set 1 decodes to values that are not non-decreasing", fixed = TRUE,
    class = "qorvexcore_damage_error")
})

test_that("random bytes and widths give values or the damage error, never a crash", {
  set.seed(20261223)
  for (i in 1:3000) {
    size <- sample(c(1:20, 100, 5000), 1)
    bits <- as.raw(sample(0:255, size, TRUE) * sample(0:1, size, TRUE, prob = c(0.3, 0.7)))
    w <- sample(c(0:12, 30, 53, 54, 63, 64, 65, 200), 1)
    start <- c(0, sample(0:size, 1), size)
    r <- tryCatch(
      list(qc_count(bits, start, c(w, w), 1:2), qc_decode_sets(bits, start, c(w, w), 1:2, sample(c("double", "integer", "integer64"), 1)),
           qc_samples(bits, start, c(w, w), 1:2, 8L)),
      qorvexcore_damage_error = function(e) NULL
    )
    if (!is.null(r)) {
      expect_identical(lengths(r[[2]]), as.integer(r[[1]]))
    }
  }
  succeed()
})

test_that("the count of a set's bytes is the one n with n ones from bit n * w on", {
  # the plain reading: no count, or one, fits the bytes at width w
  count_of <- function(bits, w) {
    b <- as.integer(rawToBits(bits))
    after <- rev(cumsum(rev(b)))
    if (w == 0) return(if (after[1] > 0) after[1] else NA)
    n <- seq_len((length(b) - 1) %/% w)
    n <- n[after[n * w + 1] == n]
    if (length(n) == 1) n else NA
  }
  set.seed(20270103)
  for (i in 1:400) {
    w <- sample(c(0:9, 17, 40, 64), 1)
    if (i %% 2 == 0) {
      # a set as built, of up to 90 words of high bits, with one bit flipped in some
      v <- sort(floor(stats::runif(sample(c(1:20, 500, 3000), 1), 0, min(2^(w + 1) * 40, 2^52))))
      bits <- qc_build(list(v), w)$bits
      at <- sample(8 * length(bits), 1)
      if (i %% 3 == 0) bits <- packBits(xor(rawToBits(bits) == 1, seq_len(8 * length(bits)) == at), "raw")
    } else {
      size <- sample(c(1:20, 300, 1000), 1)
      bits <- as.raw(sample(0:255, size, TRUE) * sample(0:1, size, TRUE, prob = c(0.6, 0.4)))
    }
    n <- if (w < 8 * length(bits)) count_of(bits, w) else NA
    got <- tryCatch(qc_count(bits, c(0, length(bits)), w, 1), qorvexcore_damage_error = function(e) NA_real_)
    expect_identical(got, as.double(n), info = paste("case", i))
  }
})

test_that("a damaged set among good ones is named by its position", {
  x <- qc_build(list(1:3, 4:9, 1:2))
  start <- c(0, cumsum(x$sizes))
  w <- x$width
  w[2] <- 60L
  expect_error(qc_decode_sets(x$bits, start, w, 1:3), "set 2", class = "qorvexcore_damage_error")
  expect_identical(qc_decode_sets(x$bits, start, w, c(1, 3), "integer"), list(1:3, 1:2))
})

test_that("a failing read calls `fail` with its condition before raising it", {
  x <- qc_build(list(1:3, 4:9))
  start <- c(0, 99, x$sizes[1] + x$sizes[2])
  seen <- NULL
  keep <- function(e) seen <<- e
  own <- function(e) stop(errorCondition(paste("own:", conditionMessage(e)), class = "own_error"))
  reads <- list(
    decode = function(fail) qc_decode(x$bits, start, x$width, 1, fail = fail),
    decode_sets = function(fail) qc_decode_sets(x$bits, start, x$width, 1:2, fail = fail),
    count = function(fail) qc_count(x$bits, start, x$width, 2, fail = fail)
  )
  for (what in names(reads)) {
    seen <- NULL
    # a handler that returns leaves the error as it is
    expect_error(reads[[what]](keep), "claims bytes", class = "qorvexcore_damage_error")
    expect_s3_class(seen, "qorvexcore_damage_error")
    expect_error(reads[[what]](own), "^own: set [12] claims bytes", class = "own_error")
  }
  # arguments too
  expect_error(qc_decode(x$bits, c(0, x$sizes), x$width, 1, "text", fail = own), "^own: `type`", class = "own_error")
  expect_identical(qc_count(x$bits, c(0, cumsum(x$sizes)), x$width, 1:2, fail = own), c(3, 6))
})
