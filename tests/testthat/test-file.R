file_sets <- function(k, seed, type = "double") {
  set.seed(seed)
  sets <- lapply(seq_len(k), function(i) {
    n <- sample(c(0:3, 20, 300), 1)
    sort(floor(runif(n, 0, sample(c(2, 1e3, 2^31 - 1, 1.7e12), 1))))
  })
  if (type == "integer") sets <- lapply(sets, function(v) as.integer(v %% 2^31))
  if (type == "integer") sets <- lapply(sets, sort)
  names(sets) <- paste0("w", seq_len(k))
  sets
}

local_file <- function(ix, env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".qvx", .local_envir = env)
  eliasFanoWrite(ix, path)
  path
}

u32 <- function(v) writeBin(as.integer(v - 2^32 * (v >= 2^31)), raw(), size = 4, endian = "little")

# A file of index ix in version 2, as earlier versions of qorvex wrote it:
# the directory's sizes are u32 before the widths, and the data ends the file.
local_file_v2 <- function(ix, block_bytes = 512, env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".qvx", .local_envir = env)
  d <- qc_directory(attr(ix, "bits"), attr(ix, "start"), attr(ix, "width"), names(ix), block_bytes = block_bytes)
  type <- match(attr(ix, "type"), c("double", "integer", "integer64")) - 1
  head <- c(as.raw(c(0x89, 0x51, 0x56, 0x58, 0x0d, 0x0a, 0x1a, 0x0a)),
    u32(c(2, type, if (is.raw(attr(ix, "width"))) 1 else 4, !is.null(names(ix)))),
    u32(c(length(ix), 0, d$blocks, 0, d$names, 0, length(attr(ix, "bits")), 0)), as.raw(1:8), u32(d$crc))
  writeBin(c(head, u32(qc_adler32(head, 0, 68)), d$directory, attr(ix, "bits")), path)
  path
}

# The opened index against the in-memory one, through every method.
expect_same_index <- function(ixf, ix) {
  expect_s4_class(ixf, "qorvex_file_index")
  expect_identical(length(ixf), length(ix))
  expect_identical(names(ixf), names(ix))
  expect_identical(as.list(ixf), as.list(ix))
  expect_identical(lengths(ixf), lengths(ix))
  expect_identical(unlist(ixf), unlist(ix))
  expect_identical(ixf[], ix)
  set.seed(length(ix))
  some <- sort(unique(c(1, length(ix), sample(length(ix), min(length(ix), 30)))))[seq_len(min(length(ix), 32))]
  expect_identical(lapply(some, function(k) ixf[[k]]), lapply(some, function(k) ix[[k]]))
  i <- sample(length(ix), min(length(ix), 7), replace = TRUE)
  expect_identical(ixf[i], ix[i])
  expect_identical(ixf[-1], ix[-1])
  if (!is.null(names(ix)) && length(ix) > 0L) {
    expect_identical(ixf[[names(ix)[1]]], ix[[names(ix)[1]]])
    expect_identical(ixf[c(names(ix)[2], "nope")], ix[c(names(ix)[2], "nope")])
  }
}

test_that("a file read back is the index that was written, and opened it reads as the index", {
  wide <- eliasFanoIndex(list(c(1, 2), 6, numeric(0)), c(300, 0, 0))
  big <- list(a = sort(sample(2^40, 5e4)), b = 1:10, c = numeric(0))
  empties <- eliasFanoIndex(c(rep(list(integer(0)), 5000), list(1:3)))
  named <- eliasFanoIndex(list(1:3, 4:5, 7L))
  names(named) <- c("\u00e9t\u00e9", NA, "")
  cases <- list(
    double = eliasFanoIndex(file_sets(40, 1)),
    integer = eliasFanoIndex(file_sets(40, 2, "integer")),
    unnamed = eliasFanoIndex(unname(file_sets(30, 3))),
    empty = eliasFanoIndex(list()),
    empty_integer = eliasFanoIndex(list(integer(0))),
    wide = wide,
    big = eliasFanoIndex(big),
    empties = empties,
    named = named
  )
  if (requireNamespace("bit64", quietly = TRUE)) {
    cases$integer64 <- eliasFanoIndex(lapply(file_sets(10, 4), bit64::as.integer64))
  }
  for (case in names(cases)) {
    ix <- cases[[case]]
    path <- local_file(ix)
    expect_identical(eliasFanoRead(path), ix, label = case)
    expect_same_index(eliasFanoOpen(path), ix)
  }
  expect_identical(names(eliasFanoRead(local_file(named))), c("\u00e9t\u00e9", NA, ""))
  # the index's own functions read an opened index first
  ixf <- eliasFanoOpen(local_file(cases$big))
  expect_identical(eliasFanoIndex(ixf), cases$big)
  expect_identical(eliasFanoIndex(ixf, c(30, 0, 1)), eliasFanoIndex(big, c(30, 0, 1)))
  expect_identical(eliasFanoUnpack(ixf, c("c", "b", "b")), eliasFanoUnpack(cases$big, c("c", "b", "b")))
  expect_identical(eliasFanoUnpack(ixf), eliasFanoUnpack(cases$big))
  expect_error(eliasFanoUnpack(ixf, 4), "`i[1]` is 4, which is not there.", fixed = TRUE, class = "qorvex_bad_argument")
})

