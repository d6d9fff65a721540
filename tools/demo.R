# An inverted index of R's own help pages, Elias-Fano coded with qorvex: every
# word of the pages of the base and recommended packages mapped to the sorted
# ids of the pages that contain it. Run by `make demo`.
suppressPackageStartupMessages(library(qorvex))

step <- function(what, expr) {
  message(what, " ... ", appendLF = FALSE)
  time <- system.time(value <- force(expr))[["elapsed"]]
  message(sprintf("%.2f s", time))
  list(value = value, time = time)
}

pkgs <- unique(rownames(installed.packages(priority = c("base", "recommended"))))
pages <- step(sprintf("Reading the help pages of %d packages", length(pkgs)), {
  dbs <- lapply(pkgs, function(p) {
    message(".", appendLF = FALSE)
    tools::Rd_db(p)
  })
  message(" ", appendLF = FALSE)
  unlist(dbs, recursive = FALSE)
})$value

index <- step(sprintf("Indexing the words of %d pages", length(pages)), {
  words <- lapply(pages, function(rd) {
    text <- tolower(unlist(rd, use.names = FALSE))
    unique(unlist(strsplit(text, "[^a-z]+"), use.names = FALSE))
  })
  page <- rep(seq_along(words) - 1L, lengths(words))
  word <- unlist(words, use.names = FALSE)
  keep <- nzchar(word)
  # page ids arrive in order, so every posting list is sorted
  split(page[keep], word[keep])
})$value

n_pages <- length(pages)
# the parsed pages would make every garbage collection below slower
rm(pages)
invisible(gc())
postings <- sum(lengths(index))
widths <- step("Choosing the widths", eliasFanoWidth(index))
enc <- step("Encoding all lists in one call", eliasFanoCoding(index, widths$value))
H <- enc$value$H
L <- enc$value$L
l <- widths$value
dec <- step("Decoding every list", lapply(seq_along(index), function(k) {
  eliasFanoDecoding(H[[k]], L[[k]], l[k])
}))
same <- identical(lapply(index, as.double), stats::setNames(dec$value, names(index)))
if (!same) stop("a decoded list differs from its posting list")

# one encoding takes milliseconds: take the median of repeated calls, each after a collection
reps <- 15
enc_time <- step(sprintf("Timing %d more encodings", reps), stats::median(vapply(
  seq_len(reps),
  function(r) {
    invisible(gc())
    system.time(eliasFanoCoding(index, l))[["elapsed"]]
  },
  1
)))$value

ef_bits <- sum(lengths(H)) + sum(lengths(L))
deltas <- unlist(lapply(index, function(p) diff(c(0L, p))), use.names = FALSE)
xz_bits <- 8 * length(memCompress(writeBin(deltas, raw()), type = "xz"))
mps <- function(seconds) postings / seconds / 1e6

cat("\nInverted index of R's help pages\n")
cat(sprintf("  %-28s %d\n", "pages", n_pages))
cat(sprintf("  %-28s %d\n", "posting lists (words)", length(index)))
cat(sprintf("  %-28s %d\n", "postings", postings))
cat("\nSize                              bits   bits/posting\n")
row <- function(what, bits) {
  cat(sprintf("  %-26s %10.0f %14.2f\n", what, bits, bits / postings))
}
row("Elias-Fano H + L", ef_bits)
row("32-bit integers", 32 * postings)
row("xz of the deltas (32-bit)", xz_bits)
cat(sprintf(
  "\nThroughput: encode %.0f M postings/s (with widths %.0f), decode %.0f M postings/s\n",
  mps(enc_time), mps(enc_time + widths$time), mps(dec$time)
))
cat("Every decoded list is identical to its posting list.\n")
cat("(In R a logical vector stores each bit in 4 bytes; packBits() packs them to 1 bit.)\n")
