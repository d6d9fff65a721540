# A file's directory against a plain R reference of its layout.

u32 <- function(v) as.raw(as.vector(vapply(as.double(v), function(x) (x %/% 256^(0:3)) %% 256, numeric(4))))

# The sets of each block: a set of more than `bytes` bytes alone; smaller ones
# on until their bytes pass a multiple of `bytes` (the set that passes it
# starts the next block), at most `sets` in a block.
ref_blocks <- function(sizes, bytes, sets) {
  counts <- integer(0)
  acc <- 0
  was_big <- FALSE
  for (k in seq_along(sizes)) {
    big <- sizes[k] > bytes
    now <- acc + if (big) 0 else sizes[k]
    new <- k == 1L || big || was_big || now %/% bytes != acc %/% bytes || counts[length(counts)] == sets
    if (new) counts <- c(counts, 1L) else counts[length(counts)] <- counts[length(counts)] + 1L
    acc <- now
    was_big <- big
  }
  counts
}

# v in LEB128: 7 bits a byte from the least significant, the high bit on all but the last.
ref_varint <- function(v) {
  unlist(lapply(as.double(v), function(x) {
    out <- raw(0)
    repeat {
      low <- x %% 128
      x <- x %/% 128
      out <- c(out, as.raw(low + if (x > 0) 128 else 0))
      if (x == 0) return(out)
    }
  })) %||% raw(0)
}

ref_directory <- function(p, width, labels, bytes, sets, compact = FALSE) {
  counts <- ref_blocks(p$sizes, bytes, sets)
  ends <- cumsum(p$sizes)[cumsum(counts)]
  checks <- vapply(seq_along(counts), function(j) {
    ref_adler(p$bits[seq_len(ends[j] - c(0, ends)[j]) + c(0, ends)[j]])
  }, 0)
  fixed <- c(if (is.raw(width)) width else u32(width), u32(counts), u32(checks))
  # compact sizes follow the blocks, before the names
  if (compact) c(fixed, ref_varint(p$sizes), ref_names(labels)) else c(u32(p$sizes), fixed, ref_names(labels))
}

# Each name in UTF-8 and a zero byte, NA as the byte FF.
ref_names <- function(labels) {
  unlist(lapply(labels, function(s) c(if (is.na(s)) as.raw(0xff) else charToRaw(enc2utf8(s)), as.raw(0)))) %||% raw(0)
}

`%||%` <- function(x, y) if (is.null(x)) y else x

test_that("the directory is laid out as its description says, and read back", {
  set.seed(8)
  latin <- iconv("\u00e9", "UTF-8", "latin1")
  small <- lapply(sample(c(0:3, 40, 300, 1000), 400, TRUE), function(n) sort(sample.int(1e6, n)))
  cases <- list(
    unnamed = list(x = list(1:3, integer(0), c(2L, 9L, 40L)), labels = NULL),
    named = list(x = list(1:3, 4L, 5L, integer(0), 7:9), labels = c("ab", NA, "", "\u00e9t\u00e9", latin)),
    blocks = list(x = small, labels = NULL),
    `small blocks` = list(x = small[1:60], labels = NULL, bytes = 16, sets = 3),
    `empty sets` = list(x = c(rep(list(integer(0)), 5000), list(1:3)), labels = NULL),
    `integer widths` = list(x = list(1:3, c(2L, 9L, 40L)), labels = c("a", "b"), integer = TRUE),
    # sizes of 1, 2 and 3 bytes as varints, about 127 and 16383
    `compact sizes` = list(x = list(1:3, 1:508, 1:512, 1:65532, 1:65536, integer(0)), labels = NULL, compact = TRUE),
    `compact named` = list(x = small, labels = paste0("n", seq_along(small)), compact = TRUE)
  )
  for (nm in names(cases)) {
    case <- cases[[nm]]
    compact <- isTRUE(case$compact)
    bytes <- case$bytes %||% 512
    sets <- case$sets %||% 4096
    p <- qc_build(case$x)
    width <- if (isTRUE(case$integer)) as.integer(p$width) else as.raw(p$width)
    start <- c(0, cumsum(p$sizes))
    d <- qc_directory(p$bits, start, width, case$labels, bytes, sets, compact = compact)
    want <- ref_directory(p, width, case$labels, bytes, sets, compact)
    expect_identical(d$directory, want, label = nm)
    expect_identical(d$crc, qc_crc32(want, 0, length(want)), label = nm)
    counts <- ref_blocks(p$sizes, bytes, sets)
    expect_identical(d$blocks, as.double(length(counts)), label = nm)
    # where compact, the header's count of names' bytes holds the sizes too
    names_bytes <- length(ref_names(case$labels)) + if (compact) length(ref_varint(p$sizes)) else 0
    expect_identical(d$names, as.double(names_bytes), label = nm)
    expect_identical(d$bytes, as.double(length(want)), label = nm)
    f <- qc_dir_fields(d$directory, length(p$sizes), if (is.raw(width)) 1 else 4, d$blocks, d$names,
      length(p$bits), !is.null(case$labels), compact)
    expect_identical(f$start, as.integer(start), label = nm)
    expect_identical(f$width, width, label = nm)
    expect_identical(f$labels, if (!is.null(case$labels)) enc2utf8(case$labels), label = nm)
    expect_identical(f$block_first, as.integer(cumsum(c(1, counts))), label = nm)
    expect_identical(f$unfit, 0, label = nm)
    expect_identical(f$largest, as.double(max(0, p$sizes)), label = nm)
  }
})

