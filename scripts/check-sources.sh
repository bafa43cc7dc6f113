#!/usr/bin/env bash
# Checks the sources as CI does: every C++ file formatted as .clang-format says, the shell
# scripts clean of shellcheck's findings, CMakePresets.json readable, and the program's sources
# clean of the clang-tidy checks in .clang-tidy (likely bugs, needless copies). Needs the plain build's compile_commands.json (scripts/build.sh makes it).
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

[ -f build/compile_commands.json ] || { echo "no build/compile_commands.json: run scripts/build.sh"; exit 1; }
mapfile -t program < <(git ls-files 'core/*.cpp' 'data/*.cpp' 'assembly/*.cpp' 'picture/*.cpp' \
  'report/*.cpp' 'preview/*.cpp' 'app/*.cpp')
echo "clang-tidy: ${#program[@]} files"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\n' "${program[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build --quiet >"$log" 2>&1; then
  grep -E '(warning|error): ' "$log" | sort -u
  echo "clang-tidy: findings above"
  status=1
fi
[ "$status" -eq 0 ] && echo "sources: formatted and clean"
exit "$status"
