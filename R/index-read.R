# Reading the packed index: the checks of what a read touches, the number of
# values of each set (counted from its bits, not stored), and decoding, in
# chunks of small sets or block by block through one large set.

# Sets of more bytes than this are read block by block; smaller ones together,
# in chunks of about `chunk_bytes`.
block_bytes <- 2^15
chunk_bytes <- 2^17
# A large set is decoded from this many bytes of its high bits at a time: at
# most 2^15 values, whose low bits stay under two megabits at any width.
piece_bytes <- 2^12

# Ones in each byte, and among the r lowest bits of each byte (at r * 256 + b + 1).
byte_bits <- matrix(as.integer(intToBits(0:255)), 32L)[1:8, ]
popcount <- as.integer(colSums(byte_bits))
# ones in each 16-bit little-endian word, at word + 1
popcount16 <- as.integer(outer(popcount, popcount, "+"))
low_popcount <- as.integer(vapply(0:7, function(r) {
  colSums(byte_bits[seq_len(r), , drop = FALSE])
}, numeric(256)))
# zero bits above the highest one of each byte (8 for zero)
high_zeros <- as.integer(8 - apply(rbind(byte_bits, 1L) * c(1:8, 0L), 2, max))
rm(byte_bits)

# Checks ------------------------------------------------------------------

# The number of sets, once the slots have the right types and lengths.
set_count <- function(x, call = NULL) {
  start <- attr(x, "start")
  width <- attr(x, "width")
  labels <- attr(x, "labels")
  if (!is.raw(attr(x, "bits"))) damaged("`bits` is not a raw vector", call)
  if (!(is.integer(start) || is.double(start)) || length(start) == 0L) {
    damaged("`start` is not a non-empty integer or double vector", call)
  }
  m <- length(start) - 1L
  if (!(is.raw(width) || is.integer(width)) || length(width) != m) {
    damaged(sprintf("`width` is not a raw or integer vector of length %d", m), call)
  }
  if (!is.null(labels) && !(is.character(labels) && length(labels) == m)) {
    damaged(sprintf("`labels` is not NULL or a character vector of length %d", m), call)
  }
  type <- attr(x, "type")
  if (!(is.character(type) && length(type) == 1L && !is.na(match(type, index_types)))) {
    damaged("`type` is not one of \"double\", \"integer\" or \"integer64\"", call)
  }
  m
}

# Byte offsets of sets k: whole numbers, non-decreasing, within the bytes.
check_offsets <- function(x, k, call) {
  start <- attr(x, "start")
  n_bytes <- length(attr(x, "bits"))
  from <- start[k]
  to <- start[k + 1L]
  ok <- !is.na(from) & !is.na(to) & from >= 0 & from <= to & to <= n_bytes &
    from == trunc(from) & to == trunc(to)
  if (!all(ok)) {
    j <- which(!ok)[1]
    damaged(sprintf("set %d claims bytes %s to %s of %d", k[j], from[j], to[j], n_bytes), call)
  }
}

# The widths of sets k, refused where NA or negative.
set_widths <- function(x, k, call) {
  width <- attr(x, "width")
  w <- as.integer(width[k])
  if (is.raw(width)) return(w)
  bad <- is.na(w) | w < 0L
  if (any(bad)) damaged(sprintf("`width[%d]` is %s", k[bad][1], w[bad][1]), call)
  w
}

# Sets k of `size` bytes and widths w: a set of any bytes holds one value at
# least, in more than w bits.
check_fits <- function(size, w, k, call) {
  wide <- w >= 8 * size & size > 0
  if (any(wide)) {
    j <- which(wide)[1]
    no_set(size[j], k[j], w[j], call)
  }
}

