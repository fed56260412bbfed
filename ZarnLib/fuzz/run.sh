#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of the look-up-table readers of the
# exact medial axis and the exact bisector in the fuzzing build folder that
# scripts/fuzz.sh configured, each for SECONDS. The readers are compiled into
# each target from their sources (the rest of the transformation library is
# not needed).
#
#   ZarnLib/fuzz/run.sh BUILD_DIR [SECONDS]
#
# Exits non-zero when a target finds a crash, a leak or a sanitizer error; the
# reproducer is left in BUILD_DIR/fuzz.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-30}
# shellcheck source=../scripts/fuzz-common.sh
source "$root/../scripts/fuzz-common.sh"

cmake --build "$build" --target ZarnBase
src=$root/src/Transformation
libs=("$src/ExactMedialAxis.cpp" "$src/ExactBisector.cpp" "$src/LutFiles.cpp" "$src/TableText.cpp"
  -lZarnBase -lkorlib2image -lkorlib2core)
status=0
fuzz_build_and_run "$build" MedialAxisLutFuzz "$here/MedialAxisLutFuzz.cpp" "$here/corpus/malut" "$seconds" \
  "${libs[@]}" || status=1
fuzz_build_and_run "$build" BisectorLutFuzz "$here/BisectorLutFuzz.cpp" "$here/corpus/bslut" "$seconds" \
  "${libs[@]}" || status=1
exit $status