test_that("several files open as one index, in file order, as c() joins them", {
  a <- eliasFanoIndex(file_sets(20, 5, "integer"))
  b <- eliasFanoIndex(unname(file_sets(15, 6, "integer")))
  d <- eliasFanoIndex(file_sets(12, 7))
  none <- eliasFanoIndex(list())
  env <- environment()
  paths <- vapply(list(a, b, none, d), local_file, "", env = env)
  cases <- list(c(1, 2), c(1, 3, 2), c(2, 4), c(4, 1, 1), 3)
  for (p in cases) {
    ixf <- eliasFanoOpen(paths[p])
    expect_same_index(ixf, do.call(c, list(a, b, none, d)[p]))
    expect_identical(eliasFanoRead(paths[p]), ixf[])
  }
})

test_that("an opened index prints, is read-only and gives base R's subscript errors", {
  ix <- eliasFanoIndex(list(a = c(1, 5), b = 2, c = numeric(0)))
  ixf <- eliasFanoOpen(local_file(ix))
  expect_output(print(ixf), "<qorvex file index: 3 sets, double, 1 file, ", fixed = TRUE)
  expect_output(show(ixf), "<qorvex file index: 3 sets", fixed = TRUE)
  expect_output(str(ixf), "qorvex file index of 3 sets in 1 file", fixed = TRUE)
  # the files are counted as the sets are, with a thousands mark
  expect_output(print(eliasFanoOpen(rep(attr(ixf, "paths"), 1000))),
    "<qorvex file index: 3,000 sets, double, 1,000 files, ", fixed = TRUE)
  expect_identical(ixf$a, c(1, 5))
  expect_null(ixf$nope)
  expect_null(ixf[["nope"]])
  expect_identical(vapply(ixf, length, 1L), c(a = 2L, b = 1L, c = 0L))
  expect_identical(head(ixf, 2), ix[1:2])
  for (bad in list(quote(ixf[[4]]), quote(ixf[[0]]), quote(ixf[[1:2]]), quote(ixf[[list()]]), quote(ixf[1, 2]))) {
    expect_identical(
      tryCatch(eval(bad), error = conditionMessage),
      tryCatch(eval(do.call(substitute, list(bad, list(ixf = quote(ix))))), error = conditionMessage)
    )
  }
  expect_error(ixf[[1]] <- 3, "A file index cannot be changed", fixed = TRUE)
  expect_error(ixf$a <- 3, "A file index cannot be changed", fixed = TRUE)
  expect_error(ixf[1] <- list(3), "A file index cannot be changed", fixed = TRUE)
  expect_error(names(ixf) <- NULL, "A file index cannot be changed", fixed = TRUE)
  # written again, it is the same index
  expect_identical(eliasFanoRead(local_file(ixf)), ix)
})

test_that("writing replaces a file only when asked, and a failure leaves it as it was", {
  folder <- withr::local_tempdir()
  path <- file.path(folder, "ix.qvx")
  a <- eliasFanoIndex(list(1:3))
  b <- eliasFanoIndex(list(4:9, 2L))
  expect_identical(eliasFanoWrite(a, path), path)
  before <- readBin(path, raw(), 1e4)
  expect_error(eliasFanoWrite(b, path), "`path` must not exist unless `overwrite = TRUE`", class = "qorvex_file_exists")
  expect_identical(readBin(path, raw(), 1e4), before)
  local({
    # a failure once the file is written, before it is moved into place
    trace("write_file", exit = quote(stop("disk full")), where = eliasFanoWrite, print = FALSE)
    withr::defer(untrace("write_file", where = eliasFanoWrite))
    expect_error(eliasFanoWrite(b, path, overwrite = TRUE), "disk full", fixed = TRUE)
  })
  expect_identical(readBin(path, raw(), 1e4), before)
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "ix.qvx")
  eliasFanoWrite(b, path, overwrite = TRUE)
  expect_identical(eliasFanoRead(path), b)
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "ix.qvx")
})

