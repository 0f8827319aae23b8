#!/bin/sh
# The emulator of the Windows build (CMAKE_CROSSCOMPILING_EMULATOR): runs a test program under wine,
# in the session that session.sh keeps (started here when none runs). The exit status is the
# program's, seen from Linux: its low 8 bits only, so a test that checks a full Windows exit code
# (an exception's 0xC0000005) checks it inside the Windows program.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/environment.sh"
"$here/session.sh" ensure || exit 1

# The listing of a test binary's tests is read by CMake, which expects Unix line endings.
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then
    listing=$(wine "$@" </dev/null)
    status=$?
    printf '%s\n' "$listing" | tr -d '\r'
    exit $status
  fi
done
exec wine "$@"
