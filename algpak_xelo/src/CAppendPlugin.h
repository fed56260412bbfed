// The tool "append": stacks the image of the parameter "secondimage" behind
// the focused image along z into a new three-dimensional document. Both need
// the same pixel type (else nothing is answered) and the same x and y extents.
#pragma once

#include <string>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CAppendPlugin : public CXeloToolFrame {
public:
    CAppendPlugin();
    ~CAppendPlugin() override;

    // Why the image cannot be appended to the focused one (another pixel
    // type, other x or y extents), empty when it can: the question offers
    // only those it takes, and Run checks with it.
    std::string ImageRefusal(const std::string& key, const TELV::CImage& first,
                             const TELV::CImage& second) const override;

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;

private:
    // The image to append, given with every run (a pointer value of another
    // kind raises the value model's error).
    TELV::TToolImage m_second{*this, "secondimage", {.converts = true}};
};

}  // namespace Xelo
