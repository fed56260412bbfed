/*
 * Three small graph nodes working on stack values: one removes entries, one counts its runs, one
 * hands its first input on as its first output.
 */
#include "korlib2core/PluginSdk/CMoveElement.h"
#include "korlib2core/PluginSdk/CPRemoveStackEntries.h"
#include "korlib2core/PluginSdk/CSimpleIncrement.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

namespace TELV {

CPRemoveStackEntries::~CPRemoveStackEntries() = default;

void CPRemoveStackEntries::GetPluginSetup(CValueMap&) {}

void CPRemoveStackEntries::Run() {
    CValueVector& stack = CommonStack();
    for (std::int32_t position : m_stackOutputs) {
        // Positions outside the stack are skipped; the size is read again each time because a
        // removal may change it.
        if (position < 0 || static_cast<unsigned int>(position) >= stack.Size()) continue;
        stack.RemoveEntry(CValue_Key(position));
    }
}

CSimpleIncrement::~CSimpleIncrement() = default;

// Run increments this entry, so NodeInit must come first; initialising again restarts the count at
// 0.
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
