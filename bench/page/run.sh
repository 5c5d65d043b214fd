#!/usr/bin/env bash
# Page benchmarks against the test host of the current build (build/, or
# OSTRAMERE_BUILD_DIR): the attribute table, the media tab, the online layer
# picker and the "cards" report, each beside the bare back-end reads as a
# ratio. Builds nothing; needs a build that embeds the front end. Options go
# to bench/page/page-bench.mjs (--runs, --report-runs, --only, --report-rows,
# --report-photos).
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ ! -x "${OSTRAMERE_BUILD_DIR:-build}/ostramere-test-host" ]; then
  echo "no test host in ${OSTRAMERE_BUILD_DIR:-build}: build first (bash scripts/build.sh)" >&2
  exit 1
fi
if [ ! -d tests/e2e/node_modules ]; then (cd tests/e2e && npm ci --no-audit --no-fund); fi
exec node bench/page/page-bench.mjs "$@"