# The whole object: slots, every offset and width, and that each width fits
# its set's bytes.
check_index <- function(x, call) {
  m <- set_count(x, call)
  start <- attr(x, "start")
  n_bytes <- length(attr(x, "bits"))
  ends <- start[c(1L, m + 1L)]
  if (anyNA(ends) || ends[1] != 0 || ends[2] != n_bytes) {
    damaged(sprintf("`start` runs from %s to %s over %d bytes", ends[1], ends[2], n_bytes), call)
  }
  # with the ends in place, offsets that rise and are whole lie within the bytes
  if (anyNA(start) || is.unsorted(start) || (is.double(start) && !all(start == trunc(start)))) {
    check_offsets(x, seq_len(m), call)
  }
  w <- if (is.integer(attr(x, "width"))) set_widths(x, seq_len(m), call) else as.integer(attr(x, "width"))
  check_fits(start[-1L] - start[-(m + 1L)], w, seq_len(m), call)
  invisible(m)
}

no_set <- function(size, k, w, call, fail = damaged) {
  fail(sprintf("the %.0f bytes of set %d hold no encoded set of width %d", size, k, w), call)
}

not_sorted <- function(k, call, fail = damaged) {
  fail(sprintf("set %d decodes to values that are not non-decreasing", k), call)
}

# Chunks ------------------------------------------------------------------

# The sets k in reading order, as large sets one at a time and runs of small
# sets of about `chunk_bytes` each, once their offsets and widths are checked.
read_plan <- function(x, k, call, checked = FALSE) {
  if (!checked) check_offsets(x, k, call)
  start <- attr(x, "start")
  size <- start[k + 1L] - start[k]
  big <- size > block_bytes
  pass <- floor(cumsum(size) / chunk_bytes)
  firsts <- which(big | c(TRUE, big[-length(big)] | pass[-1L] != pass[-length(pass)]))
  lasts <- c(firsts[-1L] - 1L, length(k))
  Map(function(a, b) list(k = k[a:b], big = big[a]), firsts, lasts)
}

# The bytes of sets k end to end, each set's offset in them, its size and width.
region <- function(x, k, call) {
  start <- attr(x, "start")
  from <- start[k]
  size <- start[k + 1L] - from
  n <- length(k)
  contiguous <- n == 1L || (k[n] - k[1] == n - 1 && !is.unsorted(k, strictly = TRUE)) ||
    all(from[-1] == start[k[-n] + 1L])
  bits <- attr(x, "bits")
  bytes <- if (contiguous) byte_range(bits, from[1], sum(size)) else bits[sequence(size, from = from + 1)]
  list(bytes = bytes, offset = cumsum(size) - size, size = size, w = set_widths(x, k, call))
}

# Bytes from + 1 to from + n of bits. A long run is copied through a raw
# connection, which copies whole blocks, where a subscript takes a step per byte.
byte_range <- function(bits, from, n) {
  if (n == 0) return(raw(0))
  if (n < 2^16 || n < length(bits) / 8 || length(bits) > .Machine$integer.max) {
    return(bits[seq.int(from + 1, length.out = n)])
  }
  if (from == 0) return(readBin(bits, raw(), n))
  con <- rawConnection(bits)
  on.exit(close(con))
  seek(con, from)
  readBin(con, raw(), n)
}

# Counting ----------------------------------------------------------------

