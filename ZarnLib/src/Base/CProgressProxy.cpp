/*
 * Passes progress calls on to an optional parent sink while keeping its own position, caption and
 * cancel flag. A proxy can also host a child proxy for one step of its work: the child reports to
 * this proxy until the next Step, Set, Finish or Cancel ends the hosting. Cancellation is asked
 * for in both directions, up to the parent and down to the child. Parent and child are plain
 * pointers that this class does not delete.
 */
#include "ZarnBase/CProgressProxy.h"

namespace TELV {

namespace {
const char c_szEmpty[] = "";
}  // namespace

CProgressProxy::CProgressProxy()
    : m_pParent(nullptr),
      m_pChild(nullptr),
      m_bCancelled(false),
      m_nPosition(0),
      m_szCaption(c_szEmpty),
      m_bAsking(false) {}

// The copy points to the same parent and child, but m_bAsking starts false because it belongs to a
// call running on the other object.
CProgressProxy::CProgressProxy(const CProgressProxy& other)
    : IProgress(other),
      m_pParent(other.m_pParent),
      m_pChild(other.m_pChild),
      m_bCancelled(other.m_bCancelled),
      m_nPosition(other.m_nPosition),
      m_szCaption(other.m_szCaption),
      m_bAsking(false) {}

CProgressProxy& CProgressProxy::operator=(const CProgressProxy& other) {
    if (this != &other) {
        m_pParent = other.m_pParent;
        m_pChild = other.m_pChild;
        m_bCancelled = other.m_bCancelled;
        m_nPosition = other.m_nPosition;
        m_szCaption = other.m_szCaption;
    }
    return *this;
}

CProgressProxy::~CProgressProxy() = default;

void CProgressProxy::EndHosting(bool cancel) {
    CProgressProxy* child = m_pChild;
    if (!child) return;
    // The link goes first, so that whatever the child does cannot reach back
    // into this proxy's hosting, and an exception leaves no dangling link.
    m_pChild = nullptr;
    child->m_pParent = nullptr;
    if (cancel)
        child->Cancel();
    else
        child->Finish();
}

void CProgressProxy::Start(int steps, const char* caption) {
    m_bCancelled = false;
    m_nPosition = 0;
    m_szCaption = caption;
    m_pChild = nullptr;
    if (m_pParent) m_pParent->Start(steps, caption);
}

void CProgressProxy::SetCaption(const char* caption) {
    m_szCaption = caption;
    if (m_pParent) m_pParent->SetCaption(caption);
}

void CProgressProxy::Step(int steps, const char* caption) {
    // Added as unsigned, because signed overflow is undefined; 2147483647 plus 1 wraps to
    // -2147483648.
    m_nPosition = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_nPosition) +
                                            static_cast<std::uint32_t>(steps));
    m_szCaption = caption;
    EndHosting(false);
    if (m_pParent) m_pParent->Step(steps, caption);
}

void CProgressProxy::Set(int position, const char* caption) {
    m_nPosition = position;
    m_szCaption = caption;
    EndHosting(false);
    if (m_pParent) m_pParent->Set(position, caption);
}

void CProgressProxy::Finish() {
    EndHosting(false);
    if (m_pParent) m_pParent->Finish();
}

void CProgressProxy::Cancel() {
    // Stays set until Start clears it or an assignment overwrites it, so later queries need not
    // ask parent or child.
    m_bCancelled = true;
    EndHosting(true);
    if (m_pParent) m_pParent->Cancel();
}

bool CProgressProxy::IsCanceled() {
    if (m_bCancelled) return true;
    // A hosted child and its parent ask each other. If the child is asked first, it asks the
    // parent, which asks the child again; this line answers false there and stops the recursion.
    if (m_bAsking) return false;  // the open question further out covers this proxy
    struct Guard {
        bool& flag;
        explicit Guard(bool& f) : flag(f) { flag = true; }
        // Resets the flag on every way out, including an exception from the parent.
        ~Guard() { flag = false; }
    } guard(m_bAsking);
    if (m_pParent && m_pParent->IsCanceled()) return true;
    if (m_pChild && m_pChild->IsCanceled()) return true;
    return false;
}

void CProgressProxy::Hide() {
    if (m_pParent) m_pParent->Hide();
}

void CProgressProxy::Show() {
    if (m_pParent) m_pParent->Show();
}

void CProgressProxy::SetUserCancelMode(bool enabled) {
    if (m_pParent) m_pParent->SetUserCancelMode(enabled);
}

CProgressProxy* CProgressProxy::Clone() const {
    // A blank proxy without parent, child or state, not a copy of this one.
    return new CProgressProxy();
}

void CProgressProxy::SetParent(IProgress& parent) {
    m_pParent = &parent;
}

void CProgressProxy::RemoveParent() {
    m_pParent = nullptr;
}

// The child must stay alive while it is hosted, since EndHosting and IsCanceled use the stored
// pointer.
void CProgressProxy::AddChildProxyForOneStep(CProgressProxy& child) {
    m_pChild = &child;
    child.SetParent(*this);
}

// The child comes from new and is not deleted here, so the caller has to dispose of it once the
// hosting has ended.
CProgressProxy* CProgressProxy::SpawnChild() {
    CProgressProxy* child = Clone();
    AddChildProxyForOneStep(*child);
    return child;
}

}  // namespace TELV