test_that("names are checked as UTF-8 as R's validUTF8() checks them", {
  texts <- c("plain", "\u00e9t\u00e9", "\u4e2d", "\U0001f600", "\xff", "a\xc3", "\xc0\xaf", "\xe0\x80\xaf",
    "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80", "\xc3\xa9\xa9")
  p <- qc_build(list(1:3, 4:5))
  for (s in texts) {
    built <- tryCatch(qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c("a", s)),
      qorvexcore_value_error = function(e) conditionMessage(e))
    if (validUTF8(s)) {
      expect_type(built, "list")
    } else {
      expect_identical(built, "`labels[2]` must be valid UTF-8 text, but is not.", label = s)
    }
  }
  name <- "\xe9"
  Encoding(name) <- "bytes"
  expect_error(qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c(name, "b")),
    "`labels[1]` must be valid UTF-8 text, but is not.", fixed = TRUE, class = "qorvexcore_value_error")
})

test_that("slots that hold no sets are damage before a directory is laid out", {
  x <- qc_build(list(1:3, c(2L, 9L, 40L)))
  bits <- x$bits
  start <- c(0, cumsum(x$sizes))
  cases <- list(
    list(bits, c(0, 99, start[3]), x$width, "set 1 claims bytes 0 to 99 of 4"),
    list(bits, c(-1, start[2:3]), x$width, "set 1 claims bytes -1 to 1 of 4"),
    list(bits, c(0, 2, 1), x$width, "the offsets of the sets around set 1 are out of order"),
    list(bits, start, c(1L, -3L), "`width[2]` is -3"),
    list(bits, start, c(30L, 30L), "the 1 bytes of set 1 hold no encoded set of width 30"),
    list(bits, c(0, 1, 3), x$width, "`start` runs from 0 to 3 over 4 bytes"),
    list(bits, start, 1L, "`width` is not a raw or integer vector of length 2")
  )
  for (case in cases) {
    expect_error(qc_directory(case[[1]], case[[2]], case[[3]]), case[[4]], fixed = TRUE,
      class = "qorvexcore_damage_error")
  }
  expect_error(qc_directory(bits, start, x$width, "a"), "`labels` must be NULL or a character vector of length 2.",
    fixed = TRUE, class = "qorvexcore_argument_error")
})

test_that("fields that do not agree are damage, and a width its set cannot hold is found", {
  p <- qc_build(list(c(3L, 5L, 6L), c(1L, 9L)))
  d <- qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c("a", "b"))$directory
  n <- length(p$bits)
  # bytes 1-8 the sizes, 9-10 the widths, one block: 11-14 its count, 15-18 its
  # checksum; 19-22 the names
  cases <- list(
    list(replace(d, 1, as.raw(9)), "its set sizes do not add up to its data"),
    list(replace(d, 4, as.raw(0x80)), "its set sizes do not add up to its data"),
    list(replace(d, 11, as.raw(0)), "its blocks do not cover its sets"),
    list(replace(d, 11, as.raw(3)), "its blocks do not cover its sets"),
    list(replace(d, 21, as.raw(0)), "its names are not one for each set"),
    list(replace(d, 22, as.raw(0x41)), "its names are not one for each set"),
    list(replace(d, 19, as.raw(0xc3)), "its names are not UTF-8")
  )
  for (case in cases) {
    expect_error(qc_dir_fields(case[[1]], 2, 1, 1, 4, n, TRUE), case[[2]], fixed = TRUE,
      class = "qorvexcore_damage_error")
  }
  wide <- qc_directory(p$bits, c(0, cumsum(p$sizes)), as.integer(p$width))$directory
  expect_error(qc_dir_fields(replace(wide, 16, as.raw(0x80)), 2, 4, 1, 0, n, FALSE), "it holds a negative width",
    fixed = TRUE, class = "qorvexcore_damage_error")
  expect_error(qc_dir_fields(d[-1], 2, 1, 1, 4, n, TRUE), "`bytes` must hold the 22 bytes of the directory, but holds 21.",
    fixed = TRUE, class = "qorvexcore_argument_error")
  expect_identical(qc_dir_fields(replace(d, 10, as.raw(40)), 2, 1, 1, 4, n, TRUE)$unfit, 2)
  expect_null(qc_dir_fields(d[1:18], 2, 1, 1, 0, n, FALSE)$labels)
})

