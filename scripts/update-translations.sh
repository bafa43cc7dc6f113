#!/usr/bin/env bash
# Brings the translations' sources (translations/invoice_LANGUAGE.ts) up to date with the texts of
# the program, with Qt 6's lupdate (Debian: qt6-l10n-tools): new texts come in unfinished, texts
# gone from the program go. Then translate what is unfinished in Qt Linguist
# (linguist translations/invoice_zh_TW.ts) or in the file itself.
#   scripts/update-translations.sh            every language
#   scripts/update-translations.sh FILE.ts    that file only (the test of the translations
#                                             updates a copy)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lupdate=/usr/lib/qt6/bin/lupdate
if [ ! -x "$lupdate" ]; then
  echo "$0: $lupdate is missing (Debian: qt6-l10n-tools)" >&2
  exit 1
fi
if [ $# -gt 0 ]; then
  files=("$@")
else
  files=("$root"/translations/invoice_*.ts)
fi
# The folders of the program's texts; without line numbers, so that a change elsewhere in a
# file leaves the translations as they are.
cd "$root"
"$lupdate" -silent -locations none -no-obsolete -extensions cpp,h,ui \
  app core data assembly picture report preview -ts "${files[@]}"
