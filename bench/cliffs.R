# Growth of the cost of calls that a loop or a large index makes often: each
# at growing sizes, with bench medians, and the ratio of successive medians
# beside the ratio of the sizes. Writes bench/cliffs-results.md.
suppressPackageStartupMessages(library(qorvex))
median_ms <- function(f) as.numeric(bench::mark(f(), iterations = 3, check = FALSE, filter_gc = FALSE)$median) * 1e3

small_sets <- function(m) {
  set.seed(m)
  lapply(seq_len(m), function(i) sort(sample.int(1e6, 5)))
}

cases <- list(
  "builder: $add() and $length() per set" = function(m) {
    s <- small_sets(m)
    function() {
      b <- eliasFanoBuilder()
      for (v in s) {
        b$add(v)
        b$length()
      }
    }
  },
  "ix[c(two names)]" = function(m) {
    ix <- eliasFanoIndex(stats::setNames(rep(list(1:3), m), paste0("n", seq_len(m))))
    function() ix[c("n1", "n5")]
  },
  "eliasFanoWidth() of integer64 sets" = function(m) {
    s <- lapply(small_sets(m), bit64::as.integer64)
    function() eliasFanoWidth(s)
  },
  "eliasFanoAnd() of an opened file, one query of two sets per set" = function(m) {
    path <- tempfile(fileext = ".qvx")
    eliasFanoWrite(eliasFanoIndex(small_sets(m)), path)
    ixf <- eliasFanoOpen(path)
    queries <- lapply(seq_len(m), function(k) c(k, m - k + 1))
    function() eliasFanoAnd(ixf, queries)
  }
)

sizes <- c(1e3, 1e4, 1e5)
rows <- character(0)
for (name in names(cases)) {
  message(name)
  t <- vapply(sizes, function(m) median_ms(cases[[name]](m)), 1)
  growth <- c(NA, t[-1] / t[-length(t)])
  rows <- c(rows, sprintf("| %s | %s | %s |", name, paste(formatC(t, format = "f", digits = 3), collapse = " / "),
    paste(formatC(growth[-1], format = "f", digits = 1), collapse = " / ")))
}
writeLines(c(
  "# Cost growth", "",
  sprintf("Sets: %s; each size ten times the one before.", paste(format(sizes, scientific = TRUE), collapse = ", ")), "",
  "| call | median ms | growth |", "| --- | --- | --- |", rows
), "bench/cliffs-results.md")
