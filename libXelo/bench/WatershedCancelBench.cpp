// How soon the watershed with a least basin area stops when it is cancelled
// part-way, and how long it takes when it is not: a binary 0/255 volume of
// X x Y x Z bytes (default 800 x 600 x 200; 70 % background in one connected
// level, 30 % foreground in balls of radius 8), the 6-neighbourhood and an
// area of 1000. Each round runs once uncancelled and then once cancelled at
// each of the given fractions of that run's time (default 0.1 and 0.5), and
// prints the run's time and the time from the cancel to the return. A
// single fraction 0 runs the uncancelled rounds alone (for comparing builds).
//
//   bench_Xelo_WatershedCancelBench [X Y Z] [rounds] [fraction ...]
//
// A driver, not a benchmark of the suite: it needs about 20 bytes per voxel.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Utils/XeloConstants.h"

namespace {

using Clock = std::chrono::steady_clock;

// Cancelled from another thread, as the activity box does.
class CTimedCancel : public TELV::IProgress {
public:
    void Start(int, const char*) override {}
    void SetCaption(const char*) override {}
    void Step(int, const char*) override {}
    void Set(int, const char*) override {}
    void Finish() override {}
    void Cancel() override { m_bCancel = true; }
    bool IsCanceled() override { return m_bCancel.load(std::memory_order_relaxed); }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

private:
    std::atomic<bool> m_bCancel{false};
};

void Fill(TELV::CImage& img, std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    const std::int64_t sx = img.Stride().x, sy = img.Stride().y, sz = img.Stride().z;
    unsigned char* base = img.Buffer().Ptr();
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) base[x * sx + y * sy + z * sz] = 0;
    std::mt19937_64 gen(109);
    const int r = 8;
    std::uint64_t on = 0;
    const std::uint64_t want = static_cast<std::uint64_t>(0.3 * double(nx) * double(ny) * double(nz));
    while (on < want) {
        const std::int64_t cx = std::int64_t(gen() % std::uint64_t(nx)), cy = std::int64_t(gen() % std::uint64_t(ny)),
                           cz = std::int64_t(gen() % std::uint64_t(nz));
        for (std::int64_t z = std::max<std::int64_t>(0, cz - r); z <= std::min(nz - 1, cz + r); ++z)
            for (std::int64_t y = std::max<std::int64_t>(0, cy - r); y <= std::min(ny - 1, cy + r); ++y)
                for (std::int64_t x = std::max<std::int64_t>(0, cx - r); x <= std::min(nx - 1, cx + r); ++x) {
                    const std::int64_t d = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
                    unsigned char& v = base[x * sx + y * sy + z * sz];
                    if (d <= r * r && v == 0) {
                        v = 255;
                        ++on;
                    }
                }
    }
}

// The processor seconds this thread has run (on a shared machine steadier
// than the clock on the wall).
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Seconds of the whole run, and with cancelAfter > 0 the seconds from the
// cancel to the return (negative when the run ended first).
std::pair<double, double> Run(const TELV::CImage& in, double cancelAfter) {
    TELV::CImage labels(TELV::IMAGE_GREY_32, in.Size());
    CTimedCancel progress;
    Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
    ws.SetProgress(&progress);
    Xelo::CAreaConstraint area;
    area.n = 1000;
    std::atomic<bool> done{false};
    Clock::time_point cancelledAt{};
    std::thread canceller;
    const Clock::time_point start = Clock::now();
    if (cancelAfter > 0)
        canceller = std::thread([&] {
            while (!done.load() && Clock::now() - start < std::chrono::duration<double>(cancelAfter))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (done.load()) return;
            cancelledAt = Clock::now();
            progress.Cancel();
        });
    try {
        ws.DoWatershed<std::uint8_t>(labels, in, area);
    } catch (const TELV::CException&) {
    }
    const Clock::time_point end = Clock::now();
    done = true;
    if (canceller.joinable()) canceller.join();
    const double total = std::chrono::duration<double>(end - start).count();
    const double after = cancelledAt == Clock::time_point{} ? -1.0 : std::chrono::duration<double>(end - cancelledAt).count();
    return {total, after};
}

}  // namespace

int main(int argc, char** argv) {
    const std::int64_t nx = argc > 3 ? std::atoll(argv[1]) : 800, ny = argc > 3 ? std::atoll(argv[2]) : 600,
                       nz = argc > 3 ? std::atoll(argv[3]) : 200;
    const int rounds = argc > 4 ? std::atoi(argv[4]) : 5;
    std::vector<double> fractions;
    for (int i = 5; i < argc; ++i) fractions.push_back(std::atof(argv[i]));
    if (fractions.empty()) fractions = {0.1, 0.5};
    if (fractions.size() == 1 && fractions[0] == 0.0) fractions.clear();
    TELV::CImage in(TELV::IMAGE_GREY_8, TELV::CSize(nx, ny, nz));
    Fill(in, nx, ny, nz);
    std::printf("volume %lld x %lld x %lld (%.0f MB), area 1000\n", static_cast<long long>(nx),
                static_cast<long long>(ny), static_cast<long long>(nz), double(nx) * double(ny) * double(nz) / 1e6);
    std::vector<double> whole;
    std::vector<std::vector<double>> stop(fractions.size());
    for (int i = 0; i < rounds; ++i) {
        const double cpu = ThreadSeconds();
        const double t = Run(in, 0).first;
        whole.push_back(t);
        std::printf("round %d: uncancelled %.3f s (processor %.3f s)", i + 1, t, ThreadSeconds() - cpu);
        for (std::size_t f = 0; f < fractions.size(); ++f) {
            const double s = Run(in, fractions[f] * t).second;
            stop[f].push_back(s);
            std::printf(", cancelled at %.0f %% (%.2f s): returned %.3f s later", 100 * fractions[f], fractions[f] * t, s);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    auto mmm = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%.3f / %.3f / %.3f s\n", v.front(), v[v.size() / 2], v.back());
    };
    std::printf("uncancelled min/median/max ");
    mmm(whole);
    for (std::size_t f = 0; f < fractions.size(); ++f) {
        std::printf("cancel at %.0f %% to return min/median/max ", 100 * fractions[f]);
        mmm(stop[f]);
    }
    return 0;
}
