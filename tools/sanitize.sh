#!/usr/bin/env bash
# Builds qorvex with AddressSanitizer and UndefinedBehaviorSanitizer into a
# temporary library, then runs the test suite, the hostile-input run and the
# gctorture run with the ASan runtime preloaded. Any sanitizer report aborts R
# and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cat > "$work/Makevars" <<MAKEVARS
CFLAGS = -g -O1 $flags
CXXFLAGS = -g -O1 $flags
CXX11FLAGS = -g -O1 $flags
CXX14FLAGS = -g -O1 $flags
CXX17FLAGS = -g -O1 $flags
LDFLAGS = $flags
MAKEVARS
mkdir "$work/lib"
top=$PWD
(cd "$work" && R CMD build --no-manual --no-build-vignettes "$top" > build.log 2>&1) ||
  { cat "$work/build.log"; exit 1; }
R_MAKEVARS_USER="$work/Makevars" R CMD INSTALL --no-test-load --library="$work/lib" \
  "$work"/qorvex_*.tar.gz > "$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
grep -q -- "-fsanitize=address" "$work/install.log" || { echo "not built with the sanitizers"; exit 1; }

asan=$(gcc -print-file-name=libasan.so)
run() {
  LD_PRELOAD="$asan" \
    ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" "$@"
}
echo "== test suite under ASan/UBSan"
run Rscript -e 'r <- as.data.frame(testthat::test_dir("tests/testthat", package = "qorvex",
  load_package = "installed", stop_on_failure = TRUE, reporter = "summary"))
  cat(sprintf("%d passed, %d failed\n", sum(r$nb) - sum(r$failed), sum(r$failed)))'
echo "== hostile inputs under ASan/UBSan"
R_MAX_VSIZE=1Gb run timeout 1800 Rscript tools/hostile.R
echo "== gctorture under ASan/UBSan"
run timeout 1800 Rscript tools/gctorture.R
