# The packed index: an S4 object, not a list, so that base functions without a
# method stop instead of walking its fields. Its slots are plain base types, so
# saveRDS(), serialize() and PSOCK workers need nothing special.
#
# bits:   every set's bytes end to end; each set starts on a byte and holds its
#         n * l low bits, then its high bits, then up to seven zero bits.
# start:  the byte offset of every set and of the end (integer while it fits,
#         else double).
# width:  one width per set (raw while every width fits a byte, else integer).
# labels: the names of the sets, or NULL.
# type:   what a set reads back as: "double", "integer" or "integer64".
# samples: skip samples of the large sets for queries (R/query-samples.R), or
#         list(); optional: an index without them answers the same.

setClassUnion("qorvex_widths", c("raw", "integer"))
setClassUnion("qorvex_labels", c("character", "NULL"))

#' @rdname qorvex_index
#' @export
setClass("qorvex_index", contains = "qorvex_sets", slots = c(
  bits = "raw", start = "numeric", width = "qorvex_widths", labels = "qorvex_labels",
  type = "character", samples = "list"
))

index_types <- c("double", "integer", "integer64")

is_index <- function(x) isS4(x) && inherits(x, "qorvex_index")

# Builds the object without S4's slot checks, which cost more than the rest of
# a small read; the slots' values are made here, and the skip samples of its
# large sets, so that every way to an index of the same sets gives the same
# object. `from`, where the sets are taken from other indexes, says from where
# (carried_samples()); `samples`, the samples slot where the engine built it
# with the bytes; `call`, the call that damage found in them is reported for.
new_index <- function(bits, sizes, width, labels = NULL, type = "double", from = NULL, samples = NULL,
                      call = NULL) {
  start <- c(0, cumsum(as.double(sizes %||% numeric(0))))
  if (start[length(start)] <= .Machine$integer.max) start <- as.integer(start)
  width <- width %||% integer(0)
  width <- if (length(width) == 0L || max(width) <= 255) as.raw(width) else as.integer(width)
  big <- which(diff(start) > sample_bytes)
  index_of_slots(bits, start, width, labels, type, big, from, samples, call)
}

# The index of slots made as new_index() makes them, and `big`, the positions
# of the sets of more than `sample_bytes` bytes.
index_of_slots <- function(bits, start, width, labels, type, big, from = NULL, samples = NULL, call = NULL) {
  x <- index_prototype()
  attr(x, "bits") <- bits
  attr(x, "start") <- start
  attr(x, "width") <- width
  if (!is.null(labels)) attr(x, "labels") <- as.character(labels)
  attr(x, "type") <- type
  if (length(big) > 0L) {
    attr(x, "samples") <- samples %||% carried_samples(x, big, from) %||% index_samples(x, call)
  }
  x
}

index_prototype <- local({
  proto <- NULL
  function() {
    if (is.null(proto)) proto <<- methods::new("qorvex_index", type = "double")
    proto
  }
})

# The type of an index of the sets of several: the one they share, else double.
common_type <- function(types) {
  if (length(types) == 0L) return("double")
  types <- unique(types)
  if (length(types) == 1L) types else "double"
}

# The type of parts of types `types` joined, where `logical` marks the parts
# made of logical sets alone (of type double on their own): as in one index of
# all their sets, those count as integers beside integer parts.
joined_type <- function(types, logical = FALSE) {
  kinds <- unique(ifelse(logical, "logical", types))
  if ("integer" %in% kinds && all(kinds %in% c("integer", "logical"))) "integer" else common_type(types)
}

# Whether every set of the list `sets` (one at least) is a plain logical vector.
logical_sets <- function(sets) {
  length(sets) > 0L && all(vapply(sets, function(v) is.logical(v) && !is.object(v), NA, USE.NAMES = FALSE))
}

# x as an index: the index itself, or one saved by an earlier version of the
# package as a list of fields with the class attribute.
as_index <- function(x, call = NULL) {
  if (is_index(x)) return(x)
  if (inherits(x, "qorvex_index") && is.list(x) && !isS4(x)) {
    x <- unclass(x)
    index <- index_prototype()
    for (slot in c("bits", "start", "width")) attr(index, slot) <- x[[slot]]
    if (!is.null(x[["names"]])) attr(index, "labels") <- x[["names"]]
    return(index)
  }
  what <- describe(x)
  # an object given the class by hand is named by what it is underneath
  if (inherits(x, "qorvex_index")) what <- sprintf("%s that has the class qorvex_index but is not an index", describe(unclass(x)))
  stop_bad_argument(sprintf("`ix` must be a qorvex index, but is %s.", what), call)
}

# A list of an earlier version is not an S4 object, so S3 dispatch sees its
# class alone, not the parent class: the parent's verbs are registered for its class too (the
# same functions, which upgrade it), and `[[` and `$` are the backend's own.
#' @evalNamespace sprintf("S3method(\"%s\", qorvex_index, \"%s.qorvex_sets\")", legacy_verbs, legacy_verbs)
NULL

legacy_verbs <- c(
  "length", "names", "[", "c", "as.list", "lengths", "unlist", "rep", "is.na", "anyNA", "duplicated",
  "anyDuplicated", "unique", "xtfrm", "as.character", "format", "summary", "all.equal", "str", "print",
  "cbind", "rbind", "with", "as.data.frame", "relist", "names<-", "length<-", "[[<-", "$<-", "[<-"
)

describe <- function(x) {
  if (is.null(x)) return("NULL")
  if (is.data.frame(x)) return("a data frame")
  if (!is.object(x) && is.list(x)) return("a list")
  if (!is.object(x) && is.atomic(x)) {
    kind <- paste(typeof(x), if (is.matrix(x)) "matrix" else "vector")
    return(paste(if (grepl("^[aeiou]", kind)) "an" else "a", kind))
  }
  sprintf("an object of class %s", class(x)[1])
}
