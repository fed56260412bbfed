// The unit of work of a processing graph.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "korlib2core/PluginSdk/CPNodeProgress.h"
#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

class CPGraph;
class CPNodeManipulator;
class CPNodeExceptionHandler;
class CValue;
class CValueVector;

// A node is a plug-in object with a parameter map, the data-stack positions
// of its inputs and outputs, the data stack it works on (not owned; set by its
// graph), a debug level (-1: the owner's applies), a progress and its owning
// graph. Derived classes put their work into Run; graphs call Execute, which
// runs the node once, or as often as its manipulator asks, with its exception
// handler guarding each run.
//
// Standard parameters (read by Init; keys compared exactly):
//   "StackIn" (else "stack_in")   a long or a vector of longs: input positions
//   "StackOut" (else "stack_out") the same for the outputs
//   "DebugLevel" (else "debug_level")
//   "Manipulator"       {"Plugin": name, "Parameters": map (optional)}
//   "ExceptionHandler"  {"Plugin": name, "Parameters": map (optional)}
//   "Manipulator/AutoHideProgress", "ExceptionHandler/AutoHideProgress" (bool, default true)
//
// The manipulator and the exception handler are shared: copies of a node use
// the same objects, and the last node holding one destroys it. A node does not
// own its data stack or its owner.
class CPNode : public IPluginObject, public IVectorizable {
public:
    enum EnObjType : std::int32_t { OBJTYPE_NODE = 0, OBJTYPE_GRAPH = 1 };

    CPNode();
    CPNode(const CPNode& other);
    CPNode& operator=(const CPNode& other);
    ~CPNode() override;

    using IPluginObject::Init;
    // Merges the settings into the parameters (unless they are the parameters
    // themselves), then reads the standard parameters above, creates the
    // manipulator and exception handler they name, and ends with NodeInit.
    // "StackIn"/"StackOut" of another kind: CExBadParam "(StackIn:) Invalid
    // parameter type!" / "(StackOut:) Invalid parameter type!". A named
    // manipulator or handler that is no such plug-in raises CException.
    void Init(const CValueMap* settings) override;
    // True exactly for "CPNode" (not even "IPluginObject").
    bool TestInterface(const CString& name) override;

    // Hook of derived classes, run at the end of Init; does nothing here.
    virtual void NodeInit();
    // The node's own level when it is 0 or more; else the owner's; else -1.
    virtual std::int32_t DebugLevel();
    virtual CValueMap& Parameters();
    // OBJTYPE_NODE (a graph answers OBJTYPE_GRAPH).
    virtual EnObjType Type() const;
    // The node's work; does nothing here.
    virtual void Run();
    // Passes debug data to the owner's debug collector when the node's debug
    // level is negative or at least the given level.
    virtual void AddDebugData(std::int32_t level, const CValue& value, const char* name);
    // Passes result data to the owner (when it has a result collector);
    // otherwise an owned value is destroyed.
    virtual void AddResultData(CValue* value, bool owned, const char* name);
    virtual void DeleteData();

    // Four entries, meta "vectype" = "PNode": a copy of the parameters (with
    // the manipulator's and handler's current parameters under
    // "Manipulator/Parameters" and "ExceptionHandler/Parameters"), the debug
    // level, the input positions, the output positions.
    CValueVector* Vectorize() const override;
    // Clears the parameters, runs Init with entry 0, then takes the debug
    // level and both position lists from entries 1 to 3.
    void Devectorize(const CValueVector* vector) override;
    using IVectorizable::Devectorize;

    // Runs the node (see the class comment and Execute's comment in the source).
    void Execute();

