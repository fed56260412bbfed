// Slices read from a PEXA file on disk (512^3 voxels of 16 bits, 256 MiB,
// in the page cache after the first pass), per orientation, and numpy doing
// the same through a memory map of the same file in the same run:
// a C-order copy of a[:, :, k] (XY), a[:, k, :] (XZ) and a[k] (YZ),
// with a[x, y, z] the file's body.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "telvtest/PeerBench.h"
#include "sectionkit/CDiscSliceIterator.h"

namespace {

constexpr int kN = 512;

// The volume file, written once per run and removed at exit.
const std::string& VolumeFile() {
    static std::string path = [] {
        char dir[] = "/tmp/discslicebench-XXXXXX";
        if (!mkdtemp(dir)) return std::string();
        const std::string file = std::string(dir) + "/vol.pexa";
        std::ofstream out(file, std::ios::binary);
        out << "Xelo, Version 2.0, TELV::ImageFormatPexa3d\n# TYPE: GREY_16\n"
            << kN << " " << kN << " " << kN << "\n";
        std::vector<std::uint16_t> plane(std::size_t(kN) * kN);
        for (int x = 0; x < kN; ++x) {
            for (int y = 0; y < kN; ++y)
                for (int z = 0; z < kN; ++z) plane[std::size_t(y) * kN + z] = static_cast<std::uint16_t>(x + 3 * y + 7 * z);
            out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size() * 2));
        }
        std::atexit([] {
            const std::string& f = VolumeFile();
            std::remove(f.c_str());
            rmdir(f.substr(0, f.rfind('/')).c_str());
        });
        return file;
    }();
    return path;
}

std::unique_ptr<SectionKit::CSliceIterator> Disc(int plane) {
    const char* f = VolumeFile().c_str();
    switch (plane) {
        case 0: return std::make_unique<SectionKit::CDiscSliceIteratorXY>(f);
        case 1: return std::make_unique<SectionKit::CDiscSliceIteratorXZ>(f);
        default: return std::make_unique<SectionKit::CDiscSliceIteratorYZ>(f);
    }
}

const char* kPlaneNames[] = {"XY", "XZ", "YZ"};

void BM_DiscSlice(benchmark::State& state) {
    // The iterators report every slice on standard output; keep that out of
    // the benchmark's table.
    std::streambuf* old = std::cout.rdbuf(nullptr);
    auto it = Disc(static_cast<int>(state.range(0)));
    unsigned k = 0;
    for (auto _ : state) {
        auto& s = (*it)[(k * 97u) % it->Size()];
        benchmark::DoNotOptimize(s.data());
        ++k;
    }
    std::cout.rdbuf(old);
    state.SetLabel(kPlaneNames[state.range(0)]);
}

const char* kNumpyTiming = R"(
import sys, time, numpy as np
path, n, plane, reps = sys.argv[1], 512, int(sys.argv[2]), int(sys.argv[3])
with open(path, "rb") as f:
    for i in range(3):
        f.readline()
    off = f.tell()
a = np.memmap(path, dtype="<u2", mode="r", offset=off, shape=(n, n, n))
def cut(k):
    return np.array([a[:, :, k], a[:, k, :], a[k]][plane], copy=True, order="C")
cut(1)
t = time.perf_counter()
for i in range(reps):
    s = cut((i * 97) % n)
print((time.perf_counter() - t) / reps)
)";

void BM_NumpyMemmap(benchmark::State& state) {
    const int plane = static_cast<int>(state.range(0));
    const std::string script = VolumeFile() + ".py";
    std::ofstream(script) << kNumpyTiming;
    const std::string command = "OMP_NUM_THREADS=1 " + telvbench::PeerPython() +
                                " " + script + " " + VolumeFile() + " " + std::to_string(plane) + " 20";
    telvbench::TimePeerCommand(state, command, telvbench::c_noNumpy);
    std::remove(script.c_str());
    state.SetLabel(kPlaneNames[plane]);
}

}  // namespace

BENCHMARK(BM_DiscSlice)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NumpyMemmap)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
