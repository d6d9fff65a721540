# Benchmarks of the index on disk, with bench in one process: opening a file
# of 1e8 postings against readRDS() of the same index and against fst::fst()
# of a one-column table of its values plus read_fst() of a table of its sets'
# offsets (fst on its fastest number of threads, each side marked apart; left
# out where fst is not installed), one set read from a file in the page cache
# against the in-memory index (help-page index), shards written on 1, 2 and 4
# PSOCK workers, and file sizes. Writes bench/file-results.md.
suppressPackageStartupMessages(library(qorvex))
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)
medians <- function(marks) stats::setNames(as.numeric(marks$median), as.character(marks$expression))
allocated <- function(marks) stats::setNames(as.numeric(marks$mem_alloc), as.character(marks$expression))
# The rise of R's "max used" memory (MB) over what is in use before `expr`.
peak_mb <- function(expr) {
  invisible(gc(reset = TRUE))
  before <- sum(gc()[, 2])
  force(expr)
  sum(gc()[, 6]) - before
}
folder <- tempfile("qorvex-bench-")
dir.create(folder)

# m sets of n sorted values each (gaps below 2^11), built in batches of sets.
postings_index <- function(m, n, seed) {
  set.seed(seed)
  batches <- lapply(split(seq_len(m), ceiling(seq_len(m) / 1e4)), function(k) {
    v <- matrix(sample.int(2048L, length(k) * n, replace = TRUE) - 1L, n)
    eliasFanoIndex(lapply(seq_along(k), function(j) cumsum(v[, j])))
  })
  do.call(c, unname(batches))
}

file_size_row <- function(label, ix, path) {
  names_bytes <- sum(nchar(names(ix), "bytes"))
  c(label, fmt(file.size(path) / (length(attr(ix, "bits")) + names_bytes), 3),
    fmt(file.size(path) / (as.numeric(utils::object.size(unname(ix))) + names_bytes), 3))
}

# Opening 1e8 postings ---------------------------------------------------------
message("1e8 postings")
big <- postings_index(1e5, 1000, 1)
big_path <- file.path(folder, "big.qvx")
rds <- file.path(folder, "big.rds")
rds_plain <- file.path(folder, "big-plain.rds")
write_time <- system.time(eliasFanoWrite(big, big_path))[["elapsed"]]
saveRDS(big, rds)
saveRDS(big, rds_plain, compress = FALSE)
ixf <- eliasFanoOpen(big_path)
stopifnot(identical(ixf[[77777]], big[[77777]]))
open_marks <- bench::mark(
  open = eliasFanoOpen(big_path),
  readRDS = readRDS(rds),
  readRDS_plain = readRDS(rds_plain),
  check = FALSE, iterations = 5, filter_gc = FALSE
)
open_t <- medians(open_marks)
open_m <- allocated(open_marks)
fst_line <- "fst is not installed: opening was not measured beside it."
if (requireNamespace("fst", quietly = TRUE)) {
  source("bench/fst-best.R")
  values_path <- file.path(folder, "big-values.fst")
  table_path <- file.path(folder, "big-offsets.fst")
  fst::write_fst(data.frame(v = unlist(as.list(big), use.names = FALSE)), values_path)
  fst::write_fst(data.frame(offset = cumsum(lengths(big))), table_path)
  had <- fst_best(function() {
    fst::fst(values_path)
    fst::read_fst(table_path)
  })
  fst_marks <- medians(mark_apart(
    open = eliasFanoOpen(big_path),
    fst = {
      fst::fst(values_path)
      fst::read_fst(table_path)
    },
    iterations = 50
  ))
  fst::threads_fst(had)
  fst_line <- sprintf(
    "eliasFanoOpen() / (`fst::fst()` of a table of the 1e8 values + `read_fst()` of the 1e5 offsets): %s (%s ms against %s ms).",
    fmt(fst_marks[["open"]] / fst_marks[["fst"]]), fmt(1e3 * fst_marks[["open"]], 2), fmt(1e3 * fst_marks[["fst"]], 2)
  )
  unlink(c(values_path, table_path))
}
directory <- as.numeric(utils::object.size(ixf))
peak_open <- peak_mb(eliasFanoOpen(big_path))
peak_rds <- peak_mb(readRDS(rds_plain))
big_sizes <- file_size_row("1e8 postings (1e5 sets of 1000, unnamed)", big, big_path)
read_time <- system.time(whole <- eliasFanoRead(big_path))[["elapsed"]]
stopifnot(identical(whole, big))
rm(whole, ixf)

# One set from the help-page index ---------------------------------------------
message("help index")
source("inst/scripts/help-index.R")
lists <- help_index()
attributes(lists) <- list(names = names(lists))
ix <- eliasFanoIndex(lists)
help_path <- file.path(folder, "help.qvx")
eliasFanoWrite(ix, help_path)
hf <- eliasFanoOpen(help_path)
set.seed(3)
ks <- sample(length(ix), 2000)
for (k in ks) stopifnot(identical(hf[[k]], ix[[k]]))
one <- medians(bench::mark(
  in_memory = for (k in ks) ix[[k]],
  file = for (k in ks) hf[[k]],
  check = FALSE, min_iterations = 20, filter_gc = FALSE
))
help_sizes <- file_size_row(sprintf("help-page index (%d sets, named)", length(ix)), ix, help_path)

