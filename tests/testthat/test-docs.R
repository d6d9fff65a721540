test_that("every exported function is called in an example of the help pages", {
  db <- tools::Rd_db("qorvex")
  skip_if(length(db) == 0L, "no help pages installed")
  examples <- unlist(lapply(db, function(rd) {
    ex <- rd[vapply(rd, function(x) identical(attr(x, "Rd_tag"), "\\examples"), NA)]
    paste(unlist(ex), collapse = "")
  }))
  called <- unlist(lapply(examples, function(text) all.names(parse(text = text))))
  exports <- getNamespaceExports("qorvex")
  # the classes and the show() method are documented, not called
  functions <- exports[!grepl("^[.]__", exports) & exports != "show"]
  expect_identical(setdiff(functions, called), character(0))
})
