# A failed write: an error of class qorvex_write_error that names `path` and
# the reason, no temporary file left, and the file at `path` as it was.
expect_write_fails <- function(expr, path, reason, before) {
  e <- expect_error(expr, class = "qorvex_write_error")
  expect_s3_class(e, "qorvex_file_error")
  expect_identical(conditionMessage(e), sprintf("\"%s\" cannot be written: %s.", path, reason))
  expect_identical(list.files(dirname(path), "[.]part$", all.files = TRUE), character(0))
  if (is.null(before)) expect_false(file.exists(path)) else expect_identical(readBin(path, raw(), 1e6), before)
}

test_that("a write that fails on a full file system stops with the system's reason and keeps the old file", {
  skip_on_os(c("windows", "mac", "solaris"))
  skip_if_not(identical(unname(Sys.info()["effective_user"]), "root"), "mounting a file system needs root")
  folder <- withr::local_tempdir()
  mounted <- suppressWarnings(system2("mount", c("-t", "tmpfs", "-o", "size=256k", "tmpfs", folder),
    stdout = FALSE, stderr = FALSE))
  skip_if_not(identical(mounted, 0L), "a tmpfs could not be mounted")
  withr::defer(system2("umount", folder))
  old <- eliasFanoIndex(list(a = 1:3, b = 5:9))
  set.seed(1)
  large <- eliasFanoIndex(list(sort(sample(2^40, 1e5)), 1:10))
  path <- file.path(folder, "ix.qvx")
  eliasFanoWrite(old, path)
  before <- readBin(path, raw(), 1e6)
  # the data's write comes up short
  expect_write_fails(eliasFanoWrite(large, path, overwrite = TRUE), path, "No space left on device", before)
  fresh <- file.path(folder, "new.qvx")
  expect_write_fails(eliasFanoWrite(large, fresh), fresh, "No space left on device", NULL)
  expect_identical(eliasFanoRead(path), old)
  # a full disk with a small file in R's buffer: the close fails
  filler <- file.path(folder, "filler")
  con <- file(filler, "wb")
  suppressWarnings(writeBin(raw(2^18), con))
  close(con)
  expect_error(eliasFanoWrite(eliasFanoIndex(list(1:100)), path, overwrite = TRUE),
    sprintf("\"%s\" cannot be written: No space left on device.", path), fixed = TRUE, class = "qorvex_write_error")
  unlink(filler)
  expect_identical(readBin(path, raw(), 1e6), before)
  expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "ix.qvx")
  small <- eliasFanoIndex(list(1:100))
  expect_identical(eliasFanoRead(eliasFanoWrite(small, path, overwrite = TRUE)), small)
})

test_that("a failure injected into any step of a write stops and leaves everything as it was", {
  old <- eliasFanoIndex(list(a = 1:3, b = 5:9))
  ix <- eliasFanoIndex(list(x = c(2, 40, 41), y = numeric(0), z = 2^40))
  size <- file.size(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
  writes <- 0L
  real_write <- get("write_bytes", asNamespace("qorvex"))
  cases <- list(
    # the system refuses the data (the header and the directory went through)
    refused = list(
      name = "write_bytes", reason = "No space left on device",
      fake = function(con, bytes) {
        writes <<- writes + 1L
        if (writes == 3L) "No space left on device" else real_write(con, bytes)
      }
    ),
    # a short write that R does not report: the size does not match the header
    short = list(
      name = "write_bytes", reason = sprintf("the file written has %.0f bytes, but its header describes %.0f",
        size - 1, size),
      fake = function(con, bytes) {
        writes <<- writes + 1L
        real_write(con, if (writes == 3L) bytes[-1] else bytes)
      }
    ),
    # the rename fails: a folder took the name meanwhile
    rename = list(
      name = "write_file", reason = NULL,
      fake = function(temp, parts, bits, path, call) {
        real_file(temp, parts, bits, path, call)
        unlink(path)
        dir.create(path)
      }
    )
  )
  real_file <- get("write_file", asNamespace("qorvex"))
  for (case in names(cases)) {
    for (existing in c(TRUE, FALSE)) {
      folder <- withr::local_tempdir()
      path <- file.path(folder, "ix.qvx")
      before <- NULL
      if (existing) {
        eliasFanoWrite(old, path)
        before <- readBin(path, raw(), 1e6)
      }
      writes <- 0L
      local({
        local_fake(cases[[case]]$name, cases[[case]]$fake)
        if (case == "rename") {
          e <- expect_error(eliasFanoWrite(ix, path, overwrite = TRUE), class = "qorvex_write_error")
          expect_match(conditionMessage(e), sprintf("^\"%s\" cannot be written: .+[.]$", path))
          expect_false(grepl(".part", conditionMessage(e), fixed = TRUE), label = case)
          expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "ix.qvx")
        } else {
          expect_write_fails(eliasFanoWrite(ix, path, overwrite = TRUE), path, cases[[case]]$reason, before)
        }
      })
    }
  }
  # with nothing injected, the same write succeeds
  path <- file.path(withr::local_tempdir(), "ix.qvx")
  expect_identical(eliasFanoRead(eliasFanoWrite(ix, path)), ix)
})

