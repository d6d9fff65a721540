random_sets <- function(k, seed) {
  set.seed(seed)
  sets <- lapply(seq_len(k), function(i) {
    n <- sample(c(0:3, 20, 200), 1)
    sort(floor(runif(n, 0, sample(c(2, 1e3, 2^31, 1.7e12), 1))))
  })
  names(sets) <- paste0("w", seq_len(k))
  sets
}

test_that("an index gives back every set, its bits and its widths exactly", {
  x <- random_sets(60, 1)
  x[[7]] <- numeric(0)
  l <- eliasFanoWidth(x) + sample(c(0, 0, 1, 3), length(x), TRUE)
  l[5] <- 40.7
  l[7] <- -0.5
  l[9] <- 0
  ix <- eliasFanoIndex(x, l)
  enc <- eliasFanoCoding(x, l)
  expect_s4_class(ix, "qorvex_index")
  expect_identical(length(ix), 60L)
  expect_identical(names(ix), names(x))
  for (k in seq_along(x)) {
    expect_identical(ix[[k]], eliasFanoDecoding(enc$H[[k]], enc$L[[k]], l[k]), label = paste("set", k))
  }
  expect_identical(ix[["w5"]], x[["w5"]])
  expect_identical(as.list(ix), lapply(x, as.double))
  un <- eliasFanoUnpack(ix)
  used <- trunc(l)
  used[lengths(x) == 0] <- 0
  expect_identical(un, list(H = enc$H, L = enc$L, l = used + 0))
  expect_identical(eliasFanoUnpack(ix, c("w9", "w2")), list(H = enc$H[c(9, 2)], L = enc$L[c(9, 2)], l = used[c(9, 2)] + 0))
  expect_identical(eliasFanoPack(enc, l), eliasFanoIndex(unname(x), l))
  for (k in c(1, 17, 59, 60)) {
    expect_identical(c(ix[seq_len(k)], ix[-seq_len(k)]), ix, label = paste("split at", k))
  }
  expect_identical(eliasFanoIndex(x), eliasFanoIndex(x, eliasFanoWidth(x)))
})

test_that("the empty index and widths above a byte are kept exactly", {
  empty <- eliasFanoIndex(list())
  expect_identical(length(empty), 0L)
  expect_identical(as.list(empty), list())
  expect_identical(eliasFanoUnpack(empty), list(H = list(), L = list(), l = numeric(0)))
  expect_identical(c(empty, empty), empty)
  wide <- eliasFanoIndex(list(c(1, 2), 6), c(300, 0))
  expect_identical(as.list(wide), list(c(1, 2), 6))
  expect_identical(c(wide[1], wide[2]), wide)
  expect_identical(eliasFanoUnpack(wide)$l, c(300, 0))
})

test_that("sets are unpacked in runs that keep bit positions integers, large ones from their values", {
  # runs of a few bytes stand for runs of 2^26, so every set goes one of the two ways
  x <- list(a = c(1, 5, 9), b = numeric(0), c = seq(2, 2000, by = 3), d = 7, e = c(0, 2^40), f = 3)
  for (l in list(NULL, c(2, 0, 300, 1, 38, 5))) {
    ix <- if (is.null(l)) eliasFanoIndex(x) else eliasFanoIndex(x, l)
    whole <- eliasFanoUnpack(ix)
    for (run_bytes in c(1, 8, 40, 2^26)) {
      expect_identical(qorvex:::unpack_sets(ix, c(6, 1:5, 3), NULL, run_bytes), lapply(whole, `[`, c(6, 1:5, 3)),
        label = paste("runs of", run_bytes, "bytes")
      )
    }
  }
})

