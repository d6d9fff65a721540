# Building the packed index: what it takes as input, handed to the engine,
# which packs the sets from their values; eliasFanoPack() of the encoder's
# bits; and the builder.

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
#' width per set. Sets are built by the engine (the qorvexcore package) from
#' their values straight to bytes, so that nothing but the index is made,
#' whatever the width; a width that would make a set of 2^31 high or low bits
#' or more is refused, naming the widths that fit.
#'
#' The encoder is a pure function of each set, so a large index can be built
#' in shards on many workers and combined with `c()`; see the README.
#'
#' @param x The sets: a list of non-decreasing vectors of whole numbers from 0
#'   to 2^53 - 1 (integer, double, logical, `bit64::integer64`, `Date` or
#'   `POSIXct`; a vector of any other class, such as a factor or a `difftime`,
#'   is refused, as its numbers alone lose what it means), a data frame (each column a set), or a sparse matrix from the
#'   Matrix package (each column's row indices, from 1, of its entries that are
#'   stored and not zero or `FALSE`; the matrix is never made dense, and `NA`
#'   in it is refused). The names
#'   of the list or the columns become the names of the sets. An index is
#'   kept as it is, or built anew at widths `l` (one opened from files is
#'   read first). Any other object is refused.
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
#' # an index from the encoder's output, whose sets read back as doubles
#' w <- eliasFanoWidth(sets)
#' as.list(eliasFanoPack(eliasFanoCoding(sets, w), w))
eliasFanoIndex <- function(x, l) {
  call <- sys.call()
  if (is_file_index(x)) x <- file_take(x, seq_len(file_count(x, call)), call)
  if (is_index(x)) {
    if (missing(l)) return(x)
    x <- as.list(x)
  }
  columns <- isS4(x) && methods::is(x, "sparseMatrix")
  x <- if (columns) general_columns(x) else index_input(x, call)
  l <- if (missing(l)) NULL else check_widths(width_argument(l, call), if (columns) length(x@p) - 1L else length(x), call)
  if (columns) engine_columns(x, l, call) else engine_index(x, l, call)
}

# No more widths than sets.
check_widths <- function(l, m, call) {
  if (length(l) > m) {
    stop_bad_argument(sprintf("`l` must hold one width for each set of `x` (%d), but has %d.", m, length(l)), call)
  }
  l
}

# The sets of x as a list, from a list or a data frame.
index_input <- function(x, call) {
  if (is.data.frame(x)) return(as.list(x))
  if (is.pairlist(x) && !is.null(x)) return(as.list(x))
  if (is.list(x) && (!is.object(x) || inherits(x, "list"))) return(if (is.object(x)) unclass(x) else x)
  stop_bad_argument(sprintf(
    "`x` must be a list of sets, a data frame or a sparse matrix, but is %s.", describe(x)
  ), call)
}

# A sparse matrix as a general column-compressed one, whose slots the engine
# reads: the row indices (from 0) of each column's stored entries, in order.
general_columns <- function(x) {
  if (!methods::is(x, "CsparseMatrix")) x <- methods::as(x, "CsparseMatrix")
  if (!methods::is(x, "generalMatrix")) x <- methods::as(x, "generalMatrix")
  x
}

#' @rdname eliasFanoIndex
#' @param enc The encoder's result, a list with elements `H` and `L`.
#' @export
eliasFanoPack <- function(enc, l) {
  if (missing(l)) {
    stop_bad_argument("`l` must be given: the widths the sets were encoded with.", sys.call())
  }
  check_encoding(enc, sys.call())
  H <- enc[["H"]]
  L <- enc[["L"]]
  w <- check_pack_widths(H, l, sys.call())
  check_low_lengths(H, L, w, sys.call())
  pack_sets(H, L, w)
}

