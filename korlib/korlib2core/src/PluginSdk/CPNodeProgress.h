// Progress of one processing node, forwarded to the progress of its graph.
#pragma once

#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {

// Without a parent every forwarding does nothing. A parent set with nested
// false is in top-level mode (a graph handing its progress to the caller's
// sink), with nested true in nested mode (a node inside a graph):
//   Start     canceled := false; top-level: parent Start (0 steps, caption);
//             nested: parent SetCaption (caption)
//   Step, Set parent Step (1, caption), whatever the number
//   Finish    parent Finish, top-level mode only
//   Cancel    canceled := true; parent Cancel
//   IsCanceled  canceled, or else the parent's answer
//   SetCaption, Hide, Show, SetUserCancelMode  forwarded
class CPNodeProgress : public IProgress {
public:
    CPNodeProgress() = default;
    CPNodeProgress(const CPNodeProgress& other) = default;
    CPNodeProgress& operator=(const CPNodeProgress& other) = default;
    ~CPNodeProgress() override;

    void SetParent(IProgress* parent, bool nested);
    IProgress* Parent() const { return m_pParent; }
    bool IsNested() const { return m_bNested; }

    void Start(int steps, const char* caption) override;
    void SetCaption(const char* caption) override;
    void Step(int steps, const char* caption) override;
    void Set(int step, const char* caption) override;
    void Finish() override;
    void Cancel() override;
    bool IsCanceled() override;
    void Hide() override;
    void Show() override;
    void SetUserCancelMode(bool enabled) override;

private:
    IProgress* m_pParent = nullptr;  // not owned
    bool m_bCanceled = false;
    bool m_bNested = false;
};

}  // namespace TELV
