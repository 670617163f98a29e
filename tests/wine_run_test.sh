#!/bin/bash
# wine_run.sh runs a program again only when it wrote nothing to its
# standard output: a stand-in for wine that counts its calls fails the way
# wine does (or the way a test program does) on its first calls.
#
#   wine_run_test.sh WINE_RUN
set -u
wine_run=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# check LABEL FAILURE CALLS STATUS TEXT: the stand-in runs FAILURE (shell
# lines, $n the call) and otherwise prints as a test program would and
# ends with status 3; it must be called CALLS times, the run end with STATUS
# and its output hold TEXT.
check() {
  local label=$1 failure=$2 calls=$3 status=$4 text=$5 got
  printf '#!/bin/sh\nn=$(cat "$0.calls" 2>/dev/null || echo 0)\nn=$((n + 1))\necho $n > "$0.calls"\n%s\necho "Running main()"\nexit 3\n' \
    "$failure" >"$work/$label"
  chmod +x "$work/$label"
  got=0
  WINEPREFIX=$work "$wine_run" "$work/$label" program.exe >"$work/$label.out" 2>&1 || got=$?
  if [ "$(cat "$work/$label.calls")" != "$calls" ] || [ "$got" != "$status" ] ||
    ! grep -qF -- "$text" "$work/$label.out"; then
    echo "$label: $(cat "$work/$label.calls") calls, status $got; expected $calls calls, status $status and \"$text\" in:"
    sed 's/^/  /' "$work/$label.out"
    failed=1
  fi
}

check SilentOnce '[ $n -le 1 ] && exit 0' 2 3 'launch 1 of 3 failed'
check WineErrorTwice '[ $n -le 2 ] && { echo "wine: could not connect" >&2; exit 1; }' 3 3 '  wine: could not connect'
check AlwaysSilent 'exit 0' 3 1 'giving up after 3 launches'
check ServerStateShown '[ $n -le 1 ] && exit 0' 2 3 "the wine server of $work"
# A program that printed and failed ran its tests: never run again.
check FailedTest 'echo "[  FAILED  ] A.B"; exit 1' 1 1 '[  FAILED  ] A.B'
exit $failed
