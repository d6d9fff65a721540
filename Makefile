# make demo: install what is missing and the package, then encode and decode R's help index.
# make test: build the package and run R CMD check on the tarball.
R ?= R
RSCRIPT ?= Rscript
PKG := qorvex
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
CHECK_ENV := _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false

.PHONY: all demo test install deps bench sanitize valgrind docs clean

all: test

deps:
	$(RSCRIPT) tools/deps.R Rcpp testthat withr

install: deps
	$(R) CMD INSTALL --preclean .

demo: install
	$(RSCRIPT) tools/demo.R

$(TARBALL): deps
	$(R) CMD build --no-manual --no-build-vignettes .

test: $(TARBALL)
	$(CHECK_ENV) $(R) CMD check --no-manual $(TARBALL)
	@if grep -Eq '^Status:.*(ERROR|WARNING)' $(PKG).Rcheck/00check.log; then \
	  echo 'R CMD check gave an ERROR or a WARNING'; exit 1; fi
	@grep -E '^Status:' $(PKG).Rcheck/00check.log

bench: install
	$(RSCRIPT) tools/deps.R bench
	$(RSCRIPT) bench/bench.R

sanitize: deps
	bash tools/sanitize.sh

valgrind: install
	bash tools/valgrind.sh

docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

clean:
	rm -rf $(PKG)_*.tar.gz $(PKG).Rcheck src/*.o src/*.so
