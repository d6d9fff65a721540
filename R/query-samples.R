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

# The skip samples of the large sets of index x, found from their bytes by the
# engine.
index_samples <- function(x, call = NULL) {
  start <- attr(x, "start")
  m <- length(start) - 1L
  if (m == 0L) return(list())
  k <- which(start[-1L] - start[-(m + 1L)] > sample_bytes)
  if (length(k) == 0L) return(list())
  engine(qc_samples(attr(x, "bits"), start, attr(x, "width"), k, sample_every), call)
}

samples_ok <- function(smp) {
  fields <- c("every", "set", "from", "size", "width", "n", "zeros", "at", "pos")
  is.list(smp) && all(fields %in% names(smp)) && is.integer(smp$pos) &&
    identical(length(smp$every), 1L) && isTRUE(smp$every >= 8) &&
    all(vapply(smp[fields[2:8]], is.numeric, NA)) && length(unique(lengths(smp[fields[2:8]]))) == 1L
}

# The samples of the large sets `big` of a new index x, taken from the indexes
# its sets come from: set j of x is set from$k[j] of from$x[[from$src[j]]], or,
# where `from` has no `src`, set from$at[j] (j where `at` is NULL) of the
# indexes from$x end to end. NULL unless each of them is there, so that they
# are then found anew.
carried_samples <- function(x, big, from) {
  if (is.null(from)) return(NULL)
  start <- attr(x, "start")
  width <- as.integer(attr(x, "width")[big])
  size <- start[big + 1L] - start[big]
  if (!is.null(from$src)) {
    src <- from$src[big]
    k <- from$k[big]
  } else {
    # only the large sets are placed in their indexes
    g <- if (is.null(from$at)) big else from$at[big]
    ends <- cumsum(as.double(vapply(from$x, function(p) length(attr(p, "width")), 1L)))
    src <- findInterval(g - 1, ends) + 1L
    k <- g - c(0, ends)[src]
  }
  e <- integer(length(big))
  pieces <- vector("list", length(big))
  n <- zeros <- numeric(length(big))
  for (s in unique(src)) {
    smp <- attr(from$x[[s]], "samples")
    if (!samples_ok(smp) || smp$every != sample_every) return(NULL)
    j <- which(src == s)
    e <- match(k[j], smp$set)
    if (anyNA(e) || !isTRUE(all(smp$size[e] == size[j] & smp$width[e] == width[j]))) return(NULL)
    n[j] <- smp$n[e]
    zeros[j] <- smp$zeros[e]
    len <- ceiling(n[j] / sample_every) + ceiling(zeros[j] / sample_every)
    at <- smp$at[e]
    # damaged fields are not carried: the samples are then found anew
    if (!isTRUE(all(len >= 0 & at >= 0 & at + len <= length(smp$pos)))) return(NULL)
    pieces[j] <- split(smp$pos[sequence(len, from = at + 1)], set_factor(len))
  }
  pos <- unlist(pieces, use.names = FALSE) %||% integer(0)
  if (anyNA(pos)) return(NULL)
  len <- lengths(pieces)
  list(
    every = sample_every, set = as.integer(big), from = as.double(start[big]), size = as.double(size),
    width = width, n = n, zeros = zeros, at = cumsum(len) - len, pos = pos
  )
}
