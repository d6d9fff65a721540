# Queries inside a set and across sets, against the base R expressions they
# stand for: small sets are read whole, sets of more than 4 kB through their
# skip samples.

# Every query on set i of ix against x, the set as base R has it.
expect_set_queries <- function(ix, i, x, label, seed = 1) {
  set.seed(seed)
  n <- length(x)
  top <- if (n > 0) as.double(x[n]) else 10
  j <- c(NA, 1, max(n, 1), n + 1, sample.int(n + 5, 300, TRUE))
  expect_identical(eliasFanoSelect(ix, i, j), x[j], label = paste(label, "select"))
  near <- rep(as.double(x[sample.int(max(n, 1), min(n, 200), TRUE)]), each = 3) + c(-1, 0, 1)
  v <- c(NA, 0, top, top + 1, 2^53 - 1, near, floor(stats::runif(100, 0, top + 2)))
  v <- v[is.na(v) | (v >= 0 & v < 2^53)]
  expect_identical(eliasFanoRank(ix, i, v), findInterval(v, x, left.open = TRUE), label = paste(label, "rank"))
  expect_identical(eliasFanoNext(ix, i, v), x[findInterval(v, x, left.open = TRUE) + 1], label = paste(label, "next"))
  ends <- matrix(sample(v, 40, TRUE), 2)
  ends[, 1:3] <- c(0, 2^53 - 1, top, top, NA, top)
  for (e in seq_len(ncol(ends))) {
    from <- ends[1, e]
    to <- ends[2, e]
    expect_identical(eliasFanoRange(ix, i, from, to), x[x >= from & x <= to], label = paste(label, "range", e))
  }
  from <- c(ends[1, ], NA, 0, NA)
  to <- c(ends[2, ], 5, NA, NA)
  want <- mapply(function(a, b) sum(x >= a & x <= b), from, to)
  expect_identical(eliasFanoCount(ix, i, from, to), want, label = paste(label, "count"))
}

set.seed(11)
large_cases <- list(
  "best width, near 0" = list(sort(sample.int(2e5, 2e4, TRUE)) - 1L, NULL),
  "repeats, width 0" = list(sort(sample.int(50, 4e4, TRUE)) - 1, 0),
  "near 2^53" = list(sort(2^53 - 1 - floor(stats::runif(2e4, 0, 2^45))), NULL),
  "width above 24" = list(sort(floor(stats::runif(1e4, 0, 2^40))), 30),
  "long gaps" = list(sort(c(sample.int(1e3, 3e3, TRUE), 2^30 + sample.int(1e3, 3e3, TRUE))), 16)
)

test_that("queries inside a set give what base R gives on the set", {
  small <- list(
    "empty" = numeric(0), "one value" = 7, "repeats" = c(0, 0, 0, 5, 5, 9),
    "near 2^53" = 2^53 - 1 - c(10, 3, 0), "integer" = c(2L, 40L, 40L, 41L)
  )
  for (what in names(small)) {
    ix <- eliasFanoIndex(list(pre = 1:3, set = small[[what]]))
    expect_set_queries(ix, "set", ix[["set"]], what)
  }
  for (what in names(large_cases)) {
    x <- large_cases[[what]][[1]]
    l <- large_cases[[what]][[2]]
    ix <- if (is.null(l)) eliasFanoIndex(list(pre = 1:3, set = x)) else eliasFanoIndex(list(pre = 1:3, set = x), c(0, l))
    expect_identical(attr(ix, "samples")$set, 2L, label = what)
    expect_set_queries(ix, "set", ix[["set"]], what)
  }
})

test_that("sets of widths above 53 bits read and answer queries, whatever their size", {
  # 2^w passes the largest double from 1024 on; a set over 32 kB is read in pieces
  cases <- list(
    "sampled, width 60" = list(as.numeric(1:600), 60),
    "sampled, width 11000" = list(c(1L, 5L, 9L), 11000),
    "read in pieces, width 1e5" = list(c(1, 5, 9), 1e5)
  )
  for (what in names(cases)) {
    x <- cases[[what]][[1]]
    ix <- eliasFanoIndex(list(pre = x[c(1, 1, 2)], set = x), c(2, cases[[what]][[2]]))
    expect_identical(ix[["set"]], x, label = what)
    expect_set_queries(ix, "set", x, what)
    expect_identical(eliasFanoAnd(ix, c("set", "set")), unique(x), label = what)
  }
})

