# The index as a list: base functions, subscripts, types and inputs.

is_index <- function(r) isS4(r) && methods::is(r, "qorvex_index")

# An index in a result, anywhere in a list, as the list of its sets.
plain <- function(r) {
  if (is_index(r)) return(as.list(r))
  if (is.list(r) && !is.data.frame(r) && length(r) > 0L) r[] <- lapply(r, plain)
  r
}

test_that("base functions give what they give on the list, or stop", {
  x <- list(a = c(1L, 5L), b = 2L, c = integer(0), d = c(2L, 2L, 9L), e = 2L)
  ix <- eliasFanoIndex(x)
  cases <- list(
    "for" = function(s) {
      out <- list()
      for (v in s) out <- c(out, list(v))
      out
    },
    "unique" = unique, "duplicated" = duplicated, "anyDuplicated" = anyDuplicated,
    "is.na" = is.na, "anyNA" = anyNA,
    "length<- shorter" = function(s) {
      length(s) <- 2
      s
    },
    "length<- longer" = function(s) {
      length(s) <- 7
      s
    },
    "%in%" = function(s) s %in% list(2L), "match" = function(s) match(list(2L), s),
    "paste" = paste, "as.character" = as.character, "toString" = toString,
    "matrix" = function(s) matrix(s, 5), "as.vector" = as.vector, "format" = format,
    "sort" = sort, "order" = order, "rev" = rev, "head" = function(s) head(s, 2),
    "head negative" = function(s) head(s, -1), "tail" = function(s) tail(s, 2),
    "lapply" = function(s) lapply(s, length), "sapply" = function(s) sapply(s, sum),
    "vapply" = function(s) vapply(s, length, 1L), "Map" = function(s) Map(length, s),
    "mapply" = function(s) mapply(function(v, k) length(v) + k, s, 1:5),
    "Filter" = function(s) Filter(function(v) length(v) > 1, s),
    "Reduce" = function(s) Reduce(union, s), "Position" = function(s) Position(function(v) length(v) == 0, s),
    "Find" = function(s) Find(function(v) length(v) > 2, s),
    "unlist" = unlist, "lengths" = lengths, "length" = length, "names" = names,
    "summary" = summary, "seq_along" = seq_along, "rep" = function(s) rep(s, 2),
    "c" = function(s) c(s, s), "c named" = function(s) c(s, z = s[1:2]),
    "c recursive" = function(s) c(s, recursive = TRUE), "c use.names" = function(s) c(s, use.names = FALSE),
    "[[ recursive" = function(s) s[[c(4, 3)]], "[[ Inf" = function(s) s[[Inf]],
    "append" = function(s) append(s, list(z = 3L), after = 1),
    "split" = function(s) split(s, c(1, 1, 2, 2, 1)), "setNames" = function(s) stats::setNames(s, letters[1:5]),
    "str" = function(s) utils::capture.output(utils::str(s))[-1],
    "all.equal" = function(s) all.equal(s, s), "all.equal differs" = function(s) all.equal(s, s[c(2, 1, 3:5)]),
    "identical" = function(s) identical(s, s), "cbind" = function(s) cbind(s), "rbind" = function(s) rbind(s, s),
    "do.call" = function(s) do.call(c, s), "rapply" = function(s) rapply(s, length),
    "as.data.frame" = as.data.frame, "stack" = utils::stack, "list2env" = list2env,
    "sum" = sum, "max" = max, "any" = any, "range" = range, "mean" = mean,
    "==" = function(s) s == s, "+" = function(s) s + 1, "sqrt" = sqrt, "t" = t,
    "with" = function(s) with(s, a), "modifyList" = function(s) utils::modifyList(s, list(a = 1L)),
    "dim<-" = function(s) {
      dim(s) <- c(5, 1)
      s
    },
    "relist" = function(s) utils::relist(1:6, s), "nchar" = nchar, "which" = which,
    "as.environment" = as.environment, "table" = table, "sample" = function(s) {
      set.seed(1)
      sample(s)
    }
  )
  for (what in names(cases)) {
    f <- cases[[what]]
    on_list <- tryCatch(suppressWarnings(f(x)), error = function(e) e)
    on_index <- tryCatch(suppressWarnings(f(ix)), error = function(e) e)
    if (!inherits(on_index, "error")) {
      expect_identical(plain(on_index), on_list, label = what)
    }
  }
})

test_that("where the index differs from a list, it says so", {
  ix <- eliasFanoIndex(list(a = 1:2))
  expect_false(is.list(ix))
  expect_identical(length(c(list(1), ix)), 2L)
  expect_identical(unlist(list(ix))[[1]], ix)
  expect_error({
    length(ix) <- 3
  }, "holds no NULL, so `length(x) <- 3` cannot add sets", fixed = TRUE)
  expect_error(sort(ix), "cannot be sorted or ordered")
  expect_error({
    ix[1, 2] <- list(1)
  }, "incorrect number of dimensions")
  expect_error(ix[[1, 2]] <- 1, "incorrect number of subscripts")
})

