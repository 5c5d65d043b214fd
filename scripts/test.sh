#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suites
# through CTest, the front-end suites and its lint through npm.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
OSTRAMERE_WERROR=ON bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)") || status=1
if [ -f ui/package.json ]; then
  bash scripts/build-ui.sh >/dev/null || status=1
  # The client is held against the command table this build wrote; naming
  # the build folder makes a missing table a failure, not a skip.
  (cd ui && OSTRAMERE_BUILD_DIR="$PWD/../build" npm test) || status=1
  (cd ui && npm run lint) || status=1
fi
# Browser tests of the real page against the test host (they need the front
# end in the asset table, not the placeholder page).
if grep -q "^OSTRAMERE_BUILD_UI:BOOL=OFF" build/CMakeCache.txt 2>/dev/null; then
  echo "browser tests skipped: this build embeds the placeholder page (OSTRAMERE_BUILD_UI=OFF)"
else
  (
    cd tests/e2e
    if [ ! -d node_modules ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
      npm ci --no-audit --no-fund
    fi
    OSTRAMERE_BUILD_DIR=../../build npm test
  ) || status=1
fi
exit $status
