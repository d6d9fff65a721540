# Runs the test suites of the installed qorvexcore and qorvex under valgrind's
# memcheck, one R process per test file, as many at once as there are cores
# (parallel::mclapply). `Rscript tools/valgrind.R qorvexcore` runs only the
# engine's. Invalid reads and writes and uses of uninitialised values make
# valgrind exit with 1, and so the run.
args <- commandArgs(trailingOnly = TRUE)
suites <- list(qorvexcore = "qorvexcore/tests/testthat", qorvex = "tests/testthat")
if (identical(args, "qorvexcore")) suites <- suites["qorvexcore"]
if (!nzchar(Sys.which("valgrind"))) stop("valgrind is not installed", call. = FALSE)
r <- file.path(R.home("bin"), "R")

# one_file(package, dir, file): the tests of one file under valgrind; its
# status, test counts and valgrind's report.
one_file <- function(package, dir, file) {
  log <- tempfile(fileext = ".log")
  out <- tempfile(fileext = ".out")
  on.exit(unlink(c(log, out)))
  name <- sub("^test-?(.*)\\.[rR]$", "\\1", file)
  code <- sprintf(
    "r <- as.data.frame(testthat::test_dir('%s', filter = '^%s$', package = '%s',
       load_package = 'installed', stop_on_failure = TRUE, reporter = 'summary'))
     cat(sprintf('%%d passed, %%d failed\\n', sum(r$nb) - sum(r$failed), sum(r$failed)))",
    dir, gsub(".", "\\\\.", name, fixed = TRUE), package
  )
  tool <- sprintf("valgrind --error-exitcode=1 --leak-check=no --track-origins=yes --log-file=%s", log)
  status <- system2(r, c("--vanilla", "--quiet", "--no-echo", "-d", shQuote(tool), "-e", shQuote(code)),
                    stdout = out, stderr = out)
  report <- if (file.exists(log)) readLines(log) else character()
  list(file = file, status = status, output = readLines(out), report = report)
}

# at most 6 at once: some tests hold a few hundred megabytes, twice that under valgrind
cores <- max(1L, min(6L, parallel::detectCores()))
status <- 0L
for (package in names(suites)) {
  dir <- suites[[package]]
  files <- list.files(dir, pattern = "^test.*\\.[rR]$")
  cat("== test suite of", package, "under valgrind:", length(files), "files on", cores, "cores\n")
  runs <- parallel::mclapply(files, one_file, package = package, dir = dir,
                             mc.cores = cores, mc.preschedule = FALSE)
  for (run in runs) {
    if (inherits(run, "try-error")) {
      cat(run)
      status <- 1L
      next
    }
    summary <- grep("ERROR SUMMARY", run$report, value = TRUE)
    counts <- grep("passed, [0-9]+ failed", run$output, value = TRUE)
    cat(sprintf("%-24s %s; %s\n", run$file, paste(counts, collapse = " "),
                sub("^==[0-9]+== ", "", paste(summary, collapse = " "))))
    if (run$status != 0L) {
      status <- 1L
      cat(tail(run$output, 30), sep = "\n")
      bad <- grep("Invalid|uninitialised", run$report)
      if (length(bad)) cat(run$report[seq(bad[1], min(length(run$report), bad[1] + 25L))], sep = "\n")
    }
  }
}
quit(status = status)
