# Reads of the index, with bench in one process: one large set from memory,
# and a piece of it, beside copying the same values out of a plain vector
# (v[i:j]); one small set by position and by name on the help-page index (about
# 63,000 names); every set as a list beside qs2's qs_deserialize() of the list;
# one set from an opened file, beside fst's row-range read of the same rows
# from a one-column table of every set's values end to end; opening a file
# beside fst::fst() of that table plus read_fst() of a table of the sets' names
# and offsets; and the memory each read allocates beside the size of its
# result, and the peak memory of eliasFanoRead(). Medians, and ratios within
# the run. fst reads on the number of its threads that is fastest for that read,
# and each side of an fst row is marked apart (bench/fst-best.R); fst is left
# out where it is not installed.
# Run from the package folder: `Rscript bench/read.R [results.md]`.
suppressPackageStartupMessages(library(qorvex))
has_fst <- requireNamespace("fst", quietly = TRUE)
source("bench/fst-best.R")
if (!has_fst) message("fst is not installed: its rows are left out")
out_file <- commandArgs(TRUE)[1]
if (is.na(out_file)) out_file <- "bench/read-results.md"
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)
# a first, short run warms R's allocator for every expression: alone, the first
# expression of a mark pays for the memory the later ones reuse
mark <- function(..., iterations = 200) {
  bench::mark(..., check = FALSE, iterations = 3, filter_gc = FALSE)
  bench::mark(..., check = FALSE, iterations = iterations, filter_gc = FALSE)
}
rows <- list()
add <- function(what, m, ref = NULL, result = NULL) {
  med <- as.numeric(m$median)
  mem <- as.numeric(m$mem_alloc)
  rows[[length(rows) + 1L]] <<- data.frame(
    read = what, median_us = 1e6 * med[1],
    reference_us = if (length(med) > 1L) 1e6 * med[2] else NA,
    ratio = if (length(med) > 1L) med[1] / med[2] else NA,
    alloc_vs_result = if (is.null(result)) NA else mem[1] / as.numeric(utils::object.size(result))
  )
}

# One large set --------------------------------------------------------------
for (type in c("integer", "double")) {
  n <- 5e6
  message("one set of ", n, " ", type, " values")
  set.seed(1)
  v <- floor(sort(stats::runif(n, 0, 2^30)))
  if (type == "integer") v <- as.integer(v)
  col <- c(v, v)
  ix <- eliasFanoIndex(list(v, 1:3))
  stopifnot(identical(ix[[1]], v))
  m <- mark(ix[[1]], col[1:n], iterations = 15)
  add(sprintf("one set of 5e6 %s values: `ix[[1]]` / `v[1:n]`", type), m, result = v)
  # a piece of the set, from the engine: values i to j
  i <- 1e6
  j <- 4e6
  piece <- function() qorvexcore::qc_decode(attr(ix, "bits"), attr(ix, "start"), attr(ix, "width"), 1, type, i, j)
  stopifnot(identical(piece(), v[i:j]))
  m <- mark(piece(), col[i:j], iterations = 15)
  add(sprintf("values 1e6 to 4e6 of that %s set: `qc_decode(from, to)` / `v[i:j]`", type), m, result = v[i:j])
  path <- tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  ixf <- eliasFanoOpen(path)
  stopifnot(identical(ixf[[1]], v))
  m <- mark(ixf[[1]], col[1:n], iterations = 15)
  add(sprintf("one set of 5e6 %s values from a file: `ixf[[1]]` / `v[1:n]`", type), m, result = v)
  if (has_fst) {
    # the page cache holds both files once each is read
    fst_path <- tempfile(fileext = ".fst")
    fst::write_fst(data.frame(v = c(v, if (type == "integer") 1:3 else c(1, 2, 3))), fst_path)
    stopifnot(identical(fst::read_fst(fst_path, from = 1, to = n)$v, v))
    had <- fst_best(function() fst::read_fst(fst_path, from = 1, to = n))
    m <- mark_apart(ixf[[1]], fst::read_fst(fst_path, from = 1, to = n), iterations = 15)
    fst::threads_fst(had)
    add(sprintf("one set of 5e6 %s values from a file: `ixf[[1]]` / fst row range", type), m, result = v)
    unlink(fst_path)
  }
  unlink(path)
}

