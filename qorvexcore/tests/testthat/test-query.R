# The query kernels against plain R on random sets of every type, sampled
# (stored samples) and not.

types <- c("double", "integer", "integer64")

as_type <- function(v, type) {
  switch(type, integer = as.integer(v), integer64 = as_i64(v), as.double(v))
}

# integer64 NA without bit64: the bits of INT64_MIN
i64_na <- function() {
  structure(readBin(as.raw(c(0, 0, 0, 0, 0, 0, 0, 0x80)), "double", n = 1), class = "integer64")
}

expect_values <- function(got, want, type, case) {
  if (type == "integer64") {
    na <- is.na(want)
    w <- as_i64(ifelse(na, 0, want))
    b <- unclass(w)
    b[na] <- unclass(i64_na())
    expect_identical(got, structure(b, class = "integer64"), info = case)
  } else {
    expect_identical(got, as_type(want, type), info = case)
  }
}

cases <- list(
  list(n = 5, top = 40),
  list(n = 300, top = 1e4),
  list(n = 2e4, top = 1e6),
  list(n = 3e4, top = 3e4),
  list(n = 5e3, top = 2^40),
  list(n = 4e3, top = 2^53 - 1)
)

test_that("select, rank, next, range and count agree with base R", {
  for (seed in 1:3) {
    set.seed(seed)
    for (cs in cases) {
      x <- random_set(cs$n, cs$top)
      if (seed == 2) x <- rep(x, each = 2)[seq_along(x)]
      p <- qc_build(list(c(1, 2), x, numeric(0)))
      start <- c(0, cumsum(p$sizes))
      probes <- c(-5, 0, 2.5, x[sample(length(x), 20, TRUE)] + sample(-1:1, 20, TRUE), Inf, -Inf, NA,
                  max(x) + 1, 2^60)
      j <- c(1, sample(length(x), 10, TRUE), length(x), length(x) + 1, NA)
      for (smp in list(p$samples, list())) {
        for (type in types) {
          if (type == "integer" && max(x) > .Machine$integer.max) next
          case <- sprintf("seed %d, n %d, top %g, %s, %d samples", seed, cs$n, cs$top, type, length(smp))
          expect_values(qc_select(p$bits, start, p$width, smp, 2, j, type), x[j], type, case)
          expect_values(qc_next(p$bits, start, p$width, smp, 2, probes, type),
                        x[findInterval(probes, x, left.open = TRUE) + 1], type, case)
          a <- sort(sample(x, 1)) - 0.5
          b <- a + cs$top / 10
          expect_values(qc_range(p$bits, start, p$width, smp, 2, a, b, type), x[x >= a & x <= b], type, case)
        }
        expect_identical(qc_rank(p$bits, start, p$width, smp, 2, probes),
                         findInterval(probes, x, left.open = TRUE), info = case)
        from <- c(probes, NA, 0)
        to <- c(rev(probes), 3, NA)
        expect_identical(qc_count_between(p$bits, start, p$width, smp, 2, from, to),
                         as.integer(mapply(function(a, b) sum(x >= a & x <= b), from, to)), info = case)
        expect_identical(qc_rank(p$bits, start, p$width, smp, 3, c(1, NA)), c(0L, NA))
      }
    }
  }
})

test_that("AND and OR agree with base R over sets of any sizes", {
  for (seed in 1:4) {
    set.seed(seed)
    sets <- list(random_set(10, 1e5), random_set(3e4, 1e5), random_set(2e4, 1e5), random_set(50, 1e3),
                 numeric(0), rep(c(1, 5, 9), each = 3), random_set(5, 2^40), random_set(7, 2^40))
    p <- qc_build(sets)
    start <- c(0, cumsum(p$sizes))
    queries <- list(1:3, 2:3, c(2, 2, 3), c(4, 2), c(1, 5), c(6, 4, 2), 3, c(2, NA), integer(0), c(7, 8, 1),
                    c(7, 8), 1:8, 5, c(5, 5))
    for (type in c("double", "integer64")) {
      and <- qc_across(p$bits, start, p$width, p$samples, queries, type, TRUE)
      or <- qc_across(p$bits, start, p$width, p$samples, queries, type, FALSE)
      for (q in seq_along(queries)) {
        k <- queries[[q]]
        case <- sprintf("seed %d, query %d, %s", seed, q, type)
        want_and <- if (length(k) == 0L || anyNA(k)) numeric(0) else sort(unique(Reduce(intersect, sets[k])))
        want_or <- sort(unique(c(numeric(0), unlist(sets[k[!is.na(k)]]))))
        expect_values(and[[q]], want_and, type, case)
        expect_values(or[[q]], want_or, type, case)
      }
    }
  }
})

