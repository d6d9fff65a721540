# Building the packed index: what it takes as input, small sets encoded and
# packed in groups, large sets piece by piece, and eliasFanoPack().

#' A packed index of encoded sets
#'
#' `eliasFanoIndex()` encodes every set of `x` and keeps the bits packed, one
#' bit per bit, in an object of class [qorvex_index] that is used like a list
#' of sets. `eliasFanoPack()` builds one from the encoder's output, and
#' `eliasFanoUnpack()` gives the encoder's `H` and `L` back.
#'
#' The index stores exactly what it is given, or nothing: values with a
#' fractional part are refused (where [eliasFanoCoding()] truncates them), as
#' are the values the encoder refuses, with a message that names the set and
#' the element.
#'
#' The index keeps one type for its sets, and `ix[[k]]` and `as.list(ix)`
#' give them back as that type: integer when every set is an integer vector
#' (logical sets beside integer ones count as integers), `integer64` when
#' every set is a `bit64::integer64`, and double otherwise (for mixed lists,
#' and for sets of doubles, logicals, `Date` or `POSIXct`, whose class is not
#' kept). A sparse matrix gives integer sets.
#'
#' Set `k` takes `ceiling((length(H[[k]]) + length(L[[k]])) / 8)` bytes: its
#' low bits, then its high bits and up to seven zero bits, so that every set
#' starts on a byte. Beside the bytes, the index keeps one byte offset and one
#' width per set. Large sets are encoded and read in pieces, so that no more
#' than a piece is ever held as logical vectors.
#'
#' The encoder is a pure function of each set, so a large index can be built
#' in shards on many workers and combined with `c()`; see the README.
#'
#' @param x The sets: a list of non-decreasing vectors of whole numbers from 0
#'   to 2^53 - 1 (integer, double, logical or `bit64::integer64`; factors are
#'   refused), a data frame (each column a set), or a sparse matrix from the
#'   Matrix package (each column's row indices, from 1, of its entries that are
#'   stored and not zero or `FALSE`; the matrix is never made dense). The names
#'   of the list or the columns become the names of the sets. Any other object
#'   is refused.
#' @param l Low-bit widths, one for each set, as for [eliasFanoCoding()]. By
#'   default, those of [eliasFanoWidth()], which make each set smallest.
#' @return `eliasFanoIndex()` and `eliasFanoPack()` return a [qorvex_index].
#' @seealso [qorvex_index] for what the index does, [eliasFanoBuilder()] to add
#'   sets one at a time, [eliasFanoCoding()], [eliasFanoWidth()].
#' @export
#' @examples
#' sets <- list(stop = c(3L, 5L, 6L, 10L, 17L), go = c(2L, 2L, 5L), none = integer(0))
#' ix <- eliasFanoIndex(sets)
#' ix
#' # what goes in comes out, with its type
#' identical(as.list(ix), sets)
#' ix[["go"]]
#' # a data frame: each column is a set
#' eliasFanoIndex(data.frame(a = c(1, 4, 9), b = c(2, 2, 3)))[["b"]]
#' # fractional values are refused
#' try(eliasFanoIndex(list(c(1, 2.5))))
#' # the encoder's bits back
#' eliasFanoUnpack(ix, "go")
eliasFanoIndex <- function(x, l) {
  if (missing(l) && typeof(x) == "list" && !is.object(x) && length(x) == 1L) {
    ix <- plain_set_index(x)
    if (!is.null(ix)) return(ix)
  }
  call <- sys.call()
  if (is_index(x)) {
    if (missing(l)) return(x)
    x <- as.list(x)
  }
  x <- index_input(x, call)
  l <- if (missing(l)) NULL else check_widths(width_numbers(l), length(x), call)
  n <- lengths(x, use.names = FALSE)
  parts <- lapply(split_groups(n, 2^15), build_group, x = x, n = n, l = l, call = call)
  # a refused group: the encoder on the whole list gives its message for the
  # first bad set, before it allocates anything (and with no sets, checks the
  # widths' type)
  if (any(vapply(parts, is.null, NA)) || (length(parts) == 0L && !is.null(l))) {
    .Call(`_qorvex_eliasFanoCoding`, x, l)
  }
  types <- gather(parts, "type")
  new_index(
    gather(parts, "bits") %||% raw(0), gather(parts, "sizes"), gather(parts, "width"),
    names(x), common_type(types), n, known = gather(parts, "samples", recursive = FALSE)
  )
}

