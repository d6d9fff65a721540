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
# a query reads a window of up to 512 high bits of a sampled set: more
# queries on a set than its high bits over this count through all of them
scan_bits <- 2^9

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

# Reading bits ------------------------------------------------------------

# Zeros in each 16-bit word w, at w + 1.
zerocount16 <- 16L - popcount16

# Byte b with its bits in reverse order, at b + 1.
reversed_byte <- as.integer(vapply(0:255, function(b) sum(as.integer(intToBits(b))[8:1] * 2^(0:7)), 0))

# Bytes of the index at 1-based places; the one read of the bits that a
# file-backed index would replace. Places past the end read as zero.
index_bytes <- function(x, at) attr(x, "bits")[at]

# 1-based places of runs of `len` bytes after offsets `from`.
byte_runs <- function(len, from) {
  if (length(from) == 0L) return(integer(0))
  if (length(from) == 1L) return(seq.int(from + 1, length.out = len))
  if (max(from) + max(len) < .Machine$integer.max) return(sequence(len, from = from + 1))
  rep.int(from, len) + sequence(len)
}

# 16-bit words of the index, plus 1: runs of `len` words from word `from`
# (from 0). Bit i of a word is bit i of the bits from its first byte.
index_words <- function(x, len, from) {
  bytes <- index_bytes(x, byte_runs(2 * len, 2 * from))
  readBin(bytes, "integer", n = length(bytes) %/% 2L, size = 2L, signed = FALSE, endian = "little") + 1L
}

# The count of ones (or zeros) up to the end of each word of w1 (16-bit words
# plus 1), in windows starting at w1[first] and counted from bit skip of their
# first word, and the bits so skipped.
window_counts <- function(w1, first, skip, ones) {
  masked <- popcount16[bitwAnd(w1[first] - 1L, bitwShiftL(1L, skip) - 1L) + 1L]
  if (!ones) masked <- skip - masked
  list(cum = cumsum((if (ones) popcount16 else zerocount16)[w1]), masked = masked)
}

# Bit offsets, from the start of window v, of the r-th one (or zero) of each
# window after its first skip[v] bits, where win gives the window of each r;
# NA where the words hold fewer.
nth_bits <- function(w1, first, skip, win, r, ones, counts = window_counts(w1, first, skip, ones)) {
  cum <- counts$cum
  # the skipped bits count among those before the r-th
  base <- cum[pmax(first - 1L, 1L)]
  base[first == 1L] <- 0L
  target <- (base + counts$masked)[win] + r
  g <- findInterval(target - 1L, cum) + 1L
  rho <- target - cum[pmax(g - 1L, 1L)]
  rho[g == 1L] <- target[g == 1L]
  start <- first[win]
  word <- if (ones) w1[g] - 1L else 65536L - w1[g]
  low <- bitwAnd(word, 255L)
  in_low <- popcount[low + 1L]
  high <- which(rho > in_low)
  rho[high] <- rho[high] - in_low[high]
  low[high] <- bitwShiftR(word[high], 8L)
  bit <- select_in_byte[(rho - 1L) * 256L + low + 1L]
  bit[high] <- bit[high] + 8L
  16 * (g - start) + bit
}

# Places in the high bits of a sampled set of its ones j[[1]] and zeros j[[2]]
# (each sorted, from 0), found by counting through the high bits in blocks of
# 2^15 words. The counts of the kinds asked must come to those of the set.
scan_high <- function(x, s, j, call) {
  out <- lapply(j, function(v) integer(length(v)))
  # findInterval() takes doubles
  sorted <- lapply(j, as.double)
  base <- 8 * s$from + s$h0
  lo <- base %/% 16
  words <- ceiling((base + s$hl) / 16) - lo
  blocks <- ceiling(words / 2^15)
  kinds <- which(lengths(j) > 0L)
  seen <- c(0, 0)
  at <- c(1L, 1L)
  for (i in seq_len(blocks)) {
    w_lo <- lo + (i - 1) * 2^15
    w1 <- index_words(x, min(2^15, words - (i - 1) * 2^15), w_lo)
    skip <- if (i == 1L) base - 16 * lo else 0
    for (kind in kinds) {
      counts <- window_counts(w1, 1L, skip, kind == 1L)
      here <- counts$cum[length(w1)] - counts$masked
      if (i == blocks) here <- here - past_end(w1[length(w1)], base + s$hl - 16 * (w_lo + length(w1) - 1), kind == 1L)
      last <- findInterval(seen[kind] + here - 1, sorted[[kind]])
      if (last >= at[kind]) {
        k <- seq.int(at[kind], last)
        out[[kind]][k] <- as.integer(16 * w_lo - base +
          nth_bits(w1, 1L, skip, rep.int(1L, length(k)), j[[kind]][k] - seen[kind] + 1L, kind == 1L, counts))
        at[kind] <- last + 1L
      }
      seen[kind] <- seen[kind] + here
    }
  }
  if (any(seen[kinds] != c(s$n, s$z)[kinds]) || anyNA(unlist(out))) not_matching(s, call)
  out
}

