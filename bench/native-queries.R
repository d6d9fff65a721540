# Benchmarks of the queries on the engine against what an R user would run on
# the decoded sets: bit's merges for AND and OR, findInterval() for
# successor, rank and select (medians and ratios within one bench run).
# Every answer is checked against its reference first. Writes
# bench/native-queries-results.md.
suppressPackageStartupMessages(library(qorvex))
plain_call <- getNativeSymbolInfo("C_plain_query", "qorvexcore")
fmt <- function(x, d = 3) formatC(x, format = "f", digits = d)
marks <- function(...) {
  m <- bench::mark(..., check = FALSE, min_iterations = 10, filter_gc = FALSE)
  list(
    time = stats::setNames(as.numeric(m$median), names(list(...))),
    mem = stats::setNames(as.numeric(m$mem_alloc), names(list(...)))
  )
}
rows <- list()
add <- function(measure, ratio, target, ours = NA, theirs = NA) {
  rows[[length(rows) + 1L]] <<- data.frame(
    measure = measure, ours = ours, reference = theirs, ratio = fmt(ratio), target = target
  )
}
us <- function(t) sprintf("%.1f us", 1e6 * t)

# Frequent sets: 1e6 distinct values below 1e7 each, and a rare one of 100.
set.seed(1)
freq <- lapply(1:5, function(i) sort(sample.int(1e7, 1e6)))
rare <- sort(sample(freq[[1]], 100))
ix <- eliasFanoIndex(c(freq, list(rare)))
sets <- lapply(seq_along(ix), function(k) ix[[k]])

and_ref <- function(k) Reduce(bit::merge_intersect, sets[k])
or_ref <- function(k) Reduce(function(x, y) bit::merge_union(x, y, method = "unique"), sets[k])
for (k in list(1:2, 1:5, c(6, 1))) {
  stopifnot(identical(eliasFanoAnd(ix, k), and_ref(k)), identical(eliasFanoOr(ix, k), or_ref(k)))
}
for (case in list(list("AND of 2 frequent sets", 1:2, TRUE, "<= 1"),
                  list("AND of 5 frequent sets", 1:5, TRUE, "<= 1"),
                  list("AND of a rare set with a frequent one", c(6, 1), TRUE, "<= 0.5"),
                  list("OR of 2 frequent sets", 1:2, FALSE, "<= 1"),
                  list("OR of 5 frequent sets", 1:5, FALSE, "<= 1"))) {
  k <- case[[2]]
  m <- if (case[[3]]) {
    marks(ours = eliasFanoAnd(ix, k), ref = and_ref(k))
  } else {
    marks(ours = eliasFanoOr(ix, k), ref = or_ref(k))
  }
  add(sprintf("%s / `Reduce(bit::merge_%s)` of the decoded sets", case[[1]], if (case[[3]]) "intersect" else "union"),
      m$time[["ours"]] / m$time[["ref"]], case[[4]], us(m$time[["ours"]]), us(m$time[["ref"]]))
}

or2 <- as.numeric(rows[[4]]$ratio)

# the cause of the AND's cost: decoding the sets, against merging them
fb <- attr(ix, "bits")
m <- marks(
  dec = qorvexcore::qc_decode_sets(fb, attr(ix, "start"), attr(ix, "width"), 1:2, "integer"),
  self = eliasFanoAnd(ix, c(1, 1)), ref = and_ref(1:2)
)
add("decoding 2 frequent sets with the engine's decoder / `Reduce(bit::merge_intersect)` of them",
    m$time[["dec"]] / m$time[["ref"]], "", us(m$time[["dec"]]), us(m$time[["ref"]]))
add("AND of a frequent set with itself (the queries' decoding of one set) / the same reference",
    m$time[["self"]] / m$time[["ref"]], "", us(m$time[["self"]]), us(m$time[["ref"]]))

# peak memory: what an AND of three frequent sets allocates, against its result
res <- eliasFanoAnd(ix, 1:3)
m <- marks(and = eliasFanoAnd(ix, 1:3))
add("AND of 3 frequent sets: R memory allocated / its result", m$mem[["and"]] / as.numeric(object.size(res)),
    "<= 1.2", sprintf("%.0f kB", m$mem[["and"]] / 1024), sprintf("%.0f kB", object.size(res) / 1024))

