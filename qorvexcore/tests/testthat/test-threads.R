# Long stretches are decoded and summed on threads: every answer and every fault must be the
# one a single thread gives.
with_threads <- function(n, expr) {
  old <- qc_threads(n)
  on.exit(qc_threads(old))
  expr
}

# The fault of decoding set 1 of x, or NULL.
fault <- function(x, type) {
  tryCatch({
    qc_decode(x$bits, x$start, x$width, 1, type)
    NULL
  }, qorvexcore_error = function(e) list(class(e), conditionMessage(e)))
}

test_that("the number of threads is set, kept and refused when it is no count", {
  old <- qc_threads(3)
  on.exit(qc_threads(old))
  expect_identical(qc_threads(), 3L)
  expect_identical(qc_threads(NULL), 3L)
  expect_identical(qc_threads(1), 3L)
  expect_identical(qc_threads(), 1L)
  for (bad in list(0, -1, 1.5, NA, "2", c(2, 3), 2000)) {
    expect_error(qc_threads(bad), class = "qorvexcore_argument_error")
  }
  expect_identical(qc_threads(), 1L)
})

test_that("a long set decodes to the same values on any number of threads", {
  set.seed(7)
  n <- 2^20
  v <- random_set(n, 2^40)
  x <- index_of(list(1:3, v), c(2, 20))
  small <- as.integer(random_set(n, 2^30))
  y <- index_of(list(small, small))
  for (t in c(2, 3, 8)) {
    with_threads(t, {
      expect_identical(qc_decode(x$bits, x$start, x$width, 2), v, info = t)
      expect_identical(qc_decode(x$bits, x$start, x$width, 2, "integer64"), as_i64(v), info = t)
      expect_identical(qc_decode(x$bits, x$start, x$width, 2, "double", 1001, n - 3), v[1001:(n - 3)])
      expect_identical(qc_decode_sets(y$bits, y$start, y$width, 2:1, "integer"), list(small, small))
    })
  }
})

test_that("a child forked after threaded work decodes on threads of its own", {
  skip_on_os("windows")
  set.seed(9)
  v <- random_set(2^20, 2^40)
  x <- index_of(list(v))
  with_threads(4, {
    expect_identical(qc_decode(x$bits, x$start, x$width, 1), v)
    # as parallel::mclapply() forks: a child waiting on threads it has not got would never end
    job <- parallel::mcparallel(qc_decode(x$bits, x$start, x$width, 1))
    got <- parallel::mccollect(job, wait = FALSE, timeout = 120)
    if (is.null(got)) {
      tools::pskill(job$pid)
      parallel::mccollect(job, wait = FALSE)
    }
    expect_identical(got[[1]], v)
  })
})

test_that("a value that falls where one thread's run ends is refused as on one thread", {
  set.seed(8)
  n <- 2^20
  w <- 8
  # values 2^18 - 1 and 2^18 (from 0) share their high part, so clearing the second's low bits
  # makes it fall: on 4 threads, the second run starts with it
  v <- sort(c(random_set(n - 2, 2^30), 0, 0))
  j <- 2^18
  v[j:(j + 1)] <- floor(v[j] / 2^w) * 2^w + c(5, 6)
  v <- sort(v)
  x <- index_of(list(v), w)
  bits <- rawToBits(x$bits)
  low <- j * w + seq_len(w)
  expect_identical(as.integer(bits[low]), as.integer(rev(intToBits(6)[1:8])))
  bits[low] <- as.raw(0)
  x$bits <- packBits(bits, "raw")
  one <- with_threads(1, fault(x, "double"))
  expect_match(one[[2]], "set 1")
  for (t in c(2, 4, 8)) expect_identical(with_threads(t, fault(x, "double")), one, info = t)
  # a value past the range of integers in the last run, and a fall in the first
  z <- index_of(list(c(seq(0, by = 3, length.out = n - 1), 2^31)))
  expect_identical(with_threads(4, fault(z, "integer")), with_threads(1, fault(z, "integer")))
})