test_that("AND or OR is asked by TRUE or FALSE alone", {
  p <- qc_build(list(c(1, 3, 8), c(3, 4, 8)))
  start <- c(0, cumsum(p$sizes))
  # anything else would be taken as one or the other without a word
  for (bad in list(NA, NULL, "TRUE", c(TRUE, FALSE), 1, 0L, logical(0), list(TRUE))) {
    expect_error(qc_across(p$bits, start, p$width, p$samples, list(1:2), "double", bad),
                 "`and`", class = "qorvexcore_argument_error", label = deparse(bad))
  }
})

test_that("a position of a query that names no set is refused by its place in `queries`", {
  p <- qc_build(list(c(1, 3, 8), c(3, 4, 8)))
  start <- c(0, cumsum(p$sizes))
  cases <- list(
    list(list(0), "`queries[[1]][1]` must be a set position from 1 to 2, but is 0."),
    list(list(1, c(2, 5)), "`queries[[2]][2]` must be a set position from 1 to 2, but is 5."),
    list(list(1:2, c(NA, 1.5)), "`queries[[2]][2]` must be a set position from 1 to 2, but is 1.5."),
    list(list(1, "a"), "`queries[[2]]` must be a numeric or raw vector, but is character.")
  )
  for (case in cases) {
    for (and in c(TRUE, FALSE)) {
      expect_error(qc_across(p$bits, start, p$width, p$samples, case[[1]], "double", and), case[[2]],
                   fixed = TRUE, class = "qorvexcore_argument_error")
    }
  }
})

test_that("damaged samples and bytes are damage, never a read outside the bytes", {
  set.seed(7)
  x <- random_set(3e4, 1e6)
  p <- qc_build(list(x))
  start <- c(0, p$sizes)
  smp <- p$samples
  run <- function(s, bits = p$bits) {
    list(
      qc_select(bits, start, p$width, s, 1, c(1, 600, 5000, 29999)),
      qc_rank(bits, start, p$width, s, 1, c(0, 5e5, 2e6)),
      qc_next(bits, start, p$width, s, 1, c(0, 5e5, 2e6)),
      qc_across(bits, start, p$width, s, list(1), "double", TRUE)
    )
  }
  damaged <- list(
    far = within(smp, pos[5] <- 2e9),
    negative = within(smp, pos[2] <- -3L),
    swapped = within(smp, pos[3:4] <- pos[4:3]),
    at = within(smp, at <- 1e9),
    zeros = within(smp, zeros <- zeros + 1),
    n = within(smp, n <- n - 1),
    every = within(smp, every <- 3L),
    set_na = within(smp, set <- NA_integer_),
    not_integer = within(smp, pos <- as.double(pos)),
    short = within(smp, at <- NULL)
  )
  for (case in names(damaged)) {
    expect_error(run(damaged[[case]]), class = "qorvexcore_damage_error", info = case)
  }
  # moved to a zero, a sample of ones no longer matches the bits
  ones <- floor(x / 2^p$width) + seq_along(x) - 1
  e <- which(!(ones[seq(1, length(x), by = 256)] + 1) %in% ones)[1]
  moved <- within(smp, pos[e] <- pos[e] + 1L)
  expect_error(qc_select(p$bits, start, p$width, moved, 1, (e - 1) * 256 + 1:10), class = "qorvexcore_damage_error")
  # samples of another layout are ignored, and found anew
  other <- within(smp, width <- width + 1L)
  expect_identical(run(other), run(smp))
  # bytes that the buffer has not
  expect_error(qc_next(p$bits, start + c(0, 9), p$width, smp, 1, 1), class = "qorvexcore_damage_error")
  expect_error(qc_across(p$bits, c(0, 9, 3), c(p$width, 1L), list(), list(1:2), "double", FALSE),
               class = "qorvexcore_damage_error")
})

