// Base of every algorithm class of the algorithm libraries.
//
// An algorithm has an instance name and exactly one progress sink, which it
// owns and which is never null between construction and destruction. At
// construction the sink is a fresh CProgressProxy without parent, so an
// algorithm can always report progress and ask whether it was cancelled, even
// when nobody listens. A caller that wants to watch or cancel a run either
// hands the algorithm a sink of its own (SetProgress, which takes ownership)
// or connects the algorithm's proxy to its sink:
//
//   CSomeAlgorithm algo;
//   static_cast<CProgressProxy&>(algo.Progress()).SetParent(mySink);
//
// Copies: a copy gets the instance name and a fresh sink of its own; assigning
// copies the name and keeps the target's sink. A sink is never shared.
#pragma once

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/IObject.h"

namespace TELV {

class CAlgorithm : public IObject {
public:
    // A null name leaves the instance name empty; the parent object is
    // accepted and not kept.
    explicit CAlgorithm(const char* name = nullptr, const IObject* parent = nullptr);
    CAlgorithm(const CAlgorithm& other);
    CAlgorithm& operator=(const CAlgorithm& other);
    // Deletes the sink.
    ~CAlgorithm() override;

    // The current sink.
    IProgress& Progress() const { return *m_pProgress; }
    // Takes ownership of the given sink and deletes the previous one. A null
    // pointer is refused (CException) and the current sink stays; handing
    // back the sink the algorithm already holds changes nothing.
    void SetProgress(IProgress* progress);
    // Hands the current sink to the caller, who owns it from now on, and
    // installs a fresh CProgressProxy.
    IProgress* ReleaseProgress();

private:
    IProgress* m_pProgress;
};

// The start-up call of the algorithm libraries: starts the core library with
// every module and seeds the pseudo-random generators with the current
// calendar time in seconds.
void ZarnInit();

}  // namespace TELV
