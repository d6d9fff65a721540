#' qorvexcore: the native engine of qorvex
#'
#' The kernels under the qorvex package, for its own use: they take and return
#' plain R vectors (the slots of a qorvex index: its bytes, the byte offset of
#' every set and its widths) and signal errors that qorvex turns into its own.
#'
#' Every error of the engine has the class `qorvexcore_error`, and one of
#' `qorvexcore_argument_error` (an argument of the wrong type or length),
#' `qorvexcore_value_error` (values that cannot be stored),
#' `qorvexcore_damage_error` (bytes that hold no set) and
#' `qorvexcore_system_error` (a file that cannot be opened or read); its call
#' is `NULL`.
#'
#' * [qc_build()] packs sets of values into the index's bytes, with their skip
#'   samples.
#' * [qc_count()], [qc_decode()], [qc_decode_sets()] and [qc_samples()] read
#'   them back.
#' * [qc_adler32()] and [qc_crc32()] are the checksums of the file format,
#'   [qc_directory()] and [qc_dir_fields()] lay out a file's directory and read
#'   it back, and [qc_read_at()] reads bytes of a file at an offset.
#'
#' @keywords internal
#' @useDynLib qorvexcore, .registration = TRUE
"_PACKAGE"
