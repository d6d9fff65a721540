# The packed index on disk: the file layout, its checksums, writing a file
# safely, opening files as one index whose sets are read as they are asked
# for, and reading them whole.

#' The packed index on disk
#'
#' `eliasFanoWrite()` writes a [qorvex_index] to a file. `eliasFanoOpen()`
#' opens one or more such files as one index, of class `qorvex_file_index`,
#' without reading the sets: it reads what it needs to find a set (the
#' counts, sizes, widths, names and checksums), and each access reads only the
#' bytes of the sets it needs. `eliasFanoRead()` reads the files whole into
#' the in-memory index; for one file, it is `identical()` to the index that was
#' written.
#'
#' An opened index is used like the in-memory one: `length()`, `names()`,
#' `ix[[k]]`, `ix$name`, `ix[i]` (an in-memory [qorvex_index] of those sets;
#' `ix[]` reads them all), `lengths()`, `as.list()`, `unlist()`, `str()`,
#' `print()`, `head()`, `tail()`, `rev()`, `lapply()` and its kin. It cannot
#' be changed: read it with `ix[]` first. It holds the paths of its files,
#' not open connections, so it can be saved or sent to the workers of a
#' `parallel` cluster, which read the same files; any number of R processes
#' may read one file at once. No connection stays open once a call returns:
#' each read takes the bytes it needs with one positional read and then the
#' file's header, to check it, each time opening and closing the file within
#' the call (the directory is already in memory).
#'
#' @section A file that changes:
#' An opened index reads the files as they were when it was opened, or not at
#' all. A file that has been replaced or written again since (even in place,
#' even with the same sets) has another header, and every read of it, in any
#' R process, after any other reads, gives an error of class
#' `qorvex_file_changed` (which inherits from `qorvex_damaged_file`) naming
#' the file: "... has changed since it was opened: open it again to read it."
#' Opening reads the file's size, header and directory in turn; a file
#' replaced meanwhile, which would look damaged, gives an error of the same
#' class: "... changed while it was being opened: open it again." (so does
#' `eliasFanoRead()`, which opens the files first).
#' A file that is gone or cannot be read gives an error of class
#' `qorvex_read_error` with the system's reason. A file shorter than when it
#' was opened gives an error of class `qorvex_damaged_file`, "... is not a
#' valid qorvex index file: it is shorter than when it was opened.", to every
#' read of bytes that it no longer holds and to every query that would answer
#' from what earlier queries kept (below); the bytes that it still holds,
#' unchanged under their checksums, read as before. A query on
#' a set of more than 4 kB of a file of version 3 or 4 reads the pieces of 1024
#' bytes that it needs, with the set's skip samples that opening read, checks
#' each piece, and keeps the pieces it read for the next queries (up to 64
#' MiB of them in a session, the least recently used dropped first; see
#' `qorvexcore::qc_kept_pieces()`). Other queries on such sets (those of a
#' file of version 2, and an AND or OR of more than 16 sets) keep the large
#' sets they read, with
#' their skip samples, in memory for the next queries. Kept pieces and sets
#' answer only while their file has the header and at least the bytes it had
#' when it was opened.
#'
#' @section Writing:
#' The file is written to a temporary file in the same folder and moved into
#' place once complete. An existing file is replaced only with `overwrite =
#' TRUE`, by a rename, which needs only the folder to be writable: a file
#' without write permission is replaced too; a FIFO, a device or a socket is
#' not replaced, but refused with an error. Without it, the file is linked into place by a hard
#' link, which the system refuses where the name exists: of several writers
#' racing to one new path, one succeeds and the others get an error of class
#' `qorvex_file_exists`. Where hard links cannot be made (some file systems,
#' such as FAT), the name is checked and the file renamed into place, and a
#' writer racing another may then replace its file unseen. A symbolic link at
#' `path` is written through, as by [writeBin()]: the last target of its chain
#' is replaced, or created if it is missing; a link exists as far as
#' `overwrite` goes, even where its target does not.
#'
#' Every step is checked: the opening of the temporary file, each write (a
#' short write is an error, not a warning), its closing (which hands R's
#' buffer to the system), its size against the size its header describes, and
#' the rename. A failure stops with an error of class `qorvex_write_error`
#' (which inherits from `qorvex_file_error`) that names `path` and gives the
#' system's reason, such as "No space left on device" or "Permission denied";
#' the temporary file is removed, and any file at `path` is left byte for byte
#' as it was. R has no way to force a file to the disk (no `fsync()`), so the
#' file is moved into place once the system holds all its bytes; a crash of
#' the system soon after may still lose them.
#'
#' Names are written in UTF-8, converted from their declared encoding; a name
#' that is not valid text (such as `"bad\xff\xfe"` in a UTF-8 session, or one
#' of encoding `"bytes"`) is refused with an error naming it, never rewritten.
#'
#' @section Checks:
#' Every byte of the file is covered by a checksum: the header by its own, the
#' directory (sizes, widths, blocks and names) by a CRC-32 that is checked
#' when the file is opened, and the sets in blocks of about 512 bytes (a larger set is
#' a block of its own), each checked when it is read. From version 3, the skip
#' samples of the sets of more than 4096 bytes are covered by an Adler-32
#' that is checked when the file is opened, and those sets also by pieces of
#' 1024 bytes, which a query checks as it reads them. Every single flipped bit in
#' the bytes that a read or a query takes is found before a value is
#' returned; a query on a large set does not read, and so does not check, the
#' pieces of the set that its answer does not need. A file that is truncated or grown, of
#' another format or version, or whose header claims sizes that do not add up
#' to the file's size, gets an error of class `qorvex_damaged_file` (which
#' inherits from `qorvex_damaged_index`) before anything is allocated. No
#' byte of the file is ever given to `unserialize()`. Every damage read from
#' a file, by a list function or a query, has that class too (a block that
#' fails its checksum, or a set that matches it but does not decode, as in a
#' file written from a damaged index) and names the call as written. A set
#' that does not decode is named by its place in the opened index; a block or
#' piece that fails its checksum, by the file, which the error names, and the
#' place there of the block's first set. An index that `eliasFanoRead()`
#' returns is in memory: a set of it that does not decode (its bytes under
#' valid checksums) gives the in-memory index's error of class
#' `qorvex_damaged_index` when it is read.
#'
#' @section The format, versions 2 to 4:
#' All numbers are unsigned little-endian integers: u32 of 4 bytes and u64 of
#' 8. A file is a 72-byte header, a directory and the data. Files are written
#' in version 4; earlier versions of qorvex wrote version 2, and version 3 for
#' files with a set of more than 4096 bytes. All three are read. Version 3
#' adds the skip samples of those sets after the data; version 4 has them
#' too, and stores the sets' sizes in the directory as varints.
#'
#' | offset | bytes | field |
#' |---:|---:|---|
#' | 0 | 8 | magic number: `89 51 56 58 0D 0A 1A 0A` |
#' | 8 | 4 | u32 format version: 2, 3 or 4 |
#' | 12 | 4 | u32 type of the sets: 0 double, 1 integer, 2 integer64 |
#' | 16 | 4 | u32 bytes per width, `wb`: 1 or 4 |
#' | 20 | 4 | u32 1 when the sets have names, else 0 |
#' | 24 | 8 | u64 number of sets, `m` |
#' | 32 | 8 | u64 number of blocks, `b` |
#' | 40 | 8 | u64 bytes of names, `N` (in version 4, with the sizes) |
#' | 48 | 8 | u64 bytes of data, `D` (from version 3, with the skip samples) |
#' | 56 | 8 | file id: 8 bytes that differ between writes |
#' | 64 | 4 | u32 CRC-32 of the directory |
#' | 68 | 4 | u32 Adler-32 of bytes 0 to 67 |
#'
#' The directory follows at byte 72. In versions 2 and 3, it holds the size
#' in bytes of each set (`m` u32; a set holds fewer than 2^32 bits, so its
#' size fits), the width of each set (`m` integers of `wb` bytes), the blocks
#' (`b` u32: the number of sets in each block, at least 1; then `b` u32: the
#' Adler-32 of each block's bytes) and the names (`N` bytes: each name in
#' UTF-8 followed by a zero byte, and a missing name as the single byte `FF`;
#' none when the sets have no names). In version 4, it holds the widths and
#' the blocks as before, then the size of each set as a varint (LEB128: 7
#' bits a byte from the least significant, the high bit set on every byte but
#' the last, in 1 to 5 bytes and none longer than needed), then the names:
#' `N` bytes for the sizes and the names together.
#' The data follows the directory: the bytes of every set end to end, laid out
#' as in memory (see [eliasFanoIndex()]); the blocks divide the sets, in
#' order, into runs that follow each other. The file holds
#' `72 + 4 m + wb m + 8 b + N + D` bytes in versions 2 and 3, and
#' `72 + wb m + 8 b + N + D` in version 4.
#'
#' From version 3 the skip samples follow the sets' bytes, for the `L` sets of
#' more than 4096 bytes in order: for each, u32 `n`, its number of values,
#' and u32 `z`, the zeros of its high bits before its last one (both 0 for a
#' set that holds no valid set, which has no samples); then for each, its
#' samples: `ceiling(n / 256)` u32, the places (from 0) in its high bits of
#' its ones 0, 256, 512, ..., and `ceiling(z / 256)` u32, those of its zeros
#' 0, 256, ...; then for each, the u32 Adler-32 of each piece of 1024 of its
#' bytes (the last one shorter), `ceiling(size / 1024)` of them; then u64, the
#' bytes of this part including these last 12; then u32, the Adler-32 of the
#' part before that u64. A file of version 4 without such a set ends with
#' only those 12 bytes (the size 12 and the Adler-32 of nothing, 1); version
#' 3 was written only with one. CRC-32 is zlib's (that of gzip and
#' PNG). Adler-32 is zlib's too: `A = 1 + sum of the bytes`, `B = sum of A
#' after each byte`, both modulo 65521, and the checksum is `B * 65536 + A`.
#'
#' @param ix A [qorvex_index] (or an opened index, which is read whole first).
#' @param path The file to write: a single string.
#' @param overwrite Whether to replace a file that exists at `path`.
#' @param paths The files to open: a character vector of one or more paths.
#'   Their sets come in the order of the files; their type is the one they
#'   share, else double, and their names are `""` in files without names once
#'   any file has names.
#' @return `eliasFanoWrite()` returns `path`, invisibly. `eliasFanoOpen()`
#'   returns an object of class `qorvex_file_index`; `eliasFanoRead()` a
#'   [qorvex_index].
#' @name eliasFanoFile
#' @aliases qorvex_file_index-class
#' @examples
#' ix <- eliasFanoIndex(list(stop = c(3L, 5L, 6L, 10L, 17L), go = c(2L, 2L, 5L)))
#' path <- tempfile(fileext = ".qvx")
#' # write the index to a file
#' eliasFanoWrite(ix, path)
#' # open it without reading its sets, and read one
#' ixf <- eliasFanoOpen(path)
#' ixf[["go"]]
#' # read some sets into an in-memory index
#' ixf["stop"]
#' # the file read whole is the index that was written
#' identical(eliasFanoRead(path), ix)
#' # a file that exists is replaced only when asked to
#' try(eliasFanoWrite(ix, path))
NULL

