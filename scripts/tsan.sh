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
TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$reports/report" \
  ctest --preset tsan -j "$(nproc)" || status=$?
if compgen -G "$reports/report*" >/dev/null; then
  echo "ThreadSanitizer reports:"
  grep -h 'SUMMARY: ThreadSanitizer' "$reports"/report* | sort | uniq -c || true
  cat "$reports"/report* | head -400
  status=1
fi
exit $status
