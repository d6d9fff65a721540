# Building and writing the index beside what an R user would use instead, with
# bench in one process: the build of one set of 1e7 values, of the help-page
# index and of a synthetic index with Zipf set sizes, each beside
# qs2::qs_serialize() of the same values; eliasFanoWrite() beside
# saveRDS(compress = FALSE) of the list; and the peak memory of a write beside
# the index's bytes, in a fresh R process per case (the rise of R's "max used"
# over the memory in use before the call). Medians, ratios within the run.
#
# `Rscript bench/build.R` writes bench/build-results.md; `Rscript bench/build.R
# out.rds` saves the rows to out.rds instead, and `Rscript bench/build.R
# before.rds` with an existing before.rds (a run of an earlier build) puts
# its ratios beside this run's (QORVEX_BEFORE says what it was). QORVEX_ZIPF_POSTINGS
# sets the size of the synthetic index (5e7 by default).
suppressPackageStartupMessages(library(qorvex))
medians <- function(marks) stats::setNames(as.numeric(marks$median), as.character(marks$expression))
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)

# Peak MB of eliasFanoWrite() of the index in `file`, in a fresh R (the rise
# of R's "max used" Ncells and Vcells): the first write, and the third (R
# compiles a function at its first calls, and the first call of each loads it).
write_peak_mb <- function(file) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(qorvex))",
    sprintf("ix <- readRDS('%s')", file),
    "path <- tempfile()",
    "mb <- function(col) sum(gc()[, col] * c(56, 8)) / 2^20",
    "peak <- function() {",
    "  invisible(gc(reset = TRUE)); before <- mb(1)",
    "  eliasFanoWrite(ix, path, overwrite = TRUE)",
    "  mb(5) - before",
    "}",
    "cold <- peak()",
    "peak()",
    "cat(cold, peak())"
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  as.numeric(strsplit(out[length(out)], " ")[[1]])
}

# Synthetic postings: m sets whose sizes fall as 1 / rank (Zipf), about
# `postings` in all, of document ids below 1e8.
zipf_index <- function(postings, m = 1e5) {
  set.seed(25)
  h <- sum(1 / seq_len(m))
  sizes <- pmax(1, round(postings / h / seq_len(m)))
  lapply(sizes, function(n) sort(as.integer(stats::runif(n, 0, 1e8))))
}

case <- function(what, x, iterations) {
  message(what)
  ix <- eliasFanoIndex(x)
  stopifnot(identical(as.list(ix), x))
  path <- tempfile(fileext = ".qvx")
  rds <- tempfile(fileext = ".rds")
  m <- medians(bench::mark(
    build = eliasFanoIndex(x),
    qs = qs2::qs_serialize(if (length(x) == 1L) x[[1L]] else x),
    write = eliasFanoWrite(ix, path, overwrite = TRUE),
    rds = saveRDS(x, rds, compress = FALSE),
    check = FALSE, iterations = iterations, filter_gc = FALSE
  ))
  marks <- bench::mark(eliasFanoWrite(ix, path, overwrite = TRUE), iterations = 1, filter_gc = FALSE)
  saved <- tempfile(fileext = ".rds")
  saveRDS(ix, saved, compress = FALSE)
  peaks <- write_peak_mb(saved)
  bytes <- length(attr(ix, "bits"))
  out <- data.frame(
    case = what, sets = length(x), postings = sum(lengths(x)), index_mb = bytes / 2^20,
    build_ms = 1e3 * m[["build"]], qs_ms = 1e3 * m[["qs"]], build_vs_qs = m[["build"]] / m[["qs"]],
    write_ms = 1e3 * m[["write"]], rds_ms = 1e3 * m[["rds"]], write_vs_rds = m[["write"]] / m[["rds"]],
    write_alloc = as.numeric(marks$mem_alloc) / bytes,
    write_peak_cold = peaks[1] * 2^20 / bytes,
    write_peak = peaks[2] * 2^20 / bytes
  )
  unlink(c(path, rds, saved))
  out
}