test_that("odd subscripts, widths and inputs get base R's answer or a clear error", {
  x <- list(a = c(1L, 5L), b = 2L)
  ix <- eliasFanoIndex(x)
  y <- ix
  cases <- list(
    list(quote(ix[[-Inf]]), "invalid negative subscript in get1index <real>"),
    list(quote(ix[[c(1, 2, 1)]]), "recursive indexing failed at level 2"),
    list(quote(ix[[c(1, 5)]]), "subscript out of bounds"),
    list(quote(y[[Inf]] <- 1L), "[[ ]] subscript out of bounds"),
    list(quote(y[[1e10]] <- 1L), "subscript 1e+10 is too large: an index holds at most 2147483647 sets"),
    list(quote(length(y) <- "a"), "invalid value"),
    list(quote(eliasFanoUnpack(ix, 5)), "`i[1]` is 5, which is not there."),
    list(quote(eliasFanoUnpack(ix, list(1))), "`i` must give sets of `ix` (positions 1 to 2 or names), but is a list."),
    list(quote(eliasFanoPack(list(H = list(c(FALSE, FALSE, FALSE, TRUE)), L = list(rep(TRUE, 53))), 53)), "encode a value of 2^53 or more"),
    list(quote(eliasFanoUnpack(ix, "zz")), "`i[1]` is \"zz\", which is not there."),
    list(quote(eliasFanoIndex(x, "a")), "`l` must be a numeric vector of widths, but is a character vector."),
    list(quote(eliasFanoIndex(x, c(1, 1i))), "`l` must be a numeric vector of widths, but element 2 is 0+1i."),
    list(quote(eliasFanoIndex(x, c(1, 2, 3))), "`l` must hold one width for each set of `x` (2), but has 3."),
    list(quote(eliasFanoPack(eliasFanoCoding(x, c(1, 1)))), "`l` must be given"),
    list(quote(eliasFanoIndex(list(1:2, c(1 + 1i, 2)))), "`x[[2]]` must hold whole numbers from 0 to 9007199254740991, but element 1 is 1+1i."),
    list(quote(eliasFanoIndex(list(1:2, factor(c("a", "b"))))), "`x[[2]]` must be a numeric, integer, logical or integer64 vector, but is a factor."),
    list(quote(eliasFanoIndex(data.frame(f = factor("a")))), "`x[[1]]` (named \"f\") must be a numeric, integer, logical or integer64 vector, but is a factor.")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
    expect_identical(y, ix)
  }
  expect_identical(ix[[as.Date(2, origin = "1970-01-01")]], 2L)
  expect_identical(ix[[quote(b)]], x[[quote(b)]])
  expect_identical(conditionCall(tryCatch(c(ix, 5), error = identity)), quote(c(ix, 5)))
  expect_identical(as.list(eliasFanoIndex(pairlist(a = 1:2))), list(a = 1:2))
  expect_identical(as.list(eliasFanoIndex(list(c(1 + 0i, 3 + 0i)))), list(c(1, 3)))
  b <- eliasFanoBuilder()
  expect_error(b$add("a"), "`values` must be a numeric", fixed = TRUE)
  expect_error(b$add(factor("a")), "`values` must be a numeric, integer, logical or integer64 vector, but is a factor.", fixed = TRUE)
})

# The ways of reading an index `bad` as a list (`ix` is a sound one).
list_reads <- alist(
  length(bad), names(bad), bad[[1]], bad[["a"]], bad$a, bad[2:3], bad[], as.list(bad), unlist(bad),
  lengths(bad), lengths(bad, use.names = FALSE), rev(bad), head(bad, 2), tail(bad, 1), rep(bad, 2),
  unique(bad), duplicated(bad), anyDuplicated(bad), is.na(bad), anyNA(bad), format(bad), summary(bad),
  str(bad), print(bad), all.equal(bad, ix), c(ix, bad), cbind(bad), as.data.frame(bad), with(bad, a),
  relist(1:3, bad), lapply(bad, length), vapply(bad, length, 1L), Map(length, bad),
  mapply(length, bad), Filter(length, bad), sapply(bad, sum)
)

test_that("every error of a list method names the call the user wrote", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L), b = 7L, c = integer(0)))
  y <- ix
  # labels of the wrong length: every method stops at its first look
  bad <- ix
  attr(bad, "labels") <- "a"
  replacement <- function(f, ...) as.call(c(as.name(f), quote(`*tmp*`), list(...), value = quote(value)))
  cases <- list(
    list(quote(names(y) <- letters), replacement("names<-"), "'names' attribute [26] must be the same length as the vector [3]"),
    list(quote(length(y) <- 5), replacement("length<-"), "holds no NULL"),
    list(quote(y[[1]] <- "a"), replacement("[[<-", 1), "`value` must be"),
    list(quote(toString(ix)), quote(toString(ix)), "cannot be converted to character"),
    list(quote(paste(ix, "and")), quote(paste(ix, "and")), "cannot be converted to character"),
    list(quote(as.character(ix)), quote(as.character(ix)), "cannot be converted to character"),
    list(quote(sort(ix)), quote(sort(ix)), "cannot be sorted or ordered"),
    list(quote(order(ix)), quote(order(ix)), "cannot be sorted or ordered"),
    list(quote(rep(ix, -1)), quote(rep(ix, -1)), "invalid 'times' argument"),
    list(quote(rep(ix, times = 1:2)), quote(rep(ix, times = 1:2)), "invalid 'times' argument"),
    list(quote(c(ix, 1)), quote(c(ix, 1)), "but argument 2 is a double vector"),
    list(quote(ix[[5]]), quote(ix[[5]]), "subscript out of bounds"),
    list(quote(ix[1, 2]), quote(ix[1, 2]), "incorrect number of dimensions"),
    list(quote(structure(1, class = "qorvex_index")$a), quote(structure(1, class = "qorvex_index")$a), "`ix` must be a qorvex index")
  )
  for (expr in list_reads) cases <- c(cases, list(list(expr, expr, "`labels` is not NULL")))
  # an index given as itself, as auto-printing gives it to show(), shows as x
  cases <- c(cases, list(list(as.call(list(quote(methods::show), bad)), quote(show(x)), "`labels` is not NULL")))
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = identity)
    label <- deparse(case[[1]])
    expect_s3_class(e, "error")
    expect_identical(conditionCall(e), case[[2]], label = label)
    expect_match(conditionMessage(e), case[[3]], fixed = TRUE, label = label)
    expect_identical(y, ix)
  }
  # a subscript error keeps base R's class
  expect_s3_class(tryCatch(ix[[5]], error = identity), "subscriptOutOfBoundsError")
  expect_false(inherits(tryCatch(ix[[5]], error = identity), "qorvex_error"))
  expect_s3_class(tryCatch(names(y) <- letters, error = identity), "qorvex_bad_argument")
})