test_that("bad arguments get clear errors", {
  ix <- eliasFanoIndex(list(1:3))
  folder <- withr::local_tempdir()
  cases <- list(
    list(quote(eliasFanoWrite(list(1:3), file.path(folder, "a"))), "`ix` must be a qorvex index, but is a list."),
    list(quote(eliasFanoWrite(ix, c("a", "b"))), "`path` must be a single file path, but is a character vector of length 2."),
    list(quote(eliasFanoWrite(ix, NA_character_)), "`path` must be a single file path"),
    list(quote(eliasFanoWrite(ix, file.path(folder, "no", "a"))), "`path` must be in a folder that exists"),
    list(quote(eliasFanoWrite(ix, folder)), "`path` must name a file, but"),
    list(quote(eliasFanoWrite(ix, file.path(folder, "a/"))), sprintf("`path` must name a file, but \"%s/a/\" ends in a slash.", folder)),
    list(quote(eliasFanoWrite(ix, file.path(folder, "a"), overwrite = NA)), "`overwrite` must be TRUE or FALSE, but is NA."),
    list(quote(eliasFanoOpen(character(0))), "`paths` must be a character vector of one or more file paths, but is a character vector of length 0."),
    list(quote(eliasFanoOpen(c("a", NA))), "`paths` must be a character vector of one or more file paths, but `paths[2]` is NA."),
    list(quote(eliasFanoOpen(1)), "`paths` must be a character vector of one or more file paths, but is a double vector."),
    list(quote(eliasFanoOpen(c(local_file(ix), file.path(folder, "none")))), "`paths[2]` must be a file that exists"),
    list(quote(eliasFanoRead(folder)), "`paths[1]` must be a file that exists")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]], fixed = TRUE)
  expect_error(eliasFanoOpen(folder), "is a folder.", fixed = TRUE)
  # a path that leads nowhere is not called a link
  for (none in c(file.path(folder, "none"), file.path(folder, "no", "none"), "")) {
    expect_error(eliasFanoOpen(none), sprintf(
      "`paths[1]` must be a file that exists, but \"%s\" does not exist.", none
    ), fixed = TRUE, class = "qorvex_bad_argument")
  }
  # links that lead to no file, dangling or in a loop
  if (.Platform$OS.type == "unix") {
    file.symlink(file.path(folder, "none"), file.path(folder, "dangling"))
    file.symlink(file.path(folder, "loop"), file.path(folder, "loop"))
    for (link in c("dangling", "loop")) {
      expect_error(eliasFanoOpen(file.path(folder, link)), sprintf(
        "`paths[1]` must be a file that exists, but \"%s\" is a link that leads to no file.", file.path(folder, link)
      ), fixed = TRUE, class = "qorvex_bad_argument")
    }
  }
  bad <- ix
  name <- "\xff"
  Encoding(name) <- "bytes"
  names(bad) <- name
  expect_error(eliasFanoWrite(bad, file.path(folder, "a")), "`names(ix)` must be valid UTF-8 text, but element 1 (\"\\xff\") is not.",
    fixed = TRUE, class = "qorvex_bad_argument")
  # valid UTF-8 of encoding "bytes" is refused for its encoding
  name <- "caf\xc3\xa9"
  Encoding(name) <- "bytes"
  names(bad) <- name
  expect_error(eliasFanoWrite(bad, file.path(folder, "a")),
    "`names(ix)` must be text of a known encoding, but element 1 (\"caf\\xc3\\xa9\") is of encoding \"bytes\".",
    fixed = TRUE, class = "qorvex_bad_argument")
  expect_false(file.exists(file.path(folder, "a")))
})

test_that("a path that R cannot give to the system is refused, naming the argument", {
  ix <- eliasFanoIndex(list(1:3))
  folder <- withr::local_tempdir()
  raw_path <- paste0(folder, "/caf\xc3\xa9.qvx")
  Encoding(raw_path) <- "bytes"
  shown <- paste0(folder, "/caf\\xc3\\xa9.qvx")
  expect_error(eliasFanoWrite(ix, raw_path), sprintf(
    "`path` must be text of a known encoding, but \"%s\" is of encoding \"bytes\".", shown
  ), fixed = TRUE, class = "qorvex_bad_argument")
  for (f in c(eliasFanoOpen, eliasFanoRead)) {
    expect_error(f(c(local_file(ix), raw_path)), sprintf(
      "`paths[2]` must be text of a known encoding, but \"%s\" is of encoding \"bytes\".", shown
    ), fixed = TRUE, class = "qorvex_bad_argument")
  }
  # a character that the session's encoding cannot hold
  path <- file.path(folder, "\u00fc.qvx")
  eliasFanoWrite(ix, path)
  withr::local_locale(c(LC_CTYPE = "C"))
  skip_if(l10n_info()[["UTF-8"]] || l10n_info()[["Latin-1"]], "the C locale is not available")
  shown <- sprintf("\"%s/\\xc3\\xbc.qvx\" has characters that the session's encoding cannot hold", folder)
  expect_no_warning(expect_error(eliasFanoWrite(ix, path, overwrite = TRUE),
    sprintf("`path` must be a file path in the session's encoding, but %s.", shown),
    fixed = TRUE, class = "qorvex_bad_argument"))
  for (f in c(eliasFanoOpen, eliasFanoRead)) {
    expect_no_warning(expect_error(f(path),
      sprintf("`paths[1]` must be a file path in the session's encoding, but %s.", shown),
      fixed = TRUE, class = "qorvex_bad_argument"))
  }
})