test_that("a set without stored samples, or read back from a file, answers the same", {
  x <- large_cases[[1]][[1]]
  ix <- eliasFanoIndex(list(pre = 1:3, set = x))
  moved <- ix[2:1]
  expect_identical(attr(moved, "samples")$set, 1L)
  expect_set_queries(moved, 1, x, "moved", seed = 2)
  bare <- ix
  attr(bare, "samples") <- NULL
  expect_set_queries(bare, 2, x, "no slot", seed = 3)
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(ix, path)
  expect_set_queries(readRDS(path), "set", x, "readRDS", seed = 4)
  # every way to an index of the same sets stores the same samples
  expect_identical(moved, eliasFanoIndex(as.list(moved)))
})

test_that("the samples are the places of every 256th one and zero, under 0.05 bytes per value", {
  # a width of NA: the default, by which a single set's samples come from its
  # values, as do those of a set built in pieces
  big <- sort(floor(stats::runif(2^17 + 5, 0, 2^34)))
  cases <- c(large_cases[1:3], list(
    "from the values" = list(large_cases[[1]][[1]], NA),
    "in pieces" = list(big, NA),
    "in pieces, repeats, width 0" = list(sort(sample.int(300, 2^17 + 3, TRUE)), 0),
    "in pieces, given width" = list(big, 30)
  ))
  if (requireNamespace("bit64", quietly = TRUE)) cases$"in pieces, integer64" <- list(bit64::as.integer64(big), NA)
  for (what in names(cases)) {
    x <- list(cases[[what]][[1]])
    l <- cases[[what]][[2]]
    ix <- if (identical(l, NA)) eliasFanoIndex(x) else eliasFanoIndex(x, l %||% eliasFanoWidth(x))
    H <- eliasFanoUnpack(ix)$H[[1]]
    ones <- which(H) - 1L
    zeros <- which(!H) - 1L
    smp <- attr(ix, "samples")
    expect_identical(smp$pos, c(ones[seq(1, length(ones), by = 256)], zeros[seq(1, length(zeros), by = 256)]), label = what)
    expect_lt(4 * length(smp$pos) / length(ones), 0.05)
  }
})

test_that("queries take integer64 values and give integer64 sets back", {
  skip_if_not_installed("bit64")
  x <- bit64::as.integer64(large_cases[["near 2^53"]][[1]])
  ix <- eliasFanoIndex(list(x))
  v <- bit64::as.integer64(c(x[c(1, 5000, 20000)], 0))
  expect_identical(eliasFanoNext(ix, 1, v), x[findInterval(as.double(v), as.double(x), left.open = TRUE) + 1])
  expect_identical(eliasFanoSelect(ix, 1, bit64::as.integer64(c(2, NA))), x[c(2, NA)])
  expect_identical(eliasFanoRange(ix, 1, as.double(x[3]), as.double(x[5])), x[3:5])
  expect_identical(eliasFanoAnd(ix, c(1, 1)), unique(x))
})

# AND and OR of each query against base R, each value once.
expect_across <- function(ix, sets, queries, label) {
  get <- function(w) {
    lapply(w, function(k) if (is.na(k)) sets[[1]][0] else if (is.character(k)) sets[[k]] %||% sets[[1]][0] else sets[[k]])
  }
  want_and <- lapply(queries, function(w) if (length(w)) sort(unique(Reduce(intersect, get(w)))) else sets[[1]][0])
  want_or <- lapply(queries, function(w) if (length(w)) sort(unique(Reduce(union, get(w)))) else sets[[1]][0])
  expect_identical(eliasFanoAnd(ix, queries), want_and, label = paste(label, "AND"))
  expect_identical(eliasFanoOr(ix, queries), want_or, label = paste(label, "OR"))
  expect_identical(eliasFanoAnd(ix, queries[[1]]), want_and[[1]], label = paste(label, "one AND"))
  expect_identical(eliasFanoOr(ix, queries[[1]]), want_or[[1]], label = paste(label, "one OR"))
}

