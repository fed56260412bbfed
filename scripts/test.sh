#!/usr/bin/env bash
# Installs the dependencies, builds the project and runs every test.
#   scripts/test.sh [--asan] [-L label] [other ctest options]
# --asan builds and runs the suite with AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

BUILD_ARGS=()
CTEST_ARGS=()
for a in "$@"; do
  case "$a" in
    --asan) BUILD_ARGS+=(--asan) ;;
    *) CTEST_ARGS+=("$a") ;;
  esac
done

# Every include names its library (a header reached through the wrong
# library's folder would compile against the wrong copy).
python3 scripts/qualify-includes.py --check

start=$(date +%s)
BUILD_DIR=$(bash scripts/build.sh "${BUILD_ARGS[@]}" | tail -n 1)
built=$(date +%s)
echo "test.sh: build took $((built - start)) s"

JOBS=$(nproc)
# GL tests need a display; everything else runs headless.
RUNNER=()
if command -v xvfb-run >/dev/null 2>&1 && [ -z "${DISPLAY:-}" ]; then
  RUNNER=(xvfb-run -a -s "-screen 0 1280x1024x24")
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# A test that fails is run once more and counts as failed only when it fails
# again: the GL tests share one software-rendered X server with the rest of
# the suite, and a start-up of Qt's X connection has been seen to abort under
# full load (SliceViewer tests, about one run in three). The output of a
# failed first try stays in the log.
"${RUNNER[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600 --repeat until-pass:2 "${CTEST_ARGS[@]}"
echo "test.sh: tests took $(( $(date +%s) - built )) s"
