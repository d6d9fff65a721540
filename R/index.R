#' A packed index of encoded sets
#'
#' `eliasFanoIndex()` encodes every set of `x` and keeps the bits packed, one
#' bit per bit, in an object that is used like a list of sets: `length()`,
#' `names()`, `ix[[k]]` and `ix$name` (the values of one set, by position or
#' name), `ix[i]` (an index of some sets), `c()`, `rep()`, `as.list()`,
#' `unlist()`, `lengths()` (the number of values of each set) and `print()`.
#' `eliasFanoPack()` builds one from the encoder's output, and
#' `eliasFanoUnpack()` gives the encoder's `H` and `L` back.
#'
#' Sets are replaced as list elements are: `ix[[k]] <- values` and
#' `ix$name <- values` encode the values with the width [eliasFanoWidth()]
#' picks, `ix[i] <- sets` takes a list of sets or another index (recycled, and
#' keeping its widths), a position beyond the end or a new name adds a set
#' (empty sets fill a gap), and `NULL` removes sets. Values the encoder refuses
#' are refused with its message. As for lists, each replacement copies the
#' index: build a large index in one call, or from shards with `c()`.
#'
#' Set `k` takes `ceiling((length(H[[k]]) + length(L[[k]])) / 8)` bytes: its
#' low bits, then its high bits and up to seven zero bits, so that every set
#' starts on a byte. Beside the bytes, the index keeps one byte offset and one
#' width per set. Reading one set costs time in proportion to its size, and
#' every access checks the parts of the object it reads, so that an index
#' damaged on disk or by hand gets an error of class `qorvex_damaged_index`,
#' never a crash or a read out of bounds.
#'
#' The encoder is a pure function of each set, so a large index can be built
#' in shards on many workers and combined with `c()`; see the README.
#'
#' @param x A list of non-decreasing vectors of whole numbers, as for
#'   [eliasFanoCoding()]. Its names become the names of the sets.
#' @param l Low-bit widths, one for each vector of `x`, as for
#'   [eliasFanoCoding()].
#' @return `eliasFanoIndex()` and `eliasFanoPack()` return an object of class
#'   `qorvex_index`.
#' @seealso [eliasFanoCoding()], [eliasFanoWidth()]
#' @export
#' @examples
#' sets <- list(stop = c(3, 5, 6, 10, 17), go = c(2, 2, 5), none = integer(0))
#' ix <- eliasFanoIndex(sets)
#' ix
#' # one set, by name or position
#' ix[["stop"]]
#' ix[[2]]
#' # an index of some sets, and two indexes in one
#' length(c(ix[2:3], ix[1]))
#' # the number of values of each set
#' lengths(ix)
#' # a set replaced, one added and one removed
#' ix[["go"]] <- c(1, 4, 4, 9)
#' ix$new <- 1:3
#' ix[["none"]] <- NULL
#' as.list(ix)
#' # the encoder's bits back
#' eliasFanoUnpack(ix, "go")
eliasFanoIndex <- function(x, l = eliasFanoWidth(x)) {
  if (!is.list(x)) {
    enc <- .Call(`_qorvex_eliasFanoCoding`, x, l)
    return(pack_sets(enc$H, enc$L, used_widths(enc$H, l), names(x)))
  }
  l <- width_numbers(l)
  # groups of about 2^15 values: the logical vectors of one group stay small
  # and in cache until they are packed
  parts <- lapply(split_groups(lengths(x, use.names = FALSE), 2^15), function(k) {
    enc <- tryCatch(.Call(`_qorvex_eliasFanoCoding`, x[k], l[k]), error = function(e) NULL)
    if (is.null(enc)) return(NULL)
    c(pack_bytes(enc$H, enc$L), list(width = used_widths(enc$H, l[k])))
  })
  # a refused group: the encoder on the whole list gives its message for the
  # first bad set (and with no sets, checks the widths' type)
  if (length(parts) == 0L || any(vapply(parts, is.null, NA))) {
    .Call(`_qorvex_eliasFanoCoding`, x, l)
  }
  bits <- gather(parts, "bits") %||% raw(0)
  new_index(bits, gather(parts, "sizes"), gather(parts, "width"), names(x))
}

