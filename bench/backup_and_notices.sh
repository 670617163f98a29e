#!/usr/bin/env bash
# lending-register backup of a data file beside cp and sync of the same
# file, and notices beside overdue of the same register, side by side in one
# run: each round runs each command in turn. Prints the median wall and
# processor times, the ratios, and the peak resident memory of each (GNU
# time's %M, from a run of its own); writes RESULTS/backup_notices.md.
#
#   bench/backup_and_notices.sh RESULTS [records, default 1000000] [rounds, default 5]
#
# The register is the one of bench/overdue_vs_export.sh: records in the
# order of their dates, 977 students, made twice: every record overdue, and
# one in ten. The backup and the copy go to a folder beside it on the same
# file system: backup's figure is its whole run (the lock, the read, the
# write, the fsync of the file, the rename and the fsync of the folder);
# the copy's is `cp` and then `sync` of the copy (an fsync of it). Each
# round's backup is removed before the next, untimed. On a machine that
# other work loads, the processor time is the steadier figure for notices;
# for the backup, whose fsync waits on the disk, the wall time is the one
# that counts. Needs python3 and /usr/bin/time.
set -euo pipefail
. "$(dirname "$0")/measure.sh"
bench=$(cd "$(dirname "$0")" && pwd)
# The results folder as a whole path: the timing runs in a folder of its own.
results=$(mkdir -p "$1" && cd "$1" && pwd)
records=${2:-1000000}
rounds=${3:-5}
build=$(cd "$(dirname "$0")/../build" && pwd)
folder=$(mktemp -d "$build/bench-backup.XXXXXX")
trap 'rm -rf "$folder"' EXIT
today=2026-12-25

make_register() {  # kind: ordered or tenth
  python3 "$bench/overdue_register.py" "$folder/MorvantquistLibBookS.bin" "$records" "$1"
}

cd "$folder"
mkdir backups copies
table=$results/backup_notices.md
{
  echo "$records records, medians of $rounds rounds (ms), peak resident memory (KB)."
  echo
  echo "| register | command | wall | processor | beside | wall ratio | processor ratio | memory |"
  echo "|---|---|---|---|---|---|---|---|"
} >"$table"
for kind in ordered tenth; do
  make_register "$kind"
  # The backup is the data file's bytes before anything is timed.
  "$build/lending-register" backup --to backups >/dev/null
  cmp -s MorvantquistLibBookS.bin backups/MorvantquistLibBookS-*.bin || { echo "the backup differs" >&2; exit 1; }
  rm -f backups/*
  runs=$folder/runs
  : >"$runs"
  for ((round = 0; round < rounds; round++)); do
    if [ "$kind" = ordered ]; then
      echo "backup $(timed "$build/lending-register" backup --to backups)" >>"$runs"
      rm -f backups/*
      echo "copy $(timed sh -c 'cp MorvantquistLibBookS.bin copies/copy.bin && sync copies/copy.bin')" >>"$runs"
      rm -f copies/*
    fi
    echo "overdue $(timed "$build/lending-register" overdue --today $today)" >>"$runs"
    echo "notices $(timed "$build/lending-register" notices --today $today)" >>"$runs"
    echo "overdue_csv $(timed "$build/lending-register" overdue --today $today --csv)" >>"$runs"
    echo "notices_csv $(timed "$build/lending-register" notices --today $today --csv)" >>"$runs"
  done
  figure() { awk -v name="$1" -v column="$2" '$1 == name { print $column }' "$runs" | median; }
  row() {  # name, command shown, the one beside it, its name, memory
    local w p bw bp
    w=$(figure "$1" 2) p=$(figure "$1" 3) bw=$(figure "$3" 2) bp=$(figure "$3" 3)
    echo "| $kind | $2 | $w | $p | $4 ($bw, $bp) | $(ratio "$w" "$bw") | $(ratio "$p" "$bp") | $5 |" >>"$table"
  }
  if [ "$kind" = ordered ]; then
    memory=$(peak_kb "$build/lending-register" backup --to backups)
    rm -f backups/*
    row backup "backup" copy "cp + sync" "$memory"
  fi
  row notices "notices" overdue "overdue" "$(peak_kb "$build/lending-register" notices --today $today) (overdue $(peak_kb "$build/lending-register" overdue --today $today))"
  row notices_csv "notices --csv" overdue_csv "overdue --csv" "$(peak_kb "$build/lending-register" notices --today $today --csv) (overdue $(peak_kb "$build/lending-register" overdue --today $today --csv))"
done
cat "$table"
