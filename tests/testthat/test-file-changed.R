changed_sets <- function(seed) {
  set.seed(seed)
  list(x = 1:3, y = 4:6, big = cumsum(sample.int(50L, 3000L, TRUE)))
}

# Every way of reading an opened index, each giving its error or its answer.
readers <- list(
  one = function(ixf) ixf[["y"]],
  dollar = function(ixf) ixf$x,
  position = function(ixf) ixf[[3]],
  some = function(ixf) ixf[2:3],
  all = function(ixf) ixf[],
  as.list = as.list,
  lengths = lengths,
  select = function(ixf) eliasFanoSelect(ixf, "big", 10),
  and = function(ixf) eliasFanoAnd(ixf, list(c("big", "y")))
)

read_all <- function(ixf) {
  lapply(readers, function(f) tryCatch(f(ixf), qorvex_file_changed = function(e) conditionMessage(e)))
}

test_that("an index whose file was replaced says so on every path, after any other reads", {
  a <- eliasFanoIndex(changed_sets(1))
  b <- eliasFanoIndex(changed_sets(2))
  other <- eliasFanoIndex(list(1:2))
  replace <- list(
    renamed = function(path) eliasFanoWrite(b, path, overwrite = TRUE),
    # the same file (its inode) truncated and written anew
    in_place = function(path) writeBin(readBin(eliasFanoWrite(b, withr::local_tempfile()), raw(), 1e6), path),
    same_sets = function(path) eliasFanoWrite(a, path, overwrite = TRUE)
  )
  others <- file.path(withr::local_tempdir(), sprintf("other-%d.qvx", 1:20))
  for (p in others) eliasFanoWrite(other, p)
  for (how in names(replace)) {
    path <- eliasFanoWrite(a, withr::local_tempfile(fileext = ".qvx"))
    ixf <- eliasFanoOpen(path)
    expect_identical(read_all(ixf), read_all(a), label = how)
    replace[[how]](path)
    message <- sprintf("\"%s\" has changed since it was opened: open it again to read it.", normalizePath(path))
    changed <- rep(list(message), length(readers))
    names(changed) <- names(readers)
    expect_identical(read_all(ixf), changed, label = how)
    # the same after 20 other files were opened and read
    for (p in others) eliasFanoOpen(p)[[1]]
    expect_identical(read_all(ixf), changed, label = how)
    expect_identical(read_all(eliasFanoOpen(path)), read_all(if (how == "same_sets") a else b), label = how)
  }
})

test_that("no connection stays open after a call, whatever it gives", {
  ix <- eliasFanoIndex(changed_sets(3))
  path <- eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))
  before <- getAllConnections()
  ixf <- eliasFanoOpen(path)
  read_all(ixf)
  eliasFanoRead(c(path, path))
  expect_identical(getAllConnections(), before)
  # a damaged block, a file that changed and one that is gone
  # the last byte of the sets, before the 12 that end the file
  bytes <- readBin(path, raw(), 1e6)
  at <- length(bytes) - 12
  bytes[at] <- xor(bytes[at], as.raw(1L))
  writeBin(bytes, path)
  expect_error(ixf[[3]], "do not match their checksum", class = "qorvex_damaged_file")
  expect_error(eliasFanoRead(path), "do not match their checksum", class = "qorvex_damaged_file")
  eliasFanoWrite(ix, path, overwrite = TRUE)
  expect_error(ixf[[1]], class = "qorvex_file_changed")
  unlink(path)
  expect_error(ixf[[1]], class = "qorvex_read_error")
  expect_identical(getAllConnections(), before)
})

