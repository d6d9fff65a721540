#' Binary digits of an integer
#'
#' Gives the binary expansion of a whole number, most significant bit first
#' and without leading zeros.
#'
#' @param x A single number (logical, integer, double, complex or raw; text
#'   and other objects are refused). It is converted to an integer as R's
#'   `as.integer()` does (a fractional part is dropped; a double beyond the
#'   integer range becomes `NA` with a warning); an `integer64` is read as
#'   the same number given as a double.
#' @return A logical vector, `TRUE` for a 1 bit: `FALSE` for 0, and an empty
#'   vector for a negative number or `NA`.
#' @export
#' @examples
#' # 6 is 110 in base 2
#' int2bin(6)
#' # zero is a single 0 bit
#' int2bin(0)
#' # the largest integer has 31 bits
#' length(int2bin(.Machine$integer.max))
#' # negative numbers have no digits here
#' int2bin(-3)
int2bin <- function(x) {
  .Call(`_qorvex_int2bin`, x)
}
