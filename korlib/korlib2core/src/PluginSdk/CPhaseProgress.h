// One bar over the phases of a run.
//
// A run made of several pieces of work, each of which starts its own count
// (Start(steps)), would send the bar back to the start with every piece. The
// phase progress gives each piece its part [from, to) of one bar of c_nBar
// positions: the steps of a piece's own Start are mapped onto its part and
// reported to the run's sink with Set when the position moves. Questions
// (IsCanceled, Cancel) go to the run's sink unchanged.
//
//   CPhaseProgress bar(run);          // run.Start(CPhaseProgress::c_nBar, caption) done by the caller
//   bar.Phase(0, 500);   First(bar);
//   bar.Phase(500, 1000); Second(bar);
//   bar.End();
#pragma once

#include <algorithm>
#include <cstdint>

#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {

class CPhaseProgress final : public IProgress {
public:
    static constexpr int c_nBar = 1000;

    explicit CPhaseProgress(IProgress& run) : m_run(run) {}
    // The next piece of work takes the part [from, to) of the bar.
    void Phase(int from, int to) {
        m_nFrom = from;
        m_nTo = to;
        m_nSteps = 0;
        m_nDone = 0;
    }
    void Start(int steps, const char*) override {
        m_nSteps = steps;
        m_nDone = 0;
    }
    void SetCaption(const char*) override {}
    void Step(int steps, const char*) override {
        m_nDone += steps;
        Report();
    }
    void Set(int step, const char*) override {
        m_nDone = step;
        Report();
    }
    // A piece's Finish leaves the bar where the piece stopped; the next
    // phase (or End) moves it on.
    void Finish() override {}
    // The end of the last phase: the bar at its end.
    void End() {
        m_nFrom = m_nTo = c_nBar;
        m_nSteps = 1;
        m_nDone = 1;
        Report();
    }
    void Cancel() override { m_run.Cancel(); }
    bool IsCanceled() override { return m_run.IsCanceled(); }
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

private:
    void Report() {
        const std::int64_t done = std::min<std::int64_t>(std::max<std::int64_t>(m_nDone, 0), m_nSteps);
        const int at = m_nSteps > 0 ? m_nFrom + static_cast<int>((m_nTo - m_nFrom) * done / m_nSteps) : m_nFrom;
        if (at == m_nAt) return;
        m_nAt = at;
        m_run.Set(at, nullptr);
    }

    IProgress& m_run;
    int m_nFrom = 0, m_nTo = 0, m_nAt = 0;
    std::int64_t m_nSteps = 0, m_nDone = 0;
};

}  // namespace TELV
