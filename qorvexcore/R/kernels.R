# Thin wrappers of the engine's routines: each passes its arguments to .Call.

#' Pack sets into the bytes of an index
#'
#' Checks and packs every set of `x` at its width, end to end, as a qorvex
#' index keeps them: set `k` holds its `n * w` low bits (each value's `w` low
#' bits, most significant first), then its high bits (the one of value `i`,
#' from 0, at bit `floor(v / 2^w) + i`), then up to seven zero bits; bit `p`
#' of a set is bit `p %% 8` (from the least significant) of its byte
#' `p %/% 8`.
#'
#' @param x A list of sets: non-decreasing integer, logical, raw, double,
#'   complex (with no imaginary part) or `integer64` vectors of whole numbers
#'   from 0 to 2^53 - 1.
#' @param width The width of each set, or `NULL` for the width that makes each
#'   set smallest. Empty sets need none.
#' @param every The skip samples hold the place of every `every`-th one and
#'   zero of the high bits.
#' @param min_bytes Sets of more bytes than this get skip samples.
#' @return A list: `bits` (a raw vector), `sizes` (the bytes of each set),
#'   `width` (integer, 0 for an empty set), `n` (the values of each set) and
#'   `samples` (`list()` when no set is sampled, else a list of `every`,
#'   `set`, `from`, `size`, `width`, `n`, `zeros`, `at` and `pos`: for
#'   sampled set `e`, `pos[at[e] + seq_len(ceiling(n[e] / every))]` are the
#'   places of ones 0, `every`, ... in its high bits, and the
#'   `ceiling(zeros[e] / every)` after them those of zeros 0, `every`, ...)
#'   and `type`, what the sets read back as: `"integer64"` when every set is
#'   an `integer64`, `"integer"` when a set is an integer vector and none is
#'   of doubles or complex numbers, else `"double"`. `qc_check()` gives the
#'   width of each set, once every set is checked.
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(3L, 5L, 6L, 10L, 17L), c(2, 2, 5)))
#' p$bits
#' p$width
#' # at a given width
#' qc_build(list(c(3, 5, 6, 10, 17)), 2)$bits
#' # values that cannot be stored are refused, naming the element
#' try(qc_build(list(c(1, 4, 2))))
#' # the widths alone, once the sets are checked
#' qc_check(list(c(3L, 5L, 6L, 10L, 17L), c(2, 2, 5)))
qc_build <- function(x, width = NULL, every = 256L, min_bytes = 4096) {
  .Call(C_build, x, width, every, min_bytes)
}

#' @rdname qc_build
#' @export
qc_check <- function(x, width = NULL) {
  .Call(C_check, x, width)
}

#' Pack the columns of a sparse matrix into the bytes of an index
#'
#' Each column of a column-compressed sparse matrix (such as a `dgCMatrix`)
#' is a set: the rows, from 1, of its entries that are stored and not zero or
#' `FALSE`, read from its slots without making the matrix dense. `NA` among
#' the values is refused, naming its row and column.
#'
#' @param i,p The row indices (from 0) and column pointers of the entries,
#'   the slots `i` and `p` of the matrix.
#' @param x Their values (double, logical or integer), or `NULL` for a pattern
#'   matrix, whose every stored entry counts.
#' @inheritParams qc_build
#' @return A list as [qc_build()] gives, of type `"integer"`.
#' @family kernels
#' @export
#' @examples
#' # the matrix with entries (1, 1), (3, 1) and (2, 3), one of them a stored zero
#' p <- qc_build_columns(c(0L, 2L, 1L), c(0L, 2L, 2L, 3L), c(1, 5, 0))
#' p$n
#' p$bits
#' try(qc_build_columns(0L, c(0L, 1L), NA))
qc_build_columns <- function(i, p, x = NULL, width = NULL, every = 256L, min_bytes = 4096) {
  .Call(C_build_columns, i, p, x, width, every, min_bytes)
}

