#!/usr/bin/env bash
# Builds invoice. Installs missing Debian packages first.
#   scripts/build.sh              -> build/ : the program, the demo database, tests, benchmark
#   scripts/build.sh --sanitize   -> build-asan/ : the same with AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/build.sh --demo       -> build/ : only the program and the demo database
#   scripts/build.sh --long-double-64 -> build-ld64/ : the program and its money tests with
#                                    -mlong-double-64, the 64-bit floating types MSVC and Apple have
# Warnings are errors.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=as-user.sh
. "$root/scripts/as-user.sh"

# The configurations are CMakePresets.json's; --demo and --long-double-64 vary the dev one.
dir=build
preset=dev
options=()
deps=()
targets=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) dir=build-asan; preset=asan ;;
    --demo) deps=(--demo); options+=(-DINVOICE_BUILD_TESTS=OFF); targets=(--target invoice demo_db) ;;
    --long-double-64)
      dir=build-ld64
      options+=(-B "$root/build-ld64" -DCMAKE_CXX_FLAGS=-mlong-double-64)
      targets=(--target invoice demo_db assembly_tests amountrule_check app_tests)
      ;;
    *) echo "usage: $0 [--sanitize] [--demo] [--long-double-64]" >&2; exit 64 ;;
  esac
done

"$root/scripts/install-deps.sh" "${deps[@]}"
continue_as_invoking_user "$0" "$@"
require_writable "$root/$dir"
(cd "$root" && cmake --preset "$preset" "${options[@]}" >/dev/null)
cmake --build "$root/$dir" "${targets[@]}"
