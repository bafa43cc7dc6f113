#!/usr/bin/env bash
# Makes the Debian package of the build with CPack (from the build as it is, in a folder of its
# own) and checks its control fields and contents, its copyright file and changelog, what lintian
# finds in it, and that the program extracted from it prints a demo invoice to PDF without
# reaching the source or build tree.
#   deb_test.sh SOURCE_DIR BUILD_DIR
# Exit status 77 (skipped) where dpkg-deb or dpkg-shlibdeps is missing. lintian is part of the
# test stack (scripts/install-deps.sh): without it the test fails.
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

make_deb
field() { dpkg-deb -f "$deb" "$1"; }

# Control fields: the name, the version of the program inside, the file name Debian tools
# expect, and the runtime packages.
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
version=$("$root/usr/bin/invoice" --version) || fail "the packaged invoice --version failed"
[ "$(field Package)" = invoice ] || fail "Package is '$(field Package)'"
# The version is the program's and a Debian revision (the package is not Debian's own).
[[ "invoice $(field Version)" =~ ^"$version"-[0-9]+$ ]] ||
    fail "Version $(field Version) is not the program's ($version) and a Debian revision"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)'"
[ "$(basename "$deb")" = "invoice_$(field Version)_$(field Architecture).deb" ] ||
    fail "the package file is named $(basename "$deb")"
if [ -z "$(field Maintainer)" ] || [ -z "$(field Description)" ]; then
    fail "Maintainer or Description is empty"
fi
[ "$(field Section)" = office ] || fail "Section is '$(field Section)', not office"

depends=$(field Depends)
names=$(tr ',|' '\n' <<<"$depends" | sed -E 's/\(.*\)//; s/^ +//; s/ +$//' | sed '/^$/d')
for needed in libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc qt6-qpa-plugins libqt6svg6 \
    fonts-arphic-uming fonts-arphic-ukai fonts-liberation2 unixodbc \
    libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 libqt6sql6 \
    libsqlite3-0 libpq5 libcups2 libodbc2 libharfbuzz-subset0 libfontconfig1 zlib1g; do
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
expected=$(LC_ALL=C sort <<EOF
./usr/bin/invoice
./usr/share/applications/invoice.desktop
./usr/share/bash-completion/completions/invoice
./usr/share/doc/invoice/README.md
./usr/share/doc/invoice/changelog.Debian.gz
./usr/share/doc/invoice/copyright
./usr/share/doc/invoice/docs/admin-guide.md
./usr/share/doc/invoice/docs/architecture.md
./usr/share/doc/invoice/docs/preview.png
./usr/share/doc/invoice/docs/user-guide.md
./usr/share/icons/hicolor/scalable/apps/invoice.svg
./usr/share/invoice/demo.sqlite
./usr/share/invoice/translations/invoice_zh_TW.qm
./usr/share/lintian/overrides/invoice
./usr/share/man/man1/invoice.1.gz
./usr/share/metainfo/org.example.invoice.metainfo.xml
./usr/share/mime/packages/invoice.xml
$(installed_modules ./usr)
EOF
)
[ "$files" = "$expected" ] ||
    fail "package contents differ:$(diff <(echo "$expected") <(echo "$files") || true)"
awk '$2 != "root/root" { bad = bad " " $6 } END { if (bad) { print bad; exit 1 } }' \
    <<<"$listing" >/dev/null || fail "files not owned by root/root in the package"
