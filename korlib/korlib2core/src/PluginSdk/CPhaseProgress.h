// One bar over the phases of a run.
//
// A run made of several pieces of work, each of which starts its own count
// (Start(steps)), would send the bar back to the start with every piece. The
// phase progress gives each piece its part [from, to) of one bar of c_nBar
// positions: the steps of a piece's own Start are mapped onto its part and
// reported to the run's sink with Set when the position moves on. The bar
// never goes back: a piece that starts again inside its part, or a part
// given below the bar, holds it where it stands until the work passes it.
// Questions (IsCanceled, Cancel) go to the run's sink unchanged.
//
//   CPhaseProgress bar(run);          // run.Start(CPhaseProgress::c_nBar, caption) done by the caller
//   bar.Phase(0, 500);   First(bar);
//   bar.Phase(500, 1000); Second(bar);
//   bar.End();
//
// A call that starts several counts of its own, one after the other, cannot
// be cut into phases from outside. Given the ends of its parts instead, the
// bar hands each Start the next part: the first Start [0, ends[0]), the
// second [ends[0], ends[1]), and so on; a Start after the last part keeps
// the bar at the last end.
//
//   CPhaseProgress bar(run, {300, 1000});  // a raster pass, then a queue
//   Reconstruct(..., &bar);
//   bar.End();
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {

class CPhaseProgress final : public IProgress {
public:
    static constexpr int c_nBar = 1000;

    explicit CPhaseProgress(IProgress& run) : m_run(run) {}
    // Each Start takes the next of the parts that end at ends (rising, each
    // at most c_nBar).
    CPhaseProgress(IProgress& run, std::vector<int> ends) : m_run(run), m_ends(std::move(ends)), m_bParts(true) {}

    // The next piece of work takes the part [from, to) of the bar; the parts
    // given at construction, if any, are done with.
    void Phase(int from, int to) {
        m_bParts = false;
        m_nFrom = from;
        m_nTo = to;
        m_nSteps = 0;
        m_nDone = 0;
    }
    void Start(int steps, const char*) override {
        if (m_bParts) {
            const std::size_t before = std::min(m_nPart, m_ends.size());
            m_nFrom = before == 0 ? 0 : m_ends[before - 1];
            m_nTo = m_nPart < m_ends.size() ? m_ends[m_nPart] : m_nFrom;
            ++m_nPart;
        }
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
        m_bParts = false;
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

    // The position last reported to the run's sink.
    int At() const { return m_nAt; }

private:
    void Report() {
        const std::int64_t done = std::min<std::int64_t>(std::max<std::int64_t>(m_nDone, 0), m_nSteps);
        const int at = m_nSteps > 0 ? m_nFrom + static_cast<int>((m_nTo - m_nFrom) * done / m_nSteps) : m_nFrom;
        if (at <= m_nAt) return;
        m_nAt = at;
        m_run.Set(at, nullptr);
    }

    IProgress& m_run;
    std::vector<int> m_ends;
    std::size_t m_nPart = 0;
    bool m_bParts = false;
    int m_nFrom = 0, m_nTo = 0, m_nAt = 0;
    std::int64_t m_nSteps = 0, m_nDone = 0;
};

}  // namespace TELV