# width and labels take what they take in the in-memory index (whose class
# unions this file may be loaded before); set_count() checks them.
setClass("qorvex_file_index", contains = "qorvex_sets", slots = c(
  bits = "raw", start = "numeric", width = "ANY", labels = "ANY",
  type = "character", paths = "character", keys = "character", headers = "raw",
  data_at = "numeric", data_base = "numeric", file_first = "numeric",
  block_first = "integer", block_check = "integer", block_hint = "integer", file_bytes = "numeric",
  samples = "list", piece_check = "integer"
))

# The opened index keeps the in-memory index's slots for what it shares with
# it, so that the helpers that resolve subscripts read it as they read that:
# start: the byte offset of each set and of the end, as if the files' data
#        were end to end; width, labels, type: as in memory; bits: empty.
# Per file: paths, keys (its path and file id, which name the sets that
# queries keep), headers (72 bytes each), data_at (where the data starts),
# data_base (its offset in `start`) and file_first (the sets before it). Per
# block: block_first (its first set, and m + 1 at the end) and block_check
# (its Adler-32, as a signed integer); and block_hint: the block of every
# `hint_sets`-th set, from the first. For the large sets of files of version
# 3: samples, their skip samples as in memory (with piece_at, the first of
# each set's piece checksums), whose `pos` holds every number that the files
# store after their data, and piece_check, the same numbers, in which the
# piece checksums lie.

# Layout ------------------------------------------------------------------

#' @importFrom qorvexcore qc_decode_file qc_directory qc_directory_pieces qc_dir_fields qc_read_u32
#' @importFrom qorvexcore qc_samples_part
NULL

file_magic <- as.raw(c(0x89, 0x51, 0x56, 0x58, 0x0d, 0x0a, 0x1a, 0x0a))
# Files are written in version 4: the directory's set sizes are varints, and
# the skip samples and piece checksums of the sets of more than `sample_bytes`
# bytes follow the data, as in version 3. Versions 2 and 3 are read too.
file_version <- 4L
header_bytes <- 72L
# Version 3 checks the bytes of each large set in pieces of this many.
file_set_piece <- 1024
# Runs of small sets are checked in blocks of about this many bytes and sets.
file_block_bytes <- 512
file_block_sets <- 4096
# The directory is written in pieces of this many bytes.
file_piece_bytes <- 2^16
# Reads of many sets take about this many bytes at a time.
file_read_bytes <- 2^24
# Reads of many sets take at most this many at a time.
file_chunk_sets <- 65536L
# The opened index keeps the block of one set in this many.
hint_sets <- 64L

u32 <- function(x) {
  x <- as.double(x)
  writeBin(as.integer(ifelse(x >= 2^31, x - 2^32, x)), raw(), size = 4L, endian = "little")
}

u64 <- function(x) {
  x <- as.double(x)
  high <- x %/% 2^32
  u32(rbind(x - high * 2^32, high))
}

# Unsigned numbers from little-endian bytes (u64 as doubles, exact below 2^53;
# NA where a u64 is 2^53 or more).
read_u32 <- function(bytes) {
  v <- readBin(bytes, "integer", n = length(bytes) %/% 4L, size = 4L, endian = "little")
  v + ifelse(v < 0L, 2^32, 0)
}

read_u64 <- function(bytes) {
  halves <- matrix(read_u32(bytes), 2L)
  out <- halves[2L, ] * 2^32 + halves[1L, ]
  out[halves[2L, ] >= 2^21] <- NA
  out
}

# Names for the engine, which takes a string of the native encoding as UTF-8:
# in a session of another encoding, those are translated first, and a name
# that does not translate is refused, not rewritten.
utf8_names <- function(labels, call) {
  if (is.null(labels) || l10n_info()[["UTF-8"]]) return(labels)
  native <- Encoding(labels) == "unknown"
  u <- labels
  u[native] <- iconv(labels[native], "", "UTF-8")
  bad <- which(native & !is.na(labels) & is.na(u))
  if (length(bad) > 0L) bad_name(labels, bad[1], call)
  u
}

