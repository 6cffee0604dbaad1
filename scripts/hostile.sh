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

# shellcheck source=scripts/demo_site.sh
source scripts/demo_site.sh
[[ -n ${HOSTILE_NO_BUILD:-} ]] || build_programs TevoGate halvik-sim tevoinit tevoreg tevosoftdev tevo-client

idle=${HOSTILE_IDLE:-5000}
site=HOST0001
make_work hostile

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

start_central
gate_port=$(free_ports 3)
fast_port=$(free_ports 1)
install_site
if ! start_gate; then
  echo "the gateway did not start" >&2
  show "$work/console.txt" >&2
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
