// Otsu's global threshold of a grey-value histogram, and the binarisation of
// 8- and 16-bit images at it.
//
//   std::uint64_t t = TELV::COtsu::CalculateThreshold(histogram);   // first value of the upper class
//   TELV::COtsu otsu;
//   otsu.Binarize(binaryOut, greyIn);      // 1 where the value is at least t
//
// The threshold is that of the exhaustive search in single precision: every
// split t = 1 .. N-1 evaluated anew (class means and the between-class
// variance summed bin by bin); splits with an empty lower class are skipped,
// the scan ends at the first split with an empty upper class, and the first
// split with the strictly largest variance wins (0 when none scores above 0).
// It is found in time linear in N for the usual histograms: running class
// sums give every split's variance with a bound on the float sums' rounding,
// and only the splits that can reach the largest variance within that bound
// are evaluated by the exhaustive rule itself.
//
// Binarize checks, before anything is written: the output type ("Invalid
// output image type, must be TELV::IMAGE_BINARY_FG. "), the sizes ("Invalid
// output image - image sizes must coincide "), the input type ("Input image
// type '%1' not supported. "). Progress: Start(3, "Binarizing with Otsu's
// threshold ..."), a Step after the histogram, the threshold and the
// binarisation, and Finish (also when cancelled after a step, which leaves the
// output untouched).
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CAlgorithm.h"

namespace TELV {

class IImage;

class COtsu : public CAlgorithm {
public:
    explicit COtsu(const char* name = nullptr, const IObject* parent = nullptr);
    ~COtsu() override;

    static std::uint64_t CalculateThreshold(const std::vector<std::uint64_t>& histogram);
    void Binarize(IImage& out, const IImage& in);
};

}  // namespace TELV