test_that("AND and OR across sets give what Reduce() of intersect and union gives", {
  set.seed(5)
  sets <- lapply(1:30, function(i) {
    sort(sample.int(sample(c(20, 3000, 1e5), 1), sample(c(0, 1, 4, 60, 2000), 1), TRUE))
  })
  # long sampled sets, and short ones that AND asks them about
  sets[[31]] <- sort(sample.int(2e5, 3e4, TRUE))
  sets[[32]] <- sort(sample.int(2e5, 3e4, TRUE))
  sets[[33]] <- sort(c(sample(sets[[31]], 50), sample.int(2e5, 50)))
  names(sets) <- paste0("s", seq_along(sets))
  ix <- eliasFanoIndex(sets)
  queries <- lapply(1:150, function(r) sample(c(names(sets), "none"), sample(1:4, 1), TRUE))
  queries[1:4] <- list(c("s33", "s31", "s32"), c("s31", "s32"), character(0), c("s33", "s33", "none"))
  names(queries) <- paste0("q", seq_along(queries))
  expect_across(ix, sets, queries, "names")
  expect_across(ix, sets, lapply(queries[-4], match, names(sets)), "positions")
  expect_across(ix[33:1], rev(sets), queries[-4], "no samples")
  expect_identical(names(eliasFanoAnd(ix, queries)), names(queries))
  expect_identical(eliasFanoOr(ix, list(character(0), 2)), list(integer(0), sets[[2]][!duplicated(sets[[2]])]))
})

test_that("AND and OR on a help-page index give what base R gives", {
  source(system.file("scripts", "help-index.R", package = "qorvex"), local = TRUE)
  help <- help_index("tools")
  attr(help, "pages") <- NULL
  ix <- eliasFanoIndex(help)
  set.seed(3)
  words <- names(help)[order(-lengths(help))][1:300]
  queries <- lapply(1:200, function(r) sample(words, sample(2:3, 1)))
  expect_across(ix, help, queries, "help pages")
})

test_that("dates and date-times query an index of them by their days and seconds", {
  days <- as.Date("2024-01-01") + c(0, 3, 3, 40)
  times <- as.POSIXct("2024-01-01 10:00:00", tz = "UTC") + c(0, 90, 7200)
  ix <- eliasFanoIndex(list(days = days, times = times))
  at <- as.Date(c("2024-01-02", NA, "2024-03-01"))
  cases <- list(
    list(quote(eliasFanoNext(ix, "days", at)), eliasFanoNext(ix, "days", as.numeric(at))),
    list(quote(eliasFanoRank(ix, "days", at)), c(1L, NA, 4L)),
    list(quote(eliasFanoCount(ix, "days", days[1], days[2])), 3L),
    list(quote(eliasFanoRange(ix, "times", times[1] + 1, times[3])), as.numeric(times[2:3])),
    list(quote(eliasFanoNext(ix, "times", times[2])), as.numeric(times[2]))
  )
  for (case in cases) expect_identical(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  expect_error(eliasFanoSelect(ix, "days", days[1]), "`j` must be a numeric vector, but is an object of class Date.",
    fixed = TRUE, class = "qorvex_bad_argument"
  )
})

test_that("numbers wrapped in I() query as the numbers, as they select sets as positions", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L, 6L, 10L, 17L)))
  cases <- list(
    list(quote(eliasFanoSelect(ix, I(1), I(c(2, 9)))), c(5L, NA)),
    list(quote(eliasFanoRank(ix, "a", I(c(5, 11)))), c(1L, 4L)),
    list(quote(eliasFanoNext(ix, "a", I(6))), 6L),
    list(quote(eliasFanoRange(ix, "a", I(4), I(10))), c(5L, 6L, 10L)),
    list(quote(eliasFanoCount(ix, "a", I(c(0, 5)), I(20))), c(5L, 4L))
  )
  for (case in cases) expect_identical(eval(case[[1]]), case[[2]], label = deparse(case[[1]]))
  expect_error(eliasFanoRank(ix, "a", I("5")),
    "`v` must be a numeric vector, but is a character vector.", fixed = TRUE, class = "qorvex_bad_argument"
  )
})