#' Read sets back from the bytes of an index
#'
#' `qc_count()` counts the values of sets from their bytes; `qc_decode()`
#' decodes one set, or values `from` to `to` of it; `qc_decode_sets()` decodes
#' sets into a list. Every offset and width is checked before a byte is read,
#' and bytes that do not hold a set give an error of class
#' `qorvexcore_damage_error`.
#'
#' @param bits The bytes of the sets, a raw vector.
#' @param start The byte offset (from 0) of every set and of the end: an
#'   integer or double vector.
#' @param width The width of each set: a raw, integer or double vector.
#' @param k Positions of sets, from 1 (one for `qc_decode()`).
#' @param type What the values are returned as: `"double"`, `"integer"` or
#'   `"integer64"` (a double vector of class `integer64` holding 64-bit
#'   integers).
#' @param from,to The first and last value to decode, from 1; `NULL` for the
#'   first and the last of the set.
#' @param fail `NULL`, or a function that is called with the error condition
#'   of a read that fails before it is raised, so that a caller may raise its
#'   own in its place without a calling handler on every read.
#' @param integer Whether the counts come as an integer vector, as
#'   [lengths()] gives them, unless one is more than an integer holds.
#' @return `qc_count()`: a double vector, the values of each set (integer
#'   with `integer = TRUE`).
#'   `qc_decode()`: a vector of `type`. `qc_decode_sets()`: a list of them.
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(3L, 5L, 6L, 10L, 17L), c(2L, 2L, 5L)))
#' start <- c(0, cumsum(p$sizes))
#' qc_count(p$bits, start, p$width, 1:2)
#' qc_count(p$bits, start, p$width, 1:2, integer = TRUE)
#' qc_decode(p$bits, start, p$width, 1, "integer")
#' # values 2 to 4 of the first set
#' qc_decode(p$bits, start, p$width, 1, "double", 2, 4)
#' qc_decode_sets(p$bits, start, p$width, 2:1, "integer")
#' # an offset past the end is damage
#' try(qc_decode(p$bits, c(0, 99, 4), p$width, 1))
#' # or the caller's own error
#' try(qc_decode(p$bits, c(0, 99, 4), p$width, 1, fail = function(e) stop("set 1 is damaged")))
qc_decode <- function(bits, start, width, k, type = "double", from = NULL, to = NULL, fail = NULL) {
  .Call(C_decode, bits, start, width, k, type, from, to, fail)
}

#' Decode one set from a file
#'
#' Reads `n` bytes of the file at `path` from byte `offset` (from 0) and then
#' its first `length(header)` bytes, in one open of the file, into memory of
#' the engine's own (not an R vector: one buffer kept from call to call for up
#' to 32 MiB, else freed before the call returns). Unless
#' the file ends first, its first bytes are `header` and the `n` bytes have
#' the Adler-32 `check`, nothing is decoded: the result is then the string
#' `"short"`, `"changed"` or `"checksum"`, so no value of bytes that fail their
#' checks is returned. Otherwise the bytes are decoded as set 1 of the slots
#' `start` (its two offsets in them) and `width`, as by [qc_decode()]. A file
#' that cannot be opened or read gives an error of class
#' `qorvexcore_system_error`.
#'
#' @inheritParams qc_decode
#' @inheritParams qc_read_at
#' @param header The bytes the file must start with (a raw vector).
#' @param check The Adler-32 of the `n` bytes, from 0 to 2^32 - 1.
#' @return A vector of `type`, or one of the strings above.
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(3L, 5L, 6L, 10L, 17L)))
#' path <- tempfile()
#' writeBin(c(as.raw(1:4), p$bits), path)
#' qc_decode_file(path, 4, length(p$bits), as.raw(1:4), qc_adler32(p$bits, 0, length(p$bits)),
#'   c(0, length(p$bits)), p$width, "integer")
#' qc_decode_file(path, 4, length(p$bits), as.raw(1:4), 1, c(0, length(p$bits)), p$width)
#' unlink(path)
qc_decode_file <- function(path, offset, n, header, check, start, width, type = "double", fail = NULL) {
  .Call(C_decode_file, path, offset, n, header, check, start, width, type, fail)
}

#' @rdname qc_decode
#' @export
qc_decode_sets <- function(bits, start, width, k, type = "double", fail = NULL) {
  .Call(C_decode_sets, bits, start, width, k, type, fail)
}

#' @rdname qc_decode
#' @export
qc_count <- function(bits, start, width, k, fail = NULL, integer = FALSE) {
  .Call(C_count, bits, start, width, k, fail, integer)
}

