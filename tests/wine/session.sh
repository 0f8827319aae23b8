#!/bin/sh
# The wine session the Windows tests run in: one wineserver, with wine's services, for the whole
# suite.
#   session.sh start    prepares the prefix once, starts the server (persistent) and the services
#   session.sh stop     ends the server and with it every wine process of the prefix
#   session.sh ensure   starts a session unless one runs, for a ctest run by hand; its server would
#                       end by itself a minute after its last client, but the desktop's process is
#                       one: such a session too lasts until session.sh stop
# The server, the services and the desktop's process are started here with every descriptor on
# /dev/null: started by a test instead, they would inherit its output pipes, and CTest would wait on
# those until they end. (The desktop's process starts with the first program that has a window,
# such as the rundll32 that runs a test module's helper, and lives as long as the server.)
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
# the services under it, and the desktop's process is started beside them.
start_session() {
  if quietly wineserver "-p$1"; then
    quietly wine wineboot
    # Through start, which returns once it runs: the desktop's process never ends by itself.
    quietly wine start explorer.exe /desktop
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
