#!/usr/bin/env bash
# systemd's offline checks of the gateway's unit: `systemd-analyze verify` and
# `systemd-analyze security`, whose exposure must stay below 4 (threshold 39 of 100).
# With SBINDIR (an unpacked package's usr/sbin, a build's bin) the unit is checked with
# its program there. Usage: check-unit.sh UNITFILE [SBINDIR]
set -euo pipefail
command -v systemd-analyze >/dev/null || { echo "systemd-analyze is not installed" >&2; exit 77; }
unit=$1
sbindir=${2:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
if [ -n "$sbindir" ]; then
  sed "s|=/usr/sbin/|=$sbindir/|g" "$unit" >"$dir/tevogate.service"
else
  cp "$unit" "$dir/tevogate.service"
fi
systemd-analyze verify --man=no "$dir/tevogate.service"
systemd-analyze security --offline=yes --threshold=39 "$dir/tevogate.service" | tail -1