# Ones (or zeros) of words w1 (plus 1) from bit `end` (1 to 16) of each on.
past_end <- function(w1, end, ones) {
  above <- popcount16[bitwShiftR(w1 - 1L, end) + 1L]
  if (ones) above else 16L - end - above
}

# The 16 high bits of a sampled set from each place `at`, as a number whose
# bit i is the bit at + i; bits past the high bits read as zero.
high_bits16 <- function(x, s, at) {
  bit <- 8 * s$from + s$h0 + at
  word <- bit %/% 16
  skip <- bit - 16 * word
  w <- index_words(x, rep.int(2, length(at)), word) - 1L
  low <- w[c(TRUE, FALSE)]
  high <- w[c(FALSE, TRUE)]
  v <- bitwShiftR(low, skip) + bitwAnd(bitwShiftL(high, 16L - skip), 65535L)
  # bits at or past the end of the high bits
  past <- which(s$hl - at < 16)
  if (length(past) > 0L) v[past] <- bitwAnd(v[past], bitwShiftL(1L, pmax(s$hl - at[past], 0)) - 1L)
  v
}

# Ones (or zeros) in a row from the lowest bit of 16-bit numbers; 16 for all.
lowest_run <- function(v, ones) {
  if (!ones) v <- 65535L - v
  low <- bitwAnd(v, 255L)
  n <- select_in_byte[255L - low + 1L]
  full <- which(is.na(n))
  n[full] <- 8L + select_in_byte[255L - bitwShiftR(v[full], 8L) + 1L]
  n[is.na(n)] <- 16L
  n
}

# Building ----------------------------------------------------------------

# The samples of every set of more than `sample_bytes` bytes, given the
# number of values of each set if known, and the places of the samples of
# some sets if known (a list of elements `set` and `pos`).
index_samples <- function(x, n = NULL, call = NULL, known = NULL) {
  start <- attr(x, "start")
  m <- length(start) - 1L
  if (m == 0L) return(list())
  k <- which(start[-1L] - start[-(m + 1L)] > sample_bytes)
  if (length(k) == 0L) return(list())
  n <- if (is.null(n)) set_lengths(x, k, call) else as.double(n[k])
  e_known <- match(k, vapply(known, `[[`, 0, "set"))
  sets <- lapply(seq_along(k), function(e) {
    if (is.na(e_known[e])) return(set_samples(x, k[e], n[e], call))
    c(high_layout(x, k[e], n[e], call), list(pos = known[[e_known[e]]]$pos))
  })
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
  # the encoder writes fewer than 2^31 high bits
  if (is.na(z) || z < 0 || is.na(n) || n < 1 || n != trunc(n) || n + z >= 2^31) no_set(size, k, w, call)
  list(
    k = k, from = from, size = size, w = w, n = as.integer(n), z = as.integer(z), h0 = n * w,
    hl = as.integer(n + z)
  )
}

# Set k with the places of its sampled ones and zeros.
set_samples <- function(x, k, n, call) {
  s <- high_layout(x, k, n, call)
  wanted <- list(multiples(0, s$n - 1, sample_every), multiples(0, s$z - 1, sample_every))
  c(s, list(pos = unlist(scan_high(x, s, wanted, call))))
}

# The multiples of `by` from `from` to `to`.
multiples <- function(from, to, by) {
  first <- ceiling(from / by) * by
  if (first > to) numeric(0) else seq(first, to, by = by)
}

# Reading -----------------------------------------------------------------

