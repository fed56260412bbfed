#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of the generated parameter dialog (the
# form built from any dialog description) and of the feature-map lookup of
# its feature selections, in the fuzzing build folder that scripts/fuzz.sh
# configured, each for SECONDS. The form's sources are compiled into its
# target (with moc), so that it needs neither OpenGL nor the plug-in library.
#
#   wigpak_zarnparams/fuzz/run.sh BUILD_DIR [SECONDS]
#
# Exits non-zero when a target finds a crash, a leak or a sanitizer error; the
# reproducer is left in BUILD_DIR/fuzz.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-30}
# shellcheck source=../../scripts/fuzz-common.sh
source "$root/scripts/fuzz-common.sh"

cmake --build "$build" --target korgui
src=$root/wigpak_zarnparams/src
# The value helpers of the image-analysis library, from their sources.
xelo=("$root/libXelo/src/Utils/ValueHelper.cpp" "$root/libXelo/src/Utils/CException.cpp"
  "$root/libXelo/src/Utils/NumberText.cpp")
mkdir -p "$build/fuzz"
moc=$(pkg-config --variable=libexecdir Qt6Core 2>/dev/null)/moc
[ -x "$moc" ] || moc=/usr/lib/qt6/libexec/moc
"$moc" -I"$build/include" "$src/CParamAutoWidget.h" -o "$build/fuzz/moc_CParamAutoWidget.cpp"
qt=$(pkg-config --cflags Qt6Widgets)
qtlibs=$(pkg-config --libs Qt6Widgets)
status=0
# shellcheck disable=SC2086
fuzz_build_and_run "$build" DialogDescriptionFuzz "$here/DialogDescriptionFuzz.cpp" "$here/corpus/dialog" "$seconds" \
  "$src/CParamAutoWidget.cpp" "$build/fuzz/moc_CParamAutoWidget.cpp" "$src/DialogCommon.cpp" \
  "$src/FeatureMapLookup.cpp" "${xelo[@]}" -fPIC $qt -lkorgui -lkorlib2image -lkorlib2core $qtlibs || status=1
# shellcheck disable=SC2086
fuzz_build_and_run "$build" FeatureMapFuzz "$here/FeatureMapFuzz.cpp" "$here/corpus/features" "$seconds" \
  "$src/FeatureMapLookup.cpp" "${xelo[@]}" -lkorlib2image -lkorlib2core || status=1
exit $status