# Name k is not text in its encoding (enc2utf8() would turn the bytes FF FE
# into the text "<ff><fe>", so nothing is rewritten).
bad_name <- function(labels, k, call) {
  if (Encoding(labels[k]) == "bytes" && validUTF8(labels[k])) {
    stop_bad_argument(sprintf(
      "`names(ix)` must be text of a known encoding, but element %d (%s) is of encoding \"bytes\".", k,
      escaped(labels[k])
    ), call)
  }
  stop_bad_argument(sprintf(
    "`names(ix)` must be valid UTF-8 text, but element %d (%s) is not.", k, escaped(labels[k])
  ), call)
}

# A string quoted, with its bytes outside printable ASCII as \xNN.
escaped <- function(s) {
  b <- charToRaw(s)
  shown <- paste0("\\x", as.character(b))
  plain <- b >= as.raw(0x20) & b < as.raw(0x7f)
  shown[plain] <- strsplit(rawToChar(b[plain]), "")[[1L]]
  paste0("\"", paste(shown, collapse = ""), "\"")
}

# The header and directory of index x of m sets. The engine checks every set
# (its offsets, its width and that its bytes can hold a set of that width: a
# set that cannot is damage, which the file's checksums would otherwise seal
# in), divides them into blocks with their checksums and sums the directory's
# CRC-32 without keeping it; `directory(put)` lays it out again and hands it
# to put() in pieces of `file_piece_bytes`, so that it is never held whole.
file_parts <- function(x, m, call) {
  bits <- attr(x, "bits")
  labels <- utf8_names(set_labels(x), call)
  d <- qc_directory(bits, attr(x, "start"), attr(x, "width"), labels, file_block_bytes, file_block_sets,
    function(e) directory_failed(e, labels, call), keep = FALSE, compact = TRUE)
  wb <- if (is.raw(attr(x, "width"))) 1L else 4L
  type <- match(attr(x, "type"), index_types) - 1L
  stamp <- c(Sys.getpid(), (as.numeric(Sys.time()) * 1e6) %% 2^32)
  samples <- samples_part(x, large_of(attr(x, "start"), cumsum(c(1L, d$counts))), call)
  head <- c(
    file_magic, u32(c(file_version, type, wb, !is.null(labels))),
    u64(c(m, d$blocks, d$names, length(bits) + length(samples[[1L]]))), u32(stamp), u32(d$crc)
  )
  directory <- function(put) {
    qc_directory_pieces(attr(x, "start"), attr(x, "width"), labels, d$counts, d$checks, put, file_piece_bytes,
      compact = TRUE)
  }
  list(header = c(head, u32(engine(qc_adler32(head, 0, length(head)), call))), directory = directory,
    directory_bytes = d$bytes, samples = samples)
}

# The part that follows the data: for the sets of more than `sample_bytes`
# bytes, their values and zeros, their skip samples and the Adler-32 of their
# pieces; then its size and its Adler-32 (as one raw vector in a list; 12
# bytes where no set is that large). A set whose samples cannot be found,
# which its read will find damaged, has none: 0 values and 0 zeros.
samples_part <- function(x, big, call) {
  list(engine(qc_samples_part(attr(x, "bits"), attr(x, "start"), attr(x, "width"), big, sample_every,
    file_set_piece), call))
}

# The engine's errors for a name that is not UTF-8, which it names by its
# position, and for a directory larger than a file holds, in the words of
# eliasFanoWrite().
directory_failed <- function(e, labels, call) {
  msg <- conditionMessage(e)
  k <- regmatches(msg, regexec("^`labels\\[([0-9]+)\\]`", msg))[[1L]]
  if (length(k) == 2L) bad_name(labels, as.integer(k[2L]), call)
  bytes <- regmatches(msg, regexec("^the directory would take ([0-9]+) bytes", msg))[[1L]]
  if (length(bytes) == 2L) {
    stop_bad_argument(sprintf(
      "`ix` needs a directory of %s bytes (its sizes, widths and names), but a file holds at most 2^31 - 1.",
      bytes[2L]
    ), call)
  }
  engine_error(e, call)
}

# Writing -----------------------------------------------------------------

#' @rdname eliasFanoFile
#' @export
eliasFanoWrite <- function(ix, path, overwrite = FALSE) {
  call <- sys.call()
  if (is_file_index(ix)) ix <- file_take(ix, seq_len(file_count(ix, call)), call)
  ix <- as_index(ix, call)
  # the slots here (before the engine reads them), each set as the engine lays
  # out the directory
  m <- set_count(ix, call)
  parts <- file_parts(ix, m, call)
  if (!(is.character(path) && length(path) == 1L && !is.na(path) && nzchar(path))) {
    stop_bad_argument(sprintf("`path` must be a single file path, but is %s.", what_is(path)), call)
  }
  if (!(isTRUE(overwrite) || isFALSE(overwrite))) {
    stop_bad_argument(sprintf("`overwrite` must be TRUE or FALSE, but is %s.", what_is(overwrite)), call)
  }
  native_path(path, "`path`", call)
  # a name that ends in a slash is a folder's, which the rename would refuse
  # only once the whole file is written
  if (grepl("/$", path)) {
    stop_bad_argument(sprintf("`path` must name a file, but \"%s\" ends in a slash.", path), call)
  }
  full <- path.expand(path)
  # a link is written through, as by the system's open(): the last target of
  # a chain of links is replaced or created, and a dangling link exists as far
  # as `overwrite` goes
  exists_error <- function() {
    stop_file_system(sprintf(
      "`path` must not exist unless `overwrite = TRUE`, but \"%s\" exists.", path
    ), call, "qorvex_file_exists")
  }
  linked <- is_link(full)
  if (linked && !overwrite) exists_error()
  if (linked) full <- link_target(full, path, call)
  folder <- dirname(full)
  if (!dir.exists(folder)) {
    shown <- if (linked) folder else dirname(path)
    stop_bad_argument(sprintf("`path` must be in a folder that exists, but \"%s\" does not.", shown), call)
  }
  if (dir.exists(full)) {
    stop_bad_argument(sprintf("`path` must name a file, but \"%s\" is a folder.", path), call)
  }
  if (!overwrite && file.exists(full)) exists_error()
  # a FIFO, a device or a socket is not replaced by a regular file
  if (file.exists(full) && !regular_file(full)) {
    stop_bad_argument(sprintf("`path` must name a regular file, but \"%s\" is not one.", path), call)
  }
  # a short temporary name: one made from the file's could be longer than the
  # folder takes
  temp <- tempfile(".qorvex-", tmpdir = folder, fileext = ".part")
  on.exit(unlink(temp), add = TRUE)
  write_file(temp, parts, attr(ix, "bits"), path, call)
  # a hard link to a new name fails where the name exists, so of writers
  # racing to one path, one wins; where the link cannot be made (a file system
  # without hard links), the check and the rename below leave a gap
  if (!overwrite) {
    if (link_new(temp, full)) return(invisible(path))
    if (file.exists(full) || is_link(full)) exists_error()
  }
  # a file replaced keeps its permissions
  if (file.exists(full)) Sys.chmod(temp, file.mode(full), use_umask = FALSE)
  reason <- system_reason(file.rename(temp, full))
  if (!isTRUE(reason$value)) write_failed(path, reason$reason %||% "it could not be moved into place", call)
  invisible(path)
}

