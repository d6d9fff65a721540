test_that("bytes are read from a file at an offset", {
  path <- tempfile()
  on.exit(unlink(path))
  bytes <- as.raw(sample(0:255, 70000, TRUE))
  writeBin(bytes, path)
  expect_identical(qc_read_at(path, 0, 70000), bytes)
  expect_identical(qc_read_at(path, 65530, 100), bytes[65531:65630])
  expect_identical(qc_read_at(path, 70000, 0), raw(0))
})

test_that("unsigned 32-bit numbers are read from a file at an offset, with their bytes' Adler-32", {
  path <- tempfile()
  on.exit(unlink(path))
  v <- c(0, 1, 255, 256, 2^31 - 1, 2^31, 2^31 + 5, 2^32 - 1)
  bytes <- as.raw(outer(256^(0:3), v, function(p, x) floor(x / p) %% 256))
  writeBin(c(as.raw(9), bytes), path)
  got <- qc_read_u32(path, 1, 8)
  expect_identical(got$values, c(0L, 1L, 255L, 256L, .Machine$integer.max, NA, -2147483643L, -1L))
  expect_identical(got$adler, qc_adler32(bytes, 0, 32))
  expect_identical(qc_read_u32(path, 33, 0)$values, integer(0))
  expect_error(qc_read_u32(path, 2, 8), "the file ends after 31 of the 32 bytes from byte 2", fixed = TRUE,
    class = "qorvexcore_damage_error")
})

test_that("a file that ends early, or cannot be opened, is an error", {
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(as.raw(1:10), path)
  expect_error(qc_read_at(path, 8, 4), "the file ends after 2 of the 4 bytes from byte 8", fixed = TRUE,
    class = "qorvexcore_damage_error")
  expect_error(qc_read_at(file.path(tempdir(), "none", "x"), 0, 1), "cannot open the file: No such file or directory",
    fixed = TRUE, class = "qorvexcore_system_error")
  expect_error(qc_read_at(tempdir(), 0, 1), "cannot open the file: Is a directory", fixed = TRUE,
    class = "qorvexcore_system_error")
  # a FIFO is refused at once, not waited on for a writer
  fifo <- tempfile()
  on.exit(unlink(fifo), add = TRUE)
  if (.Platform$OS.type == "unix" && system2("mkfifo", fifo, stdout = FALSE, stderr = FALSE) == 0L) {
    expect_error(qc_read_at(fifo, 0, 1), "cannot open the file: it is not a regular file", fixed = TRUE,
      class = "qorvexcore_system_error")
  }
  expect_error(qc_read_at(c(path, path), 0, 1), "`path` must be a single file path.", fixed = TRUE)
  expect_error(qc_read_at(path, 0.5, 1), "`offset` must be a single whole number", fixed = TRUE)
})

test_that("a path that the system cannot be given as it is is refused, never read as another file", {
  folder <- withr::local_tempdir()
  raw_path <- paste0(folder, "/caf\xc3\xa9")
  Encoding(raw_path) <- "bytes"
  expect_error(qc_read_at(raw_path, 0, 0), "`path` must be text of a known encoding, not of encoding \"bytes\".",
    fixed = TRUE, class = "qorvexcore_argument_error")
  # where the session's encoding lacks a character, R would name the file "<U+00FC>" instead
  path <- file.path(folder, "\u00fc")
  writeBin(as.raw(1:3), path)
  writeBin(as.raw(7:9), file.path(folder, "<U+00FC>"))
  expect_identical(qc_read_at(path, 0, 3), as.raw(1:3))
  withr::local_locale(c(LC_CTYPE = "C"))
  skip_if(l10n_info()[["UTF-8"]] || l10n_info()[["Latin-1"]], "the C locale is not available")
  for (read in list(function(p) qc_read_at(p, 0, 3), function(p) qc_read_u32(p, 0, 0))) {
    expect_error(read(path), "`path` has characters that the session's encoding cannot hold.", fixed = TRUE,
      class = "qorvexcore_argument_error")
  }
  expect_error(qc_append(path, as.raw(1)), "`path` has characters that the session's encoding cannot hold.",
    fixed = TRUE, class = "qorvexcore_argument_error")
  expect_identical(readBin(file.path(folder, "<U+00FC>"), raw(), 10), as.raw(7:9))
})

test_that("no descriptor stays open after a read", {
  skip_if_not(dir.exists("/proc/self/fd"))
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(as.raw(1:10), path)
  before <- length(dir("/proc/self/fd"))
  for (i in 1:50) {
    qc_read_at(path, 0, 10)
    try(qc_read_at(path, 5, 10), silent = TRUE)
  }
  expect_identical(length(dir("/proc/self/fd")), before)
})

