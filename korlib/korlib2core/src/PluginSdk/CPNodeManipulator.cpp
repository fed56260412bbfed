#include "korlib2core/PluginSdk/CPNodeManipulator.h"

namespace TELV {

CPNodeManipulator::CPNodeManipulator() : IPluginObject(nullptr) {}

CPNodeManipulator::CPNodeManipulator(const CPNodeManipulator& other)
    : IPluginObject(other), m_pNode(other.m_pNode), m_params(other.m_params) {}

CPNodeManipulator& CPNodeManipulator::operator=(const CPNodeManipulator& other) {
    if (this == &other) return *this;
    IPluginObject::operator=(other);
    m_pNode = other.m_pNode;
    m_params = other.m_params;
    return *this;
}

CPNodeManipulator::~CPNodeManipulator() = default;

void CPNodeManipulator::Init(const CValueMap* settings) {
    if (settings && settings != &m_params) m_params.Copy(*settings, CValue::TF_NONE, true);
    ManipulatorInit();
}

bool CPNodeManipulator::TestInterface(const CString& name) {
    if (name == "CPNodeManipulator") return true;
    return IPluginObject::TestInterface(name);
}

bool CPNodeManipulator::DispatchMethodCall(const char*, CValueVector*, CValueVector*) { return true; }

}  // namespace TELV