test_that("every error of a list method or query on an opened index names the call the user wrote", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L), b = 7L, c = integer(0)))
  fx <- eliasFanoOpen(eliasFanoWrite(ix, withr::local_tempfile(fileext = ".qvx")))
  y <- fx
  bad <- fx
  attr(bad, "labels") <- "a"
  replacement <- function(f, ...) as.call(c(as.name(f), quote(`*tmp*`), list(...), value = quote(value)))
  # expression, call, message, class
  cases <- list(
    list(quote(y[[1]] <- 1L), replacement("[[<-", 1), "cannot be changed", "qorvex_bad_argument"),
    list(quote(y$a <- 1L), replacement("$<-", quote(a)), "cannot be changed", "qorvex_bad_argument"),
    list(quote(y[2] <- list(1L)), replacement("[<-", 2), "cannot be changed", "qorvex_bad_argument"),
    list(quote(names(y) <- letters), replacement("names<-"), "cannot be changed", "qorvex_bad_argument"),
    list(quote(length(y) <- 2), replacement("length<-"), "cannot be changed", "qorvex_bad_argument"),
    list(quote(toString(fx)), quote(toString(fx)), "cannot be converted to character", "qorvex_bad_argument"),
    list(quote(paste(fx, "and")), quote(paste(fx, "and")), "cannot be converted to character", "qorvex_bad_argument"),
    list(quote(as.character(fx)), quote(as.character(fx)), "cannot be converted to character", "qorvex_bad_argument"),
    list(quote(sort(fx)), quote(sort(fx)), "cannot be sorted or ordered", "qorvex_bad_argument"),
    list(quote(order(fx)), quote(order(fx)), "cannot be sorted or ordered", "qorvex_bad_argument"),
    list(quote(rep(fx, -1)), quote(rep(fx, -1)), "invalid 'times' argument", "qorvex_bad_argument"),
    list(quote(c(fx, 1)), quote(c(fx, 1)), "but argument 2 is a double vector", "qorvex_bad_argument"),
    list(quote(fx[[5]]), quote(fx[[5]]), "subscript out of bounds", "subscriptOutOfBoundsError"),
    list(quote(fx[[c(1, 5)]]), quote(fx[[c(1, 5)]]), "subscript out of bounds", "error"),
    list(quote(fx[1, 2]), quote(fx[1, 2]), "incorrect number of dimensions", "error"),
    list(quote(fx[[1, 2]]), quote(fx[[1, 2]]), "incorrect number of subscripts", "error"),
    list(quote(fx[list()]), quote(fx[list()]), "invalid subscript type 'list'", "error"),
    list(quote(eliasFanoSelect(fx, "z", 1)), quote(eliasFanoSelect(fx, "z", 1)), "which is not there", "qorvex_bad_argument"),
    list(quote(eliasFanoRank(fx, 1, "a")), quote(eliasFanoRank(fx, 1, "a")), "`v` must be a numeric vector", "qorvex_bad_argument"),
    list(quote(eliasFanoAnd(fx, list(1:9))), quote(eliasFanoAnd(fx, list(1:9))), "must hold positions of sets from 1 to 3", "qorvex_bad_argument")
  )
  queries <- alist(
    eliasFanoSelect(bad, 1, 1), eliasFanoRank(bad, 1, 4), eliasFanoNext(bad, 1, 4), eliasFanoCount(bad, 1, 0, 4),
    eliasFanoRange(bad, 1, 0, 4), eliasFanoAnd(bad, list(1:2)), eliasFanoOr(bad, list(1:2)),
    eliasFanoRead(bad), eliasFanoWrite(bad, withr::local_tempfile())
  )
  # labels of the wrong length: every method stops at its first look
  for (expr in c(list_reads, queries)) {
    cases <- c(cases, list(list(expr, expr, "`labels` is not NULL", "qorvex_damaged_index")))
  }
  cases[[length(cases) - 1L]][[3]] <- "`paths` must be a character vector"
  cases[[length(cases) - 1L]][[4]] <- "qorvex_bad_argument"
  cases <- c(cases, list(list(as.call(list(quote(methods::show), bad)), quote(show(x)), "`labels` is not NULL", "qorvex_damaged_index")))
  for (case in cases) {
    e <- tryCatch(utils::capture.output(eval(case[[1]])), error = identity)
    label <- deparse(case[[1]])
    expect_s3_class(e, case[[4]])
    expect_identical(conditionCall(e), case[[2]], label = label)
    expect_match(conditionMessage(e), case[[3]], fixed = TRUE, label = label)
    expect_identical(inherits(e, "qorvex_error"), startsWith(case[[4]], "qorvex_"), label = label)
    expect_identical(y, fx)
  }
})

test_that("a replacement into a damaged index is refused as damaged", {
  ix <- eliasFanoIndex(list(a = c(3L, 5L), b = 7L))
  bad <- ix
  attr(bad, "start")[2] <- NA
  expect_error(bad[["b"]] <- 1L, class = "qorvex_damaged_index")
  expect_error(bad$c <- 1L, class = "qorvex_damaged_index")
  expect_error(bad[1:2] <- list(1L, 2L), class = "qorvex_damaged_index")
})