test_that("a folder that cannot be written gets the system's reason, naming the path", {
  skip_on_os("windows")
  skip_if(identical(unname(Sys.info()["effective_user"]), "root"), "root may write anywhere")
  folder <- withr::local_tempdir()
  path <- file.path(folder, "ix.qvx")
  ix <- eliasFanoIndex(list(1:3))
  eliasFanoWrite(ix, path)
  before <- readBin(path, raw(), 1e6)
  Sys.chmod(folder, "0555")
  withr::defer(Sys.chmod(folder, "0755"))
  expect_write_fails(eliasFanoWrite(eliasFanoIndex(list(4:5)), path, overwrite = TRUE), path, "Permission denied", before)
})

test_that("errors of eliasFanoRead() name its own call", {
  folder <- withr::local_tempdir()
  good <- file.path(folder, "good.qvx")
  eliasFanoWrite(eliasFanoIndex(list(1:3)), good)
  bad <- file.path(folder, "bad.qvx")
  writeBin(charToRaw("not an index"), bad)
  cases <- list(
    quote(eliasFanoRead(file.path(folder, "none"))),
    quote(eliasFanoRead(bad)),
    quote(eliasFanoRead(c(good, NA))),
    quote(eliasFanoRead(3))
  )
  for (case in cases) {
    e <- tryCatch(eval(case), qorvex_error = identity)
    expect_identical(conditionCall(e), case)
  }
})

