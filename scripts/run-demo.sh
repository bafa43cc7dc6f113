#!/usr/bin/env bash
# Installs what is missing, builds the program and the demo database, prints the demo invoices
# to PDF files in build/demo/, and opens the main window on the demo database when a display is
# there. Run it as root or as a user who may use sudo; the build stays the user's.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=as-user.sh
. "$root/scripts/as-user.sh"

"$root/scripts/install-deps.sh" --demo
continue_as_invoking_user "$0" "$@"
"$root/scripts/build.sh" --demo

demo="Provider=SQLite;Data Source=$root/build/demo/demo.sqlite"
# Each demo invoice with its total in words.
declare -A words=(
  [6070054]="NINE HUNDRED FORTY NINE AND CENTS THIRTY TWO ONLY"
  [6070061]="FOURTEEN THOUSAND EIGHT HUNDRED NINETY EIGHT AND CENTS TWENTY FIVE ONLY"
  [6070071]="TWO HUNDRED TWO AND CENTS EIGHTY ONLY"
)
for number in 6070054 6070061 6070071; do
  out="$root/build/demo/invoice-$number.pdf"
  "$root/build/app/invoice" --connection "$demo" --invoice "$number" \
    --words "${words[$number]}" --pdf "$out"
  echo "wrote $out"
done
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "opening the main window: type 6070054 or 6070061 and click Print"
  exec "$root/build/app/invoice" --connection "$demo"
else
  echo "no display: the main window is not opened (on a desktop run:" \
    "build/app/invoice --connection \"$demo\")"
fi
