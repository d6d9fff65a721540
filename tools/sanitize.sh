#!/usr/bin/env bash
# Builds the engine qorvexcore and qorvex with AddressSanitizer and
# UndefinedBehaviorSanitizer into a temporary library, then runs both test
# suites, the hostile-input run and the gctorture run with the ASan runtime
# preloaded. Any sanitizer report aborts R and fails the run.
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
asan=$(gcc -print-file-name=libasan.so)
run() {
  LD_PRELOAD="$asan" \
    ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:abort_on_error=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" "$@"
}
# the engine first: installing qorvex loads it, so with the ASan runtime
for pkg in qorvexcore qorvex; do
  dir=$top
  if [ "$pkg" = qorvexcore ]; then dir=$top/qorvexcore; fi
  (cd "$work" && R CMD build --no-manual --no-build-vignettes "$dir" > "build-$pkg.log" 2>&1) ||
    { cat "$work/build-$pkg.log"; exit 1; }
  ASAN_OPTIONS=detect_leaks=0 R_LIBS="$work/lib${R_LIBS:+:$R_LIBS}" R_MAKEVARS_USER="$work/Makevars" \
    LD_PRELOAD="$(if [ "$pkg" = qorvex ]; then echo "$asan"; fi)" \
    R CMD INSTALL --no-test-load --library="$work/lib" "$work/${pkg}"_[0-9]*.tar.gz \
    > "$work/install-$pkg.log" 2>&1 || { cat "$work/install-$pkg.log"; exit 1; }
  grep -q -- "-fsanitize=address" "$work/install-$pkg.log" ||
    { echo "$pkg is not built with the sanitizers"; exit 1; }
done
suite() {
  echo "== test suite of $1 under ASan/UBSan"
  run Rscript -e 'args <- commandArgs(TRUE)
    r <- as.data.frame(testthat::test_dir(args[2], package = args[1],
      load_package = "installed", stop_on_failure = TRUE, reporter = "summary"))
    cat(sprintf("%s: %d passed, %d failed\n", args[1], sum(r$nb) - sum(r$failed), sum(r$failed)))' \
    "$1" "$2"
}
suite qorvexcore qorvexcore/tests/testthat
suite qorvex tests/testthat
echo "== hostile inputs under ASan/UBSan"
R_MAX_VSIZE=1Gb run timeout 1800 Rscript tools/hostile.R
echo "== gctorture under ASan/UBSan"
run timeout 1800 Rscript tools/gctorture.R