#' @rdname eliasFanoIndex
#' @param enc The encoder's result, a list with elements `H` and `L`.
#' @export
eliasFanoPack <- function(enc, l) {
  check_encoding(enc, sys.call())
  H <- enc[["H"]]
  L <- enc[["L"]]
  w <- check_pack_widths(H, l, sys.call())
  check_low_lengths(H, L, w, sys.call())
  pack_sets(H, L, w)
}

#' @rdname eliasFanoIndex
#' @param ix A `qorvex_index`.
#' @param i The sets: positions, names or a logical vector; all by default.
#' @return `eliasFanoUnpack()` returns a list with elements `H` and `L`, each
#'   an unnamed list with one logical vector per set as the encoder gives
#'   them, and `l`, the widths (0 for an empty set).
#' @export
eliasFanoUnpack <- function(ix, i) {
  check_index(ix, sys.call())
  k <- if (missing(i)) seq_len(set_count(ix)) else positions(ix, i, sys.call())
  parts <- lapply(chunks(ix, k), unpack_sets, x = ix, call = sys.call())
  list(
    H = gather(parts, "H", recursive = FALSE) %||% list(),
    L = gather(parts, "L", recursive = FALSE) %||% list(),
    l = as.double(gather(parts, "l"))
  )
}

# Storage -----------------------------------------------------------------

`%||%` <- function(x, y) if (is.null(x)) y else x

# One field of every group, end to end.
gather <- function(parts, name, recursive = TRUE) {
  unlist(lapply(parts, `[[`, name), recursive = recursive, use.names = FALSE)
}

# Fields: bits (raw), start (byte offset of every set and of the end: integer
# while it fits, else double), width (raw while every width fits a byte, else
# integer) and names (NULL or character).
new_index <- function(bits, sizes, width, names = NULL) {
  start <- c(0, cumsum(as.double(sizes %||% numeric(0))))
  if (start[length(start)] <= .Machine$integer.max) start <- as.integer(start)
  width <- width %||% integer(0)
  width <- if (length(width) == 0L || max(width) <= 255) as.raw(width) else as.integer(width)
  structure(
    list(bits = bits, start = start, width = width, names = names),
    class = "qorvex_index"
  )
}

padding <- lapply(0:7, logical)

# Packs the sets in groups of about 2^20 bits, so that only one group at a time
# is held as logicals.
pack_sets <- function(H, L, width, names = NULL) {
  groups <- split_groups(as.double(lengths(L, use.names = FALSE)) + lengths(H, use.names = FALSE), 2^20)
  parts <- lapply(groups, function(k) pack_bytes(H[k], L[k]))
  bits <- gather(parts, "bits") %||% raw(0)
  new_index(bits, gather(parts, "sizes"), width, names)
}

# The bytes of the sets, each its low bits, its high bits and zeros to a byte.
pack_bytes <- function(H, L) {
  n_bits <- as.double(lengths(L, use.names = FALSE)) + lengths(H, use.names = FALSE)
  pad <- -n_bits %% 8
  pieces <- rbind(L, H, padding[pad + 1])
  bits <- unlist(pieces, recursive = FALSE, use.names = FALSE) %||% logical(0)
  list(bits = packBits(bits, "raw"), sizes = (n_bits + pad) / 8)
}

# Consecutive runs of positions whose sizes add up to about `limit` each.
split_groups <- function(sizes, limit) {
  if (length(sizes) == 0L) return(list())
  group <- cumsum(sizes) %/% limit
  cuts <- c(0L, which(diff(group) != 0), length(sizes))
  lapply(seq_len(length(cuts) - 1L), function(j) seq.int(cuts[j] + 1L, cuts[j + 1L]))
}

chunks <- function(x, k) {
  start <- .subset2(x, "start")
  lapply(split_groups(as.double(start[k + 1L]) - start[k], 2^20), function(j) k[j])
}

