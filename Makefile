# make demo: install what is missing, the engine qorvexcore and the package,
#   then encode and pack R's help index.
# make test: build both packages and run R CMD check --as-cran on each tarball
#   (qorvexcore first, then qorvex with that qorvexcore installed).
# A check without network cannot ask CRAN or a time server: CHECK_ENV turns
# those parts off, and a NOTE (such as that of a new submission) does not fail.
# Without qpdf the check of PDF sizes is skipped: neither package has a PDF.
# Installs go to the first library on .libPaths() if it is writable, else to
# the personal library R_LIBS_USER (tools/lib.R).
R ?= R
RSCRIPT ?= Rscript
PKG := qorvex
CORE := qorvexcore
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
CORE_VERSION := $(shell sed -n 's/^Version: *//p' $(CORE)/DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
CORE_TARBALL := $(CORE)_$(CORE_VERSION).tar.gz
CHECK_ENV := _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_REMOTE_=false \
  _R_CHECK_SYSTEM_CLOCK_=false

.PHONY: all demo test install deps bench sanitize valgrind docs clean

all: test

# R CMD check --as-cran reads README.md and NEWS.md with pandoc and PDFs with
# qpdf: as root, Debian's pandoc and qpdf are installed where they are missing.
deps:
	@missing=$$(for t in pandoc qpdf; do command -v $$t > /dev/null || echo $$t; done); \
	  if [ -n "$$missing" ] && [ "$$(id -u)" -eq 0 ] && command -v apt-get > /dev/null; then \
	    echo "Installing from the distribution:" $$missing; \
	    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $$missing; } \
	      > /dev/null 2>&1 || echo "Could not install" $$missing; \
	  fi
	$(RSCRIPT) tools/deps.R

install:
	@lib=$$($(RSCRIPT) tools/lib.R) && set -x && \
	  $(RSCRIPT) tools/deps.R --lib="$$lib" --imports && \
	  $(R) CMD INSTALL --preclean --library="$$lib" $(CORE) && \
	  $(R) CMD INSTALL --preclean --library="$$lib" .

demo: install
	$(RSCRIPT) -e 'demo("help-index", package = "qorvex", ask = FALSE, echo = FALSE)'

# check PKG TARBALL: R CMD check of the tarball, its status and test counts;
# fails on an ERROR or a WARNING.
define check
	@env $(CHECK_ENV) $$(command -v qpdf > /dev/null || echo _R_CHECK_DOC_SIZES_=false) \
	  $(R) CMD check --as-cran --no-manual $(2); status=$$?; \
	  grep -E '^Status:' $(1).Rcheck/00check.log; \
	  printf '%s: ' $(1); $(RSCRIPT) tools/test-counts.R $(1).Rcheck/tests; \
	  if [ $$status -ne 0 ] || grep -Eq '^Status:.*(ERROR|WARNING)' $(1).Rcheck/00check.log; then \
	    echo 'R CMD check of $(1) gave an ERROR or a WARNING'; exit 1; fi
endef

test: deps
	$(R) CMD build --no-manual $(CORE)
	$(call check,$(CORE),$(CORE_TARBALL))
	@lib=$$($(RSCRIPT) tools/lib.R) && set -x && \
	  $(R) CMD INSTALL --library="$$lib" $(CORE_TARBALL)
	$(R) CMD build --no-manual .
	$(call check,$(PKG),$(TARBALL))
	@for p in $(CORE) $(PKG); do \
	  grep -E '^Status:' $$p.Rcheck/00check.log | sed "s/^/$$p /"; \
	  printf '%s: ' $$p; $(RSCRIPT) tools/test-counts.R $$p.Rcheck/tests; done

bench: install
	$(RSCRIPT) tools/deps.R bench bit64 Matrix qs2 fst
	$(RSCRIPT) bench/bench.R
	$(RSCRIPT) bench/index.R
	$(RSCRIPT) bench/queries.R
	$(RSCRIPT) bench/file.R
	$(RSCRIPT) bench/engine.R
	$(RSCRIPT) bench/build.R
	$(RSCRIPT) bench/read.R
	$(RSCRIPT) bench/native-queries.R
	$(RSCRIPT) bench/file-queries.R
	$(RSCRIPT) bench/size.R

sanitize: deps
	bash tools/sanitize.sh

valgrind: install
	bash tools/valgrind.sh

docs:
	$(RSCRIPT) -e 'roxygen2::roxygenise("$(CORE)", load_code = roxygen2::load_installed)'
	$(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

clean:
	rm -rf $(PKG)_*.tar.gz $(PKG).Rcheck src/*.o src/*.so
	rm -rf $(CORE)_*.tar.gz $(CORE).Rcheck $(CORE)/src/*.o $(CORE)/src/*.so
