#!/usr/bin/env bash
# Installs the Debian packages that invoice needs, and does nothing when they are all there.
#   scripts/install-deps.sh          everything: build, run, test, fuzz
#   scripts/install-deps.sh --demo   only what building and running the program needs
#   scripts/install-deps.sh --package  that and what packing it as a .deb needs (scripts/package.sh)
#   scripts/install-deps.sh --bench  that and the benchmark's yardsticks (scripts/bench.sh)
# Installing needs root: run as root, or as a user who may use sudo (asked for only when a
# package is missing).
set -euo pipefail

# Building and running the program.
demo_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools
  libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libqt6printsupport6 qt6-qpa-plugins libqt6svg6
  libsqlite3-dev libpq-dev sqlite3 libcups2-dev
  unixodbc unixodbc-dev
  # The PDF's fonts are embedded as subsets (HarfBuzz's subsetter) of the files fontconfig
  # names; zlib compresses its pages.
  libharfbuzz-dev libfontconfig-dev zlib1g-dev
  fonts-arphic-uming fonts-arphic-ukai fonts-liberation2 fontconfig
  # The interface's translations: lrelease (and lupdate) make them; Qt's own, for its dialogs.
  qt6-l10n-tools qt6-translations-l10n
)
# The tests, the throwaway servers, the checks of what the program writes, and the fuzzers.
test_packages=(
  clang-format clang-tidy shellcheck
  # The four builds of the test command: a compiler cache kept across runs and clones, a fast
  # linker.
  ccache mold
  postgresql postgresql-client odbc-postgresql
  poppler-utils xvfb xauth
  # The throwaway print server of the tests (scripts/with-cups.sh): cupsd, lpstat, pdftopdf;
  # cups-pdf brings the PDF printer tools the queues are modelled on.
  cups cups-client cups-filters printer-driver-cups-pdf
  # script(1): a terminal for the batch progress test.
  bsdutils
  # qpdf checks the structure of the PDFs the program writes; script(1) gives a program a
  # terminal.
  qpdf bsdutils
  # Desktops with printing have URW's fonts, and with them "Symbol" is Standard Symbols PS;
  # the tests draw metafile text in Symbol with them there.
  fonts-urw-base35
  desktop-file-utils librsvg2-bin man-db groff-base dpkg-dev
  # The checks of the package and of its desktop files (tests/install/).
  lintian appstream shared-mime-info
  # gio opens a saved page file by its type, as a file manager does.
  libglib2.0-bin
  # The end-to-end tests of the window: X input, a window manager, the accessibility bus.
  xdotool x11-utils openbox dbus-daemon dbus-bin at-spi2-core
  python3 python3-xlib python3-pyatspi gir1.2-atspi-2.0
  # The amount rule built for arm64 and run there under emulation.
  g++-aarch64-linux-gnu qemu-user
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
)

# Packing the program as a .deb: dpkg-buildflags and dpkg-shlibdeps, and file(1), which CPack
# uses to find the programs whose libraries dpkg-shlibdeps reads.
package_packages=(dpkg-dev file)

# The benchmark's yardstick of the whole job: a Python ReportLab script (bench/).
bench_packages=(python3 python3-reportlab)

packages=("${demo_packages[@]}")
case "${1:-}" in
  --demo) ;;
  --package) packages+=("${package_packages[@]}") ;;
  --bench) packages+=("${bench_packages[@]}") ;;
  "") packages+=("${package_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [--demo|--package|--bench]" >&2; exit 64 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "$0: these Debian packages are missing and installing them needs root: ${missing[*]}" >&2
    echo "$0: run this command as root, or install sudo" >&2
    exit 1
  fi
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
