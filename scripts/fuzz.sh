#!/usr/bin/env bash
# Builds the libFuzzer targets of the value readers (binary, XML, text and
# configuration) and the graph XML parser with clang, the address and undefined-behaviour sanitizers and
# coverage instrumentation of the core library, in build-fuzz/, and runs each
# target for a bounded time on a copy of its seed corpus.
#
#   scripts/fuzz.sh [SECONDS]       seconds per target (default 30, or $TELV_FUZZ_SECONDS)
#
# Environment: TELV_FUZZ_BUILD_DIR (default <root>/build-fuzz), TELV_FUZZ_JOBS
# (parallel compile jobs, default 3; the machine is shared). Exits non-zero
# when a target finds a crash, a leak or a sanitizer error; the reproducer is
# left in the build folder (crash-*, leak-*, oom-*, timeout-*).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${TELV_FUZZ_SECONDS:-30}}
build=${TELV_FUZZ_BUILD_DIR:-$root/build-fuzz}
export CMAKE_BUILD_PARALLEL_LEVEL=${TELV_FUZZ_JOBS:-3}
fuzzdir=$root/korlib/korlib2core/fuzz
targets=(BinaryReaderFuzz XmlReaderFuzz TextReaderFuzz GraphReaderFuzz)
declare -A corpus=([BinaryReaderFuzz]=binary [XmlReaderFuzz]=xml [TextReaderFuzz]=text [GraphReaderFuzz]=graph)

command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is not installed" >&2; exit 2; }

sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTELV_BUILD_TESTS=OFF -DTELV_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="$sanitizers -fsanitize=fuzzer-no-link" \
  -DCMAKE_SHARED_LINKER_FLAGS="$sanitizers -shared-libasan" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitizers -shared-libasan" >/dev/null

mkdir -p "$build/fuzz"
if cmake --build "$build" --target help | grep -q "fuzz_BinaryReaderFuzz"; then
  # The project includes the fuzz folder: build its targets.
  cmake --build "$build" --target "${targets[@]/#/fuzz_}"
else
  # Otherwise build the library and link the targets here.
  cmake --build "$build" --target korlib2core
  for t in "${targets[@]}"; do
    clang++ -std=c++20 -O1 -g $sanitizers -fsanitize=fuzzer -shared-libasan \
      -I"$build/include" -I"$root/korlib/korlib2core/src" "$fuzzdir/$t.cpp" \
      -L"$build/lib" -lkorlib2core -Wl,-rpath,"$build/lib" -o "$build/fuzz/fuzz_$t"
  done
fi

# The shared sanitizer runtime lives with clang; it must be loaded first.
asanlib=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
export LD_LIBRARY_PATH="$(dirname "$asanlib")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
for t in "${targets[@]}"; do
  work="$build/fuzz/corpus-$t"
  mkdir -p "$work"
  cp -n "$fuzzdir/corpus/${corpus[$t]}/"* "$work/" 2>/dev/null || true
  echo "== $t: ${seconds}s"
  if ! (cd "$build/fuzz" && LD_PRELOAD="$asanlib" "./fuzz_$t" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
          -timeout=10 -print_final_stats=1 "$work" 2>&1 | tail -n 25); then
    status=1
  fi
  # A pipe hides the target's status: a reproducer file means a finding.
  if ls "$build/fuzz"/crash-* "$build/fuzz"/leak-* "$build/fuzz"/oom-* "$build/fuzz"/timeout-* >/dev/null 2>&1; then
    echo "fuzz.sh: $t left a reproducer in $build/fuzz" >&2
    status=1
  fi
done
"$root/korlib/korlib2image/fuzz/run.sh" "$build" "$seconds" || status=1
"$root/wigpak_files/fuzz/run.sh" "$build" "$seconds" || status=1
# The readers of the point-field files, the skeleton look-up tables, the
# colour tables, the generated dialog and the feature-map lookup.
"$root/libXelo/fuzz/run.sh" "$build" "$seconds" || status=1
"$root/ZarnLib/fuzz/run.sh" "$build" "$seconds" || status=1
"$root/wigpak_brickshade/fuzz/run.sh" "$build" "$seconds" || status=1
"$root/wigpak_zarnparams/fuzz/run.sh" "$build" "$seconds" || status=1
exit $status
