#!/usr/bin/env bash
# Stops a throwaway PostgreSQL server made by pg-start.sh and removes its folder.
#
# Usage: scripts/pg-stop.sh [DIR]      (DIR defaults to $INVOICE_PG_DIR)
# Safe to repeat: a missing folder or an already stopped server is fine, and
# so is a folder that a failed pg-start.sh left half made. Refuses to remove
# a non-empty folder that pg-start.sh did not make.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
# shellcheck source-path=SCRIPTDIR source=pg-common.sh
. "$here/pg-common.sh"

if [ $# -gt 1 ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  echo "usage: ${0##*/} [DIR]" >&2
  exit 2
fi
arg=${1:-${INVOICE_PG_DIR:-}}
[ -n "$arg" ] || pg_die "no folder given (usage: ${0##*/} DIR, or set INVOICE_PG_DIR)"
dir=$(pg_abs_dir "$arg")

if [ ! -e "$dir" ] && [ ! -L "$dir" ]; then
  exit 0
fi
if [ ! -d "$dir" ] || [ -L "$dir" ]; then
  pg_die "$dir is not a folder"
fi
if [ ! -f "$dir/$PG_MARKER" ]; then
  if [ -z "$(ls -A -- "$dir")" ]; then
    rmdir -- "$dir"
    exit 0
  fi
  pg_die "$dir was not made by pg-start.sh (no $PG_MARKER); not touching it"
fi

if [ -f "$dir/data/postmaster.pid" ]; then
  pg_need_bin pg_ctl
  if ! pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1; then
    # Either the pid file is stale (nothing to stop) or the server would not
    # stop in time; in the latter case stop it the hard way.
    if pg_is_running "$dir"; then
      pg_note "fast shutdown failed; stopping $dir immediately"
      pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w -t 60 stop >/dev/null 2>&1 || true
      ! pg_is_running "$dir" || pg_die "could not stop the server in $dir"
    fi
  fi
fi

rm -rf -- "$dir"
