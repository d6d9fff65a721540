#' qorvex: Elias-Fano coding of sorted integer sets
#'
#' Encodes non-decreasing vectors of whole numbers from 0 to 2^53 - 1 into
#' a high-bits and a low-bits logical vector each, and back.
#'
#' * [eliasFanoCoding()] encodes a list of vectors in one call.
#' * [eliasFanoDecoding()] decodes one encoded set.
#' * [eliasFanoWidth()] picks the width that makes each set smallest.
#' * [int2bin()] gives the binary digits of an integer.
#'
#' @keywords internal
#' @useDynLib qorvex, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
