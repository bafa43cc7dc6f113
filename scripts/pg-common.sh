# shellcheck shell=bash
# Shared helpers for pg-start.sh, pg-stop.sh and pg-ctl.sh. Source it; do not run it.
#
# A throwaway server folder made by pg-start.sh looks like this:
#   .invoice-pg   marker; pg-stop.sh removes only folders that carry it
#   data/         the PostgreSQL cluster
#   socket/       unix socket folder
#   server.log    server log
#   odbc.ini      ODBC data source invoice_test
#   env.sh        connection settings for tests (see pg-start.sh)

PGBIN=${PGBIN:-/usr/lib/postgresql/15/bin}
# shellcheck disable=SC2034 # used by the scripts that source this file
PG_MARKER=.invoice-pg

pg_die() {
  echo "${0##*/}: error: $*" >&2
  exit 1
}

pg_note() {
  echo "${0##*/}: $*" >&2
}

# Runs a command as the OS user that owns the cluster: postgres when we are
# root (the server refuses to run as root), ourselves otherwise. Runs from /
# so that a current folder postgres cannot read does not upset initdb/pg_ctl.
pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- "$@")
  else
    (cd / && "$@")
  fi
}

pg_need_bin() {
  [ -x "$PGBIN/$1" ] || pg_die "$PGBIN/$1 not found; run scripts/install-deps.sh (needs PostgreSQL 15)"
}

# Makes a folder absolute without requiring it to exist.
pg_abs_dir() {
  case $1 in
    /*) printf '%s\n' "${1%/}" ;;
    *) printf '%s/%s\n' "$(pwd -P)" "${1%/}" ;;
  esac
}

# True when the cluster in DIR has a live postmaster.
pg_is_running() {
  [ -f "$1/data/PG_VERSION" ] || return 1
  pg_as_owner "$PGBIN/pg_ctl" -D "$1/data" status >/dev/null 2>&1
}
