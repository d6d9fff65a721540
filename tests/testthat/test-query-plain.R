# The one-set queries answer plain arguments in one engine call; everything
# else takes the checked path. Both must give the same values and errors: an
# attribute on `i` or on the query values, which changes nothing else, sends
# a query down the checked path.

checked <- function(x) structure(x, note = "checked path")

# The engine's answer at once, NULL where it leaves the query to the checked path.
qc_plain_query_of <- function(ix, i, v, f = "Next") {
  qorvexcore::qc_plain_query(match(f, c("Select", "Rank", "Next")) - 1L, ix, i, v, "qorvex_index")
}

# The query's value or its error's class and message.
outcome <- function(expr) {
  tryCatch(expr, error = function(e) list(class = class(e), message = conditionMessage(e)))
}

set.seed(7)
plain_sets <- list(
  small = c(2L, 3L, 3L, 9L, 40L, 41L),
  large = sort(sample.int(1e6, 2e4)),
  empty = integer(0)
)
plain_cases <- list(
  list(set = "small", f = "Next", v = c(0, 3, 3.5, 41, 42, NA, NaN, -Inf, Inf)),
  list(set = "small", f = "Rank", v = c(-1L, 3L, NA, 100L)),
  list(set = "small", f = "Select", v = c(1, 6, 7, NA, Inf)),
  list(set = "small", f = "Select", v = c(2L, NA)),
  list(set = "small", f = "Select", v = c(1, 2.5)),
  list(set = "small", f = "Select", v = 0),
  list(set = "small", f = "Next", v = integer(0)),
  list(set = "large", f = "Next", v = c(1, 5e5, 999999.5, 2e6)),
  list(set = "large", f = "Rank", v = c(0, 5e5, 1e6 + 1)),
  list(set = "large", f = "Select", v = c(1, 2e4, 2e4 + 1)),
  list(set = "empty", f = "Next", v = c(0, NA)),
  list(set = "empty", f = "Rank", v = 5),
  list(set = "empty", f = "Select", v = 1)
)

# Sets as `type`, their index in memory, and the same written to a file and
# opened; the file goes when the calling test ends.
typed_pair <- function(sets, type, env = parent.frame()) {
  path <- withr::local_tempfile(fileext = ".qvx", .local_envir = env)
  sets <- lapply(sets, function(x) if (type == "integer") x else as.double(x))
  if (type == "integer64") sets <- lapply(sets, bit64::as.integer64)
  ix <- eliasFanoIndex(sets)
  eliasFanoWrite(ix, path)
  list(sets = sets, ix = ix, opened = eliasFanoOpen(path))
}

test_that("plain one-set queries give what the checked path gives, in memory and from files", {
  for (type in c("integer", "double", "integer64")) {
    if (type == "integer64") skip_if_not_installed("bit64")
    # sets, ix and opened
    list2env(typed_pair(plain_sets, type), environment())
    for (cs in plain_cases) {
      f <- get(paste0("eliasFano", cs$f), envir = asNamespace("qorvex"))
      k <- match(cs$set, names(plain_sets))
      for (i in list(k, as.double(k), cs$set)) {
        label <- sprintf("%s, %s of %s (i = %s)", type, cs$f, deparse(cs$v), deparse(i))
        want <- outcome(f(ix, checked(i), checked(cs$v)))
        expect_identical(outcome(f(ix, i, cs$v)), want, label = label)
        expect_identical(outcome(f(opened, i, cs$v)), want, label = paste(label, "from a file"))
        # the engine answers plain arguments at once, and leaves the rest to the checked path
        fast <- qc_plain_query_of(ix, i, cs$v, cs$f)
        if (is.list(want) && !is.object(want)) expect_null(fast, label = label) else expect_identical(fast, want, label = label)
        if (!is.list(want) || is.object(want)) {
          x <- sets[[k]]
          ref <- switch(cs$f,
            Next = x[findInterval(cs$v, x, left.open = TRUE) + 1L],
            Rank = findInterval(cs$v, x, left.open = TRUE),
            Select = x[cs$v]
          )
          expect_identical(want, ref, label = paste(label, "against base R"))
        }
      }
    }
  }
})

