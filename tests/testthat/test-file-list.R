test_that("list functions on an opened index give the in-memory index's answers", {
  x <- list(a = c(1L, 3L, 3L, 8L), b = c(3L, 4L, 8L), c = integer(0), d = 8L)
  ix <- eliasFanoIndex(x)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  fx <- eliasFanoOpen(path)
  same <- list(
    format = format, summary = summary, is.na = is.na, anyNA = anyNA, unique = unique,
    duplicated = duplicated, anyDuplicated = anyDuplicated, rev = rev, head = head,
    rep = function(s) rep(s, 2), c = function(s) c(s, s, q = ix, x),
    c_index = function(s) c(ix, s), relist = function(s) relist(1:8, s),
    all.equal = function(s) all.equal(s, x), with = function(s) with(s, a + 1L),
    cbind = function(s) unname(cbind(s)), as.data.frame = function(s) as.data.frame(s["b"])
  )
  for (f in names(same)) expect_identical(same[[f]](fx), same[[f]](ix), label = f)
  expect_true(all.equal(ix, fx))
  expect_error(sort(fx), "cannot be sorted")
  expect_error(length(fx) <- 2, "cannot be changed")
})

test_that("queries on large sets of opened files answer as in memory, again from the kept sets", {
  set.seed(14)
  x <- list(a = cumsum(sample.int(100L, 2e4, TRUE)), b = c(3L, 5L, 100L), c = cumsum(sample.int(9L, 9e3, TRUE)))
  ix <- eliasFanoIndex(x)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  fx <- eliasFanoOpen(path)
  for (round in 1:2) {
    expect_identical(eliasFanoSelect(fx, "a", c(1, 777, 2e4)), eliasFanoSelect(ix, "a", c(1, 777, 2e4)))
    expect_identical(eliasFanoNext(fx, 3, c(0, 5e3, 1e9)), eliasFanoNext(ix, 3, c(0, 5e3, 1e9)))
    expect_identical(eliasFanoAnd(fx, list(c(1, 3), 2:3)), eliasFanoAnd(ix, list(c(1, 3), 2:3)))
    expect_identical(eliasFanoOr(fx, list(c("c", "b", "a"))), eliasFanoOr(ix, list(c("c", "b", "a"))))
  }
})

test_that("str() of an opened index lists the sets as str() of the index in memory", {
  x <- lapply(1:120, function(k) seq_len(k %% 4))
  ix <- eliasFanoIndex(x)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  fx <- eliasFanoOpen(path)
  cases <- list(default = list(), "list.len = 2" = list(list.len = 2L), "list.len = 200" = list(list.len = 200L))
  for (case in names(cases)) {
    shown <- function(v) utils::capture.output(do.call(str, c(list(v), cases[[case]])))
    expect_identical(shown(fx)[-1], shown(ix)[-1], label = case)
  }
  expect_identical(utils::capture.output(str(fx))[1], "qorvex file index of 120 sets in 1 file")
})

test_that("a list of many AND and OR queries on an opened index answers as in memory", {
  set.seed(15)
  x <- stats::setNames(lapply(1:300, function(k) sort(sample.int(50L, 5))), paste0("s", 1:300))
  x$big <- seq_len(3000L)
  ix <- eliasFanoIndex(x)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  fx <- eliasFanoOpen(path)
  queries <- c(
    lapply(1:300, function(k) c(k, 301 - k, 301)),
    list(none = NULL, empty = character(0), gone = c("s1", "zzz"), missing = NA, twice = c(7, 7), big = "big")
  )
  expect_identical(eliasFanoAnd(fx, queries), eliasFanoAnd(ix, queries))
  expect_identical(eliasFanoOr(fx, queries), eliasFanoOr(ix, queries))
})
