#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs one QtTest program for CTest and gives CTest its outcome in the exit status alone:
#   0   every case passed
#   77  every case passed or skipped, at least one skipped (CTest's SKIP_RETURN_CODE); with
#       QUILLCAST_NO_SKIPS=1 (set on CI) a skipped case fails the test instead
#   any other status: a failure, as the program ended (a failed case, a crash, a sanitizer
#       report, no totals printed)
# Only a program that ended with status 0 can be reported as skipped, so a skip never hides a
# failure; a program that itself ends with 77 is a failure too.
# Usage: run_qtest.sh COMMAND [ARGUMENT...]  (COMMAND may be a launcher, as in
# dbus-run-session -- PROGRAM: the report options go at the end, to the program)
set -u
log=$(mktemp "${TMPDIR:-/tmp}/quillcast-qtest.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
# The plain report goes to the output as always, and a copy to $log to read the totals from.
"$@" -o "$log,txt" -o -,txt
status=$?
if [ "$status" -ne 0 ]; then
  [ "$status" -eq 77 ] && exit 1
  exit "$status"
fi
totals=$(grep -E '^Totals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped' "$log" | tail -n 1)
if [ -z "$totals" ]; then
  echo "$1 ended with status 0 but printed no totals, so its cases cannot be counted." >&2
  exit 1
fi
failed=$(sed -E 's/.* ([0-9]+) failed.*/\1/' <<<"$totals")
skipped=$(sed -E 's/.* ([0-9]+) skipped.*/\1/' <<<"$totals")
[ "$failed" -eq 0 ] || exit 1
[ "$skipped" -eq 0 ] && exit 0
if [ "${QUILLCAST_NO_SKIPS:-}" = 1 ]; then
  echo "QUILLCAST_NO_SKIPS=1: the $skipped skipped case(s) above fail this test;" \
    "install what they name (bash scripts/install-deps)." >&2
  exit 1
fi
exit 77
