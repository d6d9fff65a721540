test_that("sets decode to their values, as each type", {
  set.seed(20261222)
  widths <- c(0, 1, 2, 5, 8, 12, 20, 31, 33, 47, 53, 54, 64, 100)
  for (w in widths) {
    v <- random_set(sample(0:300, 1), 2^min(w + 4, 53))
    if (length(v) > 0 && w >= 53) v[length(v)] <- 2^53 - 1
    x <- index_of(list(v, integer(0), v), c(w, 0, w))
    expect_identical(qc_decode(x$bits, x$start, x$width, 3), v, info = w)
    expect_identical(qc_decode(x$bits, x$start, x$width, 1, "integer64"), as_i64(v), info = w)
    expect_identical(qc_count(x$bits, x$start, x$width, 1:3), c(1, 0, 1) * length(v))
    expect_identical(qc_count(x$bits, x$start, x$width, 3:1, integer = TRUE), c(1L, 0L, 1L) * length(v))
    if (length(v) > 0 && max(v) < 2^31) {
      expect_identical(qc_decode(x$bits, x$start, x$width, 1, "integer"), as.integer(v), info = w)
    }
  }
})

test_that("many sets decode to a list, in the order asked", {
  set.seed(3)
  sets <- lapply(c(0, 1, 10, 1e3, 1e5, 2), function(n) as.integer(random_set(n, 1e6)))
  x <- index_of(sets)
  expect_identical(qc_decode_sets(x$bits, x$start, x$width, seq_along(sets), "integer"), sets)
  expect_identical(qc_decode_sets(x$bits, x$start, x$width, c(5, 2, 5), "integer"), sets[c(5, 2, 5)])
  expect_identical(qc_decode_sets(x$bits, x$start, x$width, integer(0)), list())
  empty <- qc_decode(x$bits, x$start, x$width, 1, "integer64")
  expect_identical(empty, structure(numeric(0), class = "integer64"))
})

test_that("a piece of a set is the values from `from` to `to`", {
  set.seed(4)
  v <- random_set(1e5, 2^40)
  x <- index_of(list(1:5, v))
  pieces <- list(c(1, 1e5), c(1, 1), c(1e5, 1e5), c(77, 70000), c(5001, 5000), c(64, 65), c(129, 1000))
  for (p in pieces) {
    expect_identical(qc_decode(x$bits, x$start, x$width, 2, "double", p[1], p[2]), v[seq.int(p[1], length.out = p[2] - p[1] + 1)])
  }
  expect_identical(qc_decode(x$bits, x$start, x$width, 2, "double", 99999), v[99999:1e5])
  expect_identical(qc_decode(x$bits, x$start, x$width, 2, "double", NULL, 3), v[1:3])
  expect_error(qc_decode(x$bits, x$start, x$width, 1, "double", 2, 6),
    "`from` and `to` must give values of set 1, which has 5, but are 2 and 6.", fixed = TRUE,
    class = "qorvexcore_argument_error")
  expect_error(qc_decode(x$bits, x$start, x$width, 1, "double", 0, 2), "`from` and `to` must give values")
})

test_that("arguments of the wrong type or length are refused", {
  x <- index_of(list(1:3))
  cases <- list(
    list(quote(qc_decode(x$bits, x$start, x$width, 2)), "`k[1]` must be a set position from 1 to 1, but is 2."),
    list(quote(qc_decode(x$bits, x$start, x$width, NA)), "`k[1]` must be a set position from 1 to 1, but is NA."),
    list(quote(qc_decode(x$bits, x$start, x$width, 1.5)), "but is 1.5."),
    list(quote(qc_decode(x$bits, x$start, x$width, "1")), "`k` must be a numeric or raw vector, but is character."),
    list(quote(qc_decode(x$bits, x$start, x$width, c(1, 1))), "`k` must be a single set position."),
    list(quote(qc_decode(x$bits, x$start, x$width, 1, "logical")), "`type` must be \"double\", \"integer\" or \"integer64\"."),
    list(quote(qc_count(x$bits, x$start, x$width, 0)), "`k[1]` must be a set position from 1 to 1, but is 0.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "qorvexcore_argument_error")
  }
})

test_that("pieces of sets of every width decode across blocks of values, as each type", {
  set.seed(20261224)
  pieces <- list(c(1, 700), c(1, 1), c(256, 257), c(255, 321), c(320, 700), c(700, 700), c(2, 699), c(400, 399))
  for (w in c(0, 1, 2, 7, 13, 31, 32, 47, 52, 53, 54, 63)) {
    v <- random_set(700, 2^min(w + 3, 53))
    if (w >= 53) v[700] <- 2^53 - 1
    # the third set ends the bytes, so no read may go past them
    x <- index_of(list(v, 1:3, v), c(w, 0, w))
    for (k in c(1, 3)) {
      for (p in pieces) {
        want <- v[seq.int(p[1], length.out = p[2] - p[1] + 1)]
        info <- sprintf("width %d, set %d, values %d to %d", w, k, p[1], p[2])
        expect_identical(qc_decode(x$bits, x$start, x$width, k, "double", p[1], p[2]), want, info = info)
        expect_identical(qc_decode(x$bits, x$start, x$width, k, "integer64", p[1], p[2]), as_i64(want), info = info)
        if (max(v) < 2^31) {
          expect_identical(qc_decode(x$bits, x$start, x$width, k, "integer", p[1], p[2]), as.integer(want), info = info)
        }
      }
    }
  }
})

test_that("a value that falls is refused wherever it is, and a piece without it reads", {
  v <- 0:599
  v[501:502] <- v[502:501]
  bits <- ref_bytes(v, 8)
  expect_error(qc_decode(bits, c(0, length(bits)), 8L, 1), "set 1 decodes to values that are not non-decreasing",
    fixed = TRUE, class = "qorvexcore_damage_error")
  expect_error(qc_decode(bits, c(0, length(bits)), 8L, 1, "integer", 300, 510), "not non-decreasing", fixed = TRUE)
  expect_identical(qc_decode(bits, c(0, length(bits)), 8L, 1, "integer", 1, 501), v[1:501])
  expect_identical(qc_decode(bits, c(0, length(bits)), 8L, 1, "integer", 502, 600), v[502:600])
})

test_that("a low part past the range of integers is refused at widths above 31", {
  for (w in c(32, 40, 52)) {
    x <- qc_build(list(c(1, 2, 3)), w)
    bits <- x$bits
    # the leading low bit of the third value is bit 2 * w
    byte <- (2 * w) %/% 8 + 1
    bits[byte] <- bits[byte] | as.raw(2^((2 * w) %% 8))
    start <- c(0, length(bits))
    expect_identical(qc_decode(bits, start, as.integer(w), 1, "double"), c(1, 2, 2^(w - 1) + 3), info = w)
    expect_error(qc_decode(bits, start, as.integer(w), 1, "integer"), "set 1 decodes to values beyond the range of its type",
      fixed = TRUE, class = "qorvexcore_damage_error", info = w)
  }
})
