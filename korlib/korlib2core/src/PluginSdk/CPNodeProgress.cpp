#include "korlib2core/PluginSdk/CPNodeProgress.h"

namespace TELV {

CPNodeProgress::~CPNodeProgress() = default;

void CPNodeProgress::SetParent(IProgress* parent, bool nested) {
    m_pParent = parent;
    m_bNested = nested;
}

void CPNodeProgress::Start(int, const char* caption) {
    m_bCanceled = false;
    if (!m_pParent) return;
    if (m_bNested) m_pParent->SetCaption(caption);
    else m_pParent->Start(0, caption);
}

void CPNodeProgress::SetCaption(const char* caption) {
    if (m_pParent) m_pParent->SetCaption(caption);
}

void CPNodeProgress::Step(int, const char* caption) {
    if (m_pParent) m_pParent->Step(1, caption);
}

void CPNodeProgress::Set(int, const char* caption) {
    if (m_pParent) m_pParent->Step(1, caption);
}

void CPNodeProgress::Finish() {
    if (m_pParent && !m_bNested) m_pParent->Finish();
}

void CPNodeProgress::Cancel() {
    m_bCanceled = true;
    if (m_pParent) m_pParent->Cancel();
}

bool CPNodeProgress::IsCanceled() {
    if (m_bCanceled) return true;
    return m_pParent ? m_pParent->IsCanceled() : false;
}

void CPNodeProgress::Hide() {
    if (m_pParent) m_pParent->Hide();
}

void CPNodeProgress::Show() {
    if (m_pParent) m_pParent->Show();
}

void CPNodeProgress::SetUserCancelMode(bool enabled) {
    if (m_pParent) m_pParent->SetUserCancelMode(enabled);
}

}  // namespace TELV
