// The core library's collector of debug and result values.
#pragma once

#include <cstdint>

#include "korlib2core/PluginSdk/IDebugCollector.h"
#include "korlib2core/PluginSdk/IResultCollector.h"

namespace TELV {

class CValueMap;

// Keeps everything it receives in one result map, created with the first value:
//   "DebugData"   name -> a copy of each debug value (AddDebugData)
//   "ResultData"  name -> each result value (AddResultData)
// A later value under the same name replaces the earlier one. Also created by
// the plug-in name "korlib2core::BasicResultCollector".
class CBasicResultCollector : public IDebugCollector, public IResultCollector {
public:
    CBasicResultCollector();
    // The node's debug level becomes debugLevel.
    explicit CBasicResultCollector(std::int32_t debugLevel);
    // Copies own their own result map.
    CBasicResultCollector(const CBasicResultCollector& other);
    CBasicResultCollector& operator=(const CBasicResultCollector& other);
    ~CBasicResultCollector() override;

    // A null name does nothing; the value stays with the caller (a copy is kept).
    void AddDebugData(std::int32_t level, const CValue& value, const char* name) override;
    // With a null name an owned value is destroyed and nothing else happens.
    // Otherwise an owned value is kept itself, another one as a copy.
    void AddResultData(CValue* value, bool owned, const char* name) override;

    // Destroys the result map; the next value starts a new one.
    void ClearResults();
    // The result map (owned by the collector) or null when nothing arrived
    // since construction or the last ClearResults.
    CValueMap* Results() { return m_pResults; }
    const CValueMap* Results() const { return m_pResults; }

private:
    CValueMap& Section(const char* name);

    CValueMap* m_pResults = nullptr;
};

}  // namespace TELV
