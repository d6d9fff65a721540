bits <- function(s) {
  s <- gsub(" ", "", s)
  if (s == "") logical(0) else strsplit(s, "")[[1]] == "1"
}

# The layout written plainly: TRUE of value j at high part + j, then l low bits
# per value, most significant first.
reference_encode <- function(x, l) {
  x <- trunc(x)
  n <- length(x)
  if (n == 0) return(list(H = logical(0), L = logical(0)))
  high <- floor(x / 2^l)
  H <- logical(high[n] + n)
  H[high + seq_len(n)] <- TRUE
  low <- x - high * 2^l
  L <- as.vector(vapply(low, function(v) {
    rev(as.logical(floor(v / 2^(seq_len(l) - 1)) %% 2))
  }, logical(l)))
  list(H = H, L = L)
}
