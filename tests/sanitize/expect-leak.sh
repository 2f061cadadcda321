#!/usr/bin/env bash
# Runs a program of the sanitizer build that leaks on purpose, and passes
# where LeakSanitizer fails it for that leak and nothing else: a failing
# status that is not a signal's, the report, the function that made the
# allocation, and in the summary that one allocation of its size alone. A
# leak of the libraries that the suppressions missed would add to that
# count; suppressions that hid ours would leave no report.
#
#   expect-leak.sh PROGRAM FUNCTION BYTES
set -uo pipefail
(($# == 3)) || {
    echo "usage: expect-leak.sh PROGRAM FUNCTION BYTES" >&2
    exit 2
}
readonly program="$1" function="$2" bytes="$3"

report="$("$program" 2>&1 >/dev/null)"
status=$?
printf '%s\n' "$report"

fail() {
    echo "FAIL: $program (status $status): $*" >&2
    exit 1
}
((status != 0)) || fail "it ended with status 0, its leak not reported"
((status < 128)) || fail "it was ended by a signal, not by LeakSanitizer"
grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$report" ||
    fail "LeakSanitizer reported no leak"
grep -Eq "^Direct leak of $bytes byte\(s\) in 1 object\(s\)" <<<"$report" ||
    fail "no direct leak of $bytes bytes in the report"
grep -Eq "^    #[0-9]+ 0x[0-9a-f]+ in (.*::)?$function([( ]|$)" <<<"$report" ||
    fail "the report does not name $function"
grep -Eq "^SUMMARY: AddressSanitizer: $bytes byte\(s\) leaked in 1 allocation\(s\)\.$" <<<"$report" ||
    fail "the summary holds more than the planted leak: a leak of a library is not suppressed"
echo "PASS: LeakSanitizer failed $program (status $status) for the leak of $function alone"
