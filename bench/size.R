# File sizes of the index beside qs2's: the help-page index of every installed
# package, the synthetic index of about 5e7 postings with Zipf set sizes and
# one set of 1e7 values, each written by eliasFanoWrite() and by
# qs2::qs_save() (its default compression) of the list, and the sets' bytes per
# posting. Writes bench/size-results.md.
# Run from the package folder: `Rscript bench/size.R`.
suppressPackageStartupMessages(library(qorvex))
source("inst/scripts/help-index.R")

zipf_index <- function(postings, m = 1e5) {
  set.seed(25)
  h <- sum(1 / seq_len(m))
  sizes <- pmax(1, round(postings / h / seq_len(m)))
  lapply(sizes, function(n) sort(as.integer(stats::runif(n, 0, 1e8))))
}

size_row <- function(what, x) {
  message(what)
  ix <- eliasFanoIndex(x)
  path <- tempfile(fileext = ".qvx")
  qs <- tempfile(fileext = ".qs2")
  eliasFanoWrite(ix, path)
  qs2::qs_save(x, qs)
  on.exit(unlink(c(path, qs)))
  data.frame(
    case = what, version = as.integer(readBin(path, raw(), 12)[9]), postings = sum(lengths(x)),
    file_mb = file.size(path) / 2^20, qs_mb = file.size(qs) / 2^20, ratio = file.size(path) / file.size(qs),
    per_posting = length(attr(ix, "bits")) / sum(lengths(x))
  )
}

help <- help_index()
attributes(help) <- list(names = names(help))
set.seed(1e7)
rows <- rbind(
  size_row("help pages", help),
  size_row("Zipf", zipf_index(as.numeric(Sys.getenv("QORVEX_ZIPF_POSTINGS", "5e7")))),
  size_row("one set of 1e7 integers", list(as.integer(floor(sort(stats::runif(1e7, 0, 2^30))))))
)
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)
writeLines(c(
  "# File sizes beside qs2", "",
  sprintf("R %s, qorvex %s, qs2 %s, %s.", getRversion(), packageVersion("qorvex"), packageVersion("qs2"),
    format(Sys.Date())), "",
  "`eliasFanoWrite()` of the index beside `qs2::qs_save()` of the list (its default compression); the",
  "sets' bytes per posting are those of the index in memory, without names, offsets or widths. A file",
  "of version 4 holds the sizes of its sets as varints, and the skip samples and piece checksums of its sets of more than 4 kB.", "",
  "| case | format version | postings | file (MB) | qs_save (MB) | file / qs2 | set bytes per posting |",
  "|---|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %d | %s | %s | %s | %s | %s |", rows$case, rows$version,
    format(rows$postings, big.mark = ",", scientific = FALSE), fmt(rows$file_mb), fmt(rows$qs_mb),
    fmt(rows$ratio, 3), fmt(rows$per_posting, 3))
), "bench/size-results.md")
