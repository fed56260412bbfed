// Plug-in that runs a processing node repeatedly (CPNode::Execute).
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

class CPNode;
class CValueVector;

// A node names its manipulator in its parameters ("Manipulator/Plugin", with
// optional "Manipulator/Parameters"); the node creates it, binds itself to it
// and asks it before every cycle of Execute:
//   Manipulate () -> 0 cancel (the node's progress is cancelled, no run),
//                    1 stop, 2 run and ask again, any other value: run once more
// The system ships no concrete manipulator; other libraries provide them.
class CPNodeManipulator : public IPluginObject {
public:
    CPNodeManipulator();
    CPNodeManipulator(const CPNodeManipulator& other);
    CPNodeManipulator& operator=(const CPNodeManipulator& other);
    ~CPNodeManipulator() override;

    // Merges the settings into Params (unless they are Params itself), then
    // ManipulatorInit.
    void Init(const CValueMap* settings) override;
    // True for "CPNodeManipulator", otherwise the base's answer.
    bool TestInterface(const CString& name) override;

    virtual void ManipulatorInit() = 0;
    virtual void StartManipulation() = 0;
    virtual std::int32_t Manipulate() = 0;

    void SetNode(CPNode* node) { m_pNode = node; }
    CPNode* Node() { return m_pNode; }
    const CPNode* Node() const { return m_pNode; }
    CValueMap& Params() { return m_params; }
    const CValueMap& Params() const { return m_params; }

    // Does nothing and returns true.
    bool DispatchMethodCall(const char* name, CValueVector* arguments, CValueVector* results);

private:
    CPNode* m_pNode = nullptr;  // not owned
    CValueMap m_params;
};

}  // namespace TELV