# The help-page index --------------------------------------------------------
source("inst/scripts/help-index.R")
message("help index")
lists <- help_index()
attr(lists, "pages") <- NULL
ix <- eliasFanoIndex(lists)
nms <- names(lists)
k <- which(lengths(lists) == 3L)[1]
word <- nms[length(nms) %/% 2]
# a second lookup in the same names makes their table, so the marks see the lookups after it
stopifnot(identical(ix[[k]], lists[[k]]), identical(ix[[word]], lists[[word]]), identical(ix[[word]], lists[[word]]))
m <- mark(ix[[k]], lists[[k]], iterations = 2000)
add(sprintf("a set of 3 values by position, %d sets: `ix[[k]]` / list", length(ix)), m, result = lists[[k]])
m <- mark(ix[[word]], lists[[word]], iterations = 2000)
add(sprintf("a set by name, %d names: `ix[[\"word\"]]` / list", length(ix)), m, result = lists[[word]])
stopifnot(identical(ix$matrix, lists$matrix))
m <- mark(ix$matrix, lists$matrix, iterations = 2000)
add("a set by `$`: `ix$name` / list", m)
# 63,000 names: the help index's words and made-up ones, with small sets
set.seed(2)
made <- unique(c(nms, vapply(seq_len(70000), function(i) paste(sample(letters, 9, TRUE), collapse = ""), "")))[1:63000]
big_lists <- stats::setNames(lapply(sample(1:20, 63000, TRUE), function(n) sort(sample.int(1e5, n))), made)
big_ix <- eliasFanoIndex(big_lists)
big_word <- made[41234]
stopifnot(identical(big_ix[[big_word]], big_lists[[big_word]]), identical(big_ix[[big_word]], big_lists[[big_word]]))
m <- mark(big_ix[[big_word]], big_lists[[big_word]], iterations = 2000)
add("a set by name, 63,000 names: `ix[[\"word\"]]` / list", m, result = big_lists[[big_word]])
s <- qs2::qs_serialize(lists)
stopifnot(identical(as.list(ix), lists))
m <- mark(as.list(ix), qs2::qs_deserialize(s), iterations = 20)
add("every set: `as.list(ix)` / `qs_deserialize()`", m, result = lists)
m <- mark(lengths(ix), lengths(lists), iterations = 20)
add("the counts: `lengths(ix)` / of the list", m)
path <- tempfile(fileext = ".qvx")
eliasFanoWrite(ix, path)
ixf <- eliasFanoOpen(path)
qs_path <- tempfile(fileext = ".qs2")
qs2::qs_save(lists, qs_path)
stopifnot(identical(ixf[[k]], lists[[k]]), identical(ixf[[word]], lists[[word]]), identical(ixf[[word]], lists[[word]]))
m <- mark(ixf[[k]], lists[[k]], iterations = 2000)
add("a set of 3 values from a file: `ixf[[k]]` / list", m)
m <- mark(ixf[[word]], lists[[word]], iterations = 2000)
add("a set by name from a file: `ixf[[\"word\"]]` / list", m)
stopifnot(identical(eliasFanoRead(path), ix))
m <- mark(eliasFanoRead(path), qs2::qs_read(qs_path), iterations = 10)
add("a whole file: `eliasFanoRead()` / `qs_read()`", m, result = ix)
if (has_fst) {
  values_path <- tempfile(fileext = ".fst")
  table_path <- tempfile(fileext = ".fst")
  fst::write_fst(data.frame(v = unlist(lists, use.names = FALSE)), values_path)
  fst::write_fst(data.frame(name = nms, offset = cumsum(lengths(lists))), table_path)
  had <- fst_best(function() {
    fst::fst(values_path)
    fst::read_fst(table_path)
  })
  m <- mark_apart(eliasFanoOpen(path), {
    fst::fst(values_path)
    fst::read_fst(table_path)
  }, iterations = 200)
  fst::threads_fst(had)
  add(sprintf("opening a file of %d named sets: `eliasFanoOpen()` / `fst()` + `read_fst()` of names and offsets",
    length(ix)), m)
  unlink(c(values_path, table_path))
}
# The rise of R's "max used" memory (Ncells and Vcells) over what was in use
# before; the third call, as R compiles a function at its first calls.
peak_bytes <- function(f) {
  for (i in 1:2) f()
  invisible(gc(reset = TRUE))
  before <- sum(gc()[, 1] * c(56, 8))
  f()
  sum(gc()[, 5] * c(56, 8)) - before
}
read_peak <- peak_bytes(function() eliasFanoRead(path)) / as.numeric(utils::object.size(ix))
open_peak <- peak_bytes(function() eliasFanoOpen(path)) / as.numeric(utils::object.size(ix))
m <- mark(as.list(ixf), qs2::qs_read(qs_path), iterations = 10)
add("every set of a file: `as.list(ixf)` / `qs_read()`", m, result = lists)
unlink(c(path, qs_path))

