#!/usr/bin/env bash
# Builds the Debian package build/invoice_VERSION_ARCH.deb: a release build of the program and
# the demo database in build-package/ (no tests), packed by CPack. Installs missing Debian
# packages first.
#   scripts/package.sh
#   sudo apt-get install ./build/invoice_*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -gt 0 ]; then
  echo "usage: $0" >&2
  exit 64
fi

"$root/scripts/install-deps.sh"
dir="$root/build-package"
(cd "$root" && cmake --preset package >/dev/null)
cmake --build "$dir" -j2 --target invoice demo_db
rm -f "$dir"/invoice_*.deb
(cd "$dir" && cpack -G DEB)
mkdir -p "$root/build"
for deb in "$dir"/invoice_*.deb; do
  rm -f "$root"/build/invoice_*.deb
  cp "$deb" "$root/build/"
  echo "wrote build/$(basename "$deb")"
done
