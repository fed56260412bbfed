#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of the volume-file header readers of
# wigpak_files (REK head and read plan, Gravik head/lines/footer, AVS header,
# svif header, ESRF info, raw volume guess and read, MRC head, VGI text,
# SkyScan log, session names, the session loader's walk over the entries of a
# session file) in the fuzzing build folder that scripts/fuzz.sh
# configured, each for SECONDS.
#
#   wigpak_files/fuzz/run.sh BUILD_DIR [SECONDS]
#
# The readers are compiled into each target from their sources, so the target
# needs neither Qt nor the plug-in library. Exits non-zero when a target finds
# a crash, a leak or a sanitizer error; the reproducer is left in BUILD_DIR/fuzz.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-30}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
src=$root/src
readers="$src/Formats/RekHeader.cpp $src/Formats/Gravik.cpp $src/Formats/AvsField.cpp $src/Formats/Svif.cpp
  $src/Formats/EsrfInfo.cpp $src/Formats/RawVolume.cpp $src/Common/VolumeIo.cpp $src/Common/LargeFile.cpp
  $src/Formats/MrcHeader.cpp $src/Formats/VgiFile.cpp $src/Formats/SkyScanLog.cpp $src/Formats/SessionNames.cpp"

cmake --build "$build" --target korlib2image
mkdir -p "$build/fuzz"
# target and seed folder under corpus/
targets=("RekHeaderFuzz rek" "GvkReadFuzz gvk" "AvsHeaderFuzz avs" "SvifHeaderFuzz svif" "EsrfInfoFuzz esrf")
targets+=("RawVolumeFuzz raw")
targets+=("MrcHeaderFuzz mrc" "VgiFileFuzz vgi" "SkyScanLogFuzz skyscan" "SessionNamesFuzz session")
targets+=("SessionEntriesFuzz sessionfile")

asanlib=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
export LD_LIBRARY_PATH="$(dirname "$asanlib")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for entry in "${targets[@]}"; do
  read -r target seeds <<<"$entry"
  # shellcheck disable=SC2086
  clang++ -std=c++20 -O1 -g $sanitizers -fsanitize=fuzzer -shared-libasan \
    -I"$build/include" -I/usr/include/rapidxml "$here/$target.cpp" $readers \
    -L"$build/lib" -lkorlib2image -lkorlib2core -lz -Wl,-rpath,"$build/lib" -o "$build/fuzz/fuzz_$target"
  work="$build/fuzz/corpus-$target"
  mkdir -p "$work"
  cp -n "$here/corpus/$seeds/"* "$work/" 2>/dev/null || true
  echo "== $target: ${seconds}s"
  if ! (cd "$build/fuzz" && LD_PRELOAD="$asanlib" "./fuzz_$target" -max_total_time="$seconds" -max_len=65536 \
          -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "$work" 2>&1 | tail -n 25); then
    status=1
  fi
  if ls "$build/fuzz"/crash-* "$build/fuzz"/leak-* "$build/fuzz"/oom-* "$build/fuzz"/timeout-* >/dev/null 2>&1; then
    echo "run.sh: $target left a reproducer in $build/fuzz" >&2
    status=1
  fi
done
exit $status
