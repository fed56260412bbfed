// Plug-in that decides what becomes of a failed run of a processing node.
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

class CPNode;
class CException;
class CValueVector;

// A node names its handler in its parameters ("ExceptionHandler/Plugin", with
// optional "ExceptionHandler/Parameters"). While a node has a handler, its
// runs write into a scratch area of the data stack, and HandleException
// decides about each failed run:
//   0 cancel, 1 fail (the failure is raised), 2 drop the results,
//   3 ignore the failure (keep the results), 4 retry, 5 drop and repeat
// The system ships no concrete handler; other libraries provide them.
class CPNodeExceptionHandler : public IPluginObject {
public:
    enum EnDecision : std::int32_t {
        DECISION_CANCEL = 0,
        DECISION_FAIL = 1,
        DECISION_DROP = 2,
        DECISION_IGNORE = 3,
        DECISION_RETRY = 4,
        DECISION_DROP_AND_REPEAT = 5
    };

    CPNodeExceptionHandler();
    CPNodeExceptionHandler(const CPNodeExceptionHandler& other);
    CPNodeExceptionHandler& operator=(const CPNodeExceptionHandler& other);
    ~CPNodeExceptionHandler() override;

    // Merges the settings into Params (unless they are Params itself), then HandlerInit.
    void Init(const CValueMap* settings) override;
    // True for "CPNodeExceptionHandler", otherwise the base's answer.
    bool TestInterface(const CString& name) override;

    virtual void HandlerInit() = 0;
    virtual std::int32_t HandleException(const CException& failure) = 0;

    void SetNode(CPNode* node) { m_pNode = node; }
    CPNode* Node() { return m_pNode; }
    const CPNode* Node() const { return m_pNode; }
    CValueMap& Params() { return m_params; }
    const CValueMap& Params() const { return m_params; }

    // Does nothing and returns true.
    bool DispatchMethodCall(const char* name, CValueVector* arguments, CValueVector* results);

private:
    CValueMap m_params;
    CPNode* m_pNode = nullptr;  // not owned
};

}  // namespace TELV