test_that("another process given the opened index, after closeAllConnections(), gives the same answers", {
  a <- eliasFanoIndex(changed_sets(4))
  path <- eliasFanoWrite(a, withr::local_tempfile(fileext = ".qvx"))
  ixf <- eliasFanoOpen(path)
  saved <- withr::local_tempfile(fileext = ".rds")
  saveRDS(list(ixf = ixf, read_all = read_all), saved)
  eliasFanoWrite(eliasFanoIndex(changed_sets(5)), path, overwrite = TRUE)
  expected <- read_all(ixf)
  expect_true(all(vapply(expected, is.character, NA)))
  script <- withr::local_tempfile(fileext = ".R")
  out <- withr::local_tempfile(fileext = ".rds")
  writeLines(c(
    "library(qorvex)",
    sprintf("given <- readRDS(%s)", deparse(saved)),
    "closeAllConnections()",
    sprintf("saveRDS(given$read_all(given$ixf), %s)", deparse(out))
  ), script)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script), stdout = FALSE, stderr = FALSE)
  skip_if_not(identical(status, 0L) && file.exists(out), "qorvex could not be loaded by another R process")
  expect_identical(readRDS(out), expected)
  # and so do the workers of a PSOCK cluster given it
  cl <- parallel::makePSOCKcluster(1)
  withr::defer(parallel::stopCluster(cl))
  loaded <- tryCatch(isTRUE(parallel::clusterEvalQ(cl, requireNamespace("qorvex", quietly = TRUE))[[1]]),
    error = function(e) FALSE)
  skip_if_not(loaded, "qorvex is not installed for the workers")
  parallel::clusterEvalQ(cl, library(qorvex))
  got <- parallel::clusterCall(cl, function(index, f) f(index), ixf, read_all)[[1]]
  expect_identical(got, expected)
})

test_that("a file replaced between the reads that open it is found changed, not damaged", {
  a <- eliasFanoIndex(changed_sets(6))
  # of another size, so that its header does not describe the first file
  b <- eliasFanoIndex(c(changed_sets(7), list(more = 1:9)))
  # the file is replaced before the step named is taken
  steps <- c(header = "file_read", directory = "read_directory")
  openers <- list(open = function(path) eliasFanoOpen(path)[], read = eliasFanoRead)
  for (step in names(steps)) {
    for (opener in names(openers)) {
      path <- eliasFanoWrite(a, withr::local_tempfile(fileext = ".qvx"))
      local({
        real <- get(steps[[step]], asNamespace("qorvex"))
        replaced <- FALSE
        local_fake(steps[[step]], function(...) {
          if (!replaced) eliasFanoWrite(b, path, overwrite = TRUE)
          replaced <<- TRUE
          real(...)
        })
        expect_error(openers[[opener]](path), sprintf(
          "\"%s\" changed while it was being opened: open it again.", normalizePath(path)
        ), fixed = TRUE, class = "qorvex_file_changed")
      })
      expect_identical(openers[[opener]](path), b, label = paste(step, opener))
    }
  }
})

test_that("a file replaced while it is opened or read is never reported as damaged", {
  skip_on_os("windows")
  skip_if(parallel::detectCores() < 2L, "one core")
  folder <- withr::local_tempdir()
  path <- file.path(folder, "x.qvx")
  # versions of different sizes, so that a mix of two cannot pass for one
  versions <- lapply(1:3, function(k) {
    eliasFanoIndex(c(list(k = k), lapply(1:50, function(j) seq(0, by = k, length.out = 2e4 + j * k))))
  })
  eliasFanoWrite(versions[[1]], path)
  done <- file.path(folder, "done")
  # one process writes until the other has opened and read it 100 times
  seen <- parallel::mclapply(1:2, function(w) {
    if (w == 1L) {
      for (r in 1:5000) {
        if (file.exists(done)) break
        eliasFanoWrite(versions[[r %% 3 + 1]], path, overwrite = TRUE)
      }
      return(character(0))
    }
    seen <- vapply(1:100, function(r) tryCatch({
      x <- if (r %% 2 == 0L) eliasFanoOpen(path) else eliasFanoRead(path)
      if (identical(as.list(x), as.list(versions[[x[["k"]]]]))) "read" else "wrong sets"
    }, qorvex_file_changed = function(e) "changed", error = function(e) conditionMessage(e)), "")
    file.create(done)
    seen
  }, mc.cores = 2L)
  seen <- unlist(seen)
  expect_identical(seen[!seen %in% c("read", "changed")], character(0))
})
