
test_that("the samples part of a file lays out the samples and the pieces' checksums of the sets", {
  set.seed(12)
  p <- qc_build(list(sort(sample(1e8, 3e4)), 1:3, 1:20000, sort(sample(2^40, 5000))))
  start <- c(0, cumsum(p$sizes))
  u32 <- function(v) as.raw(outer(256^(0:3), v, function(b, x) floor(x / b) %% 256))
  plain <- function(bits, k, every, piece) {
    s <- lapply(k, function(j) tryCatch(qc_samples(bits, start, p$width, j, every), qorvexcore_error = function(e) NULL))
    fine <- !vapply(s, is.null, NA)
    n <- ifelse(fine, vapply(s, function(x) if (is.null(x)) 0 else x$n, 0), 0)
    zeros <- ifelse(fine, vapply(s, function(x) if (is.null(x)) 0 else x$zeros, 0), 0)
    checks <- unlist(lapply(k, function(j) {
      size <- start[j + 1] - start[j]
      runs <- c(rep(piece, (size - 1) %/% piece), size - (size - 1) %/% piece * piece)
      qc_adler32(bits, start[j], runs)
    }))
    body <- c(u32(rbind(n, zeros)), u32(unlist(lapply(s, `[[`, "pos"))), u32(checks))
    c(body, u32(c(length(body) + 12, 0)), u32(qc_adler32(body, 0, length(body))))
  }
  for (case in list(list(k = c(1, 3, 4), every = 256, piece = 1024), list(k = 3, every = 8, piece = 100),
                    list(k = c(4, 1), every = 64, piece = 1e6))) {
    expect_identical(qc_samples_part(p$bits, start, p$width, case$k, case$every, case$piece),
      plain(p$bits, case$k, case$every, case$piece), label = paste(case$k, collapse = " "))
  }
  # a set whose bytes hold no set of its width has no samples, but its checksums
  bits <- p$bits
  bits[(start[3] + 1):start[4]] <- as.raw(0)
  expect_identical(qc_samples_part(bits, start, p$width, c(1, 3), 256, 1024), plain(bits, c(1, 3), 256, 1024))
  expect_error(qc_samples_part(p$bits, start, p$width, 1, 4), "`every` must be 8 or more.", class = "qorvexcore_argument_error")
  expect_error(qc_samples_part(p$bits, start, p$width, 1, 256, 0), "`piece` must be 1 or more.", class = "qorvexcore_argument_error")
  expect_error(qc_samples_part(p$bits, start, p$width, 5, 256, 1024), class = "qorvexcore_argument_error")
})
