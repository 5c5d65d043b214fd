#!/usr/bin/env bash
# Builds the C++ tree with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-asan/ (a debug build with the placeholder page) and runs its
# CTest suite. Not part of scripts/test.sh: it takes several times as long.
# The first fault ends its process. Leaks are checked too, but for what GTK's
# font and script libraries keep by design until the process ends
# (scripts/lsan-suppressions.txt).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTRAMERE_BUILD_UI=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan-suppressions.txt"
cd build-asan && ctest --output-on-failure -j "$jobs"
