#!/usr/bin/env bash
# Installs every Debian package that building, testing and running invoice needs.
# Skips the work when everything is already present. Must run as root (or via sudo).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-tools-dev-tools
  libqt6sql6 libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libqt6printsupport6 qt6-qpa-plugins
  libsqlite3-dev libpq-dev sqlite3
  postgresql postgresql-client
  unixodbc unixodbc-dev odbc-postgresql
  fonts-arphic-uming fonts-arphic-ukai fonts-liberation2 fontconfig
  poppler-utils xvfb xauth
  xdotool x11-utils openbox dbus-daemon dbus-bin at-spi2-core
  python3 python3-xlib python3-pyatspi gir1.2-atspi-2.0
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
)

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
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
