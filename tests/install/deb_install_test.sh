#!/usr/bin/env bash
# Installs the Debian package of the build on this machine as a user would (dpkg, its triggers
# updating the MIME and desktop databases), prints a demo invoice with the installed program,
# opens a saved page file by its type as a file manager does (gio open, under an X server of its
# own) and checks that the preview shows its pages, then purges the package and checks that
# nothing of it is left.
#   deb_install_test.sh SOURCE_DIR BUILD_DIR MAKE_PAGE_FILE
# INVOICE_DEB=FILE takes that package (say, of scripts/package.sh) instead of packing the build.
# Needs root (or sudo without a password); skipped (77) otherwise, or where the package is
# already installed here (it is not ours to remove). With CI set, a missing right fails.
set -euo pipefail
source=$1
build=$2
make_page_file=$3
skip() {
    if [ -n "${CI:-}" ]; then
        echo "FAIL: $* (CI is set)" >&2
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}
if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
else
    skip "installing a package needs root or sudo without a password"
fi
for tool in dpkg cpack gio Xvfb xdpyinfo xdotool pdftotext; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
if dpkg-query -W -f='${Status}' invoice 2>/dev/null | grep -q 'ok installed'; then
    echo "SKIP: a package invoice is already installed on this machine; it is left alone"
    exit 77
fi
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

if [ -n "${INVOICE_DEB:-}" ]; then
    deb=$(readlink -f "$INVOICE_DEB")
else
    make_deb
fi
XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
export XDG_RUNTIME_DIR
installed=no
cleanup() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
    [ "$installed" = yes ] && "${as_root[@]}" dpkg --purge invoice >/dev/null 2>&1
    rm -rf "$scratch"
}
trap cleanup EXIT

"${as_root[@]}" dpkg -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    fail "dpkg -i $(basename "$deb") failed: $(cat "$scratch/dpkg.log")"
installed=yes
[ "$(command -v invoice)" = /usr/bin/invoice ] || fail "invoice is not /usr/bin/invoice on PATH"
check_invoice /usr/bin/invoice /usr/share/invoice/demo.sqlite 6070054 1 H_CI6070054 "USD 949.32"

# A saved page file: its type found by its name and, named otherwise, by its first bytes; the
# installed desktop entry is the program for that type.
pages="$scratch/out/6070061.ipf"
QT_QPA_PLATFORM=offscreen "$make_page_file" \
    "Provider=SQLite;Data Source=/usr/share/invoice/demo.sqlite" 6070061 "$pages" ||
    fail "the page file could not be made"
cp "$pages" "$scratch/out/saved-pages"
type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
[ "$(type_of "$pages")" = application/x-invoice-pages ] ||
    fail "6070061.ipf is of type '$(type_of "$pages")'"
[ "$(type_of "$scratch/out/saved-pages")" = application/x-invoice-pages ] ||
    fail "a page file without .ipf is of type '$(type_of "$scratch/out/saved-pages")'"
gio mime application/x-invoice-pages >"$scratch/mime.txt" 2>&1 || true
grep -q 'Default application for .application/x-invoice-pages.: invoice.desktop' \
    "$scratch/mime.txt" || fail "invoice.desktop is not the default for page files: $(cat "$scratch/mime.txt")"

# Opened as a double-click does: the preview of its two pages appears.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
[ -s "$scratch/display" ] || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
DISPLAY=":$(head -n 1 "$scratch/display")"
export DISPLAY
# An X server started at the same moment as another may lose its display's socket to it: a
# client must really get in before the page file is opened.
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || fail "no client gets into the X server on $DISPLAY"
# As from a desktop session: the program picks the X11 platform itself (the test command runs
# everything else on Qt's offscreen platform).
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY gio open "$pages" >"$scratch/open.log" 2>&1 ||
    fail "gio open failed: $(cat "$scratch/open.log")"
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Print Preview - 6070061$' |
    head -n 1) || true
[ -n "$window" ] || fail "no preview of 6070061.ipf appeared: $(cat "$scratch/open.log")"
app_pid=$(xdotool getwindowpid "$window")
tr '\0' ' ' <"/proc/$app_pid/cmdline" | grep -qF "/usr/bin/invoice $pages" ||
    grep -qaF "$pages" "/proc/$app_pid/cmdline" ||
    fail "the preview is not the installed invoice with the file: $(tr '\0' ' ' <"/proc/$app_pid/cmdline")"
xdotool windowfocus --sync "$window" key Escape
for _ in $(seq 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "Escape did not close the preview"
app_pid=

# Purged: no file of the package, and no program for page files.
"${as_root[@]}" dpkg --purge invoice >"$scratch/purge.log" 2>&1 ||
    fail "dpkg --purge failed: $(cat "$scratch/purge.log")"
installed=no
if dpkg-query -W -f='${Status}' invoice 2>/dev/null | grep -q 'installed'; then
    fail "invoice is still installed after the purge"
fi
for path in /usr/bin/invoice /usr/share/invoice /usr/share/doc/invoice \
    /usr/share/applications/invoice.desktop /usr/share/mime/packages/invoice.xml; do
    [ ! -e "$path" ] || fail "$path is left after the purge"
done
gio mime application/x-invoice-pages 2>&1 | grep -q invoice.desktop &&
    fail "invoice.desktop is still the program for page files after the purge"
echo "installed, printed, opened a page file by its type and purged $(basename "$deb")"