test_that("subscripts select as for lists, with base R's errors", {
  ix <- eliasFanoIndex(list(a = c(1, 5), b = 2, c = numeric(0)))
  expect_identical(ix[[2]], 2)
  expect_identical(ix[[2.9]], 2)
  expect_identical(ix[["c"]], numeric(0))
  expect_identical(as.list(ix[c("c", "a")]), list(c = numeric(0), a = c(1, 5)))
  expect_identical(ix[c(TRUE, FALSE)], ix[c(1, 3)])
  expect_identical(ix[-2], ix[c(1, 3)])
  expect_identical(ix[], ix)
  expect_identical(length(ix[0]), 0L)
  # "" names no set, as for lists; each "" added is a set of its own
  e <- list(a = 1L, 2L)
  ie <- eliasFanoIndex(e)
  expect_null(ie[[""]])
  expect_identical(as.list(ie[c("", "a")]), stats::setNames(list(integer(0), 1L), c(NA, "a")))
  add <- function(s) {
    s[c("", "", "a", "z", "z")] <- list(7L, 8L, 5L, 6L, 4L)
    s[[""]] <- 9L
    s
  }
  expect_identical(as.list(add(ie)), add(e))
  errors <- list(
    list(quote(ix[[0]]), "attempt to select less than one element in get1index <real>"),
    list(quote(ix[[integer(0)]]), "attempt to select less than one element in get1index <integer>"),
    list(quote(ix[[4]]), "subscript out of bounds"),
    list(quote(ix[[c(TRUE, FALSE)]]), "attempt to select less than one element in integerOneIndex"),
    list(quote(ix[[FALSE]]), "attempt to select less than one element in integerOneIndex"),
    list(quote(ix[[1, 2]]), "incorrect number of subscripts"),
    list(quote(ix[1, 2]), "incorrect number of dimensions"),
    list(quote(ix[, 2]), "incorrect number of dimensions"),
    list(quote(ix[[-1]]), "invalid negative subscript in get1index <real>"),
    list(quote(ix[[list(1)]]), "invalid subscript type 'list'"),
    list(quote(ix[list(1)]), "invalid subscript type 'list'"),
    list(quote(ix[[sum]]), "invalid subscript type 'builtin'"),
    list(quote(ix[[expression(1)]]), "invalid subscript type 'expression'")
  )
  # the error alone, with no warning before it
  for (case in errors) {
    e <- tryCatch(eval(case[[1]]), error = identity, warning = identity)
    expect_identical(conditionMessage(e), case[[2]], label = deparse(case[[1]]))
    expect_identical(conditionCall(e), case[[1]], label = deparse(case[[1]]))
  }
  expect_s3_class(tryCatch(ix[[4]], error = identity), "subscriptOutOfBoundsError")
  names(ix) <- c("x", "y")
  expect_identical(names(ix), c("x", "y", NA))
  names(ix) <- NULL
  expect_null(names(ix))
  expect_identical(ix[[1]], c(1, 5))
})

test_that("$, lengths(), unlist() and rep() work as for lists", {
  x <- list(stop = c(3, 5, 6, 10, 17), go = c(2, 2, 5), none = numeric(0))
  ix <- eliasFanoIndex(x)
  expect_identical(ix$stop, x$stop)
  expect_identical(ix$st, x$stop)
  expect_identical(ix[["g", exact = FALSE]], x$go)
  expect_warning(expect_identical(ix[["g", exact = NA]], x$go), "partial match of 'g' to 'go'")
  expect_null(ix[["g"]])
  expect_null(ix$zz)
  expect_identical(lengths(ix), lengths(x))
  expect_identical(lengths(unname(ix)), unname(lengths(x)))
  expect_identical(lengths(ix, use.names = FALSE), unname(lengths(x)))
  expect_identical(lengths(eliasFanoIndex(list())), integer(0))
  expect_identical(unlist(ix), unlist(x))
  expect_identical(rep(ix, 2), ix[c(1:3, 1:3)])
  expect_identical(rep(ix, each = 2), ix[c(1, 1, 2, 2, 3, 3)])
})

test_that("counts are found at every width, far from the best one too", {
  set.seed(12)
  x <- lapply(c(1, 2, 3, 7, 100, 3000), function(n) sort(sample.int(5e4, n, TRUE)))
  for (w in c(0:12, 20, 33, 52)) {
    ix <- eliasFanoIndex(x, rep(w, length(x)))
    expect_identical(lengths(ix), lengths(x), label = paste("width", w))
    expect_identical(as.list(ix), x, label = paste("width", w))
  }
})