test_that("a file behind a folder that cannot be searched gets the system's reason, not \"does not exist\"", {
  skip_on_os("windows")
  skip_if(identical(unname(Sys.info()["effective_user"]), "root"), "root may search any folder")
  folder <- withr::local_tempdir()
  ix <- eliasFanoIndex(list(1:3))
  for (path in c(file.path(folder, "ix.qvx"), file.path(folder, "sub", "ix.qvx"))) {
    dir.create(dirname(path), showWarnings = FALSE)
    eliasFanoWrite(ix, path)
  }
  Sys.chmod(folder, "0600")
  withr::defer(Sys.chmod(folder, "0755"))
  for (path in c(file.path(folder, "ix.qvx"), file.path(folder, "sub", "ix.qvx"))) {
    for (f in c(eliasFanoOpen, eliasFanoRead)) {
      expect_error(f(path), sprintf("\"%s\" cannot be read: Permission denied.", path),
        fixed = TRUE, class = "qorvex_read_error")
    }
  }
  # a file that is not there is still said not to exist
  Sys.chmod(folder, "0755")
  expect_error(eliasFanoOpen(file.path(folder, "sub", "none")), "does not exist.", fixed = TRUE,
    class = "qorvex_bad_argument")
})

test_that("a damaged index is refused before anything is written", {
  folder <- withr::local_tempdir()
  ix <- eliasFanoIndex(list(a = c(1, 5, 9), b = c(2, 3)))
  wide <- ix
  attr(wide, "width") <- as.raw(c(1, 200))
  offsets <- ix
  attr(offsets, "start")[2] <- 99L
  # names of the wrong length or type are damage of `ix`, not a bad argument
  short <- ix
  attr(short, "labels") <- "a"
  numbers <- ix
  attr(numbers, "labels") <- 1:2
  for (bad in list(wide, offsets)) {
    expect_error(eliasFanoWrite(bad, file.path(folder, "a")), class = "qorvex_damaged_index")
  }
  for (bad in list(short, numbers)) {
    expect_error(eliasFanoWrite(bad, file.path(folder, "a")), "`labels` is not NULL", class = "qorvex_damaged_index")
  }
  expect_length(dir(folder, all.files = TRUE, no.. = TRUE), 0L)
})

test_that("an opened index damaged in memory gets a damaged-index error", {
  ixf <- eliasFanoOpen(local_file(eliasFanoIndex(list(a = 1:3, b = 5:9))))
  for (width in list(attr(ixf, "width")[1], c(1L, -4L))) {
    bad <- ixf
    attr(bad, "width") <- width
    expect_error(bad[[2]], class = "qorvex_damaged_index")
  }
})

# Header fields rewritten with a header checksum that holds.
rewrite_header <- function(path, at, bytes) {
  b <- readBin(path, raw(), file.size(path))
  b[at + seq_along(bytes)] <- bytes
  b[69:72] <- writeBin(as.integer(qc_adler32(b, 0, 68) - 2^32 * (qc_adler32(b, 0, 68) >= 2^31)),
    raw(), size = 4, endian = "little")
  writeBin(b, path)
}

test_that("other files, other versions, sizes that do not add up and absurd counts are refused", {
  ix <- eliasFanoIndex(list(a = 1:3, b = 5:9))
  rds <- withr::local_tempfile()
  saveRDS(ix, rds)
  empty <- withr::local_tempfile()
  writeBin(raw(0), empty)
  expect_error(eliasFanoOpen(rds), "is not a valid qorvex index file: it does not start with the magic number of one.",
    class = "qorvex_damaged_file")
  expect_error(eliasFanoOpen(empty), "it does not start with the magic number", class = "qorvex_damaged_file")
  cases <- list(
    list(8, as.raw(c(1, 0, 0, 0)), "it is version 1 of the format, but this version of qorvex reads versions 2 to 4"),
    list(8, as.raw(c(5, 0, 0, 0)), "it is version 5 of the format, but this version of qorvex reads versions 2 to 4"),
    # version 2 has sizes of 4 bytes
    list(8, as.raw(c(2, 0, 0, 0)), "it has"),
    # version 3 ends with the size of its skip samples, which these bytes of sets do not give
    list(8, as.raw(c(3, 0, 0, 0)), "its header describes fewer bytes than its skip samples take", v2 = TRUE),
    list(24, as.raw(c(255, 255, 255, 255, 255, 255, 31, 0)), "its header describes"),
    list(24, as.raw(rep(255, 8)), "its header holds values out of range"),
    list(48, as.raw(c(0, 0, 0, 0, 1, 0, 0, 0)), "it has"),
    list(12, as.raw(c(7, 0, 0, 0)), "its header holds values out of range"),
    list(64, as.raw(c(1, 2, 3, 4)), "its directory does not match its checksum")
  )
  for (case in cases) {
    path <- if (isTRUE(case$v2)) local_file_v2(ix) else local_file(ix)
    rewrite_header(path, case[[1]], case[[2]])
    expect_error(eliasFanoOpen(path), case[[3]], fixed = TRUE, class = "qorvex_damaged_file")
  }
  # 3 bytes of sizes and names, fewer than 2 sets with names take, and data to make up the size
  path <- local_file(ix)
  counts <- colSums(matrix(as.double(readBin(path, raw(), 56)[41:56]), 8) * 256^(0:7))
  rewrite_header(path, 40, u32(c(3, 0, counts[2] + counts[1] - 3, 0)))
  expect_error(eliasFanoOpen(path), "its header's counts do not agree", fixed = TRUE, class = "qorvex_damaged_file")
  path <- local_file(ix)
  n <- file.size(path)
  writeBin(c(readBin(path, raw(), 1e4), as.raw(0)), path)
  expect_error(eliasFanoOpen(path), sprintf("it has %d bytes, but its header describes %d", n + 1, n), fixed = TRUE)
  # a file cut inside its header
  for (cut in c(8, 40, 71)) {
    writeBin(readBin(local_file(ix), raw(), cut), path)
    expect_error(eliasFanoOpen(path), sprintf("it has %d bytes, fewer than the 72 of a header", cut),
      fixed = TRUE, class = "qorvex_damaged_file")
  }
})

