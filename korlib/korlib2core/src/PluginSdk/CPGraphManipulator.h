// Named settings that change the parameters of a processing graph and of its nodes.
#pragma once

#include <cstdint>

namespace TELV {

class CPGraph;
class CPNode;
class CValue;
class CValueMap;
class CValueVector;
class CValue_Key;

// The interface map holds one setting map per name:
//
//   "Threshold": {"Type": "linear", "Min": 0.0, "Max": 10.0, "Step": 2.5,
//                 "Level": ["linear_int", 3, 2],            // a parameter of the control graph
//                 3: {"Mode": ["switch", "a", "b", "c"],     // a parameter of node 3
//                     5: {"Size": ["replace"]}}}             // a parameter of node 5 inside node 3
//
// "Type" is "bool" (changes nothing), "linear" (the value, which must lie
// inside [Min, Max], becomes the index (value - Min) / Step) or "direct" (the
// value itself). An apply vector computes the new parameter from the applied
// value v: "switch" the alternative at position v + 1 (or the nearest present
// one below it), "linear_int" offset + factor * v as a long, "linear_float"
// the same as a double, "replace" a copy of v. Every node whose parameters
// changed runs its NodeInit once afterwards.
//
// Failures: CExBadParam "Parameter 'pVal' is missing!", "Linear: value '%1'
// is invalid. (Must lie inside [%2, %3])"; CExUnimp "Unsupported setting
// type!", "No valid entry found!", "Unsupported submap entry found!";
// CException "In Node %1" (the node id) with the failure inside that node as
// root, for example "The current node is no CPGraph!".
class CPGraphManipulator {
public:
    enum EnOverrideParam : std::int32_t { OVERRIDE_NONE = 0, OVERRIDE_MIN = 1, OVERRIDE_MAX = 2 };

    CPGraphManipulator();
    // Takes ownership of the interface map.
    CPGraphManipulator(CPGraph* controlGraph, CValueMap* interfaceMap);
    // A copy holds its own copy of the interface map.
    CPGraphManipulator(const CPGraphManipulator& other);
    CPGraphManipulator& operator=(const CPGraphManipulator& other);
    virtual ~CPGraphManipulator();

    void SetControlGraph(CPGraph* graph) { m_pControlGraph = graph; }
    // Destroys the map held before and takes ownership of the new one.
    void SetInterfaceMap(CValueMap* interfaceMap);
    CPGraph* ControlGraph() const { return m_pControlGraph; }
    const CValueMap* InterfaceMap() const { return m_pInterfaceMap; }
    bool IsInitialized() const { return m_pControlGraph && m_pInterfaceMap; }

    // Whether the interface map has a setting under the name (CExBadParam
    // without an interface map).
    bool CanApply(const CValue_Key& name) const;
    // Applies one setting with the value (mode 0), its minimum (1) or its
    // maximum (2). The manipulator takes ownership of the value and destroys
    // it on every path. A "direct" setting without a value changes nothing.
    void Apply(const CValue_Key& name, const CValue* value, EnOverrideParam mode);
    // Apply with no value and mode 1 (2) for every setting, in key order.
    void ApplyAllMin();
    void ApplyAllMax();

protected:
    void NodeApply(CPNode* node, const CValueMap* settingLevel, const CValue* value, bool topLevel);
    CValue* ParseApplyVector(const CValueVector* applyVector, const CValue* value);

private:
    void ApplyAll(EnOverrideParam mode);

    CPGraph* m_pControlGraph = nullptr;
    CValueMap* m_pInterfaceMap = nullptr;
};

}  // namespace TELV