test_that("query values and sets that are not plain get the checked path's answers and errors", {
  skip_if_not_installed("bit64")
  ix <- eliasFanoIndex(list(a = c(3, 5, 5, 10, 17), b = c(2, 40)))
  odd <- list(
    v = list(bit64::as.integer64(c(4, NA, 18)), NA, c(TRUE, FALSE), "5", list(5), factor(5), matrix(c(4, 6))),
    i = list("b", "zzz", NA_character_, "", 0, 3, 1.5, NA, c(1, 2), TRUE, factor("b"), bit64::as.integer64(2), list(1))
  )
  for (f in list(eliasFanoNext, eliasFanoRank, eliasFanoSelect)) {
    for (v in odd$v) {
      expect_null(qc_plain_query_of(ix, 1, v))
      expect_identical(outcome(f(ix, 1, v)), outcome(f(ix, checked(1), v)), label = deparse(v))
    }
    for (i in odd$i) {
      expect_identical(outcome(f(ix, i, 4)), outcome(f(ix, checked(i), checked(4))), label = deparse(i))
    }
  }
  # the answer is the checked path's where the engine does not answer at once
  expect_identical(eliasFanoNext(ix, "b", bit64::as.integer64(3)), 40)
  expect_identical(eliasFanoNext(ix, checked(bit64::as.integer64(2)), checked(bit64::as.integer64(3))), 40)
  expect_identical(eliasFanoSelect(ix, 1, NA), NA_real_)
  expect_error(eliasFanoSelect(ix, 1, c(1, -2)), "`j` must hold whole numbers from 1, but element 2 is -2.", fixed = TRUE)
  expect_error(eliasFanoNext(ix, "zzz", 1), "but is \"zzz\", which is not there", class = "qorvex_bad_argument")
})

test_that("names outside ASCII and names of many sets are looked up as by the checked path", {
  ix <- eliasFanoIndex(list(a = 1:3, "caf\u00e9" = c(5L, 8L)))
  latin <- iconv("caf\u00e9", "UTF-8", "latin1")
  for (i in list("caf\u00e9", latin, enc2native("caf\u00e9"))) {
    expect_identical(eliasFanoNext(ix, i, 6), 8L)
  }
  many <- eliasFanoIndex(stats::setNames(as.list(1:2000), paste0("s", 1:2000)))
  expect_identical(qc_plain_query_of(many, "s1999", 0), 1999L)
  expect_identical(eliasFanoNext(many, "s1999", 0), 1999L)
  expect_identical(eliasFanoNext(many, 1999, 0), 1999L)
  # the first of equal names, as match() finds it
  dup <- eliasFanoIndex(list(a = 1L, b = 2L, a = 3L))
  expect_identical(eliasFanoNext(dup, "a", 0), 1L)
  expect_identical(qc_plain_query_of(dup, "a", 0), 1L)
})

test_that("damaged slots set by hand give the checked path's errors, and no read outside them", {
  set.seed(3)
  base <- eliasFanoIndex(list(a = c(3L, 5L, 5L, 10L, 17L), big = sort(sample.int(1e6, 2e4))))
  damage <- list(
    "start not at 0" = function(x) `attr<-`(x, "start", attr(x, "start") + 1L),
    "start beyond the bytes" = function(x) `attr<-`(x, "start", c(0L, 4L, 1e9L)),
    "start of a class" = function(x) `attr<-`(x, "start", factor(attr(x, "start"))),
    "start a string" = function(x) `attr<-`(x, "start", as.character(attr(x, "start"))),
    "start NA" = function(x) `attr<-`(x, "start", c(0L, NA, 5L)),
    "start empty" = function(x) `attr<-`(x, "start", integer(0)),
    "bits not raw" = function(x) `attr<-`(x, "bits", as.integer(attr(x, "bits"))),
    "bits cut short" = function(x) `attr<-`(x, "bits", attr(x, "bits")[1:3]),
    "bits NULL" = function(x) `attr<-`(x, "bits", NULL),
    "width too short" = function(x) `attr<-`(x, "width", attr(x, "width")[1]),
    "width double" = function(x) `attr<-`(x, "width", as.double(attr(x, "width"))),
    "width huge" = function(x) `attr<-`(x, "width", c(2e9L, 5L)),
    "width NA" = function(x) `attr<-`(x, "width", c(NA, 5L)),
    "labels too short" = function(x) `attr<-`(x, "labels", "a"),
    "labels numbers" = function(x) `attr<-`(x, "labels", 1:2),
    "type unknown" = function(x) `attr<-`(x, "type", "float"),
    "type NA" = function(x) `attr<-`(x, "type", NA_character_),
    "type two" = function(x) `attr<-`(x, "type", c("double", "integer")),
    "samples a number" = function(x) `attr<-`(x, "samples", 1),
    "samples moved" = function(x) {
      s <- attr(x, "samples")
      s$pos <- s$pos + 100000L
      `attr<-`(x, "samples", s)
    },
    "samples short" = function(x) {
      s <- attr(x, "samples")
      s$pos <- s$pos[1:2]
      `attr<-`(x, "samples", s)
    }
  )
  for (name in names(damage)) {
    ix <- damage[[name]](base)
    for (i in list(1, "a", 2, "big")) {
      for (f in list(eliasFanoNext, eliasFanoRank, eliasFanoSelect)) {
        label <- sprintf("%s, set %s", name, i)
        got <- outcome(f(ix, i, c(4, 100)))
        expect_identical(got, outcome(f(ix, checked(i), checked(c(4, 100)))), label = label)
        if (is.list(got)) expect_null(qc_plain_query_of(ix, i, c(4, 100)), label = label)
      }
    }
  }
  # slots that pass R's checks but not the bytes' are damage, as on the checked path
  ix <- damage[["samples moved"]](base)
  expect_error(eliasFanoNext(ix, "big", 5e5), "the samples of set 2", class = "qorvex_damaged_index")
  expect_null(qc_plain_query_of(ix, 2, 5e5))
})