# A written file's header fields, directory and data; sealed_file() writes
# them back with the directory's CRC-32 and the header's Adler-32 summed anew,
# so that a change passes both.
file_fields <- function(path) {
  b <- readBin(path, raw(), file.size(path))
  n <- function(at, size) sum(as.double(b[at + seq_len(size)]) * 256^(seq_len(size) - 1))
  h <- list(version = n(8, 4), wb = n(16, 4), named = n(20, 4), m = n(24, 8), blocks = n(32, 8), names = n(40, 8),
    data = n(48, 8))
  dir_bytes <- h$wb * h$m + 8 * h$blocks + h$names
  list(head = b[1:72], h = h, dir = b[72 + seq_len(dir_bytes)], data = b[-seq_len(72 + dir_bytes)])
}

sealed_file <- function(path, f) {
  head <- f$head
  head[c(9:12, 17:24)] <- u32(c(f$h$version, f$h$wb, f$h$named))
  counts <- c(f$h$m, f$h$blocks, f$h$names, f$h$data)
  head[25:56] <- u32(rbind(counts %% 2^32, counts %/% 2^32))
  head[65:68] <- u32(qc_crc32(f$dir, 0, length(f$dir)))
  head[69:72] <- u32(qc_adler32(head, 0, 68))
  writeBin(c(head, f$dir, f$data), path)
}

test_that("a version 4 directory or end changed and sealed with fresh checksums is damage", {
  # 3 widths, a block's count and checksum (8 bytes), the sizes 75, 0 and 3
  # as varints from byte 11, then the names; the data, the sets' 78 bytes,
  # ends with the 12 bytes of an empty skip samples part
  ix <- eliasFanoIndex(list(a = 1:300, b = integer(0), c = c(5L, 1000L)))
  at <- 3 + 8
  # the boundary between the directory and the data moved by d bytes, the
  # file's size kept, with the names' bytes or another field taking them
  moved <- function(f, d, names = TRUE) {
    both <- c(f$dir, f$data)
    if (names) f$h$names <- f$h$names + d
    f$h$data <- f$h$data - d
    f$dir <- both[seq_len(length(f$dir) + d)]
    f$data <- both[-seq_len(length(f$dir))]
    f
  }
  cases <- list(
    `an overlong varint` = function(f) {
      f$dir <- append(replace(f$dir, at + 1, as.raw(0xcb)), as.raw(0), at + 1)
      f$h$names <- f$h$names + 1
      f
    },
    `an overlong varint, the data a byte shorter` = function(f) {
      f <- moved(f, 1)
      f$dir <- append(replace(f$dir, at + 1, as.raw(0xcb)), as.raw(0), at + 1)[seq_along(f$dir)]
      f
    },
    `the last size running into the names` = function(f) {
      f$dir[at + 3] <- as.raw(0x83)
      f
    },
    `sizes that add up to more than the data` = function(f) {
      f$dir[at + 3] <- as.raw(4)
      f
    },
    `sizes that add up to less than the data` = function(f) {
      f$dir[at + 1] <- as.raw(0)
      f
    },
    `a size of 2^32 - 1` = function(f) {
      f$dir <- append(f$dir[-(at + 2)], as.raw(c(0xff, 0xff, 0xff, 0xff, 0x0f)), at + 1)
      f$h$names <- f$h$names + 4
      f
    },
    `names' bytes one fewer, the data one more` = function(f) moved(f, -1),
    `names' bytes one more, the data one fewer` = function(f) moved(f, 1),
    `names' bytes one more, the file one longer` = function(f) {
      f$dir <- c(f$dir, as.raw(0))
      f$h$names <- f$h$names + 1
      f
    },
    `a set more, its width taken from the names' bytes` = function(f) {
      f$h$m <- f$h$m + 1
      f$h$names <- f$h$names - 1
      f
    },
    `a block more, taken from the data` = function(f) {
      f$h$blocks <- f$h$blocks + 1
      moved(f, 8, names = FALSE)
    },
    `no names` = function(f) {
      f$h$named <- 0
      f
    },
    `version 3` = function(f) {
      f$h$version <- 3
      f
    },
    # the directory of 3 u32 sizes more, taken from the data
    `version 3, with the bytes of its sizes` = function(f) {
      f$h$version <- 3
      moved(f, 12, names = FALSE)
    },
    `version 2, with the bytes of its sizes` = function(f) {
      f$h$version <- 2
      moved(f, 12, names = FALSE)
    },
    `an end part of 16 bytes` = function(f) {
      n <- length(f$data)
      f$data[n - 11:4] <- u32(c(16, 0))
      f$data[n - 3:0] <- u32(qc_adler32(f$data, n - 16, 4))
      f
    },
    `an end part of 11 bytes` = function(f) {
      f$data[length(f$data) - 11] <- as.raw(11)
      f
    },
    `an end part larger than the data` = function(f) {
      f$data[length(f$data) - 11:4] <- u32(c(1e6, 0))
      f
    },
    `the end part's checksum` = function(f) {
      f$data[length(f$data) - 3] <- as.raw(2)
      f
    }
  )
  for (nm in names(cases)) {
    path <- local_file(ix)
    f <- file_fields(path)
    expect_identical(f$h$version, 4, label = nm)
    sealed_file(path, cases[[nm]](f))
    expect_error(eliasFanoOpen(path), "is not a valid qorvex index file", class = "qorvex_damaged_file", label = nm)
  }
  # the same fields sealed again read as written
  path <- local_file(ix)
  sealed_file(path, file_fields(path))
  expect_identical(eliasFanoRead(path), ix)
})

