test_that("checksums are zlib's Adler-32 and CRC-32", {
  cases <- list(
    list("", 1, 0),
    list("a", 0x00620062, 0xE8B7BE43),
    list("abc", 0x024d0127, 0x352441C2),
    list("Wikipedia", 0x11E60398, 0xADAAC02E),
    list("123456789", 0x091E01DE, 0xCBF43926),
    list("The quick brown fox jumps over the lazy dog", 0x5BDC0FDA, 0x414FA339)
  )
  for (case in cases) {
    b <- charToRaw(case[[1]])
    expect_identical(qc_adler32(b, 0, length(b)), as.double(case[[2]]), info = case[[1]])
    expect_identical(qc_crc32(b, 0, length(b)), as.double(case[[3]]), info = case[[1]])
  }
})

test_that("Adler-32 of runs end to end equals that of each run alone", {
  set.seed(5)
  b <- as.raw(sample(0:255, 30000, TRUE))
  # B passes 2^32 within a run of 255s unless it is reduced in time
  ff <- as.raw(rep(255, 20000))
  sizes <- c(0, 1, 5551, 5552, 5553, 1000, 8000)
  whole <- qc_adler32(b, 3, sizes)
  at <- 3 + cumsum(sizes) - sizes
  expect_identical(whole, mapply(function(a, s) qc_adler32(b[seq_len(s) + a], 0, s), at, sizes))
  # A = 1 + 255 n, B = n + 255 n (n + 1) / 2, modulo 65521
  n <- 20000
  expect_identical(qc_adler32(ff, 0, n), ((n + 255 * n * (n + 1) / 2) %% 65521) * 65536 + (1 + 255 * n) %% 65521)
  expect_identical(qc_crc32(b, 100, 0), 0)
})

test_that("ranges past the bytes are refused", {
  b <- as.raw(1:10)
  expect_error(qc_adler32(b, 5, c(3, 3)), "`from` and the sizes must lie within the 10 bytes of `bytes`, but reach byte 11.",
    fixed = TRUE, class = "qorvexcore_argument_error")
  expect_error(qc_crc32(b, 11, 0), "but reach byte 11.", fixed = TRUE)
  expect_error(qc_adler32(b, -1, 1), "`from` must be a single whole number", fixed = TRUE)
  expect_error(qc_adler32(b, 0, c(1, NA)), "`sizes[2]` must be a whole number 0 or more, but is NA.", fixed = TRUE)
  expect_error(qc_crc32(1:3, 0, 1), "`bytes` must be a raw vector, but is integer.", fixed = TRUE)
})
