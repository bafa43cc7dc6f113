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

# shellcheck source=run-child.sh
. "$here/run-child.sh"
dir=$(mktemp -d /tmp/invoice-pg.XXXXXX)
# The EXIT trap calls it.
# shellcheck disable=SC2317
cleanup() {
  "$here/pg-stop.sh" "$dir" || echo "${0##*/}: could not remove the test server in $dir" >&2
}
trap cleanup EXIT
forward_signals

env_sh=$("$here/pg-start.sh" "$dir" | tail -n1)
# shellcheck disable=SC1090
. "$env_sh"
export INVOICE_PG_DIR INVOICE_PG_HOST INVOICE_PG_PORT INVOICE_PG_ADMIN_USER \
  INVOICE_PG_ADMIN_PASSWORD INVOICE_PG_READER_USER INVOICE_PG_READER_PASSWORD \
  INVOICE_PG_DATABASE ODBCINI INVOICE_ODBC_DSN INVOICE_ODBC_DRIVER

run_child "$@"