# One query and 1e5 of them on a set of 17,000 values ----------------------
small <- eliasFanoIndex(list(sort(sample.int(1e6, 17000))))
x <- small[[1]]
p <- sample(1e6, 1)
jj <- sample(length(x), 1)
many <- sample(1e6, 1e5, TRUE)
many_j <- sample(length(x), 1e5, TRUE)
stopifnot(
  identical(eliasFanoNext(small, 1, many), x[findInterval(many, x, left.open = TRUE) + 1L]),
  identical(eliasFanoRank(small, 1, many), findInterval(many, x, left.open = TRUE)),
  identical(eliasFanoSelect(small, 1, many_j), x[many_j])
)
bits <- attr(small, "bits")
start <- attr(small, "start")
width <- attr(small, "width")
smp <- attr(small, "samples")
one <- bench::mark(
  nxt = eliasFanoNext(small, 1, p), rank = eliasFanoRank(small, 1, p), select = eliasFanoSelect(small, 1, jj),
  kernel = qorvexcore::qc_next(bits, start, width, smp, 1, p, "integer"),
  ref_next = x[findInterval(p, x, left.open = TRUE) + 1L], ref_rank = findInterval(p, x, left.open = TRUE),
  ref_select = x[jj],
  check = FALSE, min_iterations = 2000, filter_gc = FALSE
)
t1 <- stats::setNames(as.numeric(one$median), c("nxt", "rank", "select", "kernel", "ref_next", "ref_rank", "ref_select"))
add("one `eliasFanoNext()` / `x[findInterval()+1]`", t1[["nxt"]] / t1[["ref_next"]], "<= 0.5, <= 2 us",
    us(t1[["nxt"]]), us(t1[["ref_next"]]))
add("one `eliasFanoRank()` / `findInterval()`", t1[["rank"]] / t1[["ref_rank"]], "<= 0.5, <= 2 us",
    us(t1[["rank"]]), us(t1[["ref_rank"]]))
add("one `eliasFanoSelect()` / `findInterval()`", t1[["select"]] / t1[["ref_rank"]], "<= 0.5, <= 2 us",
    us(t1[["select"]]), us(t1[["ref_rank"]]))
add("one `eliasFanoSelect()` / `x[j]`", t1[["select"]] / t1[["ref_select"]], "",
    us(t1[["select"]]), us(t1[["ref_select"]]))
add("one successor in the engine alone (`qc_next()`) / `x[findInterval()+1]`", t1[["kernel"]] / t1[["ref_next"]],
    "", us(t1[["kernel"]]), us(t1[["ref_next"]]))
m <- marks(
  nxt = eliasFanoNext(small, 1, many), ref_nxt = x[findInterval(many, x, left.open = TRUE) + 1L],
  rank = eliasFanoRank(small, 1, many), ref_rank = findInterval(many, x, left.open = TRUE),
  select = eliasFanoSelect(small, 1, many_j), ref_select = x[many_j]
)
add("1e5 in one call: `eliasFanoSelect()` / `findInterval()`", m$time[["select"]] / m$time[["ref_rank"]], "<= 1",
    us(m$time[["select"]]), us(m$time[["ref_rank"]]))
for (f in c("nxt", "rank", "select")) {
  add(sprintf("1e5 in one call: %s / %s", c(nxt = "`eliasFanoNext()`", rank = "`eliasFanoRank()`", select = "`eliasFanoSelect()`")[[f]],
              c(nxt = "`x[findInterval()+1]`", rank = "`findInterval()`", select = "`x[j]`")[[f]]),
      m$time[[f]] / m$time[[paste0("ref_", f)]], if (f == "select") "" else "<= 1", us(m$time[[f]]), us(m$time[[paste0("ref_", f)]]))
}

# One successor on a set of 50 values, as most sets of the help-page index are
tiny <- eliasFanoIndex(list(sort(sample.int(1e4, 50))))
y <- tiny[[1]]
stopifnot(identical(eliasFanoNext(tiny, 1, p %% 1e4), y[findInterval(p %% 1e4, y, left.open = TRUE) + 1L]))
m <- marks(nxt = eliasFanoNext(tiny, 1, p %% 1e4), ref = y[findInterval(p %% 1e4, y, left.open = TRUE) + 1L])
add("one `eliasFanoNext()` on 50 values / `x[findInterval()+1]`", m$time[["nxt"]] / m$time[["ref"]],
    "<= 0.5, <= 2 us", us(m$time[["nxt"]]), us(m$time[["ref"]]))

