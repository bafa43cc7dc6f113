#!/usr/bin/env bash
# The libraries depend on each other one way only, and the lower ones on no more of Qt than
# they need: asks CMake for the dependency graph of the build and checks every library's
# direct and indirect dependencies against what it may have.
#   dependencies_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --graphviz="$work/graph.dot" "$build" >/dev/null

# Every library and what it must never reach, directly or through others. The PDF's font
# subsetter (HarfBuzz), the fonts' files (fontconfig) and zlib are the report's.
declare -A forbidden=(
  [invoice_amountrule]="invoice_ Qt6::Core Qt6::Gui Qt6::Sql Qt6::Widgets Qt6::PrintSupport PkgConfig::HARFBUZZ_SUBSET ZLIB::ZLIB PkgConfig::FONTCONFIG"
  [invoice_core]="invoice_ Qt6::Gui Qt6::Sql Qt6::Widgets Qt6::PrintSupport PkgConfig::HARFBUZZ_SUBSET ZLIB::ZLIB PkgConfig::FONTCONFIG"
  [invoice_picture]="invoice_data invoice_table invoice_assembly invoice_report invoice_preview invoice_app Qt6::Sql Qt6::Widgets Qt6::PrintSupport PkgConfig::HARFBUZZ_SUBSET ZLIB::ZLIB PkgConfig::FONTCONFIG"
  [invoice_data]="invoice_table invoice_assembly invoice_picture invoice_report invoice_preview invoice_app Qt6::Gui Qt6::Widgets PkgConfig::LIBPQ PkgConfig::ODBC PkgConfig::HARFBUZZ_SUBSET ZLIB::ZLIB PkgConfig::FONTCONFIG"
  [invoice_table]="invoice_data invoice_picture invoice_report invoice_preview invoice_app Qt6::Sql Qt6::Gui Qt6::Widgets PkgConfig::HARFBUZZ_SUBSET ZLIB::ZLIB PkgConfig::FONTCONFIG"
  [invoice_assembly]="invoice_picture invoice_report invoice_preview invoice_app Qt6::Gui Qt6::Widgets PkgConfig::HARFBUZZ_SUBSET ZLIB::ZLIB PkgConfig::FONTCONFIG"
  [invoice_report]="invoice_data invoice_assembly invoice_preview invoice_app Qt6::Sql Qt6::Widgets Qt6::PrintSupport"
  [invoice_preview]="invoice_data invoice_assembly invoice_app Qt6::Sql Cups::Cups"
  # The program and what every run has: the libraries only some runs need are in modules
  # (core/modules.h): libpq in invoice_postgres, Widgets and Print Support in invoice_windows,
  # libcups in invoice_cups, which the first print job loads; the ODBC driver manager comes
  # with Qt's QODBC.
  [invoice_cli]="invoice_preview invoice_app invoice_windows invoice_postgres Qt6::Widgets Qt6::PrintSupport Cups::Cups PkgConfig::LIBPQ PkgConfig::ODBC"
  [invoice]="invoice_preview invoice_app invoice_windows invoice_postgres Qt6::Widgets Qt6::PrintSupport Cups::Cups PkgConfig::LIBPQ PkgConfig::ODBC"
  [invoice_postgres]="invoice_table invoice_assembly invoice_picture invoice_report invoice_preview invoice_app Qt6::Gui Qt6::Widgets PkgConfig::ODBC"
  [invoice_windows]="invoice_postgres invoice_cups PkgConfig::LIBPQ PkgConfig::ODBC Cups::Cups"
)
failed=0
for library in "${!forbidden[@]}"; do
  file="$work/graph.dot.$library"
  if [ -f "$file" ]; then
    # The node labels of everything the library reaches.
    reached=$(grep -o 'label = "[^"]*"' "$file" | sed 's/label = "//; s/"$//' | grep -vx "$library" | sort -u)
  elif grep -q "label = \"$library\"" "$work/graph.dot"; then
    reached=""  # a library of the build that depends on nothing has no graph of its own
  else
    echo "no library $library in the build"
    failed=1
    continue
  fi
  for name in ${forbidden[$library]}; do
    if [ "$name" = invoice_ ]; then
      hit=$(grep '^invoice_' <<<"$reached" || true)
    else
      hit=$(grep -x -- "$name" <<<"$reached" || true)
    fi
    if [ -n "$hit" ]; then
      echo "$library depends on $(tr '\n' ' ' <<<"$hit")"
      failed=1
    fi
  done
done
[ "$failed" -eq 0 ] && echo "every library keeps to its dependencies"
exit "$failed"
