# fst at its best for one read: on one thread or on all of fst's, whichever
# is faster here (on small tables its threads cost more than they give).
# fst_best(read) sets fst's threads so and returns the number it had, for
# fst::threads_fst() to restore.
fst_best <- function(read) {
  had <- fst::threads_fst()
  counts <- unique(c(1L, had))
  times <- vapply(counts, function(t) {
    fst::threads_fst(t)
    as.numeric(stats::median(bench::mark(read(), iterations = 20, check = FALSE)$time[[1]]))
  }, 0)
  fst::threads_fst(counts[which.min(times)])
  had
}
