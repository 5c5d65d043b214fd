#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the C++ suites
# through CTest and the front-end suites through npm.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
(cd build && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)") || status=1
if [ -f ui/package.json ]; then
  bash scripts/build-ui.sh >/dev/null || status=1
  (cd ui && npm test) || status=1
fi
exit $status