# Widths as the numbers the encoder reads: integer64 by value, complex by its
# real part.
width_numbers <- function(l) {
  l <- as_numbers(l)
  if (is.complex(l)) Re(l) else l
}

# The widths the encoder used: truncated, and 0 for an empty set.
used_widths <- function(H, l) {
  l <- width_numbers(l)
  w <- numeric(length(H))
  full <- lengths(H, use.names = FALSE) > 0L
  w[full] <- trunc(as.double(l[full]))
  w + 0
}

# One index of the sets of several, in order.
combine_indexes <- function(parts) {
  sizes <- unlist(lapply(parts, function(p) diff(.subset2(p, "start"))))
  width <- unlist(lapply(parts, function(p) as.integer(.subset2(p, "width"))))
  names <- lapply(parts, .subset2, "names")
  names <- if (all(vapply(names, is.null, NA))) {
    NULL
  } else {
    unlist(Map(function(nm, p) nm %||% character(set_count(p)), names, parts))
  }
  bits <- unlist(lapply(parts, .subset2, "bits")) %||% raw(0)
  new_index(bits, sizes %||% numeric(0), width %||% integer(0), names)
}

# Reading -----------------------------------------------------------------

# The bytes of sets k as bits, with where each set starts in them, its number
# of bits, its width and its number of values. Set j holds its n * w low bits
# and then its high bits padded with zeros; n is the one count for which the
# bits after the first n * w hold n TRUE.
read_sets <- function(x, k, call) {
  s <- slice_sets(x, k, call)
  sizes <- s$sizes
  w <- s$w
  b <- as.logical(rawToBits(s$bytes))
  nb <- 8 * as.double(sizes)
  off <- cumsum(nb) - nb
  counts <- c(0L, cumsum(b))
  total <- counts[off + nb + 1]
  n <- total - counts[off + 1]
  low <- which(w > 0L & nb > 0)
  if (length(low) > 0L) {
    tries <- nb[low] %/% w[low] + 1
    set <- rep.int(low, tries)
    tried <- sequence(tries, from = 0L)
    hit <- total[set] - counts[off[set] + tried * as.double(w[set]) + 1] == tried
    first <- !duplicated(set[hit])
    n[low] <- NA
    n[set[hit][first]] <- tried[hit][first]
  }
  bad <- nb > 0 & (is.na(n) | n == 0)
  j <- match(TRUE, bad)
  if (!is.na(j)) no_set(sizes[j], k[j], w[j], call)
  list(b = b, off = off, nb = nb, w = w, n = n)
}

# The bytes of sets k end to end, with the size in bytes and the width of each,
# once their offsets and widths are checked.
slice_sets <- function(x, k, call) {
  check_offsets(x, k, call)
  start <- .subset2(x, "start")
  sizes <- start[k + 1L] - start[k]
  list(
    bytes = .subset2(x, "bits")[sequence(sizes, from = start[k] + 1L)],
    sizes = sizes,
    w = set_widths(x, k, call)
  )
}

# The widths of sets k, refused where NA or negative.
set_widths <- function(x, k, call) {
  w <- as.integer(.subset2(x, "width")[k])
  bad <- is.na(w) | w < 0L
  if (any(bad)) damaged(sprintf("`width[%d]` is %s", k[bad][1], w[bad][1]), call)
  w
}

no_set <- function(size, k, w, call) {
  damaged(sprintf("the %.0f bytes of set %d hold no encoded set of width %d", size, k, w), call)
}