#' One set of an index object, the quick way
#'
#' The values of one set of `x`, an S4 object with the slots of a qorvex
#' index (`bits`, `start`, `width`, `labels` and `type`), by a plain position
#' or name, or `NULL` wherever the caller must decide: `x` is not such an
#' object, `i` is not a single number from 1 to the number of sets or a single
#' ASCII name that is there (the first set of that name), or the set cannot be
#' read. Names are found by their cached strings (an ASCII name, or a UTF-8
#' one among names whose non-ASCII ones are all UTF-8) through a table of the
#' first place of each, kept for the last 8 vectors of names looked up in
#' and made at the second lookup in the same vector. Those vectors are held
#' (not freed) until 8 others have been looked up in.
#'
#' @param x An S4 object with the slots of an index.
#' @param i A number without attributes, or a string.
#' @return `qc_lookup()`: a vector of `x`'s type, or `NULL`.
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(3L, 5L, 6L), c(2L, 2L, 5L)))
#' setClass("sets", slots = c(bits = "raw", start = "numeric", width = "integer",
#'   labels = "character", type = "character"))
#' x <- new("sets", bits = p$bits, start = c(0, cumsum(p$sizes)), width = p$width,
#'   labels = c("a", "b"), type = "integer")
#' qc_lookup(x, 2)
#' qc_lookup(x, "a")
#' is.null(qc_lookup(x, "c"))
#' qc_match_name(c("a", "b", "a"), "a")
#' qc_match_name(c("a", "b"), "c")
qc_lookup <- function(x, i) {
  .Call(C_lookup, x, i)
}

#' @rdname qc_lookup
#' @param labels A character vector of names.
#' @param name One string.
#' @return `qc_match_name()`: the first place of `name` in `labels` as
#'   `which(labels == name)[1]` finds it, 0 where it is not there, or `NA`
#'   where `name` or `labels` hold strings that only R's comparison of
#'   strings across encodings can match (`NA` and `""` among them); as a
#'   double.
#' @export
qc_match_name <- function(labels, name) {
  .Call(C_match_name, labels, name)
}

#' Skip samples of sets
#'
#' The places in the high bits of every `every`-th one and zero of sets `k`,
#' found from their bytes, in the form that [qc_build()] gives them.
#' `qc_samples_part()` lays them out as the part of a file of version 3 that
#' follows the data (see `?qorvex::eliasFanoFile`), in one raw vector: for
#' each set, u32 its values and u32 the zeros of its high bits (0 and 0, and
#' no samples, for one whose bytes hold no set of its width); the samples of
#' each set, its ones then its zeros; the Adler-32 of each piece of `piece`
#' bytes of each set; then u64 the part's bytes and u32 the Adler-32 of the
#' part before that, all little-endian.
#'
#' @inheritParams qc_decode
#' @param every The spacing of the samples, 8 or more.
#' @param piece The bytes of each piece whose Adler-32 is laid out.
#' @return A list as the `samples` of [qc_build()] (empty sets are left out);
#'   for `qc_samples_part()`, a raw vector.
#' @family kernels
#' @export
#' @examples
#' v <- seq(0, 3e5, by = 7)
#' p <- qc_build(list(v))
#' s <- qc_samples(p$bits, c(0, p$sizes), p$width, 1, 256L)
#' identical(s, p$samples)
#' part <- qc_samples_part(p$bits, c(0, p$sizes), p$width, 1)
#' length(part)
qc_samples <- function(bits, start, width, k, every = 256L) {
  .Call(C_samples, bits, start, width, k, every)
}

#' @rdname qc_samples
#' @export
qc_samples_part <- function(bits, start, width, k, every = 256L, piece = 1024) {
  .Call(C_samples_part, bits, start, width, k, every, piece)
}

#' Checksums of the file format
#'
#' `qc_adler32()` gives zlib's Adler-32 of each run of `sizes` bytes of
#' `bytes`, end to end from byte `from` (from 0); `qc_crc32()` zlib's CRC-32
#' (that of gzip and PNG) of `n` bytes from byte `from`.
#'
#' @param bytes A raw vector.
#' @param from The first byte, from 0.
#' @param sizes The bytes of each run.
#' @param n The number of bytes.
#' @return A double vector of checksums (one per run for `qc_adler32()`), each
#'   from 0 to 2^32 - 1.
#' @family kernels
#' @export
#' @examples
#' b <- charToRaw("Wikipedia")
#' qc_adler32(b, 0, length(b)) == 0x11E60398
#' qc_crc32(charToRaw("123456789"), 0, 9) == 0xCBF43926
#' # two runs: "Wiki" and "pedia"
#' qc_adler32(b, 0, c(4, 5))
qc_adler32 <- function(bytes, from, sizes) {
  .Call(C_adler32, bytes, from, sizes)
}

