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