# The values of set k.
decode_set <- function(x, k, call) {
  start <- .subset2(x, "start")
  from <- start[k]
  to <- start[k + 1L]
  bits <- .subset2(x, "bits")
  ok <- !is.na(from) && !is.na(to) && from >= 0 && from <= to && to <= length(bits) &&
    (is.integer(start) || (from %% 1 == 0 && to %% 1 == 0))
  if (!ok) check_offsets(x, k, call)
  if (to == from) return(numeric(0))
  w <- set_widths(x, k, call)
  b <- as.logical(rawToBits(bits[(from + 1):to]))
  if (w == 0L) {
    n <- sum(b)
  } else {
    counts <- c(0L, cumsum(b))
    tried <- 0:(length(b) %/% w)
    n <- match(TRUE, counts[length(counts)] - counts[tried * as.double(w) + 1] == tried) - 1L
  }
  if (is.na(n) || n == 0L) no_set(to - from, k, w, call)
  values <- if (w == 0L) {
    .Call(`_qorvex_eliasFanoDecoding`, b, logical(0), 0L)
  } else {
    low <- seq_len(n * w)
    .Call(`_qorvex_eliasFanoDecoding`, b[-low], b[low], w)
  }
  if (is.unsorted(values)) not_sorted(k, call)
  values
}

not_sorted <- function(k, call) {
  damaged(sprintf("set %d decodes to values that are not non-decreasing", k), call)
}

# H and L of sets k, without the padding after each H.
unpack_sets <- function(x, k, call) {
  r <- read_sets(x, k, call)
  low_len <- r$n * r$w
  # each H ends with the last TRUE of its set
  full <- r$nb > 0
  true <- which(r$b)
  high_len <- numeric(length(k))
  high_len[full] <- true[findInterval(r$off[full] + r$nb[full], true)] - r$off[full] - low_len[full]
  keep <- sequence(low_len + high_len, from = r$off + 1)
  lens <- as.vector(rbind(low_len, high_len))
  piece <- structure(
    rep.int(seq_along(lens), lens),
    levels = as.character(seq_along(lens)), class = "factor"
  )
  pieces <- unname(split(r$b[keep], piece))
  odd <- seq.int(1L, by = 2L, length.out = length(k))
  list(H = pieces[odd + 1L], L = pieces[odd], l = r$w)
}

# Checks ------------------------------------------------------------------

damaged <- function(what, call) {
  stop(errorCondition(
    paste0("`x` is not a valid qorvex index: ", what, "."),
    class = "qorvex_damaged_index", call = user_call(call)
  ))
}

# The number of sets, once the fields have the right types and lengths.
set_count <- function(x, call = NULL) {
  if (!is.list(x)) damaged("it is not a list", call)
  start <- .subset2(x, "start")
  width <- .subset2(x, "width")
  names <- .subset2(x, "names")
  if (!is.raw(.subset2(x, "bits"))) damaged("`bits` is not a raw vector", call)
  if (!(is.integer(start) || is.double(start)) || length(start) == 0L) {
    damaged("`start` is not a non-empty integer or double vector", call)
  }
  m <- length(start) - 1L
  if (!(is.raw(width) || is.integer(width)) || length(width) != m) {
    damaged(sprintf("`width` is not a raw or integer vector of length %d", m), call)
  }
  if (!is.null(names) && !(is.character(names) && length(names) == m)) {
    damaged(sprintf("`names` is not NULL or a character vector of length %d", m), call)
  }
  m
}

# Byte offsets of sets k: whole numbers, non-decreasing, within the bytes.
check_offsets <- function(x, k, call) {
  start <- .subset2(x, "start")
  from <- start[k]
  to <- start[k + 1L]
  ok <- !is.na(from) & !is.na(to) & from >= 0 & from <= to & to <= length(.subset2(x, "bits")) &
    from == trunc(from) & to == trunc(to)
  if (!all(ok)) {
    j <- which(!ok)[1]
    damaged(sprintf(
      "set %d claims bytes %s to %s of %d", k[j], from[j], to[j], length(.subset2(x, "bits"))
    ), call)
  }
}

