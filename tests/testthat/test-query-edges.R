# Queries at the edges: every type of index, in memory and opened from a
# file, asked with the probes and bounds people write (NA, negative,
# fractional, beyond 2^53, infinite), against base R on the same set.

as_kind <- function(v, type) {
  switch(type, integer = as.integer(v), double = as.double(v), integer64 = bit64::as.integer64(v))
}

# The sets of each type: empty, small with 0 and repeats, sampled with more
# than 2^16 values, and sampled near the largest value of the type.
edge_sets <- function(type) {
  set.seed(7)
  top <- if (type == "integer") .Machine$integer.max else 2^53 - 1
  sets <- list(
    empty = numeric(0),
    small = c(0, 0, 3, 7, 7, 12),
    sampled = sort(c(0, sample(0:5e5, 7e4, TRUE))),
    top = sort(top - c(0, sample(0:2^40, 2e4)))
  )
  if (type == "integer") sets$top <- sort(top - c(0, sample.int(1e6, 2e4)))
  sets
}

edge_indexes <- function(type) {
  sets <- lapply(edge_sets(type), as_kind, type = type)
  ix <- eliasFanoIndex(sets)
  path <- withr::local_tempfile(fileext = ".qvx", .local_envir = parent.frame())
  eliasFanoWrite(ix, path)
  list(sets = sets, ix = list(memory = ix, file = eliasFanoOpen(path)))
}

# Probes of the sorted values xd: NA, beyond either end, between values, at
# and beside some of them.
edge_probes <- function(xd) {
  top <- if (length(xd) > 0L) xd[length(xd)] else 12
  picked <- xd[round(seq(1, length(xd), length.out = if (length(xd) > 0L) 15 else 0))]
  near <- rep(picked, each = 3) + c(-1, 0, 1)
  c(
    NA, NaN, -Inf, -2^60, -500, -5, -0.5, 0, 0.5, 1, 2.5, 3, 7.5, near,
    top - 1, top - 0.5, top, top + 0.5, top + 1, 2^31 - 1, 2^31, 2^53 - 1, 2^53, 2^53 + 2, 2^60, Inf
  )
}

test_that("every query of every type gives base R's answer, NA where base R has NA", {
  types <- c("integer", "double", if (requireNamespace("bit64", quietly = TRUE)) "integer64")
  for (type in types) {
    made <- edge_indexes(type)
    expect_gt(length(made$sets$sampled), 2^16)
    expect_identical(attr(made$ix$memory, "samples")$set, 3:4, label = type)
    for (k in names(made$sets)) {
      xd <- as.double(made$sets[[k]])
      n <- length(xd)
      j <- c(NA, 1, 2, n, n + 1, 2^31, 2^53, 2^53 + 2, 2^60, Inf, seq(1, n + 3, length.out = 20))
      j <- j[is.na(j) | (j >= 1 & j == trunc(j))]
      v <- edge_probes(xd)
      r <- findInterval(v, xd, left.open = TRUE)
      ends <- c(NA, -Inf, -500, -0.5, 0, 2.5, xd[ceiling(n / 2)], xd[n], xd[n] + 0.5, 2^53, Inf)
      pairs <- expand.grid(from = ends, to = ends)
      few <- expand.grid(from = ends[c(1, 2, 4, 6, 7, 9, 11)], to = ends[c(1, 3, 5, 7, 8, 10, 11)])
      want <- list(
        select = as_kind(xd[j], type), rank = r, next_value = as_kind(xd[r + 1], type),
        count = mapply(function(a, b) sum(xd >= a & xd <= b), pairs$from, pairs$to),
        range = Map(function(a, b) as_kind(xd[xd >= a & xd <= b], type), few$from, few$to)
      )
      names(want$range) <- paste(few$from, few$to)
      for (storage in names(made$ix)) {
        ix <- made$ix[[storage]]
        label <- function(q) paste(type, storage, k, q)
        expect_identical(eliasFanoSelect(ix, k, j), want$select, label = label("select"))
        expect_identical(eliasFanoRank(ix, k, v), want$rank, label = label("rank"))
        expect_identical(eliasFanoNext(ix, k, v), want$next_value, label = label("next"))
        expect_identical(eliasFanoCount(ix, k, pairs$from, pairs$to), want$count, label = label("count"))
        got <- Map(function(a, b) eliasFanoRange(ix, k, a, b), few$from, few$to)
        # the ranges as one list, each named by its ends
        expect_identical(
          stats::setNames(got, names(want$range)), want$range,
          label = label("range")
        )
      }
    }
  }
})