#' @rdname eliasFanoIndex
#' @param ix A [qorvex_index] (or an opened index, whose sets `i` are read).
#' @param i The sets: positions, names or a logical vector; all by default.
#' @return `eliasFanoUnpack()` returns a list with elements `H` and `L`, each
#'   an unnamed list with one logical vector per set as the encoder gives
#'   them, and `l`, the widths (0 for an empty set).
#' @export
eliasFanoUnpack <- function(ix, i) {
  call <- sys.call()
  file <- is_file_index(ix)
  if (!file) ix <- as_index(ix, call)
  m <- if (file) file_count(ix, call) else set_count(ix, call)
  if (!missing(i) && !(typeof(i) %in% c("double", "integer", "character", "logical", "NULL"))) {
    stop_bad_argument(sprintf(
      "`i` must give sets of `ix` (positions 1 to %d or names), but is %s.", m, what_is(i)
    ), call)
  }
  k <- if (missing(i)) seq_len(m) else positions(ix, i, call)
  if (anyNA(k)) {
    j <- which(is.na(k))[1]
    stop_bad_argument(sprintf(
      "`i` must give sets of `ix` (positions 1 to %d or names), but `i[%d]` is %s, which is not there.",
      m, j, if (is.character(i)) sprintf("\"%s\"", i[j]) else format(i[j])
    ), call)
  }
  if (file) {
    # the sets are read, and so checked, from their files first
    ix <- file_take(ix, k, call)
    k <- seq_along(k)
  } else if (missing(i)) {
    check_index(ix, call)
  }
  unpack_sets(ix, k, call)
}

# Storage -----------------------------------------------------------------

`%||%` <- function(x, y) if (is.null(x)) y else x

# One field of every group, end to end.
gather <- function(parts, name, recursive = TRUE) {
  unlist(lapply(parts, `[[`, name), recursive = recursive, use.names = FALSE)
}

padding <- lapply(0:7, logical)

# Sets of the encoder's bits are packed in groups of about this many bits,
# and longer ones a piece of as many at a time.
piece_bits <- 2^20

