// An ordered chain of pipeline stages run forward to encode and backward to decode.
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2core/DataPipeline/IPipelineStage.h"

namespace TELV {

class CBuffer;

// Owns its stages: each is created by the caller on the heap and handed over;
// Clear and the destructor delete them. For stages S1..Sn in the order added,
// Run(true) computes Sn.Encode(...S1.Encode(b)) and Run(false) computes
// S1.Decode(...Sn.Decode(b)), so a backward run undoes a forward run.
//
// A failing stage raises its exception; the run stops there and the buffer is
// left as that stage left it. Not copyable; one thread at a time.
class CDataPipeline {
public:
    CDataPipeline() = default;
    // Appends each non-null stage in order.
    explicit CDataPipeline(IPipelineStage* first, IPipelineStage* second = nullptr,
                           IPipelineStage* third = nullptr, IPipelineStage* fourth = nullptr);
    virtual ~CDataPipeline();

    CDataPipeline(const CDataPipeline&) = delete;
    CDataPipeline& operator=(const CDataPipeline&) = delete;

    // Appends the stage and takes it over. A null stage raises CExBadParam
    // "Stage pointer must not be NULL!".
    void AddStage(IPipelineStage* stage);
    // Deletes every stage and empties the list.
    void Clear();
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_stages.size()); }

    // Encodes (first to last) or decodes (last to first) the buffer and returns
    // it. A null buffer raises CExBadParam "Buffer pointer must not be NULL!".
    CBuffer* Run(bool encode, CBuffer* buffer);

private:
    std::vector<IPipelineStage*> m_stages;
};

}  // namespace TELV
