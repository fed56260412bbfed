// Surface extraction of a binary volume: the scan of every adjacency into a
// vertex buffer (what the display list receives) and the statistics pass.
//
// The volume comes from the raw file named by DORV_BENCH_VOLUME (x fastest,
// extents DORV_BENCH_NX/NY/NZ, default 512 each), as written by
// surface_vs_marching_cubes.py beside this file, which also times
// skimage.measure.marching_cubes on the same volume. Without the variable a
// 256^3 ball plus noise is generated here.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLWrap.h"

namespace {

// One byte per voxel, nx * ny * nz in all, with x fastest. The strides given to the scans below
// rely on this order.
struct BenchVolume {
    int nx = 0, ny = 0, nz = 0;
    std::vector<unsigned char> v;
};

// The default applies to an unset variable. One that is set to something other than a number gives
// 0, because atoi returns 0 for it.
int envInt(const char* name, int dflt) {
    const char* s = std::getenv(name);
    return s ? std::atoi(s) : dflt;
}

const BenchVolume& volume() {
    // Built by the first caller and then shared by all benchmarks. Both callers fetch it before
    // their timed loop, so reading or generating the volume is not measured.
    static BenchVolume vol = [] {
        BenchVolume b;
        if (const char* path = std::getenv("DORV_BENCH_VOLUME")) {
            b.nx = envInt("DORV_BENCH_NX", 512);
            b.ny = envInt("DORV_BENCH_NY", 512);
            b.nz = envInt("DORV_BENCH_NZ", 512);
            // The cast makes the product 64 bits wide on 64-bit platforms: extents of 2048 each
            // give 8589934592, beyond the range of int.
            b.v.resize(static_cast<std::size_t>(b.nx) * b.ny * b.nz);
            std::ifstream in(path, std::ios::binary);
            in.read(reinterpret_cast<char*>(b.v.data()), static_cast<std::streamsize>(b.v.size()));
            // Catches a file that cannot be opened as well as one shorter than the extents ask
            // for. A longer file passes, and its remainder is ignored.
            if (!in) {
                std::cerr << "cannot read " << b.v.size() << " bytes from " << path << std::endl;
                std::exit(1);
            }
            return b;
        }
        b.nx = b.ny = b.nz = 256;
        b.v.resize(static_cast<std::size_t>(256) * 256 * 256);
        // The fixed seed repeats the same noise on each run, which keeps triangle counts and times
        // comparable.
        std::mt19937 rng(5);
        std::bernoulli_distribution noise(0.01);
        // The radius is 102.4 voxels around 127.5, the middle of the indices 0 to 255, so the ball
        // ends about 25 voxels before the border.
        const double r = 0.4 * 256;
        std::size_t i = 0;
        for (int z = 0; z < 256; ++z)
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x, ++i) {
                    const double dx = x - 127.5, dy = y - 127.5, dz = z - 127.5;
                    const bool in = dx * dx + dy * dy + dz * dz <= r * r;
                    // The inequality works as an exclusive or: about one voxel in a hundred is
                    // flipped, inside the ball as well as outside.
                    b.v[i] = (in != noise(rng)) ? 1 : 0;
                }
        return b;
    }();
    return vol;
}

// Collects the translated vertices (normal and position) of every polygon,
// as a vertex buffer for drawing would.
class VertexBuffer : public IPolygonAggregator {
public:
    void start() override {
        // Clearing keeps the capacity, so a later scan writes into memory that is already there.
        data.clear();
        triangles = 0;
    }
    void fetch(GLObject& object, const GLCoord3f& o) override {
        for (const GLPolygon* p : object) {
            const unsigned n = p->size();
            const float* s = p->glData();
            const std::size_t at = data.size();
            data.resize(at + 6u * n);
            // Taken after the resize, which may move the storage. The old size marks where the new
            // vertices begin.
            float* d = data.data() + at;
            for (unsigned i = 0; i < n; ++i, s += 6, d += 6) {
                // A vertex is six floats, normal first. The offset shifts the position alone,
                // since a translation leaves normals as they are.
                d[0] = s[0];
                d[1] = s[1];
                d[2] = s[2];
                d[3] = s[3] + o.x;
                d[4] = s[4] + o.y;
                d[5] = s[5] + o.z;
            }
            // A fan or strip of n vertices has n - 2 triangles, so 6 vertices count as 4. As n is
            // unsigned, it must be at least 2.
            triangles += n - 2;
        }
    }
    void fetch(GLObject&) override {}

    std::vector<float> data;
    std::uint64_t triangles = 0;
};

void scan(benchmark::State& state) {
    const unsigned adjacency = static_cast<unsigned>(state.range(0));
    const BenchVolume& v = volume();
    GLObjectList list;
    GLObjectListForNeighborhood(adjacency, list);
    VertexBuffer buffer;
    // Room for 67108864 floats, or 256 MiB, so that growth of the vector does not enter the timing
    // until a surface needs more.
    buffer.data.reserve(1 << 26);
    // Strides count elements: one step in y skips nx voxels and one step in z skips nx * ny.
    const GLtVec3<int> stride(1, v.nx, v.nx * v.ny), extent(v.nx, v.ny, v.nz);
    for (auto _ : state) {
        wrapGlobal(v.v.data(), stride, 1, GLtVec3<int>(0, 0, 0), extent, list, buffer);
        benchmark::DoNotOptimize(buffer.data.data());
    }
    state.counters["triangles"] = static_cast<double>(buffer.triangles);
    state.counters["triangles_per_s"] =
        benchmark::Counter(static_cast<double>(buffer.triangles), benchmark::Counter::kIsIterationInvariantRate);
}

void statistics(benchmark::State& state) {
    const BenchVolume& v = volume();
    GLObjectList list;
    // Adjacency 9 is the one that the N14I scan uses. The benchmark argument is the step here, not
    // the adjacency.
    GLObjectListForNeighborhood(9, list);
    const GLtVec3<int> stride(1, v.nx, v.nx * v.ny), extent(v.nx, v.ny, v.nz);
    GLDataInfo info;
    for (auto _ : state) {
        getGLDataInfo(v.v.data(), stride, static_cast<unsigned>(state.range(0)), GLtVec3<int>(0, 0, 0), extent, list,
                      info);
        benchmark::DoNotOptimize(info.triangles());
    }
    state.counters["triangles"] = static_cast<double>(info.triangles());
}

}  // namespace

BENCHMARK(scan)->Name("wrapGlobal/N6")->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(scan)->Name("wrapGlobal/N26")->Arg(7)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(scan)->Name("wrapGlobal/N14I")->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(scan)->Name("wrapGlobal/tessellation")->Arg(17)->Unit(benchmark::kMillisecond)->Iterations(3);
// DenseRange(1, 4) registers four runs, with steps 1, 2, 3 and 4.
BENCHMARK(statistics)->Name("getGLDataInfo/step")->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
