// The tool "append": stacks the image of the parameter "secondimage" behind
// the focused image along z into a new three-dimensional document. Both need
// the same pixel type (else nothing is answered) and the same x and y extents.
#pragma once

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CAppendPlugin : public CXeloToolFrame {
public:
    CAppendPlugin();
    ~CAppendPlugin() override;


protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void OnParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    TELV::CImage* m_pSecond = nullptr;
};

}  // namespace Xelo
