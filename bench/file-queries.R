# Later reads and queries of an opened file against the same on the index in
# memory, with bench in one process: a file of 20,000 named small sets (2 to
# 20 values) and one of a set of 5e6 values, each opened once and asked once
# before the marks (a query on the big set keeps the pieces of it that it read).
# Medians, and the ratio of the opened file to memory within the run; the
# bare engine calls show where the time goes (opening and closing the file
# on each call is most of it).
# Run from the package folder: `Rscript bench/file-queries.R [results.md]`.
suppressPackageStartupMessages(library(qorvex))
out_file <- commandArgs(TRUE)[1]
if (is.na(out_file)) out_file <- "bench/file-queries-results.md"
set.seed(1)
m <- 20000
sets <- lapply(seq_len(m), function(j) sort(sample.int(1e6, sample(2:20, 1))))
names(sets) <- sprintf("s%05d", seq_len(m))
ix <- eliasFanoIndex(sets)
small_path <- tempfile(fileext = ".qvx")
eliasFanoWrite(ix, small_path)
ixf <- eliasFanoOpen(small_path)
big <- eliasFanoIndex(list(big = sort(sample.int(2^30, 5e6)), small = 1:3))
big_path <- tempfile(fileext = ".qvx")
eliasFanoWrite(big, big_path)
bigf <- eliasFanoOpen(big_path)
invisible(eliasFanoNext(bigf, 1, 5e8))
k <- 12345L
name <- names(sets)[k]
cases <- list(
  "`ix[[k]]`" = list(quote(ix[[k]]), quote(ixf[[k]])),
  "`ix[[name]]`" = list(quote(ix[[name]]), quote(ixf[[name]])),
  "`ix$name`" = list(quote(ix$s12345), quote(ixf$s12345)),
  "`eliasFanoSelect(ix, k, 2)`" = list(quote(eliasFanoSelect(ix, k, 2)), quote(eliasFanoSelect(ixf, k, 2))),
  "`eliasFanoRank(ix, k, v)`" = list(quote(eliasFanoRank(ix, k, 5e5)), quote(eliasFanoRank(ixf, k, 5e5))),
  "`eliasFanoNext(ix, name, v)`" = list(quote(eliasFanoNext(ix, name, 5e5)), quote(eliasFanoNext(ixf, name, 5e5))),
  "`eliasFanoRange(ix, k, a, b)`" = list(quote(eliasFanoRange(ix, k, 0, 5e5)), quote(eliasFanoRange(ixf, k, 0, 5e5))),
  "`eliasFanoCount(ix, k, a, b)`" = list(quote(eliasFanoCount(ix, k, 0, 5e5)), quote(eliasFanoCount(ixf, k, 0, 5e5))),
  "`eliasFanoAnd(ix, c(k, k + 1))`" = list(quote(eliasFanoAnd(ix, c(k, k + 1L))), quote(eliasFanoAnd(ixf, c(k, k + 1L)))),
  "`eliasFanoOr(ix, c(k, k + 1))`" = list(quote(eliasFanoOr(ix, c(k, k + 1L))), quote(eliasFanoOr(ixf, c(k, k + 1L)))),
  "5e6 values: `eliasFanoNext(ix, 1, v)`" = list(quote(eliasFanoNext(big, 1, 5e8)), quote(eliasFanoNext(bigf, 1, 5e8))),
  "5e6 values: `eliasFanoSelect(ix, 1, j)`" = list(quote(eliasFanoSelect(big, 1, 1e6)), quote(eliasFanoSelect(bigf, 1, 1e6))),
  "5e6 values: `eliasFanoCount(ix, 1, a, b)`" = list(quote(eliasFanoCount(big, 1, 0, 5e8)), quote(eliasFanoCount(bigf, 1, 0, 5e8)))
)
for (what in names(cases)) {
  stopifnot(identical(eval(cases[[what]][[1]]), eval(cases[[what]][[2]])))
}
mark <- function(exprs) {
  bench::mark(exprs = exprs, check = FALSE, iterations = 3, filter_gc = FALSE)
  as.numeric(bench::mark(exprs = exprs, check = FALSE, iterations = 3000, filter_gc = FALSE)$median)
}
rows <- lapply(names(cases), function(what) {
  med <- mark(cases[[what]])
  data.frame(call = what, memory_us = 1e6 * med[1], file_us = 1e6 * med[2], ratio = med[2] / med[1])
})
rows <- do.call(rbind, rows)
# where the time of one read goes: the engine call alone, and the check of a
# file's header and size alone (one open, one read of 72 bytes, one close)
parts <- mark(list(
  quote(qorvexcore::qc_file_query(5L, ixf, k, NULL, NULL, "qorvex_file_index")),
  quote(qorvexcore::qc_file_state(small_path, attr(ixf, "headers"), 72)),
  quote(qorvexcore::qc_decode(attr(ix, "bits"), attr(ix, "start"), attr(ix, "width"), k))
))
fmt <- function(x, d = 1) formatC(x, format = "f", digits = d)
lines <- c(
  "# Later reads and queries of an opened file", "",
  "Medians in one run: the index in memory, the same index written to a file and opened",
  "(each asked once before), and their ratio. The small sets hold 2 to 20 values, of a file",
  "of 20,000 named sets; the large one 5e6 values.", "",
  "| call | memory (us) | opened file (us) | ratio |", "|---|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s |", rows$call, fmt(rows$memory_us), fmt(rows$file_us), fmt(rows$ratio)), "",
  sprintf(paste(
    "Where a read of a small set goes: the engine call that reads its block, the file's header and",
    "the block's checksum and decodes it takes %s us, of which opening the file, reading its 72-byte",
    "header and closing it take %s us (decoding the set in memory: %s us); the R method adds the rest."
  ), fmt(1e6 * parts[1]), fmt(1e6 * parts[2]), fmt(1e6 * parts[3])), "",
  sprintf("R %s, qorvex %s, %s.", getRversion(), utils::packageVersion("qorvex"), Sys.Date())
)
writeLines(lines, out_file)
cat(lines, sep = "\n")
unlink(c(small_path, big_path))