test_that("sets are replaced, added and removed as list elements are", {
  x <- list(a = c(1, 5), b = 2, c = c(7, 7, 100))
  ix <- eliasFanoIndex(x)
  ops <- list(
    "replace by name" = quote(v[["b"]] <- c(4, 8)),
    "add by $" = quote(v$new <- 1:3),
    "add at the end" = quote(v[[4]] <- 7),
    "replace recycled" = quote(v[c(1, 3)] <- list(9)),
    "names old and new" = quote(v[c("b", "q", "q")] <- list(1, 2, 3)),
    "logical recycled" = quote(v[c(TRUE, FALSE)] <- list(0, 5)),
    "all" = quote(v[] <- list(2)),
    "remove by name" = quote(v[["a"]] <- NULL),
    "remove negative" = quote(v[-1] <- NULL),
    "remove beyond the end" = quote(v[[9]] <- NULL)
  )
  # each assignment, run on the index and on the list
  run <- function(op, v) {
    eval(op)
    v
  }
  for (what in names(ops)) {
    expect_identical(run(ops[[what]], ix), eliasFanoIndex(run(ops[[what]], x)), label = what)
  }
  # an index as the value keeps its widths; a gap is filled with empty sets
  y <- unname(ix)
  y[2:3] <- eliasFanoIndex(list(p = 100, q = c(5, 6)), c(3, 1))
  y[[5]] <- 7
  expect_identical(as.list(y), list(c(1, 5), 100, c(5, 6), numeric(0), 7))
  expect_identical(eliasFanoUnpack(y)$l, c(eliasFanoWidth(x[1]), 3, 1, 0, eliasFanoWidth(list(7))))
  expect_warning(y[1:3] <- list(1, 2), "not a multiple of replacement length")
})

test_that("a refused replacement names the value and leaves the index as it was", {
  ix <- eliasFanoIndex(list(a = c(1, 5), b = 2))
  y <- ix
  cases <- list(
    list(quote(y[["a"]] <- c(3, 1)), "`value` must be non-decreasing, but element 2 (1) is smaller than element 1 (3)."),
    list(quote(y[1:2] <- list(1, -4)), "`value[[2]]` must hold whole numbers from 0 to 9007199254740991, but element 1 is -4."),
    list(quote(y$a <- "z"), "`value` must be a numeric, integer, logical or integer64 vector, but is a character vector."),
    list(quote(y[1:2] <- list()), "replacement has length zero"),
    list(quote(y[[NA]] <- 1), "NAs are not allowed in subscripted assignments"),
    list(quote(y[[0]] <- 1), "attempt to select less than one element in OneIndex <real>"),
    list(quote(y[[1:2]] <- 1), "attempt to select more than one element in OneIndex"),
    list(quote(y[c(-1, 2)] <- list(1)), "can't mix positive and negative subscripts"),
    list(quote(y[list(1)] <- list(1)), "invalid subscript type 'list'")
  )
  for (case in cases) {
    expect_error(eval(case[[1]]), case[[2]], fixed = TRUE, label = deparse(case[[1]]))
    expect_identical(y, ix, label = deparse(case[[1]]))
  }
})

