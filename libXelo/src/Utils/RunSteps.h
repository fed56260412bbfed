// The steps of a long algorithm on an optional progress sink (null: nothing
// is reported and the run is never cancelled). The algorithm calls Step()
// between two pieces of work (a slice, a block of rows, a grey level, an
// object): the sink gets one step, and when it asks the run to stop, Step()
// and Check() throw TELV::CException(function, "The run was cancelled.").
// The sink is asked between pieces only, never per pixel.
//
//   Xelo::CRunSteps steps(progress, nz, "Filtering ...", "Xelo::CFilterOperations::SeparableFiltering");
//   for (std::int64_t z = 0; z < nz; ++z) {
//       ... one slice ...
//       steps.Step();
//   }
//   steps.Finish();
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"

namespace Xelo {

class CRunSteps {
public:
    CRunSteps(TELV::IProgress* progress, std::int64_t steps, const char* caption, const char* function)
        : m_pProgress(progress), m_szFunction(function) {
        Check();
        if (m_pProgress)
            m_pProgress->Start(static_cast<int>(std::min<std::int64_t>(steps, std::numeric_limits<int>::max())),
                               caption);
    }

    // Throws when the sink asks the run to stop.
    void Check() const {
        if (m_pProgress && m_pProgress->IsCanceled())
            throw TELV::CException(m_szFunction, "The run was cancelled.", nullptr);
    }
    // n more steps are done; then as Check.
    void Step(int n = 1) {
        if (!m_pProgress) return;
        m_pProgress->Step(n, nullptr);
        Check();
    }
    void Finish() {
        if (m_pProgress) m_pProgress->Finish();
    }

private:
    TELV::IProgress* m_pProgress;
    const char* m_szFunction;
};

}  // namespace Xelo
