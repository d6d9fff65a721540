# Plain R references for the engine's layout, written from its description.

# The bytes of one set v at width w: its low bits, most significant first, its
# high bits (the one of value i at floor(v / 2^w) + i), zeros to a byte.
ref_bytes <- function(v, w) {
  n <- length(v)
  if (n == 0L) return(raw(0))
  v <- as.double(v)
  high <- floor(v / 2^w)
  low <- v - high * 2^w
  L <- if (w == 0) logical(0) else as.vector(vapply(low, function(x) as.logical(floor(x / 2^((w - 1):0)) %% 2), logical(w)))
  H <- logical(high[n] + n)
  H[high + seq_len(n)] <- TRUE
  bits <- c(L, H)
  packBits(c(bits, logical(-length(bits) %% 8)), "raw")
}

# Whole numbers below 2^53 as an integer64: the 8 bytes of each 64-bit integer,
# least significant first (a low half of 2^31 is no R integer).
as_i64 <- function(v) {
  bytes <- as.raw(outer(0:7, as.double(v), function(k, x) (x %/% 256^k) %% 256))
  structure(readBin(bytes, "double", n = length(v), endian = "little"), class = "integer64")
}

# The places of every `every`-th one and zero of a set's high bits.
ref_samples <- function(v, w, every = 256L) {
  n <- length(v)
  high <- floor(as.double(v) / 2^w)
  ones <- high + seq_len(n) - 1
  hl <- high[n] + n
  zeros <- setdiff(seq_len(hl) - 1, ones)
  as.integer(c(ones[seq(1, n, by = every)], if (length(zeros)) zeros[seq(1, length(zeros), by = every)]))
}

random_set <- function(n, top) sort(floor(runif(n, 0, top)))

# zlib's Adler-32 of bytes b, byte by byte.
ref_adler <- function(b) {
  a <- 1
  s <- 0
  for (x in as.integer(b)) {
    a <- (a + x) %% 65521
    s <- (s + a) %% 65521
  }
  s * 65536 + a
}

# An index of sets as list(bits, sizes, width, n, samples, type, start).
index_of <- function(sets, width = NULL) {
  p <- qc_build(sets, width)
  c(p, list(start = c(0, cumsum(p$sizes))))
}
