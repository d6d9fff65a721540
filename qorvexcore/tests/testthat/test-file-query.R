# An opened index laid out by hand: a file of a 72-byte header and the sets'
# bytes, one block per set, and the object's slots as the caller keeps them.
opened_fixture <- function(sets, path) {
  p <- qc_build(sets)
  start <- c(0, cumsum(p$sizes))
  head <- as.raw(c(1:56, sample(0:255, 16, TRUE)))
  writeBin(c(head, p$bits), path)
  m <- length(sets)
  check <- qc_adler32(p$bits, 0, p$sizes)
  x <- structure(list(),
    bits = raw(0), start = start, width = p$width, labels = names(sets), type = "double",
    paths = path, keys = "key", headers = head, data_at = 72, data_base = 0, file_first = 0,
    block_first = c(seq_len(m), m + 1L), block_check = as.integer(ifelse(check >= 2^31, check - 2^32, check)),
    block_hint = as.integer(seq(1, by = 64, length.out = ceiling(m / 64))), file_bytes = 72 + length(p$bits),
    class = "opened"
  )
  list(x = asS4(x), p = p, start = start)
}

fixture_sets <- function() {
  set.seed(3)
  sets <- lapply(1:100, function(j) sort(sample.int(1e4, sample(0:9, 1), TRUE)) * 1)
  names(sets) <- sprintf("s%d", 1:100)
  sets
}

ask_file <- function(kind, x, i, a = NULL, b = NULL, kept = NULL, fail = NULL) {
  qc_file_query(kind, x, i, a, b, "opened", kept, fail)
}

test_that("a set of an opened file is read and queried as the kernels read its bytes", {
  path <- withr::local_tempfile()
  sets <- fixture_sets()
  o <- opened_fixture(sets, path)
  for (k in c(1, 37, 65, 100)) {
    args <- list(o$p$bits, o$start, o$p$width, list(), k)
    expect_identical(ask_file(5L, o$x, k), sets[[k]])
    expect_identical(ask_file(5L, o$x, names(sets)[k]), sets[[k]])
    expect_identical(ask_file(5L, o$x, k + 0.5), sets[[k]])
    expect_identical(ask_file(0L, o$x, k, c(1, 2, NA, 30)), do.call(qc_select, c(args, list(c(1, 2, NA, 30)))))
    expect_identical(ask_file(1L, o$x, k, c(0, 5000, Inf)), do.call(qc_rank, c(args, list(c(0, 5000, Inf)))))
    expect_identical(ask_file(2L, o$x, k, 5000L), do.call(qc_next, c(args, list(5000))))
    expect_identical(ask_file(3L, o$x, k, 10, 6000), do.call(qc_range, c(args, list(10, 6000))))
    expect_identical(ask_file(4L, o$x, k, c(0, 10L), c(5000, 1e4)),
      do.call(qc_count_between, c(args, list(c(0, 10), c(5000, 1e4)))))
  }
  ks <- c(3, 40, 3, NA)
  whole <- list(o$p$bits, o$start, o$p$width, list(), list(ks))
  expect_identical(ask_file(6L, o$x, ks), do.call(qc_across, c(whole, list("double", TRUE)))[[1]])
  expect_identical(ask_file(7L, o$x, c("s3", "s40", "none")),
    do.call(qc_across, c(whole[1:4], list(list(c(3, 40, NA)), "double", FALSE)))[[1]])
})

test_that("anything not as the plain case needs gives NULL, for the caller to decide", {
  path <- withr::local_tempfile()
  o <- opened_fixture(fixture_sets(), path)
  x <- o$x
  nulls <- list(
    class = function() qc_file_query(5L, x, 1, NULL, NULL, "other"),
    kind = function() ask_file(9L, x, 1),
    position = function() ask_file(5L, x, 101),
    fraction = function() ask_file(2L, x, 1.5, 3),
    name = function() ask_file(5L, x, "none"),
    named_probe = function() ask_file(2L, x, 1, c(a = 3)),
    text_probe = function() ask_file(1L, x, 1, "3"),
    place = function() ask_file(0L, x, 1, 0.5),
    na_bound = function() ask_file(3L, x, 1, NA, 3),
    lengths = function() ask_file(4L, x, 1, 1:2, 3),
    many = function() ask_file(6L, x, 1:17),
    list = function() ask_file(6L, x, list(1, 2)),
    blocks = function() ask_file(5L, `attr<-`(x, "block_first", as.double(attr(x, "block_first"))), 1),
    hints = function() ask_file(5L, `attr<-`(x, "block_hint", integer(0)), 1),
    keys = function() ask_file(5L, `attr<-`(x, "keys", character(0)), 1),
    width = function() ask_file(5L, `attr<-`(x, "width", as.double(attr(x, "width"))), 1),
    header = function() ask_file(5L, `attr<-`(x, "headers", rev(attr(x, "headers"))), 1),
    check = function() ask_file(5L, `attr<-`(x, "block_check", attr(x, "block_check") + 1L), 2),
    gone = function() ask_file(5L, `attr<-`(x, "paths", file.path(path, "none")), 1),
    folder = function() ask_file(5L, `attr<-`(x, "paths", tempdir()), 1)
  )
  for (what in names(nulls)) expect_null(nulls[[what]](), label = what)
  # the file changed under the object
  bytes <- readBin(path, raw(), 1e5)
  writeBin(bytes[1:100], path)
  expect_null(ask_file(5L, x, 100))
  writeBin(replace(bytes, 60, as.raw(0)), path)
  expect_null(ask_file(5L, x, 1))
})

