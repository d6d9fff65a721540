# Large sets are built and read in pieces: the bytes must be those of the
# encoder's whole-set bits, whatever the width and wherever the pieces fall.

packed_whole <- function(v, l) {
  enc <- eliasFanoCoding(list(v), l)
  attr(eliasFanoPack(enc, l), "bits")
}

test_that("large sets pack to the encoder's bits and read back exactly", {
  set.seed(7)
  n <- 2^16 * 2 + 13
  cases <- list(
    "integer, best width" = list(sort(sample.int(2^30, n)) - 1L, NULL),
    "double, repeats" = list(sort(floor(runif(n, 0, 5000))), NULL),
    "double near 2^53" = list(2^53 - 1 - rev(sort(floor(runif(n, 0, 2^40)))), NULL),
    "width 0" = list(sort(sample.int(100, n, TRUE)), 0),
    "odd width, low bits end inside a byte" = list(sort(sample.int(1e6, n, TRUE)), 5),
    "wide" = list(sort(floor(runif(n, 0, 2^50))), 45)
  )
  for (what in names(cases)) {
    v <- cases[[what]][[1]]
    l <- cases[[what]][[2]] %||% eliasFanoWidth(list(v))
    ix <- if (is.null(cases[[what]][[2]])) eliasFanoIndex(list(v)) else eliasFanoIndex(list(v), l)
    expect_identical(attr(ix, "bits"), packed_whole(v, l), label = what)
    expect_identical(ix[[1]], v, label = what)
    expect_identical(lengths(ix), length(v), label = what)
  }
  # a large set among small ones, read alone and with them
  x <- list(1:3, cases[[1]][[1]], integer(0), 5L)
  ix <- eliasFanoIndex(x)
  expect_identical(as.list(ix), x)
  expect_identical(as.list(ix[c(2, 4)]), x[c(2, 4)])
  # every way to the same sets gives the same object
  expect_identical(c(ix[1:2], ix[3:4]), ix)
  expect_identical(ix[c(2, 4)], eliasFanoIndex(x[c(2, 4)]))
  y <- ix
  y[[3]] <- 7L
  expect_identical(y, eliasFanoIndex(replace(x, 3, list(7L))))
})

test_that("large integer64 sets keep values whose low 32 bits are 2^31 or more", {
  skip_if_not_installed("bit64")
  v <- 2^32 * 3 + c(0, 2^31 - 1, 2^31, 2^31 + 1, 2^32 - 1) + rep(0:40000, each = 5) * 2^32
  v <- bit64::as.integer64(sort(v))
  ix <- eliasFanoIndex(list(v))
  expect_identical(ix[[1]], v)
  expect_identical(eliasFanoWidth(list(v)), eliasFanoWidth(list(as.double(v))))
  small <- eliasFanoIndex(list(bit64::as.integer64(c(2^31, 2^32 - 1))))
  small[[2]] <- bit64::as.integer64(2^31 + 7)
  expect_identical(as.list(small), list(bit64::as.integer64(c(2^31, 2^32 - 1)), bit64::as.integer64(2^31 + 7)))
})

test_that("a large set with a bad value is refused with its element", {
  v <- as.double(seq_len(2^17))
  bad <- v
  bad[100000] <- 99999.5
  expect_error(eliasFanoIndex(list(1, bad)), "`x[[2]]` must hold whole numbers from 0 to 9007199254740991, but element 100000 is 99999.5.", fixed = TRUE)
  bad <- v
  bad[70000] <- 3
  expect_error(eliasFanoIndex(list(bad)), "`x[[1]]` must be non-decreasing, but element 70000 (3) is smaller than element 69999 (69999).", fixed = TRUE)
  expect_error(eliasFanoIndex(list(v * 2^20), 0), "with width 0 needs", fixed = TRUE)
})

test_that("a damaged large set gets a damaged-index error", {
  ix <- eliasFanoIndex(list(sort(sample.int(1e9, 2^17))))
  bits <- attr(ix, "bits")
  for (at in c(1, length(bits) %/% 2, length(bits))) {
    bad <- ix
    b <- bits
    b[at] <- as.raw(255)
    attr(bad, "bits") <- b
    res <- tryCatch(bad[[1]], error = identity)
    if (!inherits(res, "qorvex_damaged_index")) expect_false(is.unsorted(res))
  }
  bad <- ix
  attr(bad, "bits") <- raw(length(bits))
  expect_error(bad[[1]], class = "qorvex_damaged_index")
})

