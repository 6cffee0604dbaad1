#!/usr/bin/env bash
# Runs the whole test suite ROUNDS times in a row (default 20) at -j$(nproc) while a full
# build of the project runs beside it in build-soak/ again and again, and prints how many
# rounds passed. A failing round keeps its log in soak-logs/. Exit status 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-20}
bash scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
mkdir -p soak-logs
(
  while :; do
    rm -rf build-soak
    cmake -S . -B build-soak -G Ninja -DTEVO_BUILD_TESTS=OFF -DTEVO_BUILD_BENCH=OFF >/dev/null 2>&1 || true
    cmake --build build-soak -j "$(nproc)" >/dev/null 2>&1 || true
  done
) &
builder=$!
trap 'kill $builder 2>/dev/null; wait $builder 2>/dev/null; rm -rf build-soak' EXIT
passed=0
for ((i = 1; i <= rounds; i++)); do
  if ctest --preset default -j "$(nproc)" >"soak-logs/round-$i.log" 2>&1; then
    passed=$((passed + 1))
    rm -f "soak-logs/round-$i.log"
    echo "round $i: passed"
  else
    echo "round $i: FAILED ($(grep -c '(Failed)\|(Timeout)' "soak-logs/round-$i.log") tests; soak-logs/round-$i.log)"
  fi
done
echo "$passed of $rounds rounds passed with a build running beside them"
((passed == rounds))
