# The parent class of the two backends, and indexes saved by earlier code.

test_that("the index in memory and the opened index are both of the parent class", {
  ix <- eliasFanoIndex(list(a = 1:3, b = 4L))
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  fx <- eliasFanoOpen(path)
  expect_true(methods::isVirtualClass("qorvex_sets"))
  for (x in list(ix, fx, ix[2], fx[2])) expect_true(methods::is(x, "qorvex_sets"))
  expect_true(inherits(fx, "qorvex_sets"))
  expect_false(methods::is(list(1:3), "qorvex_sets"))
  expect_error(methods::new("qorvex_sets"), "trying to generate an object from a virtual class", fixed = TRUE)
})

# The index as saved by saveRDS() before the parent class (of integer sets),
# and as the list of fields of an earlier version (whose sets are double),
# each with the index of the same sets made now.
saved_indexes <- function() {
  x <- list(a = c(3L, 5L, 6L), b = 7L, c = integer(0), d = c(0L, 2L, 2L, 9L))
  ix <- eliasFanoIndex(x)
  fields <- structure(
    list(bits = attr(ix, "bits"), start = attr(ix, "start"), width = attr(ix, "width"), names = names(x)),
    class = "qorvex_index"
  )
  list(
    x = x, ix = ix,
    rds = list(old = readRDS(test_path("fixtures", "index-named.rds")), now = ix),
    fields = list(old = fields, now = eliasFanoIndex(lapply(x, as.double)))
  )
}

test_that("an index saved before the parent class reads as the index made now", {
  s <- saved_indexes()
  old <- s$rds$old
  expect_true(methods::is(old, "qorvex_sets"))
  expect_true(methods::validObject(old))
  expect_identical(old, s$ix)
  expect_identical(as.list(old), s$x)
})

test_that("both saved forms answer every list verb as the index made now", {
  s <- saved_indexes()
  show_of <- function(v) utils::capture.output(methods::show(v))
  verbs <- list(
    length = length, names = names, as.list = as.list, lengths = lengths, unlist = unlist,
    "[[" = function(v) v[["d"]], "[[ position" = function(v) v[[1]], "$" = function(v) v$a,
    "[" = function(v) as.list(v[c(4, 1)]), rev = function(v) as.list(rev(v)), head = function(v) as.list(head(v, 2)),
    rep = function(v) as.list(rep(v, 2)), c = function(v) as.list(c(v, s$ix)), unique = function(v) as.list(unique(v)),
    duplicated = duplicated, anyDuplicated = anyDuplicated, is.na = is.na, anyNA = anyNA, format = format,
    summary = summary, str = function(v) utils::capture.output(str(v)), print = function(v) utils::capture.output(print(v)),
    all.equal = function(v) all.equal(v, s$x[4:1]), with = function(v) with(v, a + 1L), as.data.frame = function(v) as.data.frame(v[1:2]),
    relist = function(v) relist(1:8, v), cbind = function(v) unname(cbind(v)), lapply = function(v) lapply(v, length),
    "names<-" = function(v) {
      names(v) <- toupper(names(v))
      as.list(v)
    },
    "[[<-" = function(v) {
      v[["e"]] <- 1:2
      as.list(v)
    },
    "[<-" = function(v) {
      v[2:3] <- list(1L, 2L)
      as.list(v)
    },
    "length<-" = function(v) {
      length(v) <- 2
      as.list(v)
    }
  )
  for (form in c("rds", "fields")) {
    old <- s[[form]]$old
    now <- s[[form]]$now
    for (verb in names(verbs)) {
      expect_identical(verbs[[verb]](old), verbs[[verb]](now), label = paste(form, verb))
    }
  }
  expect_identical(show_of(s$rds$old), show_of(s$ix))
  expect_error(sort(s$fields$old), "cannot be sorted or ordered", class = "qorvex_bad_argument")
})

test_that("names set to NULL by hand read as an index without names, in memory and opened", {
  x <- list(a = c(3L, 5L, 6L), b = 7L, c = integer(0))
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(eliasFanoIndex(x), path)
  plain <- eliasFanoIndex(unname(x))
  ix <- eliasFanoIndex(x)
  ix@labels <- NULL
  fx <- eliasFanoOpen(path)
  fx@labels <- NULL
  # S4 keeps NULL in a slot as a placeholder: an index without names holds it too
  expect_identical(ix, plain)
  expect_null(plain@labels)
  expect_true(methods::validObject(plain))
  expect_identical(unname(eliasFanoIndex(x)), plain)
  verbs <- list(
    names = names, length = length, as.list = as.list, lengths = lengths, unlist = unlist,
    "[[" = function(v) v[[2]], "[[ name" = function(v) v[["a"]], "$" = function(v) v$a,
    "[" = function(v) as.list(v[c(3, 1)]), "[ name" = function(v) as.list(v["a"]), rev = function(v) as.list(rev(v)),
    c = function(v) as.list(c(v, v)), named_c = function(v) names(c(p = v, q = plain)), format = format,
    rank = function(v) eliasFanoRank(v, 1, 6), or = function(v) eliasFanoOr(v, 1:2),
    all.equal = function(v) all.equal(v, unname(x)), str = function(v) utils::capture.output(str(v))[-1]
  )
  replacements <- list(
    "names<-" = function(v) `names<-`(v, c("u", "v", "w")), "[[<-" = function(v) `[[<-`(v, 2, value = 1:2),
    "[[<- name" = function(v) `[[<-`(v, "d", value = 1:2), "[<-" = function(v) `[<-`(v, 2:3, value = list(1L, 2L))
  )
  for (verb in names(verbs)) {
    want <- verbs[[verb]](plain)
    expect_identical(verbs[[verb]](ix), want, label = verb)
    expect_identical(verbs[[verb]](fx), want, label = paste("opened", verb))
  }
  for (verb in names(replacements)) {
    expect_identical(replacements[[verb]](ix), replacements[[verb]](plain), label = verb)
  }
  expect_identical(utils::capture.output(print(ix)), utils::capture.output(print(plain)))
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(ix, path)
  expect_identical(readRDS(path), plain)
  # widths set to NULL are damage
  fx@width <- NULL
  for (read in alist(fx[[1]], fx[1], as.list(fx), length(fx))) {
    expect_error(eval(read), "`width` is not a raw or integer vector", class = "qorvex_damaged_index")
  }
})