# Ranges, counts, AND and OR: the engine's answer at once, NULL where it leaves
# the query to the checked path.
plain_of <- function(f, ix, i, a = NULL, b = NULL) {
  kind <- c(Range = 3L, Count = 4L, And = 6L, Or = 7L)[[f]]
  qorvexcore::qc_plain_query(kind, ix, i, a, "qorvex_index", b)
}

two_sets <- c("Range", "Count")
# set (its name), the query's arguments, and whether the engine answers at once
more_cases <- list(
  list(f = "Range", set = "small", a = 3, b = 40, plain = TRUE),
  list(f = "Range", set = "small", a = 3.5, b = 40.5, plain = TRUE),
  list(f = "Range", set = "small", a = 3L, b = 41L, plain = TRUE),
  list(f = "Range", set = "small", a = -Inf, b = Inf, plain = TRUE),
  list(f = "Range", set = "small", a = -5, b = -1, plain = TRUE),
  list(f = "Range", set = "small", a = 41, b = 2, plain = TRUE),
  list(f = "Range", set = "small", a = NA, b = 10, plain = FALSE),
  list(f = "Range", set = "small", a = 5, b = NaN, plain = FALSE),
  list(f = "Range", set = "small", a = c(1, 2), b = 10, plain = FALSE),
  list(f = "Range", set = "large", a = 1, b = 5e5, plain = TRUE),
  list(f = "Range", set = "large", a = 999999.5, b = Inf, plain = TRUE),
  list(f = "Range", set = "empty", a = 0, b = 10, plain = TRUE),
  list(f = "Range", set = "caf\u00e9", a = 0, b = 10, plain = TRUE),
  list(f = "Count", set = "small", a = c(0, 3, NA, -Inf, 2.5, 9), b = c(3, NA, 40, 2, 9.5, 9), plain = TRUE),
  list(f = "Count", set = "small", a = 0L, b = c(5, 41, 1e6), plain = TRUE),
  list(f = "Count", set = "small", a = c(0, 5), b = c(3, 9, 40, 41), plain = TRUE),
  list(f = "Count", set = "small", a = numeric(0), b = 5, plain = FALSE),
  list(f = "Count", set = "large", a = c(-1, 5e5, NaN), b = c(5e5, Inf, NaN), plain = TRUE),
  list(f = "Count", set = "empty", a = c(NA, 0), b = c(NA, 10), plain = TRUE),
  list(f = "And", i = c("small", "large"), plain = TRUE),
  list(f = "And", i = c(2L, 1L, 2L), plain = TRUE),
  list(f = "And", i = c(1, 5), plain = TRUE),
  list(f = "And", i = c("small", "zzz"), plain = TRUE),
  list(f = "And", i = c(1, NA), plain = TRUE),
  list(f = "And", i = c("large", NA, ""), plain = TRUE),
  list(f = "And", i = c("caf\u00e9", "small"), plain = TRUE),
  list(f = "And", i = c("small", "empty"), plain = TRUE),
  list(f = "And", i = character(0), plain = TRUE),
  list(f = "And", i = c(a = 1, b = 2), plain = TRUE),
  list(f = "And", i = c(1, 6), plain = FALSE),
  list(f = "And", i = list(1:2), plain = FALSE),
  list(f = "Or", i = c("small", "large", "caf\u00e9"), plain = TRUE),
  list(f = "Or", i = c("small", "small"), plain = TRUE),
  list(f = "Or", i = c(5, 1), plain = TRUE),
  list(f = "Or", i = c("small", "zzz", NA), plain = TRUE),
  list(f = "Or", i = c(3, NA), plain = TRUE),
  list(f = "Or", i = integer(0), plain = TRUE),
  list(f = "Or", i = c(1, 2.5), plain = FALSE),
  list(f = "Or", i = factor("small"), plain = FALSE),
  list(f = "Or", i = NA, plain = FALSE)
)

