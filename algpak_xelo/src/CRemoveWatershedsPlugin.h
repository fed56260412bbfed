// The tool "removewatersheds": every pixel of value 0 of a label image takes
// the largest value of the 3x3x3 cube around it (a grey dilation with
// reflected borders), every other pixel keeps its value; so the watershed
// lines join the neighbouring basin with the highest label. No parameters.
// The result keeps the source's type and label count. History:
// "removeWatersheds".
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CRemoveWatershedsPlugin : public CXeloToolFrame {
public:
    CRemoveWatershedsPlugin();
    ~CRemoveWatershedsPlugin() override;

    // The whole removal from source into result (same type and size).
    static void RemoveWatersheds(const TELV::CImage& source, TELV::CImage& result);

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
};

}  // namespace Xelo