test_that("a plain query on an index object answers as the kernels, and NULL for anything else", {
  set.seed(5)
  x <- sort(sample.int(1e6, 2e4))
  p <- qc_build(list(x, c(4, 9)), every = 256, min_bytes = 4096)
  start <- c(0, cumsum(p$sizes))
  make <- function(...) {
    slots <- utils::modifyList(list(
      bits = p$bits, start = start, width = p$width, labels = c("big", "few"), type = "integer",
      samples = p$samples, class = "demo_index"
    ), list(...))
    asS4(do.call(structure, c(list(list()), slots)))
  }
  ix <- make()
  v <- c(NA, 0, 5e5, 1e6 + 1)
  j <- c(1, 2e4, 2e4 + 1, NA)
  for (k in list(1, 1L, "big")) {
    expect_identical(qc_plain_query(0L, ix, k, j, "demo_index"), qc_select(p$bits, start, p$width, p$samples, 1, j, "integer"))
    expect_identical(qc_plain_query(1L, ix, k, v, "demo_index"), qc_rank(p$bits, start, p$width, p$samples, 1, v))
    expect_identical(qc_plain_query(2L, ix, k, v, "demo_index"), qc_next(p$bits, start, p$width, p$samples, 1, v, "integer"))
  }
  expect_identical(qc_plain_query(2L, make(labels = NULL), 2, 5, "demo_index"), 9L)
  expect_identical(qc_plain_query(2L, make(type = "double"), "few", 5, "demo_index"), 9)
  # names on `i` do not change what it names
  expect_identical(qc_plain_query(2L, ix, c(a = 1), v, "demo_index"), qc_plain_query(2L, ix, 1, v, "demo_index"))
  none <- list(
    class = list(ix = ix, cls = "other_index"),
    not_s4 = list(ix = unclass(asS3(ix))),
    i_zero = list(i = 0), i_beyond = list(i = 3), i_fraction = list(i = 1.5), i_two = list(i = 1:2),
    i_missing = list(i = "zzz"), i_na = list(i = NA_character_),
    i_classed = list(i = structure(1, class = "foo")), i_null = list(i = NULL), i_env = list(i = globalenv()),
    i_function = list(i = sum),
    v_text = list(v = "5"), v_logical = list(v = NA), v_named = list(v = c(a = 5)),
    v_i64 = list(v = structure(5, class = "integer64")), j_zero = list(kind = 0L, v = 0),
    j_fraction = list(kind = 0L, v = 1.5), kind = list(kind = 3L),
    bits = list(ix = make(bits = 1:3)), bits_short = list(ix = make(bits = p$bits[1:10])),
    start = list(ix = make(start = start + 1)), start_text = list(ix = make(start = as.character(start))),
    start_far = list(ix = make(start = c(0, 1e12, 1e12))), width = list(ix = make(width = p$width[1])),
    width_double = list(ix = make(width = as.double(p$width))), labels = list(ix = make(labels = "big")),
    type = list(ix = make(type = "float")), samples = list(ix = make(samples = 7)),
    samples_moved = list(ix = make(samples = within(p$samples, pos <- pos + 999L)), v = 5e5),
    kind_text = list(kind = "2"), kind_raw = list(kind = as.raw(2)), kind_na = list(kind = NA_integer_),
    kind_big = list(kind = 2^31 + 2), kind_fraction = list(kind = 2.5), kind_two = list(kind = c(2L, 2L)),
    kind_logical = list(kind = TRUE), kind_null = list(kind = NULL), kind_list = list(kind = list(2L))
  )
  for (case in names(none)) {
    a <- list(kind = 2L, ix = ix, i = 1, v = 5, cls = "demo_index")
    a[names(none[[case]])] <- none[[case]]
    expect_null(qc_plain_query(a$kind, a$ix, a$i, a$v, a$cls), label = case)
  }
})

