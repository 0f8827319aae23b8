#!/bin/sh
# The wine session the Windows tests run in: one wineserver, with wine's services, for the whole
# suite.
#   session.sh start    prepares the prefix once, starts the server (persistent) and the services
#   session.sh stop     ends the server and with it every wine process of the prefix
#   session.sh ensure   starts a session unless one runs; the server then ends by itself a minute
#                       after its last client (for a ctest run by hand)
# The server and the services are started here with every descriptor on /dev/null: started by a
# test instead, they would inherit its output pipes, and CTest would wait on those until they end.
# Nor may they inherit the lock's descriptor (9), which would keep the lock for as long as they run.
set -eu
. "$(dirname "$0")/environment.sh"

# A new prefix, made once; unhandled exceptions then end a program quietly, as on a Windows machine
# without a debugger, instead of starting winedbg and its crash dialog.
prepare_prefix() {
  [ -f "$WINEPREFIX/.vorn-ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  quietly wineboot -i
  quietly wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
  quietly wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f || true
  quietly wineserver -w
  touch "$WINEPREFIX/.vorn-ready"
}

# Starts the server with persistence $1 ("" for persistent) unless one runs; wineboot then starts
# the services under it.
start_session() {
  if quietly wineserver "-p$1"; then
    quietly wine wineboot
  fi
}

quietly() {
  "$@" </dev/null >/dev/null 2>&1 9>&-
}

locked() {
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  "$@"
}

case "${1:-}" in
  start) locked prepare_prefix; locked start_session "" ;;
  ensure) locked prepare_prefix; locked start_session 60 ;;
  stop) wineserver -k </dev/null >/dev/null 2>&1 || true ;;
  *) echo "usage: $0 start|stop|ensure" >&2; exit 2 ;;
esac