test_that("plain ranges, counts, ANDs and ORs give what the checked path gives, in memory and from files", {
  more_sets <- c(plain_sets, list("caf\u00e9" = c(3L, 41L, 50L), small = c(1L, 2L)))
  for (type in c("integer", "double", "integer64")) {
    if (type == "integer64") skip_if_not_installed("bit64")
    # sets, ix and opened
    list2env(typed_pair(more_sets, type), environment())
    for (cs in more_cases) {
      f <- get(paste0("eliasFano", cs$f), envir = asNamespace("qorvex"))
      one <- cs$f %in% two_sets
      ks <- if (one) list(cs$set, match(cs$set, names(more_sets)), as.double(match(cs$set, names(more_sets)))) else list(cs$i)
      for (i in ks) {
        label <- sprintf("%s, %s(%s, %s, %s)", type, cs$f, deparse(i), deparse(cs$a), deparse(cs$b))
        run <- function(x, i, a, b) outcome(suppressWarnings(if (one) f(x, i, a, b) else f(x, i)))
        want <- run(ix, checked(i), checked(cs$a), checked(cs$b))
        expect_identical(run(ix, i, cs$a, cs$b), want, label = label)
        expect_identical(run(opened, i, cs$a, cs$b), want, label = paste(label, "from a file"))
        fast <- plain_of(cs$f, ix, i, cs$a, cs$b)
        if (cs$plain) expect_identical(fast, want, label = label) else expect_null(fast, label = label)
        if (is.list(want) && !is.object(want)) next
        # against base R on the sets as a list (as doubles), the first of equal names
        plain_sets_of <- lapply(sets, as.double)
        as_set_type <- function(v) switch(type, integer = as.integer(v), integer64 = bit64::as.integer64(v), v)
        if (one) {
          x <- plain_sets_of[[match(cs$set, names(sets))]]
          ref <- if (cs$f == "Range") {
            as_set_type(x[x >= cs$a & x <= cs$b])
          } else {
            suppressWarnings(vapply(seq_len(max(length(cs$a), length(cs$b)) * (length(cs$a) > 0)), function(e) {
              as.integer(sum(x >= rep_len(cs$a, 1e3)[e] & x <= rep_len(cs$b, 1e3)[e]))
            }, 0L))
          }
        } else {
          at <- if (is.character(i)) match(i, names(sets), incomparables = c(NA, "")) else i
          picked <- lapply(at, function(k) if (is.na(k)) numeric(0) else plain_sets_of[[k]])
          ref <- if (length(picked) == 0L) numeric(0) else sort(unique(Reduce(if (cs$f == "And") intersect else union, picked)))
          ref <- as_set_type(ref)
        }
        expect_identical(want, ref, label = paste(label, "against base R"))
      }
    }
  }
})

