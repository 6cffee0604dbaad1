# shellcheck shell=bash
# Sourced by demo.sh, screenshots.sh and hostile.sh (from the top of the tree): a throw-away
# site on a fresh machine prefix against the simulated central side, every process started
# here stopped on the way out. The caller sets site, gate_port and fast_port before
# install_site.

bin=$PWD/build/bin
admin_password=ADMINPWD  # values of a throw-away site
pin=12345678
# How long stop_process waits after the signal before SIGKILL, in tenths of a second.
stop_tenths=600

# Installs what the build needs and builds the named targets.
build_programs() {
  bash scripts/install-deps.sh
  cmake --preset default
  cmake --build --preset default --target "$@"
}

# True while the process runs (an ended child that was not waited for yet does not count).
alive() { [[ -r /proc/$1/stat ]] && [[ $(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) != Z ]]; }

# Stops a process started here: the signal, up to $stop_tenths tenths of a second, then SIGKILL.
stop_process() {
  local pid=$1 sig=$2
  [[ -n $pid ]] || return 0
  if alive "$pid"; then
    kill "-$sig" "$pid" 2>/dev/null || true
    for _ in $(seq 1 "$stop_tenths"); do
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

# The work folder ${TMPDIR:-/tmp}/tevo-$1-XXXXXX: the machine prefix (TEVO_PREFIX) and the
# central side's folder; removed on the way out.
make_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/tevo-$1-XXXXXX")
  prefix=$work/machine
  sim_dir=$work/central
  log_dir=$prefix/drive_c/Tevo2000/Log
  sim_pid=
  gate_pid=
  trap cleanup EXIT
  trap 'exit 130' INT TERM
  export TEVO_PREFIX=$prefix
}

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

# halvik-sim init + run in $sim_dir; ends the script when it is not ready within 30 s.
start_central() {
  "$bin/halvik-sim" init "$sim_dir" >"$work/halvik-init.txt"
  "$bin/halvik-sim" run "$sim_dir" >"$work/halvik-run.txt" 2>&1 &
  sim_pid=$!
  if ! wait_for 300 grep -qs '^ready ' "$work/halvik-run.txt"; then
    echo "halvik-sim did not get ready:" >&2
    cat "$work/halvik-run.txt" >&2
    exit 1
  fi
}

# tevoinit installs $site on the machine prefix; its output (with the operators' passwords)
# goes to $work/tevoinit.txt.
install_site() {
  # shellcheck disable=SC2154  # set by the caller
  "$bin/tevoinit" --prefix "$prefix" --site "$site" --admin-password "$admin_password" --pin "$pin" \
    --central "$sim_dir" --gate-port "$gate_port" --fast-ftp-port "$fast_port" >"$work/tevoinit.txt"
}

started() { grep -qs "Service is started!" "$log_dir"/Gate*.log; }
started_or_ended() { started || ! alive "$gate_pid"; }

# TevoGate -debug on the site, the password and PIN on standard input (never in the process
# list), its console in $work/console.txt. True once it logs "Service is started!"; false
# when it ended first or has not within 60 s.
start_gate() {
  printf '%s\n%s\n' "$admin_password" "$pin" |
    "$bin/TevoGate" -debug "$site" - >"$work/console.txt" 2>&1 &
  gate_pid=$!
  wait_for 600 started_or_ended && started
}
