library(testthat)
library(qorvexcore)

test_check("qorvexcore")