# Whether the file at `full` is a regular file, as the engine finds it (it
# refuses other files at once, without waiting on a FIFO); one that cannot be
# read counts as one.
regular_file <- function(full) {
  tryCatch({
    qc_read_at(full, 0, 0)
    TRUE
  }, qorvexcore_error = function(e) !grepl("not a regular file", conditionMessage(e), fixed = TRUE))
}

# TRUE once `temp` is also the new file `full`; FALSE where `full` exists or
# the system makes no hard link there.
link_new <- function(temp, full) isTRUE(system_reason(file.link(temp, full))$value)

is_link <- function(full) {
  target <- Sys.readlink(full)
  !is.na(target) && nzchar(target)
}

# The last target of the chain of links at `full`, which need not exist.
link_target <- function(full, path, call) {
  for (hop in 1:40) {
    if (!is_link(full)) return(full)
    target <- Sys.readlink(full)
    full <- if (startsWith(target, "/")) target else file.path(dirname(full), target)
  }
  write_failed(path, "its links form a loop", call)
}

# Writes the file to `temp`, checking each step: a short write, a failure to
# close (which flushes R's buffer to the system) and the size of the file
# against its header's. Base R has no fsync(), so the file is in the system's
# hands, not necessarily on the disk, when it is renamed into place. Errors
# name the user's `path`, never `temp`.
write_file <- function(temp, parts, bits, path, call) {
  opened <- system_reason(file(temp, "wb", raw = TRUE))
  if (is.null(opened$value)) write_failed(path, opened$reason, call)
  con <- opened$value
  open <- TRUE
  on.exit(if (open) close(con), add = TRUE)
  put <- function(bytes) {
    reason <- write_bytes(con, bytes)
    if (!is.null(reason)) {
      open <<- FALSE
      close(con)
      write_failed(path, write_reason(temp, reason), call)
    }
  }
  # writeBin() takes fewer than 2^31 bytes at a time; more are appended by
  # the engine once the connection is closed; either way without a copy
  n <- length(bits)
  put(parts$header)
  parts$directory(put)
  if (n < 2^31) {
    put(bits)
    for (bytes in parts$samples) put(bytes)
  }
  open <- FALSE
  closed <- system_reason(close(con))
  if (!is.null(closed$reason)) write_failed(path, closed$reason, call)
  if (n >= 2^31) {
    for (bytes in c(list(bits), parts$samples)) {
      tryCatch(qc_append(temp, bytes), qorvexcore_error = function(e) {
        write_failed(path, sub("^cannot [a-z ]+: ", "", conditionMessage(e)), call)
      })
    }
  }
  described <- header_bytes + parts$directory_bytes + n + sum(lengths(parts$samples))
  size <- file.size(temp)
  if (!identical(size, as.double(described))) {
    write_failed(path, sprintf("the file written has %.0f bytes, but its header describes %.0f", size, described), call)
  }
}

# NULL once `bytes` are written to `con`, else the reason they were not.
write_bytes <- function(con, bytes) {
  reason <- system_reason(writeBin(bytes, con))$reason
  if (identical(reason, "problem writing to connection")) "the system took only part of it" else reason
}

# R's warning for a short write does not say why, but a failure to flush does:
# one more byte appended and flushed gives the system's reason where the
# failure lasts (a full disk, a file too large); else `reason` stands.
write_reason <- function(temp, reason) {
  opened <- system_reason(file(temp, "ab", raw = TRUE))
  if (is.null(opened$value)) return(opened$reason %||% reason)
  system_reason(writeBin(as.raw(0L), opened$value))
  system_reason(close(opened$value))$reason %||% reason
}

# The value of `expr`, and the system's reason from its warning or error (the
# text after R's own words, which name the temporary file).
system_reason <- function(expr) {
  reason <- NULL
  keep <- function(cnd) {
    msg <- conditionMessage(cnd)
    msg <- sub("^.*, reason '(.*)'$", "\\1", msg)
    msg <- sub("^(cannot open file '.*'|Problem closing connection): *", "", msg)
    if (is.null(reason) || reason == "cannot open the connection") reason <<- msg
  }
  value <- tryCatch(withCallingHandlers(expr, warning = function(w) {
    keep(w)
    invokeRestart("muffleWarning")
  }), error = function(e) {
    keep(e)
    NULL
  })
  list(value = value, reason = reason)
}

write_failed <- function(path, reason, call) {
  stop_file_system(sprintf("\"%s\" cannot be written: %s.", path, sub("[.]$", "", reason)), call, "qorvex_write_error")
}

# Opening -----------------------------------------------------------------

file_error <- function(path, what, call) {
  stop_damaged_file(sprintf("\"%s\" is not a valid qorvex index file: %s.", path, what), call)
}

# The engine reads a file by path with one positional read and closes it
# within the call, so no connection outlives a call. A read of file f of x
# reads the bytes it needs and then the header, which must be the one it was
# opened with: a file replaced before or during the read is found.

# n bytes of file `path` from byte `at`; `x` and `f`, where given, say which
# opened file it is, whose header is then compared when the file ends early.
file_read <- function(path, at, n, call, x = NULL, f = NULL) {
  withCallingHandlers(qc_read_at(path, at, n), qorvexcore_error = function(e) read_failed_file(e, path, call, x, f))
}

read_failed_file <- function(e, path, call, x = NULL, f = NULL) {
  if (inherits(e, "qorvexcore_system_error")) {
    reason <- sub("^cannot [a-z ]+: ", "", conditionMessage(e))
    stop_file_system(sprintf("\"%s\" cannot be read: %s.", path, sub("[.]$", "", reason)),
      call, "qorvex_read_error")
  }
  if (!is.null(x)) file_unchanged(x, f, call)
  file_error(path, "it is shorter than when it was opened", call)
}

# The header file f of x was opened with.
opened_header <- function(x, f) {
  opened <- attr(x, "headers")
  if (length(opened) != header_bytes) opened <- opened[(f - 1L) * header_bytes + seq_len(header_bytes)]
  opened
}

# Stops unless file f of x has the header it was opened with (or `head`, where
# it is already read).
file_unchanged <- function(x, f, call, head = file_read(attr(x, "paths")[f], 0, header_bytes, call)) {
  if (!identical(head, opened_header(x, f))) file_changed(x, f, call)
}

file_changed <- function(x, f, call) {
  stop_damaged_file(sprintf("\"%s\" has changed since it was opened: open it again to read it.", attr(x, "paths")[f]),
    call, "qorvex_file_changed")
}

# Stops unless file f of x still has the header it was opened with and all
# its bytes, both checked by the engine in one call; the reads above name
# what differs.
file_kept <- function(x, f, call) {
  state <- file_state(x, f)
  if (identical(state, 0L)) return(invisible())
  file_unchanged(x, f, call)
  if (identical(state, 2L)) file_error(attr(x, "paths")[f], "it is shorter than when it was opened", call)
}

# The state of file f of x, as qc_file_state() gives it: 0 where it has the
# header and at least the bytes it had when it was opened; NULL where the
# slots cannot tell.
file_state <- function(x, f) {
  head <- opened_header(x, f)
  size <- attr(x, "file_bytes")[f]
  if (is.raw(head) && length(head) == header_bytes && isTRUE(size >= 0 && size == trunc(size))) {
    qc_file_state(attr(x, "paths")[f], head, size)
  }
}

# n bytes of the data of file f of x from byte `from` of `start`, then its
# header, which must be the one it was opened with.
file_data <- function(x, f, from, n, call) {
  path <- attr(x, "paths")[f]
  withCallingHandlers({
    bytes <- qc_read_at(path, attr(x, "data_at")[f] + from - attr(x, "data_base")[f], n)
    head <- qc_read_at(path, 0, header_bytes)
  }, qorvexcore_error = function(e) read_failed_file(e, path, call, x, f))
  file_unchanged(x, f, call, head)
  bytes
}