# The number of values of each set of a region of small sets (so that bit
# positions in it are integers). Set j of s bytes and width w holds n values
# when the bits after its first n * w hold exactly n ones. The ones after bit
# m * w less m, e(m), falls by 1 to w + 1 at each step of m, so each e(m)
# bounds n on both sides; the search steps by e(m) over the fall expected of
# random low bits, 1 + w / 2, and halves where that is slow.
region_counts <- function(r, k, call) {
  # byte values plus 1; a search reads only bytes of its set, since n * w
  # bits of low bits leave at least n bits of high bits
  b1 <- as.integer(r$bytes) + 1L
  cum <- c(0L, cumsum(popcount[b1]))
  o <- as.integer(r$offset)
  s <- as.integer(r$size)
  w <- r$w
  total <- cum[o + s + 1L] - cum[o + 1L]
  n <- total
  check_fits(s, w, k, call)
  low <- which(w > 0L & s > 0L)
  if (length(low) > 0L) {
    ob <- o[low]
    base <- cum[ob + 1L]
    wl <- w[low]
    tl <- total[low]
    # ones after bit m * w of set j, minus m
    excess <- function(j, m) {
      pos <- m * wl[j]
      q <- ob[j] + bitwShiftR(pos, 3L)
      tl[j] - (cum[q + 1L] - base[j] + low_popcount[bitwShiftL(bitwAnd(pos, 7L), 8L) + b1[q + 1L]]) - m
    }
    # the low bits and at least one high bit per value end at the last one
    used <- 8L * s[low] - high_zeros[b1[ob + s[low]]]
    wa <- wl + 1L
    lo0 <- (tl + wl) %/% wa
    hi0 <- pmin.int(tl, used %/% wa)
    lo <- lo0
    hi <- hi0
    # the sets still searched, with their fields alongside
    a <- which(lo < hi)
    a_w <- wl[a]
    a_wa <- wa[a]
    a_fall <- 1 + a_w / 2
    a_q <- ob[a] + 1L
    a_base <- base[a]
    a_t <- tl[a]
    a_lo <- lo[a]
    a_hi <- hi[a]
    m <- pmin.int(pmax.int(as.integer(a_t / a_fall), a_lo), a_hi)
    while (length(a) > 0L) {
      pos <- m * a_w
      q <- a_q + bitwShiftR(pos, 3L)
      e <- a_t - (cum[q] - a_base + low_popcount[bitwShiftL(bitwAnd(pos, 7L), 8L) + b1[q]]) - m
      span <- a_hi - a_lo
      # n >= m + ceiling(e / wa) and n <= m + e where e >= 0, else
      # n >= m + e and n <= m + floor(e / wa)
      a_lo <- pmax.int(a_lo, m + pmin.int(e, -(-e %/% a_wa)))
      a_hi <- pmin.int(a_hi, m + pmax.int(e, e %/% a_wa))
      m <- pmin.int(pmax.int(m + as.integer(e / a_fall), a_lo), a_hi)
      slow <- 2L * (a_hi - a_lo) > span
      m[slow] <- (a_lo[slow] + a_hi[slow]) %/% 2L
      done <- a_lo >= a_hi
      if (any(done)) {
        lo[a[done]] <- a_lo[done]
        hi[a[done]] <- a_hi[done]
        keep <- !done
        a <- a[keep]
        a_w <- a_w[keep]
        a_wa <- a_wa[keep]
        a_fall <- a_fall[keep]
        a_q <- a_q[keep]
        a_base <- a_base[keep]
        a_t <- a_t[keep]
        a_lo <- a_lo[keep]
        a_hi <- a_hi[keep]
        m <- m[keep]
      }
    }
    found <- lo >= lo0 & lo <= hi0 & lo <= hi
    found[found] <- excess(which(found), lo[found]) == 0L
    lo[!found] <- NA
    n[low] <- lo
  }
  wrong <- s > 0L & (is.na(n) | n == 0L)
  if (any(wrong)) {
    j <- which(wrong)[1]
    no_set(s[j], k[j], w[j], call)
  }
  n
}

# The ones of each block of a large set, and the count of ones before any bit:
# the blocks before it, then the bytes of its block (counted once per block
# and kept for the next call), then the bits of its byte.
block_ones <- function(bits, from, size) {
  blocks <- ceiling(size / block_bytes)
  block_range <- function(i) {
    lo <- from + i * block_bytes
    seq.int(lo + 1, min(from + size, lo + block_bytes))
  }
  counts <- vapply(seq_len(blocks) - 1, function(i) sum(popcount[as.integer(bits[block_range(i)]) + 1L]), 0)
  cum <- c(0, cumsum(counts))
  at <- -1
  bytes <- fine <- NULL
  ones_before <- function(pos) {
    i <- pos %/% (8 * block_bytes)
    if (i >= blocks) return(cum[blocks + 1])
    if (i != at) {
      bytes <<- c(as.integer(bits[block_range(i)]), 0L)
      fine <<- c(0L, cumsum(popcount[bytes + 1L]))
      at <<- i
    }
    within <- pos - i * 8 * block_bytes
    q <- within %/% 8
    cum[i + 1] + fine[q + 1] + low_popcount[(within %% 8) * 256 + bytes[q + 1] + 1L]
  }
  list(counts = counts, cum = cum, total = cum[blocks + 1], ones_before = ones_before)
}

