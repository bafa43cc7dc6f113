#!/usr/bin/env bash
# Runs a command against a throwaway CUPS server with PDF queues, then stops the server and
# removes its folder whatever happens. Nothing touches the system's printers or its cupsd: the
# server has its own configuration, spool, logs and programs folder under a new folder in /tmp,
# listens only on a Unix socket there, and CMD reaches it through CUPS_SERVER.
#
# Usage: scripts/with-cups.sh CMD [ARGS...]
#   e.g. scripts/with-cups.sh scripts/with-pg.sh ctest --test-dir build --output-on-failure
#
# The queues (printer names), each writing every job as a PDF file into $INVOICE_CUPS_OUT:
#   invoice-letter  Letter by default, also A4; no unprintable edges; the default printer
#   invoice-a4      A4 by default, also Letter; 6 mm unprintable edges (ImageableArea)
#   invoice-a4only  A4 only, 6 mm unprintable edges: a printer that refuses Letter
#   invoice-qt-letter, invoice-qt-a4only  the same as invoice-letter and invoice-a4only, for
#                   the test of printing through Qt's printer alone: tests that run at the same
#                   time count the jobs of a queue, so each of those queues has one test only
#   invoice-sheet-letter, invoice-sheet-a4only  the same again, for the test of the sheets the
#                   program's PDF writer makes, one test only as well
# A job's file is OUT/QUEUE-JOBID.pdf, its title (the job name) in OUT/QUEUE-JOBID.title.
#
# CMD sees CUPS_SERVER (the socket), CUPS_SERVERROOT (an empty client configuration, so that no
# lpoptions of the system picks another default), INVOICE_CUPS_DIR, INVOICE_CUPS_OUT and
# INVOICE_CUPS_PRINTER (the Letter queue). Needs the Debian packages cups and cups-client
# (cups-filters' pdftopdf does the page ranges and copies). Works as root and as a normal user.
# Exits with CMD's exit status.
set -euo pipefail

