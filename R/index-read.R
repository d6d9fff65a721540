# Reading the packed index: the checks of the slots that the engine does not
# make, and the counts and values of sets through the engine, which checks the
# bytes of every set it reads (qorvexcore's layout).

# Checks ------------------------------------------------------------------

# The number of sets, once the slots have the right types and lengths.
set_count <- function(x, call = NULL) {
  start <- attr(x, "start")
  width <- attr(x, "width")
  labels <- set_labels(x)
  if (!is.raw(attr(x, "bits"))) damaged("`bits` is not a raw vector", call)
  if (!(is.integer(start) || is.double(start)) || is.object(start) || length(start) == 0L) {
    damaged("`start` is not a non-empty integer or double vector", call)
  }
  # a first offset other than 0 shifts every set
  if (!isTRUE(start[1L] == 0)) damaged(sprintf("`start` begins at %s, not at 0", start[1L]), call)
  m <- length(start) - 1L
  if (!(is.raw(width) || is.integer(width)) || length(width) != m) {
    damaged(sprintf("`width` is not a raw or integer vector of length %d", m), call)
  }
  if (!is.null(labels) && !(is.character(labels) && length(labels) == m)) {
    damaged(sprintf("`labels` is not NULL or a character vector of length %d", m), call)
  }
  # the bytes are the sets' end to end, none past the last offset; an opened
  # index holds none, its offsets run over its files
  if (!isTRUE(start[m + 1L] == length(attr(x, "bits"))) && !is_file_index(x)) {
    damaged(sprintf("`start` runs from 0 to %s over %d bytes", start[m + 1L], length(attr(x, "bits"))), call)
  }
  type <- attr(x, "type")
  if (!(is.character(type) && length(type) == 1L && !is.na(type) &&
    (type == "double" || type == "integer" || type == "integer64"))) {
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

# The whole object without reading a set: slots, every offset and width, and
# that each width fits its set's bytes.
check_index <- function(x, call) {
  m <- set_count(x, call)
  # the engine's pass over the slots, without a copy of them; the checks below
  # name what it finds unsound
  if (qc_sound(attr(x, "bits"), attr(x, "start"), attr(x, "width"))) return(invisible(m))
  start <- attr(x, "start")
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

# The bytes of sets k end to end, each set's offset in them, its size and width.
region <- function(x, k, call) {
  start <- attr(x, "start")
  size <- start[k + 1L] - start[k]
  bytes <- qc_gather(attr(x, "bits"), start[k], size)
  list(bytes = bytes, offset = cumsum(size) - size, size = size, w = set_widths(x, k, call))
}

# A factor of set numbers for split(), one per value of sets of n values. Its
# levels are blank: split() needs only their count.
set_factor <- function(n) {
  structure(rep.int(seq_along(n), n), levels = character(length(n)), class = "factor")
}

# Reading -----------------------------------------------------------------

# The engine's reads of index x raise qorvex's errors with the user's call
# through their `fail` argument, without a handler on every call. The engine
# refuses as an argument only what a slot of x holds (the type), which
# set_count() then names as damage.
read_failed <- function(e, x, call) {
  if (inherits(e, "qorvexcore_argument_error")) set_count(x, call)
  engine_error(e, call)
}

# The values of set k; the engine checks the slots and bytes it reads, and
# the names are checked here.
decode_set <- function(x, k, call) {
  labels <- set_labels(x)
  start <- attr(x, "start")
  width <- attr(x, "width")
  m <- length(start) - 1L
  if (!is.null(labels) && length(labels) != m || !isTRUE(start[1L] == 0) || is.object(start) ||
    !(is.raw(width) || is.integer(width)) || !isTRUE(start[m + 1L] == length(attr(x, "bits")))) {
    set_count(x, call)
  }
  qc_decode(attr(x, "bits"), start, width, k, attr(x, "type"), NULL, NULL,
    function(e) read_failed(e, x, call))
}

# The values of sets k, as a list.
read_sets <- function(x, k, call, checked = FALSE) {
  if (!checked) set_count(x, call)
  qc_decode_sets(attr(x, "bits"), attr(x, "start"), attr(x, "width"), k, attr(x, "type"),
    function(e) read_failed(e, x, call))
}

# The number of values of sets k, counted from their bytes (an integer
# vector, as lengths() gives, with `integer`); a count that the skip samples
# hold for a set of the same bytes must agree with it.
set_lengths <- function(x, k, call, checked = FALSE, integer = FALSE) {
  if (!checked) set_count(x, call)
  n <- qc_count(attr(x, "bits"), attr(x, "start"), attr(x, "width"), k, function(e) read_failed(e, x, call),
    integer = integer)
  smp <- attr(x, "samples")
  if (length(smp) > 0L) {
    if (!samples_ok(smp)) damaged("`samples` is not a list of skip samples", call)
    # the places in k of the sampled sets, found without a pass of match() over k
    # where k is a run (as for every set) or sorted
    n_k <- length(k)
    if (n_k > 0L && k[n_k] - k[1L] == n_k - 1L && !is.unsorted(k, strictly = TRUE)) {
      e <- which(smp$set >= k[1L] & smp$set <= k[n_k])
      j <- smp$set[e] - k[1L] + 1L
    } else if (!is.unsorted(k)) {
      j <- findInterval(smp$set, k)
      e <- which(j > 0L)
      e <- e[k[j[e]] == smp$set[e]]
      j <- j[e]
    } else {
      e <- match(k, smp$set)
      j <- which(!is.na(e))
      e <- e[j]
    }
    start <- attr(x, "start")
    same <- smp$from[e] == start[k[j]] & smp$size[e] == start[k[j] + 1L] - start[k[j]] &
      smp$width[e] == as.integer(attr(x, "width")[k[j]])
    bad <- which(same & smp$n[e] != n[j])
    if (length(bad) > 0L) damaged(sprintf("the samples of set %d do not fit its bits", k[j][bad[1]]), call)
  }
  n
}

# H and L of sets k, without the padding after each H. Bit positions must stay
# integers: sets of fewer than `run_bytes` bytes are unpacked in runs of fewer
# than twice that many, and a larger set is encoded anew from its values,
# which the engine checks as it decodes them.
unpack_sets <- function(x, k, call, run_bytes = 2^26) {
  check_offsets(x, k, call)
  n <- set_lengths(x, k, call)
  start <- attr(x, "start")
  size <- start[k + 1L] - start[k]
  if (sum(size) < run_bytes) return(unpack_run(x, k, n, call))
  big <- size >= run_bytes
  run <- cumsum(size * !big) %/% run_bytes
  run[big] <- -seq_len(sum(big))
  out <- list(H = vector("list", length(k)), L = vector("list", length(k)), l = numeric(length(k)))
  for (j in split(seq_along(k), run)) {
    if (big[j[1L]]) {
      w <- set_widths(x, k[j], call)
      u <- eliasFanoCoding(list(decode_set(x, k[j], call)), w)
      u$l <- as.double(w) * (n[j] > 0)
    } else {
      u <- unpack_run(x, k[j], n[j], call)
    }
    out$H[j] <- u$H
    out$L[j] <- u$L
    out$l[j] <- u$l
  }
  out
}

# H and L of sets k of n values, in one run.
unpack_run <- function(x, k, n, call) {
  r <- region(x, k, call)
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
  list(
    H = unname(split(b[keep][!low_part], piece[!low_part])),
    L = unname(split(b[keep][low_part], piece[low_part])),
    l = as.double(r$w) * (n > 0)
  )
}