# The whole object: every offset and width.
check_index <- function(x, call) {
  if (!inherits(x, "qorvex_index")) {
    stop(errorCondition(
      sprintf("`ix` must be a qorvex index, but is %s.", class(x)[1]), call = call
    ))
  }
  m <- set_count(x, call)
  start <- .subset2(x, "start")
  ends <- start[c(1L, m + 1L)]
  if (anyNA(ends) || ends[1] != 0 || ends[2] != length(.subset2(x, "bits"))) {
    damaged(sprintf("`start` runs from %s to %s over %d bytes", start[1], start[m + 1L],
      length(.subset2(x, "bits"))), call)
  }
  check_offsets(x, seq_len(m), call)
  # raw widths are never NA or negative
  if (is.integer(.subset2(x, "width"))) set_widths(x, seq_len(m), call)
  invisible(m)
}

check_encoding <- function(enc, call) {
  ok <- is.list(enc) && is.list(enc[["H"]]) && is.list(enc[["L"]]) &&
    length(enc[["H"]]) == length(enc[["L"]])
  if (!ok) {
    stop(errorCondition(
      "`enc` must be a list of two lists `H` and `L` of equal length, as eliasFanoCoding() gives.",
      call = call
    ))
  }
  for (part in c("H", "L")) {
    bad <- !vapply(enc[[part]], is.logical, NA, USE.NAMES = FALSE)
    if (any(bad)) {
      k <- which(bad)[1]
      stop(errorCondition(sprintf(
        "`enc$%s[[%d]]` must be a logical vector, but is %s.", part, k, typeof(enc[[part]][[k]])
      ), call = call))
    }
    v <- unlist(enc[[part]], use.names = FALSE)
    if (anyNA(v)) {
      k <- findInterval(which(is.na(v))[1] - 1, cumsum(lengths(enc[[part]]))) + 1L
      stop(errorCondition(sprintf("`enc$%s[[%d]]` must not hold NA.", part, k), call = call))
    }
  }
}

# The widths of the non-empty sets, refused as the encoder refuses them.
check_pack_widths <- function(H, l, call) {
  l <- width_numbers(l)
  if (!(is.numeric(l) || is.logical(l) || is.raw(l))) {
    stop(errorCondition(sprintf("`l` must be a numeric vector, but is %s.", typeof(l)), call = call))
  }
  full <- which(lengths(H, use.names = FALSE) > 0L)
  w <- as.double(l[full])
  bad <- is.na(w) | w <= -1 | w >= 2^31
  if (any(bad)) {
    k <- full[bad][1]
    if (k > length(l)) {
      stop(errorCondition(sprintf(
        "`l` must hold a width for every non-empty set of `enc`, but `enc$H[[%d]]` has none: `l` has %d element%s.",
        k, length(l), if (length(l) == 1L) "" else "s"
      ), call = call))
    }
    stop(errorCondition(sprintf(
      "`l[%d]`, the width of `enc$H[[%d]]`, must be a whole number from 0 to 2147483647, but is %s.",
      k, k, show_number(w[bad][1])
    ), call = call))
  }
  used <- numeric(length(H))
  used[full] <- trunc(w) + 0
  used
}

# Each H ends in TRUE and each L holds the width's bits for every TRUE of its H.
check_low_lengths <- function(H, L, w, call) {
  len <- lengths(H, use.names = FALSE)
  v <- unlist(H, use.names = FALSE) %||% logical(0)
  ends <- cumsum(len)
  counts <- c(0L, cumsum(v))
  n <- counts[ends + 1L] - counts[ends - len + 1L]
  bad <- len > 0L & !v[pmax(ends, 1L)]
  if (any(bad)) {
    stop(errorCondition(sprintf(
      "`enc$H[[%d]]` must end with TRUE, as every high-bits vector does.", which(bad)[1]
    ), call = call))
  }
  bad <- lengths(L, use.names = FALSE) != n * w
  if (any(bad)) {
    k <- which(bad)[1]
    stop(errorCondition(sprintf(
      "`enc$L[[%d]]` must hold %.0f low bits, %.0f for each of the %d value%s of `enc$H[[%d]]`, but has %d.",
      k, n[k] * w[k], w[k], n[k], if (n[k] == 1L) "" else "s", k, length(L[[k]])
    ), call = call))
  }
}
