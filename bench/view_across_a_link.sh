#!/usr/bin/env bash
# lending-desk's View of a register in a PostgreSQL database beside psql's
# same select, both beside the server and across a link with a round trip
# of 20 ms, side by side in one run, at each size.
#
#   bench/view_across_a_link.sh RESULTS [sizes, default 100000,1000000] [runs, default 5] [earlier lending-desk]
#
# Needs root: it makes two network namespaces of its own, one for the
# server and one for the desks across the link, each with a tap interface
# joined to a vde_switch of its own, and vde2's wirefilter between the two
# switches, adding 10 ms to every packet each way (this kernel has no netem).
# Beside the server is the server's own namespace, through TCP to the same
# address. A server of the run's own (tests/database/postgres_server.sh)
# listens there; everything is removed at the end.
#
# Each run times, back to back in each place, the desk's whole dialogue
# (login, View, exit) minus its login and exit, and psql's select minus
# `select 1`; a figure is the median over the runs. An earlier build of the
# desk, when named, is timed in the same rounds. GNU time reads the desk's
# peak resident memory for View in each place. The record count that View
# shows is checked in each place before any figure is kept.
# Writes RESULTS/link.md (a table) and prints it.
set -euo pipefail
. "$(dirname "$0")/measure.sh"
cd "$(dirname "$0")/.."
results=$1
sizes=${2:-100000,1000000}
runs=${3:-5}
earlier=${4:-}
desk=${LENDING_DESK:-$PWD/build/lending-desk}
# The tests' driver list, with the driver's communication log off, unless the caller gives one.
export ODBCSYSINI=${ODBCSYSINI:-$PWD/tests/database/odbc}
script=$PWD/tests/database/postgres_server.sh
mkdir -p "$results"

why_not=""
[ "$(id -u)" = 0 ] || why_not="it needs root (network namespaces, tap interfaces)"
[ -n "$why_not" ] || [ -c /dev/net/tun ] || why_not="no /dev/net/tun"
[ -n "$why_not" ] || command -v wirefilter >/dev/null || why_not="no wirefilter (Debian: apt-get install vde2)"
if [ -n "$why_not" ]; then
  echo "View across a link: not measured: $why_not" | tee "$results/link.md"
  exit 0
fi

server_ns=lending-desk-server-$$
desk_ns=lending-desk-desk-$$
server_address=10.231.0.1
desk_address=10.231.0.2
server=/tmp/lending-desk-link-$$
work=$(mktemp -d)
chmod 755 "$work"
pids=()
clean_up() {
  ip netns exec "$server_ns" "$script" remove "$server" >/dev/null 2>&1 || true
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip netns delete "$desk_ns" 2>/dev/null || true
  ip netns delete "$server_ns" 2>/dev/null || true
  rm -rf "$work"
}
trap clean_up EXIT

# The two namespaces and the wire between them.
for ns in "$server_ns" "$desk_ns"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" tuntap add dev tap0 mode tap
done
ip -n "$server_ns" addr add "$server_address/24" dev tap0
ip -n "$desk_ns" addr add "$desk_address/24" dev tap0
for ns in "$server_ns" "$desk_ns"; do
  ip -n "$ns" link set tap0 up
  ip netns exec "$ns" vde_switch -tap tap0 -sock "$work/$ns.switch" -daemon -pidfile "$work/$ns.pid"
  pids+=("$(cat "$work/$ns.pid")")
done
wirefilter -v "$work/$server_ns.switch:$work/$desk_ns.switch" -d 10 --daemon --pidfile "$work/wirefilter.pid"
pids+=("$(cat "$work/wirefilter.pid")")

# The server, taking TCP on its address from both places.
ip netns exec "$server_ns" "$script" make "$server"
echo "host all all $desk_address/32 trust" >>"$server/data/pg_hba.conf"
ip netns exec "$server_ns" "$script" listen "$server" "$server_address"

psql=$(ls -d /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -n 1)
[ -n "$psql" ] || psql=$(command -v psql)
# In place $1 (server or desk): psql's statement, or a desk in $folder.
in_place() { local ns=$server_ns; [ "$1" = server ] || ns=$desk_ns; shift; ip netns exec "$ns" "$@"; }
sql() { in_place server "$psql" -h "$server_address" -p 5432 -U postgres -XAtq -v ON_ERROR_STOP=1 "$@"; }
now() { date +%s%N; }
run_desk() { (cd "$folder" && in_place "$1" "$2" <"$3" >/dev/null 2>>"$work/desk.err" || [ $? -eq 1 ]); }
time_desk() { local a b; a=$(now); run_desk "$@"; b=$(now); echo $(((b - a) / 1000)); }
time_psql() {
  local a b
  a=$(now)
  in_place "$1" "$psql" -h "$server_address" -p 5432 -U postgres -XAtq -d "$db" -c "$2" >/dev/null
  b=$(now)
  echo $(((b - a) / 1000))
}
fmt() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
columns="book_id, book_name, author_name, student_name, issue_year, issue_month, issue_day"
select_all="SELECT $columns FROM lending_desk_records ORDER BY position"