if [ $# -eq 0 ]; then
  echo "usage: ${0##*/} CMD [ARGS...]" >&2
  exit 2
fi
cupsd=$(command -v cupsd || echo /usr/sbin/cupsd)
if [ ! -x "$cupsd" ] || [ ! -x /usr/lib/cups/filter/pdftopdf ]; then
  echo "${0##*/}: cupsd or pdftopdf is missing (Debian packages cups, cups-filters)" >&2
  exit 1
fi

# shellcheck source=run-child.sh
. "$(dirname "${BASH_SOURCE[0]}")/run-child.sh"
dir=$(mktemp -d /tmp/invoice-cups.XXXXXX)
pid=
# shellcheck disable=SC2317
cleanup() {
  if [ -n "$pid" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf -- "$dir"
}
trap cleanup EXIT
forward_signals

# The filters run as the user lp when the server runs as root: they must reach the spool.
chmod 0755 "$dir"
mkdir -p "$dir"/{conf/ppd,bin/backend,spool/tmp,cache,state,log,client,out}
chmod 0777 "$dir/out"
for sub in filter daemon cgi-bin monitor notifier; do
  ln -s "/usr/lib/cups/$sub" "$dir/bin/$sub"
done

# The backend: copies the job's final PDF into the folder of its device URI.
cat >"$dir/bin/backend/invoice-folder" <<'EOF'
#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct invoice-folder "Unknown" "A folder of PDF files"'
  exit 0
fi
folder=${DEVICE_URI#invoice-folder:}
name="$folder/${PRINTER}-$1"
if [ -n "$6" ]; then cat -- "$6"; else cat; fi >"$name.part" || exit 1
printf '%s\n' "$3" >"$name.title"
printf '%s\n' "$4" >"$name.copies"
mv -- "$name.part" "$name.pdf"
EOF
# Owned by the runner and not executable by others, the server runs it as the runner.
chmod 0700 "$dir/bin/backend/invoice-folder"

# ppd QUEUE DEFAULT MARGIN_PT SIZE...: a PDF-passing PPD offering the given papers
# (Letter, A4) with MARGIN_PT points of unprintable edge on every side.
ppd() {
  local queue=$1 default=$2 m=$3 size w h
  shift 3
  {
    cat <<EOF
*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "INVTEST.PPD"
*Manufacturer: "Invoice tests"
*Product: "(Invoice test queue)"
*ModelName: "Invoice test queue $queue"
*ShortNickName: "Invoice test queue"
*NickName: "Invoice test queue $queue"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*cupsManualCopies: True
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 100 AnySetup *PageSize
*DefaultPageSize: $default
EOF
    for size in "$@"; do
      read -r w h <<<"$(dims "$size")"
      echo "*PageSize $size/$size: \"<</PageSize[$w $h]>>setpagedevice\""
    done
    echo "*CloseUI: *PageSize"
    echo "*OpenUI *PageRegion/Page Region: PickOne"
    echo "*OrderDependency: 100 AnySetup *PageRegion"
    echo "*DefaultPageRegion: $default"
    for size in "$@"; do
      read -r w h <<<"$(dims "$size")"
      echo "*PageRegion $size/$size: \"<</PageSize[$w $h]>>setpagedevice\""
    done
    echo "*CloseUI: *PageRegion"
    echo "*DefaultImageableArea: $default"
    for size in "$@"; do
      read -r w h <<<"$(dims "$size")"
      echo "*ImageableArea $size/$size: \"$m $m $((w - m)) $((h - m))\""
    done
    echo "*DefaultPaperDimension: $default"
    for size in "$@"; do
      read -r w h <<<"$(dims "$size")"
      echo "*PaperDimension $size/$size: \"$w $h\""
    done
  } >"$dir/conf/ppd/$queue.ppd"
}
dims() {
  case $1 in
    Letter) echo "612 792" ;;
    A4) echo "595 842" ;;
  esac
}
ppd invoice-letter Letter 0 Letter A4
ppd invoice-a4 A4 17 A4 Letter
ppd invoice-a4only A4 17 A4
ppd invoice-qt-letter Letter 0 Letter A4
ppd invoice-qt-a4only A4 17 A4
ppd invoice-sheet-letter Letter 0 Letter A4
ppd invoice-sheet-a4only A4 17 A4

{
  echo "<DefaultPrinter invoice-letter>"
  echo "DeviceURI invoice-folder:$dir/out"
  echo "State Idle"
  echo "Accepting Yes"
  echo "Shared No"
  echo "</DefaultPrinter>"
  for queue in invoice-a4 invoice-a4only invoice-qt-letter invoice-qt-a4only \
    invoice-sheet-letter invoice-sheet-a4only; do
    echo "<Printer $queue>"
    echo "DeviceURI invoice-folder:$dir/out"
    echo "State Idle"
    echo "Accepting Yes"
    echo "Shared No"
    echo "</Printer>"
  done
} >"$dir/conf/printers.conf"

# The administrators' group must differ from the group the filters run as.
if [ "$(id -u)" -eq 0 ]; then
  groups="Group lp
SystemGroup root"
else
  groups="SystemGroup $(id -gn)"
fi
cat >"$dir/conf/cups-files.conf" <<EOF
ServerRoot $dir/conf
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
Printcap $dir/printcap
$groups
FileDevice No
Sandboxing Relaxed
EOF
cat >"$dir/conf/cupsd.conf" <<EOF
Listen $dir/cups.sock
LogLevel info
Browsing No
BrowseLocalProtocols none
DefaultShared No
WebInterface No
DefaultAuthType None
PreserveJobFiles No
PreserveJobHistory Yes
MaxJobs 0
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF

"$cupsd" -f -c "$dir/conf/cupsd.conf" -s "$dir/conf/cups-files.conf" \
  >"$dir/log/cupsd.out" 2>&1 &
pid=$!
export CUPS_SERVER="$dir/cups.sock"
export CUPS_SERVERROOT="$dir/client"
unset PRINTER LPDEST
for _ in $(seq 100); do
  if [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1; then
    break
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "${0##*/}: cupsd did not start:" >&2
    cat "$dir/log/cupsd.out" "$dir/log/error_log" >&2 2>/dev/null || true
    exit 1
  fi
  sleep 0.1
done
if ! lpstat -p invoice-letter >/dev/null 2>&1; then
  echo "${0##*/}: the test queues are not there:" >&2
  cat "$dir/log/error_log" >&2 2>/dev/null || true
  exit 1
fi
export INVOICE_CUPS_DIR="$dir" INVOICE_CUPS_OUT="$dir/out" INVOICE_CUPS_PRINTER=invoice-letter

run_child "$@"
