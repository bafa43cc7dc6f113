#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user of it gets: the files,
# the desktop entry, the icon, the manual page, and the installed program printing a demo
# invoice to PDF without reaching the source or build tree. Runs the window test of
# tests/e2e/window_e2e.sh against the installed program too, when that script is there.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source=$1
build=$2
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
    fail "cmake --install failed: $(cat "$scratch/install.log")"

# Exactly these files, nothing of the tests, the benchmark or the libraries.
expected=$(LC_ALL=C sort <<EOF
./bin/invoice
./share/applications/invoice.desktop
./share/bash-completion/completions/invoice
./share/doc/invoice/README.md
./share/doc/invoice/changelog.Debian.gz
./share/doc/invoice/copyright
./share/doc/invoice/docs/admin-guide.md
./share/doc/invoice/docs/architecture.md
./share/doc/invoice/docs/preview.png
./share/doc/invoice/docs/user-guide.md
./share/icons/hicolor/scalable/apps/invoice.svg
./share/invoice/demo.sqlite
./share/invoice/translations/invoice_zh_TW.qm
./share/lintian/overrides/invoice
./share/man/man1/invoice.1.gz
./share/metainfo/org.example.invoice.metainfo.xml
./share/mime/packages/invoice.xml
$(installed_modules .)
EOF
)
installed=$(cd "$prefix" && find . -type f -o -type l | LC_ALL=C sort)
[ "$installed" = "$expected" ] ||
    fail "installed files differ:$(diff <(echo "$expected") <(echo "$installed") || true)"
[ -x "$prefix/bin/invoice" ] || fail "bin/invoice is not executable"
check_no_paths "$prefix/bin/invoice"
while read -r module; do
    check_no_paths "$prefix/$module"
done < <(installed_modules .)

binary="$prefix/bin/invoice"
version=$("$binary" --version) || fail "invoice --version failed"
help=$("$binary" --help) || fail "invoice --help failed"

# The desktop entry: valid, and its command and icon are the installed ones.
desktop="$prefix/share/applications/invoice.desktop"
desktop-file-validate "$desktop" || fail "invoice.desktop does not validate"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = "invoice %f" ] || fail "Exec is '$(entry Exec)', not the installed invoice %f"
[ "$(entry MimeType)" = "application/x-invoice-pages;" ] ||
    fail "MimeType is '$(entry MimeType)', not the page files'"

# The AppStream metadata validates (without the network), names the desktop entry and is of
# this version.
metainfo="$prefix/share/metainfo/org.example.invoice.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$scratch/appstream.log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$scratch/appstream.log")"
grep -qF '<launchable type="desktop-id">invoice.desktop</launchable>' "$metainfo" ||
    fail "the AppStream metadata does not launch invoice.desktop"
grep -qF "<release version=\"${version#invoice }\"" "$metainfo" ||
    fail "the AppStream metadata has no release $version"

# The MIME type of the page files: the shared MIME database takes it, by the magic at the start
# of the file and by the name *.ipf.
mkdir -p "$scratch/mime/packages"
cp "$prefix/share/mime/packages/invoice.xml" "$scratch/mime/packages/"
update-mime-database "$scratch/mime" >"$scratch/mime.log" 2>&1 ||
    fail "update-mime-database refuses the MIME type: $(cat "$scratch/mime.log")"
grep -qx 'application/x-invoice-pages' "$scratch/mime/types" || fail "no type x-invoice-pages"
grep -qa 'INVOICE-PAGES' "$scratch/mime/magic" || fail "the page files' magic is not in the database"
grep -qx 'application/x-invoice-pages:\*\.ipf' "$scratch/mime/globs" || fail "*.ipf is no page file"

