// Receiver of the debug values that the nodes of a processing graph produce.
#pragma once

#include <cstdint>

namespace TELV {

class CValue;

class IDebugCollector {
public:
    virtual ~IDebugCollector();
    // The value stays with the caller; the graph filters by level before it calls.
    virtual void AddDebugData(std::int32_t level, const CValue& value, const char* name) = 0;
};

}  // namespace TELV
