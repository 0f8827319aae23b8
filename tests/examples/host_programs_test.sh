#!/usr/bin/env bash
# Runs the two host programs of docs/host-guide.md on the upper_columns example and checks what they
# print and how they exit; a module that fails must make them fail too.
#   host_programs_test.sh BIN_DIR UPPER_COLUMNS.so AGGREGATE.so
set -euo pipefail
bin=$1
upper=$2
aggregate=$3
# The Windows build: the programs' suffix and the emulator that runs them (tests/wine/run.sh); their
# lines end in CR LF there.
suffix=${4:-}
runner=${5:-}
status=0

program() {  # program NAME ARGUMENTS...: runs one host program, its output with Unix line ends
  local name=$1
  shift
  $runner "$bin/$name$suffix" "$@" | tr -d '\r'
  return "${PIPESTATUS[0]}"
}

expect() {  # expect NAME EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf '%s:\n--- expected\n%s\n--- got\n%s\n' "$1" "$2" "$3" >&2
    status=1
  fi
}

expect "run_module output" "$(printf 'id name \n1 ADA \n2 (null) ')" "$(program run_module "$upper" 2>/dev/null)"
expect "session_calls output" "$(printf '1 ADA\n2 (null)')" "$(program session_calls "$upper")"

# The aggregate module needs parameters the programs do not give: a failure, named, and status 1.
check_failure() {  # check_failure PROGRAM PATTERN
  set +e
  err=$(program "$1" "$aggregate" 2>&1 >/dev/null | tr -d '\r')
  code=$?
  set -e
  expect "$1 exit code on a failing module" 1 "$code"
  case "$err" in
    *$2*) ;;
    *) expect "$1 message on a failing module" "$2" "$err" ;;
  esac
}
check_failure run_module 'the module needs the parameter "group"'
check_failure session_calls "vorn_component_configure answered 100 (parameter 'group' is required)"
exit $status