# What a scalar argument is, where describe() says only its type.
what_is <- function(x) {
  if (!is.atomic(x) || is.object(x)) return(describe(x))
  if (length(x) != 1L) return(sprintf("%s of length %d", describe(x), length(x)))
  if (is.na(x)) return("NA")
  if (is.character(x) && !nzchar(x)) return("an empty string")
  describe(x)
}

#' @rdname eliasFanoFile
#' @export
eliasFanoOpen <- function(paths) {
  join_files(open_parts(paths, sys.call()))
}

# The header and directory of each file, checked.
open_parts <- function(paths, call) {
  if (!(is.character(paths) && length(paths) > 0L && !anyNA(paths))) {
    shown <- if (is.character(paths) && length(paths) > 0L) {
      sprintf("`paths[%d]` is NA", which(is.na(paths))[1])
    } else {
      paste("is", what_is(paths))
    }
    stop_bad_argument(sprintf(
      "`paths` must be a character vector of one or more file paths, but %s.", shown
    ), call)
  }
  for (f in seq_along(paths)) native_path(paths[f], sprintf("`paths[%d]`", f), call)
  lapply(seq_along(paths), function(f) open_one(paths[f], f, call))
}

# Stops unless R can give `path` to the system, which takes it in the native
# encoding: a string of encoding "bytes" is never translated, and a character
# the native encoding lacks would be rewritten as "<U+00FC>".
native_path <- function(path, arg, call) {
  enc <- Encoding(path)
  if (enc == "bytes") {
    stop_bad_argument(sprintf(
      "%s must be text of a known encoding, but %s is of encoding \"bytes\".", arg, escaped(path)
    ), call)
  }
  if (enc != "unknown" && is.na(iconv(path, enc, "", sub = NA))) {
    stop_bad_argument(sprintf(
      "%s must be a file path in the session's encoding, but %s has characters that the session's encoding cannot hold.",
      arg, escaped(path)
    ), call)
  }
}

# The header and directory of one file, checked: the layout's sizes must add
# up to the file's size before the directory is read, and the directory's
# fields must agree with each other once its checksum holds.
open_one <- function(path, f, call) {
  if (!file.exists(path) || dir.exists(path)) {
    why <- if (dir.exists(path)) {
      "is a folder"
    } else if (is_link(path)) {
      "is a link that leads to no file"
    } else {
      if (!searchable(path)) file_read(path, 0, 0, call)
      "does not exist"
    }
    stop_bad_argument(sprintf("`paths[%d]` must be a file that exists, but \"%s\" %s.", f, path, why), call)
  }
  path <- normalizePath(path)
  size <- file.size(path)
  head <- file_read(path, 0, min(size, header_bytes, na.rm = TRUE), call)
  # the size, the header and the directory are read by separate opens, so a
  # file replaced meanwhile looks damaged
  withCallingHandlers({
    h <- parse_header(head, path, size, call)
    if (h$version >= 3) h <- read_trailer(h, path, size, call)
    d <- read_directory(h, path, call)
    if (h$version >= 3) d$samples <- read_samples_part(h, d, path, call)
  }, qorvex_damaged_file = function(e) opened_unchanged(path, size, head, call))
  key <- paste0(path, "\n", paste(h$raw[57:72], collapse = ""))
  c(d, list(path = path, key = key, header = h$raw, data_at = header_bytes + h$directory,
    type = h$type, size = size))
}

# Whether the nearest folder above `path` that can be found can also be
# searched: where it cannot, file.exists() is FALSE for a file that is there.
searchable <- function(path) {
  # Windows has no permission to search a folder
  if (.Platform$OS.type != "unix") return(TRUE)
  folder <- dirname(path)
  while (!dir.exists(folder) && dirname(folder) != folder) folder <- dirname(folder)
  !dir.exists(folder) || file.access(folder, 1L) == 0L
}

# Stops unless the file at `path` still has the size and the header it had
# when its opening began (each write has its own file id in the header).
opened_unchanged <- function(path, size, head, call) {
  now <- tryCatch(file_read(path, 0, length(head), call), qorvex_damaged_file = function(e) NULL)
  if (!identical(file.size(path), size) || !identical(now, head)) {
    stop_damaged_file(sprintf("\"%s\" changed while it was being opened: open it again.", path),
      call, "qorvex_file_changed")
  }
}

parse_header <- function(head, path, size, call) {
  if (length(head) < 8L || !identical(head[1:8], file_magic)) {
    file_error(path, "it does not start with the magic number of one", call)
  }
  if (length(head) < header_bytes) {
    file_error(path, sprintf("it has %.0f bytes, fewer than the %d of a header", length(head), header_bytes), call)
  }
  version <- read_u32(head[9:12])
  if (!(version %in% 2:file_version)) {
    file_error(path, sprintf("it is version %.0f of the format, but this version of qorvex reads versions 2 to %d",
      version, file_version), call)
  }
  if (qc_adler32(head, 0, 68) != read_u32(head[69:72])) file_error(path, "its header does not match its checksum", call)
  fields <- read_u32(head[13:24])
  counts <- read_u64(head[25:56])
  if (anyNA(counts) || fields[1] > 2 || !(fields[2] %in% c(1, 4)) || fields[3] > 1) {
    file_error(path, "its header holds values out of range", call)
  }
  m <- counts[1]
  blocks <- counts[2]
  names <- counts[3]
  # from version 4, the count of names' bytes holds the sets' sizes too
  directory <- (if (version >= 4) fields[2] else 4 + fields[2]) * m + 8 * blocks + names
  if (header_bytes + directory + counts[4] != size) {
    file_error(path, sprintf("it has %.0f bytes, but its header describes %.0f", size,
      header_bytes + directory + counts[4]), call)
  }
  # each name takes a byte at least, and so does each size from version 4
  least <- (fields[3] + (version >= 4)) * m
  if (blocks > m || (m > 0 && blocks == 0) || (fields[3] == 0 && version < 4 && names > 0) || names < least) {
    file_error(path, "its header's counts do not agree", call)
  }
  list(raw = head, version = version, type = index_types[fields[1] + 1], wb = fields[2], named = fields[3] == 1,
    m = m, blocks = blocks, names = names, data = counts[4], directory = directory,
    check = read_u32(head[65:68]))
}

# The size and Adler-32 of the skip samples of a file of version 3 or 4, from
# its last 12 bytes: the data of the sets is the rest of the header's data.
read_trailer <- function(h, path, size, call) {
  if (h$data < 12) file_error(path, "its header describes fewer bytes than its skip samples take", call)
  tail <- file_read(path, size - 12, 12, call)
  bytes <- read_u64(tail[1:8])
  if (is.na(bytes) || bytes < 12 || bytes > h$data) {
    file_error(path, "the size of its skip samples is out of range", call)
  }
  h$data <- h$data - bytes
  h$samples <- bytes
  h$samples_check <- read_u32(tail[9:12])
  h
}