test_that("c() keeps the order and the names, and takes only indexes", {
  a <- eliasFanoIndex(list(p = 1:3, q = 7))
  b <- eliasFanoIndex(list(c(2, 9)))
  ab <- c(a, b)
  expect_identical(names(ab), c("p", "q", ""))
  expect_identical(as.list(ab), list(p = c(1, 2, 3), q = 7, c(2, 9)))
  expect_identical(c(b), b)
  expect_identical(c(b, NULL), b)
  expect_identical(c(b, b)[[2]], c(2, 9))
  expect_identical(c(a, list(r = 5L)), eliasFanoIndex(list(p = 1:3, q = 7, r = 5L)))
  expect_error(c(a, 1), "Every argument must be a qorvex index, a list of sets or NULL, but argument 2 is a double vector.", fixed = TRUE)
  expect_error(c(a, list(c(2, 1))), "`..2[[1]]` must be non-decreasing", fixed = TRUE)
  more <- list(1, "a")
  expect_error(c(a, more), "`more[[2]]` must be a numeric, integer, logical or integer64 vector", fixed = TRUE)
  expect_error(c(a, b = more, use.names = FALSE), "`more[[2]]` must be", fixed = TRUE)
  expect_error(do.call(c, list(a, more)), "`..2[[2]]` must be", fixed = TRUE)
})

test_that("print shows the sets, values, bits per value and memory", {
  ix <- eliasFanoIndex(list(c(3, 5, 6, 10, 17), c(2, 2, 5), integer(0)))
  expect_output(expect_identical(print(ix), ix), "^<qorvex index: 3 sets, 8 values, [0-9.]+ bits/value, [0-9.]+ [kM]?B>$")
  expect_output(show(ix), "<qorvex index: 3 sets, 8 values")
  expect_output(print(eliasFanoIndex(list(1))), "1 set, 1 value,", fixed = TRUE)
  expect_output(print(eliasFanoIndex(list())), "0 sets, 0 values", fixed = TRUE)
})

test_that("an index survives saveRDS() and serialize()", {
  ix <- eliasFanoIndex(random_sets(30, 2))
  path <- withr::local_tempfile(fileext = ".rds")
  saveRDS(ix, path)
  expect_identical(readRDS(path), ix)
  expect_identical(unserialize(serialize(ix, NULL)), ix)
})

test_that("what the encoder refuses, the index refuses with its message", {
  cases <- list(
    list(list(c(2, 1)), 1),
    list(list(1, NA), c(0, 0)),
    list(list(1), NA),
    list(list(2^53), 0)
  )
  for (case in cases) {
    expected <- tryCatch(eliasFanoCoding(case[[1]], case[[2]]), error = conditionMessage)
    expect_error(eliasFanoIndex(case[[1]], case[[2]]), expected, fixed = TRUE)
  }
})

test_that("widths the index refuses are bad arguments, named in the user's call", {
  cases <- list(
    list(-1, "`l[1]`, the width of `x[[1]]`, must be a whole number from 0 to 2147483647, but is -1."),
    list(NA, "but is NA."),
    list(c(1, 2^31), "`l[2]`, the width of `x[[2]]`, must be a whole number from 0 to 2147483647, but is 2147483648."),
    list(1, "`l` must hold a width for every non-empty vector of `x`, but `x[[2]]` has none: `l` has 1 element."),
    list(c(1, 2^30), "The largest width that fits is 715827882.")
  )
  for (case in cases) {
    l <- case[[1]]
    e <- tryCatch(eliasFanoIndex(list(1:3, 4:6), l), error = identity)
    expect_s3_class(e, "qorvex_bad_argument")
    expect_match(conditionMessage(e), case[[2]], fixed = TRUE)
    expect_identical(conditionCall(e), quote(eliasFanoIndex(list(1:3, 4:6), l)))
  }
  skip_if_not_installed("Matrix")
  m <- Matrix::sparseMatrix(i = c(1, 3, 2), j = c(1, 1, 2), x = 1)
  expect_error(eliasFanoIndex(m, c(0, -2)), "`l[2]`, the width of `x[[2]]`", fixed = TRUE, class = "qorvex_bad_argument")
  expect_identical(eliasFanoIndex(m, c(2, 0)), eliasFanoIndex(list(c(1L, 3L), 2L), c(2, 0)))
})

