#!/usr/bin/env bash
# Builds the tests of the core library, the image library and the workbench
# with ThreadSanitizer in build-tsan/ and runs the suites of the concurrent
# parts: sockets, transports, messages and their
# threads, threads and their synchronisation objects, the paged buffer, timers,
# the registry, file watchers, the register of value links and the key texts
# of a value tree that several threads show or write at once; the virtual
# image; the workbench's tool threads, activity dialog and batch; two threads
# transforming through the Xelo FFT at once, and two through the Zarn FFT.
#   scripts/tsan.sh [-j N] [extra gtest filter patterns, ':'-separated]
# Exits non-zero when a test fails or ThreadSanitizer reports a race.
set -euo pipefail
cd "$(dirname "$0")/.."

JOBS=3
if [[ "${1:-}" == "-j" ]]; then JOBS="$2"; shift 2; fi
FILTER="SocketTest.*:CoreTest.*:TcpSocketTest.*:TcpTransportTest.*:MessageTest.*:MessageThreadTest.*:FileLogger.ThreadsWriteWholeLinesThroughRotations:LoggerTest.*"
FILTER+=":LocalTransportTest.*:NotifyChainTest.*:PriorityQueueTest.*:MessageIdFactoryTest.*"
FILTER+=":ThreadTest.*:ThreadRegistryTest.*:ThreadPoolTest.*:VirtualBuffer.*:WriteBehindWindow.*:CriticalSection.*:Event.*:Mutex.*"
FILTER+=":WatchdogTest.*:PageFile.*:LinkRegisterThreads.*:TimeoutTest.*:TimeoutCallbackTest.*:TimeoutThreadTest.*"
FILTER+=":RegistryTest.*:CompressThread.*:FileNotifierTest.*:FileTrackerTest.*:GuardedObjectTest.*:MapLock.*"
FILTER+=":KeyThreads.*:BusErrorGuard*"
if [[ $# -gt 0 ]]; then FILTER+=":$1"; fi
# A robust mutex shared with a process that died holding it is taken with
# EOWNERDEAD, which ThreadSanitizer does not count as taken: left out.
FILTER+="-Mutex.NamedMutexesExcludeAcrossProcesses"

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELV_TSAN=ON -DTELV_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$JOBS" --target korlib2core_tests korlib2image_tests wigpak_workbench_tests Xelo_tests \
  ZarnSpectral_tests

# ThreadSanitizer needs the address space layout it knows.
RUN=()
if command -v setarch >/dev/null; then RUN=(setarch "$(uname -m)" -R); fi
# (The path is quoted: a checkout's path may hold blanks, which would
# otherwise end the option.)
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:exitcode=66:suppressions='$PWD/scripts/tsan.supp' ${TSAN_OPTIONS:-}"
export TELV_PLUGIN_PATH="$PWD/build-tsan/lib" QT_QPA_PLATFORM=offscreen
root=$PWD
(cd build-tsan/korlib/korlib2core && "${RUN[@]}" ../../bin/korlib2core_tests --gtest_filter="$FILTER")
# The virtual image over the paging threads and two threads reading mapped
# files, one of them cut meanwhile; image files loaded (and their formats told
# by name) in several threads at once, a TIFF stack cut meanwhile, beside
# TIFF and JPEG saves; the memory budget test measures
# the resident size, which the sanitizer's own allocator inflates.
(cd build-tsan/korlib/korlib2image && "${RUN[@]}" ../../bin/korlib2image_tests \
   --gtest_filter="VirtualImage*:MappedBytes.*:TiffPages.StacksCutAndRestoredWhileTheyLoadNeverComeInShort:FreeImageTest.FormatFromTheNameAsFreeImageTellsItInEveryThread:TiffTest.TagsOfOtherReadersStayKnownAroundSaves:JpegTest.DecodingIsSerialisedAcrossThreadsWhileEncodingGoesOn-VirtualImage.MemoryStaysWithinTheBudget")
# The workbench: activity dialog, tool threads, batch. A machine fault
# raised on purpose in a tool thread is not survivable under the sanitizer's
# signal handling: left out.
(cd build-tsan/wigpak_workbench && "${RUN[@]}" ../bin/wigpak_workbench_tests \
   --gtest_filter="-Toolbox.AMachineFaultInAToolIsReportedWithTheToolsContext")
# The Xelo FFT: plans made and destroyed on two threads at once.
(cd build-tsan/libXelo && "${RUN[@]}" ../bin/Xelo_tests --gtest_filter="FftThreads.*")
# The Zarn FFT clients: planning, transforms and the last client's cleanup on
# two threads, under the same planner lock.
(cd build-tsan/ZarnLib && "${RUN[@]}" ../bin/ZarnSpectral_tests --gtest_filter="FftwClients.*")
echo "tsan.sh: no race reported ($root/build-tsan)"