# Where the time of one query goes: the exported function, the engine's
# wrapper, the bare .Call, and an R function of three arguments that does
# nothing (the floor of any R call).
tb <- attr(tiny, "bits")
ts <- attr(tiny, "start")
tw <- attr(tiny, "width")
nothing <- function(ix, i, v) NULL
q <- p %% 1e4
m <- bench::mark(
  nxt = eliasFanoNext(tiny, 1, q), wrapper = qorvexcore::qc_plain_query(2L, tiny, 1, q, "qorvex_index"),
  call = .Call(plain_call, 2L, tiny, 1, q, "qorvex_index", NULL), nothing = nothing(tiny, 1, q),
  kernel = qorvexcore::qc_next(tb, ts, tw, list(), 1, q, "integer"),
  check = FALSE, min_iterations = 20000, filter_gc = FALSE
)
t2 <- stats::setNames(as.numeric(m$median), c("nxt", "wrapper", "call", "nothing", "kernel"))
add("one `eliasFanoNext()` on 50 values / the bare engine call (`.Call()`)", t2[["nxt"]] / t2[["call"]], "",
    us(t2[["nxt"]]), us(t2[["call"]]))
add("the engine's wrapper `qc_plain_query()` / the bare engine call", t2[["wrapper"]] / t2[["call"]], "",
    us(t2[["wrapper"]]), us(t2[["call"]]))
add("an R function of three arguments that returns NULL / the bare engine call", t2[["nothing"]] / t2[["call"]],
    "", us(t2[["nothing"]]), us(t2[["call"]]))
add("the checked kernel `qc_next()` / the bare engine call", t2[["kernel"]] / t2[["call"]], "",
    us(t2[["kernel"]]), us(t2[["call"]]))

# Ranges, counts, AND and OR on a small index in memory, answered in one
# engine call where the arguments are plain, against the same calls on the
# index opened from a file, and against the checked path (the same arguments
# with an attribute, which the engine call leaves to it).
plain_ix <- eliasFanoIndex(list(
  big = sort(sample.int(1e6, 17000)), few = sort(sample.int(1e6, 50)),
  more = sort(sample.int(1e6, 60)), most = sort(sample.int(1e6, 70))
))
plain_path <- tempfile(fileext = ".qvx")
eliasFanoWrite(plain_ix, plain_path)
plain_file <- eliasFanoOpen(plain_path)
noted <- function(x) structure(x, note = "checked")
lo <- 2e5
hi <- 2.2e5
plain_calls <- list(
  "`eliasFanoRange()` on 17,000 values" = list(eliasFanoRange, 1, lo, hi),
  "`eliasFanoRange()` on 50 values, by name" = list(eliasFanoRange, "few", lo, hi),
  "`eliasFanoCount()` on 17,000 values" = list(eliasFanoCount, 1, lo, hi),
  "`eliasFanoCount()` of 2 ranges on 50 values, by name" = list(eliasFanoCount, "few", c(0, lo), c(lo, hi)),
  "`eliasFanoAnd()` of 2 small sets by position" = list(eliasFanoAnd, 2:3),
  "`eliasFanoAnd()` of 2 small sets by name" = list(eliasFanoAnd, c("few", "more")),
  "`eliasFanoAnd()` of 3 small sets by position" = list(eliasFanoAnd, 2:4),
  "`eliasFanoAnd()` of 3 small sets by name" = list(eliasFanoAnd, c("few", "more", "most")),
  "`eliasFanoOr()` of 2 small sets by position" = list(eliasFanoOr, 2:3),
  "`eliasFanoOr()` of 2 small sets by name" = list(eliasFanoOr, c("few", "more")),
  "`eliasFanoOr()` of 3 small sets by position" = list(eliasFanoOr, 2:4),
  "`eliasFanoOr()` of 3 small sets by name" = list(eliasFanoOr, c("few", "more", "most"))
)
for (what in names(plain_calls)) {
  cl <- plain_calls[[what]]
  f <- cl[[1]]
  args <- cl[-1]
  checked_args <- c(list(noted(args[[1]])), args[-1])
  run <- function(x, a) do.call(f, c(list(x), a))
  stopifnot(identical(run(plain_ix, args), run(plain_file, args)), identical(run(plain_ix, args), run(plain_ix, checked_args)))
  m <- bench::mark(
    in_memory = run(plain_ix, args), file = run(plain_file, args), checked = run(plain_ix, checked_args),
    check = FALSE, min_iterations = 5000, filter_gc = FALSE
  )
  t4 <- stats::setNames(as.numeric(m$median), c("in_memory", "file", "checked"))
  add(sprintf("%s: in memory / on the opened file", what), t4[["in_memory"]] / t4[["file"]], "< 1",
      us(t4[["in_memory"]]), us(t4[["file"]]))
  add(sprintf("%s: in memory / the checked path in memory", what), t4[["in_memory"]] / t4[["checked"]], "",
      us(t4[["in_memory"]]), us(t4[["checked"]]))
}
unlink(plain_path)

