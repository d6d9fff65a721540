#' qorvex: Elias-Fano coding of sorted integer sets
#'
#' Encodes non-decreasing vectors of whole numbers from 0 to 2^53 - 1 into
#' a high-bits and a low-bits logical vector each, and back.
#'
#' * [eliasFanoCoding()] encodes a list of vectors in one call.
#' * [eliasFanoDecoding()] decodes one encoded set.
#' * [eliasFanoWidth()] picks the width that makes each set smallest.
#' * [int2bin()] gives the binary digits of an integer.
#' * [eliasFanoIndex()] packs a whole list of sets into a [qorvex_index], used
#'   like the list; [eliasFanoBuilder()] adds sets to one one at a time;
#'   [eliasFanoPack()] and [eliasFanoUnpack()] go between the index and the
#'   encoder's bits.
#'
#' @keywords internal
#' @importFrom methods new is as setClass setClassUnion setMethod show
#' @useDynLib qorvex, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