test_that("the directory in pieces is the directory whole, whatever the piece size", {
  set.seed(9)
  latin <- iconv("\u00e9", "UTF-8", "latin1")
  small <- lapply(sample(c(0:3, 40, 300), 700, TRUE), function(n) sort(sample.int(1e6, n)))
  long_name <- strrep("n", 5000)
  cases <- list(
    named = list(x = small, labels = c(paste0("s", 1:697), NA, latin, long_name)),
    unnamed = list(x = small, labels = NULL),
    `integer widths` = list(x = small[1:50], labels = paste0("w", 1:50), integer = TRUE),
    `compact sizes` = list(x = small, labels = paste0("c", seq_along(small)), compact = TRUE),
    empty = list(x = list(), labels = NULL)
  )
  for (nm in names(cases)) {
    case <- cases[[nm]]
    compact <- isTRUE(case$compact)
    p <- qc_build(case$x)
    width <- if (isTRUE(case$integer)) as.integer(p$width) else as.raw(p$width)
    start <- c(0, cumsum(p$sizes))
    whole <- qc_directory(p$bits, start, width, case$labels, compact = compact)
    summed <- qc_directory(p$bits, start, width, case$labels, keep = FALSE, compact = compact)
    expect_null(summed$directory, label = nm)
    expect_identical(summed$crc, whole$crc, label = nm)
    expect_identical(summed[c("blocks", "names", "counts", "checks")], whole[c("blocks", "names", "counts", "checks")],
      label = nm)
    expect_identical(summed$bytes, as.double(length(whole$directory)), label = nm)
    for (piece in c(1, 7, 4096, 1e6)) {
      # put() keeps what it is given: each piece is its own, not the next one's buffer
      pieces <- list()
      qc_directory_pieces(start, width, case$labels, summed$counts, summed$checks,
        function(b) pieces[[length(pieces) + 1L]] <<- b, piece, compact)
      sizes <- lengths(pieces)
      what <- sprintf("%s in pieces of %g", nm, piece)
      expect_identical(unlist(pieces) %||% raw(0), whole$directory, label = what)
      expect_true(all(sizes[-length(sizes)] == piece) && sizes[length(sizes)] <= piece, label = what)
      expect_length(pieces, max(1, ceiling(length(whole$directory) / piece)))
    }
  }
})

test_that("an error in put() stops the pieces with its own class, and bad arguments are refused", {
  p <- qc_build(lapply(1:300, function(k) seq_len(k %% 9)))
  start <- c(0, cumsum(p$sizes))
  labels <- paste0("x", 1:300)
  d <- qc_directory(p$bits, start, as.raw(p$width), labels, keep = FALSE)
  n <- 0
  full <- function(b) {
    n <<- n + 1
    if (n == 2) stop(structure(class = c("full_disk", "error", "condition"), list(message = "disk full", call = NULL)))
  }
  expect_error(qc_directory_pieces(start, as.raw(p$width), labels, d$counts, d$checks, full, 100), "disk full",
    class = "full_disk")
  expect_identical(n, 2)
  good <- list(start = start, width = as.raw(p$width), labels = NULL, counts = d$counts, checks = d$checks,
    put = identity, piece_bytes = 100)
  widths <- "`width` must be a raw or integer vector of length 300 of widths 0 or more."
  cases <- list(
    list(width = as.raw(p$width)[-1], widths),
    list(width = c(NA, as.integer(p$width)[-1]), widths),
    list(start = start - 1, "`start` must hold the offset of every set and of the end, from 0 and rising by less than 2^32."),
    list(labels = "a", "`labels` must be NULL or a character vector of length 300."),
    list(checks = as.double(d$checks), "`counts` and `checks` must be integer vectors of one length."),
    list(put = "put", "`put` must be a function."),
    list(piece_bytes = 0, "`piece_bytes` must be 1 or more.")
  )
  for (case in cases) {
    args <- utils::modifyList(good, case[1], keep.null = TRUE)
    expect_error(do.call(qc_directory_pieces, args), case[[2]], fixed = TRUE, class = "qorvexcore_error")
  }
  expect_error(qc_directory(p$bits, start, as.raw(p$width), keep = NA), "`keep` must be TRUE or FALSE.", fixed = TRUE)
})

