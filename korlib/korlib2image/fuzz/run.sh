#!/usr/bin/env bash
# Builds and runs the libFuzzer targets of the image loaders (PxM, BMP, KVX,
# PEXA; TIFF; JPEG and JPEG-2000; FreeImage with the attribute blob; the SGI
# and GIF decoders in front of FreeImage) in the fuzzing build folder that
# scripts/fuzz.sh configured (clang, address and undefined-behaviour
# sanitizers, coverage instrumentation), each for SECONDS.
#
#   korlib/korlib2image/fuzz/run.sh BUILD_DIR [SECONDS]
#
# Exits non-zero when the target finds a crash, a hang (-timeout=10), a leak
# (leaks inside the FreeImage library itself are suppressed, see lsan.supp)
# or a sanitizer error; the reproducer is left in BUILD_DIR/fuzz.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:?build folder}" && pwd)
seconds=${2:-30}
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake --build "$build" --target korlib2image
mkdir -p "$build/fuzz"
# target, seed folder under corpus/, extra libraries
targets=("ImageLoadFuzz images" "TiffLoadFuzz tiff -ltiff" "JpegLoadFuzz jpeg" "FreeImageLoadFuzz freeimage -lz"
         "DecoderFuzz decoders -lfreeimage")

asanlib=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
export LD_LIBRARY_PATH="$(dirname "$asanlib")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for entry in "${targets[@]}"; do
  read -r target seeds libs <<<"$entry"
  clang++ -std=c++20 -O1 -g $sanitizers -fsanitize=fuzzer -shared-libasan \
    -I"$build/include" -I"$root/korlib/korlib2core/src" -I"$root/korlib/korlib2image/src" "$here/$target.cpp" \
    -L"$build/lib" -lkorlib2image -lkorlib2core ${libs:-} -Wl,-rpath,"$build/lib" -o "$build/fuzz/fuzz_$target"
  work="$build/fuzz/corpus-$target"
  mkdir -p "$work"
  cp -n "$here/corpus/$seeds/"* "$work/" 2>/dev/null || true
  echo "== $target: ${seconds}s"
  # A compressed file may legitimately announce a large image (see the
  # targets' comments): allocations above the RSS limit are allowed, pages
  # touched are not.
  if ! (cd "$build/fuzz" && LD_PRELOAD="$asanlib" "./fuzz_$target" -max_total_time="$seconds" -max_len=65536 \
          -rss_limit_mb=2048 -malloc_limit_mb=65536 -timeout=10 -print_final_stats=1 "$work" 2>&1 | tail -n 25); then
    status=1
  fi
  if ls "$build/fuzz"/crash-* "$build/fuzz"/leak-* "$build/fuzz"/oom-* "$build/fuzz"/timeout-* >/dev/null 2>&1; then
    echo "run.sh: $target left a reproducer in $build/fuzz" >&2
    status=1
  fi
done
exit $status
