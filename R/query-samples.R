# Skip samples of large sets, and finding bits with them: for every set of more
# than `sample_bytes` bytes, the places in its high bits of every
# `sample_every`-th one and zero, so that a query reads a few bytes near its
# answer instead of the whole set.
#
# The `samples` slot is list() for none, else a list of `every` and, for each
# sampled set e, `set` (its position), `from`, `size` and `width` (its byte
# offset, bytes and width, as when it was sampled), `n` and `zeros` (its values
# and the zeros of its high bits) and `at`: pos[at + seq_len(ceiling(n / every))]
# are the places of ones 0, every, 2 * every, ... in its high bits, and the
# ceiling(zeros / every) elements after them those of zeros 0, every, ...

sample_every <- 256L
sample_bytes <- 2^12

# Place (0 to 7) of the r-th one (r from 1) of byte b, at (r - 1) * 256 + b + 1.
select_in_byte <- local({
  bits <- matrix(as.integer(intToBits(0:255)), 32L)[1:8, ]
  out <- rep(NA_integer_, 8L * 256L)
  for (b in 0:255) {
    at <- which(bits[, b + 1L] == 1L) - 1L
    out[(seq_along(at) - 1L) * 256L + b + 1L] <- at
  }
  out
})

# Reading bytes -----------------------------------------------------------

# Bytes of the index at 1-based places; the one read of the bits that a
# file-backed index would replace.
index_bytes <- function(x, at) attr(x, "bits")[at]

# 1-based places of runs of `len` bytes after offsets `from`.
byte_runs <- function(len, from) {
  if (length(from) == 0L) return(integer(0))
  if (max(from) + max(len) < .Machine$integer.max) return(sequence(len, from = from + 1))
  rep.int(from, len) + sequence(len)
}

# Bit offsets, from the start of window w, of the r-th one (or zero) of each
# window after its first skip[w] bits. The windows are runs of the bytes b
# starting at b[first]; NA where the bytes hold fewer.
nth_bits <- function(b, first, skip, win, r, ones) {
  if (!ones) b <- 255L - b
  count <- popcount[b + 1L]
  masked <- low_popcount[skip * 256L + b[first] + 1L]
  count[first] <- count[first] - masked
  cum <- cumsum(count)
  before <- c(0L, cum)
  target <- before[first[win]] + r
  g <- findInterval(target - 1L, cum) + 1L
  rho <- target - before[g]
  head <- g == first[win]
  rho[head] <- rho[head] + masked[win[head]]
  8 * (g - first[win]) + select_in_byte[(rho - 1L) * 256L + b[g] + 1L]
}

# Building ----------------------------------------------------------------

# The samples of every set of more than `sample_bytes` bytes, given the
# number of values of each set if known.
index_samples <- function(x, n = NULL, call = NULL) {
  start <- attr(x, "start")
  m <- length(start) - 1L
  if (m == 0L) return(list())
  k <- which(start[-1L] - start[-(m + 1L)] > sample_bytes)
  if (length(k) == 0L) return(list())
  n <- if (is.null(n)) set_lengths(x, k, call) else as.double(n[k])
  sets <- lapply(seq_along(k), function(e) set_samples(x, k[e], n[e], call))
  pos <- lapply(sets, `[[`, "pos")
  head <- vapply(sets, function(s) c(s$from, s$size, s$w, s$n, s$z), numeric(5))
  list(
    every = sample_every, set = as.integer(k), from = head[1, ], size = head[2, ],
    width = as.integer(head[3, ]), n = head[4, ], zeros = head[5, ],
    at = cumsum(lengths(pos)) - lengths(pos), pos = unlist(pos, use.names = FALSE)
  )
}

# The layout of the high bits of set k of n values: they start after the n * w
# low bits and end with the last one of the set's last byte.
high_layout <- function(x, k, n, call) {
  start <- attr(x, "start")
  from <- start[k]
  size <- start[k + 1L] - from
  w <- set_widths(x, k, call)
  end <- 8 * size - high_zeros[as.integer(index_bytes(x, from + size)) + 1L]
  z <- end - n * (w + 1)
  if (is.na(z) || z < 0 || is.na(n) || n < 1 || n != trunc(n)) no_set(size, k, w, call)
  list(k = k, from = from, size = size, w = w, n = n, z = z, h0 = n * w, hl = n + z)
}