# Set k for queries: its values where it is small, else its layout and samples,
# from the samples slot where they match the set, else found now.
query_set <- function(x, k, call) {
  start <- attr(x, "start")
  check_offsets(x, k, call)
  size <- start[k + 1L] - start[k]
  # above 53 low bits every high part is 0, and 2^w may pass the largest double
  if (size <= sample_bytes || set_widths(x, k, call) > 53L) {
    values <- decode_set(x, k, call)
    if (is_integer64(values)) values <- integer64_as_double(values)
    return(list(k = k, values = values, n = length(values)))
  }
  s <- stored_samples(x, k, start[k], size, call) %||%
    set_samples(x, k, set_lengths(x, k, call), call)
  s$every <- s$every %||% sample_every
  n1 <- as.integer(ceiling(s$n / s$every))
  s$one_at <- as.integer(s$at %||% 0L)
  s$zero_at <- s$one_at + n1
  s$counts <- c(n1, as.integer(ceiling(s$z / s$every)))
  s
}

# The stored samples of set k, or NULL where the slot holds none that match it.
stored_samples <- function(x, k, from, size, call) {
  smp <- attr(x, "samples")
  if (length(smp) == 0L) return(NULL)
  if (!samples_ok(smp)) damaged("`samples` is not a list of skip samples", call)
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

samples_ok <- function(smp) {
  fields <- c("every", "set", "from", "size", "width", "n", "zeros", "at", "pos")
  is.list(smp) && all(fields %in% names(smp)) && is.integer(smp$pos) &&
    identical(length(smp$every), 1L) && isTRUE(smp$every >= 8) &&
    length(unique(lengths(smp[fields[2:8]]))) == 1L
}

# The samples of the large sets `big` of a new index x, taken from the indexes
# its sets come from: set j of x is set from$k[j] of from$x[[from$src[j]]].
# NULL unless each of them is there, so that they are then found anew.
carried_samples <- function(x, big, from) {
  if (is.null(from)) return(NULL)
  start <- attr(x, "start")
  width <- as.integer(attr(x, "width")[big])
  size <- start[big + 1L] - start[big]
  src <- from$src[big]
  e <- integer(length(big))
  pieces <- vector("list", length(big))
  n <- zeros <- numeric(length(big))
  for (s in unique(src)) {
    smp <- attr(from$x[[s]], "samples")
    if (!samples_ok(smp) || smp$every != sample_every) return(NULL)
    j <- which(src == s)
    e <- match(from$k[big[j]], smp$set)
    if (anyNA(e) || any(smp$size[e] != size[j] | smp$width[e] != width[j])) return(NULL)
    n[j] <- smp$n[e]
    zeros[j] <- smp$zeros[e]
    len <- ceiling(n[j] / sample_every) + ceiling(zeros[j] / sample_every)
    pieces[j] <- split(smp$pos[sequence(len, from = smp$at[e] + 1)], set_factor(len))
  }
  pos <- unlist(pieces, use.names = FALSE) %||% integer(0)
  if (anyNA(pos)) return(NULL)
  len <- lengths(pieces)
  list(
    every = sample_every, set = as.integer(big), from = as.double(start[big]), size = as.double(size),
    width = width, n = n, zeros = zeros, at = cumsum(len) - len, pos = pos
  )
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
  v <- s$pos[(if (kind == 1L) s$one_at else s$zero_at) + a + 1L]
  if (length(v) > 0L && (anyNA(v) || min(v) < 0L || max(v) >= s$hl)) {
    damaged(sprintf("the samples of set %d lie outside its high bits", s$k), call)
  }
  v
}

# Places in the high bits of ones (ones = TRUE) or zeros j (from 0) of a
# sampled set. The sample of the kind wanted bounds the place from below by
# fewer than `every` of that kind; the samples of the other kind between it
# and the next are searched for the last one before the place, so that the
# bits read hold fewer than `every` of either kind. Queries that start from
# the same place read its bits once.
select_high <- function(x, s, j, ones, call) {
  if (length(j) == 0L) return(integer(0))
  j <- as.integer(j)
  # many queries: counting through the high bits reads less than their windows
  if (length(j) > s$hl / scan_bits) {
    o <- order(j)
    wanted <- list(integer(0), integer(0))
    wanted[[if (ones) 1L else 2L]] <- j[o]
    p <- integer(length(j))
    p[o] <- scan_high(x, s, wanted, call)[[if (ones) 1L else 2L]]
    return(p)
  }
  K <- s$every
  kind <- if (ones) 1L else 2L
  other <- 3L - kind
  j <- as.integer(j)
  a <- j %/% K
  A <- sample_at(s, kind, a, call)
  more <- which(a + 1L < s$counts[kind])
  A_next <- rep.int(s$hl, length(j))
  A_next[more] <- sample_at(s, kind, a[more] + 1L, call)
  # the other kind before A and before A_next
  c0 <- A - a * K
  c1 <- rep.int(if (ones) s$z else s$n, length(j))
  c1[more] <- A_next[more] - (a[more] + 1L) * K
  if (any(c0 < 0L) || any(c1 < c0) || any(A_next <= A)) out_of_order(s, call)
  lo <- low_end <- (c0 + K - 1L) %/% K
  hi <- high_end <- pmin((c1 + K - 1L) %/% K, s$counts[other]) - 1L
  best <- lo - 1L
  repeat {
    act <- which(lo <= hi)
    if (length(act) == 0L) break
    mid <- (lo[act] + hi[act]) %/% 2L
    ok <- sample_at(s, other, mid, call) - mid * K <= j[act]
    best[act[ok]] <- mid[ok]
    lo[act[ok]] <- mid[ok] + 1L
    hi[act[!ok]] <- mid[!ok] - 1L
  }
  t <- A
  seen <- a * K
  found <- which(best >= low_end)
  if (length(found) > 0L) {
    B <- sample_at(s, other, best[found], call)
    t[found] <- B + 1L
    seen[found] <- B - best[found] * K
  }
  # the window ends at the next sample of either kind; e_seen of the kind
  # wanted lie before it
  e <- A_next
  e_seen <- rep.int(if (ones) s$n else s$z, length(j))
  e_seen[more] <- (a[more] + 1L) * K
  bound <- which(best < high_end)
  if (length(bound) > 0L) {
    Z <- sample_at(s, other, best[bound] + 1L, call)
    closer <- which(Z < e[bound])
    e[bound[closer]] <- Z[closer]
    e_seen[bound[closer]] <- Z[closer] - (best[bound[closer]] + 1L) * K
  }
  if (any(e <= t) || any(e - t > 2L * K)) out_of_order(s, call)
  # the bits of each distinct window, in 16-bit words
  u <- which(!duplicated(t))
  win <- match(t, t[u])
  base <- 8 * s$from + s$h0
  word <- (base + t[u]) %/% 16
  skip <- base + t[u] - 16 * word
  len <- ceiling((base + e[u]) / 16) - word
  w1 <- index_words(x, len, word)
  first <- cumsum(len) - len + 1
  counts <- window_counts(w1, first, skip, ones)
  # each window must hold as many of the kind as its samples say
  last <- first + len - 1
  held <- counts$cum[last] - counts$masked - past_end(w1[last], base + e[u] - 16 * (word + len - 1), ones)
  held <- held - c(0L, counts$cum)[first]
  if (any(held != e_seen[u] - seen[u])) not_matching(s, call)
  p <- t - skip[win] + nth_bits(w1, first, skip, win, j - seen + 1L, ones, counts)
  if (anyNA(p) || any(p >= e)) not_matching(s, call)
  as.integer(p)
}

out_of_order <- function(s, call) damaged(sprintf("the samples of set %d are out of order", s$k), call)

not_matching <- function(s, call) {
  damaged(sprintf("the high bits of set %d do not match its samples", s$k), call)
}

# The low parts of values idx (from 0) of a sampled set. Up to 24 bits, from
# the four bytes that hold them, read most significant bit first; wider ones
# through the decoder, under a high-bits vector of one TRUE per value.
low_values <- function(x, s, idx) {
  w <- s$w
  if (w == 0L || length(idx) == 0L) return(numeric(length(idx)))
  bit <- 8 * s$from + idx * w
  byte <- floor(bit / 8)
  skip <- bit - 8 * byte
  if (w <= 24L) {
    b <- matrix(reversed_byte[as.integer(index_bytes(x, byte_runs(rep.int(4L, length(idx)), byte))) + 1L], 4L)
    return(floor(colSums(b * c(2^24, 2^16, 2^8, 1)) / 2^(32 - w - skip)) %% 2^w)
  }
  len <- (skip + w + 7) %/% 8
  bits <- rawToBits(index_bytes(x, byte_runs(len, byte)))
  L <- bits[byte_runs(rep.int(w, length(idx)), 8 * (cumsum(len) - len) + skip)]
  .Call(`_qorvex_eliasFanoDecoding`, rep.int(as.raw(1L), length(idx)), L, w)
}

# Values idx (from 0, each below n) of a sampled set.
sampled_values <- function(x, s, idx, call) {
  p <- select_high(x, s, idx, TRUE, call)
  high <- p - idx
  if (any(high < 0 | high > s$z)) not_matching(s, call)
  high * 2^s$w + low_values(x, s, idx)
}

# For each v (whole, 0 to 2^53), how many values of a sampled set are below
# it (r), and the place in the high bits of the one of value r where it shares
# v's high part (p, else NA), with the place after that high part's zero
# (after). The values with v's high part are the ones in a row after zero
# h - 1 of the high bits; a bisection over their low parts places v.
sampled_search <- function(x, s, v, call) {
  r <- rep.int(s$n, length(v))
  p <- after <- rep.int(NA_integer_, length(v))
  if (length(v) == 0L) return(list(r = r, p = p, after = after, low = p))
  scale <- 2^s$w
  h <- floor(v / scale)
  inside <- if (max(h) <= s$z) seq_along(h) else which(h <= s$z)
  if (length(inside) == 0L) return(list(r = r, p = p, after = after, low = p))
  if (length(inside) < length(h)) {
    v <- v[inside]
    h <- h[inside]
  }
  low <- v - h * scale
  h <- as.integer(h)
  start <- integer(length(h))
  has <- which(h >= 1L)
  start[has] <- select_high(x, s, h[has] - 1L, FALSE, call) + 1L
  o <- start - h
  run <- lowest_run(high_bits16(x, s, start), TRUE)
  long <- which(run == 16L & h < s$z)
  if (length(long) > 0L) run[long] <- select_high(x, s, h[long], FALSE, call) - start[long]
  last <- which(h == s$z)
  run[last] <- s$hl - start[last]
  if (any(o < 0L) || any(run < 0L) || any(o > s$n - run)) not_matching(s, call)
  lo <- o
  hi <- o + run
  # the low part of value hi, once read
  low_hi <- rep.int(NA_real_, length(h))
  if (s$w > 0L) {
    repeat {
      act <- which(lo < hi)
      if (length(act) == 0L) break
      mid <- (lo[act] + hi[act]) %/% 2L
      lows <- low_values(x, s, mid)
      below <- lows < low[act]
      lo[act[below]] <- mid[below] + 1L
      hi[act[!below]] <- mid[!below]
      low_hi[act[!below]] <- lows[!below]
    }
  } else {
    low_hi[] <- 0
  }
  r[inside] <- lo
  held <- which(lo < o + run)
  p[inside[held]] <- start[held] + lo[held] - o[held]
  low_r <- rep.int(NA_real_, length(v))
  low_r[inside[held]] <- low_hi[held]
  after[inside] <- start + run + 1L
  list(r = r, p = p, after = after, low = low_r)
}

# How many values of a sampled set are below each v.
sampled_rank <- function(x, s, v, call) sampled_search(x, s, v, call)$r

# The first value of a sampled set at or after each v, NA if none: in v's
# high part, else the next one of the high bits, found in the 16 bits after
# the zero that ends v's high part or through the samples.
sampled_next <- function(x, s, v, call) {
  f <- sampled_search(x, s, v, call)
  out <- rep.int(NA_real_, length(v))
  some <- which(f$r < s$n)
  if (length(some) == 0L) return(out)
  r <- f$r[some]
  p <- f$p[some]
  gap <- which(is.na(p))
  if (length(gap) > 0L) {
    at <- f$after[some[gap]]
    zeros <- lowest_run(high_bits16(x, s, at), FALSE)
    p[gap] <- at + zeros
    far <- which(zeros == 16L)
    if (length(far) > 0L) p[gap[far]] <- select_high(x, s, r[gap[far]], TRUE, call)
  }
  high <- p - r
  if (any(high < 0L) || any(high > s$z)) not_matching(s, call)
  low <- f$low[some]
  low[gap] <- low_values(x, s, r[gap])
  out[some] <- high * 2^s$w + low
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
    if (sum(H == as.raw(1L)) != count) not_matching(s, call)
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

