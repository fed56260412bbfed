// Receiver of the result values of a processing graph, itself a processing node.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/System/CString.h"

namespace TELV {

// Placed into a graph and run, a result collector reports chosen data-stack
// positions to itself as results. The positions come from its parameters:
// every key beginning with "StackPos" followed by two digits (the position,
// 00 to 99; anything after them is not looked at) holds a vector of a text
// (the result's name) and a bool (true: the value is moved out of the data
// stack to the collector; false: a copy is reported and the value stays).
// Positions are reported in the key order of the parameter map.
//
// Every NodeInit reads the list afresh (the graph runs NodeInit again for
// nodes whose parameters are linked to graph parameters, at every fresh run).
class IResultCollector : public CPNode {
public:
    struct StResultPosition {
        std::int32_t position;
        CString name;
        bool take;
    };

    IResultCollector();
    IResultCollector(const IResultCollector& other);
    IResultCollector& operator=(const IResultCollector& other);
    ~IResultCollector() override;

    // Writes nothing.
    void GetPluginSetup(CValueMap& setup) override;
    // Reads the result positions. A "StackPos" key without two digits after
    // it: CException "Invalid StackPos index!"; a value that is not a vector
    // of a text and a bool: the value model's errors.
    void NodeInit() override;
    // Reports each listed position: detached and passed with owned true
    // (take), or looked up as a required entry and passed with owned false.
    void Run() override;
    void AddResultData(CValue* value, bool owned, const char* name) override = 0;
    void DeleteData() override;

    const std::vector<StResultPosition>& ResultPositions() const { return m_positions; }

private:
    std::vector<StResultPosition> m_positions;
};

}  // namespace TELV