# Set k with the places of its sampled ones and zeros, found block by block.
set_samples <- function(x, k, n, call) {
  s <- high_layout(x, k, n, call)
  first_bit <- 8 * s$from + s$h0
  lo <- first_bit %/% 8
  hi <- ceiling((first_bit + s$hl) / 8)
  ones <- zeros <- vector("list", ceiling((hi - lo) / 2^16))
  seen <- c(0, 0)
  for (i in seq_along(ones)) {
    b_lo <- lo + (i - 1) * 2^16
    b <- as.integer(index_bytes(x, seq.int(b_lo + 1, min(hi, b_lo + 2^16))))
    skip <- if (i == 1L) first_bit - 8 * lo else 0
    base <- 8 * b_lo - first_bit
    for (kind in 1:2) {
      total <- if (kind == 1L) s$n else s$z
      here <- sum(popcount[(if (kind == 1L) b else 255L - b) + 1L]) -
        (if (kind == 1L) low_popcount[skip * 256L + b[1L] + 1L] else skip - low_popcount[skip * 256L + b[1L] + 1L])
      here <- min(here, total - seen[kind])
      next_one <- ceiling(seen[kind] / sample_every) * sample_every
      at <- if (next_one < seen[kind] + here) {
        wanted <- seq(next_one, seen[kind] + here - 1, by = sample_every)
        base + nth_bits(b, 1L, skip, rep.int(1L, length(wanted)), wanted - seen[kind] + 1, kind == 1L)
      } else {
        numeric(0)
      }
      if (kind == 1L) ones[[i]] <- at else zeros[[i]] <- at
      seen[kind] <- seen[kind] + here
    }
  }
  ones <- unlist(ones)
  zeros <- unlist(zeros)
  if (seen[1] != s$n || seen[2] != s$z || anyNA(ones) || anyNA(zeros)) no_set(s$size, k, s$w, call)
  c(s, list(pos = as.integer(c(ones, zeros))))
}

# Reading -----------------------------------------------------------------

# Set k for queries: its values where it is small, else its layout and samples,
# from the samples slot where they match the set, else found now.
query_set <- function(x, k, call) {
  start <- attr(x, "start")
  check_offsets(x, k, call)
  size <- start[k + 1L] - start[k]
  if (size <= sample_bytes) {
    values <- decode_set(x, k, call)
    if (is_integer64(values)) values <- integer64_as_double(values)
    return(list(k = k, values = values, n = length(values)))
  }
  s <- stored_samples(x, k, start[k], size, call) %||%
    set_samples(x, k, set_lengths(x, k, call), call)
  s$every <- s$every %||% sample_every
  n1 <- ceiling(s$n / s$every)
  s$one_at <- s$at %||% 0
  s$zero_at <- s$one_at + n1
  s$counts <- c(n1, ceiling(s$z / s$every))
  s
}

# The stored samples of set k, or NULL where the slot holds none that match it.
stored_samples <- function(x, k, from, size, call) {
  smp <- attr(x, "samples")
  if (length(smp) == 0L) return(NULL)
  fields <- c("every", "set", "from", "size", "width", "n", "zeros", "at", "pos")
  ok <- is.list(smp) && all(fields %in% names(smp)) && is.integer(smp$pos) &&
    identical(length(smp$every), 1L) && isTRUE(smp$every >= 8) &&
    length(unique(lengths(smp[fields[2:8]]))) == 1L
  if (!ok) damaged("`samples` is not a list of skip samples", call)
  e <- entry_of(smp$set, k, call)
  w <- as.integer(attr(x, "width")[k])
  if (e == 0L || !isTRUE(smp$from[e] == from && smp$size[e] == size && smp$width[e] == w)) {
    return(NULL)
  }
  s <- high_layout(x, k, smp$n[e], call)
  every <- as.integer(smp$every)
  at <- smp$at[e]
  if (!isTRUE(s$z == smp$zeros[e] && at >= 0 &&
    at + ceiling(s$n / every) + ceiling(s$z / every) <= length(smp$pos))) {
    damaged(sprintf("the samples of set %d do not fit its bits", k), call)
  }
  c(s, list(every = every, at = at, pos = smp$pos))
}