test_that("missing names give NULL or an empty set named NA", {
  x <- list(a = c(1L, 5L), b = 2L, c = integer(0))
  ix <- eliasFanoIndex(x)
  for (i in list("zzz", NA, NA_character_, NA_integer_, NA_real_)) {
    expect_identical(ix[[i]], x[[i]], label = deparse(i))
  }
  expect_null(ix$zzz)
  expect_identical(ix$a, x$a)
  cases <- list(c("a", "zzz"), 5, c(2, NA), NA, c(TRUE, FALSE, TRUE, TRUE))
  for (i in cases) {
    got <- ix[i]
    want <- x[i]
    expect_identical(names(got), names(want), label = deparse(i))
    have <- !vapply(want, is.null, NA)
    expect_identical(unname(as.list(got))[have], unname(want)[have], label = deparse(i))
    expect_identical(lengths(got)[!have], rep(0L, sum(!have)), ignore_attr = TRUE, label = deparse(i))
  }
  expect_identical(names(unname(ix)[c(1, 4)]), NULL)
  # a name on an index without names gives an unnamed empty set, as for a list
  expect_identical(names(unname(ix)["a"]), names(unname(x)["a"]))
  expect_identical(lengths(unname(ix)["a"]), 0L)
})

test_that("names looked up again and again in many names find what a list finds", {
  set.seed(12)
  nms <- c(sprintf("w%04d", 1:1500), "w0007", "", NA, "\u00e9t\u00e9", "w00")
  x <- setNames(lapply(seq_along(nms), function(j) j), nms)
  latin <- iconv("\u00e9t\u00e9", "UTF-8", "latin1")
  ix <- eliasFanoIndex(x)
  for (round in 1:3) {
    for (i in list("w0007", "w1500", "w9999", "", NA_character_, "\u00e9t\u00e9", latin, "w00", "w0")) {
      expect_identical(ix[[i]], x[[i]], label = paste(round, i))
      expect_identical(ix[[i, exact = FALSE]], x[[i, exact = FALSE]], label = paste(round, i))
    }
  }
  # names that cannot be symbols: long ones, and bytes
  long <- strrep("z", 10001)
  raw_name <- "w0010"
  Encoding(raw_name) <- "bytes"
  for (round in 1:3) {
    expect_null(ix[[long]])
    expect_identical(ix[[raw_name]], x[[raw_name]])
  }
  y <- c(x, setNames(list(9L), long))
  iy <- eliasFanoIndex(y)
  for (round in 1:3) expect_identical(list(iy[[long]], iy[["w0002"]]), list(y[[long]], y[["w0002"]]))
  # new names are looked up as they are now
  names(ix)[7] <- names(x)[7] <- "renamed"
  for (round in 1:3) {
    expect_identical(ix[["renamed"]], x[["renamed"]])
    expect_identical(ix[["w0007"]], x[["w0007"]])
  }
})

test_that("negative [[ subscripts and NA or blank names act as for a list", {
  outcome <- function(expr) tryCatch(list(value = plain(expr)), error = conditionMessage)
  for (m in 1:3) {
    x <- lapply(seq_len(m), function(j) j * 10L)
    ix <- eliasFanoIndex(x)
    for (k in c(-1, -2, -3)) {
      expect_identical(outcome(ix[[k]]), outcome(x[[k]]), label = paste(m, k))
      expect_identical(outcome(`[[<-`(ix, k, value = 5L)), outcome(`[[<-`(x, k, value = 5L)), label = paste(m, k, "<-"))
    }
  }
  x <- setNames(as.list(1:5), c("alpha", NA, "", "beta", "alphabet"))
  ix <- eliasFanoIndex(x)
  # NA and "" name no set, though a set is named each
  for (i in list(c(NA, ""), c("", NA, "beta"), "")) {
    expect_identical(lengths(ix[i], use.names = FALSE), as.integer(i %in% "beta"), label = toString(i))
  }
})

test_that("NULL, NA and infinite subscripts of `[<-` act as for a list", {
  x <- list(a = c(3L, 5L), b = 7L, c = integer(0))
  ix <- eliasFanoIndex(x)
  # NA selects no set where the value is one set or NULL, as ?Extract says
  cases <- alist(
    v[NULL] <- list(9L), v[NULL] <- NULL, v[NA] <- list(9L), v[NA] <- NULL, v[c(TRUE, NA)] <- list(9L),
    v[c(TRUE, NA)] <- NULL, v[c(2, NA)] <- list(9L), v[c(2, NA)] <- NULL, v[NA_integer_] <- list(9L),
    v[Inf] <- list(9L), v[-Inf] <- NULL, v[c(1, NaN)] <- NULL, v[NA_character_] <- list(9L),
    v[c("b", NA)] <- NULL, v[c("a", NA, "")] <- list(9L), v[c(NA, 4)] <- list(9L),
    # each NA name, as each "", is a new set of its own
    v[c(NA_character_, NA_character_)] <- list(8L, 9L), v[c(NA, "d", NA, "d")] <- list(6L, 7L, 8L, 9L),
    v[[NA_character_]] <- 9L, v[[NA_character_]] <- NULL
  )
  expect_replaces_as_list(cases, x, ix)
  refused <- alist(v[c(1, NA)] <- list(8L, 9L), v[c(-1, NA)] <- list(9L), v[c(Inf, 1)] <- list(8L, 9L))
  for (case in refused) {
    v <- x
    want <- tryCatch(eval(case), error = conditionMessage)
    v <- ix
    expect_identical(tryCatch(eval(case), error = conditionMessage), want, label = deparse(case))
    expect_identical(v, ix)
  }
})

test_that("factor, logical and integer64 subscripts select and replace as numbers", {
  x <- list(a = c(1L, 5L), b = 2L, c = c(7L, 8L))
  ix <- eliasFanoIndex(x)
  f <- factor("c")
  expect_identical(ix[[f]], x[[f]])
  expect_identical(as.list(ix[factor(c("c", "b"), levels = c("b", "c"))]), x[factor(c("c", "b"), levels = c("b", "c"))])
  expect_identical(ix[[TRUE]], x[[TRUE]])
  run <- function(op, v) {
    eval(op)
    v
  }
  ops <- list(
    quote(v[[TRUE]] <- 9L), quote(v[[factor("b")]] <- 9L), quote(v[factor("x")] <- list(9L)),
    quote(v[c(TRUE, FALSE)] <- list(4L))
  )
  for (op in ops) expect_identical(run(op, ix), eliasFanoIndex(run(op, x)), label = deparse(op))
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  expect_identical(ix[[i64(2)]], x[[2]])
  expect_identical(ix[i64(2:3)], ix[2:3])
  expect_identical(ix[-i64(1)], ix[-1])
  y <- ix
  y[[i64(3)]] <- 4L
  y[i64(1:2)] <- list(6L, 7L)
  expect_identical(as.list(y), list(a = 6L, b = 7L, c = 4L))
})

