# The parent class of the two backends of an index, and the primitives that
# each backend supplies. The list verbs (R/sets-methods.R, R/show.R,
# R/replace.R) are written once on the parent in terms of these; a backend
# never overrides a verb, but for `[[` (and `$`), whose own method puts a
# fast path before get_set() (R/subscript.R), the one body of `[[`.
#
# Backends: the index in memory, "qorvex_index" (R/index-class.R,
# R/index-methods.R), and the index opened from files, "qorvex_file_index"
# (R/file.R, R/methods-file.R). Both hold the slots start, width, labels and
# type alike, which the subscripts read (R/subscript.R).

# Documented with the index in memory (`?qorvex_sets`).
#' @export
setClass("qorvex_sets", representation("VIRTUAL"))

is_sets <- function(x) isS4(x) && inherits(x, "qorvex_sets")

# S4 keeps NULL in a slot as this placeholder (`x@labels <- NULL` stores it),
# and `@` reads it as NULL; an index without names holds it too.
null_slot <- as.name("\001NULL\001")

# The names of the sets as either backend holds them, or NULL.
set_labels <- function(x) {
  labels <- attr(x, "labels")
  if (identical(labels, null_slot)) NULL else labels
}

# Primitives --------------------------------------------------------------

# Each takes an index of its backend (never an earlier version's list) and
# the user's call, for errors; k is a vector of positions in range.

# The number of sets, once the slots that say it are sound.
sets_length <- function(x, call) UseMethod("sets_length")

# The names of the sets, or NULL.
sets_names <- function(x) UseMethod("sets_names")

# The values of set k.
sets_element <- function(x, k, call) UseMethod("sets_element")

# The values of sets k, as a list named as the sets; every set where k is
# missing.
sets_elements <- function(x, k, call) UseMethod("sets_elements")

# The number of values of each of sets k, an integer vector without names.
sets_lengths <- function(x, k, call) UseMethod("sets_lengths")

# Sets k as an index in memory, with an empty set where k is NA; every set
# where k is missing (the index itself, where it is in memory).
sets_extract <- function(x, k, call) UseMethod("sets_extract")

# Whether the sets can be replaced.
sets_mutable <- function(x) UseMethod("sets_mutable")

# The line that print() and show() give, and the first line of str().
sets_summary <- function(x, call) UseMethod("sets_summary")

sets_title <- function(x, m) UseMethod("sets_title")
