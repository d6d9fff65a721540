# fst at its best for one read: on the number of threads, among one, half of
# fst's, all of them but one and all of them, that is fastest here (on small
# tables its threads cost more than they give, and where they take every core
# they wait on each other). fst_best(read) sets fst's threads so and returns
# the number it had, for fst::threads_fst() to restore.
fst_best <- function(read) {
  had <- fst::threads_fst()
  counts <- unique(c(1L, max(1L, had %/% 2L), max(1L, had - 1L), had))
  times <- vapply(counts, function(t) {
    fst::threads_fst(t)
    as.numeric(stats::median(bench::mark(read(), iterations = 20, check = FALSE)$time[[1]]))
  }, 0)
  fst::threads_fst(counts[which.min(times)])
  had
}

# Each expression in a bench::mark() of its own, after a short warming run:
# marked in one call after our reads, fst's read of 5e6 values took 2.1 ms
# here, against 1.3 ms alone. A data frame of expression, median and
# mem_alloc, one row each, in the order given.
mark_apart <- function(..., iterations = 50) {
  exprs <- as.list(substitute(list(...)))[-1]
  env <- parent.frame()
  labels <- names(exprs)
  if (is.null(labels)) labels <- character(length(exprs))
  rows <- lapply(seq_along(exprs), function(i) {
    args <- list(exprs = exprs[i], env = env, check = FALSE, filter_gc = FALSE)
    do.call(bench::mark, c(args, iterations = 3))
    m <- do.call(bench::mark, c(args, iterations = iterations))
    label <- if (nzchar(labels[i])) labels[i] else deparse1(exprs[[i]])
    data.frame(expression = label, median = as.numeric(m$median), mem_alloc = as.numeric(m$mem_alloc))
  })
  do.call(rbind, rows)
}
