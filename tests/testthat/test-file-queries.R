# Later reads and queries of an opened file: the same answers as in memory,
# and the same errors however the file or the object changed between two.

query_sets <- function() {
  set.seed(11)
  small <- lapply(1:150, function(j) sort(sample.int(1e5, sample(0:12, 1), TRUE)))
  names(small) <- sprintf("s%03d", seq_along(small))
  c(small, list(big = cumsum(sample.int(50L, 8000L, TRUE)), last = c(2L, 9L)))
}

# Every read and query of set `i` (a small set unless "big"), each asked twice.
file_readers <- function(i) {
  list(
    position = function(x) x[[match(i, names(x))]],
    name = function(x) x[[i]],
    dollar = function(x) eval(call("$", quote(x), i)),
    select = function(x) eliasFanoSelect(x, i, c(1, 3, NA, 99)),
    select_int = function(x) eliasFanoSelect(x, match(i, names(x)), 2L),
    rank = function(x) eliasFanoRank(x, i, c(-1, 500, 5e4, Inf, NA)),
    next_value = function(x) eliasFanoNext(x, i, c(0, 5e4, 7e4, 2e5)),
    next_int = function(x) eliasFanoNext(x, match(i, names(x)), 30000L),
    range = function(x) eliasFanoRange(x, i, 100, 6e4),
    range_na = function(x) eliasFanoRange(x, i, NA, 6e4),
    count = function(x) eliasFanoCount(x, i, c(0, 100), c(5e4, 1e5)),
    count_recycled = function(x) eliasFanoCount(x, i, 0, c(5e4, 1e5)),
    and = function(x) eliasFanoAnd(x, c(i, "s001", "s002")),
    and_positions = function(x) eliasFanoAnd(x, c(match(i, names(x)), 140, NA)),
    or = function(x) eliasFanoOr(x, c(i, "s150", "none")),
    or_list = function(x) eliasFanoOr(x, list(a = c(i, "s150")))
  )
}

ask_twice <- function(x, readers) {
  lapply(readers, function(f) {
    first <- tryCatch(f(x), error = function(e) e)
    second <- tryCatch(f(x), error = function(e) e)
    list(first, second)
  })
}