# The skip samples of the large sets of a file of version 3 or 4 (see
# ?eliasFanoFile), checked against their Adler-32 and the directory's sets;
# NULL where it has no large set.
read_samples_part <- function(h, d, path, call) {
  if (h$samples %% 4 != 0) file_error(path, "its skip samples do not agree with its sets", call)
  # most files have no large set, which the directory's largest size tells at once
  big <- if (isTRUE(d$largest <= sample_bytes)) integer(0) else large_of(d$start, d$block_first)
  if (length(big) == 0L) {
    if (h$samples != 12) file_error(path, "its skip samples do not agree with its sets", call)
    # the Adler-32 of no bytes
    if (h$samples_check != 1) file_error(path, "its skip samples do not match their checksum", call)
    return(NULL)
  }
  got <- withCallingHandlers(qc_read_u32(path, header_bytes + h$directory + h$data, (h$samples - 12) / 4),
    qorvexcore_error = function(e) read_failed_file(e, path, call))
  if (got$adler != h$samples_check) file_error(path, "its skip samples do not match their checksum", call)
  v <- got$values
  l <- length(big)
  n <- v[2L * seq_len(l) - 1L]
  zeros <- v[2L * seq_len(l)]
  counts <- ceiling(n / sample_every) + ceiling(zeros / sample_every)
  pieces <- ceiling((d$start[big + 1L] - d$start[big]) / file_set_piece)
  if (length(v) < 2L * l || anyNA(c(n, zeros)) || any(n < 0L | zeros < 0L) ||
    length(v) != 2 * l + sum(counts) + sum(pieces)) {
    file_error(path, "its skip samples do not agree with its sets", call)
  }
  # the samples and the piece checksums are read in place from v
  list(big = big, n = n, zeros = zeros, values = v, at = 2 * l + cumsum(counts) - counts,
    piece_at = 2 * l + sum(counts) + cumsum(pieces) - pieces)
}

# The skip samples that the files `parts` hold, as the samples slot of the
# index that joins them (sets `first` and bytes `base` before each), whose
# `pos` are the numbers that the files hold after their data, with
# `piece_at`, the first of each set's piece checksums in them.
opened_samples <- function(parts, first, base, width) {
  stored <- which(!vapply(parts, function(p) is.null(p$samples), NA))
  if (length(stored) == 0L) return(list())
  s <- lapply(stored, function(f) parts[[f]]$samples)
  # each file's numbers after those of the files before it
  lens <- vapply(s, function(x) length(x$values), 0)
  off <- cumsum(lens) - lens
  pick <- function(field, f = identity) unlist(Map(function(x, o) f(x[[field]]) + o, s, off))
  set <- unlist(Map(function(x, f) x$big + first[f], s, stored))
  from <- unlist(Map(function(x, f) as.double(parts[[f]]$start[x$big]) + base[f], s, stored))
  to <- unlist(Map(function(x, f) as.double(parts[[f]]$start[x$big + 1L]) + base[f], s, stored))
  # a set with none (0 values) is left to the reads, which find it damaged
  n <- as.double(unlist(lapply(s, `[[`, "n")))
  has <- n > 0
  list(
    every = sample_every, set = set[has], from = from[has], size = (to - from)[has],
    width = as.integer(width[set[has]]), n = n[has], zeros = as.double(unlist(lapply(s, `[[`, "zeros")))[has],
    at = pick("at")[has], pos = if (length(s) == 1L) s[[1L]]$values else unlist(lapply(s, `[[`, "values")),
    piece_at = pick("piece_at")[has]
  )
}

# The directory of one file, read at once: its CRC-32 must match the
# header's before a field is read; then the engine reads every field from the
# bytes as they are, names included, and checks that the fields agree.
read_directory <- function(h, path, call) {
  if (h$directory > .Machine$integer.max) file_error(path, "its directory holds more than 2^31 - 1 bytes", call)
  bytes <- file_read(path, header_bytes, h$directory, call)
  if (qc_crc32(bytes, 0, h$directory) != h$check) {
    file_error(path, "its directory does not match its checksum", call)
  }
  d <- withCallingHandlers(
    qc_dir_fields(bytes, h$m, h$wb, h$blocks, h$names, h$data, h$named, compact = h$version >= 4),
    qorvexcore_damage_error = function(e) file_error(path, conditionMessage(e), call)
  )
  d$m <- h$m
  d
}

# An empty opened index, made once: methods::new() costs more than the rest
# of opening a small file.
file_prototype <- local({
  proto <- NULL
  function() {
    if (is.null(proto)) proto <<- methods::new("qorvex_file_index", type = "double")
    proto
  }
})

# One opened index of the files in order, as c() joins indexes; one file's
# fields are taken as they are.
join_files <- function(parts) {
  m <- vapply(parts, `[[`, 0, "m")
  first <- c(0, cumsum(m))
  ends <- vapply(parts, function(p) as.double(p$start[p$m + 1]), 0)
  base <- c(0, cumsum(ends))
  if (length(parts) == 1L) {
    p <- parts[[1L]]
    type <- p$type
    labels <- p$labels
    width <- p$width
    start <- p$start
    block_first <- p$block_first
    block_check <- p$block_check
  } else {
    types <- vapply(parts, `[[`, "", "type")
    type <- if (length(unique(types)) == 1L) types[1] else common_type(types[m > 0])
    labels <- lapply(parts, `[[`, "labels")
    labels <- if (all(vapply(labels, is.null, NA))) NULL else unlist(Map(function(nm, n) nm %||% character(n), labels, m))
    widths <- lapply(parts, `[[`, "width")
    width <- if (all(vapply(widths, is.raw, NA))) unlist(widths) else unlist(lapply(widths, as.integer))
    # offsets stay integer while the data of all the files fits
    if (base[length(base)] > .Machine$integer.max) base <- as.double(base) else base <- as.integer(base)
    start <- c(unlist(Map(function(p, b) p$start[seq_len(p$m)] + b, parts, base[seq_along(parts)])), base[length(base)])
    block_first <- c(unlist(Map(function(p, s) p$block_first[-length(p$block_first)] + s, parts,
      as.integer(first[seq_along(parts)]))), as.integer(first[length(first)]) + 1L)
    block_check <- unlist(lapply(parts, `[[`, "block_check")) %||% integer(0)
  }
  x <- file_prototype()
  attr(x, "start") <- start
  attr(x, "width") <- width %||% raw(0)
  attr(x, "labels") <- labels %||% null_slot
  attr(x, "type") <- type
  attr(x, "paths") <- vapply(parts, `[[`, "", "path")
  attr(x, "keys") <- vapply(parts, `[[`, "", "key")
  attr(x, "headers") <- unlist(lapply(parts, `[[`, "header"))
  attr(x, "data_at") <- vapply(parts, `[[`, 0, "data_at")
  attr(x, "data_base") <- as.double(base[seq_along(parts)])
  attr(x, "file_first") <- first[seq_along(parts)]
  attr(x, "block_first") <- as.integer(block_first)
  attr(x, "block_check") <- block_check
  attr(x, "file_bytes") <- vapply(parts, `[[`, 0, "size")
  hinted <- seq(1, by = hint_sets, length.out = ceiling(first[length(first)] / hint_sets))
  # with a block for each set, the block of a set is the set
  attr(x, "block_hint") <- if (length(block_first) == first[length(first)] + 1) as.integer(hinted) else
    findInterval(hinted, block_first)
  # the piece checksums are read from the numbers that hold the samples
  attr(x, "samples") <- opened_samples(parts, first, base, width)
  attr(x, "piece_check") <- attr(x, "samples")$pos %||% integer(0)
  x
}