# The entry of set k among the sorted sampled sets, or 0.
entry_of <- function(set, k, call) {
  lo <- 1L
  hi <- length(set)
  while (lo <= hi) {
    mid <- (lo + hi) %/% 2L
    if (is.na(set[mid])) damaged("`samples` names a set NA", call)
    if (set[mid] == k) return(mid)
    if (set[mid] < k) lo <- mid + 1L else hi <- mid - 1L
  }
  0L
}

# Samples a to a + length(a) - 1 of one kind (1 ones, 2 zeros), checked to lie
# in the high bits.
sample_at <- function(s, kind, a, call) {
  v <- s$pos[(if (kind == 1L) s$one_at else s$zero_at) + a + 1]
  if (anyNA(v) || any(v < 0 | v >= s$hl)) {
    damaged(sprintf("the samples of set %d lie outside its high bits", s$k), call)
  }
  v
}

# Places in the high bits of ones (ones = TRUE) or zeros j (from 0) of a
# sampled set. The sample of the kind wanted bounds the place from below by
# fewer than `every` of that kind; the samples of the other kind between it
# and the next are searched for the last one before the place, so that the
# bits read hold fewer than `every` of either kind.
select_high <- function(x, s, j, ones, call) {
  if (length(j) == 0L) return(numeric(0))
  K <- s$every
  kind <- if (ones) 1L else 2L
  other <- 3L - kind
  total_other <- if (ones) s$z else s$n
  a <- j %/% K
  A <- sample_at(s, kind, a, call)
  last <- a + 1 >= s$counts[kind]
  A_next <- rep.int(s$hl, length(j))
  A_next[!last] <- sample_at(s, kind, a[!last] + 1, call)
  c0 <- A - a * K
  c1 <- A_next - (a + 1) * K
  c1[last] <- total_other
  if (any(c0 < 0 | c0 > c1 | A_next <= A)) {
    damaged(sprintf("the samples of set %d are out of order", s$k), call)
  }
  lo <- first_lo <- ceiling(c0 / K)
  hi <- first_hi <- pmin(ceiling(c1 / K), s$counts[other]) - 1
  best <- lo - 1
  repeat {
    act <- which(lo <= hi)
    if (length(act) == 0L) break
    mid <- (lo[act] + hi[act]) %/% 2
    ok <- sample_at(s, other, mid, call) - mid * K <= j[act]
    best[act[ok]] <- mid[ok]
    lo[act[ok]] <- mid[ok] + 1
    hi[act[!ok]] <- mid[!ok] - 1
  }
  t <- A
  seen <- a * K
  found <- which(best >= first_lo)
  if (length(found) > 0L) {
    B <- sample_at(s, other, best[found], call)
    t[found] <- B + 1
    seen[found] <- B - best[found] * K
  }
  e <- A_next
  nxt <- which(best + 1 <= first_hi)
  if (length(nxt) > 0L) e[nxt] <- pmin(e[nxt], sample_at(s, other, best[nxt] + 1, call))
  if (any(e <= t | e - t > 2 * K)) damaged(sprintf("the samples of set %d are out of order", s$k), call)
  bit <- 8 * s$from + s$h0 + t
  byte <- bit %/% 8
  skip <- bit - 8 * byte
  len <- ceiling((8 * s$from + s$h0 + e) / 8) - byte
  b <- as.integer(index_bytes(x, byte_runs(len, byte)))
  first <- cumsum(len) - len + 1L
  p <- t - skip + nth_bits(b, first, skip, seq_along(j), j - seen + 1, ones)
  if (anyNA(p) || any(p >= e)) damaged(sprintf("the high bits of set %d do not match its samples", s$k), call)
  p
}

