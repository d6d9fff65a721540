test_that("a set's bytes are its low bits, then its high bits, then zeros to a byte", {
  # 3 5 6 10 17 at width 2: lows 11 01 10 10 01, ones of the high bits at 0 2 3 5 8
  bits <- c(TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE, TRUE,
            TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, FALSE, FALSE, TRUE)
  expected <- packBits(c(bits, logical(5)), "raw")
  p <- qc_build(list(c(3, 5, 6, 10, 17)), 2)
  expect_identical(p$bits, expected)
  expect_identical(p$sizes, 3)
  expect_identical(p$width, 2L)
  expect_identical(p$n, 5)
  expect_identical(p$samples, list())
})

test_that("sets of every type and width pack as the reference packs them", {
  set.seed(20261221)
  cases <- expand.grid(w = c(0, 1, 3, 7, 8, 13, 31, 32, 40, 52, 53, 54, 60, 64, 70), type = c("integer", "double", "integer64"))
  for (i in seq_len(nrow(cases))) {
    w <- cases$w[i]
    type <- as.character(cases$type[i])
    top <- if (type == "integer") 2^31 - 1 else 2^53 - 1
    v <- c(random_set(sample(1:40, 1), min(top, 2^(w + 3))), if (w > 40) top)
    x <- switch(type, integer = as.integer(v), double = v, integer64 = as_i64(v))
    p <- qc_build(list(x), w)
    expect_identical(p$bits, ref_bytes(v, w), info = paste(type, w))
  }
})

test_that("without widths each set takes the width that makes it smallest", {
  sets <- list(0:9, c(0, 2^40), c(5, 5, 5), integer(0), c(1e6, 2e6, 3e6))
  # the first w with floor(max / 2^w) <= 2n
  smallest <- function(v) if (length(v) == 0) 0L else as.integer(match(TRUE, floor(max(v) / 2^(0:53)) <= 2 * length(v)) - 1)
  p <- qc_build(sets)
  expect_identical(p$width, vapply(sets, smallest, 1L))
  expect_identical(p$sizes, as.double(lengths(Map(ref_bytes, sets, p$width))))
})

test_that("large sets get the skip samples of their high bits", {
  set.seed(1)
  sets <- list(1:3, random_set(5e4, 1e7), integer(0), random_set(3e4, 1e5), 7L)
  p <- qc_build(sets)
  s <- p$samples
  expect_identical(s$set, c(2L, 4L))
  expect_identical(s$every, 256L)
  start <- c(0, cumsum(p$sizes))
  expect_identical(s$from, start[c(2, 4)])
  expect_identical(s$size, p$sizes[c(2, 4)])
  expect_identical(s$n, c(5e4, 3e4))
  ref <- lapply(c(2, 4), function(k) ref_samples(sets[[k]], p$width[k]))
  expect_identical(s$pos, unlist(ref))
  expect_identical(s$at, c(0L, length(ref[[1]])))
  expect_identical(s$zeros, vapply(c(2, 4), function(k) floor(max(sets[[k]]) / 2^p$width[k]), 0))
  # found again from the bytes
  expect_identical(qc_samples(p$bits, start, p$width, c(2, 4)), s)
  expect_identical(qc_build(sets, every = 64L, min_bytes = 0)$samples$every, 64L)
})

test_that("values that cannot be stored are refused, naming the set and element", {
  cases <- list(
    list(list(1:3, c(4L, 2L)), "`x[[2]]` must be non-decreasing, but element 2 (2) is smaller than element 1 (4)."),
    list(list(c(1, NA)), "`x[[1]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is NA."),
    list(list(c(1, NaN)), "but element 2 is NaN."),
    list(list(c(NA_integer_, 1L)), "but element 1 is NA."),
    list(list(c(0, 2.5)), "but element 2 is 2.5."),
    list(list(-1), "but element 1 is -1."),
    list(list(c(1, 2^53)), "but element 2 is 9007199254740992."),
    list(list(c(0, Inf)), "but element 2 is Inf."),
    list(list(c(TRUE, NA)), "but element 2 is NA."),
    list(list(as_i64(c(1, 3, 2))), "`x[[1]]` must be non-decreasing, but element 3 (2) is smaller than element 2 (3)."),
    list(list(structure(c(0, NA_real_), class = "integer64")), "but element 2 is 9218868437227407266."),
    list(list(factor("a")), "`x[[1]]` must be a numeric, integer, logical or integer64 vector, but is a factor."),
    list(list(1, "a"), "`x[[2]]` must be a numeric, integer, logical or integer64 vector, but is character."),
    list(list(1, list(1)), "but is list.")
  )
  for (case in cases) {
    expect_error(qc_build(case[[1]]), case[[2]], fixed = TRUE, class = "qorvexcore_value_error")
  }
  # the integer64 NA, the smallest 64-bit integer
  na64 <- structure(readBin(as.raw(c(0, 0, 0, 0, 0, 0, 0, 0x80)), "double"), class = "integer64")
  expect_error(qc_build(list(structure(c(unclass(as_i64(1)), na64), class = "integer64"))), "element 2 is NA.", fixed = TRUE)
  big <- structure(readBin(writeBin(c(0L, 2097153L), raw()), "double"), class = "integer64")
  expect_error(qc_build(list(big)), "element 1 is 9007203549708288.", fixed = TRUE)
})

