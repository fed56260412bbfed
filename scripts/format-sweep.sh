#!/usr/bin/env bash
# Walks every image format that FreeImage recognises by its content with
# hostile files: each signature followed by zeros, 0xFF bytes and noise at
# every length up to 64 bytes, and a valid file of each format cut at every
# length from 8 to 256 bytes and at every sixteenth of its length, each
# loaded in a child process with a deadline (the compact set of the same
# tests runs with the test suite). Builds the image library's tests first.
#
#   scripts/format-sweep.sh [BUILD_DIR]     default build/ (build-asan/ for the sanitizers)
#
# Exits non-zero when a load hangs, crashes, or loads a cut file of a format
# that stores its pixels uncompressed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
cmake --build "$build" --target korlib2image_tests
TELV_FORMAT_SWEEP=full "$build/bin/korlib2image_tests" --gtest_filter='FormatSweep.*'
