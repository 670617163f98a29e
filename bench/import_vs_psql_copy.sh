#!/usr/bin/env bash
# lending-register import of a data file into a PostgreSQL database, beside
# psql's \copy of the same rows into the same tables with the same indexes,
# at each size, side by side in one run. A server of its own is made for the
# run (tests/database/postgres_server.sh) and removed at the end.
#
#   bench/import_vs_psql_copy.sh RESULTS [sizes, default 10000,100000,1000000] [runs, default 5] [EARLIER]
#
# EARLIER, when given, is another build's lending-register, timed in the same
# rounds as this one's (a change's figures before and after, in one run).
#
# The data file holds the rows that bench/database_vs_psql.sh puts in its
# tables (varied names; the shared ID at the first, middle and last record).
# The first import makes the tables; its register must export as the data
# file does, and psql's rows are what it stored (\copy ... TO), before any
# figure is kept. Each round empties the records (TRUNCATE, untimed) before
# each timed command: the import, then psql's \copy FROM in one transaction
# of its own. The import's figure is the median of the import minus an
# import of no records (its connection, its checks and its commit); psql's
# is the median of \copy minus `select 1`. The import's peak resident memory
# is read with GNU time. Writes RESULTS/import.md (a table) and prints it.
set -euo pipefail
. "$(dirname "$0")/measure.sh"
cd "$(dirname "$0")/.."
results=$1
sizes=${2:-10000,100000,1000000}
runs=${3:-5}
earlier=${4:-}
register=$PWD/build/lending-register
script=$PWD/tests/database/postgres_server.sh
mkdir -p "$results"
server=/tmp/lending-desk-import-bench-$$
work=$(mktemp -d)
trap '"$script" remove "$server" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$script" make "$server"
chmod 755 "$work"

psql=$(ls -d /usr/lib/postgresql/*/bin/psql 2>/dev/null | sort -V | tail -n 1)
[ -n "$psql" ] || psql=$(command -v psql)
sql() { "$psql" -h "$server" -p 5432 -U postgres -XAtq -v ON_ERROR_STOP=1 "$@"; }
now() { date +%s%N; }
shared_id=2000000000

# A data file of $2 records at $1: a clear-text login, so no digest is timed.
write_data_file() {
  python3 - "$1" "$2" "$shared_id" <<'PY'
import struct, sys
path, count, shared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
header = bytearray(50)
header[0:6] = b"admin\n"
header[30:37] = b"secret\n"
def field(text):
    return text + bytes(50 - len(text))
with open(path, "wb") as out:
    out.write(header)
    chunk = []
    for p in range(1, count + 1):
        book_id = shared if p in (1, count // 2, count) else p
        chunk.append(struct.pack("<I", book_id) + field(b"Book %d\n" % p) + field(b"Author %d\n" % (p % 997))
                     + field(b"Student %d\n" % (p % 101)) + bytes(302)
                     + struct.pack("<iii", 2000 + p % 25, 1 + p % 12, 1 + p % 28))
        if len(chunk) == 10000:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
PY
}

fmt() { awk -v u="$1" 'BEGIN { printf "%.1f ms", u / 1000 }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f MiB", k / 1024 }'; }

table=$work/table.md
if [ -n "$earlier" ]; then
  echo "| records | import | psql \\copy | import/\\copy | peak resident memory, import | earlier import | earlier import/\\copy | earlier peak memory |" >"$table"
  echo "|---|---|---|---|---|---|---|---|" >>"$table"
else
  echo "| records | import | psql \\copy | import/\\copy | peak resident memory, import |" >"$table"
  echo "|---|---|---|---|---|" >>"$table"
fi

write_data_file "$work/none.bin" 0
IFS=, read -ra size_list <<<"$sizes"
for records in "${size_list[@]}"; do
  db=import_$records
  sql -d postgres -c "CREATE DATABASE $db" >/dev/null
  connection="Driver={PostgreSQL Unicode};Server=$server;Port=5432;Database=$db;Uid=postgres"
  data=$work/data.bin
  write_data_file "$data" "$records"
  empty_register() { sql -d "$db" -c "TRUNCATE lending_desk_records" -c "UPDATE lending_desk_order SET last_position = 0"; }
  # Runs an import ($1: the program, $2: the data file) into the emptied
  # register and prints its microseconds.
  time_import() {
    local a b
    empty_register
    a=$(now)
    "$1" import --file "$2" --database "$connection" >/dev/null
    b=$(now)
    echo $(((b - a) / 1000))
  }
  time_psql() {
    local a b
    empty_register
    a=$(now)
    sql -d "$db" "$@" >/dev/null
    b=$(now)
    echo $(((b - a) / 1000))
  }

  # Checks, before any figure: every program's register exports as the data
  # file does, and psql's rows are the import's.
  "$register" export --file "$data" >"$work/from-file.csv"
  for program in "$register" ${earlier:+"$earlier"}; do
    [ "$program" = "$register" ] || empty_register
    "$program" import --file "$data" --database "$connection" >/dev/null
    "$register" export --database "$connection" >"$work/from-database.csv"
    cmp -s "$work/from-file.csv" "$work/from-database.csv" ||
      { echo "$program: the imported register does not export as the data file does" >&2; exit 1; }
  done
  sql -d "$db" -c "\\copy lending_desk_records TO '$work/rows.copy'"
  copy_rows="\\copy lending_desk_records FROM '$work/rows.copy'"

  declare -A samples=()
  for ((run = 0; run < runs; run++)); do
    base=$(time_import "$register" "$work/none.bin")
    samples[import]+="$(($(time_import "$register" "$data") - base)) "
    if [ -n "$earlier" ]; then
      base=$(time_import "$earlier" "$work/none.bin")
      samples[earlier]+="$(($(time_import "$earlier" "$data") - base)) "
    fi
    base=$(time_psql -c "select 1")
    samples[copy]+="$(($(time_psql -c "$copy_rows") - base)) "
  done
  median_of() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | median; }
  peak() {
    empty_register
    /usr/bin/time -f %M "$1" import --file "$data" --database "$connection" 2>&1 >/dev/null | tail -n 1
  }
  import_us=$(median_of import)
  copy_us=$(median_of copy)
  row="| $records | $(fmt "$import_us") | $(fmt "$copy_us") | $(ratio "$import_us" "$copy_us" 3) | $(mib "$(peak "$register")") |"
  if [ -n "$earlier" ]; then
    earlier_us=$(median_of earlier)
    row+=" $(fmt "$earlier_us") | $(ratio "$earlier_us" "$copy_us" 3) | $(mib "$(peak "$earlier")") |"
  fi
  echo "$row" >>"$table"
  unset samples
  sql -d postgres -c "DROP DATABASE $db" >/dev/null
done

cp "$table" "$results/import.md"
cat "$results/import.md"
