#!/usr/bin/env bash
# Checks the sources as CI does: every C++ file formatted as .clang-format says, the shell
# scripts clean of shellcheck's findings, CMakePresets.json readable, the program built without
# CUPS, and the program's sources clean of the clang-tidy checks in .clang-tidy (likely bugs,
# needless copies). Needs the plain build's compile_commands.json (scripts/build.sh makes it).
#   scripts/check-sources.sh
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
status=0

mapfile -t all < <(git ls-files '*.cpp' '*.h')
echo "clang-format: ${#all[@]} files"
if ! clang-format --dry-run -Werror "${all[@]}"; then
  echo "clang-format: the files above are not formatted; run clang-format -i on them"
  status=1
fi

mapfile -t shells < <(git ls-files 'scripts/*.sh' 'tests/*.sh' .ci/run)
echo "shellcheck: ${#shells[@]} files"
if ! shellcheck -x -P SCRIPTDIR "${shells[@]}"; then
  echo "shellcheck: findings above"
  status=1
fi

# The presets build what the scripts build.
if ! cmake --list-presets >/dev/null; then
  echo "CMakePresets.json: cmake cannot read it"
  status=1
fi

# The program builds without CUPS (-DINVOICE_WITH_CUPS=OFF), its print jobs then going through
# Qt's printer alone: the invoice executable and its modules compiled and linked in a build
# folder of its own, unoptimised to be quick, with no CUPS header in any of their objects and no
# libcups among the libraries they link.
nocups=$(mktemp -d /tmp/invoice-nocups.XXXXXX)
trap 'rm -rf "$nocups"' EXIT
echo "without CUPS: building the invoice executable"
if ! { cmake -S . -B "$nocups" -G Ninja -DCMAKE_BUILD_TYPE=None -DINVOICE_WITH_CUPS=OFF \
  -DINVOICE_WERROR=ON -DINVOICE_HARDEN=OFF -DINVOICE_BUILD_TESTS=OFF &&
  nice -n 19 cmake --build "$nocups" --target invoice -j 2; } >"$nocups/log" 2>&1; then
  tail -n 40 "$nocups/log"
  echo "without CUPS: the build failed"
  status=1
elif ninja -C "$nocups" -t deps | grep -q '/cups/'; then
  echo "without CUPS: a CUPS header is still included"
  status=1
elif cat <(readelf -d "$nocups/app/invoice") <(readelf -d "$nocups/app/windows.so") |
  grep -q 'NEEDED.*libcups'; then
  echo "without CUPS: the executable or its windows module still links libcups"
  status=1
fi

[ -f build/compile_commands.json ] || { echo "no build/compile_commands.json: run scripts/build.sh"; exit 1; }
mapfile -t program < <(git ls-files 'core/*.cpp' 'data/*.cpp' 'assembly/*.cpp' 'picture/*.cpp' \
  'report/*.cpp' 'preview/*.cpp' 'app/*.cpp')
echo "clang-tidy: ${#program[@]} files"
log=$(mktemp)
trap 'rm -f "$log"; rm -rf "$nocups"' EXIT
if ! printf '%s\n' "${program[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build --quiet >"$log" 2>&1; then
  grep -E '(warning|error): ' "$log" | sort -u
  echo "clang-tidy: findings above"
  status=1
fi
[ "$status" -eq 0 ] && echo "sources: formatted and clean"
exit "$status"