# The number of values of one large set, as region_counts() finds it: first
# the block where its low bits end, from the counts of the blocks, then the
# count within that block.
large_count <- function(ones, size, w, k, call) {
  total <- ones$total
  n <- total
  if (w > 0L) {
    excess <- function(m) total - ones$ones_before(m * w) - m
    lo <- ceiling(total / (w + 1))
    hi <- min(total, floor(8 * size / (w + 1)))
    if (lo > hi) no_set(size, k, w, call)
    # the low bits end at or after the start of every block whose ones after
    # its start number at least its start over w
    starts <- 8 * block_bytes * (seq_along(ones$counts) - 1)
    i <- max(which(total - ones$cum[seq_along(starts)] >= starts / w))
    lo <- max(lo, ceiling(starts[i] / w))
    if (i < length(starts)) hi <- min(hi, floor((starts[i + 1] - 1) / w))
    if (lo > hi) no_set(size, k, w, call)
    while (lo < hi) {
      mid <- (lo + hi + 1) %/% 2
      if (excess(mid) >= 0) lo <- mid else hi <- mid - 1
    }
    n <- if (excess(lo) == 0) lo else NA
  }
  if (is.na(n) || n == 0) no_set(size, k, w, call)
  n
}

# The number of values of sets k.
set_lengths <- function(x, k, call, checked = FALSE) {
  out <- numeric(length(k))
  at <- 0L
  for (chunk in read_plan(x, k, call, checked)) {
    j <- at + seq_along(chunk$k)
    at <- at + length(j)
    out[j] <- if (chunk$big) {
      from <- attr(x, "start")[chunk$k]
      size <- attr(x, "start")[chunk$k + 1L] - from
      w <- set_widths(x, chunk$k, call)
      # a large set's skip samples hold its count, checked against its last byte
      stored_samples(x, chunk$k, from, size, call)$n %||%
        large_count(block_ones(attr(x, "bits"), from, size), size, w, chunk$k, call)
    } else {
      region_counts(region(x, chunk$k, call), chunk$k, call)
    }
  }
  out
}

# Decoding ----------------------------------------------------------------

# Values read back as the index's type. Values at or beyond 2^53, or beyond the
# integers for an integer index, come only from damage.
typed <- function(v, type, k, call, top = v[length(v)], fail = damaged) {
  if (length(top) > 0L && top > if (type == "integer") .Machine$integer.max else 2^53 - 1) {
    fail(sprintf("set %d decodes to values beyond the range of its type", k), call)
  }
  switch(type, integer = as.integer(v), integer64 = double_as_integer64(v), v)
}

empty_set <- function(type) {
  switch(type, integer = integer(0), integer64 = double_as_integer64(numeric(0)), numeric(0))
}

# The values of sets k, as a list.
read_sets <- function(x, k, call, checked = FALSE) {
  type <- attr(x, "type")
  out <- vector("list", length(k))
  at <- 0L
  for (chunk in read_plan(x, k, call, checked)) {
    j <- at + seq_along(chunk$k)
    at <- at + length(j)
    out[j] <- if (chunk$big) {
      list(decode_large(x, chunk$k, type, call))
    } else {
      decode_region(region(x, chunk$k, call), chunk$k, type, call)
    }
  }
  out
}

