#!/usr/bin/env bash
# The test command. Installs what is missing, then runs every stage even when an earlier one
# fails: the plain build, the AddressSanitizer + UndefinedBehaviorSanitizer build, every test
# of both (each against its own throwaway PostgreSQL server with an ODBC data source and its
# own throwaway CUPS server with PDF queues, both stopped afterwards), the source checks
# (formatting, clang-tidy), and a short run of the picture
# fuzzers. Prints a summary of all stages and exits non-zero when any failed. Run it as root or
# as a user who may use sudo; the builds stay the user's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=as-user.sh
. "$root/scripts/as-user.sh"

"$root/scripts/install-deps.sh"
continue_as_invoking_user "$0" "$@"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d /tmp/invoice-runtime.XXXXXX)
  export XDG_RUNTIME_DIR
  trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

summary=()
failed=0
tests_passed=0
tests_failed=0
# stage NAME COMMAND...: runs one stage, keeps its outcome and time.
stage() {
  local name=$1 start status
  shift
  echo "== $name"
  start=$(date +%s)
  set +e
  "$@"
  status=$?
  set -e
  local took=$(($(date +%s) - start))
  if [ "$status" -eq 0 ]; then
    summary+=("$(printf '  passed  %-62s %4d s' "$name" "$took")")
  else
    summary+=("$(printf '  FAILED  %-62s %4d s  (status %d)' "$name" "$took" "$status")")
    failed=$((failed + 1))
  fi
  return "$status"
}
skipped() {
  summary+=("$(printf '  not run %-62s        (%s)' "$1" "$2")")
  failed=$((failed + 1))
}
# ctest BUILD TIMEOUT: every test of one build, counted for the closing line.
run_tests() {
  local log status
  log=$(mktemp)
  set +e
  "$root/scripts/with-cups.sh" "$root/scripts/with-pg.sh" \
    ctest --test-dir "$root/$1" --output-on-failure --timeout "$2" \
    2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  rm -f "$log"
  if [ -n "$line" ]; then
    local bad total
    bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    tests_failed=$((tests_failed + bad))
    tests_passed=$((tests_passed + total - bad))
  fi
  return "$status"
}

if stage "build (plain)" "$root/scripts/build.sh"; then
  stage "tests (plain build)" run_tests build 300 || true
  stage "source checks (clang-format, clang-tidy)" "$root/scripts/check-sources.sh" || true
else
  skipped "tests (plain build)" "the build failed"
  skipped "source checks (clang-format, clang-tidy)" "the build failed"
fi
# The money arithmetic built with -mlong-double-64: the amount rule and the totals,
# through the program too.
ld64_tests() {
  local build=$root/build-ld64/tests
  FONTCONFIG_FILE=$build/fonts.conf "$build/assembly_tests" --gtest_brief=1 &&
    "$build/amountrule_check" compare 10000000 20261213 &&
    FONTCONFIG_FILE=$build/fonts.conf "$build/app_tests" --gtest_brief=1 \
      --gtest_filter='Binary.TheTotalsAreTheSumsOfThePrintedLines:Binary.AQuantityPrinted*:Binary.TheAmountInWords*'
}
if stage "build (-mlong-double-64)" "$root/scripts/build.sh" --long-double-64; then
  stage "money tests (-mlong-double-64)" ld64_tests || true
else
  skipped "money tests (-mlong-double-64)" "the build failed"
fi
if stage "build (AddressSanitizer + UndefinedBehaviorSanitizer)" "$root/scripts/build.sh" --sanitize; then
  stage "tests (AddressSanitizer + UndefinedBehaviorSanitizer build)" run_tests build-asan 600 || true
else
  skipped "tests (AddressSanitizer + UndefinedBehaviorSanitizer build)" "the build failed"
fi
# A short bounded run of every picture fuzzer after replaying the inputs that once broke them:
# a fixed number of executions from a fixed seed, so that a run is repeatable. The long runs:
# FUZZ_RUNS=1000000 scripts/fuzz.sh.
runs=${INVOICE_FUZZ_RUNS:-20000}
stage "fuzzing the picture readers ($runs executions each)" \
  env FUZZ_RUNS="$runs" FUZZ_SEED="${INVOICE_FUZZ_SEED:-1}" "$root/scripts/fuzz.sh" || true

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
echo "tests: $tests_passed passed, $tests_failed failed"
if [ "$failed" -ne 0 ]; then
  echo "$failed stage(s) did not pass"
  exit 1
fi
