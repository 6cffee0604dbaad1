#!/usr/bin/env bash
# Shows that the clang-tsa build catches lock faults: guarded.cpp compiles clean with the
# build's flags, and each of its violating cases fails with a thread-safety error.
# Usage: thread_safety_check.sh CLANGXX SOURCE_ROOT
set -euo pipefail
cxx=$1
root=$2
src=$root/tests/thread_safety/guarded.cpp
flags=(-std=c++20 -fsyntax-only -I"$root" -Wall -Wextra -Wthread-safety -Wthread-safety-beta -Werror)
out=$(mktemp)
trap 'rm -f "$out"' EXIT

if ! "$cxx" "${flags[@]}" "$src" >"$out" 2>&1; then
  echo "FAIL: the correct file does not compile:"; cat "$out"; exit 1
fi
status=0
for n in 1 2 3 4 5; do
  if "$cxx" "${flags[@]}" -DTSA_CASE="$n" "$src" >"$out" 2>&1; then
    echo "FAIL: case $n compiled without an error"; status=1
  elif ! grep -q -- '-Werror,-Wthread-safety' "$out"; then
    echo "FAIL: case $n failed for another reason:"; cat "$out"; status=1
  else
    echo "ok: case $n: $(grep -m1 'error:' "$out" | sed 's/.*error: //')"
  fi
done
exit $status
