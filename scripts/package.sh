#!/usr/bin/env bash
# Builds the Debian packages (build-pkg/, installed under /usr), checks them with lintian
# (no errors allowed), unpacks them into a throw-away root with dpkg-deb -x and runs
# TevoGate --version, a tevo-client usage error and Tarnel --version (no display) from
# there. Needs no root.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset package >/dev/null
cmake --build --preset package -j "${JOBS:-8}"
rm -f build-pkg/*.deb
(cd build-pkg && cpack -G DEB >/dev/null)
debs=(build-pkg/*.deb)
echo "packages: ${debs[*]}"

# lintian: warnings are shown, an error fails the check.
if command -v lintian >/dev/null; then
  report=$(lintian --allow-root "${debs[@]}" 2>&1 || true)
  [ -n "$report" ] && echo "$report"
  if grep -q '^E: ' <<<"$report"; then
    echo "package.sh: lintian reports errors" >&2
    exit 1
  fi
fi

# dpkg-shlibdeps gave the desktop packages their Qt dependencies.
for pkg in tarnel libtobrindesktop0; do
  depends=$(dpkg-deb -f build-pkg/"$pkg"_*.deb Depends)
  echo "$pkg: Depends: $depends"
  grep -q 'libqt6widgets6' <<<"$depends" || { echo "package.sh: $pkg does not depend on Qt" >&2; exit 1; }
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
libdir=$(dirname "$(find "$root" -name 'libTobrin.so.*' | head -1)")
export LD_LIBRARY_PATH="$libdir"
export TEVO_PREFIX="$root/prefix"

version=$("$root/usr/sbin/TevoGate" --version)
echo "$version"
[[ "$version" == "TevoGate "* ]] || { echo "package.sh: unexpected TevoGate --version: $version" >&2; exit 1; }
"$root/usr/sbin/TevoGate" --help >/dev/null

set +e
out=$(TEVO_PASSWORD=x "$root/usr/bin/tevo-client" --user u trans-ids 0 SVC 01 2>&1)
status=$?
set -e
echo "$out"
[ "$status" -eq 2 ] || { echo "package.sh: tevo-client usage error gave status $status, not 2" >&2; exit 1; }
for tool in tevosc tevoreg tevoinit tevo-client tevo-log; do "$root/usr/bin/$tool" --version >/dev/null; done
# Tarnel with its desktop host library from the root, Qt from the system; no display.
tarnel=$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/Tarnel" --version)
echo "$tarnel"
[[ "$tarnel" == "Tarnel "* ]] || { echo "package.sh: unexpected Tarnel --version: $tarnel" >&2; exit 1; }
if ldd "$root/usr/bin/Tarnel" | grep -q 'not found'; then
  echo "package.sh: Tarnel misses libraries:" >&2
  ldd "$root/usr/bin/Tarnel" | grep 'not found' >&2
  exit 1
fi
[ -e "$root/usr/lib/$(gcc -print-multiarch)/libTobrinDesktop.so.0" ] ||
  { echo "package.sh: libTobrinDesktop.so.0 is not packaged" >&2; exit 1; }
for page in "$root"/usr/share/man/man*/*.gz; do
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "package.sh: $page: $warnings" >&2; exit 1; }
done

# The unit file as installed: systemd's own checks where the tool is present.
if command -v systemd-analyze >/dev/null; then
  unit="$root/usr/lib/systemd/system/tevogate.service"
  bash scripts/check-unit.sh "$unit" "$root/usr/sbin"
fi
echo "package.sh: packages built, installed into a throw-away root and checked"
