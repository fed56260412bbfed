// The engine's walk against hand-written loops over the same buffers, and
// the counting pixel sort of a 16-bit volume against numpy's stable argsort.
//
//   bench_ZarnPointOperations_PointOperationsBench [--benchmark_filter=...]
//   ZARN_BENCH_N=128 ...   edge length of the volumes (default 512)
//
// At the end the ratios (engine / peer) are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/Commands.h"

using namespace TELV;

namespace {

// Read from the environment on each call. When the variable is unset the edge is 512, and atoll
// turns text without a leading number into 0. The edge is cubed, so 128 gives 2,097,152 voxels and
// 512 gives 134,217,728, which is 268 MB at two bytes each.
std::int64_t EdgeLength() {
    const char* n = std::getenv("ZARN_BENCH_N");
    return n ? std::atoll(n) : 512;
}

// Keyed by the row's name. main looks the same strings up again for the ratios, so a name changed
// in only one of the two places makes its ratio line vanish without a message.
std::map<std::string, double> g_best;  // seconds per iteration, best run

// Keeps the minimum over the iterations, which is the run least disturbed by other load, while the
// library still receives each single time. The rows are registered with UseManualTime, so without
// SetIterationTime they would have no time to report.
void Record(const std::string& name, benchmark::State& state, double seconds) {
    auto it = g_best.find(name);
    if (it == g_best.end() || seconds < it->second) g_best[name] = seconds;
    state.SetIterationTime(seconds);
}

// Runs f once per iteration, timed by wall clock; the trace lines of the
// engine go to a muted stream.
template <class F>
void Timed(benchmark::State& state, const std::string& name, F&& f) {
    // With a null buffer std::cout is in the bad state and insertions write nothing. Putting the
    // old buffer back after the loop also clears that state, so the report can print again.
    std::streambuf* old = std::cout.rdbuf(nullptr);
    for (auto _ : state) {
        // Only f lies between the two clock readings; the map lookup in Record comes after dt is
        // fixed and is not measured.
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double> dt = std::chrono::steady_clock::now() - t0;
        Record(name, state, dt.count());
    }
    std::cout.rdbuf(old);
}

// Builds a cubic volume on first use and returns the same one afterwards. The static map exists
// once per T, so an image is identified by T together with which, and type counts only in the call
// that creates it. The seed depends on which alone, so the pixels repeat from run to run, and
// inputs with different numbers get different noise.
template <class T>
CImage& Volume(const IImage::CType& type, int which) {
    static std::map<int, std::unique_ptr<CImage>> images;
    auto& img = images[which];
    if (!img) {
        const std::int64_t n = EdgeLength();
        img = std::make_unique<CImage>(type, CSize(n, n, n));
        std::mt19937 rng(1234 + which);
        T* p = reinterpret_cast<T*>(img->Buffer().Ptr());
        const std::uint64_t count = img->Size().Volume();
        for (std::uint64_t i = 0; i < count; ++i) p[i] = static_cast<T>(rng());
    }
    return *img;
}

// The single 16-bit volume behind the min/max rows, the counting sort and the numpy peer, so that
// they all work on the same pixels.
CImage& Grey16() { return Volume<unsigned short>(IMAGE_GREY_16, 0); }

// Adds two pixels into a third. The sum is formed in int and cut back to eight bits, so it wraps:
// 200 + 100 = 300 is stored as 44. The hand-written loop uses the same cast and must keep matching
// this. There is no state to set up or finish, hence the empty hooks.
struct CSum {
    void preprocess() {}
    void operator()(unsigned char& d, unsigned char a, unsigned char b) const {
        d = static_cast<unsigned char>(a + b);
    }
    void postprocess() {}
};

// A fresh analyzer is made in every iteration, so extremes found earlier cannot carry over. The
// results leave the lambda through lo and hi and reach DoNotOptimize, which keeps the compiler
// from dropping the work.
void BM_OneImage_Engine(benchmark::State& state) {
    const CImage& img = Grey16();
    unsigned short lo = 0, hi = 0;
    Timed(state, "one image, engine", [&] {
        visitors::CAnalyzerMinMax<unsigned short> mm;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<const unsigned short>(img, mm, ops.Progress());
        lo = mm.m_min;
        hi = mm.m_max;
    });
    benchmark::DoNotOptimize(lo + hi);
}

void BM_OneImage_Hand(benchmark::State& state) {
    const CImage& img = Grey16();
    unsigned short lo = 0, hi = 0;
    Timed(state, "one image, hand", [&] {
        const std::int64_t nx = img.Size().x, ny = img.Size().y, nz = img.Size().z;
        const std::int64_t sy = img.Stride().y, sz = img.Stride().z;
        const unsigned char* base = img.Buffer().Ptr();
        // Starting from the opposite ends of the range lets the first pixel set both values: a
        // first pixel of 500 is above 0 and below 65535. This is why the two tests below are
        // independent and not joined by an else.
        unsigned short mn = 65535, mx = 0;
        for (std::int64_t z = 0; z < nz; ++z)
            for (std::int64_t y = 0; y < ny; ++y) {
                // The strides are byte counts, so the row address is computed on the unsigned char
                // pointer and cast only afterwards. Within a row the pixels are taken as adjacent.
                const unsigned short* row = reinterpret_cast<const unsigned short*>(base + z * sz + y * sy);
                for (std::int64_t x = 0; x < nx; ++x) {
                    const unsigned short v = row[x];
                    if (v > mx) mx = v;
                    if (v < mn) mn = v;
                }
            }
        lo = mn;
        hi = mx;
    });
    benchmark::DoNotOptimize(lo + hi);
}

// The numbers 10, 11 and 12 give three separate buffers with their own noise. The hand-written row
// asks for the same three, so both rows read and write the same memory.
void BM_ThreeImages_Engine(benchmark::State& state) {
    CImage& out = Volume<unsigned char>(IMAGE_GREY_8, 10);
    const CImage& a = Volume<unsigned char>(IMAGE_GREY_8, 11);
    const CImage& b = Volume<unsigned char>(IMAGE_GREY_8, 12);
    Timed(state, "three images, engine", [&] {
        CSum sum;
        CPointOperations ops;
        Impl::VisitorHelper<0>::VisitImageData<unsigned char, const unsigned char, const unsigned char>(
            out, a, b, sum, ops.Progress());
    });
}

void BM_ThreeImages_Hand(benchmark::State& state) {
    CImage& out = Volume<unsigned char>(IMAGE_GREY_8, 10);
    const CImage& a = Volume<unsigned char>(IMAGE_GREY_8, 11);
    const CImage& b = Volume<unsigned char>(IMAGE_GREY_8, 12);
    Timed(state, "three images, hand", [&] {
        const CSize& n = out.Size();
        const CSize &so = out.Stride(), &sa = a.Stride(), &sb = b.Stride();
        for (std::int64_t z = 0; z < n.z; ++z)
            for (std::int64_t y = 0; y < n.y; ++y) {
                // Each image steps by its own strides, so the loop does not rely on the three
                // sharing one row layout.
                unsigned char* po = out.Buffer().Ptr() + z * so.z + y * so.y;
                const unsigned char* pa = a.Buffer().Ptr() + z * sa.z + y * sa.y;
                const unsigned char* pb = b.Buffer().Ptr() + z * sb.z + y * sb.y;
                for (std::int64_t x = 0; x < n.x; ++x) po[x] = static_cast<unsigned char>(pa[x] + pb[x]);
            }
        // Makes the compiler treat the written pixels as observed; otherwise it could treat the
        // stores to out as removable.
        benchmark::ClobberMemory();
    });
}

// Sorts in two walks over the image, first the histogram and then the distribution that is handed
// this histogram, so their order is fixed. Both are inside the timed body. The result vectors live
// outside it and are passed by pointer, so they persist from one iteration to the next.
// Coordinates are 16-bit signed, which holds edges up to 32768.
void BM_CountingSort16_Engine(benchmark::State& state) {
    const CImage& img = Grey16();
    std::vector<std::int16_t> x, y, z;
    std::vector<std::uint64_t> off, hist;
    Timed(state, "counting sort 16-bit, engine", [&] {
        CPointOperations ops;
        // One bin for each value an unsigned short can take, 0 to 65535.
        visitors::CAnalyzerHistogram<unsigned short> h{65536, &hist};
        Impl::VisitorHelper<0>::VisitImageData<const unsigned short>(img, h, ops.Progress());
        CDistributivePixelSortByHistogram<unsigned short, 3> s;
        s.m_nPixels = img.Size().Volume();
        s.m_pHistogram = &hist;
        s.m_pX = &x;
        s.m_pY = &y;
        s.m_pZ = &z;
        s.m_pOffsets = &off;
        Impl::VisitorHelper<2>::VisitImageData<const unsigned short>(img, s, ops.Progress());
    });
    benchmark::DoNotOptimize(x.data());
}

// Hands the shared volume to the python script through a temporary file in the current directory
// and removes it afterwards.
void PeerArgsort() {
    const CImage& img = Grey16();
    const std::string raw = "zarn_bench_grey16.raw";
    {
        // The enclosing block ends the stream's life, so the data is flushed and the file closed
        // before the script opens it.
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.Buffer().Ptr()),
                static_cast<std::streamsize>(img.Size().Volume() * sizeof(unsigned short)));
    }
    const std::string cmd =
        "OMP_NUM_THREADS=1 " + telvtest::ShellLine({"/usr/bin/python3", ZARN_BENCH_DIR "/peer_argsort.py", raw});
    if (FILE* p = popen(cmd.c_str(), "r")) {
        double seconds = 0;
        // Stored only when a number could be read. If the script fails there is no entry, and main
        // leaves the ratio out.
        if (std::fscanf(p, "%lf", &seconds) == 1) g_best["counting sort 16-bit, numpy argsort stable"] = seconds;
        pclose(p);
    }
    std::remove(raw.c_str());
}

}  // namespace

