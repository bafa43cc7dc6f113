#!/usr/bin/env bash
# Stops or starts, in place, a throwaway PostgreSQL server made by pg-start.sh,
# e.g. for tests of how the program copes with a server that goes away.
#
# Usage: scripts/pg-ctl.sh DIR start|stop|kill|restart|status
#   start    start the server (same port, data and passwords); waits until ready
#   stop     fast shutdown (ends open sessions); waits until stopped
#   kill     immediate shutdown, like a crash; waits until stopped
#   restart  stop, then start
#   status   exit 0 if the server runs, 3 if not
# start and stop succeed when the server is already in the wanted state.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
# shellcheck source-path=SCRIPTDIR source=pg-common.sh
. "$here/pg-common.sh"

usage() {
  echo "usage: ${0##*/} DIR start|stop|kill|restart|status" >&2
  exit 2
}
[ $# -eq 2 ] || usage
dir=$(pg_abs_dir "$1")
action=$2

if [ ! -f "$dir/$PG_MARKER" ] || [ ! -f "$dir/data/PG_VERSION" ]; then
  pg_die "$dir does not hold a server made by pg-start.sh"
fi
pg_need_bin pg_ctl

do_stop() { # MODE
  if pg_is_running "$dir"; then
    pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m "$1" -w -t 60 stop >/dev/null ||
      pg_die "server in $dir did not stop"
  fi
}

do_start() {
  if ! pg_is_running "$dir"; then
    pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
      pg_die "server in $dir did not start; see $dir/server.log"
  fi
}

case $action in
  start) do_start ;;
  stop) do_stop fast ;;
  kill) do_stop immediate ;;
  restart)
    do_stop fast
    do_start
    ;;
  status)
    if pg_is_running "$dir"; then exit 0; else exit 3; fi
    ;;
  *) usage ;;
esac
