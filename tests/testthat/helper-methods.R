# Defines an as.list method in the global environment, where the encoder looks it up,
# for the rest of the calling test.
local_as_list_method <- function(fun, class = "qorvex_odd", env = parent.frame()) {
  name <- paste0("as.list.", class)
  assign(name, fun, envir = globalenv())
  withr::defer(rm(list = name, envir = globalenv()), envir = env)
}

local_bad_as_list <- function(env = parent.frame()) {
  local_as_list_method(function(x, ...) stop("as.list refused"), "qorvex_bad", env)
}

# Each replacement of `cases`, on `v`, made on the list x and on its index ix:
# the index ends as the list does.
expect_replaces_as_list <- function(cases, x, ix) {
  for (case in cases) {
    v <- x
    eval(case)
    want <- v
    v <- ix
    eval(case)
    expect_identical(as.list(v), want, label = deparse(case))
  }
}
