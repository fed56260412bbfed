/*
 * Two plug-ins that request the removal of documents or views by writing a "remove" list into the
 * output; they close nothing themselves. In both, UpdateParameters copies the targets out of the
 * input and GetData later hands out a clone of that copy. CDocumentRemover asks the user in
 * between, while CViewRemover answers directly.
 */
#include "wigpak_workbench/CRemovers.h"

#include <typeinfo>

#include <QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/Value/CValuePointer.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

CDocumentRemover::CDocumentRemover() = default;
CDocumentRemover::~CDocumentRemover() = default;

void CDocumentRemover::Init(const void*, const CValueMap& params) { m_bRemoveAll = BoolEntry(params, "RemoveAll", false); }

// Drops the previous targets first, so a call without "input" leaves null and GetData then does
// nothing. m_bRemoveAll must already be set by Init, as it decides which documents are copied.
void CDocumentRemover::UpdateParameters(const CValueMap& params) {
    m_pDocuments.reset();
    if (!params.HasEntry(CValue_Key("input"))) return;
    if (!m_bRemoveAll) {
        auto vector = std::make_unique<CValueVector>();
        // The single document is wrapped in a vector so that both modes give GetData the same
        // form.
        vector->PushBack(params.Entry(CValue_Path("input/documents/focused"), true)->Clone(CValue::TF_NONE));
        m_pDocuments = std::move(vector);
    } else {
        const CValue* available = params.Entry(CValue_Path("input/documents/available"), true);
        // The cast is unchecked and relies on "available" being a vector.
        m_pDocuments.reset(static_cast<CValueVector*>(available->Clone(CValue::TF_NONE)));
    }
}

// Asks for a focused document in both modes, so closing all documents depends on one too.
bool CDocumentRemover::TestParameters(const CValueMap& params) {
    const CValue* focused = FindPath(params, "input/documents/focused");
    return focused && focused->Type() == typeid(CValuePointer<CValueMap>) && UnwrapPointer<CValueMap>(focused) != nullptr;
}

// Needs m_pDocuments to be set; GetData checks that before calling. Entries that are not document
// pointers are passed over.
std::vector<std::string> CDocumentRemover::UnsavedLabels() const {
    std::vector<const CValueMap*> documents;
    for (std::size_t i = 0; i < m_pDocuments->Size(); ++i) {
        const CValue* entry = m_pDocuments->Entry(static_cast<int>(i));
        if (entry && entry->Type() == typeid(CValuePointer<CValueMap>)) documents.push_back(UnwrapPointer<CValueMap>(entry));
    }
    return UnsavedDocumentLabels(documents);
}

void CDocumentRemover::GetData(CValueMap& data) {
    if (!m_pDocuments) return;
    // Nothing computed is lost without a question: closing an unsaved
    // document asks first and names it; Close All names every unsaved one.
    const std::vector<std::string> unsaved = UnsavedLabels();
    // Closing all asks even when nothing is unsaved, with No as the default button. A single
    // document leads to a question only if it is unsaved.
    if (m_bRemoveAll) {
        const QString text = QStringLiteral("Are you sure you want to close all documents?") +
                             QString::fromStdString(UnsavedDocumentsNote(unsaved));
        const auto answer = CDialogHook::Message(CMainWidget::Get(), QMessageBox::Question,
                                                 QStringLiteral("Really Close All Documents?"), text,
                                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    } else if (!unsaved.empty()) {
        // Entry 0 is the only entry in this mode, see UpdateParameters.
        const CValue* entry = m_pDocuments->Entry(0);
        const CValueMap* document = entry ? UnwrapPointer<CValueMap>(entry) : nullptr;
        if (document && !MayCloseDocument(*document)) return;
    }
    // Reached only once closing is agreed to or needs no question; a refusal returns earlier and
    // leaves no "output" from this call.
    auto* output = new CValueMap();
    auto* documents = new CValueMap();
    documents->SetEntry(CValue_Key("remove"), m_pDocuments->Clone(CValue::TF_NONE));
    output->SetEntry(CValue_Key("documents"), documents);
    data.SetEntry(CValue_Key("output"), output);
}

CViewRemover::CViewRemover() = default;
CViewRemover::~CViewRemover() = default;

void CViewRemover::UpdateParameters(const CValueMap& params) {
    m_pViews.reset();
    if (const CValue* active = FindPath(params, "input/views/active")) {
        auto vector = std::make_unique<CValueVector>();
        vector->PushBack(active->Clone(CValue::TF_NONE));
        m_pViews = std::move(vector);
    }
}

// A pointer value must point at something, while a value of another type passes as long as it is
// not the null type. The pointer check comes first because a pointer value can exist and still
// hold null.
bool CViewRemover::TestParameters(const CValueMap& params) {
    const CValue* active = FindPath(params, "input/views/active");
    if (!active) return false;
    if (active->GenericType() == CValue::VALTYPE_POINTER) return active->Pointer()->Void() != nullptr;
    return active->GenericType() != CValue::VALTYPE_NULL;
}

void CViewRemover::GetData(CValueMap& data) {
    // Null when the last update found no active view, in which case no output is written.
    if (!m_pViews) return;
    data.SetEntry(CValue_Path("output/views/remove"), m_pViews->Clone(CValue::TF_NONE));
}

}  // namespace TELV::Workbench