test_that("bad arguments are refused with the argument and element", {
  ix <- eliasFanoIndex(list(a = c(1, 5, 9), b = 2))
  cases <- list(
    list(quote(eliasFanoSelect(ix, "a", c(1, 0))), "`j` must hold whole numbers from 1, but element 2 is 0."),
    list(quote(eliasFanoSelect(ix, "a", 1.5)), "`j` must hold whole numbers from 1, but element 1 is 1.5."),
    list(quote(eliasFanoSelect(ix, "a", -Inf)), "`j` must hold whole numbers from 1, but element 1 is -Inf."),
    list(quote(eliasFanoRank(ix, "a", "3")), "`v` must be a numeric vector, but is a character vector."),
    list(quote(eliasFanoNext(ix, "a", list(3))), "`v` must be a numeric vector, but is a list."),
    list(quote(eliasFanoCount(ix, "a", 1, TRUE)), "`to` must be a numeric vector, but is a logical vector."),
    list(quote(eliasFanoRange(ix, "a", factor(1), 3)), "`from` must be a numeric vector, but is an object of class factor."),
    list(quote(eliasFanoRange(ix, "a", 1:2, 3)), "`from` must be a single number, but has length 2."),
    list(quote(eliasFanoSelect(ix, "a")), "`j` must be given."),
    list(quote(eliasFanoCount(ix, "a", 1)), "`to` must be given."),
    list(quote(eliasFanoAnd(ix)), "`i` must be given."),
    list(quote(eliasFanoOr()), "`ix` must be given."),
    list(quote(eliasFanoSelect(ix, "zz", 1)), "`i` must be a position or name of a set of `ix`, but is \"zz\", which is not there."),
    list(quote(eliasFanoSelect(ix, NA, 1)), "`i` must be a position or name of a set of `ix`, but is NA."),
    list(quote(eliasFanoSelect(ix, list(1), 1)), "`i` must be one position or name, but is a list."),
    list(quote(eliasFanoRank(ix, 1:2, 1)), "`i` must be one position or name, but has length 2."),
    list(quote(eliasFanoSelect(ix, NULL, 1)), "`i` must be one position or name, but has length 0."),
    list(quote(eliasFanoCount(ix, NULL, 1, 2)), "`i` must be one position or name, but has length 0."),
    list(quote(eliasFanoNext(ix, globalenv(), 1)), "`i` must be one position or name, but is an object of class environment."),
    list(quote(eliasFanoRange(ix, list2env(list(a = 1, b = 2)), 1, 2)), "`i` must be one position or name, but is an object of class environment."),
    list(quote(eliasFanoSelect(ix, 3, 1)), "`i` must hold positions of sets from 1 to 2 or names, but it is 3."),
    list(quote(eliasFanoAnd(ix, list("a", c(1, 3)))), "`i[[2]]` must hold positions of sets from 1 to 2 or names, but element 2 is 3."),
    list(quote(eliasFanoAnd(ix, list("a", TRUE))), "`i[[2]]` must hold positions or names of sets, but is a logical vector."),
    list(quote(eliasFanoOr(ix, TRUE)), "`i` must hold positions or names of sets, but is a logical vector.")
  )
  for (case in cases) {
    e <- expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, class = "qorvex_bad_argument")
    expect_identical(conditionCall(e)[[1]], case[[1]][[1]], label = deparse(case[[1]]))
  }
  e <- expect_error(eliasFanoSelect(list(1), 1, 1), "`ix` must be a qorvex index, but is a list.", fixed = TRUE)
  expect_identical(conditionCall(e)[[1]], quote(eliasFanoSelect))
  # an argument that cannot be evaluated names the query
  for (q in list(
    quote(eliasFanoSelect(ix, 1, no_such)), quote(eliasFanoNext(ix, no_such, 1)),
    quote(eliasFanoCount(ix, 1, 1, no_such)), quote(eliasFanoOr(ix, no_such))
  )) {
    e <- expect_error(eval(q), "object 'no_such' not found", fixed = TRUE)
    expect_identical(conditionCall(e), q)
  }
})

