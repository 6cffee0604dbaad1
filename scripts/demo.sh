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

# shellcheck source=scripts/demo_site.sh
source scripts/demo_site.sh
# Only the programs the demo runs (the tests are built by scripts/test.sh).
build_programs TevoGate halvik-sim tevoinit tevosc tevoreg tevosoftdev tevo-client

seconds=${DEMO_SECONDS:-3}
gate_port=${DEMO_GATE_PORT:-8888}
fast_port=${DEMO_FAST_PORT:-8021}
site=DEMO0001
stop_tenths=100  # on a failure or Ctrl+C: 10 s for each process to stop
make_work demo

echo "== central side: halvik-sim init + run in $sim_dir"
start_central
grep '^ready ' "$work/halvik-run.txt"

echo "== site $site: tevoinit on the machine prefix $prefix"
install_site
grep -v '^password of ' "$work/tevoinit.txt" || true

ended() { ! alive "$gate_pid"; }

echo "== TevoGate -debug $site - (password and PIN on standard input; runs ${seconds}s once started)"
status=0
if start_gate; then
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