# The sets of a region. Sets of one width decode in one call: their low bits
# end to end and their high bits with padding end to end make one set whose
# high parts run on, so each set's values are less the zeros of the sets
# before it, times 2^w. Where those sums could reach 2^53, and so lose
# exactness, the sets of that width decode one by one.
decode_region <- function(r, k, type, call) {
  n <- region_counts(r, k, call)
  b <- rawToBits(r$bytes)
  out <- rep(list(empty_set(type)), length(k))
  n_low <- n * r$w
  for (w in unique(r$w[n > 0])) {
    j <- which(r$w == w & n > 0)
    n_high <- 8 * r$size[j] - n_low[j]
    scale <- 2^w
    if ((sum(n_high) + length(j) + 1) * scale >= 2^53) {
      out[j] <- lapply(seq_along(j), function(i) {
        at <- 8 * r$offset[j[i]]
        low <- seq_len(n_low[j[i]])
        v <- .Call(`_qorvex_eliasFanoDecoding`, b[at + n_low[j[i]] + seq_len(n_high[i])], b[at + low], w)
        if (is.unsorted(v)) not_sorted(k[j[i]], call)
        typed(v, type, k[j[i]], call)
      })
      next
    }
    L <- if (w > 0L) b[sequence(n_low[j], from = 8 * r$offset[j] + 1)] else raw(0)
    H <- b[sequence(n_high, from = 8 * r$offset[j] + n_low[j] + 1)]
    v <- .Call(`_qorvex_eliasFanoDecoding`, H, L, w)
    # the high parts run on, so v can fall only from one set to the next, and
    # by less than one step of 2^w: one more step per set makes it rise
    if (is.unsorted(v) && is.unsorted(v + rep.int(seq_along(j) * scale, n[j]))) {
      falls <- vapply(split(v, set_factor(n[j])), is.unsorted, NA)
      not_sorted(k[j][which(falls)[1]], call)
    }
    zeros <- n_high - n[j]
    v <- v - rep.int((cumsum(zeros) - zeros) * scale, n[j])
    ends <- cumsum(n[j])
    top <- which.max(v[ends])
    v <- typed(v, type, k[j][top], call, v[ends][top])
    pieces <- split(unclass(v), set_factor(n[j]))
    if (type == "integer64") pieces <- lapply(pieces, `class<-`, "integer64")
    out[j] <- pieces
  }
  out
}

# A factor of set numbers for split(), one per value of sets of n values. Its
# levels are blank: split() needs only their count.
set_factor <- function(n) {
  structure(rep.int(seq_along(n), n), levels = character(length(n)), class = "factor")
}

# One large set, piece by piece: the high bits of each piece of `piece_bytes`
# bytes with the low bits of its values, so that no more than a piece is held
# as bits at a time, whatever the width. Pieces of zero bytes are skipped, a
# scan of `piece_bytes` pieces at a time, so that long runs of zeros cost a
# comparison per byte.
decode_large <- function(x, k, type, call) {
  bits <- attr(x, "bits")
  from <- attr(x, "start")[k]
  size <- attr(x, "start")[k + 1L] - from
  w <- set_widths(x, k, call)
  n <- set_lengths(x, k, call, checked = TRUE)
  high_start <- n * w
  out <- if (type == "integer") integer(n) else numeric(n)
  done <- 0
  last <- -Inf
  first <- high_start %/% 8
  scan <- 16 * piece_bytes
  window_ones <- 0
  for (s in seq(first, size - 1, by = scan)) {
    s_end <- min(size, s + scan)
    scanned <- bits[seq.int(from + s + 1, from + s_end)]
    nonzero <- which(scanned != as.raw(0L))
    for (lo in s + unique((nonzero - 1L) %/% piece_bytes) * piece_bytes) {
      bytes <- scanned[seq.int(lo - s + 1, min(s_end, lo + piece_bytes) - s)]
      count <- sum(tabulate(as.integer(bytes), 255L) * popcount[-1L])
      hb <- rawToBits(bytes)
      high_at <- 8 * lo - high_start
      if (lo == first) {
        skip <- high_start - 8 * lo
        if (skip > 0) {
          count <- count - low_popcount[skip * 256 + as.integer(bytes[1]) + 1L]
          hb <- hb[seq.int(skip + 1, length(hb))]
        }
        high_at <- 0
      }
      if (count == 0) next
      if (done + count > n) no_set(size, k, w, call)
      lb <- raw(0)
      # the low bits are read from the byte where those of the last multiple of
      # 8 values before the piece start, and those d values are decoded with
      # ones put before the high bits, then dropped
      d <- if (w > 0L && w <= 53L) done %% 8 else 0
      if (w > 53L) {
        # only the last 53 low bits of a value can be ones; the ones before
        # them are counted below
        lb <- low_windows(bits, from, size, seq.int(done, length.out = count) * w + (w - 53))
        window_ones <- window_ones + sum(as.integer(lb))
      } else if (w > 0L) {
        lb <- rawToBits(bits[seq.int(from + (done - d) * w / 8 + 1, from + ceiling((done + count) * w / 8))])
        if (d > 0) hb <- c(ones_raw[seq_len(d)], hb)
      }
      v <- .Call(`_qorvex_eliasFanoDecoding`, hb, lb, min(w, 53L))
      # the zeros before the piece; none where 2^w passes the largest double
      if (high_at > done) v <- v + (high_at - done) * 2^w
      if (d > 0) v <- v[seq.int(d + 1, d + count)]
      if (v[1] < last || is.unsorted(v)) not_sorted(k, call)
      last <- v[count]
      out[seq.int(done + 1, done + count)] <- if (type == "double") v else unclass(typed(v, type, k, call))
      done <- done + count
    }
  }
  if (done != n) no_set(size, k, w, call)
  # a one before the last 53 low bits of a value makes it 2^53 or more
  if (w > 53L && window_ones != low_ones(bits, from, high_start)) {
    typed(2^53, type, k, call, fail = damaged)
  }
  if (type == "integer64") class(out) <- "integer64"
  if (type == "double") typed(out, type, k, call) else out
}

