# A damaged index: every way of reading it, in memory and from a file, gives
# the damaged-index error with the user's call.

# Sets of each size the reader treats apart: a few bytes (counted from their
# bits), a few hundred bytes and a few kilobytes (counted from their bytes,
# read alone or in a chunk) and more than 32 kB (block by block, queried
# through skip samples); and a last one that damage does not touch.
damage_fixture <- function() {
  set.seed(7)
  x <- list(
    tiny = c(3, 5, 6, 10, 17), mid = sort(floor(runif(300, 0, 1e6))),
    kb = sort(floor(runif(2000, 0, 1e6))), large = sort(floor(runif(15000, 0, 2^32))), one = 9
  )
  list(x = x, ix = eliasFanoIndex(x))
}

# ix with slots changed by attr<-.
with_slots <- function(ix, ...) {
  changes <- list(...)
  for (slot in names(changes)) attr(ix, slot) <- changes[[slot]]
  ix
}

# ix with the bytes and width of set k replaced.
with_set <- function(ix, k, bytes, w) {
  start <- as.double(attr(ix, "start"))
  bits <- attr(ix, "bits")
  size <- diff(start)
  size[k] <- length(bytes)
  width <- attr(ix, "width")
  width[k] <- as.raw(w)
  with_slots(ix,
    bits = c(bits[seq_len(start[k])], bytes, bits[-seq_len(start[k + 1])]),
    start = as.integer(c(0, cumsum(size))), width = width
  )
}

# The bytes of a set of width w that decodes to v, except that its last value
# is 2^w more: one more zero before the last one of its high bits.
raised_bytes <- function(v, w) {
  enc <- eliasFanoCoding(list(v), w)
  h <- enc$H[[1]]
  bits <- c(enc$L[[1]], h[-length(h)], FALSE, TRUE)
  packBits(c(bits, logical(-length(bits) %% 8)))
}

# A set of n values below `top` whose bytes decode to a last value of `top`.
reaching <- function(ix, k, n, top) {
  w <- max(1, floor(log2(top / n)))
  v <- c(sort(floor(runif(n - 1, 0, top - 2^w))), top - 2^w)
  with_set(ix, k, raised_bytes(v, w), w)
}

# The damaged-index error, or a failure that names the case and what was got.
expect_damaged <- function(got, label) {
  shown <- if (inherits(got, "condition")) paste(class(got)[1], conditionMessage(got)) else "no error"
  expect(inherits(got, "qorvex_damaged_index"), sprintf("%s gave %s", label, shown))
}

test_that("the fixture's sets have the sizes the reader treats apart", {
  f <- damage_fixture()
  size <- diff(attr(f$ix, "start"))
  expect_true(size[1] < 128 && size[2] > 128 && size[2] < 1024 && size[3] > 1024 && size[3] < 4096)
  expect_true(size[4] > 2^15 && !is.null(attr(f$ix, "samples")$set))
})