    // The value at the input position of index i: borrowed (detach false) or
    // taken out of the data stack and owned by the caller (detach true). Null
    // for an index without position or an empty position.
    CValue* GetStackInput(std::int32_t i, bool detach);
    // Stores the value at the output position of index i; the data stack owns
    // it from then on (the value there before is destroyed). The value is
    // consumed also on failure: without outputs CExBadParam "Missing
    // <stack_out> elements!", for an invalid index CExBadParam "Missing
    // element %1 in the <stack_out> vector!" (the value is destroyed).
    void SetStackOutput(std::int32_t i, CValue* value);
    std::int32_t StackInputs() const { return static_cast<std::int32_t>(m_stackInputs.size()); }
    std::int32_t StackOutputs() const { return static_cast<std::int32_t>(m_stackOutputs.size()); }
    bool HasStackInput(std::int32_t i) const { return i >= 0 && i < StackInputs(); }
    bool HasStackOutput(std::int32_t i) const { return i >= 0 && i < StackOutputs(); }
    // Both indices valid and naming the same data-stack position.
    bool AreIoSlotsEqual(std::int32_t i, std::int32_t o) const;
    std::vector<std::int32_t>& StackInputsVec() { return m_stackInputs; }
    std::vector<std::int32_t>& StackOutputsVec() { return m_stackOutputs; }
    const std::vector<std::int32_t>& StackInputsVec() const { return m_stackInputs; }
    const std::vector<std::int32_t>& StackOutputsVec() const { return m_stackOutputs; }
    void SetDatastack(CValueVector* stack) { m_pCommonData = stack; }

    // AddDebugData with the value, which the function then destroys (null passes nothing).
    void AddDebugDataPtr(std::int32_t level, CValue* value, const char* name);

    const CValueMap& Parameters() const { return m_parameters; }
    CPNodeProgress& Progress() { return m_progress; }
    std::int32_t OwnDebugLevel() const { return m_nDebugLevel; }
    void SetOwnDebugLevel(std::int32_t level) { m_nDebugLevel = level; }
    std::int64_t ScratchBase() const { return m_nScratchBase; }
    void SetScratchBase(std::int64_t base) { m_nScratchBase = base; }
    CPGraph*& Owner() { return m_pOwner; }
    CPGraph* Owner() const { return m_pOwner; }
    CValueVector*& CommonData() { return m_pCommonData; }
    CValueVector* CommonData() const { return m_pCommonData; }
    CPNodeManipulator* Manipulator() const { return m_manipulator.get(); }
    CPNodeExceptionHandler* ExceptionHandler() const { return m_exceptionHandler.get(); }

protected:
    // The data stack the node works on; CException when none is set.
    CValueVector& CommonStack() const;

    CPNodeProgress m_progress;
    CValueMap m_parameters;
    std::int32_t m_nDebugLevel = -1;
    CValueVector* m_pCommonData = nullptr;  // not owned
    std::int64_t m_nScratchBase = 0;
    std::vector<std::int32_t> m_stackInputs;
    std::vector<std::int32_t> m_stackOutputs;
    CPGraph* m_pOwner = nullptr;  // not owned
    std::shared_ptr<CPNodeManipulator> m_manipulator;
    std::shared_ptr<CPNodeExceptionHandler> m_exceptionHandler;

private:
    void ReadPositions(const CValueMap& settings, const char* key, const char* fallback,
                       std::vector<std::int32_t>& positions, const char* error);
    bool AutoHide(const char* path) const;
    bool RunHandledCycle(CPNodeExceptionHandler& handler, bool& repeat);
};

// Creates the node named by the description's "Plugin" (else "plugin", with
// %VAR% references expanded) and runs its Init with the description. With
// takeMap the function owns the description and destroys it before it
// returns, also on failure. Errors: CExBadParam "Map parameter pM is NULL!";
// any failure of the creation or Init as the root of a new CException (the
// node is destroyed); a plug-in that is no node: CException "The plugin '%1'
// is not a processing node!".
CPNode* CreatePNode(CValueMap* description, bool takeMap);
// The same from the text of an XML value document whose root is a map.
// Null or empty text: CExBadParam "Xml string parameter is NULL!".
CPNode* CreatePNode(const char* text);
// Destroys the node; null does nothing.
void DeletePNode(CPNode* node);

}  // namespace TELV
