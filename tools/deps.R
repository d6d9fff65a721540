# Installs the R packages that are missing: those named on the command line,
# or every package that DESCRIPTION names (Imports, LinkingTo and Suggests;
# only the first two with --imports). They come from the repository this R is
# configured with (getOption("repos")), then from the distribution's r-cran-*
# packages.
pkgs <- commandArgs(trailingOnly = TRUE)
imports <- identical(pkgs, "--imports")
if (length(pkgs) == 0 || imports) {
  fields <- read.dcf("DESCRIPTION", c("Imports", "LinkingTo", if (!imports) "Suggests"))
  pkgs <- trimws(sub("\\(.*", "", unlist(strsplit(fields[!is.na(fields)], ","))))
  pkgs <- setdiff(pkgs[nzchar(pkgs)], c("R", rownames(installed.packages(priority = "base"))))
}
missing <- function() pkgs[!vapply(pkgs, requireNamespace, NA, quietly = TRUE)]
todo <- missing()
repos <- getOption("repos")
configured <- length(repos) > 0 && !all(repos %in% c("@CRAN@", ""))
if (length(todo) > 0 && !configured) {
  message(
    "No package repository is configured, so ", paste(todo, collapse = ", "),
    " cannot come from CRAN: set one with options(repos = c(CRAN = \"<your mirror>\")) ",
    "in ~/.Rprofile (or the file named by R_PROFILE_USER)."
  )
}
if (length(todo) > 0 && configured) {
  message("Installing from ", paste(repos, collapse = ", "), ": ", paste(todo, collapse = ", "))
  try(utils::install.packages(todo, quiet = TRUE, Ncpus = max(1L, parallel::detectCores() %/% 2L)))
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