test_that("each of many small sets in many blocks is read from its own block", {
  set.seed(21)
  # blocks of a few sets to some hundreds, so a block is found past the one of its hint
  x <- lapply(sample(c(0:3, 40, 300), 3000, TRUE), function(n) sort(sample.int(1e6, n)))
  ix <- eliasFanoIndex(x)
  two <- c(local_file(ix), local_file(ix[1:1000]))
  ixf <- eliasFanoOpen(two)
  expect_gt(length(attr(ixf, "block_check")), 40)
  want <- c(x, x[1:1000])
  expect_identical(lapply(seq_along(want), function(k) ixf[[k]]), want)
})

test_that("names in a file are read as UTF-8, and bytes that are not UTF-8 refused", {
  ix <- eliasFanoIndex(setNames(list(1:2, 3L, 4L, 5L), c("ab", "\u00e9t\u00e9", NA, "")))
  path <- local_file(ix)
  expect_identical(names(eliasFanoOpen(path)), names(ix))
  expect_identical(Encoding(names(eliasFanoOpen(path))[2]), "UTF-8")
  # "ab" becomes "a" and the byte FF, sealed again with the directory's CRC-32
  b <- readBin(path, raw(), file.size(path))
  m <- length(ix)
  # the data and the 12 bytes that end the file follow the directory
  dir_end <- length(b) - length(attr(ix, "bits")) - 12
  at <- grepRaw(charToRaw("ab"), b[seq_len(dir_end)], offset = 73) + 1
  b[at] <- as.raw(0xff)
  crc <- qc_crc32(b, 72, dir_end - 72)
  b[65:68] <- writeBin(as.integer(crc - 2^32 * (crc >= 2^31)), raw(), size = 4, endian = "little")
  writeBin(b, path)
  rewrite_header(path, 0, b[1])
  expect_error(eliasFanoOpen(path), "its names are not UTF-8", fixed = TRUE, class = "qorvex_damaged_file")
})

test_that("every single flipped bit of a file is found before a value is returned", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L, 600L), b = integer(0), c = 7:9))
  path <- local_file(ix)
  good <- readBin(path, raw(), file.size(path))
  found <- vapply(seq_len(8 * length(good)) - 1L, function(bit) {
    b <- good
    byte <- bit %/% 8L + 1L
    b[byte] <- xor(b[byte], as.raw(bitwShiftL(1L, bit %% 8L)))
    writeBin(b, path)
    inherits(tryCatch(eliasFanoRead(path), qorvex_damaged_file = function(e) e), "qorvex_damaged_file")
  }, NA)
  expect_true(all(found))
})

