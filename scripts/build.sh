#!/usr/bin/env bash
# Configures and builds everything into build/ (the program, the tests and
# the test-only executables). Assumes the packages are installed.
# OSTRAMERE_WERROR=ON turns warnings into errors (the test command sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-RelWithDebInfo}" \
  -DOSTRAMERE_LIGHT_DEBUG_INFO="${OSTRAMERE_LIGHT_DEBUG_INFO:-ON}" \
  -DOSTRAMERE_WERROR="${OSTRAMERE_WERROR:-OFF}" >/dev/null
cmake --build build -j "$jobs"
