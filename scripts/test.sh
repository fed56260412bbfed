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
    --asan)
      BUILD_ARGS+=(--asan)
      # Leaks inside system libraries (listed in the file) do not fail a test.
      # intercept_tls_get_addr=0: the runtime's __tls_get_addr interceptor of
      # g++ 12 takes a dynamic TLS block (the thread-local data of a plug-in
      # library) that happens to start 16 bytes into a page for a block of the
      # glibc before 2.25 and reads the two words before it as that block's
      # address and size; the leak check's tracer then scans that range and
      # dies. The blocks themselves are heap memory that the check finds from
      # each thread's TLS anyway.
      # (The path is quoted, as a checkout's path may hold blanks.)
      export LSAN_OPTIONS="suppressions='$PWD/scripts/lsan.supp':print_suppressions=0:intercept_tls_get_addr=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}" ;;
    *) CTEST_ARGS+=("$a") ;;
  esac
done

# The shared building blocks stay the only way to do their job: no new hand
# pixel-type ladder, access Release(), hand-read "parameters", hand plug-in
# export or Qt in the core and image libraries. Checked before the build, as
# it fails fast; the include rule (every include names its library: a header
# reached through the wrong library's folder would compile against the wrong
# copy) needs the build's include links and runs with the tests
# (Conventions.TreeIsClean).
python3 scripts/check-conventions.py --no-includes
# Every program and python module the tests require comes from a package
# that scripts/install-deps.sh names: a fresh machine has them all.
python3 scripts/check-test-peers.py

start=$(date +%s)
BUILD_DIR=$(bash scripts/build.sh "${BUILD_ARGS[@]}" | tail -n 1)
built=$(date +%s)
echo "test.sh: build took $((built - start)) s"

# One test more than cores: the end-to-end runs wait for the workbench to
# go quiet after each step, and a core would sit idle meanwhile (on two
# cores the suite ran 80 % busy with two at a time, 92 % with three).
JOBS=$(( $(nproc) + 1 ))
# GL tests need a display; everything else runs headless. All test programs
# share the one server, which does not reset when its last client leaves
# (scripts/xvfb-exec.sh); the end-to-end runs start servers of their own.
RUNNER=()
if command -v Xvfb >/dev/null 2>&1 && [ -z "${DISPLAY:-}" ]; then
  RUNNER=(sh scripts/xvfb-exec.sh -s "-screen 0 1280x1024x24")
fi
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# TELV_TEST_TMPDIR: the temporary folder of the tests alone (CI gives a long
# one with blanks, as users' folders are; no test may depend on it).
if [ -n "${TELV_TEST_TMPDIR:-}" ]; then
  mkdir -p "$TELV_TEST_TMPDIR"
  export TMPDIR="$TELV_TEST_TMPDIR"
fi
# Every test runs once: a test that fails now and then is a fault to find,
# not something to run again.
set +e
"${RUNNER[@]}" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600 "${CTEST_ARGS[@]}"
rc=$?
set -e
echo "test.sh: tests took $(( $(date +%s) - built )) s"
exit "$rc"
