#!/usr/bin/env bash
# The layer check passes on the tree and fails on an include that points up.
set -euo pipefail
src="$1"
script="$src/scripts/check-layers.py"
python3 "$script" "$src"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/core/base" "$tmp/core/gpkg" "$tmp/app/services" "$tmp/app/commands"
echo '#include "core/base/error.h"' > "$tmp/core/gpkg/gpkg.h"
echo '#include "app/services/state.h"' > "$tmp/app/commands/system.cpp"
python3 "$script" "$tmp"

expect_failure() {
  local what="$1" file="$2" line="$3"
  echo "$line" > "$tmp/$file"
  if out=$(python3 "$script" "$tmp"); then
    echo "FAIL: $what was not caught"; exit 1
  fi
  grep -q "$file" <<<"$out" || { echo "FAIL: $what: $out"; exit 1; }
  rm "$tmp/$file"
}
expect_failure "core area including a higher area" core/base/error.h '#include "core/gpkg/gpkg.h"'
expect_failure "core including the application" core/base/error.h '#include "app/services/state.h"'
expect_failure "app layer including a higher one" app/services/paths.h '#include "app/commands/x.h"'
expect_failure "a file outside every area" core/stray.h '#include "core/base/error.h"'
echo "check-layers: 5 passed, 0 failed"
