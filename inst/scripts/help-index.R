# An inverted index of R's own help pages, shared by demo("help-index"), the
# vignette and `make demo`: every word of the pages of the base and
# recommended packages mapped to the sorted ids (from 0) of the pages that
# contain it.

help_index <- function(packages = NULL) {
  if (is.null(packages)) {
    packages <- unique(rownames(utils::installed.packages(priority = c("base", "recommended"))))
  }
  pages <- unlist(lapply(packages, tools::Rd_db), recursive = FALSE)
  words <- lapply(pages, function(rd) {
    text <- tolower(unlist(rd, use.names = FALSE))
    unique(unlist(strsplit(text, "[^a-z]+"), use.names = FALSE))
  })
  page <- rep(seq_along(words) - 1L, lengths(words))
  word <- unlist(words, use.names = FALSE)
  keep <- nzchar(word)
  # page ids arrive in order, so every posting list is sorted
  index <- split(page[keep], word[keep])
  attr(index, "pages") <- sub("\\.Rd$", "", names(pages))
  index
}

# Bits and bytes per posting of each form of the index, and the file size of
# saveRDS() where there is a file.
index_sizes <- function(index, l = qorvex::eliasFanoWidth(index)) {
  lists <- unname(index)
  attributes(lists) <- NULL
  postings <- sum(lengths(lists))
  enc <- qorvex::eliasFanoCoding(lists, l)
  packed <- qorvex::eliasFanoIndex(lists, l)
  deltas <- unlist(lapply(lists, function(p) diff(c(0L, p))), use.names = FALSE)
  rds <- function(x) {
    path <- tempfile(fileext = ".rds")
    on.exit(unlink(path))
    saveRDS(x, path)
    file.size(path)
  }
  bytes <- function(x) as.numeric(utils::object.size(x))
  data.frame(
    form = c("integer list", "Elias-Fano H + L (logical)", "packed index", "xz of the deltas"),
    bits = c(32 * postings, sum(lengths(enc$H), lengths(enc$L)), 8 * length(attr(packed, "bits")),
      8 * length(memCompress(writeBin(deltas, raw()), type = "xz"))) / postings,
    memory = c(bytes(lists), bytes(enc), bytes(packed), NA) / postings,
    file = c(rds(lists), NA, rds(packed), NA)
  )
}

help_index_report <- function(index) {
  postings <- sum(lengths(index))
  l <- qorvex::eliasFanoWidth(index)
  sizes <- index_sizes(index, l)
  # the median of a few runs, each after a collection
  timed <- function(f) {
    stats::median(vapply(1:7, function(r) {
      invisible(gc())
      system.time(f())[["elapsed"]]
    }, 1))
  }
  enc_time <- timed(function() qorvex::eliasFanoCoding(index, l))
  ix_time <- timed(function() qorvex::eliasFanoIndex(index, l))
  ix <- qorvex::eliasFanoIndex(index, l)
  lists <- index
  attr(lists, "pages") <- NULL
  same <- identical(as.list(ix), lists)
  if (!same) stop("a list read back from the index differs from its posting list")

  cat("Inverted index of R's help pages\n")
  cat(sprintf("  %-28s %d\n", "pages", length(attr(index, "pages"))))
  cat(sprintf("  %-28s %d\n", "posting lists (words)", length(index)))
  cat(sprintf("  %-28s %d\n", "postings", postings))
  cat("\nSize per posting             bits   bytes in memory   saveRDS() file\n")
  for (i in seq_len(nrow(sizes))) {
    cat(sprintf(
      "  %-26s %6.2f %17s %16s\n", sizes$form[i], sizes$bits[i],
      if (is.na(sizes$memory[i])) "-" else sprintf("%.2f", sizes$memory[i]),
      if (is.na(sizes$file[i])) "-" else sprintf("%.0f kB", sizes$file[i] / 1e3)
    ))
  }
  cat(sprintf(
    "\nEncoding: %.0f M postings/s; building the packed index: %.0f M postings/s\n",
    postings / enc_time / 1e6, postings / ix_time / 1e6
  ))
  cat(sprintf("Pages with both 'linear' and 'model': %d\n",
    length(intersect(ix[["linear"]], ix[["model"]]))))
  cat("Every list read back from the packed index is identical to its posting list.\n")
  invisible(sizes)
}
