# The engine (qorvexcore) against its references, with bench in one process:
# one large set decoded whole and in a piece, beside copying the same values
# out of a plain vector (v[i:j]) and beside today's ix[[k]]; and the build of
# an index beside today's eliasFanoIndex(). Medians, and ratios within the run.
# Run by `make bench`; writes bench/engine-results.md.
suppressPackageStartupMessages(library(qorvex))
library(qorvexcore)
engine_index <- qorvex:::engine_index
medians <- function(marks) stats::setNames(as.numeric(marks$median), as.character(marks$expression))
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)

one_set <- function(n, type) {
  message("one set of ", n, " ", type, " values")
  set.seed(n)
  v <- floor(sort(stats::runif(n, 0, 2^30)))
  if (type == "integer") v <- as.integer(v)
  # the set sits among others in a plain vector, as in a column of a table
  col <- c(v, v)
  x <- list(v)
  ix <- eliasFanoIndex(x)
  bits <- attr(ix, "bits")
  start <- attr(ix, "start")
  width <- attr(ix, "width")
  stopifnot(
    identical(qc_decode(bits, start, width, 1, type), v),
    identical(engine_index(x), ix)
  )
  half <- n %/% 2
  iterations <- if (n >= 1e7) 5 else 15
  m <- medians(bench::mark(
    decode = qc_decode(bits, start, width, 1, type),
    slice = col[1:n],
    today = ix[[1]],
    piece = qc_decode(bits, start, width, 1, type, 1, half),
    half_slice = col[1:half],
    build = engine_index(x),
    build_today = eliasFanoIndex(x),
    check = FALSE, iterations = iterations, filter_gc = FALSE
  ))
  data.frame(
    n = n, type = type,
    decode_ms = 1e3 * m[["decode"]], slice_ms = 1e3 * m[["slice"]], today_ms = 1e3 * m[["today"]],
    vs_slice = m[["decode"]] / m[["slice"]], vs_today = m[["decode"]] / m[["today"]],
    piece_vs_slice = m[["piece"]] / m[["half_slice"]],
    build_ms = 1e3 * m[["build"]], build_vs_today = m[["build"]] / m[["build_today"]]
  )
}

cases <- expand.grid(n = c(1e6, 1e7), type = c("double", "integer"), stringsAsFactors = FALSE)
rows <- do.call(rbind, Map(one_set, cases$n, cases$type))
print(rows, digits = 3)

lines <- c(
  "# The engine against its references",
  "",
  sprintf("R %s, qorvexcore %s, %s; bench medians in one run.", getRversion(), packageVersion("qorvexcore"), format(Sys.Date())),
  "",
  "One set of n values below 2^30. `decode`: `qc_decode()` of the whole set; `v[i:j]`: copying",
  "the same values out of a plain vector; `ix[[k]]`: today's read; the piece is the first half",
  "of the set beside `v[1:(n / 2)]`; the build is the engine's index beside today's `eliasFanoIndex()`.",
  "",
  "| n | type | decode (ms) | v[i:j] (ms) | ix[[k]] (ms) | decode / v[i:j] | decode / ix[[k]] | piece / v[i:j] | build (ms) | build / eliasFanoIndex() |",
  "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |", format(rows$n, big.mark = ",", scientific = FALSE),
    rows$type, fmt(rows$decode_ms, 1), fmt(rows$slice_ms, 1), fmt(rows$today_ms, 1), fmt(rows$vs_slice),
    fmt(rows$vs_today, 3), fmt(rows$piece_vs_slice), fmt(rows$build_ms, 1), fmt(rows$build_vs_today, 3))
)
writeLines(lines, "bench/engine-results.md")