test_that("widths and sizes are checked before anything is allocated", {
  cases <- list(
    list(list(1:3), -1, "`l[1]`, the width of `x[[1]]`, must be a whole number from 0 to 2147483647, but is -1."),
    list(list(1:3), NA, "but is NA."),
    list(list(1:3, 1:2), 1, "`l` must hold a width for every non-empty vector of `x`, but `x[[2]]` has none: `l` has 1 element."),
    list(list(c(5, 2^31)), 0, "`x[[1]]` with width 0 needs 2147483650 high bits and 0 low bits, but an encoded set holds at most 2147483647 of each."),
    list(list(1:3), 2^30, "needs 3 high bits and 3221225472 low bits")
  )
  for (case in cases) {
    expect_error(qc_build(case[[1]], case[[2]]), case[[3]], fixed = TRUE, class = "qorvexcore_value_error")
  }
  # empty sets need no width
  expect_identical(qc_build(list(1:2, integer(0)), 1)$width, c(1L, 0L))
  expect_error(qc_build(1:3), "`x` must be a list of sets, but is integer.", fixed = TRUE, class = "qorvexcore_argument_error")
  expect_error(qc_build(list(1), "a"), "`width` must be a numeric or raw vector, but is character.", class = "qorvexcore_argument_error")
  expect_error(qc_build(list(1), every = 2L), "`every` must be 8 or more.", fixed = TRUE)
})

test_that("raw and complex sets pack as their numbers, and the sets' type is the one they share", {
  expect_identical(qc_build(list(as.raw(c(1, 4, 9))))$bits, qc_build(list(c(1L, 4L, 9L)))$bits)
  expect_identical(qc_build(list(c(2 + 0i, 2^40 + 0i)))$bits, qc_build(list(c(2, 2^40)))$bits)
  expect_error(qc_build(list(c(1 + 0i, 2 - 3i))), "`x[[1]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is 2-3i.",
    fixed = TRUE, class = "qorvexcore_value_error")
  types <- list(
    list(list(1L, TRUE, as.raw(2), integer(0)), "integer"),
    list(list(1L, 2), "double"),
    list(list(1L, 2 + 0i), "double"),
    list(list(TRUE, as.raw(2)), "double"),
    list(list(as_i64(1), as_i64(c(2, 3))), "integer64"),
    list(list(as_i64(1), 2L), "double"),
    list(list(), "double")
  )
  for (case in types) expect_identical(qc_build(case[[1]])$type, case[[2]], label = deparse(case[[1]]))
})

test_that("a set that is not a vector of numbers is a type error among the value errors", {
  for (v in list("a", list(1), NULL, factor("a"))) {
    e <- tryCatch(qc_build(list(1:2, v)), error = identity)
    expect_s3_class(e, c("qorvexcore_type_error", "qorvexcore_value_error", "qorvexcore_error"), exact = FALSE)
    expect_match(conditionMessage(e), "^`x\\[\\[2\\]\\]` must be a numeric, integer, logical or integer64 vector")
  }
  # the values of the sets before it are checked first
  expect_error(qc_build(list(c(2, 1), "a")), "must be non-decreasing", class = "qorvexcore_value_error")
  expect_false(inherits(tryCatch(qc_build(list(c(2, 1), "a")), error = identity), "qorvexcore_type_error"))
})

