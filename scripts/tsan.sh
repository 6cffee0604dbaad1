#!/usr/bin/env bash
# Builds with ThreadSanitizer (preset "tsan") and runs every test; the programs the tests
# start (TevoGate, halvik-sim, tevosc and the rest) are built the same way and write their
# reports beside the tests' own. Any report fails the run and is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
status=0
# Left out: the cases that move 64 MiB or kill an installer 100 times test data, not threads,
# and take minutes when instrumented.
slow='KilledAtAnyMoment|UploadThenDownloadIsByteForByte'
# Half the cores: the instrumented programs run several times slower, and the time-outs of
# the integration tests are those of the real system.
jobs=$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))
# Fault signals go to the programs' own handlers (the crash-report tests cause them on
# purpose); a real fault still fails its test. tests/tsan.supp names what is not ours to check.
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp halt_on_error=0 second_deadlock_stack=1 handle_segv=0 handle_sigbus=0 handle_sigfpe=0 log_path=$reports/report" \
  ctest --preset tsan -j "$jobs" -E "$slow" || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  grep -h 'SUMMARY: ThreadSanitizer' "$reports"/report* | sort | uniq -c || true
  cat "$reports"/report* | head -400
  status=1
fi
exit $status
