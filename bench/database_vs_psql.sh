#!/usr/bin/env bash
# lending-desk on a register in a PostgreSQL database, beside psql doing the
# same work on the same rows: View (every record in position order), Search
# by name, Delete of one ID held by three records, and Add, at each size.
# A server of its own is made for the run (tests/database/postgres_server.sh)
# and removed at the end.
#
#   bench/database_vs_psql.sh RESULTS [sizes, default 10000,100000,1000000] [runs, default 5]
#
# The desk's figure for an operation is the median over the runs of a whole
# dialogue (login, the operation, exit) minus the same dialogue without the
# operation, run back to back; psql's is the median of the statement minus
# `select 1`, each a launch of psql on the same socket. So both include
# their connection set-up once and compare what the operation adds. The
# desk's peak resident memory is read for View at each size, the two
# baselines are shown beside it (what the connections cost), and the
# statements that Search and Delete send beyond the login's are counted
# in the server's log. The checks (View's record count, Search's hit,
# Delete's count, Add's row) run before any figure is kept.
# Writes RESULTS/database.md (a table) and prints it.
set -euo pipefail
. "$(dirname "$0")/measure.sh"
cd "$(dirname "$0")/.."
results=$1
sizes=${2:-10000,100000,1000000}
runs=${3:-5}
desk=${LENDING_DESK:-$PWD/build/lending-desk}  # another build of the desk may be named, to time it beside this one
script=$PWD/tests/database/postgres_server.sh
mkdir -p "$results"
server=/tmp/lending-desk-bench-$$
work=$(mktemp -d)
trap '"$script" remove "$server" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$script" make "$server"
chmod 755 "$work"

# psql itself, not Debian's wrapper script in front of it, whose start-up
# (a Perl program) would add its own spread to every figure.
psql=$(ls -d /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -n 1)
[ -n "$psql" ] || psql=$(command -v psql)
sql() { "$psql" -h "$server" -p 5432 -U postgres -XAtq -v ON_ERROR_STOP=1 "$@"; }
ms() { echo $(((${2} - ${1}) / 1000)); }  # microseconds between two date +%s%N readings, as integer
now() { date +%s%N; }
# Runs the desk in $folder with standard input from the file $1, output to /dev/null.
run_desk() { (cd "$folder" && "$desk" <"$1" >/dev/null 2>>"$work/desk.err" || [ $? -eq 1 ]); }
time_desk() { local a b; a=$(now); run_desk "$1"; b=$(now); ms "$a" "$b"; }
time_psql() { local a b; a=$(now); sql -d "$db" -c "$1" >/dev/null; b=$(now); ms "$a" "$b"; }
shared_id=2000000000
columns="book_id, book_name, author_name, student_name, issue_year, issue_month, issue_day"
add_statement="WITH taken AS (UPDATE lending_desk_order SET last_position = last_position + 1 WHERE only_row = 1 RETURNING last_position) INSERT INTO lending_desk_records (position, $columns) SELECT last_position, 4000000042, convert_to(E'Dune\\n', 'UTF8'), convert_to(E'Frank Herbert\\n', 'UTF8'), convert_to(E'Paul\\n', 'UTF8'), 2024, 2, 1 FROM taken"
fmt() { awk -v u="$1" 'BEGIN { printf "%.2f ms", u / 1000 }'; }

table=$work/table.md
{
  echo "| operation | records | lending-desk | psql | lending-desk/psql | statements beyond the login |"
  echo "|---|---|---|---|---|---|"
} >"$table"
memory=$work/memory.md
{
  echo "| records | peak resident memory, View | peak resident memory, login and exit | lending-desk's login and exit (one connection) | psql's \`select 1\` (one connection) |"
  echo "|---|---|---|---|---|"
} >"$memory"