test_that("c() names the sets as c() of lists does", {
  a <- eliasFanoIndex(list(p = 1L, q = 2L))
  b <- eliasFanoIndex(list(3L, 4L))
  one <- eliasFanoIndex(list(5L))
  expect_identical(names(c(a, d = a)), names(c(as.list(a), d = as.list(a))))
  expect_identical(names(c(a, d = b, e = one, b)), names(c(as.list(a), d = as.list(b), e = as.list(one), as.list(b))))
  expect_identical(names(c(b, b)), NULL)
  expect_identical(c(a, NULL), a)
  expect_identical(c(a, NULL, b), c(a, b))
  expect_identical(as.list(c(a, d = list(z = 9L))), c(as.list(a), d = list(z = 9L)))
  # indexes of no sets, named or not, with a name in c() or not
  none <- eliasFanoIndex(list())
  blank <- eliasFanoIndex(stats::setNames(list(), character(0)))
  cases <- list(
    quote(c(e = none)), quote(c(e = blank)), quote(c(e = none, b)), quote(c(b, e = none)),
    quote(c(e = none, f = one)), quote(c(e = blank, a)), quote(c(blank, blank)), quote(c(none, e = blank, none))
  )
  for (case in cases) {
    sets <- eval(case, lapply(list(none = none, blank = blank, a = a, b = b, one = one), as.list))
    expect_identical(as.list(eval(case)), sets, label = deparse(case))
  }
})

test_that("unlist() names the values as unlist() of the list does", {
  named <- list(a = c(1, 5), b = 2, c(3, 4), d = numeric(0), 6, c(7, 8), 9, e = 10)
  names(named)[c(3, 5, 6, 7)] <- c("", "", NA, NA)
  cases <- list(
    "names, blank and NA" = named, "no names" = unname(named),
    "integer" = lapply(named, as.integer), "only empty sets" = list(a = numeric(0), b = numeric(0)),
    "no sets" = setNames(list(), character(0))
  )
  if (requireNamespace("bit64", quietly = TRUE)) cases$integer64 <- lapply(named, bit64::as.integer64)
  for (what in names(cases)) {
    ix <- eliasFanoIndex(cases[[what]])
    expect_identical(unlist(ix), unlist(as.list(ix)), label = what)
    expect_identical(unlist(ix, use.names = FALSE), unlist(as.list(ix), use.names = FALSE), label = what)
  }
})

test_that("what goes in comes out, with its type", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  lists <- list(
    integer = list(c(0L, 3L, 3L), integer(0), .Machine$integer.max),
    double = list(c(0, 2^40, 2^53 - 1), numeric(0), 7),
    integer64 = list(i64(c(0, 2^31, 2^32 + 5)), i64(integer(0)), i64(2^53 - 1))
  )
  for (type in names(lists)) {
    x <- lists[[type]]
    expect_identical(as.list(eliasFanoIndex(x)), x, label = type)
    named <- stats::setNames(x, c("a", "b", "c"))
    ix <- eliasFanoIndex(named)
    expect_identical(as.list(ix), named, label = type)
    expect_identical(ix[[3]], x[[3]], label = type)
    expect_identical(ix$a, x[[1]], label = type)
  }
  # mixed lists read back as doubles
  expect_identical(as.list(eliasFanoIndex(list(1:2, c(4, 5)))), list(c(1, 2), c(4, 5)))
  expect_identical(as.list(eliasFanoIndex(list(i64(3), 4))), list(3, 4))
  expect_identical(as.list(eliasFanoIndex(list(c(TRUE, TRUE)))), list(c(1, 1)))
  # a replacement of another type makes the index double
  ix <- eliasFanoIndex(list(a = 1:2, b = 3L))
  ix$b <- 5
  expect_identical(as.list(ix), list(a = c(1, 2), b = 5))
  ix <- eliasFanoIndex(list(a = 1:2))
  ix[["a"]] <- c(1, 2)
  expect_identical(ix[[1]], c(1, 2))
  # integer sets in a double index: integer where no set of the index is kept
  replaced <- list(
    list(c(2, 2, 1), "integer"), list(c(2, 1, 3), "integer"), list(c(2, 3), "double"), list(c(1, 1), "double")
  )
  for (case in replaced) {
    ix <- eliasFanoIndex(list(c(1, 5), 2))
    ix[case[[1]]] <- list(1:2)
    expect_identical(attr(ix, "type"), case[[2]], label = deparse(case[[1]]))
  }
  ix <- eliasFanoIndex(list())
  ix[[2]] <- 1:2
  expect_identical(as.list(ix), list(integer(0), 1:2))
})

