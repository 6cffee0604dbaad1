#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz", clang with ASan and UBSan) and runs each for
# SECONDS (default 20), several at once, each in its own scratch folder from a copy of its
# seed corpus. Prints one line per target; an input that crashed a target is copied to
# tests/fuzz/findings/TARGET/ (fix the fault, keep the file: the unit tests replay it) and
# the script exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
bash scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(( $(nproc) > 1 ? $(nproc) / 2 : 1 ))

run_one() {
  local bin=$1 name=${1##*/fuzz_} dir=$work/${1##*/fuzz_}
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp tests/fuzz/corpus/"$name"/* "$dir/corpus/" 2>/dev/null || true
  local status=0
  (cd "$dir" && TEVO_PREFIX="$dir/prefix" "$bin" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$dir/artifacts/" "$dir/corpus" \
     >"$dir/log" 2>&1) || status=$?
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
  if ((status == 0)); then
    printf '%-18s ok       %10s runs  coverage %s\n' "$name" "${runs:-0}" "${cov:-?}"
  else
    mkdir -p tests/fuzz/findings/"$name"
    cp "$dir"/artifacts/* tests/fuzz/findings/"$name"/ 2>/dev/null || true
    printf '%-18s FINDING  %10s runs  (log below; input kept in tests/fuzz/findings/%s)\n' \
      "$name" "${runs:-0}" "$name"
    grep -m1 -A25 'ERROR\|runtime error\|deadly signal' "$dir/log" | sed 's/^/    /'
    return 1
  fi
}
export -f run_one
export work seconds

failed=0
ls build-fuzz/fuzz/fuzz_* | xargs -P "$jobs" -I{} bash -c 'run_one "$(realpath {})"' || failed=1
exit $failed