# Packs the sets in groups of about `piece_bits` bits, so that no more than
# a group, or a piece of a long set, is copied at a time.
pack_sets <- function(H, L, width, labels = NULL) {
  bits <- as.double(lengths(L, use.names = FALSE)) + lengths(H, use.names = FALSE)
  long <- bits > piece_bits
  groups <- split_groups(bits, piece_bits, alone = long)
  parts <- lapply(groups, function(k) {
    if (length(k) == 1L && long[k]) return(pack_long(H[[k]], L[[k]]))
    pack_bytes(H[k], L[k])
  })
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

# The bytes of one long set, its low bits then its high bits, packed a piece
# of `piece_bits` (a multiple of 8) at a time.
pack_long <- function(h, l) {
  n_low <- length(l)
  total <- n_low + length(h)
  bytes <- lapply(seq(0, total - 1, by = piece_bits), function(a) {
    b <- min(a + piece_bits, total)
    bits <- c(
      if (a < n_low) l[seq.int(a + 1, min(b, n_low))],
      if (b > n_low) h[seq.int(max(a, n_low) - n_low + 1, b - n_low)]
    )
    packBits(c(bits, logical(-length(bits) %% 8)), "raw")
  })
  bytes <- unlist(bytes, use.names = FALSE)
  list(bits = bytes, sizes = length(bytes))
}

# Consecutive runs of positions whose sizes add up to about `limit` each, with
# the positions where `alone` is TRUE in runs of their own. Sizes are summed
# as doubles, which stay exact past 2^31.
split_groups <- function(sizes, limit, alone = NULL) {
  m <- length(sizes)
  if (m == 0L) return(list())
  group <- cumsum(as.double(sizes)) %/% limit
  cut <- group[-1L] != group[-m]
  if (!is.null(alone)) cut <- cut | alone[-1L] | alone[-m]
  cuts <- c(0L, which(cut), m)
  lapply(seq_len(length(cuts) - 1L), function(j) seq.int(cuts[j] + 1L, cuts[j + 1L]))
}

# One index of the sets of several, in order, named as c() names list elements;
# or of sets k of those, whose bytes alone are copied. The engine makes the
# slots in one pass; where it finds a part unsound, they are made here as they
# always were.
combine_indexes <- function(parts, arg_names = NULL, k = NULL, logical = FALSE) {
  counts <- vapply(parts, function(p) length(attr(p, "width")), 1L)
  labels <- lapply(parts, set_labels)
  if (!is.null(arg_names)) {
    labels <- Map(function(prefix, nm, m) {
      # a part of no sets adds no names, but its argument name gives the others theirs
      if (m == 0L) return(character(0))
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
  if (!is.null(k)) labels <- labels[k]
  bits <- lapply(parts, attr, "bits")
  types <- vapply(parts, attr, "", "type")
  from <- list(x = parts, at = k)
  s <- qc_join(bits, lapply(parts, attr, "start"), lapply(parts, attr, "width"), k, sample_bytes)
  if (!is.null(s)) {
    logical <- rep_len(logical, length(parts))[s$counts > 0]
    return(index_of_slots(s$bits, s$start, s$width, labels, joined_type(types[s$counts > 0], logical), s$big, from))
  }
  sizes <- unlist(lapply(parts, function(p) diff(attr(p, "start"))), use.names = FALSE)
  width <- unlist(lapply(parts, function(p) as.integer(attr(p, "width"))), use.names = FALSE)
  if (is.null(k)) {
    bits <- qc_gather(bits, 0, sum(as.double(lengths(bits))))
  } else {
    bits <- qc_gather(bits, c(0, cumsum(as.double(sizes)))[k], sizes[k])
    sizes <- sizes[k]
    width <- width[k]
    src <- rep.int(seq_along(parts), counts)[k]
    counts <- tabulate(src, length(parts))
  }
  logical <- rep_len(logical, length(parts))[counts > 0]
  new_index(bits, sizes %||% numeric(0), width %||% integer(0), labels, joined_type(types[counts > 0], logical), from = from)
}
check_encoding <- function(enc, call) {
  ok <- is.list(enc) && is.list(enc[["H"]]) && is.list(enc[["L"]]) &&
    length(enc[["H"]]) == length(enc[["L"]])
  if (!ok) {
    stop_bad_argument(
      "`enc` must be a list of two lists `H` and `L` of equal length, as eliasFanoCoding() gives.", call
    )
  }
  for (part in c("H", "L")) {
    bad <- !vapply(enc[[part]], is.logical, NA, USE.NAMES = FALSE)
    if (any(bad)) {
      k <- which(bad)[1]
      stop_bad_argument(sprintf(
        "`enc$%s[[%d]]` must be a logical vector, but is %s.", part, k, typeof(enc[[part]][[k]])
      ), call)
    }
    v <- unlist(enc[[part]], use.names = FALSE)
    if (anyNA(v)) {
      k <- findInterval(which(is.na(v))[1] - 1, cumsum(lengths(enc[[part]]))) + 1L
      stop_bad_argument(sprintf("`enc$%s[[%d]]` must not hold NA.", part, k), call)
    }
  }
}

# The widths of the non-empty sets, refused as the encoder refuses them.
check_pack_widths <- function(H, l, call) {
  l <- width_argument(l, call)
  full <- which(lengths(H, use.names = FALSE) > 0L)
  w <- as.double(l[full])
  bad <- is.na(w) | w <= -1 | w >= 2^31
  if (any(bad)) {
    k <- full[bad][1]
    if (k > length(l)) {
      stop_bad_argument(sprintf(
        "`l` must hold a width for every non-empty set of `enc`, but `enc$H[[%d]]` has none: `l` has %d element%s.",
        k, length(l), if (length(l) == 1L) "" else "s"
      ), call)
    }
    stop_bad_argument(sprintf(
      "`l[%d]`, the width of `enc$H[[%d]]`, must be a whole number from 0 to 2147483647, but is %s.",
      k, k, show_number(w[bad][1])
    ), call)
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
    stop_bad_argument(sprintf(
      "`enc$H[[%d]]` must end with TRUE, as every high-bits vector does.", which(bad)[1]
    ), call)
  }
  bad <- lengths(L, use.names = FALSE) != n * w
  if (any(bad)) {
    k <- which(bad)[1]
    stop_bad_argument(sprintf(
      "`enc$L[[%d]]` must hold %.0f low bits, %.0f for each of the %d value%s of `enc$H[[%d]]`, but has %d.",
      k, n[k] * w[k], w[k], n[k], if (n[k] == 1L) "" else "s", k, length(L[[k]])
    ), call)
  }
  # the largest value, (high zeros) * 2^w plus its low bits, where it may pass 2^53 - 1
  near <- which(len > 0L & (len - n + 1) * 2^w > 2^53 - 1)
  for (k in near) {
    low <- if (w[k] > 0L) .Call(`_qorvex_eliasFanoDecoding`, TRUE, L[[k]][seq.int(length(L[[k]]) - w[k] + 1, length.out = w[k])], w[k]) else 0
    # no high zeros: no high part, whatever 2^w is
    top <- (if (len[k] > n[k]) (len[k] - n[k]) * 2^w[k] else 0) + low
    if (top > 2^53 - 1) {
      stop_bad_argument(sprintf(
        "`enc$H[[%d]]` and `enc$L[[%d]]` encode a value of 2^53 or more, but an index holds values up to 2^53 - 1.",
        k, k
      ), call)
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
  # sets are held until they are encoded, at most this many and, beyond one
  # set, about this many values
  batch <- 2^12
  batch_values <- 2^16
  pending <- vector("list", batch)
  pending_names <- character(batch)
  count <- 0L
  added <- 0
  # the sets encoded so far, kept so that $length() needs no walk over the batches
  encoded <- 0L
  named <- FALSE
  done <- list()
  done_names <- list()
  # which batches hold logical sets alone
  done_logical <- logical(0)
  flush <- function() {
    if (count == 0L) return(invisible())
    sets <- pending[seq_len(count)]
    done[[length(done) + 1L]] <<- eliasFanoIndex(sets)
    done_names[[length(done_names) + 1L]] <<- pending_names[seq_len(count)]
    done_logical[length(done_logical) + 1L] <<- logical_sets(sets)
    encoded <<- encoded + count
    pending <<- vector("list", batch)
    pending_names <<- character(batch)
    count <<- 0L
    added <<- 0
  }
  self <- list(
    add = function(values, name = NULL) {
      call <- sys.call()
      if (missing(values)) stop_bad_argument("`values` must be given.", call)
      if (!is.null(name) && !(is.character(name) && length(name) == 1L && !is.na(name))) {
        stop_bad_argument(
          sprintf("`name` must be NULL or a single string, but is %s.", what_is(name)), call
        )
      }
      n <- length(values)
      tryCatch(engine_check(list(values), NULL, call), error = function(e) {
        e$message <- gsub("`x[[1]]`", "`values`", conditionMessage(e), fixed = TRUE)
        stop(e)
      })
      was_named <- named
      count <<- count + 1L
      pending[count] <<- list(values)
      if (!is.null(name)) {
        pending_names[count] <<- name
        named <<- TRUE
      }
      added <<- added + n
      if (count == batch || added > batch_values) {
        tryCatch(flush(), error = function(e) {
          # a refused batch leaves the builder as it was before this call
          pending[count] <<- list(NULL)
          pending_names[count] <<- ""
          count <<- count - 1L
          added <<- added - n
          named <<- was_named
          stop(e)
        })
      }
      invisible(self)
    },
    length = function() {
      encoded + count
    },
    index = function() {
      flush()
      if (length(done) == 0L) {
        ix <- eliasFanoIndex(list())
      } else {
        ix <- combine_indexes(done, logical = done_logical)
        if (named) names(ix) <- unlist(done_names)
        done <<- list(ix)
        done_names <<- list(names(ix) %||% character(length(ix)))
        done_logical <<- all(done_logical)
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
