# An inverted index of R's help pages, Elias-Fano coded and packed by qorvex.
library(qorvex)
source(system.file("scripts", "help-index.R", package = "qorvex"))
index <- help_index()
help_index_report(index)