# The index of a list of one plain vector of whole numbers in order, of no
# more than a piece of values, as new_index() makes it: the set is encoded as
# it is and only its bytes are copied. NULL for any other set, which takes the
# checks of the general path.
plain_set_index <- function(x) {
  v <- x[[1L]]
  n <- length(v)
  # is.unsorted() is NA where a value is NA
  plain <- (is.double(v) || is.integer(v)) && !is.object(v) && n > 0L && n <= piece_values &&
    isFALSE(is.unsorted(v)) && v[1L] >= 0 && v[n] < 2^53 && (is.integer(v) || all(v == trunc(v)))
  if (!plain) return(NULL)
  w <- smallest_width(v[n], n)
  enc <- .Call(`_qorvex_eliasFanoCoding`, x, w)
  L <- enc$L[[1L]]
  H <- enc$H[[1L]]
  # the low bits that fill whole bytes are packed as they are; the rest join
  # the high bits
  n_low <- length(L)
  whole <- n_low - n_low %% 8
  pad <- padding[[-(n_low + length(H)) %% 8 + 1L]]
  rest <- if (whole == n_low) c(H, pad) else c(L[seq.int(whole + 1, n_low)], H, pad)
  if (whole < n_low) length(L) <- whole
  bits <- c(packBits(L, "raw"), packBits(rest, "raw"))
  known <- if (length(bits) > sample_bytes) {
    list(list(set = 1L, pos = as.integer(unlist(sampled_places(v, 2^w, 1, 0, floor(v[n] / 2^w))))))
  }
  new_index(bits, length(bits), w, names(x), if (is.integer(v)) "integer" else "double", n, known = known)
}

# Widths of a type the encoder reads, and no more of them than sets.
check_widths <- function(l, m, call) {
  if (!(is.numeric(l) || is.logical(l) || is.raw(l))) {
    stop(errorCondition(sprintf("`l` must be a numeric vector of widths, but is %s.", describe(l)), call = call))
  }
  if (length(l) > m) {
    stop(errorCondition(sprintf(
      "`l` must hold one width for each set of `x` (%d), but has %d.", m, length(l)
    ), call = call))
  }
  l
}

# The sets of x as a list, from a list, a data frame or a sparse matrix.
index_input <- function(x, call) {
  if (is.data.frame(x)) return(as.list(x))
  if (is.pairlist(x) && !is.null(x)) return(as.list(x))
  if (is.list(x) && (!is.object(x) || inherits(x, "list"))) return(if (is.object(x)) unclass(x) else x)
  if (isS4(x) && methods::is(x, "sparseMatrix")) return(sparse_columns(x))
  stop(errorCondition(sprintf(
    "`x` must be a list of sets, a data frame or a sparse matrix, but is %s.", describe(x)
  ), call = call))
}

# The row indices, from 1, of the stored entries of each column.
sparse_columns <- function(x) {
  if (!methods::is(x, "CsparseMatrix")) x <- methods::as(x, "CsparseMatrix")
  if (!methods::is(x, "generalMatrix")) x <- methods::as(x, "generalMatrix")
  counts <- diff(x@p)
  rows <- x@i + 1L
  # stored zeros and FALSE are not entries
  if (methods::.hasSlot(x, "x")) {
    keep <- is.na(x@x) | x@x != 0
    if (!all(keep)) {
      counts <- tabulate(rep.int(seq_along(counts), counts)[keep], length(counts))
      rows <- rows[keep]
    }
  }
  sets <- unname(split(rows, set_factor(counts)))
  names(sets) <- x@Dimnames[[2L]]
  sets
}

# Sets of more values than this are encoded in pieces of as many values (a
# multiple of 8, so that the low bits of a piece fill whole bytes).
piece_values <- 2^16

# The bytes, sizes, widths and type of sets k, or NULL where the encoder
# refuses them. Values are checked here first, so that the messages name the
# set and element of x, and fractional parts are refused.
build_group <- function(k, x, n, l, call) {
  if (length(k) == 1L && n[k] > piece_values) {
    large <- build_large(x[[k]], k, l, call)
    if (!identical(large, FALSE)) return(large)
  }
  xs <- x[k]
  u <- concatenate_sets(xs, n[k], call, k[1] - 1L, whole = TRUE)
  check_sets(u, n[k], call, xs, k[1] - 1L, whole = TRUE)
  w <- if (is.null(l)) best_widths(u, n[k]) else l[k]
  enc <- tryCatch(.Call(`_qorvex_eliasFanoCoding`, xs, w), error = function(e) NULL)
  if (is.null(enc)) return(NULL)
  c(pack_bytes(enc$H, enc$L), list(width = used_widths(enc$H, w), type = attr(u, "type")))
}

