#!/usr/bin/env bash
# Builds the core library's tests with ThreadSanitizer in build-tsan/ and runs
# the suites of the concurrent parts: sockets, transports, messages and their
# threads, threads and their synchronisation objects, the paged buffer, timers,
# the registry, file watchers and the register of value links.
#   scripts/tsan.sh [-j N] [extra gtest filter patterns, ':'-separated]
# Exits non-zero when a test fails or ThreadSanitizer reports a race.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=3
if [[ "${1:-}" == "-j" ]]; then JOBS="$2"; shift 2; fi
FILTER="SocketTest.*:CoreTest.*:TcpSocketTest.*:TcpTransportTest.*:MessageTest.*:MessageThreadTest.*"
FILTER+=":LocalTransportTest.*:NotifyChainTest.*:PriorityQueueTest.*:MessageIdFactoryTest.*"
FILTER+=":ThreadTest.*:ThreadRegistryTest.*:ThreadPoolTest.*:VirtualBuffer.*:CriticalSection.*:Event.*:Mutex.*"
FILTER+=":WatchdogTest.*:PageFile.*:LinkRegisterThreads.*:TimeoutTest.*:TimeoutCallbackTest.*:TimeoutThreadTest.*"
FILTER+=":RegistryTest.*:CompressThread.*:FileNotifierTest.*:FileTrackerTest.*:GuardedObjectTest.*:MapLock.*"
if [[ $# -gt 0 ]]; then FILTER+=":$1"; fi
# A robust mutex shared with a process that died holding it is taken with
# EOWNERDEAD, which ThreadSanitizer does not count as taken: left out.
FILTER+="-Mutex.NamedMutexesExcludeAcrossProcesses"

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELV_TSAN=ON -DTELV_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target korlib2core_tests

# ThreadSanitizer needs the address space layout it knows.
RUN=()
if command -v setarch >/dev/null; then RUN=(setarch "$(uname -m)" -R); fi
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66 ${TSAN_OPTIONS:-}"
export TELV_PLUGIN_PATH="$PWD/build-tsan/lib"
cd build-tsan/korlib/korlib2core
"${RUN[@]}" ../../bin/korlib2core_tests --gtest_filter="$FILTER"
