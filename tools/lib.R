# Prints the library that installs go to. As for install.packages(), that is
# the first library on .libPaths() where it is writable, else the personal
# library (R_LIBS_USER), created if need be; R adds it to .libPaths() of every
# later session once it exists. tools/deps.R sources this file for
# install_lib().
install_lib <- function() {
  first <- .libPaths()[1L]
  if (file.access(first, 2L) == 0L) {
    return(first)
  }
  user <- strsplit(Sys.getenv("R_LIBS_USER"), .Platform$path.sep, fixed = TRUE)[[1L]]
  user <- path.expand(user[nzchar(user)][1L])
  if (is.na(user)) {
    stop("No write access to ", first, " and R_LIBS_USER is not set: ",
         "set it to a directory of your own", call. = FALSE)
  }
  if (!dir.exists(user) && !dir.create(user, recursive = TRUE, showWarnings = FALSE)) {
    stop("Cannot create the personal library ", user, " (R_LIBS_USER)", call. = FALSE)
  }
  if (file.access(user, 2L) != 0L) {
    stop("No write access to ", first, " nor to the personal library ", user,
         " (R_LIBS_USER)", call. = FALSE)
  }
  message("No write access to ", first, ": installing into the personal library ",
          user, " (R_LIBS_USER)")
  .libPaths(c(user, .libPaths()))
  user
}

if (sys.nframe() == 0L) {
  cat(install_lib(), "\n", sep = "")
}