test_that("data frames and sparse matrices are taken, other objects refused", {
  df <- data.frame(a = c(1L, 4L, 9L), b = c(2L, 2L, 3L))
  expect_identical(as.list(eliasFanoIndex(df)), as.list(df))
  skip_if_not_installed("Matrix")
  m <- Matrix::sparseMatrix(i = c(3, 1, 5, 2, 5), j = c(1, 1, 2, 4, 4), x = 1, dims = c(6, 4),
    dimnames = list(NULL, c("w", "x", "y", "z")))
  want <- list(w = c(1L, 3L), x = 5L, y = integer(0), z = c(2L, 5L))
  expect_identical(as.list(eliasFanoIndex(m)), want)
  expect_identical(as.list(eliasFanoIndex(methods::as(m, "TsparseMatrix"))), want)
  expect_identical(as.list(eliasFanoIndex(methods::as(m, "RsparseMatrix"))), want)
  s <- Matrix::forceSymmetric(Matrix::sparseMatrix(i = c(1, 2), j = c(2, 3), x = 1, dims = c(3, 3)))
  expect_identical(as.list(eliasFanoIndex(s)), list(2L, c(1L, 3L), 2L))
  # stored zeros and FALSE are not entries
  z <- Matrix::sparseMatrix(i = c(1, 2, 3), j = c(1, 1, 2), x = c(0, 4, -1), dims = c(3, 2))
  expect_identical(as.list(eliasFanoIndex(z)), list(2L, 3L))
  expect_identical(as.list(eliasFanoIndex(z > 0)), list(2L, integer(0)))
  refused <- list(
    list(1:3, "but is an integer vector"), list(matrix(1:4, 2), "but is an integer matrix"),
    list("a", "but is a character vector"), list(as.POSIXlt("2026-01-01"), "but is an object of class POSIXlt"),
    list(NULL, "but is NULL"), list(m[1, ], "but is a double vector")
  )
  for (case in refused) {
    expect_error(eliasFanoIndex(case[[1]]), case[[2]], fixed = TRUE)
  }
})

test_that("sets of a class whose meaning the numbers lose are refused, naming the set and its class", {
  ix <- eliasFanoIndex(list(a = 1:3, b = 4:6))
  y <- ix
  d <- as.difftime(c(1, 5), units = "days")
  must <- "must be a numeric, integer, logical or integer64 vector, but is"
  cases <- list(
    list(quote(eliasFanoIndex(list(1:2, d))), "`x[[2]]`", "an object of class difftime."),
    list(quote(eliasFanoIndex(list(1:2, t = d))), "`x[[2]]` (named \"t\")", "an object of class difftime."),
    list(quote(eliasFanoIndex(list(a = structure(1:2, class = "hexmode")))), "`x[[1]]` (named \"a\")", "an object of class hexmode."),
    list(quote(eliasFanoIndex(list(1, as.POSIXlt("2026-01-01", tz = "UTC")))), "`x[[2]]`", "an object of class POSIXlt."),
    list(quote(eliasFanoIndex(data.frame(a = 1:2, f = factor(c("u", "v"))))), "`x[[2]]` (named \"f\")", "a factor."),
    list(quote(eliasFanoIndex(data.frame(a = 1:2, t = d))), "`x[[2]]` (named \"t\")", "an object of class difftime."),
    list(quote(eliasFanoIndex(list(d, c(2, 1)))), "`x[[1]]`", "an object of class difftime."),
    list(quote(eliasFanoBuilder()$add(d)), "`values`", "an object of class difftime."),
    list(quote(y[["c"]] <- d), "`value`", "an object of class difftime."),
    list(quote(y[2:3] <- list(1, d)), "`value[[2]]`", "an object of class difftime."),
    list(quote(c(ix, list(d))), "`..2[[1]]`", "an object of class difftime.")
  )
  for (case in cases) {
    want <- paste(case[[2]], must, case[[3]])
    expect_error(eval(case[[1]]), want, fixed = TRUE, class = "qorvex_bad_argument", label = deparse(case[[1]]))
    expect_identical(y, ix)
  }
  # the sets are checked in order, their class with their values
  expect_error(eliasFanoIndex(list(c(2, 1), d)), "`x[[1]]` must be non-decreasing", fixed = TRUE,
               class = "qorvex_bad_argument")
  x <- list(d)
  expect_identical(conditionCall(tryCatch(eliasFanoIndex(x), error = identity)), quote(eliasFanoIndex(x)))
  # as documented, Date and POSIXct give their numbers, and integer64 its type
  kept <- list(as.Date(c(0, 3), origin = "1970-01-01"), as.POSIXct(c(0, 7), origin = "1970-01-01", tz = "UTC"))
  expect_identical(as.list(eliasFanoIndex(kept)), list(c(0, 3), c(0, 7)))
  expect_identical(as.list(eliasFanoIndex(data.frame(d = kept[[1]]))), list(d = c(0, 3)))
  skip_if_not_installed("bit64")
  expect_identical(as.list(eliasFanoIndex(list(bit64::as.integer64(1:2)))), list(bit64::as.integer64(1:2)))
})

test_that("fractional values are refused, naming the user's call, set and element", {
  cases <- list(
    list(list(1, c(1, 2.5)), "`x[[2]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is 2.5."),
    list(list(as.POSIXct(c(0, 1.5), origin = "1970-01-01", tz = "UTC")), "`x[[1]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is 1.5."),
    list(c(list(1:3), rep(list(2L), 40000), list(c(0, 0.5))), "`x[[40002]]` must hold whole numbers from 0 to 9007199254740991, but element 2 is 0.5."),
    list(list(c(3, 1)), "`x[[1]]` must be non-decreasing, but element 2 (1) is smaller than element 1 (3).")
  )
  for (case in cases) {
    x <- case[[1]]
    e <- tryCatch(eliasFanoIndex(x), error = identity)
    expect_identical(conditionMessage(e), case[[2]])
    expect_identical(conditionCall(e), quote(eliasFanoIndex(x)))
  }
  # the encoder keeps its own truncation
  expect_identical(eliasFanoCoding(list(2.5), 0), eliasFanoCoding(list(2), 0))
})

