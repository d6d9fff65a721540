# Benchmarks of qorvex against the floor and a plain base-R reference, and of
# the packed index against the encoder and decoder, all measured in one
# process in alternating rounds (shards: on PSOCK workers). Run by
# `make bench`; writes bench/results.md and bench/scaling.png.
suppressPackageStartupMessages(library(qorvex))
source("bench/reference.R")

# Times each candidate once per round, in a rotating order, and returns the
# median seconds per candidate.
measure <- function(candidates, rounds) {
  times <- matrix(NA_real_, rounds, length(candidates), dimnames = list(NULL, names(candidates)))
  for (r in seq_len(rounds)) {
    order <- (seq_along(candidates) + r - 2L) %% length(candidates) + 1L
    for (i in order) {
      invisible(gc(FALSE))
      start <- bench::hires_time()
      candidates[[i]]()
      times[r, i] <- bench::hires_time() - start
    }
  }
  apply(times, 2, stats::median)
}

encode_candidates <- function(x, l) {
  enc <- eliasFanoCoding(x, l)
  stopifnot(identical(enc, ref_encode(x, l)))
  len_h <- lengths(enc$H)
  len_l <- lengths(enc$L)
  list(
    qorvex = function() eliasFanoCoding(x, l),
    floor = function() list(lapply(len_h, logical), lapply(len_l, logical)),
    base_r = function() ref_encode(x, l)
  )
}

decode_candidates <- function(x, l) {
  enc <- eliasFanoCoding(x, l)
  H <- enc$H
  L <- enc$L
  k <- seq_along(x)
  for (i in k) stopifnot(identical(ref_decode(H[[i]], L[[i]], l[i]), as.double(x[[i]])))
  list(
    qorvex = function() for (i in k) eliasFanoDecoding(H[[i]], L[[i]], l[i]),
    floor = function() for (i in k) sum(H[[i]]) + sum(L[[i]]) + numeric(length(x[[i]])),
    base_r = function() for (i in k) ref_decode(H[[i]], L[[i]], l[i])
  )
}

rule_width <- function(v) max(0, floor(log2(max(v) / length(v))))

one_set <- function(n) {
  v <- sort(sample.int(2^31 - 1, n) - 1L)
  list(x = list(v), l = rule_width(v))
}

set.seed(2026)
a <- one_set(1e6)
b_x <- lapply(1:1e4, function(i) sort(sample.int(2^31 - 1, sample.int(200, 1)) - 1L))
b <- list(x = b_x, l = vapply(b_x, rule_width, 1))

cases <- list(
  "encode (a): 1e6 values" = list(encode_candidates(a$x, a$l), 1e6),
  "encode (b): 1e4 sets" = list(encode_candidates(b$x, b$l), sum(lengths(b$x))),
  "decode (a): 1e6 values" = list(decode_candidates(a$x, a$l), 1e6),
  "decode (b): 1e4 sets" = list(decode_candidates(b$x, b$l), sum(lengths(b$x)))
)
rows <- lapply(names(cases), function(name) {
  message(name)
  m <- measure(cases[[name]][[1]], rounds = 15)
  data.frame(
    case = name, qorvex_ms = 1e3 * m[["qorvex"]], floor_ms = 1e3 * m[["floor"]],
    base_r_ms = 1e3 * m[["base_r"]], qorvex_per_floor = m[["qorvex"]] / m[["floor"]],
    base_r_per_qorvex = m[["base_r"]] / m[["qorvex"]]
  )
})
table <- do.call(rbind, rows)

# scaling: nanoseconds per value
sizes <- c(1e5, 1e6, 1e7)
scaling <- do.call(rbind, lapply(sizes, function(n) {
  message("scaling n = ", n)
  s <- one_set(n)
  rounds <- if (n >= 1e7) 5 else 11
  e <- measure(encode_candidates(s$x, s$l), rounds)
  d <- measure(decode_candidates(s$x, s$l), rounds)
  data.frame(n = n, direction = c("encode", "decode"), rbind(e, d) * 1e9 / n, row.names = NULL)
}))

# memory of encode (a): peak R heap during the call beside its result
invisible(gc(reset = TRUE))
before <- sum(gc(FALSE)[, 2])
enc <- eliasFanoCoding(a$x, a$l)
peak <- sum(gc(FALSE)[, 6]) - before
out_mb <- as.numeric(utils::object.size(enc)) / 2^20
in_mb <- as.numeric(utils::object.size(a$x)) / 2^20
rm(enc)

# the packed index on R's help pages
source("inst/scripts/help-index.R")
message("help index")
help <- help_index()
lists <- unname(help)
attributes(lists) <- NULL
rm(help)
invisible(gc())
hl <- eliasFanoWidth(lists)
postings <- sum(lengths(lists))
ix <- eliasFanoIndex(lists, hl)
henc <- eliasFanoCoding(lists, hl)
stopifnot(identical(as.list(ix), lists))
bytes <- c(
  packed = as.numeric(utils::object.size(ix)), logical = as.numeric(utils::object.size(henc)),
  list = as.numeric(utils::object.size(lists))
) / postings
medians <- function(marks) stats::setNames(as.numeric(marks$median), as.character(marks$expression))
build <- medians(bench::mark(
  index = eliasFanoIndex(lists),
  encode = eliasFanoCoding(lists, eliasFanoWidth(lists)),
  index_l = eliasFanoIndex(lists, hl),
  encode_l = eliasFanoCoding(lists, hl),
  check = FALSE, min_iterations = 50, filter_gc = FALSE
))
HH <- henc$H
LL <- henc$L
# typical sets: 2000 drawn at random
ks <- sample(length(lists), 2000)
access <- medians(bench::mark(
  index = for (k in ks) ix[[k]],
  decode = for (k in ks) eliasFanoDecoding(HH[[k]], LL[[k]], hl[k]),
  check = FALSE, min_iterations = 30, filter_gc = FALSE
))

