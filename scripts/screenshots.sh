#!/usr/bin/env bash
# Pictures of Tarnel: builds what it runs, starts the simulated central side and a demo
# site (halvik-sim, tevoinit, TevoGate -debug), relays one business request so the day's
# transaction log has a record, then runs Tarnel under Xvfb in its picture mode, which logs
# in as the site's administrator and saves the main window with each pane and each dialog
# as PNG files under docs/screenshots/. Every process it starts is stopped on the way out.
#   SHOTS_DIR        where the pictures go (default docs/screenshots)
#   SHOTS_GATE_PORT  GatePort of the demo site (default 18888; +1 administration)
set -euo pipefail
cd "$(dirname "$0")/.."

# shellcheck source=scripts/demo_site.sh
source scripts/demo_site.sh
build_programs Tarnel TevoGate halvik-sim tevoinit tevosc tevoreg tevosoftdev tevo-client

out=${SHOTS_DIR:-$PWD/docs/screenshots}
gate_port=${SHOTS_GATE_PORT:-18888}
fast_port=$((gate_port + 10))
site=DEMO0001
make_work shots

echo "== central side"
start_central

echo "== site $site"
install_site
operator=$(sed -n 's/^password of operator \([^:]*\): .*/\1/p' "$work/tevoinit.txt" | head -1)
operator_password=$(sed -n 's/^password of operator [^:]*: \(.*\)/\1/p' "$work/tevoinit.txt" | head -1)

if ! start_gate; then
  echo "the gateway did not start" >&2
  show "$work/console.txt" >&2
  exit 1
fi

echo "== one business request for the transaction log"
printf '%s' "$site" >"$work/user00.bin"
printf '%-8s%-9s ' "" "" >>"$work/user00.bin"
if [[ -n $operator ]]; then
  TEVO_PASSWORD=$operator_password "$bin/tevo-client" --host 127.0.0.1 --port "$gate_port" --user "$operator" \
    --wait 30 --service TEVO_MANAGER --type 00 request "$work/user00.bin" >/dev/null 2>&1 || true
fi

echo "== Tarnel under Xvfb, pictures into $out"
mkdir -p "$out"
rm -f "$out"/*.png
echo "$admin_password" | env -u QT_QPA_PLATFORM LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin/Tarnel" --screenshots "$out" --user "$site"
ls "$out"
