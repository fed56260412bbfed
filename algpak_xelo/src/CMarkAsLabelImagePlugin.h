// The tool "markaslabelimage": declares the focused grey-value image a label
// image in place, its number of labels the largest grey value (negative
// maxima count as 0, larger ones stop at 2^31 - 1, the largest count the
// attribute holds), and answers the document
// under "output/documents/update". An image that already states a number of
// labels is left alone.
#pragma once

#include <cstdint>

#include "algpak_xelo/CXeloToolFrame.h"

namespace Xelo {

class CMarkAsLabelImagePlugin : public CXeloToolFrame {
public:
    CMarkAsLabelImagePlugin();
    ~CMarkAsLabelImagePlugin() override;


    // The largest grey value (1 for a binary image), truncated toward zero.
    static std::int64_t GetMaximum(const TELV::CImage& image);

protected:
    bool AcceptsParameters(const TELV::CValueMap& data) override;
    void Run(TELV::CValueMap& data) override;
};

}  // namespace Xelo
