#!/bin/sh
# Test launcher of the valgrind preset: runs a test program under memcheck, and with it every
# program it starts (the remote, vorn-run and the remote that vorn-run starts). Each process writes
# its own log; the run fails when any of them reports an error, whatever its exit code, since many
# tests expect a remote to crash or to be killed and do not look at how it exited.
#
# The valgrind preset leaves out of the integration label the tests that memcheck itself would
# break (its exclude list in CMakePresets.json; docs/reliability.md names each with its reason):
# - the install test: it builds the examples and starts nothing of ours;
# - vorn-run with a closed standard input: valgrind 3.19 opens its log of a process on the lowest
#   free descriptor, so the program finds valgrind's file there;
# - the runs of vorn-check's battery, whose modules plant memory faults on purpose and whose checks
#   measure the remote's heap (which memcheck's allocator takes over) and time its calls;
# - the resource limits (memory, CPU time, descriptors, processes and threads): memcheck needs
#   several times what the remote needs of each (a replay that applies a recorded descriptor limit
#   too), and the sandbox's Landlock calls are unknown to valgrind 3.19 (a recorded session with a
#   sandbox, whose options the test reads back);
# - the tests whose outcome follows the wall clock, which memcheck slows twentyfold: a cancellation
#   timed into a pass of aggregate, and those whose expected messages hold the examples' progress
#   reports, which the examples send by the clock (a cancellation after six fetches, a dissected
#   recording). A replayed recording is no longer among them: the replay takes progress counts in
#   any number (docs/debugging.md).
set -u
here=$(cd "$(dirname "$0")" && pwd)

# Test discovery only lists the tests: no need to check it.
for argument in "$@"; do
  if [ "$argument" = "--gtest_list_tests" ]; then exec "$@"; fi
done

logs=$(mktemp -d "${TMPDIR:-/tmp}/vorn-memcheck.XXXXXX") || exit 1
# Each process writes its errors to an XML file of its own as they are found, so the file holds
# the errors of a process that was killed before it could print a summary. Registers are kept exact
# at every memory access: both ends return from SIGBUS to the access that faulted on a shrunk
# segment (MappingGuard), which goes wrong with the registers of valgrind's default.
# Programs of the system that a test starts (a shell, tshark) are not ours to check.
valgrind --tool=memcheck --trace-children=yes --trace-children-skip='/usr/*,/bin/*,/sbin/*' \
  --child-silent-after-fork=yes \
  --vex-iropt-register-updates=allregs-at-mem-access \
  --leak-check=full --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
  --track-origins=yes --error-exitcode=99 --suppressions="$here/memcheck.supp" \
  --xml=yes --xml-file="$logs/%p.xml" "$@"
status=$?

# Prints each error of an XML file: what it is, then the first frames of each of its stacks.
show_errors() {
  awk '
    function text(line) {
      gsub(/^ *<[^>]*>|<\/[^>]*> *$/, "", line)
      gsub(/&lt;/, "<", line); gsub(/&gt;/, ">", line); gsub(/&quot;/, "\"", line); gsub(/&apos;/, "\047", line)
      gsub(/&amp;/, "\\&", line)
      return line
    }
    /<error>/ { inError = 1 }
    inError && /<(what|text|auxwhat)>/ { print "  " text($0) }
    inError && /<stack>/ { frames = 0 }
    inError && /<frame>/ { fn = "?"; where = "" }
    inError && /<fn>/ { fn = text($0) }
    inError && /<file>/ { where = text($0) }
    inError && /<line>/ { where = where ":" text($0) }
    inError && /<\/frame>/ { if (++frames <= 12) print "    at " fn (where != "" ? " (" where ")" : "") }
    /<\/error>/ { inError = 0; print "" }
  ' "$1"
}

found=0
for xml in "$logs"/*.xml; do
  [ -e "$xml" ] || continue
  if grep -q "<error>" "$xml"; then
    echo "memcheck: errors in process $(basename "$xml" .xml) ($(sed -n 's:.*<exe>\(.*\)</exe>.*:\1:p' "$xml" | tail -n 1)):" >&2
    show_errors "$xml" >&2
    found=1
  fi
done
rm -rf "$logs"
if [ "$found" -ne 0 ] && [ "$status" -eq 0 ]; then status=99; fi
exit "$status"