test_that("counts of ends of lengths that do not divide warn, and odd arguments and slots take the checked path", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L, 5L, 10L, 17L), b = c(2L, 5L, 40L)))
  expect_warning(got <- eliasFanoCount(ix, "a", c(0, 4), c(5, 10, 20)), "longer object length")
  expect_identical(got, c(3L, 3L, 5L))
  expect_null(plain_of("Count", ix, "a", c(0, 4), c(5, 10, 20)))
  skip_if_not_installed("bit64")
  latin <- iconv("caf\u00e9", "UTF-8", "latin1")
  odd <- list(
    list("Range", "a", as.Date("1970-01-05"), 10), list("Range", "a", "3", 10), list("Range", "a", bit64::as.integer64(3), 10),
    list("Range", list(1), 3, 10), list("Range", factor("a"), 3, 10), list("Range", 0, 3, 10), list("Range", "zzz", 3, 10),
    list("Count", "a", matrix(1:2), 10), list("Count", c(1, 2), 3, 10), list("Count", NA, 3, 10), list("Count", "a", TRUE, 10),
    list("And", structure(1:2, class = "foo")), list("And", list("a", "b")), list("And", bit64::as.integer64(1:2)),
    list("And", c(TRUE, FALSE)), list("And", c(1, 0)), list("Or", c("a", latin)), list("Or", c(-1, 2))
  )
  for (cs in odd) {
    f <- get(paste0("eliasFano", cs[[1]]), envir = asNamespace("qorvex"))
    args <- cs[-1]
    label <- paste(cs[[1]], deparse(args))
    expect_null(do.call(plain_of, c(cs[1], list(ix), args)), label = label)
    checked_args <- c(list(checked(args[[1]])), args[-1])
    expect_identical(outcome(do.call(f, c(list(ix), args))), outcome(do.call(f, c(list(ix), checked_args))), label = label)
  }
  expect_null(plain_of("Or", ix, NULL))
  expect_identical(eliasFanoOr(ix, NULL), integer(0))
  # damaged slots give the checked path's errors
  set.seed(3)
  base <- eliasFanoIndex(list(a = c(3L, 5L, 5L, 10L, 17L), big = sort(sample.int(1e6, 2e4))))
  damage <- list(
    "bits cut short" = function(x) `attr<-`(x, "bits", attr(x, "bits")[1:3]),
    "width huge" = function(x) `attr<-`(x, "width", c(2e9L, 5L)),
    "type unknown" = function(x) `attr<-`(x, "type", "float"),
    "samples moved" = function(x) {
      s <- attr(x, "samples")
      s$pos <- s$pos + 100000L
      `attr<-`(x, "samples", s)
    }
  )
  calls <- list(
    list("Range", "big", 1, 5e5), list("Count", 2, c(0, 1), c(5e5, 2)), list("Range", "a", 1, 10),
    list("And", c("big", "a")), list("Or", 1:2)
  )
  for (name in names(damage)) {
    x <- damage[[name]](base)
    for (cs in calls) {
      f <- get(paste0("eliasFano", cs[[1]]), envir = asNamespace("qorvex"))
      args <- cs[-1]
      label <- paste(name, cs[[1]], deparse(args))
      got <- outcome(do.call(f, c(list(x), args)))
      expect_identical(got, outcome(do.call(f, c(list(x), c(list(checked(args[[1]])), args[-1])))), label = label)
      if (is.list(got) && !is.object(got)) expect_null(do.call(plain_of, c(cs[1], list(x), args)), label = label)
    }
  }
})

test_that("a list read that digs into a set takes its subscript as it stands, with or without attributes", {
  sets <- list(a = c(3L, 5L, 6L), b = c(2L, 40L))
  ix <- eliasFanoIndex(sets)
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  opened <- eliasFanoOpen(path)
  digs <- list(c(2, 1), c(1L, 3L), c("b", "2"), c(1, 9))
  for (x in list(ix, opened)) {
    for (i in digs) {
      want <- outcome(x[[i]])
      for (same in list(checked(i), I(i))) {
        expect_identical(outcome(x[[same]]), want, label = deparse(same))
      }
    }
    expect_identical(x[[factor(c("b", "a"))]], 2L)
    skip_if_not_installed("bit64")
    expect_identical(x[[bit64::as.integer64(c(2, 1))]], 2L)
  }
})

test_that("sets given in I() that are not positions or names are refused as without it", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L), b = 2L))
  queries <- list(
    function(i) eliasFanoSelect(ix, i, 1), function(i) eliasFanoCount(ix, i, 0, 9),
    function(i) eliasFanoAnd(ix, i), function(i) eliasFanoOr(ix, list(i)), function(i) ix[[i]]
  )
  for (i in list(TRUE, 1i, c(TRUE, FALSE), list(1))) {
    for (f in queries) {
      expect_identical(outcome(f(I(i))), outcome(f(i)), label = paste(deparse(i), deparse(body(f))))
    }
  }
})