test_that("a bad set argument gets the same words from every query", {
  ix <- eliasFanoIndex(list(a = c(1, 5, 9), b = 2))
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  queries <- list(
    eliasFanoSelect = function(x, i) eliasFanoSelect(x, i, 1),
    eliasFanoRank = function(x, i) eliasFanoRank(x, i, 1),
    eliasFanoNext = function(x, i) eliasFanoNext(x, i, 1),
    eliasFanoRange = function(x, i) eliasFanoRange(x, i, 1, 2),
    eliasFanoCount = function(x, i) eliasFanoCount(x, i, 1, 2),
    eliasFanoAnd = function(x, i) eliasFanoAnd(x, i),
    eliasFanoOr = function(x, i) eliasFanoOr(x, i)
  )
  bad <- list(
    "a logical" = list(TRUE, "`i` must hold positions or names of sets, but is a logical vector."),
    "a fraction" = list(1.5, "`i` must hold positions of sets from 1 to 2 or names, but %s is 1.5."),
    "a negative" = list(-1, "`i` must hold positions of sets from 1 to 2 or names, but %s is -1."),
    "zero" = list(0L, "`i` must hold positions of sets from 1 to 2 or names, but %s is 0."),
    "past the end" = list(3, "`i` must hold positions of sets from 1 to 2 or names, but %s is 3."),
    "a complex" = list(1i, "`i` must hold positions or names of sets, but is a complex vector.")
  )
  for (opened in list(ix, eliasFanoOpen(path))) {
    for (what in names(bad)) {
      for (f in names(queries)) {
        # a query of one set names it, one across sets its element
        want <- sub("%s", if (f %in% c("eliasFanoAnd", "eliasFanoOr")) "element 1" else "it", bad[[what]][[2]], fixed = TRUE)
        e <- expect_error(queries[[f]](opened, bad[[what]][[1]]), want, fixed = TRUE, class = "qorvex_bad_argument")
        expect_identical(conditionCall(e)[[1]], as.name(f), label = paste(what, f))
      }
    }
  }
})

test_that("a damaged index gets a damaged-index error or the right answer", {
  x <- large_cases[[1]][[1]]
  ix <- eliasFanoIndex(list(x))
  smp <- attr(ix, "samples")
  q <- c(0, 17, 5000, 199999)
  run <- function(bad) {
    list(
      tryCatch(eliasFanoNext(bad, 1, q), error = identity),
      tryCatch(eliasFanoSelect(bad, 1, c(1, 777, 2e4)), error = identity),
      tryCatch(eliasFanoCount(bad, 1, 10, 1e5), error = identity)
    )
  }
  right <- run(ix)
  damages <- list(
    "samples reversed" = function(b) { attr(b, "samples")$pos <- rev(smp$pos); b },
    "samples out of range" = function(b) { attr(b, "samples")$pos[5] <- 1e8L; b },
    "samples NA" = function(b) { attr(b, "samples")$pos[] <- NA_integer_; b },
    "samples not samples" = function(b) { attr(b, "samples") <- list(1); b },
    "count of values" = function(b) { attr(b, "samples")$n <- 1e9; b },
    "high bits zeroed" = function(b) { bits <- attr(b, "bits"); bits[length(bits) - 100:2000] <- as.raw(0); attr(b, "bits") <- bits; b },
    "high bits set" = function(b) { bits <- attr(b, "bits"); bits[length(bits) - 100:2000] <- as.raw(255); attr(b, "bits") <- bits; b }
  )
  for (what in names(damages)) {
    got <- run(damages[[what]](ix))
    for (r in seq_along(got)) {
      if (inherits(got[[r]], "error")) {
        expect_s3_class(got[[r]], "qorvex_damaged_index")
      } else {
        expect_identical(got[[r]], right[[r]], label = paste(what, r))
      }
    }
  }
})