# One large set, encoded in pieces. The high part of each piece is taken
# relative to the last value before it, so its high bits continue those of the
# piece before; they start where the low bits of the whole set end, which may
# be inside a byte. FALSE where the set is not a plain vector of numbers, and
# NULL where the encoder would refuse the width.
build_large <- function(v, k, l, call) {
  type <- if (is_integer64(v)) "integer64" else if (is.integer(v)) "integer" else "double"
  if (is.factor(v) || !(is.double(v) || is.integer(v))) return(FALSE)
  given <- v
  wide <- type == "integer64"
  # integer64 values are read piece by piece; the bits of non-negative ones
  # sort as their numbers do
  if (!wide && is.object(v)) v <- unclass(v)
  n <- length(v)
  refuse <- function() {
    numbers <- if (wide) integer64_as_double(given) else v
    check_sets(numbers, n, call, list(given), k - 1L, whole = TRUE)
  }
  ends <- if (wide) integer64_as_double(unclass(v)[c(1L, n)]) else v[c(1L, n)]
  if (anyNA(ends) || ends[1] < 0 || ends[2] >= 2^53) refuse()
  if (!wide && (anyNA(v) || is.unsorted(v))) refuse()
  w <- if (is.null(l)) smallest_width(ends[2], n) else trunc(as.double(l[k]))
  fits <- !is.na(w) && w >= 0 && n * w < 2^31 && n + floor(ends[2] / 2^w) < 2^31
  if (!fits) return(NULL)
  scale <- 2^w
  # the last n %% 8 values make a piece of their own, so that the low bits of
  # every other piece fill whole bytes and are packed as they are
  starts <- seq.int(1, n, by = piece_values)
  if (n %% 8 != 0 && n - n %% 8 + 1 > starts[length(starts)]) starts <- c(starts, n - n %% 8 + 1)
  low <- high <- ones <- zeros <- vector("list", length(starts))
  lead <- (n * w) %% 8
  carry <- logical(lead)
  last <- 0
  value_at <- function(j) if (wide) integer64_as_double(unclass(v)[j]) else v[j]
  # each piece reads the first value of the next
  if (wide && anyNA(value_at(starts[-1L]))) refuse()
  top <- floor(ends[2] / scale)
  for (p in seq_along(starts)) {
    end <- if (p < length(starts)) starts[p + 1L] - 1 else n
    range <- seq.int(starts[p], end)
    piece <- v[range]
    if (wide) {
      piece <- integer64_values(piece)
      if (anyNA(piece) || is.unsorted(piece) || piece[1] < last) refuse()
      last <- piece[length(piece)]
    } else if (is.double(piece) && !all(piece == trunc(piece))) {
      j <- range[match(FALSE, piece == trunc(piece))]
      stop(errorCondition(sprintf(
        "`x[[%d]]` must hold whole numbers from 0 to 9007199254740991, but element %d is %s.",
        k, j, show_number(v[j])
      ), call = call))
    }
    # the piece's sampled ones, and the sampled zeros up to the next piece's
    # first high part
    places <- sampled_places(piece, scale, starts[p], if (p == 1L) 0 else floor(piece[1] / scale),
      if (p < length(starts)) floor(value_at(end + 1) / scale) else top)
    ones[[p]] <- places$ones
    zeros[[p]] <- places$zeros
    if (p > 1L) {
      base <- floor(value_at(starts[p] - 1) / scale) * scale
      piece <- piece - if (is.integer(piece)) as.integer(base) else base
    }
    enc <- .Call(`_qorvex_eliasFanoCoding`, list(piece), w)
    L <- enc$L[[1L]]
    if (p == length(starts)) L <- c(L, logical(-length(L) %% 8))
    low[[p]] <- packBits(L, "raw")
    # the high bits after those left over from the piece before, packed to a
    # whole byte; the bits of a last byte that is not full are left over
    bits <- length(carry) + length(enc$H[[1L]])
    h <- c(carry, enc$H[[1L]], padding[[-bits %% 8 + 1L]])
    packed <- packBits(h, "raw")
    rest <- bits %% 8
    carry <- h[seq_len(rest) + (bits - rest)]
    high[[p]] <- if (rest > 0 && p < length(starts)) packed[-length(packed)] else packed
  }
  low <- unlist(low)
  high <- unlist(high)
  if (lead > 0) {
    # the last byte of the low bits holds the first high bits
    low[length(low)] <- low[length(low)] | high[1]
    high <- high[-1]
  }
  bytes <- c(low, high)
  pos <- as.integer(c(unlist(ones), unlist(zeros)))
  list(bits = bytes, sizes = length(bytes), width = w, type = type, samples = list(list(set = k, pos = pos)))
}