set.seed(1e7)
one <- list(floor(sort(stats::runif(1e7, 0, 2^30))))
rows <- list(case("one set of 1e7 doubles", one, 10))
rm(one)
source("inst/scripts/help-index.R")
help <- help_index()
attributes(help) <- list(names = names(help))
rows <- c(rows, list(case("help pages", help, 20)))
rm(help)
zipf <- zipf_index(as.numeric(Sys.getenv("QORVEX_ZIPF_POSTINGS", "5e7")))
rows <- c(rows, list(case("Zipf", zipf, 5)))
rm(zipf)
invisible(gc())
# the write of one set of 7e7 values, peak memory only
set.seed(7e7)
big <- eliasFanoIndex(list(floor(sort(stats::runif(7e7, 0, 2^30)))))
saved <- tempfile(fileext = ".rds")
saveRDS(big, saved, compress = FALSE)
peak_7e7 <- write_peak_mb(saved)[2] * 2^20 / length(attr(big, "bits"))
rm(big)
rows <- do.call(rbind, rows)
rows$peak_7e7 <- peak_7e7
print(rows, digits = 3)

args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 1L && !file.exists(args)) {
  saveRDS(rows, args)
  quit(save = "no")
}
before <- if (length(args) == 1L) readRDS(args)
lines <- c(
  "# Building and writing the index",
  "",
  sprintf("R %s, qorvex %s, qorvexcore %s, qs2 %s, %s; bench medians in one run.", getRversion(),
    packageVersion("qorvex"), packageVersion("qorvexcore"), packageVersion("qs2"), format(Sys.Date())),
  "",
  "Build: `eliasFanoIndex()` beside `qs2::qs_serialize()` of the same vector (one set) or list.",
  "Write: `eliasFanoWrite()` beside `saveRDS(compress = FALSE)` of the list. Write memory: bench's",
  "`mem_alloc` of one write, and the peak rise of R's memory (Ncells and Vcells) in a fresh process,",
  "at its first write (cold: loading and compiling the functions) and its third, each over the",
  "index's bytes.",
  "",
  "| case | sets | postings | index (MB) | build (ms) | qs_serialize (ms) | build / qs | write (ms) | saveRDS (ms) | write / saveRDS | write alloc / bytes | write peak cold / bytes | write peak / bytes |",
  "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", rows$case,
    format(rows$sets, big.mark = ","), format(rows$postings, big.mark = ",", scientific = FALSE),
    fmt(rows$index_mb, 1), fmt(rows$build_ms, 1), fmt(rows$qs_ms, 1), fmt(rows$build_vs_qs),
    fmt(rows$write_ms, 1), fmt(rows$rds_ms, 1), fmt(rows$write_vs_rds), fmt(rows$write_alloc, 3),
    fmt(rows$write_peak_cold, 3), fmt(rows$write_peak, 3)),
  "",
  sprintf("Peak memory of a write of one set of 7e7 values over its index's bytes: %s.", fmt(rows$peak_7e7[1], 3))
)
if (!is.null(before)) {
  lines <- c(lines, "",
    paste0(Sys.getenv("QORVEX_BEFORE", "Before the build and write paths moved onto the engine (the R code over the encoder)"),
      ", same machine:"),
    "",
    "| case | build / qs | write / saveRDS | write alloc / bytes | write peak / bytes |",
    "|---|---:|---:|---:|---:|",
    sprintf("| %s | %s | %s | %s | %s |", before$case, fmt(before$build_vs_qs), fmt(before$write_vs_rds),
      fmt(before$write_alloc, 3), fmt(before$write_peak, 3)),
    "",
    sprintf("Peak memory of a write of one set of 7e7 values over its index's bytes, before: %s.", fmt(before$peak_7e7[1], 3))
  )
}
writeLines(lines, "bench/build-results.md")
