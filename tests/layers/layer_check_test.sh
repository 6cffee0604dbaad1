#!/usr/bin/env bash
# Runs the layer check on small trees: one that keeps the rule and one file per kind of
# violation, each of which must be reported by name.
set -euo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

write() { mkdir -p "$tmp/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$tmp/$1"; }

write platform/path.h '#pragma once'
write protocol/diri_buf.h '#include "platform/path.h"'
write gateway/common/gate_util.h '#include "protocol/diri_buf.h"'
write gateway/store/zdb.h '#include "gateway/common/gate_util.h"' '#include "gateway/security/pin_file.h"'
write gateway/security/pin_file.h '#include <string>'
write gateway/service/startup.cpp '#include "gateway/admin/gate_info.h"'
write client/session/share_class.cpp '#include "tobrin/share_class.h"' '#include "protocol/diri_buf.h"'
bash "$check" "$tmp" >/dev/null || { echo "a tree that keeps the rule was refused"; exit 1; }

# Each case: a file, an include it must not have.
cases=(
  "gateway/common/gate_util.cpp|gateway/service/gate_log.h"
  "gateway/security/pin_file.cpp|gateway/store/zdb.h"
  "gateway/store/zdb.cpp|gateway/central/connect.h"
  "protocol/msg_head.h|gateway/common/ptr_list.h"
  "platform/path.cpp|protocol/diri_buf.h"
  "client/session/socket.cpp|gateway/common/gate_util.h"
  "protocol/reframe.h|tobrin/share_class.h"
)
for c in "${cases[@]}"; do
  file=${c%%|*} inc=${c##*|}
  write "$file" "  #  include \"$inc\"  // indented directive"
  if out=$(bash "$check" "$tmp" 2>&1); then
    echo "not caught: $file including $inc"; exit 1
  fi
  grep -qF "$file: " <<<"$out" || { echo "no line names $file: $out"; exit 1; }
  rm "$tmp/$file"
done
echo "every upward include was caught"
