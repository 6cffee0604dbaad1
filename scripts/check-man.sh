#!/usr/bin/env bash
# Reads every built manual page in DIR with man --warnings; any warning fails.
# Usage: check-man.sh DIR
set -euo pipefail
dir=$1
count=0
for page in "$dir"/*.[0-9]; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "$page: $warnings" >&2
    exit 1
  fi
  count=$((count + 1))
done
[ "$count" -gt 0 ] || { echo "no manual pages in $dir" >&2; exit 1; }
echo "$count manual pages read without warnings"