test_that("the Adler-32 and CRC-32 of a long run are the same on any number of threads", {
  set.seed(9)
  b <- as.raw(sample(0:255, 5e6 + 17, TRUE))
  b[1:1e6] <- as.raw(255)
  sizes <- c(5e6 - 3, 0, 3)
  one <- with_threads(1, qc_adler32(b, 17, sizes))
  for (t in c(2, 3, 7)) expect_identical(with_threads(t, qc_adler32(b, 17, sizes)), one, info = t)
  # runs of a few pieces, split where they do not divide evenly
  for (n in c(2^17 + 1, 2^19, 2^19 + 1, 1e6 + 7, 5e6)) {
    one <- with_threads(1, qc_crc32(b, 17, n))
    for (t in c(2, 3, 7)) expect_identical(with_threads(t, qc_crc32(b, 17, n)), one, info = paste(n, t))
  }
  expect_identical(qc_adler32(b, 1e6 - 5, 5554), ref_adler(b[1e6 - 5 + seq_len(5554)]))
})

test_that("AND and OR of long sets are the same on any number of threads", {
  set.seed(10)
  # dense sets, whose neighbouring values share the words of the bitmaps
  a <- as.integer(sort(sample.int(2^21, 2^20)))
  b <- as.integer(sort(sample.int(2^21, 2^20)))
  x <- index_of(list(a, b))
  want_or <- sort(unique(c(a, b)))
  want_and <- intersect(a, b)
  for (t in c(1, 4, 8)) {
    with_threads(t, {
      expect_identical(qc_across(x$bits, x$start, x$width, list(), list(1:2), "integer", FALSE)[[1]], want_or, info = t)
      expect_identical(qc_across(x$bits, x$start, x$width, list(), list(1:2), "integer", TRUE)[[1]], want_and, info = t)
    })
  }
})

test_that("OMP_THREAD_LIMIT bounds the default only where it is a whole positive number", {
  # the default is chosen once in a process, so each limit is tried in a new one
  threads_with <- function(limit) {
    out <- withr::local_tempfile(fileext = ".rds")
    script <- withr::local_tempfile(fileext = ".R")
    writeLines(sprintf("saveRDS(qorvexcore::qc_threads(), %s)", deparse(out)), script)
    env <- c(if (!is.na(limit)) paste0("OMP_THREAD_LIMIT=", shQuote(limit)), "_R_CHECK_LIMIT_CORES_=false")
    status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), env = env,
                      stdout = FALSE, stderr = FALSE)
    if (identical(status, 0L) && file.exists(out)) readRDS(out) else NA_integer_
  }
  unset <- threads_with(NA)
  skip_if(is.na(unset), "qorvexcore could not be loaded by another R process")
  cases <- list(
    list("1", 1L), list(" 1", 1L), list("1024", unset), list("0", unset), list("-3", unset), list("abc", unset),
    list("1e10", unset), list("2x", unset), list("4294967297", unset), list("99999999999999999999", unset)
  )
  for (case in cases) expect_identical(threads_with(case[[1]]), case[[2]], label = case[[1]])
})

test_that("a child forked after other code started OpenMP's threads decodes on threads of its own", {
  skip_on_os("windows")
  # in a new process, R's own OpenMP threads (those of dist()) start before the engine runs a job
  out <- withr::local_tempfile(fileext = ".rds")
  script <- withr::local_tempfile(fileext = ".R")
  writeLines(c(
    "invisible(eval(quote(.Internal(setMaxNumMathThreads(4L))), baseenv()))",
    "invisible(eval(quote(.Internal(setNumMathThreads(4L))), baseenv()))",
    "invisible(dist(matrix(runif(4e5), 2000)))",
    "library(qorvexcore)",
    "v <- seq(0, by = 3, length.out = 2^21)",
    "p <- qc_build(list(v))",
    "invisible(qc_threads(4))",
    "job <- parallel::mcparallel(qc_decode(p$bits, c(0, p$sizes), p$width, 1))",
    "got <- parallel::mccollect(job, wait = FALSE, timeout = 60)",
    "if (is.null(got)) { tools::pskill(job$pid); parallel::mccollect(job, wait = FALSE) }",
    sprintf("saveRDS(if (is.null(got)) 'hung' else identical(got[[1]], v), %s)", deparse(out))
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = FALSE, stderr = FALSE)
  skip_if(!identical(status, 0L) || !file.exists(out), "qorvexcore could not be loaded by another R process")
  expect_identical(readRDS(out), TRUE)
})
