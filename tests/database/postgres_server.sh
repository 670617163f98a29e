#!/bin/sh
# A PostgreSQL server of the tests' own, in a folder of its own: its data,
# its log and its socket (no TCP port is opened). CTest makes one before the
# first database test and stops it after the last; a test that stops and
# starts a server makes another in a folder of its own.
#
#   postgres_server.sh make FOLDER          a fresh cluster in FOLDER, started
#   postgres_server.sh start FOLDER         the cluster in FOLDER started again
#   postgres_server.sh stop FOLDER [MODE]   stopped (pg_ctl's mode: fast, immediate)
#   postgres_server.sh remove FOLDER        stopped at once, and FOLDER removed
#   postgres_server.sh listen FOLDER ADDR   restarted to take TCP connections on ADDR
#                                           too, from ADDR alone, without TLS
#
# Clients reach it with Server=FOLDER;Port=5432 as the superuser postgres,
# without a password: only the socket in FOLDER accepts connections.
# PostgreSQL refuses to run as root, so under root the server runs as
# nobody, who owns FOLDER.
set -eu

command=${1:-}
folder=${2:-}
[ -n "$folder" ] || { echo "usage: postgres_server.sh make|start|stop|remove|listen FOLDER [MODE|ADDRESS]" >&2; exit 2; }
folder=$(realpath -m "$folder")
# The server's account may not read the caller's working folder.
cd /

# Debian keeps the server's programs in a folder of its version, off PATH.
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/pg_ctl" ]; then
  bin=$(dirname "$(command -v pg_ctl 2>/dev/null || echo /nonexistent/pg_ctl)")
fi
[ -x "$bin/pg_ctl" ] || { echo "no PostgreSQL server programs (Debian: apt-get install postgresql)" >&2; exit 1; }

as_server() {
  if [ "$(id -u)" = 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start() {
  # -t: a guard against a hang, far beyond what a start takes.
  as_server "$bin/pg_ctl" start -D "$folder/data" -w -t 600 -l "$folder/server.log" \
    -o "-c listen_addresses='${1:-}' -c unix_socket_directories='$folder' -c port=5432 -c fsync=off -c ssl=off" \
    >/dev/null || { cat "$folder/server.log" >&2; exit 1; }
}

stop() {
  if [ -f "$folder/data/postmaster.pid" ]; then
    as_server "$bin/pg_ctl" stop -D "$folder/data" -w -t 600 -m "$1" >/dev/null
  fi
}

case "$command" in
make)
  # What an earlier run left (killed before its stop) goes first.
  if [ -d "$folder/data" ]; then stop immediate || true; fi
  rm -rf "$folder"
  mkdir -p "$folder"
  chmod 755 "$folder"
  [ "$(id -u)" != 0 ] || chown nobody "$folder"
  as_server "$bin/initdb" -D "$folder/data" -U postgres --auth=trust --no-sync -E UTF8 --locale=C \
    >"$folder/initdb.log" 2>&1 || { cat "$folder/initdb.log" >&2; exit 1; }
  start
  ;;
start) start ;;
listen)
  address=${3:?usage: postgres_server.sh listen FOLDER ADDRESS}
  stop fast
  echo "host all all $address/32 trust" >>"$folder/data/pg_hba.conf"
  start "$address"
  ;;
stop) stop "${3:-fast}" ;;
remove)
  if [ -d "$folder/data" ]; then stop immediate || true; fi
  rm -rf "$folder"
  ;;
*)
  echo "usage: postgres_server.sh make|start|stop|remove|listen FOLDER [MODE|ADDRESS]" >&2
  exit 2
  ;;
esac
