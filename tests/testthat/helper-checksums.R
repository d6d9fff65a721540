# The checksums of the file format written plainly, as references.

# Adler-32, a byte at a time.
plain_adler32 <- function(bytes) {
  a <- 1
  b <- 0
  for (v in as.integer(bytes)) {
    a <- (a + v) %% 65521
    b <- (b + a) %% 65521
  }
  b * 65536 + a
}

# zlib's CRC-32, bit by bit on 32 logicals (least significant first).
plain_bits <- function(x) as.logical((x %/% 2^(0:31)) %% 2)
plain_crc32 <- function(bytes) {
  poly <- plain_bits(0xEDB88320)
  crc <- rep(TRUE, 32)
  for (v in as.integer(bytes)) {
    crc <- xor(crc, plain_bits(v))
    for (i in 1:8) {
      low <- crc[1]
      crc <- c(crc[-1], FALSE)
      if (low) crc <- xor(crc, poly)
    }
  }
  sum(2^(0:31)[!crc])
}