#' @rdname qc_adler32
#' @export
qc_crc32 <- function(bytes, from, n) {
  .Call(C_crc32, bytes, from, n)
}

#' Read bytes of a file at an offset
#'
#' Opens the file, reads `n` bytes from byte `offset` (from 0) with one
#' positional read and closes it again, so that nothing stays open between
#' calls. A file that cannot be opened or read gives an error of class
#' `qorvexcore_system_error` with the system's reason; one that ends before
#' the last byte, an error of class `qorvexcore_damage_error`.
#' `qc_read_u32()` reads `n` little-endian unsigned 32-bit numbers in the
#' same way, into an integer vector (a number of 2^31 or more becomes that
#' number less 2^32, and 2^31 itself `NA`), with the Adler-32 of their bytes.
#'
#' @param path The file, a single string.
#' @param offset The first byte, from 0.
#' @param n The number of bytes; for `qc_read_u32()`, of numbers.
#' @return A raw vector of `n` bytes; for `qc_read_u32()`, a list of `values`,
#'   the integer vector, and `adler`, their bytes' Adler-32.
#' @family kernels
#' @export
#' @examples
#' path <- tempfile()
#' writeBin(as.raw(0:9), path)
#' qc_read_at(path, 3, 4)
#' try(qc_read_at(path, 8, 4))
#' qc_read_u32(path, 0, 2)
#' unlink(path)
qc_read_at <- function(path, offset, n) {
  .Call(C_read_at, path, offset, n)
}

#' @rdname qc_read_at
#' @export
qc_read_u32 <- function(path, offset, n) {
  .Call(C_read_u32, path, offset, n)
}

#' Append bytes to a file
#'
#' Opens the file (which must exist), writes every byte of `bytes` at its end,
#' a piece of at most 2^30 bytes at a time, each write checked, and closes it,
#' so that nothing stays open between calls; unlike [writeBin()], it takes
#' vectors of 2^31 bytes and more, without a copy. A file that cannot be
#' opened, written or closed gives an error of class `qorvexcore_system_error`
#' with the system's reason, such as "No space left on device".
#'
#' @param path The file, a single string.
#' @param bytes A raw vector.
#' @return `NULL`, invisibly.
#' @family kernels
#' @export
#' @examples
#' path <- tempfile()
#' writeBin(as.raw(0:3), path)
#' qc_append(path, as.raw(4:9))
#' readBin(path, raw(), 20)
#' unlink(path)
#' try(qc_append(path, as.raw(1)))
qc_append <- function(path, bytes) {
  invisible(.Call(C_append, path, bytes))
}

#' Byte ranges of raw vectors
#'
#' The ranges of `size` bytes from byte `from` (from 0) of `bytes`, end to
#' end in one raw vector, as `unlist(bytes)[sequence(size, from = from + 1)]`
#' gives them, without joining `bytes` or an index of every byte, and past
#' 2^31 bytes. Every range is checked before anything is allocated: one that
#' does not lie within `bytes` gives an error of class
#' `qorvexcore_argument_error`.
#'
#' @param bytes A raw vector, or a list of raw vectors taken end to end.
#' @param from,size The first byte (from 0) and the number of bytes of each
#'   range: whole numbers, as integer or double vectors of one length.
#' @return A raw vector of `sum(size)` bytes (the one vector of `bytes`
#'   itself where the ranges are all its bytes in order).
#' @family kernels
#' @export
#' @examples
#' b <- as.raw(0:9)
#' qc_gather(b, c(7, 0, 3), c(2, 3, 0))
#' # ranges may repeat and overlap
#' qc_gather(b, c(2, 1), c(3, 3))
#' # vectors end to end, joined
#' qc_gather(list(b, as.raw(10:12)), 0, 13)
#' try(qc_gather(b, 8, 3))
qc_gather <- function(bytes, from, size) {
  .Call(C_gather, bytes, from, size)
}

