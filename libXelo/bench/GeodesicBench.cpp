// Geodesic reconstruction by dilation (marker = image - 40, 6-neighbourhood)
// and hysteresis thresholding (the flood of the hysteresis tool) of a
// smoothed 8-bit noise volume,
// each beside its skimage peer on the same data in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Geodesic/HysteresisFlood.h"
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperationTransformers.h"
#include "Xelo/Utils/PointOperations.h"

#ifndef XELO_BENCH_DIR
#define XELO_BENCH_DIR "."
#endif

namespace {

// Noise averaged along x, y and z (box of 5), so that grey regions span many voxels.
const std::vector<std::uint8_t>& Data(std::int64_t n) {
    static std::map<std::int64_t, std::vector<std::uint8_t>> cache;
    auto& v = cache[n];
    if (!v.empty()) return v;
    std::vector<float> a(static_cast<std::size_t>(n * n * n));
    std::mt19937 gen(33);
    for (auto& f : a) f = static_cast<float>(gen() & 255u);
    const std::int64_t step[3] = {1, n, n * n};
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<float> b(a.size());
        for (std::int64_t z = 0; z < n; ++z)
            for (std::int64_t y = 0; y < n; ++y)
                for (std::int64_t x = 0; x < n; ++x) {
                    const std::int64_t c[3] = {x, y, z};
                    float s = 0;
                    int k = 0;
                    for (std::int64_t d = -2; d <= 2; ++d) {
                        const std::int64_t q = c[axis] + d;
                        if (q < 0 || q >= n) continue;
                        s += a[static_cast<std::size_t>((z * n + y) * n + x + d * step[axis])];
                        ++k;
                    }
                    b[static_cast<std::size_t>((z * n + y) * n + x)] = s / static_cast<float>(k);
                }
        a.swap(b);
    }
    v.resize(a.size());
    // Stretch the narrowed histogram back over the 8-bit range.
    for (std::size_t i = 0; i < a.size(); ++i) {
        const float s = (a[i] - 128.0f) * 4.0f + 128.0f;
        v[i] = static_cast<std::uint8_t>(s < 0 ? 0 : s > 255 ? 255 : s);
    }
    return v;
}

void Load(TELV::CImage& im, const std::vector<std::uint8_t>& v) {
    const auto& s = im.Stride();
    const std::int64_t X = im.Size().x, Y = im.Size().y, Z = im.Size().z;
    unsigned char* base = im.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y)
            std::memcpy(base + z * s.z + y * s.y, v.data() + (z * Y + y) * X, static_cast<std::size_t>(X));
}

double Peer(const std::string& op, std::int64_t n, const std::string& extra) {
    const auto& v = Data(n);
    char dir[] = "/tmp/xelogeobench-XXXXXX";
    if (!mkdtemp(dir)) return -1;
    const std::string data = std::string(dir) + "/data.raw";
    std::ofstream(data, std::ios::binary).write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size()));
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " +
                                std::string(python && *python ? python : "/usr/bin/python3") + " " XELO_BENCH_DIR
                                "/geodesic_peers.py " + op + " " + data + " " + std::to_string(n) + " " +
                                std::to_string(n) + " " + std::to_string(n) + " " + extra;
    double seconds = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
        pclose(pipe);
    }
    std::remove(data.c_str());
    rmdir(dir);
    return seconds;
}

void RunPeer(benchmark::State& state, const std::string& op, const std::string& extra) {
    for (auto _ : state) {
        const double s = Peer(op, state.range(0), extra);
        if (s < 0) {
            state.SkipWithError("python with numpy, scipy and scikit-image is needed");
            break;
        }
        state.SetIterationTime(s);
    }
}

void BM_ReconstructionByDilation(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    TELV::CImage mask(TELV::IMAGE_GREY_8, size), marker(TELV::IMAGE_GREY_8, size), out(TELV::IMAGE_GREY_8, size);
    Load(mask, Data(n));
    Xelo::visitors::COperationSubValue<std::uint8_t> minus(40);
    Xelo::CPointOperations::Transform<std::uint8_t, std::uint8_t>(marker, mask, minus);
    for (auto _ : state)
        Xelo::CReconstructionByDilatation<Xelo::CNeighborhood3dDiffN6>::DoReconstruction<std::uint8_t>(out, marker,
                                                                                                       mask);
}
void BM_SkimageReconstructionByDilation(benchmark::State& state) { RunPeer(state, "recdil", "40"); }

void BM_Hysteresis(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    const TELV::CSize size(n, n, n);
    TELV::CImage in(TELV::IMAGE_GREY_8, size), out(TELV::IMAGE_BINARY_FG, size);
    Load(in, Data(n));
    const auto low = [](std::uint8_t v) { return v >= 150; };
    const auto high = [](std::uint8_t v) { return v >= 200; };
    for (auto _ : state) Xelo::HysteresisFlood<Xelo::CNeighborhood3dDiffN6, std::uint8_t>(out, in, low, high);
}
void BM_SkimageHysteresis(benchmark::State& state) { RunPeer(state, "hysteresis", "150 200"); }

}  // namespace

BENCHMARK(BM_ReconstructionByDilation)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageReconstructionByDilation)->Arg(128)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hysteresis)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkimageHysteresis)->Arg(128)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
