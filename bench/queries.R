# Benchmarks of the queries on the packed index against decoding the sets
# and base R on them, all measured with bench in one process: 1e5 queries in
# one call on a set of 1e7 values, one query on sets of 1e3 and 1e7 values,
# AND of a short and a long set, and AND and OR queries on the help-page
# index. Every answer is checked against its base R expression first. Writes
# bench/queries-results.md.
suppressPackageStartupMessages(library(qorvex))
source(file.path("inst", "scripts", "help-index.R"))
fmt <- function(x, d = 2) formatC(x, format = "f", digits = d)
marks <- function(...) {
  m <- bench::mark(..., check = FALSE, min_iterations = 5, filter_gc = FALSE)
  list(
    time = stats::setNames(as.numeric(m$median), names(list(...))),
    mem = stats::setNames(as.numeric(m$mem_alloc), names(list(...)))
  )
}
rows <- list()
add <- function(measure, ratio, target) {
  rows[[length(rows) + 1L]] <<- data.frame(measure = measure, ratio = fmt(ratio, 3), target = target)
}

# One set of 1e7 values below 2^40 ------------------------------------------
set.seed(1)
v <- floor(sort(stats::runif(1e7, 0, 2^40)))
build <- marks(build = eliasFanoIndex(list(v)))
ix <- eliasFanoIndex(list(v))
sample_share <- bench::mark(qorvex:::index_samples(ix, 1e7), iterations = 3)$median /
  build$time[["build"]]
j <- sample.int(1e7, 1e5, TRUE)
q <- floor(stats::runif(1e5, 0, 2^40))
stopifnot(
  identical(eliasFanoSelect(ix, 1, j), v[j]),
  identical(eliasFanoRank(ix, 1, q), findInterval(q, v, left.open = TRUE)),
  identical(eliasFanoNext(ix, 1, q), v[findInterval(q, v, left.open = TRUE) + 1])
)
m <- marks(
  decode = ix[[1]], select = eliasFanoSelect(ix, 1, j), rank = eliasFanoRank(ix, 1, q),
  nxt = eliasFanoNext(ix, 1, q)
)
decode <- c(ms = 1e3 * m$time[["decode"]], mb = m$mem[["decode"]] / 2^20)
for (f in c("select", "rank", "nxt")) {
  name <- c(select = "eliasFanoSelect", rank = "eliasFanoRank", nxt = "eliasFanoNext")[[f]]
  add(sprintf("1e5 `%s()` / `ix[[i]]`, time", name), m$time[[f]] / m$time[["decode"]], "<= 0.2")
  add(sprintf("1e5 `%s()` / `ix[[i]]`, memory", name), m$mem[[f]] / m$mem[["decode"]], "<= 0.1")
}

# One query on 1e3 and on 1e7 values -----------------------------------------
small <- eliasFanoIndex(list(floor(sort(stats::runif(1e3, 0, 2^40)))))
one <- bench::mark(
  big = eliasFanoNext(ix, 1, q[1]), small = eliasFanoNext(small, 1, q[1]),
  check = FALSE, min_iterations = 200
)
one <- stats::setNames(as.numeric(one$median), c("big", "small"))
add("one `eliasFanoNext()`: 1e7 values / 1e3 values", one[["big"]] / one[["small"]], "<= 2")

# AND of 100 values and 1e7 -------------------------------------------------
pair <- eliasFanoIndex(list(a = sort(sample(v, 100)), b = v))
stopifnot(identical(eliasFanoAnd(pair, c("a", "b")), sort(intersect(pair[["a"]], pair[["b"]]))))
m <- marks(and = eliasFanoAnd(pair, c("a", "b")), base = intersect(pair[["a"]], pair[["b"]]))
add("AND of 100 and 1e7 values / `intersect(ix[[a]], ix[[b]])`", m$time[["and"]] / m$time[["base"]], "<= 0.1")

# The help-page index ------------------------------------------------------
help <- help_index()
lists <- help
attributes(lists) <- list(names = names(help))
hx <- eliasFanoIndex(lists)
bare <- eliasFanoIndex(unname(lists))
postings <- sum(lengths(lists))
per_posting <- as.numeric(utils::object.size(bare)) / postings
words <- names(lists)
frequent <- words[order(-lengths(lists))][1:1000]
query_sets <- list(
  "random words" = function() lapply(1:1000, function(r) sample(words, sample(2:3, 1))),
  "among the 1000 most frequent words" = function() lapply(1:1000, function(r) sample(frequent, sample(2:3, 1)))
)
for (what in names(query_sets)) {
  set.seed(2)
  queries <- query_sets[[what]]()
  for (op in c("AND", "OR")) {
    f <- if (op == "AND") intersect else union
    ours <- if (op == "AND") function() eliasFanoAnd(hx, queries) else function() eliasFanoOr(hx, queries)
    want <- lapply(queries, function(w) sort(unique(Reduce(f, lists[w]))))
    stopifnot(identical(ours(), want))
    m <- marks(
      ours = ours(),
      packed = lapply(queries, function(w) Reduce(f, hx[w])),
      plain = lapply(queries, function(w) Reduce(f, lists[w]))
    )
    add(sprintf("1,000 %s queries, %s / `Reduce()` on the packed index", op, what),
      m$time[["ours"]] / m$time[["packed"]], "<= 1")
    add(sprintf("1,000 %s queries, %s / `Reduce()` on the list", op, what),
      m$time[["ours"]] / m$time[["plain"]], "<= 3")
  }
}

table <- do.call(rbind, rows)
sample_bytes <- as.numeric(utils::object.size(attr(ix, "samples"))) / 1e7
lines <- c(
  "# Queries on the packed index", "",
  "Measured by `bench/queries.R` with the bench package in one R process (medians;",
  "memory is bench's `mem_alloc`, the R memory each call allocates).", "",
  "| measure | ratio | target |", "|---|---:|---:|",
  sprintf("| %s | %s | %s |", table$measure, table$ratio, table$target), "",
  sprintf(paste(
    "One set of 1e7 values below 2^40: decoding it takes %s ms and allocates %s MB;",
    "building its index takes %s ms, of which its skip samples take %s; the samples",
    "take %s bytes per value."
  ), fmt(decode[["ms"]], 0), fmt(decode[["mb"]], 0), fmt(1e3 * build$time[["build"]], 0),
  sprintf("%.0f%%", 100 * sample_share), fmt(sample_bytes, 3)),
  "",
  sprintf(paste(
    "Help-page index (%d sets, %d postings): %s bytes per posting with its samples",
    "slot (no set is over 4 kB, so none is sampled)."
  ), length(lists), postings, fmt(per_posting, 4)),
  ""
)
writeLines(lines, file.path("bench", "queries-results.md"))
cat(lines, sep = "\n")
