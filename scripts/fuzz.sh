#!/usr/bin/env bash
# Fuzzes the picture readers: builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/, replays the regression inputs kept in
# fuzz/regressions/<target>/, then runs each target for SECONDS (60 by default) on a corpus
# seeded with those inputs and with a copy of the shared test pictures, when they are there.
#   scripts/fuzz.sh [SECONDS]
# Environment:
#   FUZZ_RUNS=N         N executions per target instead of a time (the long runs:
#                       FUZZ_RUNS=1000000 scripts/fuzz.sh)
#   FUZZ_SEED=N         a fixed random seed, for repeatable runs
#   FUZZ_TARGETS="..."  the readers to fuzz (default: wmf emf bitmap icon)
#   FUZZ_BUILD_DIR      the build folder (default: build-fuzz)
# Inputs that break a target are left in <build folder>/artifacts/; the script then exits
# non-zero.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
read -r -a targets <<<"${FUZZ_TARGETS:-wmf emf bitmap icon}"

"$root/scripts/install-deps.sh"
(cd "$root" && cmake --preset fuzz -B "$build" >/dev/null)
cmake --build "$build" -j 2 --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

shared=$root/../shared/testdata/pictures
corpora=$(mktemp -d)
trap 'rm -rf "$corpora"' EXIT
mkdir -p "$build/artifacts"
status=0
for target in "${targets[@]}"; do
  fuzzer=$build/fuzz/fuzz_$target
  corpus=$corpora/$target
  mkdir -p "$corpus"
  regressions=$root/fuzz/regressions/$target
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    echo "== $target: regression inputs"
    "$fuzzer" -rss_limit_mb=2048 -timeout=5 "$regressions"/* || status=1
    cp "$regressions"/* "$corpus"/
  fi
  case $target in
    wmf) pattern='*.wmf' ;;
    emf) pattern='*.emf' ;;
    bitmap) pattern='*.bmp' ;;
    icon) pattern='*.ico' ;;
  esac
  if [ -d "$shared" ]; then
    find "$shared" -maxdepth 1 -name "$pattern" -exec cp {} "$corpus"/ \;
  fi
  if [ -n "${FUZZ_RUNS:-}" ]; then
    limit=(-runs="$FUZZ_RUNS")
    echo "== $target: $FUZZ_RUNS executions"
  else
    limit=(-max_total_time="$seconds")
    echo "== $target: $seconds seconds"
  fi
  if [ -n "${FUZZ_SEED:-}" ]; then
    limit+=(-seed="$FUZZ_SEED")
  fi
  "$fuzzer" "${limit[@]}" -max_len=65536 -rss_limit_mb=2048 -timeout=5 \
    -artifact_prefix="$build/artifacts/$target-" -print_final_stats=1 "$corpus" || status=1
done
exit $status
