# Committed files of format versions 2 and 3, checked field by field by a
# reader written plainly from the documented layout (?eliasFanoFile), without
# the package's code. They were written by eliasFanoWrite() of these indexes:
fixture_sets <- function() {
  named <- list(stop = c(3L, 5L, 6L, 10L, 17L), go = c(2L, 2L, 5L), none = integer(0),
    seq(0L, 59900L, by = 100L), 7L, c(0L, 1000L))
  names(named) <- c("stop", "go", "none", "\u00e9t\u00e9", NA, "")
  list(
    "integer-named.qvx" = list(sets = named, widths = NULL),
    "double-wide.qvx" = list(sets = list(c(1, 2), 6, numeric(0), c(2^40, 2^53 - 1)), widths = c(300, 0, 0, 52)),
    "large-v3.qvx" = list(sets = list(small = c(2L, 5L), big = seq(0L, by = 1000L, length.out = 3000L),
      more = c(1L, 2L)), widths = NULL)
  )
}

fixture_md5 <- c(
  "integer-named.qvx" = "163acff22ef24d4ff222a1dd65ba07ce",
  "double-wide.qvx" = "31cf5d05a8f1240f0027ebcc13f5db6f",
  "large-v3.qvx" = "4f43e13f671620ca78674f48b13ed913"
)

plain_u32 <- function(bytes) {
  v <- as.double(as.integer(bytes))
  colSums(matrix(v, 4L) * 256^(0:3))
}

plain_u64 <- function(bytes) {
  v <- plain_u32(bytes)
  v[c(TRUE, FALSE)] + v[c(FALSE, TRUE)] * 2^32
}

# The bytes of the varints of v.
varint_bytes <- function(v) sum(pmax(1, ceiling(log2(v + 1) / 7)))

# n varints from the start of `bytes`: 7 bits a byte from the least
# significant, the high bit on all bytes but each one's last; their bytes too.
plain_varints <- function(bytes, n) {
  v <- as.integer(bytes)
  ends <- which(v < 128)[seq_len(n)]
  starts <- c(1, ends[-n] + 1)
  values <- vapply(seq_len(n), function(j) sum((v[starts[j]:ends[j]] %% 128) * 128^(0:(ends[j] - starts[j]))), 0)
  list(values = values, bytes = if (n == 0) 0 else ends[n])
}


# The values of one set from its bytes and width: the bits in each byte from
# the least significant, `n * l` low bits (each value's, most significant
# first), then the high bits, a TRUE for value j at its high part + j. The
# count n is the one for which the high bits hold n TRUEs.
plain_decode <- function(bytes, l) {
  bits <- as.logical(rawToBits(bytes))
  after <- function(n) utils::tail(bits, length(bits) - n * l)
  count <- Filter(function(n) sum(after(n)) == n, 0:(length(bits) %/% max(l, 1)))
  stopifnot(length(count) == 1L)
  n <- count
  if (n == 0L) return(numeric(0))
  low <- if (l == 0) numeric(n) else colSums(matrix(bits[seq_len(n * l)], l) * 2^((l - 1):0))
  high <- which(after(n)) - seq_len(n)
  high * 2^l + low
}

plain_read <- function(path) {
  b <- readBin(path, raw(), file.size(path))
  at <- 0
  take <- function(n) {
    out <- b[at + seq_len(n)]
    at <<- at + n
    out
  }
  h <- list(magic = take(8), version = plain_u32(take(4)), type = plain_u32(take(4)), wb = plain_u32(take(4)),
    named = plain_u32(take(4)), m = plain_u64(take(8)), blocks = plain_u64(take(8)), name_bytes = plain_u64(take(8)),
    data_bytes = plain_u64(take(8)), id = take(8), directory_crc = plain_u32(take(4)), header_adler = plain_u32(take(4)))
  m <- h$m
  # from version 4 the sizes are varints after the blocks, counted with the names
  d <- list(sizes = if (h$version < 4) plain_u32(take(4 * m)))
  d$widths <- if (h$wb == 1) as.integer(take(m)) else plain_u32(take(4 * m))
  d$block_sets <- plain_u32(take(4 * h$blocks))
  d$block_adler <- plain_u32(take(4 * h$blocks))
  names <- take(h$name_bytes)
  if (h$version >= 4) {
    sizes <- plain_varints(names, m)
    d$sizes <- sizes$values
    names <- names[-seq_len(sizes$bytes)]
  }
  directory <- b[73:at]
  data <- take(sum(d$sizes))
  # from version 3: the skip samples and piece checksums of the sets of more than 4096 bytes
  part <- take(h$data_bytes - sum(d$sizes))
  samples <- if (h$version >= 3) plain_samples(part, d$sizes)
  ends <- which(names == as.raw(0))
  labels <- vapply(seq_along(ends), function(j) {
    one <- names[(c(0, ends)[j] + 1):(ends[j] - 1)]
    if (identical(one, as.raw(0xff))) NA_character_ else rawToChar(one)
  }, "")
  Encoding(labels) <- "UTF-8"
  offsets <- c(0, cumsum(d$sizes))
  sets <- lapply(seq_len(m), function(k) plain_decode(data[offsets[k] + seq_len(d$sizes[k])], d$widths[k]))
  block_ends <- offsets[cumsum(d$block_sets) + 1]
  blocks <- Map(function(from, to) data[seq_len(to - from) + from], c(0, block_ends[-h$blocks]), block_ends)
  list(header = h, directory = d, labels = if (h$named == 1) labels, sets = sets, bytes = b,
    samples = samples, data = data, checks = c(
      samples = is.null(samples) || all(samples$checks),
      header = plain_adler32(b[1:68]) == h$header_adler,
      directory = plain_crc32(directory) == h$directory_crc,
      blocks = identical(vapply(blocks, plain_adler32, 0), d$block_adler),
      size = length(b) == 72 + 4 * m * (h$version < 4) + h$wb * m + 8 * h$blocks + h$name_bytes + h$data_bytes,
      ended = at == length(b)
    ))
}

