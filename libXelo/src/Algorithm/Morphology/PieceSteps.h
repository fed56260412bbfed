// One bar over the pieces of a composed morphology operation (a top hat, a
// gradient, the mid-range, ...): the erosions, dilations, copies and
// point-wise combinations it is made of.
//
// The sink (null: nothing is reported or asked) is started once with
// TELV::CPhaseProgress::c_nBar positions; piece k gets the part of the bar
// its weight gives it, and the steps a piece reports on its own count (the
// line passes' CRunSteps) are mapped onto that part, so the bar never goes
// back between pieces. Before every piece the sink is asked; a cancel throws
// TELV::CException(function, "The run was cancelled."), as CRunSteps does.
//
//   Xelo::CPieceSteps pieces(progress, {1, 6, 1}, "Filtering ...", "Xelo::CMorphology::WhiteTopHat");
//   Copy(b, image);             pieces.Next();
//   morphology.SetProgress(pieces.Next()); morphology.Opening(b, ...);
//   Combine(image, b);          pieces.Next();
//   pieces.Finish();
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"

namespace Xelo {

class CPieceSteps {
public:
    CPieceSteps(TELV::IProgress* progress, const std::vector<std::int64_t>& weights, const char* caption,
                const char* function)
        : m_pProgress(progress), m_szFunction(function) {
        std::int64_t total = 0;
        for (std::int64_t w : weights) total += w > 0 ? w : 0;
        std::int64_t sum = 0;
        m_vEnds.push_back(0);
        for (std::int64_t w : weights) {
            sum += w > 0 ? w : 0;
            m_vEnds.push_back(total > 0 ? static_cast<int>(sum * TELV::CPhaseProgress::c_nBar / total) : 0);
        }
        if (m_vEnds.size() < 2) m_vEnds.push_back(TELV::CPhaseProgress::c_nBar);
        Check();
        if (m_pProgress) {
            m_pProgress->Start(TELV::CPhaseProgress::c_nBar, caption);
            m_oBar.emplace(*m_pProgress);
        }
    }

    // The next piece begins: the sink for its steps (null without a sink).
    // Asks first and throws when the run is cancelled; then the bar moves to
    // the end of the piece before (a piece without steps of its own, a copy
    // for one, moves it so).
    TELV::IProgress* Next() {
        Check();
        const std::size_t last = m_vEnds.size() - 2;
        const std::size_t k = std::min(m_nNext, last);
        ++m_nNext;
        if (!m_oBar) return nullptr;
        if (k > 0) {
            m_oBar->Phase(m_vEnds[k - 1], m_vEnds[k]);
            m_oBar->Start(1, nullptr);
            m_oBar->Set(1, nullptr);
        }
        m_oBar->Phase(m_vEnds[k], m_vEnds[k + 1]);
        return &*m_oBar;
    }
    // All pieces are done: the bar at its end, then Finish.
    void Finish() {
        if (!m_oBar) return;
        m_oBar->End();
        m_pProgress->Finish();
    }

private:
    void Check() const {
        if (m_pProgress && m_pProgress->IsCanceled())
            throw TELV::CException(m_szFunction, "The run was cancelled.", nullptr);
    }

    TELV::IProgress* m_pProgress;
    const char* m_szFunction;
    std::vector<int> m_vEnds;
    std::size_t m_nNext = 0;
    std::optional<TELV::CPhaseProgress> m_oBar;
};

}  // namespace Xelo