# The 53 bits of a set of `size` bytes from `from` after each bit place
# `at`, end to end, as raw 0/1.
low_windows <- function(bits, from, size, at) {
  byte <- at %/% 8
  bytes <- bits[from + pmin(outer(0:7, byte, "+"), size - 1) + 1]
  b <- matrix(rawToBits(bytes), 64L)
  b[cbind(as.vector(outer(1:53, at - 8 * byte, "+")), rep(seq_along(at), each = 53L))]
}

# The ones of the first `end` bits of a set from byte `from`, counted a block
# at a time.
low_ones <- function(bits, from, end) {
  whole <- end %/% 8
  ones <- 0
  for (lo in seq(0, whole - 1, by = 16 * block_bytes)[whole > 0]) {
    b <- bits[seq.int(from + lo + 1, from + min(whole, lo + 16 * block_bytes))]
    ones <- ones + sum(tabulate(as.integer(b), 255L) * popcount[-1L])
  }
  rest <- end - 8 * whole
  if (rest > 0) ones <- ones + low_popcount[rest * 256 + as.integer(bits[from + whole + 1]) + 1L]
  ones
}

# The values of set k. A small set is read from its bits as logicals; n is
# the first count for which the bits after the first n * w hold n TRUE.
decode_set <- function(x, k, call) {
  start <- attr(x, "start")
  from <- start[k]
  to <- start[k + 1L]
  bits <- attr(x, "bits")
  ok <- is.raw(bits) && (is.integer(start) || is.double(start)) && length(from) == 1L &&
    length(attr(x, "width")) == length(start) - 1L && isTRUE(match(attr(x, "type"), index_types) > 0L) &&
    (is.null(attr(x, "labels")) || length(attr(x, "labels")) == length(start) - 1L) &&
    !is.na(from) && !is.na(to) && from >= 0 && from <= to && to <= length(bits) &&
    (is.integer(start) || (from %% 1 == 0 && to %% 1 == 0))
  if (!ok || to - from > block_bytes) {
    set_count(x, call)
    return(read_sets(x, k, call)[[1L]])
  }
  if (to == from) return(empty_set(attr(x, "type")))
  width <- attr(x, "width")
  w <- as.integer(width[k])
  # a raw width is always a valid one
  if (!is.raw(width) && (is.na(w) || w < 0L)) set_widths(x, k, call)
  decode_bytes(bits, from, to, w, attr(x, "type"), k, call)
}

