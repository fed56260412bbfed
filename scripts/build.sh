#!/usr/bin/env bash
# Configures and builds the project.
#   scripts/build.sh [--asan] [--debug]
# The release build goes to build/, the sanitizer build to build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build
TYPE=Release
EXTRA=()
for a in "$@"; do
  case "$a" in
    --asan) BUILD_DIR=build-asan; TYPE=RelWithDebInfo; EXTRA+=(-DTELV_SANITIZE=ON) ;;
    --debug) BUILD_DIR=build-debug; TYPE=Debug ;;
    *) echo "build.sh: unknown option '$a'" >&2; exit 2 ;;
  esac
done

# Let ccache share results between clones of the repository.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# The precompiled headers come in with -include: ccache takes such calls
# (and the headers' own compilations) only when told that neither the
# headers' time stamps nor __DATE__/__TIME__ decide the result.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$TYPE" "${EXTRA[@]}" >/dev/null
cmake --build "$BUILD_DIR"
echo "$BUILD_DIR"