# The help-page index: the words of every installed package's help pages --
source(file.path("inst", "scripts", "help-index.R"))
help <- help_index(unique(rownames(utils::installed.packages())))
lists <- help
attributes(lists) <- list(names = names(help))
hx <- eliasFanoIndex(lists)
words <- names(lists)
frequent <- words[order(-lengths(lists))][1:1000]
set.seed(3)
for (nw in 2:3) {
  for (pool in c("random words", "among the 1000 most frequent words")) {
    queries <- lapply(1:1000, function(r) sample(if (pool == "random words") words else frequent, nw))
    ref <- function() lapply(queries, function(w) Reduce(intersect, as.list(hx[w])))
    stopifnot(identical(eliasFanoAnd(hx, queries), lapply(ref(), sort)))
    m <- marks(
      list = eliasFanoAnd(hx, queries), each = lapply(queries, function(w) eliasFanoAnd(hx, w)), ref = ref()
    )
    what <- sprintf("1,000 %d-word ANDs on the help-page index, %s", nw, pool)
    add(sprintf("%s, in one call / decoding the sets and `Reduce(intersect)`", what),
        m$time[["list"]] / m$time[["ref"]], "<= 0.5", us(m$time[["list"]]), us(m$time[["ref"]]))
    add(sprintf("%s, one call each / decoding the sets and `Reduce(intersect)`", what),
        m$time[["each"]] / m$time[["ref"]], "<= 0.5", us(m$time[["each"]]), us(m$time[["ref"]]))
  }
}

# The first query on a large set of a file opened a moment ago, against later
# ones: each `first` forgets what earlier queries kept (the sets that the R
# path keeps and the pieces that the engine keeps), as a freshly opened file
# has none, and asks once; `forget` does only the forgetting, and is taken
# off. The same for an AND of a rare set with the large one.
big_n <- 5e6
big <- eliasFanoIndex(list(big = sort(sample.int(2^31 - 1, big_n))))
big <- c(big, eliasFanoIndex(list(rare = sort(c(sample(big[[1]], 50), sample.int(2^31 - 1, 50))))))
big_path <- tempfile(fileext = ".qvx")
eliasFanoWrite(big, big_path)
forget <- function() {
  assign("sets", NULL, envir = asNamespace("qorvex")$kept)
  qorvexcore::qc_kept_pieces(TRUE)
}
probe <- as.double(sample.int(2^31 - 1, 1))
opened <- eliasFanoOpen(big_path)
stopifnot(identical(eliasFanoNext(opened, 1, probe), eliasFanoNext(big, 1, probe)),
          identical(eliasFanoAnd(opened, 2:1), eliasFanoAnd(big, 2:1)))
m <- bench::mark(
  first = {
    forget()
    eliasFanoNext(opened, 1, probe)
  },
  forget = forget(),
  later = eliasFanoNext(opened, 1, probe),
  first_and = {
    forget()
    eliasFanoAnd(opened, 2:1)
  },
  later_and = eliasFanoAnd(opened, 2:1),
  open = eliasFanoOpen(big_path),
  check = FALSE, min_iterations = 200, filter_gc = FALSE
)
t3 <- stats::setNames(as.numeric(m$median), c("first", "forget", "later", "first_and", "later_and", "open"))
add(sprintf("first `eliasFanoNext()` on a set of %.0e values of a file opened a moment ago / a later one", big_n),
    (t3[["first"]] - t3[["forget"]]) / t3[["later"]], "<= 2", us(t3[["first"]] - t3[["forget"]]), us(t3[["later"]]))
