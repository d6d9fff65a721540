# `name` in the namespace replaced by `fake` until the calling test ends.
local_fake <- function(name, fake, env = parent.frame()) {
  real <- get(name, asNamespace("qorvex"))
  utils::assignInNamespace(name, fake, "qorvex")
  withr::defer(utils::assignInNamespace(name, real, "qorvex"), envir = env)
}