plain_samples <- function(part, sizes) {
  big <- which(sizes > 4096)
  l <- length(big)
  n_part <- length(part)
  u <- plain_u32(part[seq_len(n_part - 12)])
  n <- u[2 * seq_len(l) - 1]
  zeros <- u[2 * seq_len(l)]
  counts <- ceiling(n / 256) + ceiling(zeros / 256)
  pieces <- ceiling(sizes[big] / 1024)
  list(big = big, n = n, zeros = zeros, pos = u[2 * l + seq_len(sum(counts))],
    piece_adler = u[2 * l + sum(counts) + seq_len(sum(pieces))], checks = c(
      entries = length(u) == 2 * l + sum(counts) + sum(pieces),
      size = plain_u64(part[n_part - 11:4]) == n_part,
      adler = plain_adler32(part[seq_len(n_part - 12)]) == plain_u32(part[n_part - 3:0])
    ))
}

test_that("the plain CRC-32 and Adler-32 of the test give zlib's known values", {
  expect_identical(plain_crc32(charToRaw("123456789")), 0xCBF43926)
  expect_identical(plain_adler32(charToRaw("Wikipedia")), 0x11E60398)
})

test_that("committed files hold the documented layout, field by field", {
  expected <- list(
    "integer-named.qvx" = list(type = 1, wb = 1, named = 1, m = 6, blocks = 3),
    "double-wide.qvx" = list(type = 0, wb = 4, named = 0, m = 4, blocks = 1),
    "large-v3.qvx" = list(version = 3, type = 1, wb = 1, named = 1, m = 3, blocks = 3)
  )
  for (file in names(fixture_sets())) {
    path <- test_path("fixtures", file)
    expect_identical(unname(tools::md5sum(path)), fixture_md5[[file]], label = file)
    f <- plain_read(path)
    sets <- fixture_sets()[[file]]$sets
    want <- utils::modifyList(list(version = 2), expected[[file]])
    expect_identical(f$header$magic, as.raw(c(0x89, 0x51, 0x56, 0x58, 0x0d, 0x0a, 0x1a, 0x0a)), label = file)
    expect_identical(f$header[names(want)], want, label = file)
    expect_true(all(f$checks), label = paste(file, names(f$checks)[!f$checks]))
    if (want$version == 2) expect_identical(f$header$data_bytes, sum(f$directory$sizes), label = file)
    if (want$version == 3) expect_identical(f$samples$big, 2L, label = file)
    expect_identical(sum(f$directory$block_sets), f$header$m, label = file)
    expect_identical(f$labels, names(sets), label = file)
    expect_identical(lapply(f$sets, as.double), unname(lapply(sets, as.double)), label = file)
  }
})

