# `[[` and `$` read plain positions and names the quick way; everything else,
# and every doubt about the slots, goes the checked way.

test_that("slots set by hand get one verdict from every read", {
  ix <- eliasFanoIndex(list(stop = c(3, 5), go = 2))
  damage <- list(
    double_width = function(x) { attr(x, "width") <- as.double(attr(x, "width")); x },
    classed_start = function(x) { attr(x, "start") <- structure(attr(x, "start"), class = "foo"); x },
    short_labels = function(x) { attr(x, "labels") <- "stop"; x },
    bad_type = function(x) { attr(x, "type") <- "complex"; x }
  )
  for (d in names(damage)) {
    y <- damage[[d]](ix)
    for (read in list(function(y) y[[1]], function(y) y[["go"]], function(y) y$go, as.list, lengths)) {
      expect_error(read(y), class = "qorvex_damaged_index", info = d)
    }
  }
})

test_that("a missing subscript gives NULL, as for a list", {
  ix <- eliasFanoIndex(list(a = 1:3))
  expect_null(ix[[]])
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  expect_null(eliasFanoOpen(path)[[]])
})

test_that("names are found in many indexes in turn, after their names change", {
  sets <- lapply(1:300, function(k) c(k, k + 1))
  ixs <- lapply(1:10, function(j) {
    ix <- eliasFanoIndex(sets)
    names(ix) <- sprintf("n%d_%d", j, c(1:299, 5))
    ix
  })
  for (round in 1:3) {
    for (j in seq_along(ixs)) {
      expect_identical(ixs[[j]][[sprintf("n%d_5", j)]], c(5, 6))
      expect_identical(ixs[[j]][[sprintf("n%d_299", j)]], c(299, 300))
      expect_null(ixs[[j]][[sprintf("n%d_300", j)]])
    }
    names(ixs[[1]])[5] <- "n1_new"
    expect_identical(ixs[[1]][["n1_5"]], c(300, 301))
    expect_identical(ixs[[1]]$n1_new, c(5, 6))
    names(ixs[[1]])[5] <- "n1_5"
  }
})

test_that("`$` warns of a partial match where R's option asks for it", {
  ix <- eliasFanoIndex(list(go = 2L, stop = 3:4))
  expect_no_warning(expect_identical(ix$g, 2L))
  withr::local_options(warnPartialMatchDollar = TRUE)
  expect_warning(expect_identical(ix$g, 2L), "partial match of 'g' to 'go'")
  expect_no_warning(ix$go)
})

test_that("a few names find the sets that many names find, as match() finds them", {
  latin <- iconv("caf\u00e9", "UTF-8", "latin1")
  ix <- eliasFanoIndex(stats::setNames(lapply(1:6, function(k) k), c("a", "b", "a", "", "caf\u00e9", NA)))
  cases <- list(c("a", "b"), c("b", "a", "a"), c("zz", NA, ""), c(latin, "a"), c("NA", "b"), character(0))
  # 17 blanks more take the way of many names; they select empty sets named NA
  for (i in cases) {
    few <- ix[i]
    many <- ix[c(i, rep("", 17))]
    expect_identical(few, many[seq_along(i)], label = deparse(i))
    # the first set of a name; none for a name not there, NA or ""
    k <- match(i, names(ix))
    k[is.na(i) | i == ""] <- NA
    expect_identical(unlist(as.list(few), use.names = FALSE) %||% integer(0), k[!is.na(k)], label = deparse(i))
  }
})
