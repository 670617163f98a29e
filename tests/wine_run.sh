#!/bin/bash
# Runs a Windows program under wine, and again (twice at most) when wine did
# not start it. COMMAND is what starts wine (wine itself, or env VAR=...
# wine), then the program and its arguments:
#
#   wine_run.sh COMMAND...
#
# A launch failure is a run that ended with nothing at all on its standard
# output. Only programs that write to their standard output before they do
# anything else may be run this way: the GoogleTest programs print their
# first line before any test runs, so a run that printed nothing ran no
# test, and a test that ran and failed is never run again. Wine's own
# failures to start a program end silently with status 0 (the server went
# away at the launch) or with a "wine: ..." line and status 1; either way the
# program printed nothing.
#
# The standard output is passed on as it comes, the standard error after
# it. After a launch failure the report
# says so, repeats what wine wrote to the standard error, and shows the
# wine server of the prefix (found by the folder the server works in,
# server-<device>-<inode> of the prefix). The exit status is the program's,
# of its last run; 1 when no run started it and wine said 0.
set -u

attempts=3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

# The prefix is the command's own (env WINEPREFIX=... wine), else ours.
serverState() {
  local prefix=${WINEPREFIX:-$HOME/.wine} key found=0 pid word
  for word in "$@"; do
    case "$word" in WINEPREFIX=*) prefix=${word#WINEPREFIX=} ;; esac
  done
  echo "the wine server of $prefix:"
  if ! key=$(stat -L -c 'server-%d-%i' "$prefix" 2>/dev/null); then
    echo "  the prefix does not exist"
    return
  fi
  # stat gives decimal numbers; wine names the folder in hexadecimal.
  key=$(printf 'server-%x-%x' $(echo "${key#server-}" | tr '-' ' '))
  for pid in $(pgrep -x wineserver64; pgrep -x wineserver); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
      */"$key")
        found=1
        ps -o pid=,stat=,etime=,args= -p "$pid" | sed 's/^/  running: /'
        ;;
    esac
  done
  [ "$found" = 1 ] || echo "  no server is running for it"
  for folder in "${TMPDIR:-/tmp}"/wine-*/"$key" /tmp/.wine-"$(id -u)"/"$key"; do
    [ -d "$folder" ] && ls -la "$folder" | sed "s|^|  $folder: |"
  done
}

for ((attempt = 1; ; attempt++)); do
  # The standard output passes through as it comes; the standard error
  # follows it. Both are kept for the report.
  "$@" 2>"$work/error" | tee "$work/output"
  status=${PIPESTATUS[0]}
  cat "$work/error" >&2
  if [ -s "$work/output" ]; then
    exit "$status"
  fi
  {
    echo "wine_run.sh: launch $attempt of $attempts failed: $* ended with status $status" \
      "and wrote nothing to the standard output, so the program never ran"
    if [ -s "$work/error" ]; then
      echo "what it wrote to the standard error:"
      sed 's/^/  /' "$work/error"
    else
      echo "it wrote nothing to the standard error either"
    fi
    serverState "$@"
  } >&2
  if [ "$attempt" -ge "$attempts" ]; then
    echo "wine_run.sh: giving up after $attempts launches" >&2
    [ "$status" -ne 0 ] && exit "$status"
    exit 1
  fi
  echo "wine_run.sh: launching it again" >&2
done