test_that("a width that does not fit names the widths that do", {
  cases <- list(
    list(c(5, 2^31), 0, "The smallest width that fits is 1."),
    list(1:3, 2^30, "The largest width that fits is 715827882."),
    list(c(0, 2^40), 9, "The smallest width that fits is 10.")
  )
  for (case in cases) {
    expect_error(qc_build(list(case[[1]]), case[[2]]), paste("holds at most 2147483647 of each.", case[[3]]),
      fixed = TRUE, class = "qorvexcore_value_error")
  }
})

test_that("qc_check() gives the widths that qc_build() packs at, and refuses what it refuses", {
  set.seed(3)
  sets <- list(random_set(100, 1e6), integer(0), c(0, 2^50), 1:10)
  expect_identical(qc_check(sets), qc_build(sets)$width)
  expect_identical(qc_check(sets, c(3, 0, 60, 1)), c(3L, 0L, 60L, 1L))
  expect_error(qc_check(list(1:2, c(3, 1))), "`x[[2]]` must be non-decreasing", fixed = TRUE)
  expect_error(qc_check(list(1:3), -1), "`l[1]`, the width of `x[[1]]`", fixed = TRUE)
})

# The columns of a sparse matrix given by its triplets, as a list of sets.
column_sets <- function(i, j, x, ncol) {
  keep <- is.null(x) | (if (is.null(x)) TRUE else x != 0)
  lapply(seq_len(ncol), function(c) sort(as.integer(i[j == c & keep])))
}

# The slots i, p and x of the column-compressed matrix of the triplets.
column_slots <- function(i, j, x, ncol) {
  o <- order(j, i)
  list(i = as.integer(i[o] - 1), p = as.integer(c(0, cumsum(tabulate(j, ncol)))), x = if (!is.null(x)) x[o])
}

test_that("the columns of a sparse matrix pack as the sets of their entries' rows", {
  set.seed(4)
  for (kind in c("double", "logical", "pattern", "integer")) {
    ncol <- 7
    # column 3 empty
    cells <- sample(setdiff(seq_len(6000 * ncol), 12001:18000), 9000)
    i <- (cells - 1) %% 6000 + 1
    j <- (cells - 1) %/% 6000 + 1
    x <- switch(kind, double = sample(c(0, 1.5, -2), 9000, TRUE), logical = sample(c(TRUE, FALSE), 9000, TRUE),
      pattern = NULL, integer = sample(0:3, 9000, TRUE))
    s <- column_slots(i, j, x, ncol)
    sets <- column_sets(i, j, x, ncol)
    expect_identical(qc_build_columns(s$i, s$p, s$x), utils::modifyList(qc_build(sets), list(type = "integer")), label = kind)
    w <- c(3, 0, 0, 9, 1, 2, 60)
    expect_identical(qc_build_columns(s$i, s$p, s$x, w)$bits, qc_build(sets, w)$bits, label = kind)
  }
  expect_identical(qc_build_columns(integer(0), 0L)$bits, raw(0))
})

test_that("NA among the values of a sparse matrix is refused, naming its row and column", {
  s <- column_slots(c(1, 3, 2, 4), c(1, 1, 2, 2), c(1, 2, NaN, NA), 2)
  expect_error(qc_build_columns(s$i, s$p, s$x), "`x` must not hold NA, but `x[2, 2]` is NaN.", fixed = TRUE, class = "qorvexcore_value_error")
  s$x[3] <- 0
  expect_error(qc_build_columns(s$i, s$p, s$x), "`x[4, 2]` is NA.", fixed = TRUE)
  expect_error(qc_build_columns(s$i, s$p, c(TRUE, NA, TRUE, TRUE)), "`x[3, 1]` is NA.", fixed = TRUE)
})

test_that("slots that are not those of a sparse matrix are refused", {
  cases <- list(
    list(1, 0:1, NULL, "`i` must be an integer vector."),
    list(0L, 1L:0L, NULL, "`p` must rise from 0"),
    list(0L, c(0L, 2L), NULL, "`p` must rise from 0 to at most the entries of `i` and `x`."),
    list(0L, c(0L, 1L), "a", "`x` must be NULL or a double, logical or integer vector."),
    list(c(2L, 1L), c(0L, 2L), NULL, "`i` must hold rising row indices from 0 in each column, but does not in column 1."),
    list(-1L, c(0L, 1L), NULL, "but does not in column 1.")
  )
  for (case in cases) {
    expect_error(qc_build_columns(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE, class = "qorvexcore_argument_error")
  }
})