while read -r mode _ _ _ _ path _; do
    case $mode:$path in
        d*:* | -rwxr-xr-x:./usr/bin/invoice | -rw-r--r--:./usr/share/* | -rw-r--r--:./usr/lib/*) ;;
        *) fail "$path has mode $mode" ;;
    esac
done <<<"$listing"

# The packaged program and its modules: stripped, no library path; the program prints the
# two-page demo invoice.
binary="$root/usr/bin/invoice"
while read -r file; do
    if readelf -S "$root/$file" | grep -q '\.debug_info'; then
        fail "the packaged $file is not stripped"
    fi
    check_no_paths "$root/$file"
done < <(echo ./usr/bin/invoice; installed_modules ./usr)
zcat "$root/usr/share/man/man1/invoice.1.gz" | grep -qF /usr/share/invoice/demo.sqlite ||
    fail "the packaged manual page does not name /usr/share/invoice/demo.sqlite"
# The copyright file: Debian's machine-readable format, the MIT licence under Debian's name for
# it (Expat) with the copyright line and the whole text of LICENSE.
copyright="$root/usr/share/doc/invoice/copyright"
[ "$(head -n 1 "$copyright")" = \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
    fail "the copyright file is not in the machine-readable format: $(head -n 1 "$copyright")"
grep -qx 'Files: \*' "$copyright" || fail "the copyright file has no Files: * paragraph"
grep -qx 'License: Expat' "$copyright" || fail "the copyright file does not name the licence"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" ||
    fail "the copyright file lacks the copyright line of LICENSE ($holder)"
# The text is the paragraph after the last "License: Expat", each line indented, " ." blank.
licence=$(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" }
    END { printf "%s", text }' "$copyright" | sed 's/^ \.$//; s/^ //')
[ "$licence" = "$(sed '1,/^Copyright (c)/d' "$source/LICENSE" | sed '1{/^$/d}')" ] ||
    fail "the licence text in the copyright file is not that of LICENSE"

# The changelog: compressed with gzip -9n (no name, no time stamp), an entry of this version.
changelog="$root/usr/share/doc/invoice/changelog.Debian.gz"
gzip -t "$changelog" || fail "changelog.Debian.gz is not gzip-compressed"
# The header: flags (byte 3) without a name, a time stamp (bytes 4 to 7) of zero.
[ "$(od -An -tx1 -j3 -N5 "$changelog" | tr -d ' \n')" = 0000000000 ] ||
    fail "changelog.Debian.gz holds a file name or time stamp (not gzip -n)"
zcat "$changelog" | head -n 1 | grep -qF "invoice ($(field Version)) " ||
    fail "the changelog's first entry is not of $(field Version): $(zcat "$changelog" | head -n 1)"

# The hardening flags of dpkg-buildflags are in the build of the program, and their marks in
# the program: relro, bind-now, the stack protector.
flags=$(grep -m1 -o '"command": "[^"]*app/main.cpp[^"]*"' "$build/compile_commands.json") ||
    fail "no compile command of app/main.cpp in $build/compile_commands.json"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security; do
    grep -qe " $flag " <<<"$flags" || fail "app/main.cpp is compiled without $flag: $flags"
done
elf=$(readelf -lW -dW --dyn-syms "$root/usr/bin/invoice")
grep -q GNU_RELRO <<<"$elf" || fail "the program has no relro"
grep -qE 'FLAGS.*BIND_NOW' <<<"$elf" || fail "the program has no bind-now"
grep -q __stack_chk_fail <<<"$elf" || fail "the program has no stack protector"

# lintian: no error, and none of the tags of a package without a licence, changelog, real
# maintainer address or the hardening flags.
command -v lintian >/dev/null ||
    fail "lintian is not installed (scripts/install-deps.sh installs it)"
findings=$(lintian -I --tag-display-limit 0 "$deb" 2>&1) || true
echo "lintian -I $(basename "$deb"):"
echo "${findings:-(nothing)}"
if grep -E '^E: ' <<<"$findings"; then
    fail "lintian finds errors in the package"
fi
for tag in no-copyright-file no-changelog bogus-mail-host hardening-no-fortify-functions \
    hardening-no-bindnow hardening-no-relro hardening-no-pie; do
    if grep -qE "^[A-Z]: invoice[^:]*: $tag( |\$)" <<<"$findings"; then
        fail "lintian finds $tag"
    fi
done

check_isolation
check_language "$binary"
check_invoice "$binary" "$root/usr/share/invoice/demo.sqlite" 6070061 2 H_CI6070061 \
    NH-2006-0711 "USD 14898.25"

echo "Debian package $(basename "$deb"): $(stat -c %s "$deb") bytes; all checks passed"
echo "Depends: $depends"
