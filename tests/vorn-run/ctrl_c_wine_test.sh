#!/usr/bin/env bash
# Ctrl-C reaches vorn-run.exe through the console control handler, under wine: wine turns a SIGINT
# of the program's process into CTRL_C_EVENT. The first one asks the module to cancel its
# execution; the run then ends in order with exit code 6 and the remote ended by TERMINATE.
#   ctrl_c_wine_test.sh RUNNER VORN_RUN.exe TEST_MODULE.dll
set -uo pipefail
runner=$1
vorn_run=$2
module=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'a\n1\n' >"$scratch/in.csv"

"$runner" "$vorn_run" --trace --component "$(printf 'block-until-cancel\nrows 5 cols 1')" \
  --input "$scratch/in.csv" "$module" >"$scratch/out" 2>"$scratch/err" </dev/null &
run=$!
# The module waits inside beginExecution for the cancellation once it is there.
for _ in $(seq 600); do
  grep -q "call: vorn_component_beginExecution" "$scratch/err" && break
  sleep 0.1
done
kill -INT "$run"
wait "$run"
status=$?
tr -d '\r' <"$scratch/err" >"$scratch/err.txt"
failed=0
[ "$status" = 6 ] || { echo "exit code $status, not 6 (cancelled)" >&2; failed=1; }
grep -q "vorn-run: cancelling" "$scratch/err.txt" || { echo "no notice of the cancellation" >&2; failed=1; }
grep -q "call: vorn_component_cancelExecution" "$scratch/err.txt" || { echo "the module was not asked to cancel" >&2; failed=1; }
[ "$failed" = 0 ] || cat "$scratch/err.txt" >&2
exit "$failed"