test_that("many sets near 2^53 with wide widths read back exactly", {
  set.seed(11)
  x <- lapply(1:300, function(i) 2^53 - 1 - rev(sort(sample(2^30, 4))))
  ix <- eliasFanoIndex(x)
  expect_identical(as.list(ix), x)
  mixed <- c(x[1:5], lapply(1:200, function(i) sort(sample(2^20, 3)) + 0))
  expect_identical(as.list(eliasFanoIndex(mixed)), mixed)
})

# The bytes of a set from its values, a bit at a time: the low bits of each
# value, most significant first, then a one for value j (from 0) at its high
# part + j; as the places of the ones, counted from 0.
ones_of_set <- function(v, l) {
  n <- length(v)
  scale <- 2^min(l, 53)
  low <- unlist(lapply(seq_len(n) - 1, function(j) {
    r <- v[j + 1] %% scale
    bits <- which(floor(r / 2^(0:52)) %% 2 == 1) - 1
    j * l + l - 1 - bits
  }))
  sort(c(low, n * l + floor(v / scale) + seq_len(n) - 1))
}

test_that("a width far from the best builds and reads without the bits as logicals", {
  # each of these would be a gigabyte or more of logicals in the encoder's form
  cases <- list(
    "two values, width 0" = list(c(5, 2^27), 0),
    "two values, a width of 2^26" = list(c(1, 3), 2^26),
    "one value, width 53 and above" = list(2^53 - 1, 2^27 - 3)
  )
  for (what in names(cases)) {
    v <- cases[[what]][[1]]
    l <- cases[[what]][[2]]
    ix <- eliasFanoIndex(list(v), l)
    bits <- attr(ix, "bits")
    ones <- ones_of_set(v, l)
    expect_equal(length(bits), ceiling((ones[length(ones)] + 1) / 8), label = what)
    # the ones of the bytes that are not zero
    at <- which(bits != as.raw(0L))
    bit <- which(as.logical(rawToBits(bits[at]))) - 1
    expect_equal(8 * (at[bit %/% 8 + 1] - 1) + bit %% 8, ones, label = what)
    expect_identical(ix[[1]], v, label = what)
    expect_identical(lengths(ix), length(v), label = what)
    if (length(v) > 1L) expect_identical(eliasFanoNext(ix, 1, v[1] + 1), v[2], label = what)
  }
  # a one before the last 53 low bits of a value is damage, not a value cut short
  ix <- eliasFanoIndex(list(c(1, 3)), 2^26)
  bad <- ix
  bits <- attr(ix, "bits")
  bits[1000] <- as.raw(4L)
  attr(bad, "bits") <- bits
  expect_error(bad[[1]], "set 1 decodes to values beyond the range of its type", class = "qorvex_damaged_index")
})

test_that("long runs of zeros and wide low bits pack to the encoder's bits", {
  set.seed(11)
  cases <- list(
    "large, a long gap" = list(c(0:69999 * 3, 2^22 + 0:9), 0),
    "large, a gap in each piece" = list(rep(c(0, 2^21), c(70000, 70000)) + 0:139999, 1),
    "large, above 53 bits" = list(sort(floor(runif(70000, 0, 2^53))), 61),
    "small, above 53 bits" = list(c(0, 1, 2^52 + 7), 1000)
  )
  for (what in names(cases)) {
    v <- cases[[what]][[1]]
    l <- cases[[what]][[2]]
    ix <- eliasFanoIndex(list(v), l)
    expect_identical(attr(ix, "bits"), packed_whole(v, l), label = what)
    expect_identical(ix[[1]], v, label = what)
  }
  # a long set among small ones, and each of them read alone
  x <- list(1:10, c(5L, 4194304L), 3L, integer(0), c(2L, 9L))
  l <- c(1, 0, 60, 0, 700)
  ix <- eliasFanoIndex(x, l)
  packed <- eliasFanoPack(eliasFanoCoding(x, l), l)
  for (slot in c("bits", "start", "width", "samples")) {
    expect_identical(attr(ix, slot), attr(packed, slot), label = slot)
  }
  expect_identical(as.list(ix), x)
  for (k in seq_along(x)) expect_identical(ix[[k]], x[[k]], label = k)
})

