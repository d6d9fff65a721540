# make demo: install what is missing and the package, then encode and pack R's help index.
# make test: build the package and run R CMD check --as-cran on the tarball.
# A check without network cannot ask CRAN or a time server: CHECK_ENV turns
# those parts off, and a NOTE (such as that of a new submission) does not fail.
# Installs go to the first library on .libPaths() if it is writable, else to
# the personal library R_LIBS_USER (tools/lib.R).
R ?= R
RSCRIPT ?= Rscript
PKG := qorvex
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
CHECK_ENV := _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=false

.PHONY: all demo test install deps bench sanitize valgrind docs clean

all: test

# R CMD check --as-cran warns without qpdf (Debian's qpdf), installed here
# where apt-get can run.
deps:
	@command -v qpdf > /dev/null || [ "$$(id -u)" -ne 0 ] || \
	  { apt-get update -qq && apt-get install -y -qq qpdf; } > /dev/null 2>&1 || true
	@command -v qpdf > /dev/null || echo 'qpdf is missing: R CMD check --as-cran will give a WARNING'
	$(RSCRIPT) tools/deps.R

install:
	@lib=$$($(RSCRIPT) tools/lib.R) && set -x && \
	  $(RSCRIPT) tools/deps.R --lib="$$lib" --imports && \
	  $(R) CMD INSTALL --preclean --library="$$lib" .

demo: install
	$(RSCRIPT) -e 'demo("help-index", package = "qorvex", ask = FALSE, echo = FALSE)'

$(TARBALL): deps
	$(R) CMD build --no-manual .

test: $(TARBALL)
	@$(CHECK_ENV) $(R) CMD check --as-cran --no-manual $(TARBALL); status=$$?; \
	  grep -E '^Status:' $(PKG).Rcheck/00check.log; \
	  $(RSCRIPT) tools/test-counts.R $(PKG).Rcheck/tests; \
	  if [ $$status -ne 0 ] || grep -Eq '^Status:.*(ERROR|WARNING)' $(PKG).Rcheck/00check.log; then \
	    echo 'R CMD check gave an ERROR or a WARNING'; exit 1; fi

bench: install
	$(RSCRIPT) tools/deps.R bench bit64 Matrix
	$(RSCRIPT) bench/bench.R
	$(RSCRIPT) bench/index.R
	$(RSCRIPT) bench/queries.R
	$(RSCRIPT) bench/file.R

sanitize: deps
	bash tools/sanitize.sh

valgrind: install
	bash tools/valgrind.sh

docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

clean:
	rm -rf $(PKG)_*.tar.gz $(PKG).Rcheck src/*.o src/*.so
