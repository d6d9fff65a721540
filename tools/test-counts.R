# Prints testthat's counts from the test output that R CMD check leaves:
# "N passed, N failed, N skipped".
dir <- commandArgs(trailingOnly = TRUE)[1]
out <- c(file.path(dir, "testthat.Rout"), file.path(dir, "testthat.Rout.fail"))
out <- out[file.exists(out)]
if (length(out) == 0) stop("no test output in ", dir, call. = FALSE)
line <- grep("^\\[ FAIL [0-9]+ \\| WARN [0-9]+ \\| SKIP [0-9]+ \\| PASS [0-9]+ \\]", readLines(out[1]), value = TRUE)
if (length(line) == 0) stop("no testthat summary in ", out[1], call. = FALSE)
n <- as.integer(regmatches(line[length(line)], gregexpr("[0-9]+", line[length(line)]))[[1]])
cat(sprintf("%d passed, %d failed, %d skipped\n", n[4], n[1], n[3]))
