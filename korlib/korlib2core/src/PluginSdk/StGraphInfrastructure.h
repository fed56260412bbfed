// The collectors shared by all nodes of a processing graph.
#pragma once

namespace TELV {

class IDebugCollector;
class IResultCollector;

// Two pointers, not owned: the graph never deletes its collectors.
struct StGraphInfrastructure {
    IDebugCollector* debugCollector = nullptr;
    IResultCollector* resultCollector = nullptr;

    StGraphInfrastructure() = default;
    StGraphInfrastructure(IDebugCollector* debug, IResultCollector* result)
        : debugCollector(debug), resultCollector(result) {}

    bool IsComplete() const { return debugCollector != nullptr && resultCollector != nullptr; }
};

}  // namespace TELV