#' @rdname eliasFanoFile
#' @export
eliasFanoRead <- function(paths) {
  call <- sys.call()
  parts <- open_parts(paths, call)
  x <- join_files(parts)
  m <- file_count(x, call)
  bits <- file_data_all(x, call)
  # a width that its set's bytes cannot hold is damage, under checksums or not
  unfit <- vapply(parts, `[[`, 0, "unfit")
  if (any(unfit > 0)) {
    f <- which(unfit > 0)[1]
    p <- parts[[f]]
    k <- unfit[f]
    no_set(p$start[k + 1] - p$start[k], attr(x, "file_first")[f] + k, as.integer(p$width[k]), call, file_damaged)
  }
  # the slots of the opened index are those of the index in memory, widths
  # of a byte held as raw
  width <- attr(x, "width")
  if (is.integer(width) && (m == 0L || max(width) <= 255L)) width <- as.raw(width)
  ix <- index_prototype()
  attr(ix, "bits") <- bits
  attr(ix, "start") <- attr(x, "start")
  attr(ix, "width") <- width
  attr(ix, "labels") <- attr(x, "labels")
  attr(ix, "type") <- attr(x, "type")
  big <- large_sets(x)
  if (length(big) > 0L) {
    # those that the files hold, else found anew
    stored <- if (length(attr(x, "samples")) > 0L) {
      carried_samples(ix, big, list(x = list(x), src = rep(1L, m), k = seq_len(m)))
    }
    attr(ix, "samples") <- stored %||% renumbered(
      engine(qc_samples(bits, attr(ix, "start"), width, big, sample_every), call), seq_len(m)
    )
  }
  ix
}

# The sets of more than `sample_bytes` bytes, which get skip samples, found
# from the blocks: a set of more bytes than a block is a block of its own, and
# only a block of more than `sample_bytes` bytes holds one.
large_sets <- function(x) large_of(attr(x, "start"), attr(x, "block_first"))

# The same from the offsets of the sets and the first set of each block (and
# m + 1 at the end).
large_of <- function(start, first) {
  b <- length(first) - 1L
  j <- which(start[first[-1L]] - start[first[-(b + 1L)]] > sample_bytes)
  k <- if (all(first[j + 1L] - first[j] == 1L)) first[j] else sequence(first[j + 1L] - first[j], first[j])
  k[start[k + 1L] - start[k] > sample_bytes]
}

# Reading -----------------------------------------------------------------

# The reading interface of an opened index: file_count() (its number of sets,
# once its slots are sound), file_region() (the checked bytes of sets k),
# file_take() (an in-memory index of sets k), file_set() (the values of one
# set) and file_chunks() (a function of sets k, a chunk at a time). What works on an in-memory index works on file_take(x, k).

is_file_index <- function(x) isS4(x) && inherits(x, "qorvex_file_index")

file_count <- function(x, call) {
  m <- set_count(x, call)
  f <- length(attr(x, "paths"))
  ok <- is.character(attr(x, "paths")) && length(attr(x, "keys")) == f &&
    length(attr(x, "headers")) == f * header_bytes && length(attr(x, "data_at")) == f &&
    length(attr(x, "data_base")) == f && length(attr(x, "file_first")) == f &&
    is.integer(attr(x, "block_first")) && length(attr(x, "block_first")) == length(attr(x, "block_check")) + 1L &&
    is.integer(attr(x, "block_hint")) && length(attr(x, "block_hint")) == ceiling(m / hint_sets)
  if (!ok) damaged("its file slots do not agree", call)
  m
}

# The bytes of sets k end to end, read block by block and checked: each run of
# blocks in one file is read at once, up to `file_read_bytes`.
file_region <- function(x, k, call) {
  start <- attr(x, "start")
  first <- attr(x, "block_first")
  size <- start[k + 1L] - start[k]
  if (length(k) == 0L) return(list(bytes = raw(0), size = size))
  if (length(k) == 1L) {
    blocks <- block_of(x, k, call)
    bytes <- read_blocks(x, blocks, blocks, call)
    from <- start[k] - start[first[blocks]]
    if (from == 0 && size == length(bytes)) return(list(bytes = bytes, size = size))
    return(list(bytes = qc_gather(bytes, from, size), size = size))
  }
  m <- length(start) - 1L
  n <- length(k)
  if (n == m && k[1L] == 1L && k[m] == m && !is.unsorted(k, strictly = TRUE)) {
    return(list(bytes = file_data_all(x, call), size = size))
  }
  # a run of sets in one file: its blocks in one read
  if (k[n] - k[1L] == n - 1L && !is.unsorted(k, strictly = TRUE)) {
    ends <- block_of(x, k[c(1L, n)], call)
    file_first <- attr(x, "file_first")
    if (length(file_first) == 1L || diff(findInterval(first[ends] - 1, file_first)) == 0) {
      bytes <- read_blocks(x, ends[1L], ends[2L], call)
      from <- start[k[1L]] - start[first[ends[1L]]]
      total <- start[k[n] + 1L] - start[k[1L]]
      if (from == 0 && total == length(bytes)) return(list(bytes = bytes, size = size))
      return(list(bytes = qc_gather(bytes, from, total), size = size))
    }
  }
  blocks <- block_of(x, k, call)
  need <- sort(unique(blocks))
  block_from <- start[first[need]]
  block_size <- start[first[need + 1L]] - block_from
  file <- findInterval(first[need] - 1, attr(x, "file_first"))
  run <- cumsum(c(TRUE, diff(need) != 1L | diff(file) != 0L |
    diff((cumsum(block_size) - block_size) %/% file_read_bytes) != 0))
  ends <- cumsum(tabulate(run))
  runs <- Map(function(a, b) read_blocks(x, need[a], need[b], call), c(1L, ends[-length(ends)] + 1L), ends)
  buf <- if (length(runs) == 1L) runs[[1L]] else unlist(runs, use.names = FALSE)
  # each block's offset in buf
  at <- cumsum(block_size) - block_size
  off <- at[match(blocks, need)] + start[k] - block_from[match(blocks, need)]
  contiguous <- sum(size) == length(buf) && all(off == cumsum(size) - size)
  bytes <- if (contiguous) buf else qc_gather(buf, off, size)
  list(bytes = bytes, size = size)
}

# The bytes of every set: the data of each file, read whole and checked.
file_data_all <- function(x, call) {
  m <- length(attr(x, "start")) - 1L
  file_last <- c(attr(x, "file_first")[-1L], m)
  runs <- lapply(seq_along(attr(x, "paths")), function(f) {
    if (file_last[f] == attr(x, "file_first")[f]) return(NULL)
    blocks <- range(block_of(x, c(attr(x, "file_first")[f] + 1, file_last[f]), call))
    read_blocks(x, blocks[1], blocks[2], call)
  })
  bytes <- if (length(runs) == 1L) runs[[1L]] else unlist(runs, use.names = FALSE)
  bytes %||% raw(0)
}

# The block of each of sets k, from the block of the set `hint_sets` before
# it or less, in time that grows with k, not with the number of blocks.
block_of <- function(x, k, call) {
  first <- attr(x, "block_first")
  hint <- attr(x, "block_hint")
  j <- (k - 1L) %/% hint_sets + 1L
  from <- hint[j]
  to <- hint[j + 1L]
  to[j == length(hint)] <- length(first) - 1L
  if (anyNA(from) || anyNA(to) || any(from < 1L | to >= length(first) | from > to)) file_count(x, call)
  len <- to - from + 1L
  below <- first[sequence(len, from)] <= rep.int(k, len)
  from - 1L + tabulate(rep.int(seq_along(k), len)[below], length(k))
}

# Blocks a to b of one file, read and checked against their checksums.
read_blocks <- function(x, a, b, call) {
  first <- attr(x, "block_first")
  start <- attr(x, "start")
  f <- if (length(attr(x, "paths")) == 1L) 1L else findInterval(first[a] - 1, attr(x, "file_first"))
  from <- start[first[a]]
  n <- start[first[b + 1L]] - from
  bytes <- file_data(x, f, from, n, call)
  sizes <- if (a == b) n else start[first[(a + 1L):(b + 1L)]] - start[first[a:b]]
  bad <- qc_adler32(bytes, 0, sizes) != unsigned(attr(x, "block_check")[a:b])
  if (any(bad)) block_damage(x, f, first[a + which(bad)[1] - 1L], call)
  bytes
}