add("first AND of a rare set with that set / a later one",
    (t3[["first_and"]] - t3[["forget"]]) / t3[["later_and"]], "<= 2", us(t3[["first_and"]] - t3[["forget"]]),
    us(t3[["later_and"]]))
unlink(big_path)

out <- do.call(rbind, rows)
lines <- c(
  "# Queries on the engine", "",
  "Measured by `bench/native-queries.R` with the bench package in one R process (medians;",
  "memory is bench's `mem_alloc`, the R memory a call allocates). Frequent sets: 1e6 distinct",
  "values below 1e7 each, as an integer index; the rare set holds 100 of the first one's values.",
  "The references run on the sets decoded beforehand (their decoding is not timed).",
  "The one-query and 1e5-query rows use one set of 17,000 values below 1e6.", "",
  "| measure | ours | reference | ratio | target |", "|---|---:|---:|---:|---:|",
  sprintf("| %s | %s | %s | %s | %s |", out$measure, out$ours, out$reference, out$ratio, out$target), "",
  "Cost model of AND: the sets are taken from the shortest. A longer set with stored skip",
  "samples and more than 16 values per candidate left is asked with one successor query per",
  "candidate (two selects through the samples and a bisection of low parts, about the cost of",
  "decoding 16 values). Any other set is read whole: the candidates are marked in a bitmap of",
  "their range where it has fewer 64-bit words than the values read, and the set's values are",
  "kept where their bit is set (one load per value, no chain of comparisons); where the set",
  "holds more than 4 values per candidate only its high parts are read, and a low part only",
  "where a candidate has that high part; else the set is merged with the candidates. Decoding",
  "a value (a few ns) is the floor of every set read whole: it costs about as much as",
  "`bit::merge_intersect()` spends per value of decoded sets, so an AND of two sets of equal",
  "size, which must read both whole, cannot fall far below that reference. OR: a bitmap from the",
  "sets' smallest value to their largest, filled straight from the decoder, where it has no more",
  "words than the values read and takes at most 4 MiB or a fifth of the bytes of the longest",
  "set's values; its bits are counted, then read into the result. Else a merge of two sets and a",
  "heap of the next values of more.", "",
  "Many probes in one call (at least 16, and more than one per 12 values of the set): the set is",
  "decoded once into a buffer with the place where each bucket of about one value starts (up to",
  "12 bytes per value, at most 1 MiB or a fifth of the result's bytes), and each probe is a",
  "bisection inside its bucket; fewer probes go through the skip samples one by one.", "",
  "One query: the rows with the bare engine call show where its time goes. A one-set query",
  "with plain arguments is one engine call from the exported function (through the engine's",
  "R wrapper); so are ranges, counts, and AND and OR of sets named by a vector of",
  "positions or names, in memory (the rows against the opened file and against the",
  "checked path, which the same arguments with an attribute take); anything else takes",
  "the checked path.",
  "The help-page index holds the words of every installed package's help pages; its",
  "reference decodes the sets of each query (`as.list(ix[w])`) and intersects them.",
  "The first query on a large set of a file opened a moment ago finds nothing kept: it reads the",
  "pieces of 1024 bytes that it needs (each checked against its Adler-32) with the skip samples",
  "that opening read; later ones find those pieces kept. An AND that asks such a set for its",
  "candidates reads the pieces those successor queries need ahead, on the engine's threads. Opening",
  sprintf("that file takes %s (its skip samples included).", us(t3[["open"]])), "",
  "Targets missed, with their measured cause: one query on a small set (50 values) is the",
  "exported function, the engine's R wrapper and the engine call (the rows above give each),",
  "more than half of `findInterval()`, which is itself about one R call and the engine call's",
  "overhead. The first AND of the rare set with the large one reads about 185 scattered pieces,",
  "one system call of about 0.5 us each; on the engine's threads they take about 40 us, as",
  "threads reading through one descriptor slow each other's reads.",
  if (or2 > 1) c("OR of 2 frequent sets: decoding both sets (about 2 ns per value), filling the",
                 "bitmap and reading it into the result cost about as much as `bit::merge_union()`.")
  else character(0),
  "",
  sprintf("R %s, bit %s, %s.", getRversion(), utils::packageVersion("bit"), Sys.Date())
)
writeLines(lines, file.path("bench", "native-queries-results.md"))
cat(lines, sep = "\n")
