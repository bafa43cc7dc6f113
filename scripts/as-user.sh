# shellcheck shell=bash
# Sourced by the set-up scripts. Started through sudo by a user, a script installs its packages
# as root and then goes on as that user, so that the build folders stay the user's: a folder
# that root made in an earlier run is handed back first. Started by root itself (no sudo), it
# goes on as root.
#   . "$root/scripts/as-user.sh"; continue_as_invoking_user "$0" "$@"

continue_as_invoking_user() {
  if [ "$(id -u)" -ne 0 ] || [ -z "${SUDO_USER:-}" ] || [ "$SUDO_USER" = root ]; then
    return 0
  fi
  local home
  home=$(getent passwd "$SUDO_USER" | cut -d: -f6)
  for dir in build build-asan build-ld64 build-fuzz; do
    if [ -e "${root:?set by the sourcing script}/$dir" ]; then
      chown -R "$SUDO_USER:$(id -gn "$SUDO_USER")" "$root/$dir"
    fi
  done
  exec runuser -u "$SUDO_USER" -- env HOME="$home" USER="$SUDO_USER" LOGNAME="$SUDO_USER" \
    INVOICE_DEPS_INSTALLED=1 "$@"
}

# A build folder that root made cannot be built in by a user: say what to do.
require_writable() {
  local dir=$1 locked
  [ -e "$dir" ] || return 0
  locked=$(find "$dir" ! -writable -print -quit 2>/dev/null)
  if [ -n "$locked" ]; then
    echo "${0##*/}: $locked belongs to $(stat -c %U "$locked") and cannot be written; run" \
      "this command through sudo once (it hands $dir back) or remove $dir" >&2
    exit 1
  fi
}