# The values of set k of width w from bytes `from + 1` to `to` of `bits`, at
# most `block_bytes` of them; `fail` raises what is found damaged.
decode_bytes <- function(bits, from, to, w, type, k, call, fail = damaged) {
  if (to == from) return(empty_set(type))
  bytes <- bits[(from + 1L):to]
  b <- as.logical(rawToBits(bytes))
  if (w == 0L) {
    n <- sum(b)
    if (n == 0L) no_set(to - from, k, w, call, fail)
    values <- .Call(`_qorvex_eliasFanoDecoding`, b, logical(0), 0L)
  } else {
    if (to - from > 128) {
      n <- count_from_bytes(bytes, w)
    } else {
      # n is at least total / (w + 1) and at most the values the bits hold;
      # where these meet, it is the only count to try
      total <- sum(b)
      n <- (total + w) %/% (w + 1L)
      most <- length(b) %/% (w + 1L)
      if (n == 0L || n > most) {
        n <- NA
      } else if (n < total && n < most) {
        ones <- cumsum(b)
        tried <- seq_len(length(b) %/% w)
        n <- match(total, ones[tried * w] + tried)
      } else if (sum(b[seq_len(n * w)]) != total - n) {
        n <- NA
      }
    }
    if (is.na(n)) no_set(to - from, k, w, call, fail)
    values <- .Call(`_qorvex_eliasFanoDecoding`, b[seq.int(n * w + 1L, length(b))], b, w)
  }
  if (n > 1L && is.unsorted(values)) not_sorted(k, call, fail)
  if (type == "integer" && values[n] <= integer_max) return(as.integer(values))
  # values of 2^53 or more come only from damage
  if (type == "double" && values[n] < 2^53) values else typed(values, type, k, call, fail = fail)
}

integer_max <- .Machine$integer.max
ones_raw <- rep(as.raw(1), 8)

# The number of values of one set of width w > 0 from its bytes, as
# region_counts() finds them for many sets, with far fewer steps for one: the
# count n for which the bits after the first n * w hold n ones. The ones before bit
# j * w plus j rise with j, so one count at most fits, and a bisection finds
# it between the counts whose low bits hold no more ones than bits and whose
# high bits have room for their ones; NA if none fits.
count_from_bytes <- function(bytes, w) {
  b <- as.integer(bytes)
  cum <- cumsum(popcount[b + 1L])
  total <- cum[length(cum)]
  lo <- max(1, ceiling(total / (w + 1)))
  hi <- min(total, floor(8 * length(b) / (w + 1)))
  if (lo > hi) return(NA)
  rise <- function(j) {
    pos <- j * w
    q <- pos %/% 8
    r <- pos - 8 * q
    j + (if (q > 0) cum[q] else 0L) + (if (r > 0) low_popcount[r * 256 + b[q + 1] + 1L] else 0L)
  }
  while (lo < hi) {
    mid <- (lo + hi) %/% 2
    if (rise(mid) < total) lo <- mid + 1 else hi <- mid
  }
  if (rise(lo) == total) lo else NA
}

# H and L of sets k, without the padding after each H.
unpack_sets <- function(x, k, call) {
  H <- L <- vector("list", length(k))
  at <- 0L
  for (chunk in read_plan(x, k, call)) {
    j <- at + seq_along(chunk$k)
    at <- at + length(j)
    r <- region(x, chunk$k, call)
    n <- if (chunk$big) {
      large_count(block_ones(attr(x, "bits"), attr(x, "start")[chunk$k], r$size), r$size, r$w, chunk$k, call)
    } else {
      region_counts(r, chunk$k, call)
    }
    b <- as.logical(rawToBits(r$bytes))
    n_low <- n * r$w
    # each H ends with the last TRUE of its set
    true <- which(b)
    end <- 8 * (r$offset + r$size)
    n_high <- numeric(length(n))
    full <- r$size > 0
    n_high[full] <- true[findInterval(end[full], true)] - 8 * r$offset[full] - n_low[full]
    piece <- structure(
      rep.int(rep(seq_along(n), each = 2), as.vector(rbind(n_low, n_high))),
      levels = character(length(n)), class = "factor"
    )
    keep <- sequence(n_low + n_high, from = 8 * r$offset + 1)
    low_part <- sequence(n_low + n_high) <= rep.int(n_low, n_low + n_high)
    L[j] <- unname(split(b[keep][low_part], piece[low_part]))
    H[j] <- unname(split(b[keep][!low_part], piece[!low_part]))
  }
  list(H = H, L = L, l = as.double(set_widths(x, k, call)) * (lengths(H) > 0))
}
