#!/usr/bin/env bash
# Builds the Debian package build/invoice_VERSION_ARCH.deb: a release build of the program and
# the demo database in build-package/ (no tests), packed by CPack. Installs missing Debian
# packages first: only those the build and the packing need, not the test stack.
#   scripts/package.sh
#   INVOICE_PACKAGE_MAINTAINER="Name <address>" scripts/package.sh   the package's maintainer
#   sudo apt-get install ./build/invoice_*.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -gt 0 ]; then
  echo "usage: $0" >&2
  exit 64
fi

"$root/scripts/install-deps.sh" --package
dir="$root/build-package"
options=()
if [ -n "${INVOICE_PACKAGE_MAINTAINER:-}" ]; then
  options+=("-DINVOICE_PACKAGE_MAINTAINER=$INVOICE_PACKAGE_MAINTAINER")
fi
(cd "$root" && cmake --preset package "${options[@]}" >/dev/null)
cmake --build "$dir" -j2 --target invoice demo_db
rm -f "$dir"/invoice_*.deb
(cd "$dir" && cpack -G DEB)
mkdir -p "$root/build"
for deb in "$dir"/invoice_*.deb; do
  rm -f "$root"/build/invoice_*.deb
  cp "$deb" "$root/build/"
  echo "wrote build/$(basename "$deb")"
done
