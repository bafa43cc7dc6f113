#!/usr/bin/env bash
# Starts a throwaway PostgreSQL 15 server holding the demo invoice database
# (demo/schema.sql + demo/data.sql), with an ODBC data source for it.
#
# Usage: scripts/pg-start.sh [DIR]
#   DIR  folder for the server; must not exist or be empty. Default: a new
#        /tmp/invoice-pg.XXXXXX. Given a folder an earlier run set up, only
#        makes sure its server runs.
#
# The server listens on 127.0.0.1 only, on the first free port from 55432 up.
# Roles: invoice_admin (superuser, owns database invoice) and invoice_reader
# (may only connect to invoice and SELECT from its three tables; its sessions
# are read-only by default). Both get fresh random passwords.
# A hot standby can be copied from the server (wal_level replica, a few WAL senders, and
# replication for postgres over the socket), e.g.
#   pg_basebackup -D STANDBY/data -R -c fast -h DIR/socket -p PORT -U postgres
# as tests/data/standby_test.sh does.
#
# Writes DIR/odbc.ini (data source invoice_test, driver "PostgreSQL Unicode",
# no credentials) and DIR/env.sh, which exports INVOICE_PG_* , ODBCINI and
# INVOICE_ODBC_*. Progress goes to stderr; the last line on stdout is the
# path of env.sh:
#   env=$(scripts/pg-start.sh | tail -n1) && . "$env"
# Stop the server and remove DIR with scripts/pg-stop.sh DIR; stop/start it
# in place with scripts/pg-ctl.sh DIR stop|start.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd -P)
repo=$(dirname "$here")
# shellcheck source-path=SCRIPTDIR source=pg-common.sh
. "$here/pg-common.sh"

