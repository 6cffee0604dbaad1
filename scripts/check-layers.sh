#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own. Layers run one way:
#   platform <- protocol <- gateway/common <- security <- store <- central <- admin
#   <- gateway/service; the client library, the manager and the tools stand on top.
# Usage: check-layers.sh [SOURCE_ROOT]   (default: the checkout this script is in)
set -euo pipefail
root=${1:-"$(cd "$(dirname "$0")/.." && pwd)"}
cd "$root"

# The folders each layer may include besides its own.
declare -A allowed=(
  [platform]=""
  [protocol]="platform"
  [gateway/common]="platform protocol"
  [gateway/security]="platform protocol gateway/common"
  [gateway/store]="platform protocol gateway/common gateway/security"
  [gateway/central]="platform protocol gateway/common gateway/security gateway/store"
  [gateway/admin]="platform protocol gateway/common gateway/security gateway/store gateway/central"
  [gateway/service]="platform protocol gateway/common gateway/security gateway/store gateway/central gateway/admin"
  [client]="platform protocol"
  [manager]="platform protocol client"
  [tools]="platform protocol gateway/common gateway/security gateway/store gateway/central gateway/admin gateway/service client manager"
)

# The layer a path (of a source file or of an include) belongs to; empty for folders
# outside the table (tests and benchmarks may include anything).
layer_of() {
  case $1 in
    tobrin/*) echo client ;;
    gateway/*/*) echo "${1%%/*}/$(cut -d/ -f2 <<<"$1")" ;;
    platform/* | protocol/* | client/* | manager/* | tools/*) echo "${1%%/*}" ;;
    *) echo "" ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(layer_of "$file")
  [[ -z $from ]] && continue
  while IFS= read -r inc; do
    to=$(layer_of "$inc")
    [[ -z $to || $to == "$from" ]] && continue
    if [[ " ${allowed[$from]-} " != *" $to "* ]]; then
      echo "$file: $from may not include $inc ($to stands above it or beside it)" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find platform protocol gateway client manager tools -type f \
           \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' -o -name '*.c' \) \
           2>/dev/null | sort)

if [[ $status -eq 0 ]]; then echo "layers: every include runs downwards"; fi
exit $status