test_that("damage is found on every path that reads it, with the user's call", {
  f <- damage_fixture()
  x <- f$x
  ix <- f$ix
  start <- attr(ix, "start")
  width <- as.integer(attr(ix, "width"))
  # kind: "slots" are checked by every read, "bits" by every read that counts
  # the values, "values" by every read that decodes them
  cases <- list()
  add <- function(what, k, kind, bad) cases[[what]] <<- list(k = k, kind = kind, bad = bad)
  for (k in 1:4) {
    nm <- names(x)[k]
    add(paste(nm, "width wider than its bytes"), k, "slots",
      with_slots(ix, width = replace(width, k, 8L * (start[k + 1] - start[k]))))
    add(paste(nm, "negative width"), k, "slots", with_slots(ix, width = replace(width, k, -1L)))
    add(paste(nm, "offset past the end"), k, "slots",
      with_slots(ix, start = replace(start, k + 1L, length(attr(ix, "bits")) + 1L)))
    add(paste(nm, "negative offset"), k, "slots", with_slots(ix, start = replace(start, k, -1L)))
    add(paste(nm, "bits zeroed"), k, "bits", with_slots(ix,
      bits = replace(attr(ix, "bits"), seq.int(start[k] + 1, start[k + 1]), as.raw(0))))
    add(paste(nm, "a value of 2^53"), k, "values", reaching(ix, k, length(x[[k]]), 2^53))
  }
  add("tiny raw width past its bits", 1L, "slots", with_slots(ix, width = replace(attr(ix, "width"), 1, as.raw(200))))
  add("bytes beyond the last offset", 1L, "slots", with_slots(ix, bits = c(attr(ix, "bits"), as.raw(1:3))))
  int <- eliasFanoIndex(lapply(x, function(v) as.integer(v %/% 4)))
  add("mid integer value of 2^31", 2L, "values", reaching(int, 2L, length(x[[2]]), 2^31))
  add("kb integer value of 2^31", 3L, "values", reaching(int, 3L, length(x[[3]]), 2^31))

  # the ways of reading set k, and the kinds of damage each must find
  counts <- c("slots", "bits")
  all <- c(counts, "values")
  paths <- list(
    list(quote(bad[[k]]), all), list(quote(bad[[nm]]), all), list(quote(bad[[nm, exact = FALSE]]), all),
    list(quote(bad$name), all), list(quote(bad[c(k, 5)]), "slots"), list(quote(bad[-5]), "slots"),
    list(quote(as.list(bad)), all), list(quote(unlist(bad)), all), list(quote(lengths(bad)), counts),
    list(quote(print(bad)), counts), list(quote(summary(bad)), counts), list(quote(str(bad)), all),
    list(quote(format(bad)), all), list(quote(c(bad, bad)), "slots"), list(quote(rev(bad)), "slots"),
    list(quote(head(bad, 4)), "slots"), list(quote(all.equal(bad, ix)), all),
    list(quote(lapply(bad, length)), all), list(quote(unique(bad)), all),
    list(quote(eliasFanoSelect(bad, k, lengths(ix)[[k]])), all), list(quote(eliasFanoOr(bad, c(k, 5))), all),
    list(quote(eliasFanoRank(bad, k, 2^52)), counts), list(quote(eliasFanoNext(bad, k, 2^52)), counts),
    list(quote(eliasFanoCount(bad, k, 0, 2^52)), counts), list(quote(eliasFanoRange(bad, k, 0, 10)), counts),
    list(quote(eliasFanoAnd(bad, c(k, 5))), counts),
    list(quote(eliasFanoUnpack(bad, k)), counts)
  )
  for (what in names(cases)) {
    case <- cases[[what]]
    bad <- case$bad
    k <- case$k
    nm <- names(x)[k]
    for (path in paths) {
      expr <- do.call(substitute, list(path[[1]], list(k = k, nm = nm, name = as.name(nm))))
      label <- paste0(what, ": ", deparse(expr))
      got <- tryCatch({
        utils::capture.output(value <- eval(expr))
        value
      }, error = identity)
      if (case$kind %in% path[[2]]) {
        expect_damaged(got, label)
        if (!inherits(got, "condition")) next
        expect_match(conditionMessage(got), "^`x` is not a valid qorvex index: .+\\.$", label = label)
        expect_identical(conditionCall(got), expr, label = label)
      } else if (inherits(got, "error")) {
        # a read that does not look at what is damaged may still find it
        expect_damaged(got, label)
      }
    }
  }
})

test_that("damage that writing keeps is found when the file is read", {
  f <- damage_fixture()
  x <- f$x
  ix <- f$ix
  start <- attr(ix, "start")
  folder <- withr::local_tempdir()
  for (k in 1:4) {
    nm <- names(x)[k]
    # what writing refuses is not written
    wide <- with_slots(ix, width = replace(as.integer(attr(ix, "width")), k, 8L * (start[k + 1] - start[k])))
    expect_error(eliasFanoWrite(wide, file.path(folder, "wide")), "hold no encoded set", class = "qorvex_damaged_index")
    expect_false(file.exists(file.path(folder, "wide")))
    cases <- list(
      "bits zeroed" = with_slots(ix, bits = replace(attr(ix, "bits"), seq.int(start[k] + 1, start[k + 1]), as.raw(0))),
      "a value of 2^53" = reaching(ix, k, length(x[[k]]), 2^53)
    )
    for (what in names(cases)) {
      path <- file.path(folder, paste(nm, what))
      eliasFanoWrite(cases[[what]], path)
      bad <- eliasFanoOpen(path)
      reads <- list(
        quote(bad[[k]]), quote(bad[[nm]]), quote(as.list(bad)), quote(unlist(bad)), quote(format(bad)),
        quote(eliasFanoRead(path)[[k]]), quote(eliasFanoSelect(bad, k, lengths(ix)[[k]]))
      )
      if (what == "bits zeroed") reads <- c(reads, quote(lengths(bad)), quote(summary(bad)))
      for (expr in reads) {
        expr <- do.call(substitute, list(expr, list(k = k, nm = nm)))
        got <- tryCatch(eval(expr), error = identity)
        expect_damaged(got, paste0(nm, " ", what, ": ", deparse(expr)))
      }
    }
  }
})