test_that("flipped, truncated, appended and overwritten bytes give the exact sets or an error", {
  ix <- eliasFanoIndex(file_sets(25, 8, "integer"))
  path <- local_file(ix)
  good <- readBin(path, raw(), file.size(path))
  ixf <- eliasFanoOpen(path)
  set.seed(9)
  outcome <- character(0)
  for (trial in 1:80) {
    b <- good
    n <- length(b)
    op <- sample(c("flip", "truncate", "append", "overwrite"), 1)
    at <- sample(n, sample(1:3, 1))
    b <- switch(op,
      flip = {
        b[at] <- xor(b[at], as.raw(bitwShiftL(1L, sample(0:7, length(at), TRUE))))
        b
      },
      truncate = b[seq_len(sample(n - 1L, 1) - 1L)],
      append = c(b, as.raw(sample(0:255, sample(1:9, 1), TRUE))),
      overwrite = {
        b[at] <- as.raw(sample(0:255, length(at), TRUE))
        b
      }
    )
    # written over the same file, so the index opened before reads the damage too
    writeBin(b, path)
    read <- function(f) tryCatch(f(), qorvex_damaged_file = function(e) "damaged")
    some <- sample(length(ix), 5)
    k <- sample(length(ix), 1)
    fresh <- read(function() as.list(eliasFanoRead(path)))
    opened <- read(function() ixf[some])
    one <- read(function() ixf[[k]])
    expect_true(identical(fresh, "damaged") || identical(fresh, as.list(ix)))
    expect_true(identical(opened, "damaged") || identical(opened, ix[some]))
    expect_true(identical(one, "damaged") || identical(one, ix[[k]]))
    outcome <- c(outcome, if (identical(fresh, "damaged")) "damaged" else "same")
    writeBin(good, path)
  }
  expect_true(any(outcome == "damaged"))
})

test_that("a file replaced after it was opened is refused until opened again", {
  a <- eliasFanoIndex(list(x = 1:3, y = 4:6))
  b <- eliasFanoIndex(list(x = 7:9, y = 1:2))
  path <- local_file(a)
  ixf <- eliasFanoOpen(path)
  eliasFanoWrite(b, path, overwrite = TRUE)
  expect_error(ixf[["y"]], "has changed since it was opened: open it again to read it.", fixed = TRUE,
    class = "qorvex_file_changed")
  expect_error(ixf[["y"]], "has changed since it was opened", fixed = TRUE, class = "qorvex_damaged_file")
  expect_identical(eliasFanoOpen(path)[["y"]], 1:2)
  unlink(path)
  expect_error(ixf[[1]], "cannot be read: No such file or directory.", fixed = TRUE, class = "qorvex_read_error")
})

test_that("shards written by two PSOCK workers open as the index built in one process", {
  sets <- file_sets(60, 10, "integer")
  whole <- eliasFanoIndex(sets)
  cl <- parallel::makePSOCKcluster(2)
  withr::defer(parallel::stopCluster(cl))
  loaded <- tryCatch(all(unlist(parallel::clusterEvalQ(cl, requireNamespace("qorvex", quietly = TRUE)))),
    error = function(e) FALSE)
  skip_if_not(loaded, "qorvex is not installed for the workers")
  folder <- withr::local_tempdir()
  shares <- split(seq_along(sets), rep(1:2, c(25, 35)))
  paths <- file.path(folder, sprintf("shard-%d.qvx", seq_along(shares)))
  written <- parallel::clusterMap(cl, function(share, path) {
    qorvex::eliasFanoWrite(qorvex::eliasFanoIndex(share), path)
  }, lapply(shares, function(k) sets[k]), paths)
  expect_identical(unname(unlist(written)), paths)
  ixf <- eliasFanoOpen(paths)
  expect_identical(ixf[], whole)
  expect_identical(eliasFanoRead(paths), whole)
  # the opened index goes to the workers, which read the same files
  got <- parallel::parLapply(cl, c(3, 40), function(k, index) index[[k]], index = ixf)
  expect_identical(got, list(whole[[3]], whole[[40]]))
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  oplan <- future::plan(future::cluster, workers = cl)
  withr::defer(future::plan(oplan))
  written <- future.apply::future_lapply(seq_along(shares), function(j) {
    qorvex::eliasFanoWrite(qorvex::eliasFanoIndex(sets[shares[[j]]]), paths[j], overwrite = TRUE)
  }, future.seed = TRUE)
  expect_identical(eliasFanoRead(unlist(written)), whole)
})

test_that("a width that its set cannot hold is damage under valid checksums, on every read", {
  ix <- eliasFanoIndex(list(a = c(3, 5, 6), b = c(1, 9)))
  p <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, p)
  b <- readBin(p, raw(), file.size(p))
  # the directory: 2 one-byte widths, one block's count and checksum, 2
  # one-byte sizes, the names; its CRC-32 and the header's Adler-32 written
  # anew over the change
  b[72 + 1] <- as.raw(40)
  dir_end <- 72 + 2 + 8 + 2 + 4
  b[65:68] <- u32(qc_crc32(b, 72, dir_end - 72))
  b[69:72] <- u32(qc_adler32(b, 0, 68))
  writeBin(b, p)
  f <- eliasFanoOpen(p)
  for (read in alist(eliasFanoRead(p), f[[1]], f$a, eliasFanoSelect(f, 1, 1), as.list(f))) {
    expect_error(eval(read), "hold no encoded set of width 40", class = "qorvex_damaged_file")
  }
  expect_identical(f[[2]], c(1, 9))
})