if [ $# -gt 1 ] || [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  echo "usage: ${0##*/} [DIR]" >&2
  exit 2
fi

first_port=55432
last_port=55631
host=127.0.0.1
database=invoice
admin_user=invoice_admin
reader_user=invoice_reader
dsn=invoice_test
odbc_driver='PostgreSQL Unicode'

# ---- prerequisites -----------------------------------------------------------
for b in initdb pg_ctl postgres psql; do pg_need_bin "$b"; done
command -v isql >/dev/null || pg_die "isql not found (package unixodbc); run scripts/install-deps.sh"
command -v flock >/dev/null || pg_die "flock not found (package util-linux)"
if ! grep -qxF "[$odbc_driver]" "${ODBCSYSINI:-/etc}/odbcinst.ini" 2>/dev/null; then
  pg_die "ODBC driver '$odbc_driver' is not registered in ${ODBCSYSINI:-/etc}/odbcinst.ini (package odbc-postgresql); run scripts/install-deps.sh"
fi
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || pg_die "no OS user 'postgres' to run the server as (package postgresql)"
  command -v runuser >/dev/null || pg_die "runuser not found (package util-linux)"
fi
for f in schema.sql data.sql; do
  [ -r "$repo/demo/$f" ] || pg_die "cannot read $repo/demo/$f"
done

# ---- an already set-up folder: just make sure the server runs -----------------
if [ $# -eq 1 ]; then
  dir=$(pg_abs_dir "$1")
  if [ -f "$dir/$PG_MARKER" ] && [ -f "$dir/env.sh" ] && [ -f "$dir/data/PG_VERSION" ]; then
    if ! pg_is_running "$dir"; then
      pg_note "starting the existing server in $dir"
      pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null ||
        pg_die "server in $dir did not start; see $dir/server.log"
    fi
    printf '%s\n' "$dir/env.sh"
    exit 0
  fi
fi

# ---- clean-up of a failed start ----------------------------------------------
# A signal can run the clean-up while a function call has stderr redirected to
# a log file; fd 8 keeps the real stderr for its messages. (The server must not
# inherit fd 8 or the lock on fd 9, hence the 8>&- 9>&- where it starts.)
exec 8>&2
dir=
made_dir=0
server_started=0
ok=0
cleanup() {
  [ "$ok" = 1 ] && return 0
  [ -n "$dir" ] || return 0
  exec 2>&8
  if [ "$server_started" = 1 ]; then
    pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  if [ -s "$dir/server.log" ]; then
    echo "---- last lines of the server log ----" >&2
    tail -n 15 "$dir/server.log" >&2 || true
  fi
  if [ "$made_dir" = 1 ]; then
    rm -rf -- "$dir"
  else
    find "$dir" -mindepth 1 -delete 2>/dev/null || true
  fi
  echo "${0##*/}: start failed; removed what it had made" >&2
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# ---- the folder ------------------------------------------------------------
if [ $# -eq 1 ]; then
  dir=$(pg_abs_dir "$1")
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    [ -d "$dir" ] || { d=$dir; dir=; pg_die "$d exists and is not a folder"; }
    if [ -n "$(ls -A -- "$dir")" ]; then
      d=$dir; dir=
      pg_die "$d is not empty and is not a server folder made by ${0##*/}"
    fi
  else
    mkdir -p -- "$dir"
    made_dir=1
  fi
else
  dir=$(mktemp -d /tmp/invoice-pg.XXXXXX)
  made_dir=1
fi
touch "$dir/$PG_MARKER"
chmod 700 "$dir"
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
fi
pg_as_owner test -w "$dir" -a -x "$dir" ||
  pg_die "user postgres cannot write to $dir (is a folder above it closed to other users?)"
# The socket path (plus "/.s.PGSQL.NNNNN") must fit into sun_path (108 bytes).
[ ${#dir} -le 80 ] || pg_die "folder path $dir is too long for a unix socket path; use a shorter one"

pg_note "setting up PostgreSQL in $dir"
pg_as_owner mkdir -m 700 "$dir/socket"

locale=C
if grep -qixE 'c\.utf-?8' <<<"$(locale -a 2>/dev/null || true)"; then
  locale=C.UTF-8
fi
if ! pg_as_owner "$PGBIN/initdb" -D "$dir/data" -U postgres -E UTF8 --locale="$locale" \
  --auth-local=trust --auth-host=scram-sha-256 --no-sync --no-instructions \
  >"$dir/initdb.log" 2>&1; then
  cat "$dir/initdb.log" >&2
  pg_die "initdb failed"
fi

# Over TCP every role logs in with its password. The socket, which only the server's owner may
# open, lets any role in, and the superuser in for replication: a standby is copied and fed
# through it.
pg_as_owner tee "$dir/data/pg_hba.conf" >/dev/null <<EOF
# TYPE  DATABASE     USER      ADDRESS        METHOD
local   all          all                      trust
local   replication  postgres                 trust
host    all          all       $host/32   scram-sha-256
EOF

sock_conf=${dir//\'/\'\'}/socket
pg_as_owner tee -a "$dir/data/postgresql.conf" >/dev/null <<EOF

# ---- throwaway test server (scripts/pg-start.sh) ----
listen_addresses = '$host'
unix_socket_directories = '$sock_conf'
unix_socket_permissions = 0700
include 'port.conf'
max_connections = 30
shared_buffers = 16MB
fsync = off
synchronous_commit = off
full_page_writes = off
# enough for hot standbys copied from it with pg_basebackup (two senders while one copies,
# one for each running standby)
wal_level = replica
max_wal_senders = 5
timezone = 'UTC'
log_timezone = 'UTC'
logging_collector = off
log_min_messages = warning
log_connections = off
EOF

# ---- pick a free port and start (serialised, so parallel starts do not collide)
port_free() {
  local p=$1
  if command -v ss >/dev/null; then
    [ -z "$(ss -Hltn "sport = :$p" 2>/dev/null)" ] || return 1
  fi
  if (exec 3<>"/dev/tcp/$host/$p") 2>/dev/null; then
    return 1
  fi
  return 0
}

lock=/tmp/invoice-pg-$(id -u).lock
exec 9>>"$lock"
flock -w 300 9 || pg_die "timed out waiting for $lock"
port=
p=$first_port
while [ "$p" -le "$last_port" ]; do
  if port_free "$p"; then
    pg_as_owner tee "$dir/data/port.conf" >/dev/null <<<"port = $p"
    server_started=1
    if pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null 2>&1 8>&- 9>&-; then
      port=$p
      break
    fi
    # Someone else took the port meanwhile: try the next one; any other failure is fatal.
    if ! grep -qE 'could not bind|could not create any TCP/IP sockets|Address already in use' "$dir/server.log" 2>/dev/null; then
      pg_die "server did not start; see the log below"
    fi
    pg_as_owner "$PGBIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    server_started=0
    pg_note "port $p became busy, trying the next one"
  fi
  p=$((p + 1))
done
exec 9>&-
[ -n "$port" ] || pg_die "no free TCP port in $first_port..$last_port"
pg_note "server listening on $host:$port"

# ---- roles, database, demo data, privileges -----------------------------------
gen_password() { od -An -N16 -tx1 /dev/urandom | tr -d ' \n'; }
admin_password=$(gen_password)
reader_password=$(gen_password)

psql_socket() { # USER DB [psql args...]
  local user=$1 db=$2
  shift 2
  PGCLIENTENCODING=UTF8 PGOPTIONS='' "$PGBIN/psql" -X -q -v ON_ERROR_STOP=1 \
    -h "$dir/socket" -p "$port" -U "$user" -d "$db" "$@"
}

# Passwords go through stdin, never through the command line.
psql_socket postgres postgres <<EOF || pg_die "creating the roles and the database failed"
CREATE ROLE $admin_user LOGIN SUPERUSER CREATEDB CREATEROLE PASSWORD '$admin_password';
CREATE ROLE $reader_user LOGIN NOSUPERUSER NOCREATEDB NOCREATEROLE NOREPLICATION PASSWORD '$reader_password';
ALTER ROLE $reader_user SET default_transaction_read_only = on;
CREATE DATABASE $database OWNER $admin_user ENCODING 'UTF8' TEMPLATE template0;
REVOKE CONNECT, TEMPORARY ON DATABASE postgres, template1 FROM PUBLIC;
EOF

psql_socket "$admin_user" "$database" -1 -f "$repo/demo/schema.sql" -f "$repo/demo/data.sql" >/dev/null ||
  pg_die "loading demo/schema.sql and demo/data.sql failed"

psql_socket "$admin_user" "$database" <<EOF || pg_die "granting the privileges failed"
REVOKE ALL ON DATABASE $database FROM PUBLIC;
GRANT CONNECT ON DATABASE $database TO $reader_user;
REVOKE CREATE ON SCHEMA public FROM PUBLIC;
REVOKE ALL ON SP_MAS_ITEM, SP_MAS, QD_SO_PRICE FROM PUBLIC;
GRANT SELECT ON SP_MAS_ITEM, SP_MAS, QD_SO_PRICE TO $reader_user;
EOF

expected_rows=$(psql_socket "$admin_user" "$database" -tAc 'SELECT COUNT(*) FROM SP_MAS_ITEM')
reader_rows=$(PGPASSWORD=$reader_password PGCLIENTENCODING=UTF8 "$PGBIN/psql" -X -q -tA \
  -h "$host" -p "$port" -U "$reader_user" -d "$database" -c 'SELECT COUNT(*) FROM SP_MAS_ITEM') ||
  pg_die "$reader_user cannot log in over TCP with its password"
[ "$reader_rows" = "$expected_rows" ] ||
  pg_die "$reader_user sees $reader_rows rows in SP_MAS_ITEM, expected $expected_rows"

# ---- ODBC data source -----------------------------------------------------------
cat >"$dir/odbc.ini" <<EOF
; ODBC data source of the throwaway invoice test server (scripts/pg-start.sh).
; Use with ODBCINI=$dir/odbc.ini; give user and password when connecting.
[ODBC Data Sources]
$dsn = $odbc_driver

[$dsn]
Description = invoice test database on $host:$port
Driver      = $odbc_driver
Servername  = $host
Port        = $port
Database    = $database
ReadOnly    = Yes
SSLmode     = disable
; the driver entry in odbcinst.ini turns on CommLog, which drops log files into /tmp
CommLog     = 0
Debug       = 0
EOF
chmod 644 "$dir/odbc.ini"
# A private copy of the driver registry with the drivers' communication logs off, so that no
# test leaves psqlodbc log files in /tmp; the system's file stays as it is.
sed -E 's/^(CommLog|Debug)[[:space:]]*=.*/\1=0/' "${ODBCSYSINI:-/etc}/odbcinst.ini" >"$dir/odbcinst.ini"
chmod 644 "$dir/odbcinst.ini"

odbc_out=$(printf 'SELECT COUNT(*) FROM SP_MAS_ITEM\n' |
  ODBCSYSINI="$dir" ODBCINI="$dir/odbc.ini" isql -b -v "$dsn" "$reader_user" "$reader_password" 2>&1) || {
  printf '%s\n' "$odbc_out" >&2
  pg_die "isql could not connect through ODBC data source $dsn"
}
if ! grep -qE "^[|[:space:]]*${expected_rows}[|[:space:]]*\$" <<<"$odbc_out"; then
  printf '%s\n' "$odbc_out" >&2
  pg_die "isql through $dsn did not return the expected row count $expected_rows"
fi

# ---- env.sh ---------------------------------------------------------------------
shq() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
{
  echo "# Settings of a throwaway invoice test server made by scripts/pg-start.sh."
  echo "# Source it: . env.sh"
  for kv in \
    "INVOICE_PG_DIR=$dir" \
    "INVOICE_PG_HOST=$host" \
    "INVOICE_PG_PORT=$port" \
    "INVOICE_PG_ADMIN_USER=$admin_user" \
    "INVOICE_PG_ADMIN_PASSWORD=$admin_password" \
    "INVOICE_PG_READER_USER=$reader_user" \
    "INVOICE_PG_READER_PASSWORD=$reader_password" \
    "INVOICE_PG_DATABASE=$database" \
    "ODBCINI=$dir/odbc.ini" \
    "ODBCSYSINI=$dir" \
    "INVOICE_ODBC_DSN=$dsn" \
    "INVOICE_ODBC_DRIVER=$odbc_driver"; do
    printf 'export %s=%s\n' "${kv%%=*}" "$(shq "${kv#*=}")"
  done
} >"$dir/env.sh"
chmod 600 "$dir/env.sh"

ok=1
pg_note "ready: database $database on $host:$port, ODBC data source $dsn"
printf '%s\n' "$dir/env.sh"
