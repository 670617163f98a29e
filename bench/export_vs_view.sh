#!/usr/bin/env bash
# Times lending-register's export of a large register against lending-desk's
# View listing of the same file, side by side in one run: each round runs
# the login alone, View, and the export, in turn, all to /dev/null. Prints
# the median of each and the ratio export / (View - login).
#
#   cmake --preset default && cmake --build --preset default
#   bench/export_vs_view.sh [records, default 1000000] [rounds, default 5]
#
# Needs python3 to write the register (468 MB at a million records) in a
# temporary folder, which is removed at the end.
set -euo pipefail
. "$(dirname "$0")/measure.sh"
records=${1:-1000000}
rounds=${2:-5}
build=$(cd "$(dirname "$0")/../build" && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

python3 - "$folder/MorvantquistLibBookS.bin" "$records" <<'PY'
import struct, sys
path, count = sys.argv[1], int(sys.argv[2])
header = bytearray(50)
header[0:6] = b"admin\n"
header[30:37] = b"secret\n"  # clear text: keeps the login cheap
def field(text):
    return text + bytes(50 - len(text))
with open(path, "wb") as out:
    out.write(header)
    chunk = []
    for i in range(1, count + 1):
        chunk.append(struct.pack("<I", i) + field(b"Book number %d\n" % i) + field(b"Author, \"Junior\"\n")
                     + field(b"Student\n") + bytes(302) + struct.pack("<iii", 2024, 5, 17))
        if len(chunk) == 10000:
            out.write(b"".join(chunk))
            chunk = []
    out.write(b"".join(chunk))
PY

seconds() {  # runs the command given, with stdin from $1, and prints its wall time
  local input=$1
  shift
  local start end
  start=$(date +%s%N)
  "$@" <"$input" >/dev/null || [ $? -eq 1 ]  # lending-desk ends with status 1
  end=$(date +%s%N)
  echo "$(((end - start) / 1000000))"
}

printf 'admin\nsecret\n0\n' >"$folder/login.in"
printf 'admin\nsecret\n3\n\n0\n' >"$folder/view.in"
: >"$folder/empty.in"
cd "$folder"
login=() view=() export=()
for ((round = 0; round < rounds; round++)); do
  login+=("$(seconds login.in "$build/lending-desk")")
  view+=("$(seconds view.in "$build/lending-desk")")
  export+=("$(seconds empty.in "$build/lending-register" export)")
done
login_ms=$(printf '%s\n' "${login[@]}" | median)
view_ms=$(printf '%s\n' "${view[@]}" | median)
export_ms=$(printf '%s\n' "${export[@]}" | median)
listing_ms=$((view_ms - login_ms))
echo "records: $records, rounds: $rounds (medians, ms)"
echo "login alone: $login_ms   View (login included): $view_ms   View listing: $listing_ms   export: $export_ms"
awk -v e="$export_ms" -v l="$listing_ms" 'BEGIN { if (l > 0) printf "export / View listing: %.2f\n", e / l }'
