#!/usr/bin/env bash
# Runs the test suites of the installed qorvexcore and qorvex under valgrind's
# memcheck; `bash tools/valgrind.sh qorvexcore` runs only the engine's. Invalid
# reads and writes and uses of uninitialised values make valgrind exit with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v valgrind > /dev/null || { echo "valgrind is not installed"; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# suite PACKAGE DIR: the tests in DIR of the installed PACKAGE under valgrind.
suite() {
  echo "== test suite of $1 under valgrind"
  local status=0
  R --vanilla --quiet \
    -d "valgrind --error-exitcode=1 --leak-check=no --track-origins=yes --log-file=$log" \
    -e "testthat::test_dir('$2', package = '$1', load_package = 'installed',
      stop_on_failure = TRUE, reporter = 'summary')" || status=$?
  grep -E "ERROR SUMMARY|Invalid|uninitialised" "$log" | sort | uniq -c || true
  if [ "$status" -ne 0 ]; then
    grep -A25 -E "Invalid|uninitialised" "$log" | head -60 || true
    exit "$status"
  fi
}
suite qorvexcore qorvexcore/tests/testthat
if [ "${1:-}" != qorvexcore ]; then
  suite qorvex tests/testthat
fi
