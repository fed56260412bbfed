// Local thresholding after Niblack or Sauvola, window statistics summed
// exactly from the input for every pixel.
//
//   TELV::CLocalThresholding lt;
//   lt.SetParameters(7, -0.1, TELV::CLocalThresholding::NIBLACK);   // half width 7: 15 x 15 (x 15)
//   lt.Binarize(binaryOut, greyIn);
//
// The window of a pixel is the box of half width w around it clipped to the
// image (no padding); its mean m and variance v (clamped at 0) give the
// threshold (ThresholdRules.h, R half the pixel type's range), which is
// converted to the pixel type; a pixel is foreground (1) when it is greater.
// Input IMAGE_GREY_8, 16, 32 or F, 2-D or 3-D; output IMAGE_BINARY_FG of the
// input's size. Checks before anything is written: the output type ("Invalid
// output image type, must be TELV::IMAGE_BINARY_FG."), the sizes ("Invalid
// output image - image sizes must coincide"), the rule ("Only local threshold
// type SAUVOLA and NIBLACK are implemented."), the dimension and the input
// type; a negative half width is refused at the start.
//
// Progress: Start(rows (2-D) or slices (3-D), "Busy..."), Set(row or slice
// + 1) after each, Finish; cancellation is asked before every slice, row and
// pixel and leaves the unvisited pixels as they were. The 3-D window is kept
// as a queue of its x-planes, each summed once per row.
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CLocalThresholding : public CAlgorithm {
public:
    enum EnLocalThresholdType : std::int32_t { NIBLACK = 0, SAUVOLA = 1 };

    explicit CLocalThresholding(const char* name = nullptr, const IObject* parent = nullptr);
    ~CLocalThresholding() override;

    void SetParameters(int window, double k, EnLocalThresholdType type);
    void Binarize(IImage& out, const IImage& in);

    int m_nWindow = 7;
    double m_dK = -0.1;
    EnLocalThresholdType m_eType = NIBLACK;
};

}  // namespace TELV
