#!/usr/bin/env bash
# Times lending-register overdue (as text and as CSV) against export of the
# same register, side by side in one run: each round runs the three in turn,
# all to /dev/null. Prints the median wall time and processor time of each,
# the ratios to export, and the peak resident memory of each (GNU time's %M,
# from a run of its own). On a machine that other work loads, the processor
# time is the steadier figure.
#
#   cmake --preset default && cmake --build --preset default
#   bench/overdue_vs_export.sh [records, default 1000000] [rounds, default 5]
#
# Four registers, one after the other, every record overdue unless said:
# records in the order of their dates; the same order with one in ten
# overdue (the others are recent); the same order with one record in a
# hundred dated at random, as records added late would be; and the dates in
# no order at all, so that the report reads its records all over the file. Needs python3 to write each
# register (468 MB at a million records) in a temporary folder, which is
# removed at the end, and /usr/bin/time for the memory.
set -euo pipefail
. "$(dirname "$0")/measure.sh"
bench=$(cd "$(dirname "$0")" && pwd)
records=${1:-1000000}
rounds=${2:-5}
build=$(cd "$(dirname "$0")/../build" && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
today=2026-12-25

make_register() {  # kind: ordered, tenth, scattered or shuffled
  python3 "$bench/overdue_register.py" "$folder/MorvantquistLibBookS.bin" "$records" "$1"
}

cd "$folder"
echo "records: $records, rounds: $rounds (medians, ms; peak resident memory, KB)"
for kind in ordered tenth scattered shuffled; do
  make_register "$kind"
  runs=$folder/runs
  : >"$runs"
  for ((round = 0; round < rounds; round++)); do
    echo "export $(timed "$build/lending-register" export)" >>"$runs"
    echo "text $(timed "$build/lending-register" overdue --today $today)" >>"$runs"
    echo "csv $(timed "$build/lending-register" overdue --today $today --csv)" >>"$runs"
  done
  figure() { awk -v name="$1" -v column="$2" '$1 == name { print $column }' "$runs" | median; }
  ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
  overdue=$("$build/lending-register" overdue --today $today | tail -n 1)
  echo "$kind: $overdue"
  for column in 2 3; do
    e=$(figure export $column) t=$(figure text $column) c=$(figure csv $column)
    [ $column = 2 ] && what="wall time" || what="processor time"
    echo "  $what: export $e   overdue $t   overdue --csv $c   overdue / export $(ratio "$t" "$e")" \
      "  overdue --csv / export $(ratio "$c" "$e")"
  done
  echo "  memory: export $(peak_kb "$build/lending-register" export)" \
    "  overdue $(peak_kb "$build/lending-register" overdue --today $today)" \
    "  overdue --csv $(peak_kb "$build/lending-register" overdue --today $today --csv)"
done