test_that("logical sets beside integer ones count as integers however the index is made", {
  ints <- as.list(seq_len(4096))
  ix <- eliasFanoIndex(list(a = 1:3, b = 4L))
  built <- function(sets) {
    b <- eliasFanoBuilder()
    for (s in sets) b$add(s)
    b$index()
  }
  # what each way makes, and the list of sets that eliasFanoIndex() makes the same index of
  cases <- list(
    "builder, TRUE in a later batch" = list(built(c(ints, list(TRUE))), c(ints, list(TRUE))),
    "builder, TRUE in the first batch" = list(built(c(list(TRUE), ints)), c(list(TRUE), ints)),
    "builder, a long set then TRUE" = list(built(list(seq_len(70000), TRUE)), list(seq_len(70000), TRUE)),
    "builder, only logical batches" = list(built(rep(list(c(FALSE, TRUE)), 4097)), rep(list(c(FALSE, TRUE)), 4097)),
    "builder, logical then double" = list(built(c(rep(list(TRUE), 4096), list(2.0))), c(rep(list(TRUE), 4096), list(2.0))),
    "c(), a list after" = list(c(ix, list(c = TRUE)), list(a = 1:3, b = 4L, c = TRUE)),
    "c(), a list before" = list(c(eliasFanoIndex(list()), list(c = c(FALSE, TRUE)), ix), list(c = c(FALSE, TRUE), a = 1:3, b = 4L)),
    "c(), two lists" = list(c(eliasFanoIndex(list()), list(TRUE), list(2L)), list(TRUE, 2L)),
    "c(), a double index" = list(c(eliasFanoIndex(list(2)), list(TRUE)), list(2, TRUE)),
    "[[<-" = list(`[[<-`(ix, "a", value = TRUE), list(a = TRUE, b = 4L)),
    "$<-, a new set" = list(`$<-`(ix, "c", value = c(TRUE, TRUE)), list(a = 1:3, b = 4L, c = c(TRUE, TRUE))),
    "[<-" = list(`[<-`(ix, 2:3, value = list(TRUE, FALSE)), list(a = 1:3, b = TRUE, FALSE))
  )
  for (case in names(cases)) {
    expect_identical(cases[[case]][[1]], eliasFanoIndex(cases[[case]][[2]]), label = case)
  }
})

test_that("a builder adds sets one at a time and gives the same index", {
  x <- list(a = c(1L, 5L), b = 2L, c = integer(0))
  b <- eliasFanoBuilder()
  for (w in names(x)) b$add(x[[w]], w)
  expect_identical(b$length(), 3L)
  expect_identical(b$index(), eliasFanoIndex(x))
  expect_error(b$add(c(3, 1)), "`values` must be non-decreasing", fixed = TRUE)
  refused <- list(
    list(
      quote(b$add(1, c("a", "b"))),
      "`name` must be NULL or a single string, but is a character vector of length 2."
    ),
    list(quote(b$add(1, NA)), "`name` must be NULL or a single string, but is NA."),
    list(quote(b$add(1, NA_character_)), "`name` must be NULL or a single string, but is NA."),
    list(quote(b$add(1, 5)), "`name` must be NULL or a single string, but is a double vector."),
    list(quote(b$add()), "`values` must be given.")
  )
  for (case in refused) {
    e <- expect_error(eval(case[[1]]), class = "qorvex_bad_argument")
    expect_identical(conditionMessage(e), case[[2]])
  }
  expect_identical(b$length(), 3L)
  # many sets, in several batches, unnamed
  set.seed(4)
  many <- lapply(1:5000, function(i) sort(sample.int(1e5, sample(0:30, 1))))
  b <- eliasFanoBuilder()
  for (v in many) b$add(v)
  expect_identical(b$length(), 5000L)
  expect_identical(b$index(), eliasFanoIndex(many))
  expect_output(print(b), "<qorvex builder: 5,000 sets>", fixed = TRUE)
})

test_that("a builder names its sets as the list would, whether or not the first have names", {
  cases <- list(
    list(list(1:3, 4:5, 7L), list(NULL, "x", NULL)),
    list(list(1:3, 2L), list(NULL, "b")),
    # a large set makes a batch of its own; the names after it are their own
    list(list(1:70000, 1:3, 4L), list("big", NULL, "c")),
    list(list(1:70000, 1:3), list("big", NULL)),
    list(list(integer(0), 1:70000, 5L), list(NULL, NULL, NULL))
  )
  for (case in cases) {
    x <- case[[1]]
    given <- case[[2]]
    b <- eliasFanoBuilder()
    for (k in seq_along(x)) b$add(x[[k]], given[[k]])
    nm <- vapply(given, function(g) g %||% "", "")
    if (all(nm == "")) nm <- NULL
    expect_identical(b$index(), eliasFanoIndex(stats::setNames(x, nm)), label = deparse(given))
  }
})

test_that("a builder whose $add() is refused is as it was before the call", {
  b <- eliasFanoBuilder()
  b$add(1:3, "a")
  before <- eliasFanoIndex(list(a = 1:3))
  # refused when checked, and when its batch is encoded
  expect_error(b$add(c(3, 1), "z"), "`values` must be non-decreasing", fixed = TRUE)
  local({
    # the batch of the set is refused when it is encoded
    trace("eliasFanoIndex", quote(stop("refused")), where = eliasFanoBuilder, print = FALSE)
    withr::defer(untrace("eliasFanoIndex", where = eliasFanoBuilder))
    expect_error(b$add(1:70000, "big"), "refused", fixed = TRUE)
  })
  expect_identical(b$length(), 1L)
  expect_identical(b$index(), before)
  b$add(4:5)
  expect_identical(b$index(), eliasFanoIndex(list(a = 1:3, 4:5)))
})

test_that("NA in a sparse matrix is refused, naming its element", {
  skip_if_not_installed("Matrix")
  cases <- list(
    list(Matrix::sparseMatrix(i = c(1, 3, 2), j = c(1, 1, 2), x = c(1, NA, 2)), "`x[3, 1]` is NA."),
    list(Matrix::sparseMatrix(i = c(2, 1, 4), j = c(1, 3, 3), x = c(TRUE, TRUE, NA), dims = c(4, 3)), "`x[4, 3]` is NA."),
    list(Matrix::sparseMatrix(i = 2, j = 2, x = NaN, dims = c(2, 2)), "`x[2, 2]` is NaN.")
  )
  for (case in cases) {
    m <- case[[1]]
    e <- tryCatch(eliasFanoIndex(m), error = identity)
    expect_s3_class(e, "qorvex_bad_argument")
    expect_identical(conditionMessage(e), paste("`x` must not hold NA, but", case[[2]]))
    expect_identical(conditionCall(e), quote(eliasFanoIndex(m)))
  }
})

