# List functions on an opened index give what they give on the index in
# memory, reading the sets they need.

#' @rdname eliasFanoFile
#' @section List functions:
#' `c()`, `cbind()`, `rbind()`, `rep()`, `rev()`, `head()`, `tail()`,
#' `unique()`, `duplicated()`, `anyDuplicated()`, `is.na()`, `anyNA()`,
#' `format()`, `summary()`, `all.equal()`, `with()`, `relist()` and
#' `as.data.frame()` on an opened index give what they give on the index in
#' memory (an index in memory where that gives an index); `sort()`,
#' `order()`, `xtfrm()`, `as.character()`, `paste()` and `toString()` stop,
#' and so does `length(x) <- n`, as every replacement does.
#' @name eliasFanoFile
NULL

#' @method c qorvex_file_index
#' @export
c.qorvex_file_index <- c.qorvex_index

#' @method cbind qorvex_file_index
#' @export
cbind.qorvex_file_index <- cbind.qorvex_index

#' @method rbind qorvex_file_index
#' @export
rbind.qorvex_file_index <- rbind.qorvex_index

#' @method rep qorvex_file_index
#' @export
rep.qorvex_file_index <- rep.qorvex_index

#' @method unique qorvex_file_index
#' @export
unique.qorvex_file_index <- unique.qorvex_index

#' @method duplicated qorvex_file_index
#' @export
duplicated.qorvex_file_index <- duplicated.qorvex_index

#' @method anyDuplicated qorvex_file_index
#' @export
anyDuplicated.qorvex_file_index <- anyDuplicated.qorvex_index

#' @method is.na qorvex_file_index
#' @export
is.na.qorvex_file_index <- is.na.qorvex_index

#' @method anyNA qorvex_file_index
#' @export
anyNA.qorvex_file_index <- anyNA.qorvex_index

#' @method format qorvex_file_index
#' @export
format.qorvex_file_index <- format.qorvex_index

#' @method summary qorvex_file_index
#' @export
summary.qorvex_file_index <- summary.qorvex_index

#' @method all.equal qorvex_file_index
#' @export
all.equal.qorvex_file_index <- all.equal.qorvex_index

#' @method with qorvex_file_index
#' @export
with.qorvex_file_index <- with.qorvex_index

#' @method relist qorvex_file_index
#' @export
relist.qorvex_file_index <- relist.qorvex_index

#' @method as.data.frame qorvex_file_index
#' @export
as.data.frame.qorvex_file_index <- as.data.frame.qorvex_index

#' @method xtfrm qorvex_file_index
#' @export
xtfrm.qorvex_file_index <- xtfrm.qorvex_index

#' @method as.character qorvex_file_index
#' @export
as.character.qorvex_file_index <- as.character.qorvex_index

#' @export
`length<-.qorvex_file_index` <- function(x, value) read_only(entry_call())
