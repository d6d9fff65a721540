# Skip samples of large sets: for every set of more than `sample_bytes` bytes,
# the places in its high bits of every `sample_every`-th one and zero, so that
# a query (in the engine, see queries.R) reads a few bytes near its answer
# instead of the whole set.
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

# Reading bits ------------------------------------------------------------

# Zeros in each 16-bit word w, at w + 1.
zerocount16 <- 16L - popcount16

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

not_matching <- function(s, call) {
  damaged(sprintf("the high bits of set %d do not match its samples", s$k), call)
}
