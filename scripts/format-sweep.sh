#!/usr/bin/env bash
# Walks every image format that FreeImage recognises by its content with
# hostile files: each signature followed by zeros, 0xFF bytes and noise at
# every length up to 64 bytes, a valid file of each format (and of its
# second forms) cut at every length from 8 to 256 bytes and at every
# sixteenth of its length, and every numeric field of the headers the loader
# walks set to 0, 1, -1, the largest values of its width and values whose
# products wrap 32 and 64 bits; each loaded in a child process with a
# deadline and a memory limit (the compact set of the same tests runs with
# the test suite). Builds the image library's tests first.
#
#   scripts/format-sweep.sh [--valgrind] [--jobs N] [--compact] [BUILD_DIR]
#       BUILD_DIR   default build/ (build-asan/ for the sanitizers)
#       --valgrind  runs the walk under valgrind's memcheck, which sees reads
#                   and writes past allocated blocks inside the system's
#                   libraries (FreeImage's readers), where the address
#                   sanitizer cannot look. A load that makes memcheck report
#                   an error fails its test; the reports are kept in
#                   BUILD_DIR/format-sweep-memcheck/ (those without errors
#                   are removed).
#       --jobs N    with --valgrind: runs the sweep's tests in up to N
#                   valgrind processes at a time (default 1)
#       --compact   the suite's compact set instead of the whole walk
#
# Exits non-zero when a load hangs, crashes, reads or writes outside its
# memory (with --valgrind), or loads a cut file of a format that stores its
# pixels uncompressed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
memcheck=0
sweep=full
jobs=1
build=
while [ $# -gt 0 ]; do
  case "$1" in
    --valgrind) memcheck=1 ;;
    --compact) sweep=compact ;;
    --jobs) jobs=${2:?}; shift ;;
    -*) echo "format-sweep.sh: unknown option '$1'" >&2; exit 2 ;;
    *) build=$1 ;;
  esac
  shift
done
build=${build:-$root/build}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-6}
cmake --build "$build" --target korlib2image_tests
tests=("$build/bin/korlib2image_tests" --gtest_filter='FormatSweep.*')
if [ "$memcheck" = 0 ]; then
  TELV_FORMAT_SWEEP=$sweep "${tests[@]}"
  exit
fi

command -v valgrind >/dev/null || { echo "format-sweep.sh: valgrind is not installed" >&2; exit 2; }
logs=$build/format-sweep-memcheck
rm -rf "$logs"
mkdir -p "$logs"
# Uninitialised values are not looked at (FreeImage's readers use many
# without harm to memory); leaks neither. Each child process writes its own
# report.
binary=$build/bin/korlib2image_tests
names=$("$binary" --gtest_filter='FormatSweep.*' --gtest_list_tests | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}')
status=0
export TELV_FORMAT_SWEEP=$sweep binary logs
echo "$names" | xargs -P "$jobs" -I{} sh -c 'valgrind --tool=memcheck --undef-value-errors=no --leak-check=no \
    --error-exitcode=3 --log-file="$logs/memcheck.%p.log" "$binary" --gtest_filter={} > "$logs/{}.out" 2>&1 ||
    { echo "format-sweep.sh: {} failed (see $logs/{}.out)"; exit 1; }' || status=$?
grep -h -E "^\[ +(OK|FAILED) +\]" "$logs"/*.out || true
processes=$(find "$logs" -name 'memcheck.*.log' | wc -l)
# (grep -L selects no line, and exits 1, when every report is clean.)
find "$logs" -name 'memcheck.*.log' -print0 | { xargs -0 -r grep -L "ERROR SUMMARY: [1-9]" || true; } | xargs -r rm -f
found=$(find "$logs" -name 'memcheck.*.log' | wc -l)
reads=$(cat "$logs"/memcheck.*.log 2>/dev/null | grep -c "Invalid read" || true)
writes=$(cat "$logs"/memcheck.*.log 2>/dev/null | grep -c "Invalid write" || true)
echo "memcheck: $found of $processes processes with errors ($reads invalid reads, $writes invalid writes); reports in $logs"
[ "$found" = 0 ] || status=1
exit "$status"