test_that("plain ranges, counts, ANDs and ORs on an index object answer as the kernels, and NULL for anything else", {
  set.seed(6)
  x <- sort(sample.int(1e6, 2e4))
  p <- qc_build(list(x, c(4, 9, 9, 700), numeric(0)), every = 256, min_bytes = 4096)
  start <- c(0, cumsum(p$sizes))
  make <- function(...) {
    slots <- utils::modifyList(list(
      bits = p$bits, start = start, width = p$width, labels = c("big", "few", "none"), type = "integer",
      samples = p$samples, class = "demo_index"
    ), list(...))
    asS4(do.call(structure, c(list(list()), slots)))
  }
  ix <- make()
  kernel <- function(f, ...) f(p$bits, start, p$width, p$samples, ...)
  ranges <- list(c(1, 5e5), c(-Inf, Inf), c(4.5, 700), c(10, 2), c(-3, -1), c(999999.5, 2e6))
  for (k in list(1, 2L, "big", "few", "none")) {
    at <- if (is.character(k)) match(k, c("big", "few", "none")) else k
    for (r in ranges) {
      expect_identical(qc_plain_query(3L, ix, k, r[1], "demo_index", r[2]), kernel(qc_range, at, r[1], r[2], "integer"))
    }
    from <- c(0, 4, NA, -Inf, 9.5, NaN)
    to <- c(9, NA, 700, 1e6, 9.5, NaN)
    expect_identical(qc_plain_query(4L, ix, k, from, "demo_index", to), kernel(qc_count_between, at, from, to))
    # a shorter end recycled where its length divides the longer one's
    expect_identical(qc_plain_query(4L, ix, k, 0L, "demo_index", to), kernel(qc_count_between, at, rep(0, 6), to))
    expect_identical(qc_plain_query(4L, ix, k, from, "demo_index", c(9, 1e6)),
                     kernel(qc_count_between, at, from, rep(c(9, 1e6), 3)))
  }
  sets <- list(list(c("big", "few"), 1:2), list(c(2, 1, 2), c(2, 1, 2)), list(c("few", "zzz"), c(2, NA)),
               list(c("few", NA, ""), c(2, NA, NA)), list(character(0), integer(0)), list(c(1, NA), c(1, NA)),
               list(c(a = "big", b = "none"), c(1, 3)))
  for (q in sets) {
    for (and in c(TRUE, FALSE)) {
      expect_identical(qc_plain_query(if (and) 6L else 7L, ix, q[[1]], NULL, "demo_index"),
                       kernel(qc_across, list(q[[2]]), "integer", and)[[1]], label = paste(deparse(q[[1]]), and))
    }
  }
  # names among no names are sets that are not there
  expect_identical(qc_plain_query(7L, make(labels = NULL), c("big", "few"), NULL, "demo_index"), integer(0))
  none <- list(
    range_na = list(kind = 3L, a = NA, b = 5), range_nan = list(kind = 3L, a = 1, b = NaN),
    range_two = list(kind = 3L, a = c(1, 2), b = 5), range_no_end = list(kind = 3L, b = NULL),
    range_text = list(kind = 3L, b = "5"), range_named = list(kind = 3L, a = c(x = 1)),
    count_empty = list(kind = 4L, a = numeric(0)), count_odd = list(kind = 4L, a = c(1, 2), b = c(3, 4, 5)),
    count_logical = list(kind = 4L, a = NA), i_two = list(kind = 3L, i = 1:2), i_missing = list(kind = 4L, i = "zzz"),
    and_list = list(kind = 6L, i = list(1, 2)), and_beyond = list(kind = 6L, i = c(1, 4)),
    and_fraction = list(kind = 6L, i = c(1, 1.5)), and_zero = list(kind = 7L, i = c(0, 1)),
    and_logical = list(kind = 6L, i = c(NA, NA)), and_classed = list(kind = 7L, i = structure(1:2, class = "foo")),
    and_null = list(kind = 7L, i = NULL), and_latin1 = list(kind = 6L, i = c("few", iconv("caf\u00e9", "UTF-8", "latin1"))),
    kind_five = list(kind = 5L), kind_eight = list(kind = 8L),
    class = list(kind = 6L, cls = "other_index"), bits_short = list(kind = 6L, ix = make(bits = p$bits[1:10])),
    type = list(kind = 7L, ix = make(type = "float")), type_range = list(ix = make(type = "float")),
    samples_moved = list(kind = 6L, i = c(2, 1), ix = make(samples = within(p$samples, pos <- pos + 999L))),
    samples_moved_range = list(ix = make(samples = within(p$samples, pos <- pos + 999L)))
  )
  for (case in names(none)) {
    a <- list(kind = 3L, ix = ix, i = 1, a = 1, b = 5e5, cls = "demo_index")
    a[names(none[[case]])] <- none[[case]]
    if ("b" %in% names(none[[case]]) && is.null(none[[case]]$b)) a["b"] <- list(NULL)
    expect_null(qc_plain_query(a$kind, a$ix, a$i, a$a, a$cls, a$b), label = case)
  }
})

test_that("samples moved by hand give damage, not another value", {
  set.seed(5)
  x <- sort(sample.int(1e6, 2e4))
  p <- qc_build(list(x), every = 256, min_bytes = 4096)
  start <- c(0, p$sizes)
  for (d in c(1L, 3L, 999L, -1L)) {
    moved <- within(p$samples, pos <- pos + d)
    for (v in c(5e5, 123456, 987654)) {
      expect_error(qc_next(p$bits, start, p$width, moved, 1, v, "integer"), class = "qorvexcore_damage_error",
                   label = paste(d, v))
    }
  }
})