# Places in the high bits of a set of width log2(scale) of its sampled ones
# and zeros, from values v (sorted numbers), which are the set's values from
# position `first` (from 1) on: the sampled ones among them, and the sampled
# zeros from lo to hi - 1, whose values before them end in v. One i (from 0)
# is at high part + i, zero j at j + the values of high part j or less.
sampled_places <- function(v, scale, first, lo, hi) {
  ones <- multiples(first - 1, first + length(v) - 2, sample_every)
  zeros <- multiples(lo, hi - 1, sample_every)
  list(
    ones = floor(v[ones - first + 2] / scale) + ones,
    zeros = zeros + (first - 1) + findInterval((zeros + 1) * scale - 1, v)
  )
}

#' @rdname eliasFanoIndex
#' @param enc The encoder's result, a list with elements `H` and `L`.
#' @export
eliasFanoPack <- function(enc, l) {
  if (missing(l)) {
    stop(errorCondition("`l` must be given: the widths the sets were encoded with.", call = sys.call()))
  }
  check_encoding(enc, sys.call())
  H <- enc[["H"]]
  L <- enc[["L"]]
  w <- check_pack_widths(H, l, sys.call())
  check_low_lengths(H, L, w, sys.call())
  pack_sets(H, L, w)
}

#' @rdname eliasFanoIndex
#' @param ix A [qorvex_index].
#' @param i The sets: positions, names or a logical vector; all by default.
#' @return `eliasFanoUnpack()` returns a list with elements `H` and `L`, each
#'   an unnamed list with one logical vector per set as the encoder gives
#'   them, and `l`, the widths (0 for an empty set).
#' @export
eliasFanoUnpack <- function(ix, i) {
  call <- sys.call()
  ix <- as_index(ix, call)
  m <- set_count(ix, call)
  k <- if (missing(i)) seq_len(m) else positions(ix, i, call)
  if (anyNA(k)) {
    j <- which(is.na(k))[1]
    stop(errorCondition(sprintf(
      "`i` must give sets of `ix` (positions 1 to %d or names), but `i[%d]` is %s, which is not there.",
      m, j, if (is.character(i)) sprintf("\"%s\"", i[j]) else format(i[j])
    ), call = call))
  }
  if (missing(i)) check_index(ix, call)
  unpack_sets(ix, k, call)
}

# Storage -----------------------------------------------------------------

`%||%` <- function(x, y) if (is.null(x)) y else x

# One field of every group, end to end.
gather <- function(parts, name, recursive = TRUE) {
  unlist(lapply(parts, `[[`, name), recursive = recursive, use.names = FALSE)
}

padding <- lapply(0:7, logical)