# Shards -----------------------------------------------------------------------
# The input is four pieces of 2500 sets, each made from its own seed; a worker
# makes its own pieces before the timing, so that 1, 2 and 4 workers build the
# same sets and nothing is sent to them but the paths. The three clusters are
# timed in turn, round after round, so that a change in the machine's load
# weighs on each alike.
message("shards")
big_mb <- as.numeric(utils::object.size(big)) / 1e6
rm(big, open_marks, ix, lists, hf)
invisible(gc())
total_sets <- 1e4
pieces <- 4
counts <- c(1, 2, 4)
clusters <- lapply(counts, function(workers) {
  cl <- parallel::makePSOCKcluster(workers)
  parallel::clusterEvalQ(cl, suppressPackageStartupMessages(library(qorvex)))
  mine <- split(seq_len(pieces), rep(seq_len(workers), each = pieces / workers))
  parallel::clusterApply(cl, mine, function(own, each) {
    share <- unlist(lapply(own, function(p) {
      set.seed(p)
      v <- matrix(sample.int(2048L, each * 1000, replace = TRUE) - 1L, 1000)
      lapply(seq_len(each), function(i) cumsum(v[, i]))
    }), recursive = FALSE)
    assign("share", share, globalenv())
    NULL
  }, each = total_sets / pieces)
  cl
})
shard_paths <- lapply(counts, function(workers) {
  file.path(folder, sprintf("shard-%d-of-%d.qvx", seq_len(workers), workers))
})
rounds <- vapply(seq_len(10), function(r) {
  vapply(seq_along(counts), function(j) {
    as.numeric(bench::system_time(parallel::clusterApply(clusters[[j]], shard_paths[[j]], function(path) {
      eliasFanoWrite(eliasFanoIndex(share), path, overwrite = TRUE)
    }))[["real"]])
  }, 0)
}, numeric(3))
shard_time <- apply(rounds, 1, stats::median)
for (cl in clusters) parallel::stopCluster(cl)
stopifnot(identical(eliasFanoRead(shard_paths[[1]]), eliasFanoRead(shard_paths[[3]])),
  sum(lengths(eliasFanoOpen(shard_paths[[2]]))) == total_sets * 1000)

md <- c(
  "Opening a file of 1e8 postings (1e5 sets of 1000 values, gaps below 2^11; index",
  sprintf("%.0f MB in memory, file %.0f MB; written in %.1f s, read whole with eliasFanoRead() in %.1f s):",
    big_mb, file.size(big_path) / 1e6, write_time, read_time),
  "",
  "| measure | eliasFanoOpen() | readRDS(), gzip | readRDS(), uncompressed |",
  "|---|---:|---:|---:|",
  sprintf("| median time (ms) | %s | %s | %s |", fmt(1e3 * open_t[["open"]], 1), fmt(1e3 * open_t[["readRDS"]], 1),
    fmt(1e3 * open_t[["readRDS_plain"]], 1)),
  sprintf("| time / eliasFanoOpen() | 1 | %s | %s |", fmt(open_t[["readRDS"]] / open_t[["open"]], 0),
    fmt(open_t[["readRDS_plain"]] / open_t[["open"]], 0)),
  sprintf("| memory allocated (MB) | %s | %s | %s |", fmt(open_m[["open"]] / 1e6), fmt(open_m[["readRDS"]] / 1e6),
    fmt(open_m[["readRDS_plain"]] / 1e6)),
  "",
  sprintf("eliasFanoOpen() / readRDS(): time %s (gzip) and %s (uncompressed); memory allocated %s.",
    fmt(open_t[["open"]] / open_t[["readRDS"]], 4), fmt(open_t[["open"]] / open_t[["readRDS_plain"]], 4),
    fmt(open_m[["open"]] / open_m[["readRDS_plain"]], 4)),
  sprintf("The opened index holds %.2f MB (its directory: offsets, widths, blocks, %s of readRDS()'s memory).",
    directory / 1e6, fmt(directory / open_m[["readRDS_plain"]], 4)),
  sprintf("Peak memory (rise of R's max used): eliasFanoOpen() %.2f MB, readRDS() %.1f MB; ratio %s, and %s beyond the opened index's own size.",
    peak_open, peak_rds, fmt(peak_open / peak_rds, 4), fmt((peak_open - directory / 2^20) / peak_rds, 4)),
  fst_line,
  "",
  sprintf("One `ixf[[k]]` from the help-page index file (page cache) / `ix[[k]]` in memory, 2,000 random sets: %s (%s us against %s us).",
    fmt(one[["file"]] / one[["in_memory"]]), fmt(1e6 * one[["file"]] / 2000, 1), fmt(1e6 * one[["in_memory"]] / 2000, 1)),
  "",
  "Shards: 1e7 postings (1e4 sets of 1000 values, the same for every number of workers) built and written to files by",
  "PSOCK workers, each from its own share, made in the worker before the timing; 10 rounds, the clusters in turn:",
  "",
  "| workers | median time (s) | speed-up over 1 worker |",
  "|---:|---:|---:|",
  sprintf("| %d | %s | %s |", c(1L, 2L, 4L), fmt(shard_time, 3), fmt(shard_time[1] / shard_time)),
  "",
  "File size over the index's set bytes plus its names' UTF-8 bytes, and over the in-memory index's bytes",
  "(`object.size(unname(ix))`: set bytes, offsets and widths) plus its names' UTF-8 bytes:",
  "",
  "| index | file / (set bytes + names) | file / (in-memory bytes + names) |",
  "|---|---:|---:|",
  sprintf("| %s | %s | %s |", big_sizes[1], big_sizes[2], big_sizes[3]),
  sprintf("| %s | %s | %s |", help_sizes[1], help_sizes[2], help_sizes[3])
)
unlink(folder, recursive = TRUE)
writeLines(md, "bench/file-results.md")
writeLines(md)
