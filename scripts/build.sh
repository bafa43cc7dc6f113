#!/usr/bin/env bash
# Builds the program, the demo database and the tests.
#   scripts/build.sh              -> build/
#   scripts/build.sh --sanitize   -> build-asan/ (AddressSanitizer + UndefinedBehaviorSanitizer)
# Warnings are errors. Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

dir=build
options=(-DINVOICE_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
for arg in "$@"; do
  case "$arg" in
    --sanitize) dir=build-asan; options+=(-DINVOICE_SANITIZE=ON) ;;
    *) echo "usage: $0 [--sanitize]" >&2; exit 64 ;;
  esac
done

"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/$dir" -G Ninja "${options[@]}" >/dev/null
cmake --build "$root/$dir"