test_that("eliasFanoPack() refuses what is not an encoding", {
  enc <- eliasFanoCoding(list(c(1, 4), 3), c(1, 0))
  bad_h <- enc
  bad_h$H[[2]] <- c(TRUE, FALSE)
  na_l <- enc
  na_l$L[[1]] <- c(NA, TRUE)
  cases <- list(
    list(list(H = list()), 1, "`enc` must be a list of two lists `H` and `L` of equal length"),
    list(list(H = list(1), L = list(TRUE)), 0, "`enc$H[[1]]` must be a logical vector, but is double."),
    list(na_l, c(1, 0), "`enc$L[[1]]` must not hold NA."),
    list(bad_h, c(1, 0), "`enc$H[[2]]` must end with TRUE"),
    list(enc, c(2, 0), "`enc$L[[1]]` must hold 4 low bits, 2 for each of the 2 values of `enc$H[[1]]`, but has 2."),
    list(enc, 1, "`l` must hold a width for every non-empty set of `enc`, but `enc$H[[2]]` has none"),
    list(enc, c(1, NA), "`l[2]`, the width of `enc$H[[2]]`, must be a whole number from 0 to 2147483647, but is NA."),
    list(enc, "1", "`l` must be a numeric vector of widths, but is a character vector.")
  )
  for (case in cases) {
    expect_error(eliasFanoPack(case[[1]], case[[2]]), case[[3]], fixed = TRUE)
  }
})

test_that("a damaged index gets an error where it is read, never a wrong read", {
  ix <- eliasFanoIndex(list(a = c(3, 5, 6, 10, 17), b = 0:40, c = 9))
  parts <- lapply(c(bits = "bits", start = "start", width = "width", labels = "labels"), attr, x = ix)
  damage <- function(...) {
    changes <- list(...)
    for (slot in names(changes)) attr(ix, slot) <- changes[[slot]]
    ix
  }
  cases <- list(
    "bits truncated" = damage(bits = parts$bits[-length(parts$bits)]),
    "bits grown" = damage(bits = c(parts$bits, as.raw(0))),
    "bits of another type" = damage(bits = as.integer(parts$bits)),
    "start NA" = damage(start = replace(parts$start, 4, NA)),
    "start beyond the bits" = damage(start = replace(parts$start, 4, 1e6)),
    "start decreasing" = damage(start = replace(parts$start, 3, 1L)),
    "start fractional" = damage(start = replace(as.double(parts$start), 3, 4.5)),
    "start missing" = damage(start = NULL),
    "widths changed" = damage(width = as.raw(c(7, 7, 7))),
    "width NA" = damage(width = c(NA, 1L, 1L)),
    "widths too few" = damage(width = parts$width[1]),
    "names of the wrong length" = damage(labels = "a"),
    "type unknown" = damage(type = "complex"),
    "type NA" = damage(type = NA_character_),
    "start not from 0" = damage(start = parts$start + 1L, bits = c(as.raw(0), parts$bits)),
    "bits zeroed" = damage(bits = raw(length(parts$bits)))
  )
  for (what in names(cases)) {
    bad <- cases[[what]]
    e <- tryCatch(list(bad[[3]], bad[2:3], as.list(bad), print(bad), c(bad, bad), eliasFanoUnpack(bad)), error = identity)
    expect_s3_class(e, "qorvex_damaged_index")
    expect_match(conditionMessage(e), "^`x` is not a valid qorvex index: .+\\.$", label = what)
    # every call that reads all sets finds the damage on its own
    for (read in list(as.list, format, lengths, eliasFanoUnpack, print)) {
      expect_s3_class(tryCatch(read(bad), error = identity), "qorvex_damaged_index")
    }
    # a query on set 3 finds what its read finds
    got <- tryCatch(eliasFanoSelect(bad, 3, 1), error = identity)
    want <- tryCatch(bad[[3]][1], error = identity)
    if (inherits(want, "error")) expect_s3_class(got, "qorvex_damaged_index") else expect_identical(got, want, label = what)
  }
  # only what a call reads is checked: set 1 is still whole when set 3 is not;
  # the last offset, which says how many bytes there are, is read by every call
  expect_identical(damage(start = replace(parts$start, 3, 1e6))[[1]], c(3, 5, 6, 10, 17))
  expect_error(damage(start = replace(parts$start, 4, 1e6))[[1]], "`start` runs from 0 to 1e+06 over", fixed = TRUE, class = "qorvex_damaged_index")
  expect_error(structure(1, class = "qorvex_index")[[1]],
    "`ix` must be a qorvex index, but is a double vector that has the class qorvex_index but is not an index.",
    fixed = TRUE
  )
})

