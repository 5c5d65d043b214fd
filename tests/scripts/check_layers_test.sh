#!/usr/bin/env bash
# The layer check passes on the tree and fails on an include of an area the
# including area does not build on.
set -euo pipefail
src="$1"
script="$src/scripts/check-layers.py"
python3 "$script" "$src"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/core/base" "$tmp/core/gpkg" "$tmp/core/forms" "$tmp/core/survey" "$tmp/core/raster" \
  "$tmp/app/services" "$tmp/app/commands"
echo '#include "core/base/error.h"' > "$tmp/core/gpkg/gpkg.h"
# Through gpkg, survey builds on base; it builds on forms beside gpkg.
printf '#include "core/base/error.h"\n#include "core/forms/definition.h"\n' > "$tmp/core/survey/registry.h"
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
expect_failure "an area including one it does not build on" core/raster/view.h '#include "core/survey/registry.h"'
expect_failure "forms including the survey" core/forms/definition.h '#include "core/survey/registry.h"'
expect_failure "a file outside every area" core/stray.h '#include "core/base/error.h"'
echo "check-layers: 7 passed, 0 failed"