#' @rdname qc_gather
#' @description `qc_join()` takes sets `k` of indexes end to end, from their
#'   slots in one pass: `list(bits, start, width, counts, big)`, the slots of
#'   the sets as an index keeps them (offsets integer while they fit, widths
#'   raw while each fits a byte), the number of sets taken from each index and
#'   the positions of the sets of more than `min_bytes` bytes. It gives `NULL`
#'   where a slot, or a set taken, is not sound as `qc_sound()` takes it, for
#'   the caller's checks to say what is wrong. `qc_sound()` is `TRUE` where
#'   every set of an index's slots has whole offsets in order within its
#'   bytes, from 0 to the last byte, and a width from 0 that leaves room for
#'   one value in its bytes.
#' @param bits,start,width Lists of the slots of indexes (for `qc_sound()`,
#'   the slots of one index): the bytes, the offsets and the widths.
#' @param k Positions (from 1) of the sets in the indexes end to end, `NA`
#'   for an empty set; `NULL` for every set.
#' @param min_bytes The size above which a set's position is in `big`.
#' @export
#' @examples
#' # the second set of one index, then every set of another
#' a <- qc_build(list(1:3, c(4L, 9L)), NULL, 256L, 4096)
#' slots <- function(p) list(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width))
#' s <- list(slots(a), slots(a))
#' qc_join(lapply(s, `[[`, 1), lapply(s, `[[`, 2), lapply(s, `[[`, 3), c(2, NA, 3), 4096)
#' qc_sound(a$bits, c(0, cumsum(a$sizes)), as.raw(a$width))
qc_join <- function(bits, start, width, k, min_bytes) {
  .Call(C_join, bits, start, width, k, min_bytes)
}

#' @rdname qc_gather
#' @export
qc_sound <- function(bits, start, width) {
  .Call(C_sound, bits, start, width)
}

