# Benchmarks of the packed index against the floor of its work, all measured
# with bench in one process: one large set (build and read), the help-page
# index (whole-index reads beside the build, one set beside the decoder) and
# appends. Peak memory is measured in a fresh R process per case, as the rise
# of R's "max used" over the memory in use before the call. Run by
# `make bench`; writes bench/index-results.md.
suppressPackageStartupMessages(library(qorvex))
medians <- function(marks) stats::setNames(as.numeric(marks$median), as.character(marks$expression))
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)

# Peak MB of `code` on the objects in `file` (loaded as `input`), in a fresh R.
peak_mb <- function(file, code) {
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(qorvex))",
    sprintf("input <- readRDS('%s')", file),
    "invisible(gc(reset = TRUE)); before <- sum(gc()[, 2])",
    sprintf("f <- function() { out <- %s; NULL }", code), "invisible(f())",
    "cat(sum(gc()[, 6]) - before)"
  ), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE)
  as.numeric(out[length(out)])
}

# One set of n values below 2^30
one_set <- function(n) {
  message("one set of ", n)
  set.seed(n)
  v <- floor(sort(stats::runif(n, 0, 2^30)))
  x <- list(v)
  l <- eliasFanoWidth(x)
  ix <- eliasFanoIndex(x)
  stopifnot(identical(ix[[1]], v))
  enc <- eliasFanoCoding(x, l)
  H <- enc$H[[1]]
  L <- enc$L[[1]]
  bits <- c(L, H, logical(-(length(L) + length(H)) %% 8))
  bytes <- attr(ix, "bits")
  rm(enc)
  iterations <- if (n >= 1e8) 3 else if (n >= 1e7) 5 else 20
  m <- medians(bench::mark(
    build = eliasFanoIndex(x),
    encode = eliasFanoCoding(x, l),
    pack = packBits(bits, "raw"),
    read = ix[[1]],
    bits = as.logical(rawToBits(bytes)),
    decode = eliasFanoDecoding(H, L, l),
    check = FALSE, iterations = iterations, filter_gc = FALSE
  ))
  files <- c(tempfile(), tempfile())
  saveRDS(x, files[1], compress = FALSE)
  saveRDS(ix, files[2], compress = FALSE)
  size <- as.numeric(utils::object.size(v)) / 2^20
  data.frame(
    n = n, build = m[["build"]] / (m[["encode"]] + m[["pack"]]),
    read = m[["read"]] / (m[["bits"]] + m[["decode"]]),
    build_peak = peak_mb(files[1], "eliasFanoIndex(input)") / size,
    read_peak = peak_mb(files[2], "input[[1]]") / size,
    build_ms = 1e3 * m[["build"]], read_ms = 1e3 * m[["read"]]
  )
}
# `Rscript bench/index.R n file` measures one set of n values into file
args <- commandArgs(trailingOnly = TRUE)
if (length(args) == 2L) {
  saveRDS(one_set(as.numeric(args[1])), args[2])
  quit(save = "no")
}
large <- lapply(c(1e3, 1e5, 1e6, 1e7), one_set)
# 1e8 values (800 MB) in a fresh process, so the others' memory does not weigh on it
row <- tempfile(fileext = ".rds")
system2(file.path(R.home("bin"), "Rscript"), c("bench/index.R", "1e8", row))
large <- do.call(rbind, c(large, list(readRDS(row))))
invisible(gc())

# The help-page index
source("inst/scripts/help-index.R")
message("help index")
lists <- help_index()
attributes(lists) <- list(names = names(lists))
postings <- sum(lengths(lists))
ix <- eliasFanoIndex(lists)
hl <- eliasFanoWidth(lists)
henc <- eliasFanoCoding(lists, hl)
stopifnot(identical(as.list(ix), lists))
per_posting <- as.numeric(utils::object.size(eliasFanoIndex(unname(lists)))) / postings
whole <- medians(bench::mark(
  build = eliasFanoIndex(lists),
  as.list = as.list(ix),
  unlist = unlist(ix),
  unlist_list = unlist(lists),
  lapply = lapply(ix, length),
  lengths = lengths(ix),
  print = utils::capture.output(print(ix)),
  check = FALSE, min_iterations = 20, filter_gc = FALSE
))
HH <- henc$H
LL <- henc$L
set.seed(3)
ks <- sample(length(lists), 2000)
one <- medians(bench::mark(
  index = for (k in ks) ix[[k]],
  decode = for (k in ks) eliasFanoDecoding(HH[[k]], LL[[k]], hl[k]),
  check = FALSE, min_iterations = 20, filter_gc = FALSE
))

# Appends: one set added to the help-page index and to one of 300 sets
small <- ix[1:300]
b_big <- eliasFanoBuilder()
for (k in seq_along(lists)) b_big$add(lists[[k]], names(lists)[k])
b_small <- eliasFanoBuilder()
for (k in 1:300) b_small$add(lists[[k]], names(lists)[k])
v <- c(3L, 70L, 900L)
append <- medians(bench::mark(
  assign_big = {
    y <- ix
    y[["zzz"]] <- v
  },
  assign_small = {
    y <- small
    y[["zzz"]] <- v
  },
  builder_big = b_big$add(v, "zzz"),
  builder_small = b_small$add(v, "zzz"),
  check = FALSE, min_iterations = 50, filter_gc = FALSE
))
stopifnot(identical(b_small$index()[1:300], small))

md <- c(
  "One set of n values below 2^30, as doubles (build floor: the encoder on the set plus",
  "packBits() of its bits; read floor: as.logical(rawToBits()) of its bytes plus the decoder",
  "on its logical H and L; peaks are the rise of R's max used memory in a fresh process,",
  "over the size of the values):",
  "",
  "| n | build / floor | read / floor | build peak / input | read peak / result | build (ms) | read (ms) |",
  "|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s |", format(large$n, scientific = TRUE), fmt(large$build),
    fmt(large$read), fmt(large$build_peak), fmt(large$read_peak), fmt(large$build_ms, 1), fmt(large$read_ms, 1)),
  "",
  sprintf("Help-page index (%d sets, %d postings): %s bytes per posting.", length(lists), postings, fmt(per_posting, 3)),
  "",
  "| measure | ratio |",
  "|---|---:|",
  sprintf("| %s / build | %s |", c("as.list(ix)", "unlist(ix)", "lapply(ix, length)", "lengths(ix)", "print(ix)"),
    fmt(whole[c("as.list", "unlist", "lapply", "lengths", "print")] / whole[["build"]])),
  sprintf("| unlist(ix) / unlist() of the list (the names alone take most of it) | %s |", fmt(whole[["unlist"]] / whole[["unlist_list"]])),
  sprintf("| one ix[[k]] / eliasFanoDecoding() on that set (2,000 random sets) | %s |", fmt(one[["index"]] / one[["decode"]])),
  sprintf("| one append: `ix[[w]] <- v` on the help index / on 300 sets | %s |", fmt(append[["assign_big"]] / append[["assign_small"]])),
  sprintf("| one append: builder of the help index / builder of 300 sets | %s |", fmt(append[["builder_big"]] / append[["builder_small"]])),
  sprintf("| one append: builder / `ix[[w]] <- v`, help index | %s |", fmt(append[["builder_big"]] / append[["assign_big"]], 3))
)
writeLines(md, "bench/index-results.md")
writeLines(md)