test_that("large sets that share a block, as another writer may lay them out, read back with their skip samples", {
  set.seed(26)
  ix <- eliasFanoIndex(list(a = 1:3, b = sort(sample(1e7, 3000)), c = sort(sample(1e7, 5000)), d = 7L))
  expect_length(attr(ix, "samples")$set, 2L)
  # one block of all four sets
  d <- qc_directory(attr(ix, "bits"), attr(ix, "start"), attr(ix, "width"), names(ix), block_bytes = 1e6)
  expect_identical(d$blocks, 1)
  # version 2, whose data are the sets' bytes alone
  path <- local_file_v2(ix, block_bytes = 1e6)
  expect_length(attr(eliasFanoOpen(path), "block_check"), 1L)
  expect_identical(eliasFanoRead(path), ix)
})

test_that("names are written in UTF-8 from latin1, and a native name is refused where it is not text", {
  latin <- iconv("\u00e9t\u00e9", "UTF-8", "latin1")
  ix <- eliasFanoIndex(setNames(list(1:2, 3L), c(latin, "b")))
  path <- local_file(ix)
  expect_length(grepRaw(as.raw(c(0xc3, 0xa9, 0x74, 0xc3, 0xa9, 0)), readBin(path, raw(), file.size(path))), 1L)
  expect_identical(names(eliasFanoRead(path)), c("\u00e9t\u00e9", "b"))
  folder <- withr::local_tempdir()
  bad <- eliasFanoIndex(setNames(list(1L, 2L), c("a", "\xe9")))
  # in a UTF-8 session the byte E9 alone is not UTF-8; in a C session it does not translate
  for (ctype in c("", "C")) {
    if (nzchar(ctype)) withr::local_locale(c(LC_CTYPE = ctype))
    expect_error(eliasFanoWrite(bad, file.path(folder, "a")),
      "`names(ix)` must be valid UTF-8 text, but element 2 (\"\\xe9\") is not.", fixed = TRUE,
      class = "qorvex_bad_argument")
    expect_identical(names(eliasFanoRead(eliasFanoWrite(bad[1], file.path(folder, "b"), overwrite = TRUE))), "a")
  }
  expect_length(dir(folder, all.files = TRUE, no.. = TRUE), 1L)
})

test_that("a block whose checksum is 2^31, which the opened index holds as NA, is checked as any other", {
  ix <- eliasFanoIndex(list(a = c(3, 5, 6), b = c(1, 9)))
  p <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, p)
  b <- readBin(p, raw(), file.size(p))
  # the directory: 2 one-byte widths, 1 block count, the block's Adler-32,
  # set to 2^31, 2 one-byte set sizes and the names; its CRC-32 and the
  # header's checksum anew
  b[72 + 2 + 4 + 1:4] <- as.raw(c(0, 0, 0, 0x80))
  b[65:68] <- u32(qc_crc32(b, 72, 2 + 8 + 2 + 4))
  b[69:72] <- u32(qc_adler32(b, 0, 68))
  writeBin(b, p)
  f <- eliasFanoOpen(p)
  expect_identical(attr(f, "block_check"), NA_integer_)
  for (read in alist(f[[1]], f$b, f[1:2], as.list(f), eliasFanoRead(p))) {
    expect_error(eval(read), "the bytes of set 1 do not match their checksum", fixed = TRUE,
      class = "qorvex_damaged_file")
  }
})

test_that("one large set read from a file allocates its values and little more", {
  skip_if_not_installed("bench")
  skip_if_not(capabilities("profmem"))
  set.seed(3)
  v <- sort(sample.int(2^30, 1e6))
  for (type in c("integer", "double")) {
    if (type == "double") v <- as.double(v)
    ixf <- eliasFanoOpen(local_file(eliasFanoIndex(list(v, 1:3))))
    expect_identical(ixf[[1]], v)
    alloc <- as.numeric(bench::bench_memory(ixf[[1]])$mem_alloc)
    expect_lt(alloc, 1.02 * as.numeric(utils::object.size(v)), label = type)
  }
})

test_that("lengths() counts from the bytes in memory and from a file, and allocates about its result", {
  skip_if_not_installed("bench")
  skip_if_not(capabilities("profmem"))
  set.seed(4)
  sets <- lapply(sample(0:9, 2e5, TRUE), seq_len)
  # a large set, which has skip samples, in a run of small ones
  sets[[7]] <- 1:1e5
  ix <- eliasFanoIndex(sets)
  ixf <- eliasFanoOpen(local_file(ix))
  result <- 4 * length(sets)
  for (x in list(ix, ixf)) {
    expect_identical(lengths(x), lengths(sets))
    expect_identical(lengths(x[c(9, 7, 7, 1)]), lengths(sets[c(9, 7, 7, 1)]))
  }
  expect_lt(as.numeric(bench::bench_memory(lengths(ix))$mem_alloc), 1.2 * result)
  names(ix) <- paste0("s", seq_along(sets))
  expect_lt(as.numeric(bench::bench_memory(lengths(ix, use.names = FALSE))$mem_alloc), 1.2 * result)
})
