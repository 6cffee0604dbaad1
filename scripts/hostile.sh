#!/usr/bin/env bash
# Hostile clients against a real gateway: builds, starts the simulated central side and a
# fresh site (as scripts/demo.sh does, on free loopback ports), runs TevoGate -debug and
# then scripts/hostile_clients.py: random bytes, headers announcing 2^31-1, negative and
# huge lengths, truncated headers and 200 simultaneous wrong-password logins on the gate,
# administration, fast file-transfer and business-hall ports, then 5000 idle connections
# held open. After each, a correct login must be served within 1 second and the gateway's
# resident memory must be back within 10 % of where it was. Prints one line of figures per
# attack and port; exit status 0 when every check passed.
#   HOSTILE_IDLE   idle connections held open (default 5000)
#   HOSTILE_ONLY   run only the attacks whose name contains this text (e.g. "idle")
#   HOSTILE_NO_BUILD  set: use the programs already built in build/bin
# Every process it starts is stopped on the way out, also after a failure or Ctrl+C.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ -z ${HOSTILE_NO_BUILD:-} ]]; then
  bash scripts/install-deps.sh
  cmake --preset default
  cmake --build --preset default --target TevoGate halvik-sim tevoinit tevoreg tevosoftdev tevo-client
fi

bin=$PWD/build/bin
idle=${HOSTILE_IDLE:-5000}
site=HOST0001
admin_password=ADMINPWD  # values of a throw-away site
pin=12345678

work=$(mktemp -d "${TMPDIR:-/tmp}/tevo-hostile-XXXXXX")
prefix=$work/machine
sim_dir=$work/central
sim_pid=
gate_pid=

alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }
stop_process() {
  local pid=$1 sig=$2
  [[ -n $pid ]] || return 0
  if alive "$pid"; then
    kill "-$sig" "$pid" 2>/dev/null || true
    for _ in $(seq 1 600); do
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

wait_for() {
  local tenths=$1
  shift
  for _ in $(seq 1 "$tenths"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# A free loopback port with the next count-1 ports free as well.
free_ports() {
  python3 - "$1" <<'PY'
import random, socket, sys
n = int(sys.argv[1])
for _ in range(200):
    base = random.randint(20000, 30000)
    try:
        socks = []
        for p in range(base, base + n):
            s = socket.socket(); s.bind(("127.0.0.1", p)); socks.append(s)
        print(base); break
    except OSError:
        pass
    finally:
        for s in socks: s.close()
PY
}

# Enough descriptors for the idle connections on both ends.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

"$bin/halvik-sim" init "$sim_dir" >"$work/halvik-init.txt"
"$bin/halvik-sim" run "$sim_dir" >"$work/halvik-run.txt" 2>&1 &
sim_pid=$!
wait_for 300 grep -qs '^ready ' "$work/halvik-run.txt" || { cat "$work/halvik-run.txt" >&2; exit 1; }

gate_port=$(free_ports 3)
fast_port=$(free_ports 1)
"$bin/tevoinit" --prefix "$prefix" --site "$site" --admin-password "$admin_password" --pin "$pin" \
  --central "$sim_dir" --gate-port "$gate_port" --fast-ftp-port "$fast_port" >"$work/tevoinit.txt"

log_dir=$prefix/drive_c/Tevo2000/Log
started() { grep -qs "Service is started!" "$log_dir"/Gate*.log; }
started_or_ended() { started || ! alive "$gate_pid"; }
"$bin/TevoGate" -debug "$site" "$admin_password" "$pin" >"$work/console.txt" 2>&1 &
gate_pid=$!
if ! wait_for 600 started_or_ended || ! started; then
  echo "the gateway did not start" >&2
  cat "$work/console.txt" >&2
  exit 1
fi
echo "TevoGate pid $gate_pid: gate $gate_port, administration $((gate_port + 1)), fast $fast_port," \
  "business hall $((gate_port + 2)); descriptors $(ulimit -n)"

status=0
python3 scripts/hostile_clients.py --pid "$gate_pid" --gate-port "$gate_port" --fast-port "$fast_port" \
  --site "$site" --admin-password "$admin_password" --tevo-client "$bin/tevo-client" --idle "$idle" --only "${HOSTILE_ONLY:-}" || status=1
alive "$gate_pid" || { echo "the gateway has gone" >&2; status=1; }
# No temporary file may be left in the gateway's folders.
if find "$prefix" "$PWD" -maxdepth 3 -name 'diri*.tmp' -newer "$work/tevoinit.txt" 2>/dev/null | grep -q .; then
  echo "temporary files left:" >&2
  find "$prefix" "$PWD" -maxdepth 3 -name 'diri*.tmp' -newer "$work/tevoinit.txt" >&2
  status=1
fi
exit "$status"