test_that("bytes that match their checksum but hold no set are an error, after the caller's fail", {
  path <- withr::local_tempfile()
  o <- opened_fixture(list(c(3, 9, 40)), path)
  wide <- `attr<-`(o$x, "width", as.raw(60))
  seen <- NULL
  expect_error(ask_file(5L, wide, 1, fail = function(e) seen <<- e), class = "qorvexcore_damage_error")
  expect_s3_class(seen, "qorvexcore_damage_error")
  expect_error(ask_file(2L, wide, 1, 5), class = "qorvexcore_damage_error")
})

test_that("a big set is queried from its kept copy while its file is as it was opened", {
  path <- withr::local_tempfile()
  big <- cumsum(rep(c(1, 40), 3000))
  o <- opened_fixture(list(a = 1:3 * 1, big = big), path)
  copy <- qc_build(list(big), every = 256L, min_bytes = 4096)
  one <- asS4(structure(list(), bits = copy$bits, start = c(0, copy$sizes), width = copy$width,
    type = "double", samples = copy$samples, class = "one"))
  kept <- list(other = one, "key 2 double" = one)
  expect_identical(ask_file(2L, o$x, "big", c(0, 500, 1e9), kept = kept), qc_next(copy$bits, c(0, copy$sizes),
    copy$width, copy$samples, 1, c(0, 500, 1e9)))
  expect_identical(ask_file(4L, o$x, 2, 0, 1e4, kept = kept), sum(big <= 1e4))
  expect_null(ask_file(2L, o$x, 2, 0, kept = kept[1]))
  expect_null(ask_file(2L, o$x, 2, 0, kept = list("key 2 integer" = one)))
  # a file shorter than when it was opened, or of another header
  bytes <- readBin(path, raw(), 1e6)
  writeBin(bytes[-length(bytes)], path)
  expect_null(ask_file(2L, o$x, 2, 0, kept = kept))
  writeBin(replace(bytes, 1, as.raw(9)), path)
  expect_null(ask_file(2L, o$x, 2, 0, kept = kept))
})

test_that("the state of a file against its header and size", {
  path <- withr::local_tempfile()
  head <- as.raw(1:72)
  writeBin(c(head, as.raw(1:28)), path)
  expect_identical(qc_file_state(path, head, 100), 0L)
  expect_identical(qc_file_state(path, head, 99), 0L)
  expect_identical(qc_file_state(path, rev(head), 100), 1L)
  expect_identical(qc_file_state(path, head, 101), 2L)
  writeBin(head[1:40], path)
  expect_identical(qc_file_state(path, head, 40), 2L)
  expect_identical(qc_file_state(file.path(path, "none"), head, 1), 3L)
  expect_identical(qc_file_state(tempdir(), head, 1), 3L)
  expect_error(qc_file_state(path, head[-1], 1), "`header` must hold 72 bytes.", fixed = TRUE)
  expect_error(qc_file_state(c(path, path), head, 1), "`path` must be a single file path.", fixed = TRUE)
})

test_that("no descriptor stays open after a read or query, whatever it gives", {
  skip_if_not(dir.exists("/proc/self/fd"))
  path <- withr::local_tempfile()
  o <- opened_fixture(list(c(3, 9, 40), 1:5 * 2), path)
  before <- length(dir("/proc/self/fd"))
  wide <- `attr<-`(o$x, "width", as.raw(c(60, 1)))
  for (i in 1:50) {
    ask_file(5L, o$x, 1)
    ask_file(6L, o$x, 1:2)
    try(ask_file(2L, wide, 1, 5), silent = TRUE)
    ask_file(5L, `attr<-`(o$x, "headers", rev(attr(o$x, "headers"))), 2)
    qc_file_state(path, attr(o$x, "headers"), 1e9)
  }
  expect_identical(length(dir("/proc/self/fd")), before)
})