IFS=, read -ra size_list <<<"$sizes"
for records in "${size_list[@]}"; do
  db=bench_$records
  sql -d postgres -c "CREATE DATABASE $db" >/dev/null
  folder=$work/$records
  mkdir -p "$folder"
  echo "database = Driver={PostgreSQL Unicode};Server=$server;Port=5432;Database=$db;Uid=postgres" >"$folder/lending-desk.ini"
  # The tables as the desk's set-up makes them; then the fixture login in
  # clear text, as the data file's fixtures hold it, so no digest is timed.
  printf 'admin\nsecret\nsecret\nadmin\nsecret\n0\n' >"$work/setup.in"
  run_desk "$work/setup.in"
  sql -d "$db" -c "UPDATE lending_desk_login SET verifier = convert_to(E'secret\\n', 'UTF8') || decode(repeat('00', 13), 'hex')"
  # Varied names; the shared ID at the start, the middle and the end.
  sql -d "$db" -c "INSERT INTO lending_desk_records SELECT p, CASE WHEN p IN (1, $records / 2, $records) THEN $shared_id ELSE p END,
      convert_to('Book ' || p || E'\\n', 'UTF8'), convert_to('Author ' || (p % 997) || E'\\n', 'UTF8'),
      convert_to('Student ' || (p % 101) || E'\\n', 'UTF8'), 2000 + p % 25, 1 + p % 12, 1 + p % 28
      FROM generate_series(1, $records) p; UPDATE lending_desk_order SET last_position = $records" -c "VACUUM ANALYZE lending_desk_records"
  wanted="Book $((records - 7))"
  printf 'admin\nsecret\n0\n' >"$work/login.in"
  printf 'admin\nsecret\n3\n\n0\n' >"$work/view.in"
  printf 'admin\nsecret\n2\n%s\n\n0\n' "$wanted" >"$work/search.in"
  printf 'admin\nsecret\n4\n%s\n0\n' "$shared_id" >"$work/delete.in"
  printf 'admin\nsecret\n1\n4000000042\nDune\nFrank Herbert\nPaul\n1/2/2024\n0\n' >"$work/add.in"
  restore_deleted="INSERT INTO lending_desk_records SELECT p, $shared_id, convert_to('Book ' || p || E'\\n', 'UTF8'),
      convert_to('Author ' || (p % 997) || E'\\n', 'UTF8'), convert_to('Student ' || (p % 101) || E'\\n', 'UTF8'),
      2000 + p % 25, 1 + p % 12, 1 + p % 28 FROM unnest(ARRAY[1, $records / 2, $records]) p"
  remove_added="DELETE FROM lending_desk_records WHERE book_id = 4000000042"

  # Checks, before any figure.
  shown=$(cd "$folder" && "$desk" <"$work/view.in" | grep -c "Book Count = " || true)
  [ "$shown" = "$records" ] || { echo "View showed $shown records of $records" >&2; exit 1; }
  (cd "$folder" && "$desk" <"$work/search.in" || true) | grep -q "Book name = $wanted" ||
    { echo "Search did not find $wanted" >&2; exit 1; }
  run_desk "$work/delete.in"
  [ "$(sql -d "$db" -c "SELECT count(*) FROM lending_desk_records")" = $((records - 3)) ] ||
    { echo "Delete did not remove the three records" >&2; exit 1; }
  sql -d "$db" -c "$restore_deleted" >/dev/null
  run_desk "$work/add.in"
  [ "$(sql -d "$db" -c "SELECT count(*) FROM lending_desk_records WHERE book_id = 4000000042")" = 1 ] ||
    { echo "Add did not store its record" >&2; exit 1; }
  sql -d "$db" -c "$remove_added" >/dev/null

  # The statements that Search and Delete send beyond a login's.
  sql -d "$db" -c "ALTER DATABASE $db SET log_statement = 'all'" >/dev/null
  statements() {
    local before
    before=$(wc -l <"$server/server.log")
    run_desk "$1"
    tail -n +"$((before + 1))" "$server/server.log" | grep -cE "LOG:  (statement|execute)" || true
  }
  login_statements=$(statements "$work/login.in")
  search_statements=$(($(statements "$work/search.in") - login_statements))
  delete_statements=$(($(statements "$work/delete.in") - login_statements))
  sql -d "$db" -c "$restore_deleted" >/dev/null
  sql -d "$db" -c "ALTER DATABASE $db RESET log_statement" >/dev/null

  declare -A samples=()
  for ((run = 0; run < runs; run++)); do
    base=$(time_desk "$work/login.in")
    samples[desk_login]+="$base "
    samples[desk_view]+="$(($(time_desk "$work/view.in") - base)) "
    base=$(time_desk "$work/login.in")
    samples[desk_search]+="$(($(time_desk "$work/search.in") - base)) "
    base=$(time_desk "$work/login.in")
    samples[desk_delete]+="$(($(time_desk "$work/delete.in") - base)) "
    sql -d "$db" -c "$restore_deleted" >/dev/null
    base=$(time_desk "$work/login.in")
    samples[desk_add]+="$(($(time_desk "$work/add.in") - base)) "
    sql -d "$db" -c "$remove_added" >/dev/null

    base=$(time_psql "select 1")
    samples[psql_base]+="$base "
    samples[psql_view]+="$(($(time_psql "SELECT $columns FROM lending_desk_records ORDER BY position") - base)) "
    base=$(time_psql "select 1")
    samples[psql_search]+="$(($(time_psql "SELECT $columns FROM lending_desk_records WHERE book_name = convert_to(E'$wanted\\n', 'UTF8') ORDER BY position LIMIT 1") - base)) "
    base=$(time_psql "select 1")
    samples[psql_delete]+="$(($(time_psql "DELETE FROM lending_desk_records WHERE book_id = $shared_id") - base)) "
    sql -d "$db" -c "$restore_deleted" >/dev/null
    base=$(time_psql "select 1")
    samples[psql_add]+="$(($(time_psql "$add_statement") - base)) "
    sql -d "$db" -c "$remove_added" >/dev/null
  done
  median_of() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | median; }
  row() {  # operation label, key, statements
    local d p
    d=$(median_of "desk_$2")
    p=$(median_of "psql_$2")
    echo "| $1 | $records | $(fmt "$d") | $(fmt "$p") | $(ratio "$d" "$p" 1.5) | $3 |" >>"$table"
  }
  row "view, output to /dev/null" view ""
  row "search by name (a hit near the end)" search "$search_statements"
  row "delete one ID (3 records)" delete "$delete_statements"
  row "add" add ""
  login_us=$(median_of desk_login)
  psql_base_us=$(median_of psql_base)
  unset samples

  peak() { (cd "$folder" && { /usr/bin/time -f %M "$desk" <"$1" 2>&1 >/dev/null || true; } | tail -n 1); }
  view_kib=$(peak "$work/view.in")
  login_kib=$(peak "$work/login.in")
  awk -v r="$records" -v v="$view_kib" -v l="$login_kib" -v d="$login_us" -v p="$psql_base_us" \
    'BEGIN { printf "| %d | %.2f MiB %s | %.2f MiB | %.2f ms | %.2f ms |\n", r, v / 1024, (v < 16384 ? "✓" : "✗"), l / 1024, d / 1000, p / 1000 }' >>"$memory"
  sql -d postgres -c "DROP DATABASE $db" >/dev/null
done

{
  cat "$table"
  echo
  cat "$memory"
} >"$results/database.md"
cat "$results/database.md"