# The low parts of values idx (from 0) of a sampled set, through the decoder:
# each value's low bits under a high-bits vector of one TRUE per value.
low_values <- function(x, s, idx) {
  w <- s$w
  if (w == 0L || length(idx) == 0L) return(numeric(length(idx)))
  bit <- 8 * s$from + idx * w
  byte <- bit %/% 8
  skip <- bit - 8 * byte
  len <- (skip + w + 7) %/% 8
  bits <- rawToBits(index_bytes(x, byte_runs(len, byte)))
  L <- bits[byte_runs(rep.int(w, length(idx)), 8 * (cumsum(len) - len) + skip)]
  .Call(`_qorvex_eliasFanoDecoding`, rep.int(as.raw(1L), length(idx)), L, w)
}

# Values idx (from 0, each below n) of a sampled set.
sampled_values <- function(x, s, idx, call) {
  p <- select_high(x, s, idx, TRUE, call)
  high <- p - idx
  if (any(high < 0 | high > s$z)) damaged(sprintf("the high bits of set %d do not match its samples", s$k), call)
  high * 2^s$w + low_values(x, s, idx)
}

# How many values of a sampled set are below each v (whole, 0 to 2^53): the
# values with v's high part lie between two zeros of the high bits, and a
# bisection over their low parts places v among them.
sampled_rank <- function(x, s, v, call) {
  out <- rep.int(s$n, length(v))
  scale <- 2^s$w
  h <- floor(v / scale)
  inside <- which(h <= s$z)
  if (length(inside) == 0L) return(out)
  h <- h[inside]
  low <- v[inside] - h * scale
  has_lo <- which(h >= 1)
  has_hi <- which(h < s$z)
  zeros <- select_high(x, s, c(h[has_lo] - 1, h[has_hi]), FALSE, call)
  lo <- numeric(length(h))
  hi <- rep.int(s$n, length(h))
  lo[has_lo] <- zeros[seq_along(has_lo)] - h[has_lo] + 1
  hi[has_hi] <- zeros[length(has_lo) + seq_along(has_hi)] - h[has_hi]
  if (any(lo > hi | hi > s$n)) damaged(sprintf("the high bits of set %d do not match its samples", s$k), call)
  if (s$w > 0L) {
    repeat {
      act <- which(lo < hi)
      if (length(act) == 0L) break
      mid <- (lo[act] + hi[act]) %/% 2
      below <- low_values(x, s, mid) < low[act]
      lo[act[below]] <- mid[below] + 1
      hi[act[!below]] <- mid[!below]
    }
  }
  out[inside] <- lo
  out
}

# Values a to b - 1 (from 0) of a sampled set, decoded in pieces of up to 2^16
# values: each piece's high bits from the one of its first value to that of
# its last, with its low bits, give its values less its first high part.
sampled_piece <- function(x, s, a, b, call) {
  if (b <= a) return(numeric(0))
  starts <- seq(a, b - 1, by = 2^16)
  ends <- pmin(starts + 2^16, b)
  p <- select_high(x, s, c(starts, ends - 1), TRUE, call)
  p_lo <- p[seq_along(starts)]
  p_hi <- p[length(starts) + seq_along(starts)]
  base <- 8 * s$from
  out <- vector("list", length(starts))
  for (i in seq_along(starts)) {
    H <- bit_run(x, base + s$h0 + p_lo[i], p_hi[i] - p_lo[i] + 1)
    count <- ends[i] - starts[i]
    if (sum(H == as.raw(1L)) != count) damaged(sprintf("the high bits of set %d do not match its samples", s$k), call)
    L <- if (s$w > 0L) bit_run(x, base + starts[i] * s$w, count * s$w) else raw(0)
    out[[i]] <- .Call(`_qorvex_eliasFanoDecoding`, H, L, s$w) + (p_lo[i] - starts[i]) * 2^s$w
  }
  v <- unlist(out)
  if (is.unsorted(v)) not_sorted(s$k, call)
  v
}

# `len` bits of the index from global bit `from`, as raw 0/1.
bit_run <- function(x, from, len) {
  byte <- from %/% 8
  skip <- from - 8 * byte
  bits <- rawToBits(index_bytes(x, seq.int(byte + 1, length.out = ceiling((skip + len) / 8))))
  bits[seq.int(skip + 1, length.out = len)]
}

# x with the samples of its large sets as they are now.
with_samples <- function(x, call) {
  check_index(x, call)
  attr(x, "samples") <- index_samples(x, NULL, call)
  x
}
