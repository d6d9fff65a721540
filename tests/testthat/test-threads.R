test_that("the number of threads is set, given back and refused when it is no count", {
  old <- eliasFanoThreads(2)
  on.exit(eliasFanoThreads(old))
  expect_identical(eliasFanoThreads(), 2L)
  expect_invisible(eliasFanoThreads(3))
  expect_identical(eliasFanoThreads(), 3L)
  cases <- list(list(0, "but is 0[.]"), list(2.5, "but is 2.5"), list(NA, "but is NA"), list("2", "character"),
                list(c(1, 2), "length 2"), list(1025, "but is 1025"))
  for (case in cases) {
    expect_error(eliasFanoThreads(case[[1]]), paste0("^`n` must be a whole number from 1 to 1024, .*", case[[2]]),
                 class = "qorvex_bad_argument")
  }
  expect_identical(eliasFanoThreads(), 3L)
  skip_if_not_installed("bit64")
  eliasFanoThreads(bit64::as.integer64(4))
  expect_identical(eliasFanoThreads(), 4L)
  expect_error(eliasFanoThreads(bit64::as.integer64(c(0, NA))[1]), "but is 0[.]", class = "qorvex_bad_argument")
  expect_error(eliasFanoThreads(bit64::as.integer64(NA)), "but is NA[.]", class = "qorvex_bad_argument")
})

test_that("large sets read the same on one thread and on several, from memory and from a file", {
  old <- eliasFanoThreads(1)
  on.exit(eliasFanoThreads(old))
  set.seed(11)
  sets <- list(big = sort(sample.int(2e9, 6e5)), dbl = sort(runif(4e5, 0, 2^45)) %/% 1, small = 1:9)
  ix <- eliasFanoIndex(sets)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  ixf <- eliasFanoOpen(path)
  one <- list(ix[["big"]], ix[[2]], as.list(ixf))
  eliasFanoThreads(4)
  expect_identical(list(ix[["big"]], ix[[2]], as.list(ixf)), one)
  expect_identical(one[[3]], lapply(sets, as.double))
  expect_identical(eliasFanoRead(path), ix)
})

test_that("a child forked after another package ran OpenMP's threads reads large sets", {
  skip_on_os("windows")
  skip_if_not_installed("data.table")
  # in a fresh R, as the threads that earlier tests started would hide the fault: data.table's
  # sort runs on OpenMP's threads, which a forked child has not got, then a child reads
  code <- '
    library(qorvex)
    eliasFanoThreads(4)
    data.table::setDTthreads(2)
    invisible(data.table::fsort(stats::runif(1e6)))
    v <- seq(0, 3e6, by = 3)
    ix <- eliasFanoIndex(list(v))
    path <- tempfile(fileext = ".qvx")
    eliasFanoWrite(ix, path)
    job <- parallel::mcparallel(list(ix[[1]], eliasFanoOpen(path)[[1]]))
    got <- parallel::mccollect(job, wait = FALSE, timeout = 60)
    if (is.null(got)) tools::pskill(job$pid)
    cat(if (is.null(got)) "no answer" else identical(got[[1]], list(v, v)), "\n")
  '
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", "-e", shQuote(code)),
                 stdout = TRUE, stderr = FALSE, timeout = 120)
  expect_identical(trimws(out), "TRUE")
})

test_that("a bad option is a warning when the package loads", {
  withr::local_options(qorvex.threads = "many")
  old <- eliasFanoThreads()
  expect_warning(qorvex:::.onLoad(NULL, "qorvex"), "`qorvex.threads` is ignored: it must be a whole number")
  expect_identical(eliasFanoThreads(), old)
})

test_that("a large set is read from its file in slices on threads, and each slice is checked", {
  old <- eliasFanoThreads(1)
  on.exit(eliasFanoThreads(old))
  set.seed(5)
  v <- sort(sample.int(2^30, 2e6))
  ix <- eliasFanoIndex(list(v, 1:3))
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  size <- attr(ix, "start")[2]
  expect_gt(size, 2^21)
  data_at <- attr(eliasFanoOpen(path), "data_at")
  good <- readBin(path, raw(), file.size(path))
  for (t in c(1, 3, 8)) {
    eliasFanoThreads(t)
    writeBin(good, path)
    expect_identical(eliasFanoOpen(path)[[1]], v, label = t)
    # a flipped byte near the end of the set, in the last slice, and near its start
    for (at in data_at + c(size - 3, 5)) {
      b <- good
      b[at] <- xor(b[at], as.raw(16))
      writeBin(b, path)
      expect_error(eliasFanoOpen(path)[[1]], "do not match their checksum", class = "qorvex_damaged_file",
        label = paste(t, at))
    }
    # a file that ends inside the set's last slice, after it was opened
    writeBin(good, path)
    f <- eliasFanoOpen(path)
    writeBin(good[seq_len(data_at + size - 100)], path)
    expect_error(f[[1]], class = "qorvex_damaged_file", label = t)
  }
})
