# The same layout in vectorised base R: what an R user would write instead of
# calling qorvex. Widths up to 31; the sets are concatenated, coded together and
# split back.
ref_encode <- function(x, l) {
  n <- lengths(x, use.names = FALSE)
  k <- length(x)
  u <- unlist(x, use.names = FALSE)
  set <- rep.int(seq_len(k), n)
  width <- l[set]
  high <- floor(u / 2^width)
  ends <- cumsum(n)
  last_high <- numeric(k)
  last_high[n > 0] <- high[ends[n > 0]]
  len_h <- ifelse(n > 0, last_high + n, 0)
  start_h <- cumsum(len_h) - len_h
  within <- seq_along(u) - rep.int(ends - n, n)
  h <- logical(sum(len_h))
  h[start_h[set] + high + within] <- TRUE
  low <- as.integer(u - high * 2^width)
  # bit w - 1 down to bit 0 of each value, from the 32 that intToBits gives
  rows <- sequence(width, from = width, by = -1L)
  bits <- intToBits(low)[rows + rep.int(32L * (seq_along(u) - 1L), width)]
  list(H = split_sets(h, len_h), L = split_sets(as.logical(bits), n * l[seq_len(k)]))
}

# Splits v into consecutive pieces of the given lengths, empty ones included.
split_sets <- function(v, lengths) {
  k <- length(lengths)
  set <- structure(rep.int(seq_len(k), lengths), levels = as.character(seq_len(k)), class = "factor")
  unname(split(v, set))
}

ref_decode <- function(H, L, l) {
  high <- which(H) - seq_len(sum(H))
  if (l == 0) return(as.double(high))
  bits <- matrix(L[seq_len(length(high) * l)], nrow = l)
  high * 2^l + colSums(bits * 2^((l - 1):0))
}
