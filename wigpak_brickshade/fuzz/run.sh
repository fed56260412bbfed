#!/usr/bin/env bash
# Builds and runs the libFuzzer target of the colour-table control points in
# the fuzzing build folder that scripts/fuzz.sh configured, for SECONDS. The
# transfer function and the colour-table file are compiled into the target
# from their sources, so that it needs neither OpenGL nor the plug-in library.
#
#   wigpak_brickshade/fuzz/run.sh BUILD_DIR [SECONDS]
#
# Exits non-zero when the target finds a crash, a leak or a sanitizer error;
# the reproducer is left in BUILD_DIR/fuzz.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-30}
# shellcheck source=../../scripts/fuzz-common.sh
source "$root/scripts/fuzz-common.sh"

cmake --build "$build" --target korgui
src=$root/wigpak_brickshade/src/Editors
# shellcheck disable=SC2046
fuzz_build_and_run "$build" ColorTableFuzz "$here/ColorTableFuzz.cpp" "$here/corpus/colortable" "$seconds" \
  "$src/TransferFunction.cpp" "$src/ColorTableFile.cpp" -fPIC $(pkg-config --cflags Qt6Widgets) \
  -lkorgui -lkorlib2image -lkorlib2core $(pkg-config --libs Qt6Widgets)