test_that("a bad width or set gets the same words in every function", {
  enc <- eliasFanoCoding(list(c(1, 4)), 1)
  x <- list(c(1, 4))
  widths <- list(
    list("1", "a character vector"), list(list(1), "a list"), list(factor(1), "an object of class factor")
  )
  for (case in widths) {
    l <- case[[1]]
    want <- paste0("`l` must be a numeric vector of widths, but is ", case[[2]], ".")
    for (call in list(quote(eliasFanoIndex(x, l)), quote(eliasFanoPack(enc, l)))) {
      e <- tryCatch(eval(call), error = identity)
      expect_s3_class(e, "qorvex_bad_argument")
      expect_identical(conditionMessage(e), want, label = deparse(call))
      expect_identical(conditionCall(e), call)
    }
  }
  sets <- list(list("a", "a character vector"), list(list(1), "a list"), list(factor("a"), "a factor"))
  for (case in sets) {
    v <- case[[1]]
    want <- paste0(" must be a numeric, integer, logical or integer64 vector, but is ", case[[2]], ".")
    expect_error(eliasFanoIndex(list(1, v)), paste0("`x[[2]]`", want), fixed = TRUE, class = "qorvex_bad_argument")
    if (!is.factor(v)) expect_error(eliasFanoWidth(list(1, v)), paste0("`x[[2]]`", want), fixed = TRUE, class = "qorvex_bad_argument")
    expect_error(eliasFanoBuilder()$add(v), paste0("`values`", want), fixed = TRUE, class = "qorvex_bad_argument")
  }
})

test_that("an index saved by the earlier list layout still reads", {
  ix <- eliasFanoIndex(list(a = c(3, 5, 6), b = 7))
  old <- structure(
    list(bits = attr(ix, "bits"), start = attr(ix, "start"), width = attr(ix, "width"), names = c("a", "b")),
    class = "qorvex_index"
  )
  expect_identical(old[["a"]], c(3, 5, 6))
  expect_identical(as.list(old), as.list(ix))
  expect_identical(c(old, ix), c(ix, ix))
})

test_that("a position past what an index can hold is the package's bad argument", {
  y <- eliasFanoIndex(list(1:3))
  expect_error(y[[2^31]] <- 1L, "subscript 2147483648 is too large", class = "qorvex_bad_argument")
})

test_that("rep_len() and rep.int() drop the names, as for lists, and rep() keeps them", {
  x <- list(a = 1:3, b = 4:5, c = integer(0))
  ix <- eliasFanoIndex(x)
  expect_identical(as.list(rep_len(ix, 5)), rep_len(x, 5))
  expect_identical(as.list(rep.int(ix, 2)), rep.int(x, 2))
  expect_identical(as.list(rep(ix, length.out = 4)), rep(x, length.out = 4))
})

test_that("`[<-` past the end lengthens the index as it lengthens a list, also to remove sets", {
  cases <- alist(
    v[c(TRUE, FALSE, FALSE, FALSE)] <- list(9L), v[rep(FALSE, 5)] <- list(9L),
    v[c(TRUE, NA, NA, NA)] <- list(9L), v[6] <- NULL, v[c(6, 1)] <- NULL,
    v[c(FALSE, FALSE, FALSE, FALSE, TRUE)] <- NULL, v[rep(FALSE, 5)] <- NULL,
    # a name that is not there removes nothing, and names no sets
    v["zz"] <- NULL, v[c("zz", NA)] <- NULL
  )
  for (x in list(list(a = c(3L, 5L), b = 7L, c = integer(0)), list(c(3L, 5L), 7L, integer(0)))) {
    ix <- eliasFanoIndex(x)
    for (case in cases) {
      v <- x
      eval(case)
      # the index fills with empty sets where the list holds NULL
      want <- lapply(v, function(s) s %||% integer(0))
      v <- ix
      eval(case)
      expect_identical(as.list(v), want, label = deparse(case))
    }
  }
})

test_that("a partial `[[` passes over a set named NA, which `$` takes as \"NA\", as for a list", {
  x <- list(a = 1L, 2L, NAb = 3L)
  names(x)[2] <- NA
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(eliasFanoIndex(x), path)
  for (ix in list(eliasFanoIndex(x), eliasFanoOpen(path))) {
    for (i in c("NA", "N", "NAb")) {
      expect_identical(ix[[i, exact = FALSE]], x[[i, exact = FALSE]], label = paste(class(ix), i))
    }
    expect_identical(ix$`NA`, x$`NA`)
    expect_identical(ix$N, x$N)
  }
})

test_that("`[[<-` takes a set named NA as named \"NA\", as for a list, and `$<-` passes over it", {
  x <- list(a = 1L, 2L, "NA" = 3L)
  names(x)[2] <- NA
  ix <- eliasFanoIndex(x)
  cases <- alist(
    v[[NA_character_]] <- 9L, v[[NA_character_]] <- NULL, v[["NA"]] <- 9L, v[["NA"]] <- NULL,
    v$`NA` <- 9L, v$`NA` <- NULL
  )
  expect_replaces_as_list(cases, x, ix)
})

test_that("rep() of an index without sets fills with empty sets named as the list's NULLs", {
  for (x in list(list(), setNames(list(), character(0)))) {
    ix <- eliasFanoIndex(x)
    got <- rep(ix, length.out = 2)
    expect_identical(names(got), names(rep(x, length.out = 2)))
    expect_identical(lengths(got, use.names = FALSE), c(0L, 0L))
  }
})