test_that("committed files read as their sets, and the writer writes them again in version 4", {
  for (file in names(fixture_sets())) {
    path <- test_path("fixtures", file)
    case <- fixture_sets()[[file]]
    ix <- if (is.null(case$widths)) eliasFanoIndex(case$sets) else eliasFanoIndex(case$sets, case$widths)
    expect_identical(eliasFanoRead(path), ix, label = file)
    ixf <- eliasFanoOpen(path)
    expect_identical(as.list(ixf), case$sets, label = file)
    expect_identical(lapply(seq_along(case$sets), function(k) ixf[[k]]), unname(case$sets), label = file)
    expect_identical(eliasFanoRange(ixf, 2, 0, 2^31), as.vector(case$sets[[2]]), label = file)
    # the same fields and bytes of sets but for the version, the directory's
    # order and the count of names' bytes, which holds the sizes
    again <- plain_read(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
    committed <- plain_read(path)
    expect_true(all(again$checks), label = paste(file, names(again$checks)[!again$checks]))
    expect_identical(again$header$version, 4, label = file)
    fields <- c("type", "wb", "named", "m", "blocks")
    expect_identical(again$header[fields], committed$header[fields], label = file)
    expect_identical(again$header$name_bytes, committed$header$name_bytes + varint_bytes(committed$directory$sizes),
      label = file)
    expect_identical(again[c("directory", "labels", "data")], committed[c("directory", "labels", "data")], label = file)
    fields <- c("big", "n", "zeros", "pos", "piece_adler")
    if (is.null(committed$samples)) {
      expect_length(again$samples$big, 0)
    } else {
      expect_identical(again$samples[fields], committed$samples[fields], label = file)
    }
    expect_false(identical(again$header$id, committed$header$id), label = file)
  }
})

test_that("files whose directories are written in many pieces have the directory laid out whole", {
  # many named sets (some names long, one NA, one empty, some not ASCII), so
  # that the directory spans pieces, at widths of 1 byte and of 4
  sets <- lapply(seq_len(3000), function(k) seq(k %% 7, by = 1 + k %% 13, length.out = k %% 11))
  names(sets) <- paste0(strrep("n", seq_len(3000) %% 40), seq_len(3000), ifelse(seq_len(3000) %% 97 == 0, "\u00e9", ""))
  names(sets)[c(5, 600)] <- c(NA, "")
  cases <- list(
    # 4 bytes a set less than version 2 took (96920 and 391289 bytes), less the
    # 955 sizes of 2 bytes, and 12 more that end the file
    `widths of a byte` = list(ix = eliasFanoIndex(sets), size = 87932, md5 = "c56eb8f40faf0cee36de10940d0dbcb6"),
    `widths of 4 bytes` = list(ix = eliasFanoIndex(sets, rep(c(0, 300), 1500)), size = 383256,
      md5 = "a82a0aa4fd3d62a827ff4028947caa01")
  )
  for (nm in names(cases)) {
    path <- eliasFanoWrite(cases[[nm]]$ix, withr::local_tempfile(fileext = ".qvx"))
    bytes <- readBin(path, raw(), file.size(path))
    expect_identical(length(bytes), as.integer(cases[[nm]]$size), label = nm)
    # but for the file id and the header's checksum
    rest <- withr::local_tempfile()
    writeBin(bytes[-c(57:64, 69:72)], rest)
    expect_identical(unname(tools::md5sum(rest)), cases[[nm]]$md5, label = nm)
    ix <- cases[[nm]]$ix
    whole <- qc_directory(attr(ix, "bits"), attr(ix, "start"), attr(ix, "width"), names(ix), compact = TRUE)
    expect_identical(bytes[72 + seq_along(whole$directory)], whole$directory, label = nm)
    expect_identical(length(bytes), 72L + length(whole$directory) + length(attr(ix, "bits")) + 12L, label = nm)
    expect_identical(eliasFanoRead(path), ix, label = nm)
  }
})

test_that("a file with a set of more than 4096 bytes holds its skip samples and piece checksums after the data", {
  sets <- list(small = c(2, 5), big = seq(0, by = 1000, length.out = 3000), more = c(1, 2))
  path <- eliasFanoWrite(eliasFanoIndex(sets), withr::local_tempfile(fileext = ".qvx"))
  f <- plain_read(path)
  expect_identical(f$header$version, 4)
  expect_true(all(f$checks), label = paste(names(f$checks)[!f$checks], collapse = " "))
  expect_identical(lapply(f$sets, as.double), unname(sets))
  s <- f$samples
  expect_identical(s$big, 2L)
  size <- f$directory$sizes[2]
  bytes <- f$data[f$directory$sizes[1] + seq_len(size)]
  # the bits in each byte from the least significant; the high bits follow 3000 low parts
  bits <- as.logical(rawToBits(bytes))
  high <- bits[-seq_len(3000 * f$directory$widths[2])]
  high <- high[seq_len(max(which(high)))]
  expect_identical(c(s$n, s$zeros), c(3000, sum(!high)))
  ones <- which(high) - 1
  zeros <- which(!high) - 1
  expect_identical(s$pos, c(ones[seq(1, length(ones), by = 256)], zeros[seq(1, length(zeros), by = 256)]))
  pieces <- split(bytes, (seq_along(bytes) - 1) %/% 1024)
  expect_identical(s$piece_adler, unname(vapply(pieces, plain_adler32, 0)))
  # without a set that large, the part holds only its size and checksum
  small <- plain_read(eliasFanoWrite(eliasFanoIndex(sets[-2]), withr::local_tempfile(fileext = ".qvx")))
  expect_identical(small$header$version, 4)
  expect_true(all(small$checks))
  expect_identical(small$header$data_bytes - sum(small$directory$sizes), 12)
  expect_length(small$samples$big, 0L)
})