test_that("random damage gives a damaged-index error or non-decreasing values", {
  set.seed(9)
  x <- lapply(1:20, function(i) sort(floor(runif(sample(0:30, 1), 0, sample(c(10, 1e4, 1e9), 1)))))
  ix <- eliasFanoIndex(x, eliasFanoWidth(x) + sample(0:2, 20, TRUE))
  parts <- lapply(c(bits = "bits", start = "start", width = "width"), attr, x = ix)
  other <- character(0)
  for (r in 1:150) {
    p <- parts
    switch(sample(6, 1),
      p$bits[sample(length(p$bits), 2)] <- as.raw(sample(0:255, 2)),
      p$start[sample(length(p$start), 1)] <- sample(c(NA, -1L, 1L, 10^6), 1),
      p$width[sample(length(p$width), 1)] <- as.raw(sample(0:255, 1)),
      p$bits <- p$bits[seq_len(sample(length(p$bits), 1))],
      p$start <- as.double(p$start) + 0.5,
      p$width <- as.integer(p$width) + sample(c(-5L, NA), 1)
    )
    bad <- ix
    for (slot in names(p)) attr(bad, slot) <- p[[slot]]
    k <- sample(20, 1)
    for (op in list(function() bad[[k]], function() as.list(bad), function() list(lengths(bad)))) {
      res <- tryCatch(op(), error = identity)
      if (inherits(res, "condition") && !inherits(res, "qorvex_damaged_index")) other <- c(other, conditionMessage(res))
      values <- if (is.list(res) && !inherits(res, "condition")) res else list(res)
      if (is.null(names(res)) && length(res) == 1L && is.integer(res[[1]])) values <- list()
      if (any(vapply(values, function(v) is.numeric(v) && is.unsorted(v), NA))) other <- c(other, "unsorted")
    }
  }
  expect_identical(other, character(0))
  wide <- eliasFanoIndex(list(1:3, cumsum(rep(7L, 3000))))
  attr(wide, "width") <- c(0L, .Machine$integer.max)
  expect_error(lengths(wide), class = "qorvex_damaged_index")
  # a large set's count comes from its samples only where they fit its bits
  big <- eliasFanoIndex(list(cumsum(rep(2^14 + 1, 60000))))
  miscounted <- big
  attr(miscounted, "samples")$n <- 59999
  expect_identical(lengths(big), 60000L)
  expect_error(lengths(miscounted), class = "qorvex_damaged_index")
  # the bits of 2^55 - 1 in a double index: too large to read back exactly
  beyond <- qorvex:::new_index(packBits(c(rep(TRUE, 53), FALSE, FALSE, FALSE, TRUE, logical(7))), 8, 53)
  for (op in list(function() beyond[[1]], function() as.list(beyond))) expect_error(op(), class = "qorvex_damaged_index")
})

test_that("one plain set builds the same index as any other way to it", {
  set.seed(4)
  cases <- list(
    "integer" = sort(sample.int(1e6, 1000)),
    "double with repeats" = sort(floor(runif(999, 0, 50))),
    "one value near 2^53" = 2^53 - 1,
    "low bits ending inside a byte" = sort(floor(runif(13, 0, 1e9))),
    "a piece of values, with samples" = sort(floor(runif(2^16, 0, 2^40))),
    "named values" = c(a = 1, b = 4)
  )
  for (what in names(cases)) {
    x <- list(s = cases[[what]])
    ix <- eliasFanoIndex(x)
    expect_identical(ix, eliasFanoIndex(x, eliasFanoWidth(x)), label = what)
    expect_identical(ix, c(eliasFanoIndex(list()), ix), label = what)
    expect_identical(ix[[1]], unname(cases[[what]]), label = what)
  }
})

