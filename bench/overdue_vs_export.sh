#!/usr/bin/env bash
# Times lending-register overdue (as text and as CSV) against export of the
# same register, side by side in one run: each round runs the three in turn,
# all to /dev/null. Prints the median of each, the ratios to export, and the
# peak resident memory of each (GNU time's %M, from a run of its own).
#
#   cmake --preset default && cmake --build --preset default
#   bench/overdue_vs_export.sh [records, default 1000000] [rounds, default 5]
#
# Three registers, one after the other: records in the order of their dates
# with every one overdue; the same order with one in ten overdue (the others
# are recent); and every one overdue with the dates in no order, so that the
# report reads its records all over the file. Needs python3 to write each
# register (468 MB at a million records) in a temporary folder, which is
# removed at the end, and /usr/bin/time for the memory.
set -euo pipefail
records=${1:-1000000}
rounds=${2:-5}
build=$(cd "$(dirname "$0")/../build" && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
today=2026-12-25

make_register() {  # kind: ordered, tenth or shuffled
  python3 - "$folder/MorvantquistLibBookS.bin" "$records" "$1" <<'PY'
import datetime, random, struct, sys
path, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
header = bytearray(50)
header[0:6] = b"admin\n"
header[30:37] = b"secret\n"
def field(text):
    return text + bytes(50 - len(text))
today = datetime.date(2026, 12, 25)
# Dates from ten years before today to 15 days before it, in file order.
span = 3650
def issued(i):
    if kind == "tenth" and i % 10 != 0:
        return today - datetime.timedelta(days=i % 14)
    return today - datetime.timedelta(days=15 + span - (i * span) // count)
order = list(range(count))
if kind == "shuffled":
    random.Random(22).shuffle(order)
with open(path, "wb") as out:
    out.write(header)
    chunk = []
    for n, i in enumerate(order):
        d = issued(i)
        chunk.append(struct.pack("<I", 100000 + n) + field(b"Book number %d\n" % n)
                     + field(b"Author, \"Junior\"\n") + field(b"Student %d\n" % (n % 977))
                     + bytes(302) + struct.pack("<iii", d.year, d.month, d.day))
        if len(chunk) == 10000:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
PY
}

seconds() {  # runs the command given and prints its wall time in ms
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000))"
}
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

cd "$folder"
echo "records: $records, rounds: $rounds (medians, ms; peak resident memory, KB)"
for kind in ordered tenth shuffled; do
  make_register "$kind"
  export=() text=() csv=()
  for ((round = 0; round < rounds; round++)); do
    export+=("$(seconds "$build/lending-register" export)")
    text+=("$(seconds "$build/lending-register" overdue --today $today)")
    csv+=("$(seconds "$build/lending-register" overdue --today $today --csv)")
  done
  export_ms=$(printf '%s\n' "${export[@]}" | median)
  text_ms=$(printf '%s\n' "${text[@]}" | median)
  csv_ms=$(printf '%s\n' "${csv[@]}" | median)
  overdue=$("$build/lending-register" overdue --today $today | tail -n 1)
  echo "$kind: $overdue"
  echo "  export: $export_ms   overdue: $text_ms   overdue --csv: $csv_ms"
  awk -v e="$export_ms" -v t="$text_ms" -v c="$csv_ms" \
    'BEGIN { if (e > 0) printf "  overdue / export: %.2f   overdue --csv / export: %.2f\n", t / e, c / e }'
  echo "  memory: export $(peak_kb "$build/lending-register" export)" \
    "  overdue $(peak_kb "$build/lending-register" overdue --today $today)" \
    "  overdue --csv $(peak_kb "$build/lending-register" overdue --today $today --csv)"
done