// The iteration counts are fixed, so the best time is taken from five runs here and from three for
// the sort.
BENCHMARK(BM_OneImage_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OneImage_Hand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThreeImages_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ThreeImages_Hand)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CountingSort16_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The peer is run only if the engine's sort was, so a filter that excludes that row also
    // avoids starting python.
    if (g_best.count("counting sort 16-bit, engine")) PeerArgsort();
    auto ratio = [](const char* label, const std::string& a, const std::string& b) {
        // Both names are checked first because operator[] would insert a missing one with 0. A
        // ratio above 1 means the engine is slower: 0.6 s against 0.5 s prints 1.200.
        if (g_best.count(a) && g_best.count(b))
            std::printf("%-44s %8.3f s / %8.3f s = %.3f\n", label, g_best[a], g_best[b], g_best[a] / g_best[b]);
    };
    std::printf("\nN = %lld (best of the runs)\n", static_cast<long long>(EdgeLength()));
    ratio("one image: engine / hand-written loop", "one image, engine", "one image, hand");
    ratio("three images: engine / hand-written loop", "three images, engine", "three images, hand");
    ratio("16-bit counting sort: engine / numpy", "counting sort 16-bit, engine",
          "counting sort 16-bit, numpy argsort stable");
    benchmark::Shutdown();
    return 0;
}
