#!/usr/bin/env bash
# The program against a hot standby of the test server that scripts/with-pg.sh started: a
# standby copied with pg_basebackup -R into a folder of its own, served on its own socket folder
# only, and stopped and removed again however the test ends.
#   - Through ODBC (psqlODBC) the Print's snapshot is REPEATABLE READ, which a standby takes.
#   - Straight through libpq it is BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY.
#   - Through a driver that offers READ COMMITTED and SERIALIZABLE only, as Oracle's does, the
#     standby refuses SERIALIZABLE with the first statement; the Print then runs as the plain
#     statements, those of the other runs in their order, and --verbose says so in one line.
# Each prints the demo invoices 6070054 (728 PCS, USD 949.32) and 6070061 (13664 PCS,
# USD 14898.25) in one run, on one connection.
#
# Usage: standby_test.sh INVOICE_BINARY ISOLATION_ODBC_DRIVER
# Exit status 77 (skipped) without the test server.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: ${0##*/} INVOICE_BINARY ISOLATION_ODBC_DRIVER" >&2
  exit 2
fi
binary=$1
isolation_driver=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
repo=$(cd "$here/../.." && pwd -P)
# shellcheck source=../../scripts/pg-common.sh
. "$repo/scripts/pg-common.sh"

if [ -z "${INVOICE_PG_DIR:-}" ] || [ -z "${INVOICE_PG_PORT:-}" ]; then
  echo "${0##*/}: no test server (run the tests under scripts/with-pg.sh); skipped" >&2
  exit 77
