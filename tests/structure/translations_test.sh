#!/usr/bin/env bash
# The translations are complete and current: every message of each translations/*.ts finished,
# none left over from texts the program no longer has, lupdate finds no text in the sources
# that the file lacks, every translation keeps its source's place markers (%1, %2, ...), and
# the texts that stay the same in every language (the window definition's, the system's own
# messages, the preview's caption) are not offered for translation.
#   translations_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
if [ ! -x /usr/lib/qt6/bin/lupdate ]; then
  echo "lupdate of Qt 6 is missing (Debian: qt6-l10n-tools)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for ts in "$source_dir"/translations/invoice_*.ts; do
  name=$(basename "$ts")
  cp "$ts" "$work/$name"
  "$source_dir/scripts/update-translations.sh" "$work/$name"
  if ! cmp -s "$ts" "$work/$name"; then
    echo "$name is not current with the sources; run scripts/update-translations.sh:"
    diff "$ts" "$work/$name" | head -40
    failed=1
  fi
  python3 - "$ts" <<'PY' || failed=1
import re, sys
import xml.etree.ElementTree as ET
# Texts the program shows as they are in every language.
fixed = {
    "Form1", "商業發票:", "Say total US dollars", "MARKS,  NO", "無此資料!!", "Print Preview",
    "Print Preview - %1", "Cannot open file %1", "Bitmap image is not valid",
    "Icon image is not valid", "Metafile is not valid", "Stream read error",
    "Unknown picture file extension (.%1)", "Invalid variant type conversion",
    "Invalid value for field '%1'", "%1: Field '%2' not found",
}
path = sys.argv[1]
bad = []
for context in ET.parse(path).getroot().iter("context"):
    where = context.findtext("name")
    for message in context.iter("message"):
        source = message.findtext("source") or ""
        translation = message.find("translation")
        text = translation.text or ""
        kind = translation.get("type")
        if kind is not None:
            bad.append(f"{where}: {kind}: {source!r}")
        elif not text:
            bad.append(f"{where}: empty translation: {source!r}")
        markers = lambda s: sorted(set(re.findall(r"%\d+", s)))
        if markers(source) != markers(text):
            bad.append(f"{where}: place markers {markers(text)} instead of {markers(source)}: "
                       f"{source!r}")
        if source in fixed:
            bad.append(f"{where}: {source!r} stays the same in every language")
for line in bad:
    print(f"{path}: {line}")
sys.exit(1 if bad else 0)
PY
done
[ "$failed" -eq 0 ] && echo "the translations are complete and current"
exit "$failed"
