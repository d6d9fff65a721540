# Installs the R packages that are missing: those named on the command line,
# or every package that DESCRIPTION names (Imports, LinkingTo and Suggests;
# only the first two with --imports). They come from the repository this R is
# configured with (getOption("repos")), then from the distribution's r-cran-*
# packages where apt-get can run without a password; the engine, qorvexcore,
# comes from its directory in this repository. --lib=DIR names the library to
# install into; without it, tools/lib.R picks one.
args <- commandArgs(trailingOnly = TRUE)
lib <- sub("^--lib=", "", grep("^--lib=", args, value = TRUE))
pkgs <- grep("^--lib=", args, value = TRUE, invert = TRUE)
imports <- identical(pkgs, "--imports")
if (length(pkgs) == 0 || imports) {
  fields <- read.dcf("DESCRIPTION", c("Imports", "LinkingTo", if (!imports) "Suggests"))
  pkgs <- trimws(sub("\\(.*", "", unlist(strsplit(fields[!is.na(fields)], ","))))
  pkgs <- setdiff(pkgs[nzchar(pkgs)], c("R", rownames(installed.packages(priority = "base"))))
}
# the engine is never asked of a repository
local_pkgs <- intersect(pkgs, "qorvexcore")
pkgs <- setdiff(pkgs, local_pkgs)
# The packages that do not load, each tried in a fresh R: a package loaded in
# this one would hold an older version of what a new install needs.
missing <- function(which = pkgs) {
  loads <- function(p) {
    code <- sprintf("quit(status = !requireNamespace('%s', quietly = TRUE))", p)
    system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = FALSE, stderr = FALSE) == 0
  }
  which[!vapply(which, loads, NA)]
}
todo <- unique(missing())
local_todo <- missing(local_pkgs)
if (length(todo) == 0 && length(local_todo) == 0) {
  quit(save = "no")
}
if (length(lib) == 0) {
  source("tools/lib.R")
  lib <- install_lib()
} else if (!lib %in% .libPaths()) {
  .libPaths(c(lib, .libPaths()))
}
for (p in local_todo) {
  message("Installing ", p, " from ./", p, " into ", lib)
  status <- system2(file.path(R.home("bin"), "R"), c("CMD", "INSTALL", paste0("--library=", shQuote(lib)), p))
  if (status != 0) stop("Could not install ", p, " from ./", p, call. = FALSE)
}
if (length(todo) == 0) {
  quit(save = "no")
}
repos <- getOption("repos")
configured <- length(repos) > 0 && !all(repos %in% c("@CRAN@", ""))
if (!configured) {
  message(
    "No package repository is configured, so ", paste(todo, collapse = ", "),
    " cannot come from CRAN: set one with options(repos = c(CRAN = \"<your mirror>\")) ",
    "in ~/.Rprofile (or the file named by R_PROFILE_USER)."
  )
} else {
  message("Installing from ", paste(repos, collapse = ", "), " into ", lib, ": ",
          paste(todo, collapse = ", "))
  try(utils::install.packages(todo, lib = lib, quiet = TRUE,
                              Ncpus = max(1L, parallel::detectCores() %/% 2L)))
  todo <- missing()
}
hint <- ""
if (length(todo) > 0 && nzchar(Sys.which("apt-get"))) {
  # apt-get runs as root, or through sudo where that needs no password.
  root <- identical(system2("id", "-u", stdout = TRUE), "0")
  has_sudo <- nzchar(Sys.which("sudo"))
  sudo <- !root && has_sudo &&
    system2("sudo", c("-n", "true"), stdout = FALSE, stderr = FALSE) == 0
  apt <- function(...) {
    cmd <- c("env", "DEBIAN_FRONTEND=noninteractive", "apt-get", ...)
    if (sudo) cmd <- c("sudo", "-n", cmd)
    system2(cmd[1], cmd[-1], stdin = "/dev/null")
  }
  if (root || sudo) {
    message("Installing from the distribution: ", paste0("r-cran-", tolower(todo), collapse = ", "))
    apt("update", "-q")
    apt("install", "-y", "-q", paste0("r-cran-", tolower(todo)))
    todo <- missing()
  } else {
    hint <- paste0(
      "\nTo install from the distribution, run",
      if (has_sudo) ": sudo " else " as root: ",
      "apt-get install -y ", paste0("r-cran-", tolower(todo), collapse = " ")
    )
  }
}
if (length(todo) > 0) {
  stop("Could not install: ", paste(todo, collapse = ", "), hint, call. = FALSE)
}