test_that("sets taken and joined carry the skip samples of their own sets", {
  set.seed(8)
  # two large sets of one size and width, whose samples differ
  a <- sort(sample.int(2e6, 40000))
  b <- sort(c(sample.int(max(a) - 1L, 39999), max(a)))
  p1 <- eliasFanoIndex(list(s = 1:3, a = a))
  p2 <- eliasFanoIndex(list(b = b, t = 4:5, a2 = a))
  expect_identical(diff(attr(p2, "start"))[c(1, 3)], rep(diff(attr(p1, "start"))[2], 2))
  replaced <- p1
  replaced[2:3] <- p2[c(1, 3)]
  made <- list(
    "[" = list(p2[c(3, 1, 9, 2)], list(a2 = a, b = b, "NA" = integer(0), t = 4:5)),
    "c" = list(c(p1, p2), list(s = 1:3, a = a, b = b, t = 4:5, a2 = a)),
    "c() then [" = list(c(p1, eliasFanoIndex(list()), p2)[c(5, 3, 2, 1)], list(a2 = a, b = b, a = a, s = 1:3)),
    "replaced" = list(replaced, stats::setNames(list(1:3, b, a), c("s", "a", "")))
  )
  for (what in names(made)) {
    y <- made[[what]][[1]]
    want <- made[[what]][[2]]
    names(want)[names(want) == "NA"] <- NA
    expect_identical(as.list(y), want, label = what)
    expect_identical(attr(y, "samples"), qorvex:::index_samples(y), label = what)
  }
})

test_that("one set read alone is counted and checked as in a read of many", {
  set.seed(11)
  # sets below and above 128 bytes, counted from their bits and their bytes
  x <- lapply(c(40, 300, 2000), function(n) sort(floor(runif(n, 0, 1e7))))
  ix <- eliasFanoIndex(x)
  expect_identical(lapply(1:3, function(k) ix[[k]]), x)
  bits <- attr(ix, "bits")
  read <- function(f) tryCatch(f(), qorvex_damaged_index = function(e) "damaged")
  for (r in 1:100) {
    bad <- ix
    attr(bad, "bits") <- replace(bits, sample(length(bits), 2), as.raw(sample(0:255, 2)))
    k <- sample(3, 1)
    expect_identical(read(function() bad[[k]]), read(function() as.list(bad[k])[[1]]))
  }
})

test_that("shards built on a PSOCK cluster combine into the same index", {
  x <- random_sets(200, 3)
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl))
  parallel::clusterCall(cl, function(paths) .libPaths(paths), .libPaths())
  parallel::clusterEvalQ(cl, library(qorvex))
  shards <- split(x, rep(1:2, each = 100))
  parts <- parallel::parLapply(cl, shards, function(s) eliasFanoIndex(s))
  expect_identical(do.call(c, unname(parts)), eliasFanoIndex(x))
})

test_that("integer64 sets and widths build the index of the same numbers", {
  skip_if_not_installed("bit64")
  i64 <- bit64::as.integer64
  x <- list(c(5, 7, 2^40), c(0, 2^53 - 1))
  ix <- eliasFanoIndex(lapply(x, i64), i64(c(30, 52)))
  expect_identical(attr(ix, "bits"), attr(eliasFanoIndex(x, c(30, 52)), "bits"))
  expect_identical(as.list(ix), lapply(x, i64))
})

test_that("subsets and joins of large sets equal the index built from their lists", {
  set.seed(13)
  x <- list(a = cumsum(sample.int(100L, 2e4, TRUE)), b = 1:5, c = cumsum(sample.int(9L, 9e3, TRUE)))
  ix <- eliasFanoIndex(x)
  for (y in list(ix[1], ix[c(3, 1, 1)], ix[c("c", "zz", "a")], rev(ix), c(ix, q = ix[3:2]))) {
    expect_identical(y, eliasFanoIndex(as.list(y)))
  }
})
