#include "korlib2core/PluginSdk/CPNodeExceptionHandler.h"

namespace TELV {

CPNodeExceptionHandler::CPNodeExceptionHandler() : IPluginObject(nullptr) {}

CPNodeExceptionHandler::CPNodeExceptionHandler(const CPNodeExceptionHandler& other)
    : IPluginObject(other), m_params(other.m_params), m_pNode(other.m_pNode) {}

CPNodeExceptionHandler& CPNodeExceptionHandler::operator=(const CPNodeExceptionHandler& other) {
    if (this == &other) return *this;
    IPluginObject::operator=(other);
    m_params = other.m_params;
    m_pNode = other.m_pNode;
    return *this;
}

CPNodeExceptionHandler::~CPNodeExceptionHandler() = default;

void CPNodeExceptionHandler::Init(const CValueMap* settings) {
    if (settings && settings != &m_params) m_params.Copy(*settings, CValue::TF_NONE, true);
    HandlerInit();
}

bool CPNodeExceptionHandler::TestInterface(const CString& name) {
    if (name == "CPNodeExceptionHandler") return true;
    return IPluginObject::TestInterface(name);
}

bool CPNodeExceptionHandler::DispatchMethodCall(const char*, CValueVector*, CValueVector*) { return true; }

}  // namespace TELV
