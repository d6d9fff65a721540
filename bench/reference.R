# The same layout in plain base R, as an R user would write it instead of
# calling qorvex: one pass per set, with intToBits() for the low bits, and
# which() with colSums() or bit planes to read them back.
# Values below 2^31, widths up to 31.
ref_encode <- function(x, l) {
  H <- L <- vector("list", length(x))
  for (i in seq_along(x)) {
    v <- x[[i]]
    n <- length(v)
    w <- l[i]
    if (n == 0) {
      H[[i]] <- L[[i]] <- logical(0)
      next
    }
    high <- v %/% 2^w
    h <- logical(high[n] + n)
    h[high + seq_len(n)] <- TRUE
    H[[i]] <- h
    low <- as.integer(v - high * 2^w)
    L[[i]] <- if (w == 0) logical(0) else as.logical(matrix(intToBits(low), 32L)[w:1, ])
  }
  list(H = H, L = L)
}

# Long sets read the low parts one bit plane at a time; short ones, where that
# loop costs more than it saves, as a matrix with one column per value.
ref_decode <- function(H, L, l) {
  n <- sum(H)
  high <- which(H) - seq_len(n)
  if (l == 0) return(as.double(high))
  if (n < 256) return(high * 2^l + colSums(matrix(L[seq_len(n * l)], l) * 2^((l - 1):0)))
  low <- numeric(n)
  for (t in seq_len(l)) low <- 2 * low + L[seq.int(t, by = l, length.out = n)]
  high * 2^l + low
}
