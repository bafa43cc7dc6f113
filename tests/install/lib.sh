# shellcheck shell=bash
# Shared by the installation tests (sourced): a scratch folder, runs of an installed program
# that can reach neither the source nor the build tree, and the check of a printed invoice.
# Needs $source and $build (the source and build trees) set before it is sourced.

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

source=$(readlink -f "$source")
build=$(readlink -f "$build")

scratch=$(mktemp -d "${TMPDIR:-/tmp}/invoice-install.XXXXXX")
scratch=$(readlink -f "$scratch")
trap 'rm -rf "$scratch"' EXIT
case "$scratch/" in
    "$source"/* | "$build"/*) fail "the scratch folder $scratch lies in the source or build tree" ;;
esac
mkdir -p "$scratch/home" "$scratch/tmp" "$scratch/out"

# The trees to hide, the innermost first (the build tree is often inside the source tree).
hidden=$(printf '%s\n' "$build" "$source" | awk '{ print length, $0 }' | sort -rn | cut -d' ' -f2-)

# A mount namespace of our own, where an empty read-only folder is laid over each hidden tree.
if [ "$(id -u)" -eq 0 ] && unshare --mount true 2>/dev/null; then
    namespace=(unshare --mount)
elif unshare --user --map-root-user --mount true 2>/dev/null; then
    namespace=(unshare --user --map-root-user --mount)
else
    namespace=()
    echo "NOTE: no mount namespace can be made here; the source and build trees stay visible" >&2
fi

# isolated COMMAND...: runs COMMAND in the scratch home with a clean environment (no display,
# no Qt or library paths) and, where a namespace can be made, with the source and build trees
# hidden, so that a file the program would read from them is missing.
isolated() {
    local -a mountpoints=()
    [ ${#namespace[@]} -gt 0 ] && mapfile -t mountpoints <<<"$hidden"
    # shellcheck disable=SC2016 # the inner script expands its own arguments
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$scratch/home" TMPDIR="$scratch/tmp" \
        LANG=C.UTF-8 "${namespace[@]}" bash -c '
            set -e
            while [ "$1" != -- ]; do
                mount -t tmpfs -o ro,size=4k,mode=0555 invoice-hidden "$1"
                shift
            done
            shift
            cd "$HOME"
            exec "$@"' isolated "${mountpoints[@]}" -- "$@"
}

# check_isolation: the trees are really out of sight of an isolated run.
check_isolation() {
    [ ${#namespace[@]} -gt 0 ] || return 0
    isolated test ! -e "$build/CMakeCache.txt" ||
        fail "the build tree is still visible in the isolated run"
    isolated test ! -e "$source/CMakeLists.txt" ||
        fail "the source tree is still visible in the isolated run"
}

# check_invoice BINARY DATABASE NUMBER PAGES TEXT...: BINARY prints invoice NUMBER from the
# SQLite DATABASE to a PDF without windows, in an isolated run, with the amount in words made
# from its total (--words auto) and --strict (the pre-print check finds nothing; for 6070054 only
# its fractional quantity and for 6070061 only its remark cut to 200 bytes, told as warnings);
# the PDF has PAGES pages, embeds the report's
# three fonts and holds every TEXT; nothing else is written on standard error.
check_invoice() {
    local binary=$1 database=$2 number=$3 pages=$4
    shift 4
    local pdf="$scratch/out/$number.pdf" status=0 strict=(--strict)
    # The demo invoice 6070054 has a line whose quantity of 2.5 prints as 2: told, and written.
    local warning=""
    if [ "$number" = 6070054 ]; then
        warning="invoice: 6070054: warning: page 1, invoice line 2: quantity 2.5 prints as 2; its amount uses 2.5"
        strict=()
    fi
    # The demo invoice 6070061 has a remark longer than the invoice keeps: told, and written.
    if [ "$number" = 6070061 ]; then
        warning="invoice: 6070061: warning: page 2, remark: 21 of 221 characters cut; the invoice keeps 200 bytes"
        strict=()
    fi
    isolated "$binary" --connection "Provider=SQLite;Data Source=$database" \
        --invoice "$number" --words auto "${strict[@]}" --pdf "$pdf" \
        >"$scratch/out/stdout" 2>"$scratch/out/stderr" ||
        status=$?
    [ "$status" -eq 0 ] ||
        fail "invoice $number: exit status $status: $(cat "$scratch/out/stderr")"
    [ "$(cat "$scratch/out/stderr")" = "$warning" ] ||
        fail "invoice $number wrote on standard error: $(cat "$scratch/out/stderr")"
    [ -s "$pdf" ] || fail "invoice $number: no PDF written"
    local info
    info=$(pdfinfo "$pdf") || fail "invoice $number: pdfinfo cannot read the PDF"
    grep -Eq "^Pages: +$pages\$" <<<"$info" ||
        fail "invoice $number: expected $pages page(s): $(grep '^Pages' <<<"$info")"
    local fonts
    fonts=$(pdffonts "$pdf")
    for font in UMingTW UKaiTW LiberationSans; do
        grep -Eq "^([A-Z]{6}\+)?$font +.* yes " <<<"$fonts" || fail "invoice $number: font $font not embedded"
    done
    local text
    text=$(pdftotext -layout "$pdf" -)
    for expected in "$@"; do
        grep -qF -- "$expected" <<<"$text" || fail "invoice $number: \"$expected\" is not in the PDF"
    done
    rm -f "$pdf"
}

# check_language BINARY: in an isolated run, BINARY speaks Traditional Chinese under
# LANG=zh_TW.UTF-8 with the translation installed beside it, and English under LANG=C.
check_language() {
    local binary=$1 help
    help=$(isolated env LANG=zh_TW.UTF-8 "$binary" --help 2>/dev/null) ||
        fail "invoice --help failed under LANG=zh_TW.UTF-8"
    grep -q '^用法：' <<<"$help" ||
        fail "invoice --help is not in Traditional Chinese under LANG=zh_TW.UTF-8: $help"
    help=$(isolated env LANG=C "$binary" --help) || fail "invoice --help failed under LANG=C"
    grep -q '^Usage: ' <<<"$help" || fail "invoice --help is not in English under LANG=C: $help"
}

# installed_modules PREFIX_DIR: the program's modules as the build installs them, one path a line
# under PREFIX_DIR ("./usr", "."): in its library folder's invoice/ (lib/invoice, or
# lib/x86_64-linux-gnu/invoice in a build for /usr).
installed_modules() {
    local dir
    dir=$(sed -n 's/^INVOICE_MODULE_INSTALL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
    [ -n "$dir" ] || fail "no INVOICE_MODULE_INSTALL_DIR in $build/CMakeCache.txt"
    printf '%s\n' "$1/$dir/cups.so" "$1/$dir/postgresql.so" "$1/$dir/windows.so"
}

# check_no_paths BINARY: BINARY needs no library path of its own and, debug information aside,
# holds no path into the source or build tree.
check_no_paths() {
    local binary=$1
    if readelf -d "$binary" | grep -Eq '\((RPATH|RUNPATH)\)'; then
        fail "$binary has a library path: $(readelf -d "$binary" | grep -E 'RPATH|RUNPATH')"
    fi
    strip -o "$scratch/stripped" "$binary"
    for tree in "$source" "$build"; do
        if grep -qaF -- "$tree" "$scratch/stripped"; then
            fail "$binary holds the path $tree"
        fi
    done
    rm -f "$scratch/stripped"
}

# make_deb: the Debian package of the build, made with CPack in a folder of the scratch folder;
# sets deb to its file.
make_deb() {
    (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/package") \
        >"$scratch/cpack.log" 2>&1 || fail "cpack failed: $(cat "$scratch/cpack.log")"
    local debs
    shopt -s nullglob
    debs=("$scratch"/package/*.deb)
    shopt -u nullglob
    [ ${#debs[@]} -eq 1 ] || fail "cpack made ${#debs[@]} packages: ${debs[*]}"
    # shellcheck disable=SC2034 # read by the test that sources this file
    deb=${debs[0]}
}