test_that("a write through a link replaces its target, and a replaced file keeps its permissions", {
  skip_on_os("windows")
  ix <- eliasFanoIndex(list(a = 1:3))
  iy <- eliasFanoIndex(list(b = 7:9))
  dir <- withr::local_tempdir()
  target <- file.path(dir, "target.qvx")
  link <- file.path(dir, "current.qvx")
  eliasFanoWrite(ix, target)
  Sys.chmod(target, "0600")
  file.symlink("target.qvx", link)
  expect_error(eliasFanoWrite(iy, link), class = "qorvex_file_exists")
  eliasFanoWrite(iy, link, overwrite = TRUE)
  expect_identical(Sys.readlink(link), "target.qvx")
  expect_identical(eliasFanoRead(target), iy)
  expect_identical(format(file.mode(target)), "600")
  expect_identical(list.files(dir, all.files = TRUE, no.. = TRUE), c("current.qvx", "target.qvx"))
  # a dangling link exists: it is written through only with overwrite = TRUE
  dangling <- file.path(dir, "dangling.qvx")
  file.symlink("later.qvx", dangling)
  expect_error(eliasFanoWrite(ix, dangling), class = "qorvex_file_exists")
  expect_false(file.exists(file.path(dir, "later.qvx")))
  eliasFanoWrite(ix, dangling, overwrite = TRUE)
  expect_identical(Sys.readlink(dangling), "later.qvx")
  expect_identical(eliasFanoRead(file.path(dir, "later.qvx")), ix)
  # a chain of links whose last target is missing creates that target, as
  # writeBin() does, and leaves the links as they were
  chain <- file.path(dir, "chain.qvx")
  file.symlink("middle.qvx", chain)
  file.symlink("last.qvx", file.path(dir, "middle.qvx"))
  expect_error(eliasFanoWrite(ix, chain), class = "qorvex_file_exists")
  eliasFanoWrite(ix, chain, overwrite = TRUE)
  expect_identical(Sys.readlink(file.path(dir, c("chain.qvx", "middle.qvx"))), c("middle.qvx", "last.qvx"))
  expect_identical(eliasFanoRead(file.path(dir, "last.qvx")), ix)
  # a link into a missing folder names that folder
  file.symlink(file.path("none", "x.qvx"), file.path(dir, "away.qvx"))
  expect_error(eliasFanoWrite(ix, file.path(dir, "away.qvx"), overwrite = TRUE),
    sprintf("`path` must be in a folder that exists, but \"%s\" does not.", file.path(dir, "none")),
    fixed = TRUE, class = "qorvex_bad_argument")
  # links in a loop name no file
  file.symlink("loop-b.qvx", file.path(dir, "loop-a.qvx"))
  file.symlink("loop-a.qvx", file.path(dir, "loop-b.qvx"))
  loop <- file.path(dir, "loop-a.qvx")
  expect_error(eliasFanoWrite(ix, loop), class = "qorvex_file_exists")
  expect_error(eliasFanoWrite(ix, loop, overwrite = TRUE),
    sprintf("\"%s\" cannot be written: its links form a loop.", loop), fixed = TRUE, class = "qorvex_write_error")
  expect_identical(Sys.readlink(file.path(dir, c("loop-a.qvx", "loop-b.qvx"))), c("loop-b.qvx", "loop-a.qvx"))
  expect_identical(list.files(dir, "[.]part$", all.files = TRUE), character(0))
})

test_that("of writers racing to one new path without `overwrite`, one succeeds and the others are refused", {
  skip_on_os("windows")
  skip_if(parallel::detectCores() < 2L, "one core")
  folder <- withr::local_tempdir()
  sets <- lapply(1:2, function(k) eliasFanoIndex(list(w = seq(0, by = 7, length.out = 2e5), k = k)))
  race <- function(round) {
    path <- file.path(folder, sprintf("r%d.qvx", round))
    # the writers start together (two, as a check of the package allows)
    start <- Sys.time() + 0.05
    won <- unlist(parallel::mclapply(1:2, function(k) {
      while (Sys.time() < start) NULL
      tryCatch({
        eliasFanoWrite(sets[[k]], path)
        k
      }, qorvex_file_exists = function(e) 0L)
    }, mc.cores = 2L))
    # the one writer told its file is written finds it there
    c(successes = sum(won > 0L), kept = sum(won == eliasFanoRead(path)[["k"]]))
  }
  outcomes <- vapply(1:40, race, c(successes = 0L, kept = 0L))
  expect_identical(outcomes, matrix(1L, 2, 40, dimnames = list(c("successes", "kept"), NULL)))
  expect_identical(list.files(folder, "[.]part$", all.files = TRUE), character(0))
})

test_that("without hard links, a new file is renamed into place and an existing one is refused", {
  old <- eliasFanoIndex(list(a = 1:3))
  ix <- eliasFanoIndex(list(b = c(2, 40, 41)))
  links <- list(made = NULL, refused = function(temp, full) FALSE)
  for (how in names(links)) {
    local({
      if (!is.null(links[[how]])) local_fake("link_new", links[[how]])
      folder <- withr::local_tempdir()
      path <- file.path(folder, "ix.qvx")
      expect_identical(eliasFanoWrite(ix, path), path, label = how)
      expect_identical(eliasFanoRead(path), ix, label = how)
      eliasFanoWrite(old, path, overwrite = TRUE)
      before <- readBin(path, raw(), 1e6)
      expect_error(eliasFanoWrite(ix, path), "ix.qvx\" exists.", fixed = TRUE, class = "qorvex_file_exists")
      expect_identical(readBin(path, raw(), 1e6), before, label = how)
      expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "ix.qvx", label = how)
    })
  }
})

