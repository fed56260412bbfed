/*
 * Passes one buffer through an owned list of stages, in place, and hands the same pointer back.
 */
#include "korlib2core/DataPipeline/CDataPipeline.h"

#include "korlib2core/System/CBuffer.h"
#include "korlib2core/System/CException.h"

namespace TELV {

IPipelineStage::~IPipelineStage() = default;

CDataPipeline::CDataPipeline(IPipelineStage* first, IPipelineStage* second, IPipelineStage* third,
                             IPipelineStage* fourth) {
    // Null arguments are skipped rather than refused as in AddStage, so (A, null, C) gives the two
    // stages A, C.
    for (IPipelineStage* s : {first, second, third, fourth})
        if (s) m_stages.push_back(s);
}

CDataPipeline::~CDataPipeline() { Clear(); }

void CDataPipeline::AddStage(IPipelineStage* stage) {
    if (!stage)
        throw CExBadParam(TELV_EXLOC0("TELV::CDataPipeline::AddStage"), "Stage pointer must not be NULL!");
    m_stages.push_back(stage);
}

void CDataPipeline::Clear() {
    std::vector<IPipelineStage*> stages;
    // The member is emptied before the deletes, so m_stages never holds a pointer to a deleted
    // stage.
    stages.swap(m_stages);
    for (IPipelineStage* s : stages) delete s;
}

CBuffer* CDataPipeline::Run(bool encode, CBuffer* buffer) {
    if (!buffer)
        throw CExBadParam(TELV_EXLOC0("TELV::CDataPipeline::Run"), "Buffer pointer must not be NULL!");
    if (encode) {
        for (IPipelineStage* s : m_stages) s->Encode(buffer);
    } else {
        // The stage that encoded last must decode first, since its output is what the buffer
        // holds.
        for (auto it = m_stages.rbegin(); it != m_stages.rend(); ++it) (*it)->Decode(buffer);
    }
    return buffer;
}

}  // namespace TELV