# The bash completion: the options, --words' keywords, the printers of lpstat -e (a stand-in
# here) and saved page files as the argument.
mkdir -p "$scratch/bin" "$scratch/files"
cat >"$scratch/bin/lpstat" <<'EOF'
#!/bin/sh
[ "$1" = -e ] && printf 'office\nofficejet\nwarehouse\n'
EOF
chmod +x "$scratch/bin/lpstat"
touch "$scratch/files/a.ipf" "$scratch/files/b.pdf"
complete_words() {
    (cd "$scratch/files" && PATH="$scratch/bin:$PATH" bash -c '
        . "$1"; shift
        COMP_WORDS=(invoice "$@"); COMP_CWORD=$#
        _invoice
        printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' completion \
        "$prefix/share/bash-completion/completions/invoice" "$@")
}
[ "$(complete_words --con)" = $'--connection\n--connection-file' ] ||
    fail "completing --con gives: $(complete_words --con)"
[ "$(complete_words --printer off)" = $'office\nofficejet' ] ||
    fail "completing --printer off gives: $(complete_words --printer off)"
[ "$(complete_words --words '')" = $'auto\nauto-zh' ] || fail "completing --words gives: $(complete_words --words '')"
[ "$(complete_words '')" = a.ipf ] || fail "completing the argument gives: $(complete_words '')"
[ "$(entry Terminal)" = false ] || fail "Terminal is not false"
[ "$(entry Categories)" = "Office;Finance;" ] || fail "Categories are '$(entry Categories)'"
[ -f "$prefix/share/icons/hicolor/scalable/apps/$(entry Icon).svg" ] ||
    fail "Icon '$(entry Icon)' has no scalable icon"

# The icon: an SVG document that scales (a view box) and that librsvg draws.
icon="$prefix/share/icons/hicolor/scalable/apps/invoice.svg"
grep -q '<svg[^>]*xmlns="http://www.w3.org/2000/svg"' "$icon" || fail "the icon is no SVG document"
grep -q '<svg[^>]*viewBox=' "$icon" || fail "the icon has no viewBox, so it does not scale"
rsvg-convert -w 48 -h 48 -o "$scratch/icon.png" "$icon" || fail "librsvg cannot draw the icon"
[ "$(head -c 8 "$scratch/icon.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
    fail "the icon does not render to a PNG"

# The manual page: renders without a warning on a UTF-8 and on a plain ASCII terminal, through
# man and through groff; documents every option of --help; has the program's version; names the
# installed demo database.
page="$prefix/share/man/man1/invoice.1.gz"
gzip -t "$page" || fail "invoice.1.gz is not gzip-compressed"
for device in utf8 ascii; do
    warnings=$(zcat "$page" | groff -k -man -ww -T"$device" -z 2>&1) ||
        fail "groff -T$device failed on the manual page: $warnings"
    [ -z "$warnings" ] || fail "groff -T$device warns on the manual page: $warnings"
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >"$scratch/man.txt") ||
    fail "man -l failed: $warnings"
[ -z "$warnings" ] || fail "man -l warns: $warnings"
grep -q '^NAME' "$scratch/man.txt" || fail "the manual page has no NAME section"
for section in SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" "CONNECTION STRINGS" CONFIGURATION \
    ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section\$" "$scratch/man.txt" || fail "the manual page has no $section section"
done
options=$(sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' "$scratch/man.txt")
while read -r option; do
    grep -qE -- "^ {7}$option( |,|\$)" <<<"$options" ||
        fail "the manual page does not describe $option"
done < <(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
grep -qF "invoice ${version#invoice }" <(tail -n 1 "$scratch/man.txt") ||
    fail "the manual page is not of $version"
grep -qF "$prefix/share/invoice/demo.sqlite" "$scratch/man.txt" ||
    fail "the manual page does not name the installed demo database"

# The installed program, isolated: prints the demo invoice; the main window without a display
# says so in one line and exits 1.
check_isolation
check_language "$binary"
database="$prefix/share/invoice/demo.sqlite"
check_invoice "$binary" "$database" 6070054 1 H_CI6070054 PO-88123 323.67 "USD 949.32"
status=0
isolated timeout 60 "$binary" --connection "Provider=SQLite;Data Source=$database" \
    >"$scratch/out/window.out" 2>"$scratch/out/window.err" || status=$?
[ "$status" -eq 1 ] || fail "the main window without a display: exit status $status, not 1"
[ "$(wc -l <"$scratch/out/window.err")" -eq 1 ] ||
    fail "the main window without a display should say so in one line: $(cat "$scratch/out/window.err")"

# A first run without any configuration: the built-in connection fails; after the driver's text
# the installed program says where the string came from, where it is set, and the installed demo
# database's connection string, which then prints.
status=0
isolated "$binary" --invoice 6070054 --pdf "$scratch/out/first.pdf" \
    >"$scratch/out/first.out" 2>"$scratch/out/first.err" || status=$?
[ "$status" -eq 1 ] || fail "the first run without a connection: exit status $status, not 1"
sed -n 2p "$scratch/out/first.err" | grep -qF "the built-in one was used (the data source qd)" ||
    fail "the first run does not say the built-in string was used: $(cat "$scratch/out/first.err")"
demo_line=$(grep -F 'To try the demo database: --connection ' "$scratch/out/first.err") ||
    fail "the first run does not point to the demo database: $(cat "$scratch/out/first.err")"
[ "$demo_line" = "invoice: To try the demo database: --connection \"Provider=SQLite;Data Source=$database\"" ] ||
    fail "the demo database's connection string is not the installed one: $demo_line"

# The real window, driven under Xvfb by the window test, on the installed program.
e2e="$source/tests/e2e/window_e2e.sh"
if [ -f "$e2e" ]; then
    cp -r "$(dirname "$e2e")" "$scratch/e2e"
    status=0
    isolated bash "$scratch/e2e/window_e2e.sh" "$binary" "$database" || status=$?
    case $status in
        0) echo "window test on the installed program: passed" ;;
        77) echo "window test on the installed program: skipped (exit 77)" ;;
        *) fail "window test on the installed program: exit status $status" ;;
    esac
else
    echo "window test on the installed program: not run (no tests/e2e/window_e2e.sh)"
fi
echo "installed program: all checks passed"
