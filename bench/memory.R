# Memory that taking, joining and measuring sets allocates, beside the size of
# what they give (or, for the widths, of their input), with bench medians:
# ix[k], rev(), a replaced set, c() of two indexes and of many, Reduce(c, ...),
# eliasFanoWidth() of one large set and of many small ones, and
# eliasFanoCount() with bounds that take the checked path. With `--before=LIB`, the same cases are also run in a
# second process on the qorvex installed in library LIB (an earlier version,
# say), and its numbers stand beside these.
# Run from the package folder: `Rscript bench/memory.R [--before=LIB] [results.md]`.
args <- commandArgs(TRUE)
rds <- sub("^--rds=", "", grep("^--rds=", args, value = TRUE))
before <- sub("^--before=", "", grep("^--before=", args, value = TRUE))
out_file <- grep("^--", args, value = TRUE, invert = TRUE)[1]
if (is.na(out_file)) out_file <- "bench/memory-results.md"
suppressPackageStartupMessages(library(qorvex))

bytes <- function(x) as.numeric(utils::object.size(x))

set.seed(1)
small <- function(m) lapply(seq_len(m), function(i) sort(sample.int(1e6, 5)))
s <- small(1e5)
ix <- eliasFanoIndex(s)
ixn <- eliasFanoIndex(stats::setNames(s, paste0("n", seq_len(1e5))))
k <- sample.int(1e5, 5e4)
large <- eliasFanoIndex(list(sort(sample.int(1e8, 1e6)), sort(sample.int(1e8, 1e6))))
parts <- lapply(1:200, function(i) ix[(i * 100):(i * 100 + 499)])
v <- sort(sample.int(1e9, 1e6))
vd <- as.double(v)
v64 <- if (requireNamespace("bit64", quietly = TRUE)) bit64::as.integer64(v)
from <- structure(as.double(sort(sample.int(1e6, 1e5))), class = "Date")
to <- from + 5000

# Each case: the call, and what its allocation is measured against ("result",
# the default, or an object).
cases <- list(
  "ix[k]: 50,000 of 100,000 small sets" = list(function() ix[k]),
  "ix[k], named sets" = list(function() ixn[k]),
  "large[2:1]: two sets of 10^6 values" = list(function() large[2:1]),
  "rev(ix)" = list(function() rev(ix)),
  "ix[[5]] <- 1:3, which copies the index" = list(function() {
    y <- ix
    y[[5]] <- 1:3
    y
  }),
  "c(ix, ix)" = list(function() c(ix, ix)),
  "c(ix, ix), named sets" = list(function() c(ixn, ixn)),
  "c(large, large)" = list(function() c(large, large)),
  "do.call(c, 200 indexes of 500 sets)" = list(function() do.call(c, parts)),
  "Reduce(c, 200 indexes of 500 sets)" = list(function() Reduce(c, parts)),
  "eliasFanoWidth(list(v)), 10^6 integers" = list(function() eliasFanoWidth(list(v)), input = list(v)),
  "eliasFanoWidth(list(v)), 10^6 doubles" = list(function() eliasFanoWidth(list(vd)), input = list(vd)),
  "eliasFanoWidth(list(v)), 10^6 integer64" = if (!is.null(v64)) list(function() eliasFanoWidth(list(v64)), input = list(v64)),
  "eliasFanoWidth(100,000 small sets)" = list(function() eliasFanoWidth(s), input = s),
  "eliasFanoCount(), 10^5 Date bounds" = list(function() eliasFanoCount(ix, 1, from, to)),
  "eliasFanoCount(), one from, 10^5 to" = list(function() eliasFanoCount(ix, 1, from[1], to))
)
cases <- cases[!vapply(cases, is.null, NA)]

run <- function() {
  out <- lapply(names(cases), function(what) {
    case <- cases[[what]]
    f <- case[[1]]
    res <- f()
    bench::mark(f(), iterations = 3, check = FALSE, filter_gc = FALSE)
    m <- bench::mark(f(), iterations = 30, check = FALSE, filter_gc = FALSE)
    against <- if (!is.null(case$input)) bytes(case$input) else bytes(res)
    data.frame(
      case = what, against = if (!is.null(case$input)) "input" else "result", size = against,
      median_ms = 1e3 * as.numeric(m$median), alloc = as.numeric(m$mem_alloc)
    )
  })
  do.call(rbind, out)
}

now <- run()
if (length(rds) == 1L) {
  saveRDS(now, rds)
  quit(save = "no")
}
# Reduce() makes every partial join: the least it can allocate is their sizes
partial <- sum(vapply(seq_along(parts)[-1], function(j) bytes(do.call(c, parts[seq_len(j)])), 1))

old <- NULL
if (length(before) == 1L) {
  tmp <- tempfile(fileext = ".rds")
  status <- system2(file.path(R.home("bin"), "Rscript"), c("bench/memory.R", paste0("--rds=", tmp)),
    env = paste0("R_LIBS=", before))
  if (status == 0L) old <- readRDS(tmp)
}

fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)
mb <- function(x) fmt(x / 2^20, 2)
row <- function(i) {
  r <- now[i, ]
  cells <- c(r$case, r$against, mb(r$size), mb(r$alloc), fmt(r$alloc / r$size), fmt(r$median_ms))
  if (!is.null(old)) {
    o <- old[old$case == r$case, ]
    cells <- c(cells, if (nrow(o) == 1L) c(mb(o$alloc), fmt(o$alloc / o$size), fmt(o$median_ms)) else rep("", 3))
  }
  paste("|", paste(cells, collapse = " | "), "|")
}
head <- c("case", "against", "size MB", "alloc MB", "alloc / size", "median ms")
if (!is.null(old)) head <- c(head, "before: alloc MB", "before: alloc / size", "before: median ms")
red <- now[grepl("^Reduce", now$case), ]
writeLines(c(
  "# Memory of taking, joining and measuring sets", "",
  "bench::mark() medians and mem_alloc (30 iterations after 3 to warm up), with the",
  "allocation over the size (object.size()) of the result or, for eliasFanoWidth(),",
  "of its input, measured in the same run.",
  if (!is.null(old)) "The `before` columns are the same cases in a second process on an earlier version of qorvex.",
  "",
  paste("|", paste(head, collapse = " | "), "|"),
  paste("|", paste(rep("---", length(head)), collapse = " | "), "|"),
  vapply(seq_len(nrow(now)), row, ""),
  "",
  sprintf(
    "Reduce(c, ...) makes each partial join of the 200 indexes, %s MB in all: it allocates %s times that.",
    mb(partial), fmt(red$alloc / partial)
  ),
  if (!is.null(old)) sprintf("Before: %s times that.", fmt(old$alloc[old$case == red$case] / partial))
), out_file)
