#!/bin/sh
# The wine prefix and server for a run of tests under wine (the Windows
# build's unit tests, ctest --preset windows, and the tests against the
# Windows programs, ctest --preset wine): CTest starts them before the first
# of those tests and stops them after the last. WINEPREFIX and WINEDEBUG come
# from the environment that CTest gives the tests.
#
#   wine_prefix.sh start WINDOWS_BUILD   the prefix made or brought up to date,
#                                        and a server that stays
#   wine_prefix.sh stop                  the server and wine's services ended
set -eu

case "${1:-}" in
start)
  for program in lending-desk.exe lending-register.exe; do
    if [ ! -f "$2/$program" ]; then
      echo "no $2/$program: build the Windows programs first" \
        "(cmake --preset windows && cmake --build --preset windows)" >&2
      exit 1
    fi
  done
  # LENDING_DESK_OTHER_WINEPREFIX, when set, names a second prefix, whose
  # programs talk to a server of its own: another computer on one share.
  for prefix in "$WINEPREFIX" ${LENDING_DESK_OTHER_WINEPREFIX:+"$LENDING_DESK_OTHER_WINEPREFIX"}; do
    export WINEPREFIX="$prefix"
    mkdir -p "$WINEPREFIX"
    # A server left by an earlier run may be about to end; start afresh.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w
    # The server stays while the tests start and end their programs, so that
    # no program meets it in the middle of ending itself; it ends two minutes
    # after the last one if the run stops before "stop".
    wineserver -p120 </dev/null >/dev/null 2>&1
    # Making the prefix writes messages to the standard error, and its
    # services, which stay running, keep whatever streams the program that
    # started them had: both happen here, away from every test.
    wineboot </dev/null >/dev/null 2>&1
  done
  ;;
stop)
  for prefix in "$WINEPREFIX" ${LENDING_DESK_OTHER_WINEPREFIX:+"$LENDING_DESK_OTHER_WINEPREFIX"}; do
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
  done
  ;;
*)
  echo "usage: wine_prefix.sh start WINDOWS_BUILD | stop" >&2
  exit 2
  ;;
esac
