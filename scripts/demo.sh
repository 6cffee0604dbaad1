#!/usr/bin/env bash
# Demo: installs what is needed, builds, and runs the gateway in its console (debug) mode on
# a fresh machine prefix for a few seconds, then stops it with Ctrl+C (SIGINT) and shows its
# gate log. DEMO_SECONDS sets how long it runs (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

bin=$PWD/build/bin
seconds=${DEMO_SECONDS:-3}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tevo-demo-XXXXXX")
gate_pid=
cleanup() {
  if [[ -n $gate_pid ]] && kill -0 "$gate_pid" 2>/dev/null; then
    kill -KILL "$gate_pid" 2>/dev/null || true
    wait "$gate_pid" 2>/dev/null || true
  fi
  rm -rf "$prefix"
}
trap cleanup EXIT
export TEVO_PREFIX=$prefix

# GBK text (logs, console) shown in UTF-8.
show() { iconv -f GB18030 -t UTF-8 "$@" 2>/dev/null || cat "$@"; }

echo "== machine prefix: $prefix"
echo "== TevoGate -debug DEMO0001 ******** ******** (for ${seconds}s)"
"$bin/TevoGate" -debug DEMO0001 ADMINPWD 12345678 >"$prefix/console.txt" 2>&1 &
gate_pid=$!

log_dir=$prefix/drive_c/Tevo2000/Log
# Wait (at most 20 s) until the gateway has come as far as it goes, then let it run.
for _ in $(seq 1 200); do
  if grep -qs "waiting for the stop request" "$log_dir"/Gate*.log; then break; fi
  kill -0 "$gate_pid" 2>/dev/null || break
  sleep 0.1
done
sleep "$seconds"

kill -INT "$gate_pid" 2>/dev/null || true
status=0
for _ in $(seq 1 200); do
  kill -0 "$gate_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$gate_pid" || status=$?
gate_pid=

echo "== console"
show "$prefix/console.txt"
for f in "$log_dir"/Gate*.log; do
  [[ -e $f ]] || continue
  echo "== gate log ${f#"$prefix"/}"
  show "$f"
done
[[ -e $prefix/drive_c/tevogate.err ]] && { echo "== c:\\tevogate.err"; show "$prefix/drive_c/tevogate.err"; echo; }
echo "== TevoGate exit status: $status"
exit "$status"
