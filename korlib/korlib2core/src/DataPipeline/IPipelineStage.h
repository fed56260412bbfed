// One byte transformation of a data pipeline.
#pragma once

namespace TELV {

class CBuffer;

// A stage transforms the whole content of the buffer in place: the CBuffer
// object passed in holds the result afterwards (the stage may give it new
// memory). An empty buffer stays unchanged. A stage keeps no state between
// calls other than its settings. Stages are created on the heap and handed to
// a pipeline (or another owner) that deletes them.
class IPipelineStage {
public:
    IPipelineStage() = default;
    virtual ~IPipelineStage();

    virtual void Encode(CBuffer* buffer) = 0;
    virtual void Decode(CBuffer* buffer) = 0;

protected:
    IPipelineStage(const IPipelineStage&) = default;
    IPipelineStage& operator=(const IPipelineStage&) = default;
};

}  // namespace TELV
