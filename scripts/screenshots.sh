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

bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target Tarnel TevoGate halvik-sim tevoinit tevosc tevoreg tevosoftdev tevo-client

bin=$PWD/build/bin
out=${SHOTS_DIR:-$PWD/docs/screenshots}
gate_port=${SHOTS_GATE_PORT:-18888}
fast_port=$((gate_port + 10))
site=DEMO0001
admin_password=ADMINPWD  # demo values of a throw-away site
pin=12345678

work=$(mktemp -d "${TMPDIR:-/tmp}/tevo-shots-XXXXXX")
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

echo "== central side"
"$bin/halvik-sim" init "$sim_dir" >"$work/halvik-init.txt"
"$bin/halvik-sim" run "$sim_dir" >"$work/halvik-run.txt" 2>&1 &
sim_pid=$!
wait_for 300 grep -qs '^ready ' "$work/halvik-run.txt" || { cat "$work/halvik-run.txt" >&2; exit 1; }

echo "== site $site"
"$bin/tevoinit" --prefix "$prefix" --site "$site" --admin-password "$admin_password" --pin "$pin" \
  --central "$sim_dir" --gate-port "$gate_port" --fast-ftp-port "$fast_port" >"$work/tevoinit.txt"
operator=$(sed -n 's/^password of operator \([^:]*\): .*/\1/p' "$work/tevoinit.txt" | head -1)
operator_password=$(sed -n 's/^password of operator [^:]*: \(.*\)/\1/p' "$work/tevoinit.txt" | head -1)

log_dir=$prefix/drive_c/Tevo2000/Log
started() { grep -qs "Service is started!" "$log_dir"/Gate*.log; }
started_or_ended() { started || ! alive "$gate_pid"; }
"$bin/TevoGate" -debug "$site" "$admin_password" "$pin" >"$work/console.txt" 2>&1 &
gate_pid=$!
if ! { wait_for 600 started_or_ended && started; }; then
  echo "the gateway did not start" >&2
  iconv -f GB18030 -t UTF-8 "$work/console.txt" >&2 || cat "$work/console.txt" >&2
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
