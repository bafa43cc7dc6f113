#!/usr/bin/env bash
# Installs what is missing, builds the plain and the sanitizer build, starts a throwaway
# PostgreSQL server (with an ODBC data source for it), runs every test of both builds against
# it, and stops the server again.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
"$root/scripts/build.sh" --sanitize

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The tests stop and start the server themselves, so they run one at a time.
"$root/scripts/with-pg.sh" bash -c '
  set -e
  echo "== tests (plain build)"
  ctest --test-dir "$1/build" --output-on-failure --timeout 300
  echo "== tests (AddressSanitizer + UndefinedBehaviorSanitizer build)"
  ctest --test-dir "$1/build-asan" --output-on-failure --timeout 600
' test-runner "$root"

# A short bounded run of every picture fuzzer (clang, AddressSanitizer + UndefinedBehaviorSanitizer),
# after replaying the inputs that once broke them: a fixed number of executions from a fixed seed,
# so that a run is repeatable. The long runs: FUZZ_RUNS=1000000 scripts/fuzz.sh.
echo "== fuzzing the picture readers (${INVOICE_FUZZ_RUNS:-20000} executions each)"
FUZZ_RUNS=${INVOICE_FUZZ_RUNS:-20000} FUZZ_SEED=${INVOICE_FUZZ_SEED:-1} "$root/scripts/fuzz.sh"
