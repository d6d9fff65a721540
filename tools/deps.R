# Installs the named R packages that are missing: from the configured CRAN
# repository first, then from the distribution's r-cran-* packages.
pkgs <- commandArgs(trailingOnly = TRUE)
missing <- function() pkgs[!vapply(pkgs, requireNamespace, NA, quietly = TRUE)]
todo <- missing()
if (length(todo) > 0) {
  repos <- getOption("repos")
  if (is.null(repos) || identical(unname(repos["CRAN"]), "@CRAN@")) {
    repos <- c(CRAN = "https://cloud.r-project.org")
  }
  message("Installing from CRAN: ", paste(todo, collapse = ", "))
  try(utils::install.packages(todo, repos = repos, quiet = TRUE))
  todo <- missing()
}
if (length(todo) > 0 && nzchar(Sys.which("apt-get"))) {
  debs <- paste0("r-cran-", tolower(todo))
  message("Installing from the distribution: ", paste(debs, collapse = ", "))
  system2("apt-get", c("update", "-q"))
  system2("apt-get", c("install", "-y", "-q", debs))
  todo <- missing()
}
if (length(todo) > 0) {
  stop("Could not install: ", paste(todo, collapse = ", "), call. = FALSE)
}
