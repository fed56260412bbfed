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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        throw CException(function, "A dialog can only be opened in the GUI thread.", nullptr);
}

CDialogPluginFrame::~CDialogPluginFrame() = default;

void CDialogPluginFrame::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("Version"), new CValueString(m_version));
    if (!m_subType) return;
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<QWidget>(m_pShown));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString(m_subType));
}

}  // namespace TELV