fi
for b in pg_basebackup pg_ctl psql; do pg_need_bin "$b"; done
command -v pdftotext >/dev/null || pg_die "pdftotext not found (package poppler-utils)"

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# ---- the standby ----------------------------------------------------------------------------
standby=$(mktemp -d /tmp/invoice-standby.XXXXXX)
started=0
cleanup() {
  if [ "$started" = 1 ]; then
    pg_as_owner "$PGBIN/pg_ctl" -D "$standby/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf -- "$standby"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

chmod 700 "$standby"
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$standby"
fi
pg_as_owner mkdir -m 700 "$standby/socket"
mkdir "$standby/out"
# A fast checkpoint: the copy starts at once instead of after a spread one. Other tests stop and
# start the server for a moment: a copy that met such a moment is made again.
for attempt in 1 2 3; do
  if pg_as_owner "$PGBIN/pg_basebackup" -D "$standby/data" -R -c fast -X stream --no-sync \
    -h "$INVOICE_PG_DIR/socket" -p "$INVOICE_PG_PORT" -U postgres >"$standby/basebackup.log" 2>&1; then
    break
  fi
  if [ "$attempt" = 3 ]; then
    cat "$standby/basebackup.log" >&2
    pg_die "pg_basebackup could not copy the test server"
  fi
  pg_as_owner rm -rf "$standby/data"
  sleep 2
done
# The copy's settings are the server's: the standby takes its own socket folder and no TCP port,
# so that it never competes with another server for one.
socket_conf=${standby//\'/\'\'}/socket
pg_as_owner tee -a "$standby/data/postgresql.conf" >/dev/null <<EOF

# ---- hot standby of the test server (tests/data/standby_test.sh) ----
listen_addresses = ''
unix_socket_directories = '$socket_conf'
hot_standby = on
EOF
started=1
pg_as_owner "$PGBIN/pg_ctl" -D "$standby/data" -l "$standby/server.log" -w -t 60 start \
  >/dev/null || {
  cat "$standby/server.log" >&2
  pg_die "the standby did not start"
}

standby_sql() {
  PGCLIENTENCODING=UTF8 "$PGBIN/psql" -X -q -tA -v ON_ERROR_STOP=1 -h "$standby/socket" \
    -p "$INVOICE_PG_PORT" -U "$INVOICE_PG_READER_USER" -d "$INVOICE_PG_DATABASE" -c "$1"
}
[ "$(standby_sql 'SELECT pg_is_in_recovery()')" = t ] || pg_die "the copy is not a standby"
lines=$(standby_sql "SELECT COUNT(*) FROM SP_MAS_ITEM WHERE MAS_NO = 6070054")
[ "$lines" -gt 0 ] || pg_die "the standby has no lines of the demo invoice 6070054"

# ---- the Prints -------------------------------------------------------------------------------
# The driver behind the one that offers Oracle's levels: the registered PostgreSQL driver.
behind=$(sed -nE "/^\[$INVOICE_ODBC_DRIVER\]/,/^\[/s/^Driver[[:space:]]*=[[:space:]]*//p" \
  "${ODBCSYSINI:-/etc}/odbcinst.ini" | head -n1)
if [ "${behind#/}" = "$behind" ]; then
  for d in /usr/lib/*/odbc /usr/lib/odbc /usr/local/lib/odbc; do
    if [ -e "$d/$behind" ]; then
      behind=$d/$behind
      break
    fi
  done
fi
[ -e "$behind" ] || pg_die "cannot find the file of the ODBC driver $INVOICE_ODBC_DRIVER ($behind)"
export INVOICE_TEST_ODBC_DRIVER_BEHIND=$behind

odbc_on_standby="Server=$standby/socket;Port=$INVOICE_PG_PORT;Database=$INVOICE_PG_DATABASE"
login="User ID=$INVOICE_PG_READER_USER;Password=$INVOICE_PG_READER_PASSWORD"
declare -A connection=(
  [odbc]="Provider=ODBC;Extended Properties='Driver={$INVOICE_ODBC_DRIVER};$odbc_on_standby';$login"
  [postgres]="Provider=PostgreSQL;Data Source=$standby/socket:$INVOICE_PG_PORT;Initial Catalog=$INVOICE_PG_DATABASE;$login"
  [refused]="Provider=ODBC;Extended Properties='Driver={$isolation_driver};$odbc_on_standby';$login"
)

# print_invoices NAME: prints the demo invoices 6070054 and 6070061 from the standby in one run
# into NAME.pdf, with --verbose into NAME.err; checks the status and the totals.
print_invoices() {
  local name=$1 status=0
  "$binary" --connection "${connection[$name]}" --invoice 6070054 --invoice 6070061 \
    --pdf "$standby/out/$name.pdf" --words auto --verbose >/dev/null 2>"$standby/out/$name.err" ||
    status=$?
  if [ "$status" -ne 0 ]; then
    fail "$name: exit status $status"
    cat "$standby/out/$name.err" >&2
    return 0
  fi
  local page total
  page=$(pdftotext "$standby/out/$name.pdf" -)
  for total in '728 PCS' 'USD 949.32' '13664 PCS' 'USD 14898.25'; do
    grep -qxF "$total" <<<"$page" || fail "$name: the total $total is not on the pages"
  done
}

# The statements of a Print as --verbose shows them (invoice.sql: the query's name, its time, its
# rows, then its text), without their times.
statements() {
  awk '/^invoice\.sql: [A-Za-z0-9]+: [0-9.]+ ms, / { sub(/: [0-9.]+ ms, /, ": "); shown = 1; print; next }
       /^invoice[.:]/ { shown = 0; next }
       shown { print }' "$1"
}

refusals() {
  grep -c '^invoice\.connection: the server refused the snapshot' "$1" || true
}

for name in odbc postgres refused; do
  print_invoices "$name"
done

# The snapshot of each Print as asked for; on the refused one, the one BEGIN that met the refusal
# and the one line that says so, and none for the second invoice.
for run in 'odbc 2 BEGIN (autocommit off, isolation REPEATABLE READ)' \
  'postgres 2 BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY' \
  'refused 1 BEGIN (autocommit off, isolation SERIALIZABLE)'; do
  read -r name count begin <<<"$run"
  err=$standby/out/$name.err
  [ -s "$err" ] || continue
  shown=$(grep -c '^invoice\.sql: transaction control: BEGIN' "$err" || true)
  asked=$(grep -cxF "invoice.sql: transaction control: $begin" "$err" || true)
  if [ "$shown" != "$count" ] || [ "$asked" != "$count" ]; then
    fail "$name: $count of '$begin' expected, --verbose shows $asked of $shown BEGINs"
  fi
  [ "$(refusals "$err")" = "$([ "$name" = refused ] && echo 1 || echo 0)" ] ||
    fail "$name: --verbose shows $(refusals "$err") lines on a refused snapshot"
done

# The refused snapshot: the standby's own reason in the one line, then the plain statements of
# both invoices, those of the run through psqlODBC in their order, and no transaction control.
log=$standby/out/refused.err
if [ -s "$log" ]; then
  grep -F 'the server refused the snapshot' "$log" | grep -qF 'cannot use serializable mode in a hot standby' ||
    fail "refused: the line does not give the standby's reason"
  after=$(sed -n '/the server refused the snapshot/,$p' "$log")
  if grep -q 'transaction control:' <<<"$after"; then
    fail "refused: transaction control after the refusal:"
    grep 'transaction control:' <<<"$after" >&2
  fi
  plain=$(statements <(printf '%s\n' "$after"))
  [ -n "$plain" ] || fail "refused: no statements after the refusal"
  [ "$plain" = "$(statements "$standby/out/odbc.err")" ] ||
    fail "refused: the plain statements are not those of the Print in a snapshot"
fi

# A number the server cannot compare with the invoice numbers is an error of the data, not of the
# snapshot: the run ends with the server's own message, as it always did. Behind a refused
# snapshot that message comes from the plain statement.
for name in odbc refused; do
  status=0
  "$binary" --connection "${connection[$name]}" --invoice 6070054x --pdf "$standby/out/never.pdf" \
    --verbose >/dev/null 2>"$standby/out/$name-error.err" || status=$?
  err=$standby/out/$name-error.err
  [ "$status" = 1 ] || fail "$name: a number that is no number ended with status $status, not 1"
  grep -q '^invoice: .*invalid input syntax for type numeric: "6070054x"' "$err" ||
    fail "$name: a number that is no number does not end with the server's message"
  [ "$(refusals "$err")" = "$([ "$name" = refused ] && echo 1 || echo 0)" ] ||
    fail "$name: a number that is no number shows $(refusals "$err") refused snapshots"
  [ ! -e "$standby/out/never.pdf" ] || fail "$name: a number that is no number wrote a PDF"
done

if [ "$failures" -ne 0 ]; then
  echo "---- last lines of the standby's log ----" >&2
  tail -n 20 "$standby/server.log" >&2 || true
  exit 1
fi
echo "${0##*/}: the standby printed through ODBC, libpq and a refused snapshot"
