/*
 * Does the work common to dialog plug-ins: remembers the document and view last named by the host,
 * owns the dialogs handed over to it and publishes one widget in the set-up map. Update takes raw
 * pointers out of nested maps after checking their type, and Image follows the stored document to
 * its picture. Those context pointers are borrowed, whereas kept widgets are owned and end in
 * FreeDialogs.
 */
#include "korgui/CDialogPluginFrame.h"

#include <typeinfo>

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

namespace {

// The tag is tested before the element type is asked for, so null, a map or a pointer to another
// type gives false and the caller clears its field.
bool IsPointerTo(const CValue* value, const std::type_info& element) {
    return value && value->GenericType() == CValue::VALTYPE_POINTER && AreTypesEqual(value->ElementType(), element);
}

// The entry under two keys of nested maps, or null.
const CValue* Nested(const CValueMap& map, const char* outer, const char* inner) {
    const CValue* first = map.Entry(CValue_Key(outer, true, true), false);
    if (!first || first->GenericType() != CValue::VALTYPE_MAP) return nullptr;
    return first->Map()->Entry(CValue_Key(inner, true, true), false);
}

}  // namespace

void StDialogContext::Update(const CValueMap& params) {
    const CValue* input = params.Entry(CValue_Key("input"), false);
    if (!input || input->GenericType() != CValue::VALTYPE_MAP) return;
    const CValueMap& in = *input->Map();
    const CValue* focused = Nested(in, "documents", "focused");
    if (IsPointerTo(focused, typeid(CValueMap)))
        document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
    else
        document = nullptr;
    // Judged apart from the document: a map with a focused document but no active view sets the
    // one and nulls the other.
    const CValue* active = Nested(in, "views", "active");
    if (IsPointerTo(active, typeid(CPluginBase)))
        view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(active));
    else
        view = nullptr;
}

CImage* StDialogContext::Image() const {
    if (!document) return nullptr;
    const CValue* content = document->Entry(CValue_Key("content"), true);
    return const_cast<CImage*>(UnwrapPointer<CImage>(content));
}

void RequireGuiThread(const char* function) {
    // Without an application object there is no GUI thread to compare with, so that case is
    // refused too.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        throw CException(function, "A dialog can only be opened in the GUI thread.", nullptr);
}

CDialogPluginFrame::CDialogPluginFrame(const char* subType, const char* version)
    : m_subType(subType), m_version(version) {}

// Goes through FreeDialogs so that the order of deletion is the same here as in DeleteData.
CDialogPluginFrame::~CDialogPluginFrame() { FreeDialogs(); }

void CDialogPluginFrame::KeepWidget(std::unique_ptr<QWidget> widget) {
    if (widget) m_kept.push_back(std::move(widget));
}

void CDialogPluginFrame::FreeDialogs() {
    // Each one goes before the next, as they were kept; the list empties first
    // so that a dialog's destructor never finds itself still kept.
    std::vector<std::unique_ptr<QWidget>> kept;
    kept.swap(m_kept);
    for (std::unique_ptr<QWidget>& dialog : kept) dialog.reset();
}

void CDialogPluginFrame::GetPluginSetup(CValueMap& setup) {
    if (m_version) setup.SetEntry(CValue_Key("Version"), new CValueString(m_version));
    if (!m_subType) return;
    // The map receives a bare pointer, good only while that dialog is open or kept; after
    // DeleteData the set-up has to be fetched again.
    QWidget* published = m_pShown ? m_pShown : (m_kept.empty() ? nullptr : m_kept.front().get());
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(published));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString(m_subType));
}

}  // namespace TELV
