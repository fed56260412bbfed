// The subfield features of a 480 x 360 x 120 binary volume (21 MB, balls on
// an 8-voxel lattice) at subfield size 8 (40500 boxes), as the tool runs
// them: the measurement, the averaged profile of its record, and the time
// a run goes on after the question that answered a cancel at half of the
// measurement's steps. Each reports min / median / max over its repetitions
// (milliseconds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "algpak_fieldmeasures/SubfieldProfile.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t c_nx = 480, c_ny = 360, c_nz = 120;

std::unique_ptr<TELV::CImage> Balls() {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_BINARY_FG, TELV::CSize(c_nx, c_ny, c_nz));
    std::uint8_t* p = image->Buffer().Ptr();
    const TELV::CSize stride = image->Stride();
    for (std::int64_t z = 0; z < c_nz; ++z)
        for (std::int64_t y = 0; y < c_ny; ++y)
            for (std::int64_t x = 0; x < c_nx; ++x) {
                // Radii that vary from ball to ball, so that the boxes differ.
                const double r = 2.0 + double((x / 8 + 3 * (y / 8) + 7 * (z / 8)) % 5) * 0.4;
                const double dx = (x % 8) - 3.5, dy = (y % 8) - 3.5, dz = (z % 8) - 3.5;
                p[x * stride.x + y * stride.y + z * stride.z] = dx * dx + dy * dy + dz * dz < r * r ? 1 : 0;
            }
    return image;
}

// Answers a cancel once half of the started steps were reported, and notes
// when it did.
class CHalfCancel : public TELV::IProgress {
public:
    void Start(int steps, const char*) override {
        if (m_nTotal == 0) m_nTotal = steps;
    }
    void SetCaption(const char*) override {}
    void Step(int steps, const char*) override { m_nDone += steps; }
    void Set(int step, const char*) override { m_nDone = step; }
    void Finish() override {}
    void Cancel() override {}
    bool IsCanceled() override {
        if (m_nTotal == 0 || 2 * m_nDone < m_nTotal) return false;
        if (!m_bAnswered) m_answered = Clock::now();
        m_bAnswered = true;
        return true;
    }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

    bool m_bAnswered = false;
    Clock::time_point m_answered;

private:
    std::int64_t m_nTotal = 0, m_nDone = 0;
};

void SetSpread(benchmark::State& state, std::vector<double> ms) {
    if (ms.empty()) return;
    std::sort(ms.begin(), ms.end());
    state.counters["min_ms"] = ms.front();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Notes when the bar first moved by Set (where the run turns from measuring
// the boxes to making their maps).
class CFirstSet : public CHalfCancel {
public:
    void Set(int, const char*) override {
        if (!m_bSet) m_set = Clock::now();
        m_bSet = true;
    }
    bool IsCanceled() override { return false; }
    bool m_bSet = false;
    Clock::time_point m_set;
};

void Measurement(benchmark::State& state) {
    std::vector<double> ms, measuring;
    for (auto _ : state) {
        // A fresh image each time, so that no earlier record is freed in the run.
        state.PauseTiming();
        const auto image = Balls();
        state.ResumeTiming();
        const double spacing[3] = {1, 1, 1};
        CFirstSet sink;
        const auto start = Clock::now();
        Xelo::CSubfieldFeatures(8.0, 8.0, spacing)
            .Calculate(*image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, &sink);
        ms.push_back(Ms(Clock::now() - start));
        if (sink.m_bSet) measuring.push_back(Ms(sink.m_set - start));
        state.SetIterationTime(ms.back() / 1000);
    }
    SetSpread(state, ms);
    if (!measuring.empty()) {
        std::sort(measuring.begin(), measuring.end());
        state.counters["boxes_measured_ms"] = measuring[measuring.size() / 2];
    }
}

void AveragedProfile(benchmark::State& state) {
    const auto image = Balls();
    const double spacing[3] = {1, 1, 1};
    Xelo::CSubfieldFeatures(8.0, 8.0, spacing).Calculate(*image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId);
    const TELV::CValueMap& record =
        *image->Attributes().Entry(TELV::CValue_Path("Features/Subfield Features"), true)->Map();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::unique_ptr<TELV::CValueMap> profile(zarn::CalculateAveragedProfile(record, 1, 1, 1, 3));
        ms.push_back(Ms(Clock::now() - start));
        state.SetIterationTime(ms.back() / 1000);
        benchmark::DoNotOptimize(profile->Size());
    }
    SetSpread(state, ms);
}

// From the question that answered the cancel to the run's return.
void EndAfterHalfCancel(benchmark::State& state) {
    const auto image = Balls();
    const double spacing[3] = {1, 1, 1};
    std::vector<double> ms;
    for (auto _ : state) {
        CHalfCancel sink;
        try {
            Xelo::CSubfieldFeatures(8.0, 8.0, spacing)
                .Calculate(*image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, &sink);
            state.SkipWithError("the run was not cancelled");
            break;
        } catch (const TELV::CException&) {
        }
        if (!sink.m_bAnswered) {
            state.SkipWithError("no question after half of the steps");
            break;
        }
        ms.push_back(Ms(Clock::now() - sink.m_answered));
        state.SetIterationTime(ms.back() / 1000);
    }
    SetSpread(state, ms);
}

}  // namespace

BENCHMARK(Measurement)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(EndAfterHalfCancel)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(AveragedProfile)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
