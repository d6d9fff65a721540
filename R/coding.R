#' Elias-Fano encoding of sorted integer sets
#'
#' Encodes each vector of `x` with its low-bit width. Under width `l`, value
#' `v` has the high part `v %/% 2^l` and the low part `v %% 2^l`. The
#' high-bits vector holds, for each value in turn, as many `FALSE` as its high
#' part exceeds the previous one, then one `TRUE`; the low-bits vector holds the
#' `l` low bits of each value, most significant first.
#'
#' @param x A list of non-decreasing vectors of whole numbers from 0 to
#'   2^53 - 1 (9007199254740991): numeric, integer, logical or
#'   `bit64::integer64`, which is read as 64-bit integers. Any other object is
#'   turned into a list by `as.list()`. Fractional parts are dropped.
#' @param l Low-bit widths, one whole number 0 or more for each vector of `x`;
#'   empty vectors need none. [eliasFanoWidth()] gives the smallest encoding.
#'   A width that would make a high-bits vector of 2^31 elements or more is
#'   refused, with the smallest width that fits.
#' @return A list with elements `H` and `L`, each an unnamed list holding one
#'   logical vector per vector of `x`: the high bits and the low bits of its
#'   encoded set.
#' @seealso [eliasFanoDecoding()] to get the values back.
#' @export
#' @examples
#' # two sets, width 2 for the first and 0 for the second
#' enc <- eliasFanoCoding(list(c(3, 5, 6, 10, 17), c(2, 2, 5)), c(2, 0))
#' enc$H[[1]]
#' enc$L[[1]]
#' # an empty set encodes to two empty vectors and needs no width
#' eliasFanoCoding(list(numeric(0)), numeric(0))
#' # offsets along a genome are beyond 32 bits
#' lengths(eliasFanoCoding(list(c(3.1e9, 3.2e9)), 26))
eliasFanoCoding <- function(x, l) {
  .Call(`_qorvex_eliasFanoCoding`, x, l)
}

#' Elias-Fano decoding of one encoded set
#'
#' Turns the high bits, the low bits and the width of one encoded set back
#' into its values. Every `TRUE` (or `NA`) of `H` is one value: the number of
#' `FALSE` before it times `2^l`, plus its `l` bits of `L` read as a binary
#' number.
#'
#' @param H The high-bits vector of the set: logical, or an integer, double,
#'   complex or raw vector coerced to logical (text and other objects are
#'   refused).
#' @param L The low-bits vector of the set, at least `l` times the number of
#'   `TRUE` in `H` long; further elements are ignored.
#' @param l The low-bit width the set was encoded with, a single whole number
#'   0 or more (an `integer64` is read as the same number).
#' @return A numeric vector with one value per `TRUE` of `H`, exact for values
#'   below 2^53.
#' @seealso [eliasFanoCoding()]
#' @export
#' @examples
#' enc <- eliasFanoCoding(list(c(3, 5, 6, 10, 17)), 2)
#' # back to 3 5 6 10 17
#' eliasFanoDecoding(enc$H[[1]], enc$L[[1]], 2)
#' # with width 0 each value is the number of FALSE before its TRUE
#' eliasFanoDecoding(c(FALSE, TRUE, FALSE, FALSE, TRUE, TRUE), logical(0), 0)
eliasFanoDecoding <- function(H, L, l) {
  .Call(`_qorvex_eliasFanoDecoding`, H, L, l)
}
