# shellcheck shell=bash
# Sourced by the scripts that start a throwaway server, run a command against it and remove the
# server whatever happens (with-pg.sh, with-cups.sh). After sourcing, set the EXIT trap that
# removes the server, then call forward_signals; run_child CMD... ends the script with CMD's
# exit status.

child=
interrupted=0

# An INT or TERM sent to the script goes on to CMD once it runs; before, it ends the script
# (and the EXIT trap removes the server).
# shellcheck disable=SC2317
on_signal() { # SIGNAL
  interrupted=1
  if [ -n "$child" ]; then
    kill -s "$1" "$child" 2>/dev/null || true
  else
    exit $((128 + $(kill -l "$1")))
  fi
}

forward_signals() {
  trap 'on_signal INT' INT
  trap 'on_signal TERM' TERM
}

# CMD runs in the background so that signals reach our traps at once. A background job would
# get stdin from /dev/null and ignore INT and QUIT; the explicit 0<&0 and the trap reset undo
# that.
run_child() { # CMD [ARGS...]
  local rc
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
}