# shards of 1e7 postings on PSOCK workers, the input already on the workers
message("shards")
set.seed(10)
shard_sets <- lapply(1:1e5, function(i) sort(sample.int(1e8, 100)))
whole <- eliasFanoIndex(shard_sets)
shard_time <- function(workers) {
  cl <- parallel::makePSOCKcluster(workers)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths())
  parallel::clusterEvalQ(cl, suppressPackageStartupMessages(library(qorvex)))
  parts <- split(shard_sets, ceiling(seq_along(shard_sets) * workers / length(shard_sets)))
  parallel::clusterApply(cl, unname(parts), function(p) {
    assign("shard", p, envir = globalenv())
    NULL
  })
  build <- function() do.call(c, parallel::clusterEvalQ(cl, eliasFanoIndex(shard)))
  stopifnot(identical(build(), whole))
  measure(list(build = build), rounds = 7)[["build"]]
}
workers <- c(1, 2, 4)[c(1, 2, 4) <= max(2, parallel::detectCores())]
shards <- vapply(workers, shard_time, 1)

fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)
md <- c(
  "| case | qorvex (ms) | floor (ms) | base R (ms) | qorvex / floor | base R / qorvex |",
  "|---|---:|---:|---:|---:|---:|",
  sprintf(
    "| %s | %s | %s | %s | %s | %s |", table$case, fmt(table$qorvex_ms), fmt(table$floor_ms),
    fmt(table$base_r_ms), fmt(table$qorvex_per_floor), fmt(table$base_r_per_qorvex, 1)
  ),
  "",
  "| n | direction | qorvex (ns/value) | floor (ns/value) | base R (ns/value) |",
  "|---:|---|---:|---:|---:|",
  sprintf(
    "| %s | %s | %s | %s | %s |", format(scaling$n, scientific = TRUE), scaling$direction,
    fmt(scaling$qorvex), fmt(scaling$floor), fmt(scaling$base_r)
  ),
  "",
  sprintf(
    "Encode (a) memory: peak %.1f MB beside an output of %.1f MB (input %.1f MB).",
    peak, out_mb, in_mb
  ),
  "",
  sprintf("Packed index of R's help pages (%d lists, %d postings):", length(lists), postings),
  "",
  "| measure | value |",
  "|---|---:|",
  sprintf("| bytes per posting: packed index | %s |", fmt(bytes[["packed"]], 3)),
  sprintf("| bytes per posting: encoder's logical H + L | %s |", fmt(bytes[["logical"]])),
  sprintf("| bytes per posting: list of integer vectors | %s |", fmt(bytes[["list"]])),
  sprintf("| integer list / packed index | %s |", fmt(bytes[["list"]] / bytes[["packed"]], 1)),
  sprintf("| build: eliasFanoIndex(x) / eliasFanoCoding(x, eliasFanoWidth(x)) | %s |", fmt(build[["index"]] / build[["encode"]])),
  sprintf("| build, widths given: eliasFanoIndex(x, l) / eliasFanoCoding(x, l) | %s |", fmt(build[["index_l"]] / build[["encode_l"]])),
  sprintf("| access: ix[[k]] / eliasFanoDecoding(H[[k]], L[[k]], l[k]) | %s |", fmt(access[["index"]] / access[["decode"]])),
  "",
  "| workers | build of 1e7 postings (ms) | speed-up over 1 worker |",
  "|---:|---:|---:|",
  sprintf("| %d | %s | %s |", workers, fmt(shards * 1e3, 0), fmt(shards[1] / shards))
)
writeLines(md, "bench/results.md")
writeLines(md)

grDevices::png("bench/scaling.png", width = 900, height = 420, res = 96)
graphics::par(mfrow = c(1, 2), mar = c(4.5, 4.5, 2.5, 1))
for (dir in c("encode", "decode")) {
  s <- scaling[scaling$direction == dir, ]
  y <- as.matrix(s[, c("qorvex", "base_r", "floor")])
  graphics::matplot(
    s$n, y, type = "b", log = "xy", pch = 16, lty = 1, col = c("firebrick", "grey40", "steelblue"),
    xlab = "values n", ylab = "ns per value", main = dir, ylim = range(y) * c(0.7, 1.4), xaxt = "n"
  )
  graphics::axis(1, at = sizes, labels = format(sizes, scientific = TRUE))
  graphics::legend("right", c("qorvex", "base R", "floor"), col = c("firebrick", "grey40", "steelblue"),
    lty = 1, pch = 16, bty = "n")
}
invisible(grDevices::dev.off())
