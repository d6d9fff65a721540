# bit64's integer64 keeps a 64-bit integer in the 8 bytes of each double. Its
# class is recognised without bit64, and its numbers are read from the two
# 32-bit halves, exactly below 2^53.
is_integer64 <- function(x) {
  is.double(x) && inherits(x, "integer64")
}

integer64_as_double <- function(x) {
  halves <- readBin(writeBin(unclass(x), raw()), "integer", n = 2L * length(x), size = 4L)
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
