# What every benchmark script measures with, sourced by each:
#   . "$(dirname "$0")/measure.sh"

# Runs the command given with its output to /dev/null and prints its wall
# time and its processor time (user and system, from wait4), in ms.
timed() {
  python3 - "$@" <<'PY'
import os, subprocess, sys, time
with open(os.devnull, "wb") as null:
    start = time.monotonic()
    child = subprocess.Popen(sys.argv[1:], stdout=null)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("failed: " + " ".join(sys.argv[1:]))
print("%d %d" % (wall * 1000, (usage.ru_utime + usage.ru_stime) * 1000))
PY
}

# The command's peak memory in KiB, from GNU time.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

# The median of the numbers on the standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# a / b to two places, "-" when b is not above 0; given a limit, followed by
# ✓ when the ratio is within it and ✗ when not.
ratio() {
  awk -v a="$1" -v b="$2" -v limit="${3:-}" 'BEGIN {
    if (b <= 0) { print "-"; exit }
    r = a / b
    if (limit == "") printf "%.2f", r; else printf "%.2f %s", r, (r <= limit ? "✓" : "✗")
  }'
}