# The link's own round trip, as psql's \timing tells it of a select 1 across it.
round_trip=$(in_place desk "$psql" -h "$server_address" -p 5432 -U postgres -XAtq -d postgres \
  -c '\timing on' -c 'select 1' -c 'select 1' -c 'select 1' | awk '/^Time:/ { t = $2 } END { printf "%.1f ms", t }')

table=$work/table.md
{
  echo "| records | where | lending-desk | psql | lending-desk/psql | peak resident memory, View |$([ -z "$earlier" ] || echo " earlier lending-desk | earlier/psql | earlier peak memory |")"
  echo "|---|---|---|---|---|---|$([ -z "$earlier" ] || echo "---|---|---|")"
} >"$table"

printf 'admin\nsecret\n0\n' >"$work/login.in"
printf 'admin\nsecret\n3\n\n0\n' >"$work/view.in"
IFS=, read -ra size_list <<<"$sizes"
for records in "${size_list[@]}"; do
  db=bench_$records
  sql -d postgres -c "CREATE DATABASE $db" >/dev/null
  folder=$work/$records
  mkdir -p "$folder"
  chmod 755 "$folder"
  # A server across the network is asked for TLS unless the string says;
  # this one has none, as psql's default takes it.
  echo "database = Driver={PostgreSQL Unicode};Server=$server_address;Port=5432;Database=$db;Uid=postgres;SSLMode=disable" >"$folder/lending-desk.ini"
  printf 'admin\nsecret\nsecret\nadmin\nsecret\n0\n' >"$work/setup.in"
  run_desk server "$desk" "$work/setup.in"
  sql -d "$db" -c "UPDATE lending_desk_login SET verifier = convert_to(E'secret\\n', 'UTF8') || decode(repeat('00', 13), 'hex')" >/dev/null
  sql -d "$db" -c "INSERT INTO lending_desk_records SELECT p, p,
      convert_to('Book ' || p || E'\\n', 'UTF8'), convert_to('Author ' || (p % 997) || E'\\n', 'UTF8'),
      convert_to('Student ' || (p % 101) || E'\\n', 'UTF8'), 2000 + p % 25, 1 + p % 12, 1 + p % 28
      FROM generate_series(1, $records) p; UPDATE lending_desk_order SET last_position = $records" \
    -c "VACUUM ANALYZE lending_desk_records" >/dev/null

  desks=("$desk")
  [ -z "$earlier" ] || desks+=("$earlier")
  for place in server desk; do
    for program in "${desks[@]}"; do
      shown=$(cd "$folder" && in_place "$place" "$program" <"$work/view.in" 2>/dev/null | grep -c "Book Count = " || true)
      [ "$shown" = "$records" ] || { echo "View by $program in the $place's place showed $shown records of $records" >&2; exit 1; }
    done
  done

  declare -A samples=()
  for ((run = 0; run < runs; run++)); do
    for place in server desk; do
      base=$(time_desk "$place" "$desk" "$work/login.in")
      samples[desk_$place]+="$(($(time_desk "$place" "$desk" "$work/view.in") - base)) "
      if [ -n "$earlier" ]; then
        base=$(time_desk "$place" "$earlier" "$work/login.in")
        samples[earlier_$place]+="$(($(time_desk "$place" "$earlier" "$work/view.in") - base)) "
      fi
      base=$(time_psql "$place" "select 1")
      samples[psql_$place]+="$(($(time_psql "$place" "$select_all") - base)) "
    done
  done
  median_of() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | median; }
  peak() { (cd "$folder" && { in_place "$1" /usr/bin/time -f %M "$2" <"$work/view.in" 2>&1 >/dev/null || true; } | tail -n 1); }
  mib() { awk -v k="$1" 'BEGIN { printf "%.2f MiB %s", k / 1024, (k < 16384 ? "✓" : "✗") }'; }
  for place in server desk; do
    if [ "$place" = server ]; then where="beside the server"; limit=1.3; else where="across the link ($round_trip round trip)"; limit=1.5; fi
    d=$(median_of "desk_$place")
    p=$(median_of "psql_$place")
    line="| $records | $where | $(fmt "$d") | $(fmt "$p") | $(ratio "$d" "$p" "$limit") | $(mib "$(peak "$place" "$desk")") |"
    if [ -n "$earlier" ]; then
      e=$(median_of "earlier_$place")
      line+=" $(fmt "$e") | $(ratio "$e" "$p" "$limit") | $(mib "$(peak "$place" "$earlier")") |"
    fi
    echo "$line" >>"$table"
  done
  unset samples
  sql -d postgres -c "DROP DATABASE $db" >/dev/null
done

cp "$table" "$results/link.md"
cat "$results/link.md"
