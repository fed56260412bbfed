# Shared by the libraries' fuzz/run.sh scripts (sourced, not run): compiles one
# libFuzzer target with clang and the sanitizers against the fuzzing build
# folder that scripts/fuzz.sh configured, and runs it for a bounded time on a
# copy of its seed corpus.
#
#   fuzz_build_and_run BUILD TARGET SOURCE SEEDS SECONDS [compiler and linker arguments...]
#
# Returns non-zero when the target finds a crash, a leak, a time-out or a
# sanitizer error; the reproducer is left in BUILD/fuzz.
fuzz_sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
# Leaks inside system libraries (the font configuration that Qt loads, ...)
# are named in the suppressions of the sanitizer suite.
fuzz_suppressions="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan.supp"

fuzz_build_and_run() {
  local build=$1 target=$2 source=$3 seeds=$4 seconds=$5
  shift 5
  local asanlib
  asanlib=$(clang++ -print-file-name=libclang_rt.asan-x86_64.so)
  mkdir -p "$build/fuzz"
  # shellcheck disable=SC2086
  clang++ -std=c++20 -O1 -g $fuzz_sanitizers -fsanitize=fuzzer -shared-libasan -I"$build/include" \
    -I/usr/include/rapidxml "$source" "$@" -L"$build/lib" -Wl,-rpath,"$build/lib" -o "$build/fuzz/fuzz_$target" ||
    return 1
  local work="$build/fuzz/corpus-$target"
  mkdir -p "$work"
  cp -n "$seeds/"* "$work/" 2>/dev/null || true
  echo "== $target: ${seconds}s"
  local status=0
  if ! (cd "$build/fuzz" &&
        LD_LIBRARY_PATH="$(dirname "$asanlib")${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
        ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1} \
        UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
        LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions="'$fuzz_suppressions'":print_suppressions=0} \
        LD_PRELOAD="$asanlib" "./fuzz_$target" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
          -timeout=10 -print_final_stats=1 "$work" 2>&1 | tail -n 25); then
    status=1
  fi
  # A pipe hides the target's status: a reproducer file means a finding.
  if ls "$build/fuzz"/crash-* "$build/fuzz"/leak-* "$build/fuzz"/oom-* "$build/fuzz"/timeout-* >/dev/null 2>&1; then
    echo "fuzz: $target left a reproducer in $build/fuzz" >&2
    status=1
  fi
  return $status
}