test_that("damage read from a file has both classes and the user's call on every path", {
  f <- damage_fixture()
  x <- f$x
  ix <- f$ix
  start <- attr(ix, "start")
  folder <- withr::local_tempdir()
  # kind: "bits" are found by every read that counts the values, "values" by
  # every read that decodes them, and "bytes" (a block that fails its
  # checksum) and "changed" (a file replaced since it was opened) by every
  # read of the set's bytes
  kinds <- list(
    bits = list(
      ix = function(k) with_slots(ix, bits = replace(attr(ix, "bits"), seq.int(start[k] + 1, start[k + 1]), as.raw(0))),
      message = "^The file index is damaged: .+\\.$", class = "qorvex_damaged_file"
    ),
    values = list(
      ix = function(k) reaching(ix, k, length(x[[k]]), 2^53),
      message = "^The file index is damaged: .+\\.$", class = "qorvex_damaged_file"
    ),
    bytes = list(message = "do not match their checksum.", class = "qorvex_damaged_file"),
    changed = list(message = "has changed since it was opened", class = "qorvex_file_changed")
  )
  reads <- c("bytes", "changed")
  counts <- c("bits", reads)
  decodes <- c("values", counts)
  paths <- list(
    list(quote(bad[[k]]), decodes), list(quote(bad[[nm]]), decodes), list(quote(bad[[nm, exact = FALSE]]), decodes),
    list(quote(bad$name), decodes), list(quote(bad[c(k, 5)]), reads), list(quote(bad[-5]), reads),
    list(quote(bad[]), reads), list(quote(as.list(bad)), decodes), list(quote(unlist(bad)), decodes),
    list(quote(lengths(bad)), counts), list(quote(summary(bad)), counts), list(quote(str(bad)), decodes),
    list(quote(format(bad)), decodes), list(quote(c(bad, bad)), reads), list(quote(rev(bad)), reads),
    list(quote(head(bad, 4)), reads), list(quote(rep(bad, 2)), reads), list(quote(all.equal(bad, ix)), decodes),
    list(quote(lapply(bad, length)), decodes), list(quote(unique(bad)), decodes),
    list(quote(duplicated(bad)), decodes), list(quote(with(bad, 1)), decodes), list(quote(cbind(bad)), decodes),
    list(quote(eliasFanoSelect(bad, k, lengths(ix)[[k]])), decodes), list(quote(eliasFanoOr(bad, c(k, 5))), decodes),
    list(quote(eliasFanoRank(bad, k, 2^52)), counts), list(quote(eliasFanoNext(bad, k, 2^52)), counts),
    list(quote(eliasFanoCount(bad, k, 0, 2^52)), counts), list(quote(eliasFanoRange(bad, k, 0, 10)), counts),
    list(quote(eliasFanoAnd(bad, c(k, 5))), counts), list(quote(eliasFanoRead(path)), "bytes")
  )
  for (kind in names(kinds)) {
    for (k in 1:4) {
      nm <- names(x)[k]
      what <- paste(nm, kind)
      # a damaged set is never kept by the queries, so one file serves every read
      path <- file.path(folder, paste0(what, ".qvx"))
      eliasFanoWrite(if (is.null(kinds[[kind]]$ix)) ix else kinds[[kind]]$ix(k), path)
      bad <- eliasFanoOpen(path)
      if (kind == "bytes") {
        bytes <- readBin(path, raw(), file.size(path))
        at <- attr(bad, "data_at") + start[k] + (start[k + 1] - start[k]) %/% 2
        bytes[at + 1] <- xor(bytes[at + 1], as.raw(4L))
        writeBin(bytes, path)
      }
      if (kind == "changed") eliasFanoWrite(ix, path, overwrite = TRUE)
      for (path_case in paths) {
        expr <- do.call(substitute, list(path_case[[1]], list(k = k, nm = nm, name = as.name(nm))))
        label <- paste0(what, ": ", deparse(expr))
        got <- tryCatch({
          utils::capture.output(value <- eval(expr))
          value
        }, error = identity)
        # a query on a large set reads and checks only the pieces of it that it needs
        finds <- path_case[[2]]
        if (nm == "large" && kind == "bytes" && grepl("^eliasFano(Select|Rank|Next|Count|Range|And)$", deparse(expr[[1]]))) {
          finds <- setdiff(finds, "bytes")
        }
        if (!(kind %in% finds) && !inherits(got, "error")) next
        shown <- if (inherits(got, "condition")) paste(class(got)[1], conditionMessage(got)) else "no error"
        classes <- c(kinds[[kind]]$class, "qorvex_damaged_file", "qorvex_damaged_index")
        expect(all(inherits(got, classes, which = TRUE) > 0), sprintf("%s gave %s", label, shown))
        if (!inherits(got, "condition")) next
        expect_match(conditionMessage(got), kinds[[kind]]$message, label = label)
        expect_identical(conditionCall(got), expr, label = label)
        # damage in a set's bytes names that set by its place in the file
        if (grepl("set [0-9]+", conditionMessage(got))) {
          expect_match(conditionMessage(got), sprintf("set %d\\b", k), label = label)
        }
      }
    }
  }
})

test_that("a set's read finds offsets out of order around it and a first offset other than 0", {
  f <- damage_fixture()
  ix <- f$ix
  start <- attr(ix, "start")
  cases <- list(
    "set 3 starts before set 2" = list(k = 3L, bad = with_slots(ix, start = replace(start, 3, start[2] - 1L))),
    "set 2 ends after set 3" = list(k = 2L, bad = with_slots(ix, start = replace(start, 3, start[4] + 1L))),
    "the first offset is 1" = list(k = 1L, bad = with_slots(ix, start = replace(start, 1, 1L)))
  )
  for (what in names(cases)) {
    k <- cases[[what]]$k
    bad <- cases[[what]]$bad
    for (read in alist(bad[[k]], as.list(bad), eliasFanoSelect(bad, k, 1), eliasFanoNext(bad, k, 0),
                       eliasFanoAnd(bad, c(k, 5L)))) {
      expect_damaged(tryCatch(eval(read), error = identity), paste(what, deparse(read)))
    }
  }
})
