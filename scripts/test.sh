#!/usr/bin/env bash
# Installs what is needed, builds and runs every test. PRESET=asan for the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${PRESET:-default}
bash scripts/install-deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
# The Debian packages, unpacked into a throw-away root and run from there (not for the
# sanitizer builds: the packages are built without them).
if [ "$preset" = default ] || [ "$preset" = ci ]; then
  bash scripts/package.sh
fi