test_that("damaged samples carried by `[` and c() give a damaged-index error or the right answers", {
  x <- large_cases[[1]][[1]]
  ix <- eliasFanoIndex(list(x, 1:3))
  q <- c(0, 17, 5000, 199999)
  run <- function(made) {
    if (inherits(made, "error")) return(list(made))
    list(
      tryCatch(eliasFanoNext(made, 1, q), error = identity),
      tryCatch(eliasFanoSelect(made, 1, c(1, 777, 2e4)), error = identity),
      tryCatch(made[[1]], error = identity)
    )
  }
  right <- run(ix)
  fields <- c("size", "width", "n", "zeros", "at", "pos")
  damages <- c(
    lapply(stats::setNames(fields, paste(fields, "NA")), function(f) function(s) { s[[f]][1] <- NA; s }),
    list("n zero" = function(s) { s$n <- 0; s }, "at past pos" = function(s) { s$at <- 1e6L; s },
      "pos reversed" = function(s) { s$pos <- rev(s$pos); s }, "n text" = function(s) { s$n <- as.character(s$n); s })
  )
  for (what in names(damages)) {
    bad <- ix
    attr(bad, "samples") <- damages[[what]](attr(ix, "samples"))
    for (way in c("[", "c")) {
      made <- tryCatch(if (way == "[") bad[1:2] else c(bad, ix)[1:2], error = identity)
      got <- run(made)
      for (r in seq_along(got)) {
        if (inherits(got[[r]], "error")) {
          expect(inherits(got[[r]], "qorvex_damaged_index"),
            sprintf("%s, %s: %s", what, way, conditionMessage(got[[r]])))
        } else {
          expect_identical(got[[r]], right[[r]], label = paste(what, way, r))
        }
      }
    }
  }
})

test_that("an index opened from a file answers as the index in memory", {
  set.seed(21)
  x <- list(a = sort(sample.int(1e6, 3000)), b = sort(sample.int(1e6, 50)), c = integer(0))
  ix <- eliasFanoIndex(x)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  ixf <- eliasFanoOpen(path)
  v <- c(0, 5e5, 1e6)
  expect_identical(eliasFanoSelect(ixf, "a", c(1, 3000, 3001)), eliasFanoSelect(ix, "a", c(1, 3000, 3001)))
  expect_identical(eliasFanoRank(ixf, 1, v), eliasFanoRank(ix, 1, v))
  expect_identical(eliasFanoNext(ixf, "b", v), eliasFanoNext(ix, "b", v))
  expect_identical(eliasFanoRange(ixf, "a", 1e5, 2e5), eliasFanoRange(ix, "a", 1e5, 2e5))
  expect_identical(eliasFanoCount(ixf, "a", v, v + 1e5), eliasFanoCount(ix, "a", v, v + 1e5))
  q <- list(ab = c("a", "b"), ac = c(1, 3), none = c("a", "zzz"))
  expect_identical(eliasFanoAnd(ixf, q), eliasFanoAnd(ix, q))
  expect_identical(eliasFanoOr(ixf, q), eliasFanoOr(ix, q))
  expect_error(eliasFanoSelect(ixf, "zzz", 1), "which is not there", fixed = TRUE)
})

test_that("many probes in one call give what base R gives, in memory and from a file", {
  set.seed(23)
  x <- sort(sample.int(1e6, 5000, TRUE))
  sets <- list(integer = x, double = as.double(x) * 3 + 2^40)
  if (requireNamespace("bit64", quietly = TRUE)) sets$integer64 <- bit64::as.integer64(sets$double)
  for (type in names(sets)) {
    s <- sets[[type]]
    ix <- eliasFanoIndex(list(pre = s[1:3], set = s))
    expect_identical(attr(ix, "type"), type)
    path <- withr::local_tempfile(fileext = ".qvx")
    eliasFanoWrite(ix, path)
    d <- as.double(s)
    near <- c(d[sample(5000, 3000, TRUE)] + sample(-1:1, 3000, TRUE), NA, -1, 0, max(d), max(d) + 1)
    probes <- list(unsorted = near, sorted = sort(near), repeated = rep(near[1:100], 40))
    if (type == "integer") probes$integer <- as.integer(near)
    if (type == "integer64") probes$integer64 <- bit64::as.integer64(near)
    j <- c(sample(5000, 3000, TRUE), NA, 5000, 5001)
    for (from in c("memory", "file")) {
      one <- if (from == "memory") ix else eliasFanoOpen(path)
      label <- paste(type, from)
      expect_identical(eliasFanoSelect(one, "set", j), s[j], label = label)
      for (what in names(probes)) {
        v <- probes[[what]]
        r <- findInterval(as.double(v), d, left.open = TRUE)
        expect_identical(eliasFanoRank(one, "set", v), r, label = paste(label, what))
        expect_identical(eliasFanoNext(one, "set", v), s[r + 1], label = paste(label, what))
      }
    }
  }
})
