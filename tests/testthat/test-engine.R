# The engine (qorvexcore) against the encoder, the decoder and the index.

# The encoder's bits of set v at width w, packed as the index packs a set:
# its low bits, its high bits, zeros to a byte.
encoder_bytes <- function(v, w) {
  enc <- eliasFanoCoding(list(v), w)
  b <- c(enc$L[[1]], enc$H[[1]])
  packBits(c(b, logical(-length(b) %% 8)), "raw")
}

engine_case <- function(type, w, n) {
  top <- if (type == "integer") 2^31 - 1 else 2^53 - 1
  v <- sort(floor(runif(n, 0, min(top, 2^(w + sample(0:6, 1))))))
  if (n > 0 && w >= 50) v[n] <- top - sample(0:3, 1)
  switch(type, integer = as.integer(v), double = v, integer64 = double_as_integer64(v))
}

test_that("the engine's bytes of a set are the encoder's bits as the index packs them", {
  set.seed(20261224)
  for (type in c("integer", "double", "integer64")) {
    for (w in c(0:20, 24, 31, 32, 33, 40, 47, 52, 53, 54, 60, 64, 80)) {
      n <- sample(c(0, 1, 2, 7, 8, 9, 100, 1000), 1)
      x <- engine_case(type, w, n)
      what <- sprintf("%s at width %d, %d values", type, w, n)
      p <- qc_build(list(x), w)
      expect_identical(p$bits, encoder_bytes(x, w), label = what)
      expect_identical(p$bits, attr(eliasFanoPack(eliasFanoCoding(list(x), w), w), "bits"), label = what)
    }
  }
})

test_that("the engine decodes as the decoder and as the index read", {
  set.seed(20261225)
  for (type in c("integer", "double", "integer64")) {
    sets <- lapply(c(0:12, 20, 31, 40, 52, 53, 58), function(w) engine_case(type, w, sample(c(0, 1, 5, 300, 5000), 1)))
    w <- as.double(c(0:12, 20, 31, 40, 52, 53, 58))
    ix <- eliasFanoIndex(sets, w)
    enc <- eliasFanoCoding(sets, w)
    for (k in seq_along(sets)) {
      what <- sprintf("%s set %d", type, k)
      got <- decode_set(ix, k, NULL)
      expect_identical(got, ix[[k]], label = what)
      expect_identical(as.double(as_numbers(got)), if (length(sets[[k]]) > 0) eliasFanoDecoding(enc$H[[k]], enc$L[[k]], w[k]) else numeric(0), label = what)
    }
    expect_identical(read_sets(ix, seq_along(sets), NULL), as.list(ix))
    expect_identical(qc_count(attr(ix, "bits"), attr(ix, "start"), attr(ix, "width"), seq_along(sets)),
      as.double(lengths(ix)))
  }
})

test_that("the engine builds the index that eliasFanoIndex() builds, samples and all", {
  set.seed(20261226)
  cases <- list(
    small = list(a = c(3L, 5L, 6L), b = integer(0), c = 2L),
    large = list(sort(sample.int(1e7, 2e5)), 1:3, sort(sample.int(2e5, 7e4, TRUE))),
    double = list(c(0, 2^52 + 1), sort(floor(runif(3e4, 0, 2^45)))),
    integer64 = list(double_as_integer64(c(1, 2^53 - 1)), double_as_integer64(sort(floor(runif(2e4, 0, 2^40)))))
  )
  for (what in names(cases)) {
    expect_identical(engine_index(cases[[what]]), eliasFanoIndex(cases[[what]]), label = what)
  }
  expect_identical(engine_index(cases$small, c(4, 0, 9)), eliasFanoIndex(cases$small, c(4, 0, 9)))
  large <- engine_index(cases$large)
  expect_identical(qc_samples(attr(large, "bits"), attr(large, "start"), attr(large, "width"), c(1, 3)), attr(large, "samples"))
})

test_that("the engine's errors arrive as qorvex's conditions with the user's call", {
  ix <- eliasFanoIndex(list(1:3, 4:9))
  attr(ix, "start")[2] <- 99L
  call <- quote(ix[[1]])
  expect_error(decode_set(ix, 1, call), "`x` is not a valid qorvex index: set 1 claims bytes 0 to 99 of 3.",
    fixed = TRUE, class = "qorvex_damaged_index")
  e <- tryCatch(decode_set(ix, 1, call), error = identity)
  expect_identical(conditionCall(e), call)
  expect_error(engine_index(list(c(2, 1)), call = call),
    "`x[[1]]` must be non-decreasing, but element 2 (1) is smaller than element 1 (2).", fixed = TRUE,
    class = "qorvex_bad_argument")
  expect_error(engine(qc_read_at(file.path(tempdir(), "none"), 0, 1), call), "No such file or directory",
    class = "qorvex_file_error")
})

test_that("the engine's checksums are those of the file format", {
  set.seed(8)
  bytes <- as.raw(sample(0:255, 6000, TRUE))
  sizes <- c(0, 1, 511, 4096, 1392)
  runs <- split(bytes, rep(seq_along(sizes), sizes))
  expect_identical(qc_adler32(bytes, 0, sizes), c(1, vapply(runs, plain_adler32, 0, USE.NAMES = FALSE)))
  for (n in c(0, 1, 7, 8, 9, 6000)) {
    expect_identical(qc_crc32(bytes, 0, n), plain_crc32(bytes[seq_len(n)]), label = n)
  }
  expect_identical(qc_crc32(bytes, 17, 1000), plain_crc32(bytes[17 + 1:1000]))
  skip_if_not_installed("digest")
  big <- as.raw(sample(0:255, 1e5, TRUE))
  expect_identical(sprintf("%08x", as.integer(qc_crc32(big, 0, 1e5) - 2^32 * (qc_crc32(big, 0, 1e5) >= 2^31))),
    digest::digest(big, "crc32", serialize = FALSE))
  # a written file: its header's checksums, read at their offsets
  path <- tempfile(fileext = ".qvx")
  on.exit(unlink(path))
  eliasFanoWrite(eliasFanoIndex(list(a = 1:10, b = c(5, 9))), path)
  head <- qc_read_at(path, 0, 72)
  expect_identical(head, readBin(path, "raw", 72))
  expect_identical(qc_adler32(head, 0, 68), sum(as.double(head[69:72]) * 256^(0:3)))
  dir_bytes <- file.size(path) - 72 - sum(as.double(head[49:56]) * 256^(0:7))
  expect_identical(qc_crc32(qc_read_at(path, 72, dir_bytes), 0, dir_bytes), sum(as.double(head[65:68]) * 256^(0:3)))
})
