#!/usr/bin/env bash
# Runs a command against a throwaway PostgreSQL server holding the demo
# invoice database, then removes the server whatever happens.
#
# Usage: scripts/with-pg.sh CMD [ARGS...]
#   e.g. scripts/with-pg.sh ctest --test-dir build --output-on-failure
# CMD sees the variables of pg-start.sh's env.sh (INVOICE_PG_*, ODBCINI,
# INVOICE_ODBC_*). Exits with CMD's exit status; a TERM or INT sent to this
# script is passed on to CMD before the server is removed.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)

if [ $# -eq 0 ]; then
  echo "usage: ${0##*/} CMD [ARGS...]" >&2
  exit 2
fi

dir=$(mktemp -d /tmp/invoice-pg.XXXXXX)
child=
interrupted=0
# The traps below call these two.
# shellcheck disable=SC2317
cleanup() {
  "$here/pg-stop.sh" "$dir" || echo "${0##*/}: could not remove the test server in $dir" >&2
}
# shellcheck disable=SC2317
on_signal() { # SIGNAL
  interrupted=1
  if [ -n "$child" ]; then
    kill -s "$1" "$child" 2>/dev/null || true
  else
    exit $((128 + $(kill -l "$1")))
  fi
}
trap cleanup EXIT
trap 'on_signal INT' INT
trap 'on_signal TERM' TERM

env_sh=$("$here/pg-start.sh" "$dir" | tail -n1)
# shellcheck disable=SC1090
. "$env_sh"
export INVOICE_PG_DIR INVOICE_PG_HOST INVOICE_PG_PORT INVOICE_PG_ADMIN_USER \
  INVOICE_PG_ADMIN_PASSWORD INVOICE_PG_READER_USER INVOICE_PG_READER_PASSWORD \
  INVOICE_PG_DATABASE ODBCINI INVOICE_ODBC_DSN INVOICE_ODBC_DRIVER

# CMD runs in the background so that signals reach our traps at once. A
# background job would get stdin from /dev/null and ignore INT and QUIT; the
# explicit 0<&0 and the trap reset undo that.
set +e
(
  trap - INT QUIT
  exec "$@"
) 0<&0 &
child=$!
while :; do
  interrupted=0
  wait "$child"
  rc=$?
  # wait also returns when a trapped signal arrives; then wait again for CMD.
  [ "$interrupted" = 1 ] || break
done
set -e
exit "$rc"