test_that("integer64 probes and bounds are read exactly, also beyond 2^53", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  for (type in c("double", "integer64")) {
    made <- edge_indexes(type)
    for (storage in names(made$ix)) {
      ix <- made$ix[[storage]]
      for (k in c("small", "top")) {
        xd <- as.double(made$sets[[k]])
        x64 <- i64(xd)
        label <- function(q) paste(type, storage, k, q)
        v <- c(
          i64(c(NA, -1, 0, 3, xd[length(xd)] - 1, xd[length(xd)], 2^53 - 1)), x64[c(1, 2, length(x64))] + 1L,
          i64(c("9007199254740993", "9223372036854775807", "-9223372036854775807"))
        )
        r <- vapply(seq_along(v), function(e) if (is.na(v[e])) NA_integer_ else as.integer(sum(x64 < v[e])), 1L)
        expect_identical(eliasFanoRank(ix, k, v), r, label = label("rank"))
        expect_identical(eliasFanoNext(ix, k, v), as_kind(xd[r + 1], type), label = label("next"))
        pairs <- expand.grid(from = seq_along(v), to = seq_along(v))
        a <- v[pairs$from]
        b <- v[pairs$to]
        want <- vapply(seq_along(a), function(e) as.integer(sum(x64 >= a[e] & x64 <= b[e])), 1L)
        expect_identical(eliasFanoCount(ix, k, a, b), want, label = label("count"))
        few <- which(pairs$from %in% c(1, 3, 6, 9, 12) & pairs$to %in% c(1, 2, 6, 7, 10, 11))
        expect_identical(
          lapply(few, function(e) eliasFanoRange(ix, k, a[e], b[e])),
          lapply(few, function(e) as_kind(xd[as.logical(x64 >= a[e] & x64 <= b[e])], type)),
          label = label("range")
        )
        n <- length(xd)
        j <- i64(c("1", "2", NA, n, n + 1, "9007199254740993", "9223372036854775807"))
        expect_identical(eliasFanoSelect(ix, k, j), as_kind(xd[c(1, 2, NA, n, NA, NA, NA)], type), label = label("select"))
      }
    }
  }
})

test_that("from and to are paired as R's arithmetic pairs them", {
  ix <- eliasFanoIndex(list(a = c(1, 5, 9, 9, 20)))
  x <- ix[["a"]]
  cases <- list(
    list(from = c(0, 5, 10, 21), to = c(9, 30)),
    list(from = 6, to = c(5, 9, 20, NA)),
    list(from = c(-Inf, 2), to = Inf),
    list(from = numeric(0), to = 3),
    list(from = 1:2, to = integer(0))
  )
  for (case in cases) {
    len <- if (min(lengths(case)) == 0L) 0L else max(lengths(case))
    from <- rep_len(case$from, len)
    to <- rep_len(case$to, len)
    want <- vapply(seq_len(len), function(e) sum(x >= from[e] & x <= to[e]), 1L)
    expect_identical(eliasFanoCount(ix, "a", case$from, case$to), want, label = deparse(case))
  }
  # a length that is not a multiple of the other recycles with R's warning
  expect_warning(
    got <- eliasFanoCount(ix, "a", c(0, 5, 10), c(9, 30)),
    "longer object length is not a multiple of shorter object length", fixed = TRUE
  )
  expect_identical(got, c(4L, 4L, 0L))
})

test_that("a large integer64 set with an NA is refused, wherever the NA is", {
  skip_if_not_installed("bit64")
  # above 2^16 values a set is built in pieces
  x <- bit64::as.integer64(0:150000)
  for (at in c(1, 2, 65536, 65537, 65538, 131073, 150001)) {
    y <- x
    y[at] <- NA
    expect_error(
      eliasFanoIndex(list(y)),
      sprintf("`x[[1]]` must hold whole numbers from 0 to 9007199254740991, but element %d is NA.", at),
      fixed = TRUE
    )
  }
})

test_that("AND asks a long set about values above its largest", {
  set.seed(9)
  long <- sort(sample.int(2e5, 3e4))
  top <- max(long)
  # the short set is asked of the long one by successor queries
  short <- sort(c(sample(long, 20), top, top + c(1, 2, 255, 256, 1e4), 2^40))
  types <- c("double", if (requireNamespace("bit64", quietly = TRUE)) "integer64")
  for (type in types) {
    ix <- eliasFanoIndex(lapply(list(long = long, short = short, other = sort(c(short, 5))), as_kind, type = type))
    path <- withr::local_tempfile(fileext = ".qvx")
    eliasFanoWrite(ix, path)
    for (opened in list(ix, eliasFanoOpen(path))) {
      want <- as_kind(sort(intersect(long, short)), type)
      expect_identical(eliasFanoAnd(opened, c("short", "long")), want, label = type)
      expect_identical(eliasFanoAnd(opened, list(c("long", "other", "short"))), list(want), label = type)
      expect_identical(eliasFanoNext(opened, "long", short[short > top]), as_kind(rep(NA, 6), type), label = type)
    }
  }
})