block_damage <- function(x, f, k, call) {
  file_error(attr(x, "paths")[f], sprintf("the bytes of set %.0f do not match their checksum",
    k - attr(x, "file_first")[f]), call)
}

# Checksums kept as signed integers, as unsigned doubles: 2^31 is NA there.
unsigned <- function(x) {
  if (length(x) == 1L && isTRUE(x >= 0L)) return(x)
  x <- as.double(x)
  x[is.na(x)] <- 2^31
  x + ifelse(x < 0, 2^32, 0)
}

# An in-memory index of sets k of x, with an empty set where k is NA.
file_take <- function(x, k, call) {
  have <- !is.na(k)
  kk <- k[have]
  r <- file_region(x, kk, call)
  sizes <- numeric(length(k))
  sizes[have] <- r$size
  w <- integer(length(k))
  w[have] <- as.integer(attr(x, "width")[kk])
  labels <- set_labels(x)
  if (!is.null(labels)) labels <- labels[k]
  # the large sets take the skip samples that their file holds, where it holds them
  from <- if (length(attr(x, "samples")) > 0L) list(x = list(x), src = rep(1L, length(k)), k = k)
  renumbered(new_index(r$bytes, sizes, w, labels, attr(x, "type"), from = from, call = call), k)
}

# The values of set k: its block, read and checked, and the set's bytes in it
# decoded by the engine, which checks them: the engine reads the block into
# memory of its own with the file's header, and decodes it only once both
# checks hold (so the block's bytes are never an R vector beside the values).
# The common case (the block of the hint) is written out here.
file_set <- function(x, k, call) {
  start <- attr(x, "start")
  first <- attr(x, "block_first")
  b <- attr(x, "block_hint")[(k - 1L) %/% hint_sets + 1L]
  last <- length(first) - 1L
  # the set is fewer than `hint_sets` sets after the hint's, so as many blocks
  if (!is.na(b) && b >= 1L && b <= last && first[b] <= k && first[b + 1L] <= k) {
    b <- b - 1L + sum(first[b:min(last, b + hint_sets)] <= k)
  }
  if (is.na(b) || b < 1L || b > last || first[b] > k || first[b + 1L] <= k) b <- block_of(x, k, call)
  f <- if (length(attr(x, "paths")) == 1L) 1L else findInterval(first[b] - 1, attr(x, "file_first"))
  from <- start[first[b]]
  n <- start[first[b + 1L]] - from
  # a raw width beyond the end reads as 0, so the counts of widths and names are checked
  width <- attr(x, "width")
  w <- if (is.raw(width) || is.integer(width)) width[k]
  labels <- set_labels(x)
  if (is.null(w) || length(width) != length(start) - 1L || (!is.raw(w) && !isTRUE(w >= 0L)) ||
    (!is.null(labels) && length(labels) != length(start) - 1L)) {
    file_count(x, call)
    set_widths(x, k, call)
  }
  path <- attr(x, "paths")[f]
  check <- attr(x, "block_check")[b]
  at <- start[k] - from
  # the values are not bound here, where the handler keeps this frame alive
  file_checked(qc_decode_file(path, attr(x, "data_at")[f] + from - attr(x, "data_base")[f], n, opened_header(x, f),
    unsigned(check), c(at, start[k + 1L] - from), w, attr(x, "type"), function(e) {
      if (inherits(e, "qorvexcore_system_error")) read_failed_file(e, path, call, x, f)
      if (!inherits(e, "qorvexcore_damage_error")) {
        file_count(x, call)
        engine_error(e, call)
      }
      # the engine saw the set as set 1 of its block
      what <- sub("\\bset 1\\b", paste("set", k), conditionMessage(e))
      file_damaged(sub("`width[1]`", sprintf("`width[%d]`", k), what, fixed = TRUE), call)
    }), x, f, first[b], call)
}

# The values v of a read of file f of x that holds set k, or the error for
# the check that failed: the block's checksum, the header, or the file's end.
file_checked <- function(v, x, f, k, call) {
  if (is.character(v)) {
    if (v == "checksum") block_damage(x, f, k, call)
    if (v == "changed") file_changed(x, f, call)
    file_unchanged(x, f, call)
    file_error(attr(x, "paths")[f], "it is shorter than when it was opened", call)
  }
  v
}

# A set of an opened index that does not decode, named by its place there.
file_damaged <- function(what, call) {
  stop_damaged_file(paste0("The file index is damaged: ", what, "."), call)
}

# f(j) of the positions j of each chunk of sets k, joined with c(): a chunk of
# at most `file_chunk_sets` sets and `file_read_bytes` bytes (or one larger
# set), so that what a chunk takes does not grow with the number of sets.
file_chunks <- function(x, k, f, call) {
  start <- attr(x, "start")
  n <- length(k)
  out <- list()
  a <- 1L
  while (a <= n) {
    j <- k[a:min(n, a + file_chunk_sets - 1L)]
    j <- j[seq_len(max(1L, findInterval(file_read_bytes, cumsum(start[j + 1L] - start[j]))))]
    out[[length(out) + 1L]] <- renumbered(f(j), j)
    a <- a + length(j)
  }
  if (length(out) == 1L) out[[1L]] else unlist(out, recursive = FALSE)
}

# The engine's answer to a read or query of an opened index where everything
# is plain (see qc_file_query()), else NULL. `slow` is the caller's own path,
# evaluated only where the engine finds bytes that match their checksum but
# hold no set, which that path reads again and names in its words.
file_query <- function(kind, x, i, a, b, slow) {
  qc_file_query(kind, x, i, a, b, "qorvex_file_index", kept$sets, function(e) {
    slow
    file_damaged(conditionMessage(e), NULL)
  })
}

# A set that fails to decode is named by its place in the opened index.
renumbered <- function(expr, k) {
  withCallingHandlers(expr, qorvex_damaged_index = function(e) renumber(e, k))
}

renumber <- function(e, k) {
  if (inherits(e, "qorvex_damaged_file")) return()
  msg <- sub("^`x` is not a valid qorvex index: ", "", conditionMessage(e))
  j <- regmatches(msg, regexpr("set [0-9]+", msg))
  if (length(j) == 1L) msg <- sub(j, sprintf("set %d", k[as.integer(sub("set ", "", j))]), msg, fixed = TRUE)
  stop_damaged_file(paste("The file index is damaged:", msg), conditionCall(e))
}

# The sets k of x as a list, and the number of values of each, a chunk at a
# time; the primitives of the opened index (R/methods-file.R) read them so.
file_sets <- function(x, call, k = seq_len(file_count(x, call))) {
  values <- file_chunks(x, k, function(j) read_sets(file_take(x, j, call), seq_along(j), call), call) %||% list()
  names(values) <- set_labels(x)[k]
  values
}

# The counts are taken from the bytes of each chunk as they are read, without
# an index made of them.
file_counts <- function(x, call, k = seq_len(file_count(x, call))) {
  width <- attr(x, "width")
  fail <- function(e) engine_error(e, call)
  file_chunks(x, k, function(j) {
    region <- file_region(x, j, call)
    qc_count(region$bytes, c(0, cumsum(region$size)), width[j], seq_along(j), fail, integer = TRUE)
  }, call) %||% integer(0)
}
