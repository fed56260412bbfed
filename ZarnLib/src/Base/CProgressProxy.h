// The algorithm libraries' own progress sink.
//
// A proxy keeps a small state of its own (cancel flag, steps counted since
// the last Start, last caption), forwards every call unchanged to an optional
// parent sink, and can host one child proxy for one step of its own:
//
//   CProgressProxy local;
//   callerProxy.AddChildProxyForOneStep(local);   // local reports through callerProxy
//   local.Start(2, "Computing ...");
//   ... local.Step(1, nullptr); if (local.IsCanceled()) return; ...
//
// Effects of each operation, in this order: own state, then the hosted child,
// then the parent (only when one is set):
//   Start      resets flag and position, stores the caption; drops the child
//              link without telling the child; parent Start.
//   SetCaption stores the caption; parent SetCaption.
//   Step, Set  move the position, store the caption; end the hosting (the
//              child's parent link is cleared, then the child is finished);
//              parent Step / Set.
//   Finish     ends the hosting as Step does; parent Finish.
//   Cancel     sets the flag; ends the hosting with the child's Cancel;
//              parent Cancel.
//   IsCanceled own flag, then the parent, then the hosted child.
//   Hide, Show, SetUserCancelMode: parent only.
//
// A host and its child refer to each other (host -> child link, child ->
// parent = host), so IsCanceled would ask around that cycle for ever. A proxy
// that is asked while its own question is still open answers false for that
// inner question: the outer question covers it. The answer is therefore true
// exactly when some proxy or sink reachable along parent and child links says
// so.
//
// The proxy owns neither its parent nor its child. The caption pointer is
// stored, the text is not copied. No locks: one thread at a time.
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {

class CProgressProxy : public IProgress {
public:
    CProgressProxy();
    // Copy every field, the parent and child links included.
    CProgressProxy(const CProgressProxy& other);
    CProgressProxy& operator=(const CProgressProxy& other);
    ~CProgressProxy() override;

    void Start(int steps, const char* caption) override;
    void SetCaption(const char* caption) override;
    void Step(int steps, const char* caption) override;
    void Set(int position, const char* caption) override;
    void Finish() override;
    void Cancel() override;
    bool IsCanceled() override;
    void Hide() override;
    void Show() override;
    void SetUserCancelMode(bool enabled) override;
    // A new proxy in the initial state (nothing of this one is copied); the
    // caller owns it.
    virtual CProgressProxy* Clone() const;

    void SetParent(IProgress& parent);
    void RemoveParent();
    // This proxy hosts the child (for one step) and becomes its parent.
    void AddChildProxyForOneStep(CProgressProxy& child);
    // Clone, hosted as AddChildProxyForOneStep does; the caller owns it.
    CProgressProxy* SpawnChild();

    // The recorded state (for diagnostics and tests).
    IProgress* Parent() const { return m_pParent; }
    CProgressProxy* Child() const { return m_pChild; }
    bool Cancelled() const { return m_bCancelled; }
    std::int32_t Position() const { return m_nPosition; }
    const char* Caption() const { return m_szCaption; }

private:
    // Clears the child's parent link, finishes (or cancels) the child, and
    // drops the link.
    void EndHosting(bool cancel);

    IProgress* m_pParent;
    CProgressProxy* m_pChild;
    bool m_bCancelled;
    std::int32_t m_nPosition;
    const char* m_szCaption;
    // True while this proxy's IsCanceled is being answered.
    bool m_bAsking;
};

}  // namespace TELV