test_that("sets are grouped in doubles, exactly past 2^31 values", {
  sizes <- c(rep(1e9L, 3), rep(1L, 4))
  expect_no_warning(groups <- split_groups(sizes, 2^15))
  expect_identical(groups, list(1L, 2L, 3:7))
  # large sets are built on their own
  expect_identical(split_groups(sizes, 2^15, alone = sizes > 2^16), list(1L, 2L, 3L, 4:7))
  expect_identical(split_groups(c(1L, 2^20, 1L, 1L), 2^15, alone = c(FALSE, TRUE, FALSE, FALSE)), list(1L, 2L, 3:4))
  expect_identical(lengths(split_groups(rep(2^26, 50), 2^15)), rep(1L, 50))
})

test_that("a width that does not fit is refused with the encoder's message, before anything is made", {
  call <- quote(f(x))
  fit_error <- function(n, m, w, k = 1L) tryCatch(check_fit(n, m, w, k, call), error = identity)
  # as the encoder says it, on sets small enough to ask it
  cases <- list(list(c(0, 2^31), 0), list(c(1, 2), 2^30), list(2^53 - 1, 0), list(c(0, 2^40), 9))
  for (case in cases) {
    v <- case[[1]]
    expected <- tryCatch(eliasFanoCoding(list(v), case[[2]]), error = conditionMessage)
    e <- fit_error(length(v), max(v), case[[2]])
    expect_s3_class(e, "qorvex_bad_argument")
    expect_identical(conditionMessage(e), expected, label = deparse(case))
    expect_identical(conditionCall(e), call)
    expect_error(eliasFanoIndex(list(1:2, v), c(1, case[[2]])), sub("x[[1]]", "x[[2]]", expected, fixed = TRUE), fixed = TRUE)
  }
  # 8.3e7 values below 2^53 at their best width, and more values than any width holds
  n <- 8.3e7
  e <- fit_error(n, 2^53 - 1, smallest_width(2^53 - 1, n), 7L)
  expect_identical(conditionMessage(e), paste(
    "`x[[7]]` with width 26 needs 217217727 high bits and 2158000000 low bits, but an encoded set",
    "holds at most 2147483647 of each. The largest width that fits is 25."
  ))
  expect_null(check_fit(n, 2^53 - 1, 25, 7L, call))
  e <- fit_error(2^31, 2^31, 0)
  expect_match(conditionMessage(e), "No width fits its 2147483648 values.", fixed = TRUE)
})

test_that("sets read together from an index of more than 2^31 bytes are those read one by one", {
  # about 6 GB of memory and 2.3 GB of disk
  skip_if_not(identical(Sys.getenv("QORVEX_TEST_LARGE"), "true"), "set QORVEX_TEST_LARGE=true")
  n <- 3.9e7
  big <- eliasFanoIndex(list(seq_len(n) - 1L), l = 54)
  small <- eliasFanoIndex(list(c(5L, 7L), 0:9))
  ix <- do.call(c, c(rep(list(big), 9), list(small)))
  rm(big)
  expect_true(is.double(attr(ix, "start")))
  expect_identical(ix[c(11, 10)], small[2:1])
  expect_identical(ix[c(10, 11, 10)], small[c(1, 2, 1)])
  expect_identical(rev(ix)[1:2], small[2:1])
  expect_identical(lengths(ix[c(11, 1)]), c(10L, 39000000L))
  expect_identical(lengths(ix[seq_along(ix)]), lengths(ix))
  expect_identical(ix[-2][9:10], small)
  y <- ix
  y[[11]] <- 1:3
  expect_identical(y[[11]], 1:3)
  expect_identical(y[[10]], c(5L, 7L))
  rm(y)
  # written a piece at a time, and read back
  path <- withr::local_tempfile(fileext = ".qvx")
  eliasFanoWrite(ix, path)
  f <- eliasFanoOpen(path)
  expect_identical(f[c(11, 10)], small[2:1])
  rm(f)
  expect_identical(eliasFanoRead(path), ix)
})
