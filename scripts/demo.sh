#!/usr/bin/env bash
# Demo: installs what is needed and builds; starts the simulated central side
# (halvik-sim init + run), installs the demo site DEMO0001 with tevoinit on a fresh machine
# prefix, runs the gateway in its console (debug) mode until it logs "Service is started!",
# lets it run a few seconds, stops it with Ctrl+C (SIGINT) and shows its gate log.
#   DEMO_SECONDS    how long the gateway runs once started (default 3)
#   DEMO_GATE_PORT  GatePort (default 8888; +1 administration, +2 business hall)
#   DEMO_FAST_PORT  FastFTPPort (default 8021)
# Every process it starts is stopped on the way out, also after a failure or Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset default
# Only the programs the demo runs (the tests are built by scripts/test.sh).
cmake --build --preset default --target TevoGate halvik-sim tevoinit tevosc tevoreg tevosoftdev tevo-client

bin=$PWD/build/bin
seconds=${DEMO_SECONDS:-3}
gate_port=${DEMO_GATE_PORT:-8888}
fast_port=${DEMO_FAST_PORT:-8021}
site=DEMO0001
admin_password=ADMINPWD  # demo values of a throw-away site
pin=12345678

work=$(mktemp -d "${TMPDIR:-/tmp}/tevo-demo-XXXXXX")
prefix=$work/machine
sim_dir=$work/central
sim_pid=
gate_pid=

# True while the process runs (an ended child that was not waited for yet does not count).
alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }

# Stops a process started here: the signal, up to 10 s, then SIGKILL.
stop_process() {
  local pid=$1 sig=$2
  [[ -n $pid ]] || return 0
  if alive "$pid"; then
    kill "-$sig" "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      alive "$pid" || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null || true
}
cleanup() {
  stop_process "$gate_pid" INT
  stop_process "$sim_pid" TERM
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
export TEVO_PREFIX=$prefix

# GBK text (logs, console) shown in UTF-8.
show() { iconv -f GB18030 -t UTF-8 "$@" 2>/dev/null || cat "$@"; }

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

echo "== central side: halvik-sim init + run in $sim_dir"
"$bin/halvik-sim" init "$sim_dir" >"$work/halvik-init.txt"
"$bin/halvik-sim" run "$sim_dir" >"$work/halvik-run.txt" 2>&1 &
sim_pid=$!
if ! wait_for 300 grep -qs '^ready ' "$work/halvik-run.txt"; then
  echo "halvik-sim did not get ready:" >&2
  cat "$work/halvik-run.txt" >&2
  exit 1
fi
grep '^ready ' "$work/halvik-run.txt"

echo "== site $site: tevoinit on the machine prefix $prefix"
"$bin/tevoinit" --prefix "$prefix" --site "$site" --admin-password "$admin_password" --pin "$pin" \
  --central "$sim_dir" --gate-port "$gate_port" --fast-ftp-port "$fast_port" >"$work/tevoinit.txt"
grep -v '^password of ' "$work/tevoinit.txt" || true

log_dir=$prefix/drive_c/Tevo2000/Log
started() { grep -qs "Service is started!" "$log_dir"/Gate*.log; }
started_or_ended() { started || ! alive "$gate_pid"; }
ended() { ! alive "$gate_pid"; }

echo "== TevoGate -debug $site - (password and PIN on standard input; runs ${seconds}s once started)"
printf '%s\n%s\n' "$admin_password" "$pin" |
  "$bin/TevoGate" -debug "$site" - >"$work/console.txt" 2>&1 &
gate_pid=$!
status=0
if wait_for 600 started_or_ended && started; then
  echo "== started: gate port $gate_port, administration $((gate_port + 1)), fast file-transfer $fast_port," \
    "business hall $((gate_port + 2))"
  # An administrator session through the client library: gate information and the online list.
  for command in gate-info online; do
    echo "== tevo-client --admin $command"
    TEVO_PASSWORD=$admin_password "$bin/tevo-client" --host 127.0.0.1 --port "$gate_port" --admin \
      --user "$site" --wait 30 "$command" || status=1
  done
  sleep "$seconds" &
  wait $! || true  # a signal to the script ends the wait at once
else
  echo "== the gateway did not start" >&2
  status=1
fi
kill -INT "$gate_pid" 2>/dev/null || true
gate_status=0
# The shutdown may wait up to 90 s for the maintenance thread.
if wait_for 1200 ended; then
  wait "$gate_pid" || gate_status=$?
else
  echo "== the gateway did not stop: killed" >&2
  stop_process "$gate_pid" KILL
  gate_status=1
fi
gate_pid=

echo "== console"
show "$work/console.txt"
for f in "$log_dir"/Gate*.log; do
  [[ -e $f ]] || continue
  echo "== gate log ${f#"$prefix"/}"
  show "$f"
done
if [[ -e $prefix/drive_c/tevogate.err ]]; then
  echo "== c:\\tevogate.err"
  show "$prefix/drive_c/tevogate.err"
  echo
  status=1
fi
echo "== TevoGate exit status: $gate_status"
[[ $gate_status -eq 0 ]] || status=$gate_status
exit "$status"
