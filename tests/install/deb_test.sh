#!/usr/bin/env bash
# Makes the Debian package of the build with CPack (from the build as it is, in a folder of its
# own) and checks its control fields and contents, and that the program extracted from it prints
# a demo invoice to PDF without reaching the source or build tree.
#   deb_test.sh SOURCE_DIR BUILD_DIR
# Exit status 77 (skipped) where dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail
source=$1
build=$2
for tool in dpkg-deb dpkg-shlibdeps cpack; do
    if ! command -v "$tool" >/dev/null; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package") \
    >"$scratch/cpack.log" 2>&1 || fail "cpack failed: $(cat "$scratch/cpack.log")"
shopt -s nullglob
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
deb=${debs[0]}
field() { dpkg-deb -f "$deb" "$1"; }

# Control fields: the name, the version of the program inside, the file name Debian tools
# expect, and the runtime packages.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
version=$("$root/usr/bin/invoice" --version) || fail "the packaged invoice --version failed"
[ "$(field Package)" = invoice ] || fail "Package is '$(field Package)'"
[ "invoice $(field Version)" = "$version" ] ||
    fail "Version $(field Version) is not the program's ($version)"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "invoice_$(field Version)_$(field Architecture).deb" ] ||
    fail "the package file is named $(basename "$deb")"
if [ -z "$(field Maintainer)" ] || [ -z "$(field Description)" ]; then
    fail "Maintainer or Description is empty"
fi

depends=$(field Depends)
names=$(tr ',|' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sed '/^$/d')
for needed in libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-qpa-plugins libqt6svg6 \
    fonts-arphic-uming fonts-arphic-ukai fonts-liberation2 unixodbc \
    libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6sql6 \
    libsqlite3-0 libpq5; do
    grep -qx -- "$needed" <<<"$names" || fail "Depends lacks $needed: $depends"
done
# Every name is a real package: the program runs on this machine, so each is installed here.
for name in $names; do
    dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' ||
        fail "Depends names $name, which is not an installed package here"
done

# Contents: these files under /usr, owned by root, with the usual modes.
listing=$(dpkg-deb -c "$deb")
files=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | LC_ALL=C sort)
expected="./usr/bin/invoice
./usr/share/applications/invoice.desktop
./usr/share/doc/invoice/README.md
./usr/share/icons/hicolor/scalable/apps/invoice.svg
./usr/share/invoice/demo.sqlite
./usr/share/man/man1/invoice.1.gz"
[ "$files" = "$expected" ] ||
    fail "package contents differ:$(diff <(echo "$expected") <(echo "$files") || true)"
awk '$2 != "root/root" { bad = bad " " $6 } END { if (bad) { print bad; exit 1 } }' \
    <<<"$listing" >/dev/null || fail "files not owned by root/root in the package"
while read -r mode _ _ _ _ path _; do
    case $mode:$path in
        d*:* | -rwxr-xr-x:./usr/bin/invoice | -rw-r--r--:./usr/share/*) ;;
        *) fail "$path has mode $mode" ;;
    esac
done <<<"$listing"

# The packaged program: stripped, no library path, and prints the two-page demo invoice.
binary="$root/usr/bin/invoice"
if readelf -S "$binary" | grep -q '\.debug_info'; then
    fail "the packaged program is not stripped"
fi
check_no_paths "$binary"
zcat "$root/usr/share/man/man1/invoice.1.gz" | grep -qF /usr/share/invoice/demo.sqlite ||
    fail "the packaged manual page does not name /usr/share/invoice/demo.sqlite"
check_isolation
check_invoice "$binary" "$root/usr/share/invoice/demo.sqlite" 6070061 2 H_CI6070061 \
    NH-2006-0711 "USD 14898.25"

echo "Debian package $(basename "$deb"): $(stat -c %s "$deb") bytes; all checks passed"
echo "Depends: $depends"
