#!/usr/bin/env bash
# Runs the test suites of the installed qorvexcore and qorvex under valgrind,
# a test file per process (tools/valgrind.R); `bash tools/valgrind.sh
# qorvexcore` runs only the engine's.
set -euo pipefail
cd "$(dirname "$0")/.."
Rscript tools/valgrind.R "$@"