# Where the time of one small read goes: the whole call, the method without
# dispatch, the read of the set, the engine's wrapper and the routine alone
ns <- asNamespace("qorvex")
method <- ns$`[[.qorvex_index`
decode_set <- ns$decode_set
bits <- attr(ix, "bits")
start <- attr(ix, "start")
width <- attr(ix, "width")
k <- as.integer(k)
# (run against an engine without `fail`, the script leaves this out)
engine_fail <- "fail" %in% names(formals(qorvexcore::qc_decode))
parts <- if (engine_fail) bench::mark(
  ix[[k]], method(ix, k), decode_set(ix, k, NULL),
  qorvexcore::qc_decode(bits, start, width, k, "integer", NULL, NULL, NULL),
  .Call(qorvexcore:::C_decode, bits, start, width, k, "integer", NULL, NULL, NULL),
  big_ix[[big_word]], ns$set_count(big_ix, NULL), ns$name_match(big_word, attr(big_ix, "labels")),
  check = FALSE, iterations = 20000, filter_gc = FALSE
) else list(median = rep(NA, 8))
costs <- data.frame(part = c(
  "`ix[[k]]`", "the method, without dispatch", "decode_set()", "qc_decode()", ".Call() of the routine",
  "`ix[[\"word\"]]`, 63,000 names", "set_count()", "name_match()"
), median_us = 1e6 * as.numeric(parts$median))
print(costs, digits = 3)

res <- do.call(rbind, rows)
print(res, digits = 3)
lines <- c(
  "| read | median (µs) | reference (µs) | ratio | allocated / result |",
  "|---|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s |", res$read, fmt(res$median_us, 1), fmt(res$reference_us, 1),
    fmt(res$ratio), ifelse(is.na(res$alloc_vs_result), "", fmt(res$alloc_vs_result)))
)
writeLines(c(
  sprintf("R %s, qorvex %s, %s; bench medians in one run.", getRversion(), packageVersion("qorvex"), format(Sys.Date())),
  "", lines, "",
  sprintf("Peak memory (rise of R's max used, the third call) over the index read, %s: `eliasFanoRead()` %s, `eliasFanoOpen()` %s.",
    format(structure(as.numeric(utils::object.size(ix)), class = "object_size"), units = "auto", standard = "SI"),
    fmt(read_peak), fmt(open_peak)),
  "", "Where the time of one small read goes:", "",
  "| part | median (µs) |", "|---|---:|", sprintf("| %s | %s |", costs$part, fmt(costs$median_us))
), out_file)