test_that("AND by bitmap, by high parts, by merge and by successors agrees with intersect()", {
  set.seed(9)
  dense <- function(n, top, from = 0) sort(from + sample.int(top, n, TRUE) - 1)
  cases <- list(
    "bitmap of two" = list(dense(2e4, 2e5), dense(2e4, 2e5)),
    "high parts of a third" = list(dense(2e4, 2e5), dense(2e4, 2e5), dense(1e5, 2e5)),
    "repeats, width 0" = list(dense(3e4, 60), dense(3e4, 60), dense(2e4, 60)),
    "wide range, merged" = list(random_set(3e3, 2^40), c(random_set(3e3, 2^40), 2^41), random_set(2e3, 2^40)),
    "near 2^53" = list(rev(2^53 - 1 - dense(2e4, 1e5)), rev(2^53 - 1 - dense(2e4, 1e5)), rev(2^53 - 1 - dense(1e5, 1e5))),
    "shifted ranges" = list(dense(2e4, 1e5, 5e4), dense(2e4, 1e5), dense(1e5, 2e5, 3e4)),
    "rare with frequent" = list(dense(30, 1e6), dense(2e5, 1e6), dense(2e5, 1e6)),
    "one value" = list(7, dense(2e4, 2e5), c(7, 7, 7))
  )
  for (case in names(cases)) {
    sets <- cases[[case]]
    p <- qc_build(sets, every = 256, min_bytes = 4096)
    start <- c(0, cumsum(p$sizes))
    want <- sort(Reduce(intersect, sets))
    orders <- list(seq_along(sets), rev(seq_along(sets)), seq_len(2))
    got <- qc_across(p$bits, start, p$width, p$samples, orders, "double", TRUE)
    for (k in seq_along(orders)) {
      expect_identical(got[[k]], sort(Reduce(intersect, sets[orders[[k]]])), label = paste(case, k))
    }
    # without stored samples every set is read whole
    expect_identical(qc_across(p$bits, start, p$width, list(), list(seq_along(sets)), "double", TRUE)[[1]], want,
                     label = paste(case, "no samples"))
  }
})

test_that("many probes in one call answer as one probe at a time and as base R", {
  set.seed(9)
  sets <- list(
    spread = random_set(3000, 1e5),
    repeats = sort(sample(random_set(300, 1e4), 3000, TRUE)),
    wide = random_set(2000, 2^53 - 1),
    gaps = sort(c(random_set(1000, 50), 2^40 + random_set(1000, 50))),
    # too long to decode for the probes: rising ones walk through it
    long = sort(sample(random_set(6e4, 1e6), 1.2e5, TRUE))
  )
  p <- qc_build(sets)
  start <- c(0, cumsum(p$sizes))
  for (k in seq_along(sets)) {
    x <- sets[[k]]
    np <- if (length(x) > 1e5) 1e4 else 2000
    near <- x[sample(length(x), np, TRUE)] + sample(c(-1, -0.5, 0, 0.5, 1), np, TRUE)
    probes <- list(
      unsorted = c(near, NA, -Inf, Inf, -3, 0, max(x), max(x) + 1, 2^60, NaN),
      sorted = sort(near),
      "sorted, NA" = replace(sort(near), c(3, 50), NA),
      repeated = rep(sort(sample(near, 100)), each = 30),
      integer = as.integer(pmin(near, 1e9))
    )
    j <- c(sample(length(x), 2000, TRUE), NA, 1, length(x), length(x) + 1, 1e12)
    for (smp in list(p$samples, list())) {
      for (type in types) {
        if (type == "integer" && max(x) > .Machine$integer.max) next
        case <- sprintf("set %s, %s, %d samples", names(sets)[k], type, length(smp))
        # one probe at a time, on the sets short enough to ask so
        one <- function(f, v, ...) {
          if (length(x) > 1e4) return(f(p$bits, start, p$width, smp, k, v, ...))
          r <- lapply(v, function(e) f(p$bits, start, p$width, smp, k, e, ...))
          structure(unlist(lapply(r, unclass)), class = oldClass(r[[1]]))
        }
        many_j <- qc_select(p$bits, start, p$width, smp, k, j, type)
        expect_values(many_j, x[j], type, case)
        expect_identical(many_j, one(qc_select, j, type), info = case)
        for (what in names(probes)) {
          v <- probes[[what]]
          nxt <- qc_next(p$bits, start, p$width, smp, k, v, type)
          expect_values(nxt, x[findInterval(v, x, left.open = TRUE) + 1], type, paste(case, what))
          expect_identical(nxt, one(qc_next, v, type), info = paste(case, what))
        }
      }
      for (what in names(probes)) {
        v <- probes[[what]]
        rank <- qc_rank(p$bits, start, p$width, smp, k, v)
        expect_identical(rank, findInterval(v, x, left.open = TRUE), info = paste(case, what))
        expect_identical(rank, one(qc_rank, v), info = paste(case, what))
      }
    }
  }
})