# Packs the sets in groups of about 2^20 bits, so that only one group at a time
# is held as logicals.
pack_sets <- function(H, L, width, labels = NULL) {
  groups <- split_groups(as.double(lengths(L, use.names = FALSE)) + lengths(H, use.names = FALSE), 2^20)
  parts <- lapply(groups, function(k) pack_bytes(H[k], L[k]))
  bits <- gather(parts, "bits") %||% raw(0)
  new_index(bits, gather(parts, "sizes"), width, labels)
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

# One index of the sets of several, in order, named as c() names list elements.
combine_indexes <- function(parts, arg_names = NULL) {
  counts <- vapply(parts, function(p) length(attr(p, "width")), 1L)
  sizes <- unlist(lapply(parts, function(p) diff(attr(p, "start"))), use.names = FALSE)
  width <- unlist(lapply(parts, function(p) as.integer(attr(p, "width"))), use.names = FALSE)
  labels <- lapply(parts, attr, "labels")
  if (!is.null(arg_names)) {
    labels <- Map(function(prefix, nm, m) {
      if (!nzchar(prefix)) return(nm)
      if (is.null(nm) || all(!nzchar(nm))) {
        return(if (m == 1L) prefix else paste0(prefix, seq_len(m)))
      }
      ifelse(nzchar(nm), paste(prefix, nm, sep = "."), paste0(prefix, seq_len(m)))
    }, arg_names, labels, counts)
  }
  labels <- if (all(vapply(labels, is.null, NA))) {
    NULL
  } else {
    unlist(Map(function(nm, m) nm %||% character(m), labels, counts))
  }
  bits <- unlist(lapply(parts, attr, "bits"), use.names = FALSE) %||% raw(0)
  types <- vapply(parts, attr, "", "type")
  from <- list(x = parts, k = sequence(counts), src = rep.int(seq_along(parts), counts))
  new_index(bits, sizes %||% numeric(0), width %||% integer(0), labels, common_type(types[counts > 0]), from = from)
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
  # the largest value, (high zeros) * 2^w plus its low bits, where it may pass 2^53 - 1
  near <- which(len > 0L & (len - n + 1) * 2^w > 2^53 - 1)
  for (k in near) {
    low <- if (w[k] > 0L) .Call(`_qorvex_eliasFanoDecoding`, TRUE, L[[k]][seq.int(length(L[[k]]) - w[k] + 1, length.out = w[k])], w[k]) else 0
    top <- (len[k] - n[k]) * 2^w[k] + low
    if (top > 2^53 - 1) {
      stop(errorCondition(sprintf(
        "`enc$H[[%d]]` and `enc$L[[%d]]` encode a value of 2^53 or more, but an index holds values up to 2^53 - 1.",
        k, k
      ), call = call))
    }
  }
}

# Adding sets one at a time -------------------------------------------------

#' Build an index by adding sets one at a time
#'
#' `ix[[name]] <- values` copies the whole index, as R does for any object it
#' cannot change in place, so a loop of such appends takes time in proportion
#' to the square of the index. A builder adds each set in time in proportion to
#' the set: it checks the values when they are added, encodes them in batches
#' and joins the batches once, when `$index()` is called.
#'
#' A builder is a list of functions:
#' * `$add(values, name = NULL)` adds one set (values as for
#'   [eliasFanoIndex()]), refused with a message naming `values` if the index
#'   would refuse it; returns the builder, invisibly.
#' * `$length()` gives the number of sets added so far.
#' * `$index()` gives the [qorvex_index] of every set added so far, in order.
#'   Sets added with no name are named `""` once any set has a name.
#'
#' @return A builder of class `qorvex_builder`.
#' @seealso [eliasFanoIndex()] to build an index from a list in one call.
#' @export
#' @examples
#' b <- eliasFanoBuilder()
#' for (w in c("apple", "pear", "plum")) b$add(sort(sample(1000L, 5)), w)
#' b$length()
#' ix <- b$index()
#' names(ix)
#' # what the index would refuse is refused when it is added
#' try(b$add(c(3, 1)))
eliasFanoBuilder <- function() {
  batch <- 2^12
  pending <- vector("list", batch)
  pending_names <- character(batch)
  count <- 0L
  added <- 0
  named <- FALSE
  done <- list()
  done_names <- list()
  flush <- function() {
    if (count == 0L) return(invisible())
    sets <- pending[seq_len(count)]
    done[[length(done) + 1L]] <<- eliasFanoIndex(sets)
    done_names[[length(done_names) + 1L]] <<- pending_names[seq_len(count)]
    pending <<- vector("list", batch)
    count <<- 0L
    added <<- 0
  }
  self <- list(
    add = function(values, name = NULL) {
      call <- sys.call()
      if (!is.null(name) && !(is.character(name) && length(name) == 1L && !is.na(name))) {
        stop_bad_argument("`name` must be NULL or a single string.", call)
      }
      # a plain vector of whole numbers in order passes at once
      n <- length(values)
      plain <- (is.integer(values) || is.double(values)) && !is.object(values) && !anyNA(values) &&
        (n == 0L || (values[1] >= 0 && values[n] < 2^53 && !is.unsorted(values) &&
          (is.integer(values) || all(values == trunc(values)))))
      if (!plain) tryCatch(
        {
          u <- concatenate_sets(list(values), length(values), call, whole = TRUE)
          check_sets(u, length(values), call, list(values), whole = TRUE)
        },
        error = function(e) {
          e$message <- gsub("`x[[1]]`", "`values`", conditionMessage(e), fixed = TRUE)
          stop(e)
        }
      )
      count <<- count + 1L
      pending[count] <<- list(values)
      if (!is.null(name)) {
        pending_names[count] <<- name
        named <<- TRUE
      }
      added <<- added + length(values)
      if (count == batch || added > piece_values) flush()
      invisible(self)
    },
    length = function() {
      sum(vapply(done, length, 1L)) + count
    },
    index = function() {
      flush()
      if (length(done) == 0L) {
        ix <- eliasFanoIndex(list())
      } else {
        ix <- combine_indexes(done)
        if (named) names(ix) <- unlist(done_names)
        done <<- list(ix)
        done_names <<- list(names(ix) %||% character(length(ix)))
      }
      ix
    }
  )
  class(self) <- "qorvex_builder"
  self
}

#' @export
print.qorvex_builder <- function(x, ...) {
  m <- x$length()
  cat("<qorvex builder: ", format(m, big.mark = ","), " set", if (m != 1L) "s", ">\n", sep = "")
  invisible(x)
}