test_that("compact sizes are read as varints of 1 to 5 bytes, and each that is not one is damage", {
  sizes <- c(0, 1, 127, 128, 16383, 16384, 2^21 - 1, 2^21, 2^28, 2^31 - 1)
  m <- length(sizes)
  # widths of a byte, one block of all sets and its checksum, then the sizes; no names
  varints <- ref_varint(sizes)
  expect_length(varints, 1 + 1 + 1 + 2 + 2 + 3 + 3 + 4 + 5 + 5)
  f <- qc_dir_fields(c(raw(m), u32(m), u32(7), varints), m, 1, 1, length(varints), sum(sizes), FALSE, TRUE)
  expect_identical(f$start, c(0, cumsum(sizes)))
  two <- function(sizes) c(raw(2), u32(2), u32(7), sizes)
  cases <- list(
    `a longer form of 0` = list(as.raw(c(0x80, 0x00, 0x05)), 5),
    `a longer form of 5` = list(as.raw(c(0x85, 0x00, 0x00)), 5),
    `more than 32 bits` = list(as.raw(c(0xff, 0xff, 0xff, 0xff, 0x1f, 0x00)), 0),
    `more than 5 bytes` = list(as.raw(c(0x81, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01)), 2),
    `one that runs on` = list(as.raw(c(0x05, 0x85)), 5),
    `bytes left over` = list(as.raw(c(0x05, 0x01, 0x01)), 6)
  )
  for (nm in names(cases)) {
    b <- cases[[nm]][[1]]
    expect_error(qc_dir_fields(two(b), 2, 1, 1, length(b), cases[[nm]][[2]], FALSE, TRUE),
      "its set sizes are not one for each set", fixed = TRUE, class = "qorvexcore_damage_error", label = nm)
  }
  # 2^31 fits 32 bits, but not R's integer offsets
  b <- c(ref_varint(2^31), as.raw(0))
  expect_error(qc_dir_fields(two(b), 2, 1, 1, length(b), 2^31, FALSE, TRUE),
    "its set sizes do not add up to its data", fixed = TRUE, class = "qorvexcore_damage_error")
  # names follow the sizes
  b <- c(as.raw(c(2, 3)), charToRaw("a"), as.raw(0), charToRaw("b"), as.raw(0))
  expect_identical(qc_dir_fields(two(b), 2, 1, 1, length(b), 5, TRUE, TRUE)$labels, c("a", "b"))
  expect_error(qc_dir_fields(two(b)[-1], 2, 1, 1, length(b), 5, TRUE, TRUE),
    "`bytes` must hold the 16 bytes of the directory, but holds 15.", fixed = TRUE,
    class = "qorvexcore_argument_error")
})

test_that("directories and counts changed at random give sound fields or a classed error, never a crash", {
  set.seed(12)
  outcome <- character(0)
  for (trial in 1:400) {
    m <- sample(c(0:3, 40), 1)
    sets <- lapply(seq_len(m), function(j) sort(sample.int(sample(c(10, 1e4, 1e9), 1), sample(c(0:3, 60), 1), TRUE)))
    p <- qc_build(sets)
    width <- if (runif(1) < 0.5) as.raw(p$width) else as.integer(p$width)
    labels <- if (runif(1) < 0.5) sample(c("a", "\u00e9t\u00e9", NA, ""), m, TRUE)
    compact <- runif(1) < 0.7
    d <- qc_directory(p$bits, c(0, cumsum(p$sizes)), width, labels, compact = compact)
    bytes <- d$directory
    n <- list(m = m, wb = if (is.raw(width)) 1 else 4, blocks = d$blocks, names = d$names, data = length(p$bits),
      named = !is.null(labels))
    for (change in seq_len(sample(1:3, 1))) {
      at <- sample(length(bytes), 1)
      switch(sample(6, 1),
        bytes[at] <- as.raw(sample(0:255, 1)),
        bytes[at] <- bytes[at] | as.raw(0x80),
        bytes[at] <- as.raw(0),
        {
          # names' bytes added or taken, the bytes with them
          by <- sample(c(-2, -1, 1, 2), 1)
          n$names <- max(0, n$names + by)
          bytes <- if (by > 0) c(bytes, as.raw(sample(0:255, by, TRUE))) else utils::head(bytes, by)
        },
        {
          field <- sample(c("m", "blocks", "data"), 1)
          n[[field]] <- max(0, n[[field]] + sample(c(-1, 1), 1))
        },
        n$named <- !n$named
      )
    }
    got <- tryCatch(qc_dir_fields(bytes, n$m, n$wb, n$blocks, n$names, n$data, n$named, compact = compact),
      qorvexcore_error = function(e) class(e)[1])
    if (is.list(got)) {
      expect_length(got$start, n$m + 1)
      expect_false(is.unsorted(got$start))
      expect_identical(as.double(got$start[n$m + 1]), as.double(n$data))
      expect_length(got$block_first, n$blocks + 1)
      got <- "fields"
    }
    outcome <- c(outcome, got)
  }
  expect_setequal(outcome, c("fields", "qorvexcore_damage_error", "qorvexcore_argument_error"))
})
