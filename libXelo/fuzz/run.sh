#!/usr/bin/env bash
# Builds and runs the libFuzzer target of the point-field file reader in the
# fuzzing build folder that scripts/fuzz.sh configured, for SECONDS. The
# reader and the point field are compiled into the target from their sources
# (the rest of the library is not needed).
#
#   libXelo/fuzz/run.sh BUILD_DIR [SECONDS]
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

cmake --build "$build" --target korlib2image
src=$root/libXelo/src
fuzz_build_and_run "$build" PointFieldFuzz "$here/PointFieldFuzz.cpp" "$here/corpus/pointfield" "$seconds" \
  "$src/Io/MarkedPointFieldIO.cpp" "$src/Algorithm/Modelling/MarkedPointField.cpp" \
  "$src/Algorithm/Modelling/MarkedPoint.cpp" "$src/Algorithm/Modelling/ObservationWindow.cpp" \
  "$src/Utils/CException.cpp" "$src/Utils/NumberText.cpp" -lkorlib2image -lkorlib2core
