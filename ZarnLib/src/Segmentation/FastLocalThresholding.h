// Local thresholding after Niblack or Sauvola with the window statistics of
// two separable mean filters: cost per pixel independent of the window.
//
//   TELV::CFastLocalThresholding lt;
//   lt.SetParameters(7, -0.1, TELV::CFastLocalThresholding::SAUVOLA);
//   lt.Binarize(binaryOut, greyIn);
//
// The window has 2w + 2 samples per axis (offsets -(w+1) .. +w) and is
// mirrored at the image border (the border sample not repeated). m and q are
// the means of the image and of its square, rounded to float after each axis
// (float images filtered in place, or for 8-bit input one sweep with running
// sums that gives the same numbers: FastLocalThresholdingImpl.h); the
// variance q - m m is evaluated in float and clamped at 0. Sauvola's R is
// half the pixel type's range, for float input half the range of the image's
// "MINMAX" meta attribute (+infinity without it). Thresholds convert to the
// pixel type as in CLocalThresholding.
//
// Progress (the algorithm's Progress()): Start("Thresholding ...") with the
// run's total, one Step per block of 64 rows of a slice (8-bit sweep) or per
// piece and slice (the filtered way: the cast per block of slices of 2^22
// pixels, each mean filter per 2^24 window samples, each slice of
// decisions), the question after each step, Finish at the end. A cancel
// ends the run at that question: what was decided until then stays written,
// nothing more, and no Finish.
//
// Checks in this order, before the output is written: the rule ("Unknown
// threshold computation type."), the input type ("Not implemented for this
// input image type."), the output type ("Result image must be of MONO
// type."), the sizes ("Images must be equally large."); then the mean
// filter's own (dimension 2 or 3, window at least -1).
#pragma once

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class CFastLocalThresholding : public CAlgorithm {
public:
    enum EnLocalThresholdType : std::int32_t { NIBLACK = 0, SAUVOLA = 1 };

    explicit CFastLocalThresholding(const char* name = nullptr, const IObject* parent = nullptr);
    ~CFastLocalThresholding() override;

    void SetParameters(int window, double k, EnLocalThresholdType type);
    void Binarize(IImage& out, const IImage& in);
    // Whether the last Binarize stopped at a cancel (without asking again).
    bool WasCancelled() const { return m_bCancelled; }

    int m_nWindow = 7;
    double m_dK = -0.1;
    EnLocalThresholdType m_eType = NIBLACK;

private:
    bool m_bCancelled = false;
};

}  // namespace TELV