test_that("bytes are appended to a file that exists, and a file that cannot be opened is an error", {
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(as.raw(1:3), path)
  expect_null(qc_append(path, as.raw(4:6)))
  qc_append(path, raw(0))
  expect_identical(readBin(path, raw(), 10), as.raw(1:6))
  expect_error(qc_append(file.path(tempdir(), "none", "x"), as.raw(1)), "cannot open the file: No such file or directory",
    fixed = TRUE, class = "qorvexcore_system_error")
  expect_error(qc_append(path, 1:3), "`bytes` must be a raw vector, but is integer.", fixed = TRUE,
    class = "qorvexcore_argument_error")
  expect_identical(readBin(path, raw(), 10), as.raw(1:6))
  # a write that fails gives the system's reason
  if (file.exists("/dev/full")) {
    expect_error(qc_append("/dev/full", as.raw(1:3)), "cannot write the file: No space left on device",
      fixed = TRUE, class = "qorvexcore_system_error")
  }
})

test_that("a set is decoded from a file only once the file's header and the bytes' checksum hold", {
  path <- tempfile()
  on.exit(unlink(path))
  v <- sort(sample.int(1e8, 3e5))
  p <- qc_build(list(v, 1:5))
  head <- as.raw(1:72)
  writeBin(c(head, as.raw(9:1), p$bits), path)
  n <- length(p$bits)
  sums <- qc_adler32(p$bits, 0, n)
  at <- c(0, p$sizes[1])
  for (type in c("integer", "double")) {
    expect_identical(qc_decode_file(path, 81, n, head, sums, at, p$width[1], type),
      qc_decode(p$bits, c(0, cumsum(p$sizes)), p$width, 1, type))
  }
  expect_identical(qc_decode_file(path, 81, n, head, sums, c(p$sizes[1], n), p$width[2], "integer"), 1:5)
  # nothing is decoded from bytes that fail a check
  expect_identical(qc_decode_file(path, 81, n, head, (sums + 1) %% 2^32, at, p$width[1]), "checksum")
  expect_identical(qc_decode_file(path, 81, n, rev(head), sums, at, p$width[1]), "changed")
  expect_identical(qc_decode_file(path, 82, n, head, sums, at, p$width[1]), "short")
  expect_identical(qc_decode_file(path, 0, 0, raw(0), 1, c(0, 0), 0, "integer"), integer(0))
  # bytes that match their checksum but hold no set are damage, for the caller's own error
  bad <- p$bits[seq_len(p$sizes[1])]
  bad[length(bad)] <- as.raw(0)
  writeBin(c(head, bad), path)
  expect_error(qc_decode_file(path, 72, length(bad), head, qc_adler32(bad, 0, length(bad)), c(0, length(bad)),
    p$width[1], "integer"), class = "qorvexcore_damage_error")
  expect_error(qc_decode_file(path, 72, length(bad), head, qc_adler32(bad, 0, length(bad)), c(0, length(bad)),
    p$width[1], "integer", function(e) stop("set 1 is damaged")), "set 1 is damaged", fixed = TRUE)
  expect_error(qc_decode_file(file.path(tempdir(), "none", "x"), 0, 1, head, 1, c(0, 1), 0),
    "cannot open the file: No such file or directory", fixed = TRUE, class = "qorvexcore_system_error")
  expect_error(qc_decode_file(path, 72, 4, head, 1, 0, 0), "`start` must hold two offsets.", fixed = TRUE)
  expect_error(qc_decode_file(path, 72, 4, head, 2^32, c(0, 4), 0), "`check` must be a single whole number",
    fixed = TRUE)
})

test_that("a read of more bytes than the file could hold is refused before memory is taken for it", {
  path <- tempfile()
  on.exit(unlink(path))
  writeBin(as.raw(1:10), path)
  missing <- file.path(tempdir(), "none", "x")
  # 2^40 bytes are more than the machine has: the file's own fault must come first
  cases <- list(
    list(qc_read_at, path, 4, 2^40, "qorvexcore_damage_error", "the file ends after 6 of the 1099511627776 bytes from byte 4"),
    list(qc_read_at, path, 20, 2^40, "qorvexcore_damage_error", "the file ends after 0 of the 1099511627776 bytes from byte 20"),
    list(qc_read_u32, path, 0, 2^38, "qorvexcore_damage_error", "the file ends after 10 of the 1099511627776 bytes from byte 0"),
    list(qc_read_at, missing, 0, 2^40, "qorvexcore_system_error", "cannot open the file: No such file or directory"),
    list(qc_read_u32, tempdir(), 0, 2^38, "qorvexcore_system_error", "cannot open the file: Is a directory")
  )
  for (case in cases) {
    expect_error(case[[1]](case[[2]], case[[3]], case[[4]]), case[[6]], fixed = TRUE, class = case[[5]])
  }
  # a set's read that the file cannot hold is short, whatever it would take
  for (at in c(0, 4, 20)) {
    expect_identical(qc_decode_file(path, at, 2^50, as.raw(1:4), 1, c(0, 2^50), 1L), "short", info = at)
  }
  expect_error(qc_decode_file(missing, 0, 2^50, raw(0), 1, c(0, 2^50), 1L),
    "cannot open the file: No such file or directory", fixed = TRUE, class = "qorvexcore_system_error")
})