test_that("a path that is not a regular file is refused, not waited on", {
  skip_on_os("windows")
  p <- withr::local_tempfile()
  skip_if(system2("mkfifo", p, stdout = FALSE, stderr = FALSE) != 0L, "no mkfifo")
  expect_error(eliasFanoOpen(p), "cannot be read: it is not a regular file.", class = "qorvex_read_error")
  # nor replaced by a write, also through a link to it
  link <- withr::local_tempfile()
  file.symlink(p, link)
  for (path in c(p, link)) {
    expect_error(eliasFanoWrite(eliasFanoIndex(list(1:3)), path, overwrite = TRUE),
      sprintf("`path` must name a regular file, but \"%s\" is not one.", path), fixed = TRUE,
      class = "qorvex_bad_argument")
  }
  expect_error(eliasFanoOpen(p), "cannot be read: it is not a regular file.", class = "qorvex_read_error")
  expect_length(list.files(dirname(p), "[.]part$", all.files = TRUE), 0L)
  q <- withr::local_tempfile()
  eliasFanoWrite(eliasFanoIndex(list(1:3)), q)
  f <- eliasFanoOpen(q)
  unlink(q)
  system2("mkfifo", q)
  expect_error(f[[1]], "cannot be read: it is not a regular file.", class = "qorvex_read_error")
  unlink(q)
  dir.create(q)
  expect_error(f[[1]], "cannot be read: Is a directory.", class = "qorvex_read_error")
})

test_that("a file name as long as the folder allows is written, new or replaced", {
  folder <- withr::local_tempdir()
  ix <- eliasFanoIndex(list(a = 1:3))
  for (name in c(strrep("a", 255), paste0(strrep("\u00e9", 127), "x"))) {
    path <- file.path(folder, name)
    # skip where the file system takes shorter names than this one
    skip_if_not(file.create(path), "no names of 255 bytes")
    unlink(path)
    expect_identical(eliasFanoWrite(ix, path), path)
    expect_identical(eliasFanoWrite(ix, path, overwrite = TRUE), path)
    expect_identical(eliasFanoRead(path), ix)
  }
  expect_length(list.files(folder, "[.]part$", all.files = TRUE), 0L)
})

test_that("the directory is written in pieces, not held whole, and a failure in any piece leaves everything as it was", {
  sets <- rep(list(1:2), 40000)
  names(sets) <- sprintf("a name of some length %06d", seq_along(sets))
  ix <- eliasFanoIndex(sets)
  folder <- withr::local_tempdir()
  path <- file.path(folder, "ix.qvx")
  directory <- file.size(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx"))) - 72 - length(attr(ix, "bits"))
  if (requireNamespace("bench", quietly = TRUE) && capabilities("profmem")) {
    alloc <- as.numeric(bench::bench_memory(eliasFanoWrite(ix, path, overwrite = TRUE))$mem_alloc)
    expect_lt(alloc, directory / 4)
  }
  eliasFanoWrite(eliasFanoIndex(list(a = 1:3)), path, overwrite = TRUE)
  before <- readBin(path, raw(), 1e6)
  real_write <- get("write_bytes", asNamespace("qorvex"))
  # the header is write 1, the directory's pieces follow
  for (fails in c(2L, 4L)) {
    writes <- 0L
    local({
      local_fake("write_bytes", function(con, bytes) {
        writes <<- writes + 1L
        if (writes == fails) "No space left on device" else real_write(con, bytes)
      })
      expect_error(eliasFanoWrite(ix, path, overwrite = TRUE),
        sprintf("\"%s\" cannot be written: No space left on device.", path), fixed = TRUE, class = "qorvex_write_error")
    })
    expect_identical(writes, fails)
    expect_identical(readBin(path, raw(), 1e6), before)
    expect_identical(list.files(folder, all.files = TRUE, no.. = TRUE), "ix.qvx")
  }
})