#' A file's directory
#'
#' `qc_directory()` checks every set of an index's slots (its offsets and
#' width, and that its bytes can hold a set of that width), divides the sets
#' into blocks and lays out the directory of a qorvex index file in one raw
#' vector: the size of each set (u32), its width (one byte when `width` is
#' raw, else a u32), the number of sets of each block (u32), the Adler-32 of
#' each block's bytes (u32) and the names, each in UTF-8 and ended by a zero
#' byte, a missing name as the byte `FF`; numbers little-endian. With
#' `compact = TRUE`, the sizes follow the blocks instead, before the names,
#' as LEB128 varints (7 bits a byte from the least significant, the high bit
#' set on every byte but the last, 1 to 5 bytes). A set of more
#' than `block_bytes` bytes is a block of its own; smaller sets run on in one
#' block until their bytes pass a multiple of `block_bytes`, or it holds
#' `block_sets` sets. With `keep = FALSE`, the directory is laid out a piece
#' at a time to sum its CRC-32, and not kept; `qc_directory_pieces()` then
#' lays it out again from the same slots and the blocks it returned, handing
#' it to `put()` in raw vectors of `piece_bytes` bytes (the last one shorter;
#' one empty vector for an empty directory), so that a file's directory is
#' written without being held whole. `put()` is handed the same vector each
#' time, so it copies what it keeps. `qc_dir_fields()` reads those fields back from the
#' directory's bytes, checking that they agree with each other and with the
#' header's counts.
#'
#' Names must be valid UTF-8 (or latin1, which is translated); a string in
#' the native encoding is taken as UTF-8, so a caller in another locale
#' translates those first. A name that is not valid UTF-8 gives an error of
#' class `qorvexcore_value_error` whose message starts with its position,
#' "`labels[k]`"; damaged sets and damaged fields give `qorvexcore_damage_error`.
#'
#' @inheritParams qc_decode
#' @param labels The names of the sets (a character vector), or `NULL`.
#' @param block_bytes,block_sets The bytes and the sets of a block of small
#'   sets.
#' @param keep Whether to return the directory's bytes (else `NULL`).
#' @param compact Whether the sizes are varints (else u32).
#' @param counts,checks The blocks' numbers of sets and Adler-32 (as signed
#'   integers), from `qc_directory()`.
#' @param put A function of one raw vector, called for each piece in order.
#' @param piece_bytes The bytes of a piece.
#' @param bytes The directory's bytes.
#' @param m,wb,blocks,names,data The header's counts: sets, bytes per width
#'   (1 or 4), blocks, bytes of names (with those of the sizes where
#'   `compact`) and bytes of data.
#' @param named Whether the sets have names.
#' @return `qc_directory()`: a list of `directory` (the raw vector, or `NULL`),
#'   `blocks` and `names` (the number of blocks and the bytes of the names,
#'   with those of the sizes where `compact`), `crc` (the CRC-32 of the
#'   directory), `bytes` (its size), and `counts` and `checks` (each block's
#'   number of sets and Adler-32, as signed integers). `qc_directory_pieces()`:
#'   `NULL`.
#'   `qc_dir_fields()`: a list of `start` (the byte offset of every set and of
#'   the end, integer while the data has fewer than 2^31 bytes), `width` (raw
#'   or integer), `labels` (`NULL` without names, else marked UTF-8 where not
#'   ASCII, with `NA` for a missing name), `block_first` (the first set of
#'   each block, from 1, and `m + 1`), `block_check` (each block's Adler-32
#'   as a signed integer) and `unfit`, the first set (from 1) whose bytes
#'   cannot hold one value of its width, or 0: the directory is sound without
#'   it, but a read of that set is not; and `largest`, the most bytes of a
#'   set (0 without sets).
#' @family kernels
#' @export
#' @examples
#' p <- qc_build(list(c(3L, 5L, 6L, 10L, 17L), c(2L, 2L, 5L)))
#' d <- qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c("stop", "go"))
#' d$directory
#' str(qc_dir_fields(d$directory, 2, 1, d$blocks, d$names, length(p$bits), TRUE))
#' # a name that is not UTF-8 is refused by its position
#' try(qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c("a", "\xff")))
#' # the same bytes in pieces of 4
#' d <- qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c("stop", "go"), keep = FALSE)
#' pieces <- list()
#' qc_directory_pieces(c(0, cumsum(p$sizes)), as.raw(p$width), c("stop", "go"), d$counts, d$checks,
#'   function(b) pieces[[length(pieces) + 1]] <<- b, 4)
#' whole <- qc_directory(p$bits, c(0, cumsum(p$sizes)), as.raw(p$width), c("stop", "go"))
#' identical(unlist(pieces), whole$directory)
qc_directory <- function(bits, start, width, labels = NULL, block_bytes = 512, block_sets = 4096, fail = NULL,
                         keep = TRUE, compact = FALSE) {
  .Call(C_directory, bits, start, width, labels, block_bytes, block_sets, fail, keep, compact)
}

#' @rdname qc_directory
#' @export
qc_directory_pieces <- function(start, width, labels, counts, checks, put, piece_bytes = 65536, compact = FALSE) {
  .Call(C_directory_pieces, start, width, labels, counts, checks, put, piece_bytes, compact)
}

#' @rdname qc_directory
#' @export
qc_dir_fields <- function(bytes, m, wb, blocks, names, data, named, compact = FALSE) {
  .Call(C_dir_fields, bytes, m, wb, blocks, names, data, named, compact)
}

#' The engine's number of threads
#'
#' Decoding a long stretch of a set (a million values or so and more),
#' checking the checksum of a large block, reading many bytes of a file and
#' reading ahead the scattered pieces of a file that an AND's lookups need are
#' divided among threads. By default the engine uses half the machine's
#' logical cores, at most `OMP_THREAD_LIMIT` where that is set and at most 2
#' where `_R_CHECK_LIMIT_CORES_` is set (as `R CMD check --as-cran` does).
#' The threads never call R. Where the engine is built with OpenMP, they are
#' OpenMP's, kept from one call to the next; a process forked after they were
#' started (as `parallel::mclapply()` forks) starts threads of its own.
#'
#' @param n The number of threads from now on, a whole number from 1 to 1024,
#'   or `NULL` to leave it as it is.
#' @return The number of threads before the call.
#' @family kernels
#' @export
#' @examples
#' old <- qc_threads(1)
#' qc_threads()
#' qc_threads(old)
qc_threads <- function(n = NULL) {
  .Call(C_threads, n)
}
