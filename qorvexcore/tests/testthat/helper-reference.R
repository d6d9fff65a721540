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

# Whole numbers below 2^53 as an integer64: the 8 bytes of each 64-bit integer.
as_i64 <- function(v) {
  high <- v %/% 2^32
  low <- v - high * 2^32
  low <- ifelse(low >= 2^31, low - 2^32, low)
  halves <- as.integer(rbind(low, high))
  if (.Platform$endian != "little") halves <- as.integer(rbind(high, low))
  structure(readBin(writeBin(halves, raw()), "double", n = length(v)), class = "integer64")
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