test_that("later reads and queries of an opened file answer as the index in memory", {
  ix <- eliasFanoIndex(query_sets())
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  # two files, so that sets of the second are found past the first's
  paths <- c(path, eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
  both <- c(ix, ix)
  types <- list(double = ix, integer = eliasFanoIndex(lapply(query_sets(), as.integer)))
  if (requireNamespace("bit64", quietly = TRUE)) {
    types$integer64 <- eliasFanoIndex(lapply(query_sets(), bit64::as.integer64))
  }
  # sets in the first block, past the first block hint, empty, big, the last
  for (i in c("s001", "s100", names(which(lengths(query_sets()) == 0L))[1], "big", "last")) {
    readers <- file_readers(i)
    for (type in names(types)) {
      p <- eliasFanoWrite(types[[type]], withr::local_tempfile(fileext = ".qvx"))
      expect_identical(ask_twice(eliasFanoOpen(p), readers), ask_twice(types[[type]], readers),
        label = paste(i, type))
    }
    # the second file's copy of the set
    j <- length(ix) + match(i, names(ix))
    expect_identical(eliasFanoOpen(paths)[[j]], both[[j]], label = i)
    expect_identical(eliasFanoNext(eliasFanoOpen(paths), j, 5e4), eliasFanoNext(both, j, 5e4), label = i)
    expect_identical(eliasFanoAnd(eliasFanoOpen(paths), c(j, j - length(ix))), eliasFanoAnd(both, c(j, j - length(ix))),
      label = i)
  }
})

test_that("a file replaced, truncated or damaged between two queries gives its error on the second", {
  ix <- eliasFanoIndex(query_sets())
  other <- eliasFanoIndex(rev(query_sets()))
  changes <- list(
    replaced = list(
      change = function(path) eliasFanoWrite(other, path, overwrite = TRUE),
      class = "qorvex_file_changed", message = "has changed since it was opened: open it again to read it."
    ),
    rewritten = list(
      change = function(path) writeBin(readBin(path, raw(), 1e6), path),
      class = NULL, message = NULL
    ),
    truncated = list(
      change = function(path) writeBin(readBin(path, raw(), data_at(path) + 10), path),
      class = "qorvex_damaged_file", message = "is not a valid qorvex index file: it is shorter than when it was opened."
    ),
    no_header = list(
      change = function(path) writeBin(readBin(path, raw(), 40), path),
      class = "qorvex_damaged_file", message = "is not a valid qorvex index file: it is shorter than when it was opened."
    ),
    damaged = list(
      change = function(path) {
        bytes <- readBin(path, raw(), 1e6)
        # every byte of the data
        at <- seq(data_at(path) + 1, length(bytes))
        bytes[at] <- xor(bytes[at], as.raw(4L))
        writeBin(bytes, path)
      },
      class = "qorvex_damaged_file", message = "do not match their checksum."
    ),
    gone = list(change = unlink, class = "qorvex_read_error", message = "cannot be read: No such file or directory.")
  )
  # where the data of the file starts
  data_at <- function(path) attr(eliasFanoOpen(path), "data_at")
  for (i in c("s100", "big")) {
    readers <- file_readers(i)
    for (how in names(changes)) {
      path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
      ixf <- eliasFanoOpen(path)
      for (r in names(readers)) {
        expect_identical(readers[[r]](ixf), readers[[r]](ix), label = paste(i, how, r))
        ch <- changes[[how]]
        ch$change(path)
        # the pieces of a big set (or the copy of it) that an earlier query
        # kept answer from memory while the file's header is the one it was
        # opened with and it has all its bytes
        kept <- i == "big" && how == "damaged" && r %in% names(readers)[4:12]
        if (is.null(ch$class) || kept) {
          # the same bytes written again read as before
          expect_identical(readers[[r]](ixf), readers[[r]](ix), label = paste(i, how, r))
        } else {
          expect_error(readers[[r]](ixf), ch$message, fixed = TRUE, class = ch$class, label = paste(i, how, r))
          expect_error(readers[[r]](ixf), normalizePath(path, mustWork = FALSE), fixed = TRUE, label = paste(i, how, r))
        }
        eliasFanoWrite(ix, path, overwrite = TRUE)
        ixf <- eliasFanoOpen(path)
      }
    }
  }
})

test_that("a file cut short after the bytes of a large set gives each query on that set its one answer", {
  ix <- eliasFanoIndex(query_sets())
  readers <- file_readers("big")
  for (r in names(readers)) {
    path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
    ixf <- eliasFanoOpen(path)
    expect_identical(readers[[r]](ixf), readers[[r]](ix), label = r)
    # the skip samples after the data go, the sets' bytes stay
    writeBin(readBin(path, raw(), file.size(path) - 100), path)
    answers <- lapply(1:3, function(j) tryCatch(readers[[r]](ixf), qorvex_damaged_file = conditionMessage))
    expect_identical(answers[[2]], answers[[1]], label = r)
    expect_identical(answers[[3]], answers[[1]], label = r)
  }
})

test_that("slots of an opened index changed by hand after reads are found on the next", {
  ix <- eliasFanoIndex(query_sets())
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  edits <- list(
    keys = list(edit = function(x) `attr<-`(x, "keys", character(0)), message = "its file slots do not agree",
      class = "qorvex_damaged_index"),
    hints = list(edit = function(x) `attr<-`(x, "block_hint", attr(x, "block_hint")[-1]),
      message = "its file slots do not agree", class = "qorvex_damaged_index"),
    blocks = list(edit = function(x) `attr<-`(x, "block_first", as.double(attr(x, "block_first"))),
      message = "its file slots do not agree", class = "qorvex_damaged_index"),
    width = list(edit = function(x) `attr<-`(x, "width", as.double(attr(x, "width"))),
      message = "`width` is not a raw or integer vector", class = "qorvex_damaged_index"),
    start = list(edit = function(x) `attr<-`(x, "start", attr(x, "start")[-1]),
      message = "is not a valid qorvex index", class = "qorvex_damaged_index"),
    type = list(edit = function(x) `attr<-`(x, "type", "complex"), message = "`type` is not one of",
      class = "qorvex_damaged_index"),
    header = list(edit = function(x) `attr<-`(x, "headers", rev(attr(x, "headers"))),
      message = "has changed since it was opened", class = "qorvex_file_changed"),
    checks = list(edit = function(x) `attr<-`(x, "block_check", attr(x, "block_check") + 1L),
      message = "do not match their checksum", class = "qorvex_damaged_file")
  )
  for (i in c("s100", "big")) {
    readers <- file_readers(i)
    for (how in names(edits)) {
      for (r in names(readers)) {
        ixf <- eliasFanoOpen(path)
        expect_identical(readers[[r]](ixf), readers[[r]](ix), label = paste(i, how, r))
        bad <- edits[[how]]$edit(ixf)
        # a big set kept from an earlier query is not read again, but its slots are still checked
        if (i == "big" && how == "checks" && r %in% names(readers)[4:12]) next
        expect_error(readers[[r]](bad), edits[[how]]$message, fixed = TRUE, class = edits[[how]]$class,
          label = paste(i, how, r))
        # the object read before is untouched
        expect_identical(readers[[r]](ixf), readers[[r]](ix), label = paste(i, how, r))
      }
    }
  }
})

test_that("queries on the large sets of a file read only their pieces and answer as the index in memory", {
  set.seed(31)
  sets <- list(
    dense = as.double(1:60000), wide = sort(sample(2^40, 20000)),
    runs = sort(c(rep(7, 3000), sample(1e6, 3000), rep(9e5, 2000))), top = sort(c(0, 2^53 - 1, floor(runif(5000, 0, 2^52))))
  )
  indexes <- list(double = eliasFanoIndex(sets), integer = eliasFanoIndex(lapply(sets[c(1, 3)], as.integer)))
  if (requireNamespace("bit64", quietly = TRUE)) indexes$integer64 <- eliasFanoIndex(lapply(sets[2:4], bit64::as.integer64))
  for (type in names(indexes)) {
    ix <- indexes[[type]]
    f <- eliasFanoOpen(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
    for (k in seq_along(ix)) {
      v <- as.double(ix[[k]])
      n <- length(v)
      top <- v[n]
      probes <- c(-1, 0, v[c(1, n %/% 2, n)], v[n %/% 3] + 1, top + 1, NA, floor(runif(3, 0, top)))
      many <- sort(floor(runif(40, 0, top)))
      asks <- list(
        select = list(0L, c(1, n, n %/% 2, NA, n + 1)), select_many = list(0L, sample(n, 30)),
        rank = list(1L, probes), rank_many = list(1L, many), next_value = list(2L, probes), next_many = list(2L, many),
        range = list(3L, v[n %/% 4], v[n %/% 4 + 300]), range_all = list(3L, 0, top + 1), range_none = list(3L, 5, 5),
        count = list(4L, probes[-8], rev(probes[-8]))
      )
      for (a in names(asks)) {
        q <- asks[[a]]
        label <- paste(type, names(ix)[k], a)
        got <- qc_file_query(q[[1]], f, k, q[[2]], if (length(q) > 2) q[[3]], "qorvex_file_index", NULL)
        expect_false(is.null(got), label = label)
        ref <- switch(a,
          select = , select_many = eliasFanoSelect(ix, k, q[[2]]), rank = , rank_many = eliasFanoRank(ix, k, q[[2]]),
          next_value = , next_many = eliasFanoNext(ix, k, q[[2]]), count = eliasFanoCount(ix, k, q[[2]], q[[3]]),
          eliasFanoRange(ix, k, q[[2]], q[[3]])
        )
        expect_identical(got, ref, label = label)
      }
      expect_identical(eliasFanoNext(f, k, probes), eliasFanoNext(ix, k, probes), label = paste(type, k))
    }
  }
})

test_that("a damaged piece of a large set is found by the query that reads it, and damaged skip samples by the opening", {
  ix <- eliasFanoIndex(list(a = 1:3, big = seq(0L, by = 7L, length.out = 40000L)))
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  good <- readBin(path, raw(), file.size(path))
  at <- attr(eliasFanoOpen(path), "data_at")
  flipped <- function(byte) `[<-`(good, byte, xor(good[byte], as.raw(16L)))
  # width 2: value 20001 has its low bits in byte 5000 of the set
  writeBin(flipped(at + attr(ix, "start")[2] + 5001), path)
  f <- eliasFanoOpen(path)
  expect_error(eliasFanoSelect(f, "big", 20001), "the bytes of set 2 do not match their checksum.", fixed = TRUE,
    class = "qorvex_damaged_file")
  expect_identical(eliasFanoSelect(f, "big", 1), 0L)
  expect_identical(eliasFanoNext(f, "big", 279000), 279006L)
  # after the data, the skip samples, their size and their checksum
  data_end <- at + length(attr(ix, "bits"))
  for (byte in c(data_end + 5, length(good) - 8, length(good) - 1)) {
    writeBin(flipped(byte), path)
    expect_error(eliasFanoOpen(path), "is not a valid qorvex index file: ", class = "qorvex_damaged_file",
      label = byte)
  }
})

test_that("skip samples written wrong under a valid checksum give the set's values or a damaged-file error", {
  set.seed(41)
  x <- sort(sample.int(2e6, 30000, TRUE))
  # `many`, a small set, asks x with enough successor queries to read its pieces ahead
  ix <- eliasFanoIndex(list(x = x, y = c(5L, x[c(10, 20000)]), many = sort(c(sample(x, 100), sample.int(2e6, 100)))))
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  good <- readBin(path, raw(), file.size(path))
  # the samples part up to its size and checksum: n and z of set 1, its
  # samples of ones and of zeros, then its piece checksums
  part <- seq(attr(eliasFanoOpen(path), "data_at") + length(attr(ix, "bits")) + 1, length(good) - 12)
  u32 <- function(b) sum(as.double(b) * 256^(0:3))
  w32 <- function(v) as.raw((v %/% 256^(0:3)) %% 256)
  entry <- function(e) part[4 * (e - 1) + 1:4]
  n <- u32(good[entry(1)])
  z <- u32(good[entry(2)])
  ones <- 2 + 1:ceiling(n / 256)
  zeros <- max(ones) + 1:ceiling(z / 256)
  pieces <- max(zeros) + 1
  # the first case writes n as it was: the part and its checksum are where they are forged
  cases <- list(
    list(1, identity), list(1, function(v) v + 1), list(1, function(v) v - 256),
    list(2, function(v) v + 1), list(2, function(v) v - 256),
    list(ones[1], function(v) v + 1), list(ones[5], function(v) v - 1), list(ones[5], function(v) v + 300),
    list(ones[60], function(v) 0), list(ones[60], function(v) 2^32 - 1), list(max(ones), function(v) v + 1),
    list(zeros[3], function(v) v + 1), list(zeros[3], function(v) v + 5000), list(max(zeros), function(v) 2^31),
    list(pieces, function(v) (v + 1) %% 2^32)
  )
  probes <- c(-1, 0, x[c(1, 257, 15000, 30000)], x[c(2, 9000)] + 1, 1e6 + 0.5, 2e6, Inf, NA)
  queries <- list(
    select = function(f) eliasFanoSelect(f, "x", c(1, 256, 257, 513, 15000, 30000, 30001)),
    rank = function(f) eliasFanoRank(f, "x", probes),
    next_value = function(f) eliasFanoNext(f, "x", probes),
    range = function(f) eliasFanoRange(f, "x", 123456, 234567),
    count = function(f) eliasFanoCount(f, "x", c(0, 5e5), c(1e6, Inf)),
    and = function(f) eliasFanoAnd(f, c("x", "y")),
    and_many = function(f) eliasFanoAnd(f, c("x", "many")),
    or = function(f) eliasFanoOr(f, c("x", "y"))
  )
  opened <- 0
  for (case in cases) {
    bytes <- good
    e <- entry(case[[1]])
    bytes[e] <- w32(case[[2]](u32(bytes[e])))
    bytes[length(bytes) - 3:0] <- w32(qc_adler32(bytes[part], 0, length(part)))
    writeBin(bytes, path)
    qorvexcore::qc_kept_pieces(TRUE)
    label <- paste("entry", case[[1]])
    unforged <- identical(bytes, good)
    f <- if (unforged) eliasFanoOpen(path) else tryCatch(eliasFanoOpen(path), qorvex_damaged_file = function(e) NULL)
    if (is.null(f)) next
    opened <- opened + 1
    for (q in names(queries)) {
      got <- if (unforged) queries[[q]](f) else tryCatch(queries[[q]](f), qorvex_damaged_file = function(e) NULL)
      if (!is.null(got)) expect_identical(got, queries[[q]](ix), label = paste(label, q))
    }
  }
  # the checksum is forged with the samples: some forgeries pass the opening
  expect_gt(opened, 1)
})

test_that("AND and OR with large sets of a file read them in pieces and answer as the index in memory", {
  set.seed(32)
  a <- sort(sample(1e7, 3e5))
  sets <- list(a = a, b = sort(sample(1e7, 2e5)), rare = sort(c(sample(a, 40), sample(1e7, 40))), few = c(5L, 9L),
    none = integer(0))
  ix <- eliasFanoIndex(sets)
  f <- eliasFanoOpen(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
  asks <- list(c(1, 3), c(1, 2), c(3, 2, 1), c(2, NA), c(4, 1), c(5, 1), c(1, 1, 3), "a", c("rare", "a", "b"))
  for (q in asks) {
    for (op in 6:7) {
      label <- paste(if (op == 6) "AND" else "OR", paste(q, collapse = " "))
      got <- qc_file_query(op, f, q, NULL, NULL, "qorvex_file_index", NULL)
      expect_false(is.null(got), label = label)
      expect_identical(got, if (op == 6) eliasFanoAnd(ix, q) else eliasFanoOr(ix, q), label = label)
    }
  }
  expect_identical(eliasFanoAnd(f, list(x = c("rare", "a"), y = "b")), eliasFanoAnd(ix, list(x = c("rare", "a"), y = "b")))
})

test_that("an AND of many values with a large set of a file reads the set's pieces ahead and still refuses a damaged one", {
  set.seed(33)
  big <- sort(sample(2e8, 3e5))
  near <- big[big < 1e8]
  ix <- eliasFanoIndex(list(big = big, low = sort(c(sample(near, 60), sample(1e8, 60))),
    high = sort(c(sample(big[big > 1.2e8], 60), sample(1.2e8:2e8, 60)))))
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  good <- readBin(path, raw(), file.size(path))
  qorvexcore::qc_kept_pieces(TRUE)
  f <- eliasFanoOpen(path)
  for (q in list(c("low", "big"), c("high", "big"), c("big", "low", "high"))) {
    expect_identical(eliasFanoAnd(f, q), eliasFanoAnd(ix, q), label = paste(q, collapse = " "))
  }
  # a byte of the high bits of the values near 1.5e8, which `high` reads and `low` does not
  n <- length(big)
  w <- as.integer(attr(ix, "width"))[1]
  byte <- attr(f, "data_at") + (n * w + sum(big < 1.5e8) + 1.5e8 %/% 2^w) %/% 8 + 1
  writeBin(`[<-`(good, byte, xor(good[byte], as.raw(1L))), path)
  qorvexcore::qc_kept_pieces(TRUE)
  f <- eliasFanoOpen(path)
  expect_identical(eliasFanoAnd(f, c("low", "big")), eliasFanoAnd(ix, c("low", "big")))
  expect_error(eliasFanoAnd(f, c("high", "big")), "the bytes of set 1 do not match their checksum.", fixed = TRUE,
    class = "qorvex_damaged_file")
})

test_that("ANDs of thousands of values over several large sets of a file answer from their pieces, on one thread and on several", {
  old <- eliasFanoThreads(1)
  on.exit(eliasFanoThreads(old))
  set.seed(34)
  # sparse, up to 2^53 - 1 with the values beyond the last, and dense at width 0
  cases <- list(
    integer = sort(sample.int(2e9, 1e6)),
    double = c(sort(unique(floor(runif(1e6, 2^53 - 2^42, 2^53 - 22)))), 2^53 - 21),
    dense = 0:999999
  )
  for (type in names(cases)) {
    big <- cases[[type]]
    n <- length(big)
    # a first round of values in a row, then rounds of values far apart; the
    # first and last values and those beyond
    many <- sort(unique(c(big[1:4500], sample(big, 300), big[1] + sample(big[n] - big[1], 300))))
    ends <- c(big[1:20], big[n - 19:0], big[n] + 1:20)
    ix <- eliasFanoIndex(list(big = big, big2 = big[c(TRUE, FALSE)], many = many, ends = ends))
    f <- eliasFanoOpen(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
    for (threads in c(1, 4)) {
      eliasFanoThreads(threads)
      qorvexcore::qc_kept_pieces(TRUE)
      # again with the pieces that the first asks kept
      for (q in rep(list(c("many", "big"), c("ends", "big", "big2"), c("many", "big2", "big")), 2)) {
        expect_identical(qc_file_query(6L, f, q, NULL, NULL, "qorvex_file_index", NULL), eliasFanoAnd(ix, q),
          label = paste(type, threads, paste(q, collapse = " ")))
      }
      # an OR reads the rest of the sets: the pieces kept are the file's
      expect_identical(qc_file_query(7L, f, c("big", "big2"), NULL, NULL, "qorvex_file_index", NULL),
        eliasFanoOr(ix, c("big", "big2")), label = paste(type, threads))
    }
  }
})

test_that("the pieces that queries read are kept for the next ones, for at most 256 sets", {
  qc_kept_pieces <- qorvexcore::qc_kept_pieces
  qc_kept_pieces(TRUE)
  sets <- lapply(1:300, function(k) seq(k, by = 9L, length.out = 8000L))
  ix <- eliasFanoIndex(sets)
  f <- eliasFanoOpen(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
  expect_identical(eliasFanoNext(f, 1, 100), 100L)
  kept <- qc_kept_pieces()
  expect_identical(kept[["sets"]], 1)
  expect_gt(kept[["bytes"]], 0)
  # the same pieces answer again, and no more are read
  expect_identical(eliasFanoNext(f, 1, 100), 100L)
  expect_identical(qc_kept_pieces(), kept)
  for (k in seq_along(sets)) expect_identical(eliasFanoSelect(f, k, 2000), sets[[k]][2000])
  expect_identical(qc_kept_pieces()[["sets"]], 256)
  expect_identical(qc_kept_pieces(TRUE), c(sets = 0, bytes = 0))
  # one query reads a few pieces of 1024 bytes of a set of 100 kB
  big <- eliasFanoOpen(eliasFanoWrite(eliasFanoIndex(list(seq(0L, by = 5L, length.out = 2e5))),
    withr::local_tempfile(fileext = ".qvx")))
  expect_identical(eliasFanoSelect(big, 1, 123456), 617275L)
  expect_lte(qc_kept_pieces()[["bytes"]], 8 * 1024)
  # the pieces of one set that pass 64 MiB are not kept either: 2 values at a
  # width of 2^28 + 64 take just over 2^26 bytes, which an OR reads whole
  wide <- eliasFanoOpen(eliasFanoWrite(eliasFanoIndex(list(wide = c(0, 1), y = 1:3), c(2^28 + 64, 0)),
    withr::local_tempfile(fileext = ".qvx")))
  expect_identical(eliasFanoOr(wide, c("wide", "y")), c(0, 1, 2, 3))
  expect_lte(qc_kept_pieces()[["bytes"]], 2^26)
  expect_identical(eliasFanoNext(wide, "wide", 0.5), 1)
})

test_that("the large sets of several files opened as one are queried through their own pieces", {
  set.seed(33)
  parts <- list(
    eliasFanoIndex(list(a = sort(sample(1e6, 9000)), b = 1:3)),
    eliasFanoIndex(list(small = c(2L, 8L))),
    eliasFanoIndex(list(c = sort(sample(1e6, 7000)), d = sort(sample(1e6, 12000))))
  )
  paths <- tempfile(fileext = rep(".qvx", 3))
  withr::defer(unlink(paths))
  Map(eliasFanoWrite, parts, paths)
  f <- eliasFanoOpen(paths)
  ix <- do.call(c, parts)
  expect_identical(attr(f, "samples")$set, c(1, 4, 5))
  for (k in c(1, 4, 5)) {
    v <- c(0, 5e5, 1e6, NA)
    expect_identical(qc_file_query(2L, f, k, v, NULL, "qorvex_file_index", NULL), eliasFanoNext(ix, k, v), label = k)
    expect_identical(qc_file_query(0L, f, k, c(1, 7000), NULL, "qorvex_file_index", NULL), eliasFanoSelect(ix, k, c(1, 7000)),
      label = k)
  }
  for (q in list(c(1, 4), c(4, 5, 3), c(5, 1, 2))) {
    expect_identical(qc_file_query(6L, f, q, NULL, NULL, "qorvex_file_index", NULL), eliasFanoAnd(ix, q))
    expect_identical(qc_file_query(7L, f, q, NULL, NULL, "qorvex_file_index", NULL), eliasFanoOr(ix, q))
  }
})

test_that("probes that are dates, integer64, NA or named read a large set of a file in pieces, not whole", {
  qc_kept_pieces <- qorvexcore::qc_kept_pieces
  days <- seq(0L, by = 3L, length.out = 2e5)
  ix <- eliasFanoIndex(list(d = as.Date(days, origin = "1970-01-01"), small = as.Date(c(1, 4), origin = "1970-01-01")))
  f <- eliasFanoOpen(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
  dates <- as.Date(c(9, 30001), origin = "1970-01-01")
  cases <- list(
    next_date = function(x) eliasFanoNext(x, "d", dates),
    rank_date = function(x) eliasFanoRank(x, "d", dates[2]),
    rank_na = function(x) eliasFanoRank(x, "d", NA),
    select_na = function(x) eliasFanoSelect(x, "d", c(5, NA)),
    rank_named = function(x) eliasFanoRank(x, "d", c(a = 40, b = 7e4)),
    range_na = function(x) eliasFanoRange(x, "d", NA, 30),
    range_date = function(x) eliasFanoRange(x, "d", dates[1], dates[2] + 20),
    count_date = function(x) eliasFanoCount(x, "d", dates[1], dates[2]),
    count_recycled = function(x) eliasFanoCount(x, "d", 0, c(10, 3e5)),
    and_list = function(x) eliasFanoAnd(x, list(a = c("d", "small"), b = "small")),
    or_list = function(x) eliasFanoOr(x, list(c("small", "small"), "d"))[1]
  )
  if (requireNamespace("bit64", quietly = TRUE)) {
    cases$next_integer64 <- function(x) eliasFanoNext(x, "d", bit64::as.integer64(c(30001, 5)))
  }
  for (case in names(cases)) {
    qc_kept_pieces(TRUE)
    # the large sets that the queries read whole are kept there
    assign("sets", NULL, envir = qorvex:::kept)
    expect_identical(cases[[case]](f), cases[[case]](ix), label = case)
    # OR reads its sets whole, in pieces
    if (case != "or_list") expect_lte(qc_kept_pieces()[["bytes"]], 16 * 1024, label = case)
    expect_identical(length(qorvex:::kept$sets), 0L, label = case)
  }
})
