# Each routine on small inputs, including failing conversions and codec errors,
# with a garbage collection at every allocation: an object the wrappers leave
# unprotected is collected while still in use. Run by `make sanitize`.
suppressPackageStartupMessages(library(qorvex))
as.list.qorvex_bad <- function(x, ...) stop("refused")
# an opened file of small sets and a big one (kept once queried), and a copy
# whose width the engine's read finds wrong
opened <- eliasFanoOpen(eliasFanoWrite(eliasFanoIndex(list(a = c(3, 5, 6), b = 1:4, big = seq(1, by = 3, length.out = 3e4))),
  tempfile(fileext = ".qvx")))
invisible(eliasFanoNext(opened, "big", 1))
wide <- opened
attr(wide, "width") <- as.raw(c(60, 1, 1))
cases <- list(
  quote(int2bin(6)),
  quote(int2bin(5.9)),
  quote(int2bin(-1)),
  quote(int2bin("a")),
  quote(int2bin(1:2)),
  quote(eliasFanoCoding(list(c(3, 5, 6, 10, 17), 1:3, numeric(0)), c(2, 1, NA))),
  quote(eliasFanoCoding(c(1, 5, 9), c(0, 1, 2))),
  quote(eliasFanoCoding(list(as.raw(1:3), c(1, 2) + 0i), c(1, 1))),
  quote(eliasFanoCoding(data.frame(a = 1:3), 2L)),
  quote(eliasFanoCoding(NULL, numeric(0))),
  quote(eliasFanoCoding(list(c(2, 1)), 1)),
  quote(eliasFanoCoding(list(1, 2), 1)),
  quote(eliasFanoCoding(list("a"), 1)),
  quote(eliasFanoCoding(list(1), "a")),
  quote(eliasFanoCoding(structure(1, class = "qorvex_bad"), 1)),
  quote(eliasFanoDecoding(c(TRUE, FALSE, TRUE), c(1, 0, 1, 1), 2)),
  quote(eliasFanoDecoding(c(1, 0, 2), logical(0), 0L)),
  quote(eliasFanoDecoding(TRUE, logical(0), 3)),
  quote(eliasFanoDecoding("a", TRUE, 1)),
  quote(eliasFanoDecoding(TRUE, TRUE, 1:2)),
  quote(eliasFanoCoding(list(c(0, 2^53 - 1), 3e9), c(30, 2))),
  quote(eliasFanoCoding(list(c(0, 2^53 - 1)), 3)),
  quote(as.list(c(eliasFanoIndex(list(a = c(3, 5, 6), b = 1:4)), eliasFanoIndex(list(9)))[2:3])),
  quote(eliasFanoUnpack(eliasFanoIndex(list(c(1, 4), 6), c(1, 0)))),
  quote(opened[["a"]]),
  quote(eliasFanoCount(opened, 2, c(0, 2), 3:4)),
  quote(eliasFanoRange(opened, "big", 10, 40)),
  quote(eliasFanoOr(opened, c("a", "b", "none"))),
  quote(wide[[1]]),
  quote(eliasFanoAnd(wide, 1:2))
)
expected <- lapply(cases, function(e) tryCatch(eval(e), error = conditionMessage))
gctorture(TRUE)
got <- lapply(cases, function(e) tryCatch(eval(e), error = conditionMessage))
gctorture(FALSE)
same <- mapply(identical, got, expected)
cat(sprintf("gctorture: %d of %d calls gave the same result or error\n", sum(same), length(same)))
if (!all(same)) {
  print(cases[!same])
  quit(status = 1)
}
