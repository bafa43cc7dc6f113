#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo database, prints the demo invoices
# to PDF files in build/demo/, and opens the main window on the demo database when a display is
# there.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

"$root/scripts/build.sh"
demo="Provider=SQLite;Data Source=$root/build/demo/demo.sqlite"
for number in 6070054 6070061 6070071; do
  out="$root/build/demo/invoice-$number.pdf"
  "$root/build/app/invoice" --connection "$demo" --invoice "$number" \
    --words "SAY THE TOTAL IN WORDS HERE" --pdf "$out"
  echo "wrote $out"
done
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$root/build/app/invoice" --connection "$demo"
else
  echo "no display: the main window is not opened (run build/app/invoice --connection \"$demo\" on a desktop)"
fi
