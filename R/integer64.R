# bit64's integer64 keeps a 64-bit integer in the 8 bytes of each double. Its
# class is recognised without bit64, and its numbers are read from the two
# 32-bit halves, exactly below 2^53.
is_integer64 <- function(x) {
  is.double(x) && inherits(x, "integer64")
}

# x with an integer64 read as the doubles of its numbers; anything else as it is.
as_numbers <- function(x) {
  if (is_integer64(x)) integer64_as_double(x) else x
}

integer64_as_double <- function(x) {
  halves <- readBin(writeBin(as.vector(unclass(x)), raw()), "integer", n = 2L * length(x), size = 4L)
  halves <- matrix(halves, 2L)
  little <- .Platform$endian == "little"
  low <- halves[if (little) 1L else 2L, ]
  high <- halves[if (little) 2L else 1L, ]
  low <- low + ifelse(is.na(low) | low < 0, 2^32, 0)
  low[is.na(low)] <- 2^31
  # the smallest 64-bit integer is NA; its high half reads as the integer NA
  na <- is.na(high) & low == 0
  high[is.na(high)] <- -2^31
  out <- high * 2^32 + low
  out[na] <- NA_real_
  out
}

# One integer64 as exact decimal text, also beyond 2^53: its magnitude in four
# 16-bit limbs, divided by 10^4 until nothing is left.
integer64_text <- function(x) {
  halves <- readBin(writeBin(as.vector(unclass(x))[1], raw()), "integer", n = 2L, size = 4L)
  if (.Platform$endian != "little") halves <- rev(halves)
  bits <- as.integer(intToBits(halves))
  if (bits[64] == 1L && all(bits[-64] == 0L)) return("NA")
  negative <- bits[64] == 1L
  if (negative) {
    # two's complement: invert, then add one
    bits <- 1L - bits
    carry <- match(0L, bits)
    bits[seq_len(carry - 1L)] <- 0L
    bits[carry] <- 1L
  }
  limbs <- rev(colSums(matrix(bits, 16L) * 2^(0:15)))
  digits <- character(0)
  while (any(limbs > 0)) {
    rest <- 0
    for (j in seq_along(limbs)) {
      value <- rest * 65536 + limbs[j]
      limbs[j] <- value %/% 1e4
      rest <- value %% 1e4
    }
    digits <- c(sprintf(if (any(limbs > 0)) "%04d" else "%d", rest), digits)
  }
  paste0(if (negative) "-", if (length(digits) == 0L) "0" else paste(digits, collapse = ""))
}

# The integer64 NA: the smallest 64-bit integer, whose bits are those of the
# double -0. It is made from its bytes, as the byte compiler folds the literal
# -0 into 0.
integer64_na <- readBin(as.raw(c(0, 0, 0, 0, 0, 0, 0, 128)), "double", size = 8L, endian = "little")

# Whole numbers from 0 to 2^53 - 1, or NA, as an integer64: the two 32-bit
# halves of each number written as the 8 bytes of one double.
integer64_from_halves <- function(v) {
  high <- v %/% 2^32
  low <- v - high * 2^32
  low <- low - (low >= 2^31) * 2^32
  # -2^31 has the bits of the integer NA
  low[low == -2^31] <- NA
  little <- .Platform$endian == "little"
  halves <- if (little) rbind(low, high) else rbind(high, low)
  out <- readBin(writeBin(as.integer(halves), raw()), "double", n = length(v))
  out[is.na(v)] <- integer64_na
  class(out) <- "integer64"
  out
}

# Read as a double, the 8 bytes of a 64-bit integer from 0 to 2^53 - 1 are that
# integer times 2^-1074 (a subnormal number, or one of the smallest normal
# ones), so scaling by 2^1074 in two exact steps gives the number, and back.
# Negative and larger integers land outside 0..2^53 - 1 (or on NaN); the NA,
# the smallest 64-bit integer, reads as -0. Where the processor flushes
# subnormal numbers to zero, the halves are read instead.
scaled_exactly <- local({
  ok <- NULL
  function() {
    if (is.null(ok)) {
      v <- c(0, 1, 2^31, 2^32 + 5, 2^52 - 1, 2^52, 2^53 - 1)
      ok <<- identical(writeBin(v * 2^-537 * 2^-537, raw()), writeBin(unclass(integer64_from_halves(v)), raw()))
    }
    ok
  }
})

double_as_integer64 <- function(v) {
  if (!scaled_exactly()) return(integer64_from_halves(v))
  out <- v * 2^-537 * 2^-537
  if (anyNA(out)) out[is.na(out)] <- integer64_na
  class(out) <- "integer64"
  out
}
