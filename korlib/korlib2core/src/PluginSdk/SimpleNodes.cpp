#include "PluginSdk/CMoveElement.h"
#include "PluginSdk/CPRemoveStackEntries.h"
#include "PluginSdk/CSimpleIncrement.h"
#include "Value/CValueLong.h"
#include "Value/CValueVector.h"
#include "Value/CValue_Key.h"

namespace TELV {

CPRemoveStackEntries::~CPRemoveStackEntries() = default;

void CPRemoveStackEntries::GetPluginSetup(CValueMap&) {}

void CPRemoveStackEntries::Run() {
    CValueVector& stack = CommonStack();
    for (std::int32_t position : m_stackOutputs) {
        if (position < 0 || static_cast<unsigned int>(position) >= stack.Size()) continue;
        stack.RemoveEntry(CValue_Key(position));
    }
}

CSimpleIncrement::~CSimpleIncrement() = default;

void CSimpleIncrement::NodeInit() { m_parameters.SetEntry(CValue_Key("Counter"), new CValueLong(0)); }

void CSimpleIncrement::Run() {
    if (StackInputs() > 0) {
        if (CValue* value = GetStackInput(0, false)) ++value->Long();
    }
    ++m_parameters.Entry(CValue_Key("Counter"), true)->Long();
}

CMoveElement::~CMoveElement() = default;

void CMoveElement::Run() {
    if (CValue* value = GetStackInput(0, true)) SetStackOutput(0, value);
}

}  // namespace TELV
