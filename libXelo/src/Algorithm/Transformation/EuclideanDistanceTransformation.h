// Exact Euclidean distance transform of a binary (IMAGE_BINARY_FG) image of
// two or three dimensions: every pixel of the chosen phase gets its squared
// distance to the nearest pixel of the other phase, pixels of the other phase
// get 0. Each x-y slice is transformed by signed vector propagation (raster
// passes over displacement vectors, then a correction that carries vectors
// into the wedges the raster passes cannot reach); volumes then get Saito's
// column pass along z.
//
// The output type picks the variant: IMAGE_GREY_32 gives squared distances in
// pixels, IMAGE_GREY_F squared distances in the units of the image spacing.
// Edge conditions: 0, 5 and 6 end the data at the border, 2 ("embedded")
// puts a border of the other phase around the image, 3 ("periodic")
// continues it periodically. 1 ("adaptive filter mask") and 4 ("plus
// sampling") are refused. A transformed phase without any pixel of the other
// phase gets 2 * (X + Y + Z)^2.
//
// The integer variant keeps vectors in 16-bit components: X + Y + Z (doubled
// extents for "periodic", two more per axis for "embedded") must stay at or
// below 32767; larger images are refused (use a float output).
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2algo/Distance/EuclideanDistanceCore.h"

namespace TELV {
class CImage;
class IProgress;
}

namespace Xelo {

class CEuclideanDistanceTransformation {
public:
    // Output first. onForeground: object pixels (bytes not 0) get distances
    // to the nearest background pixel; otherwise the reverse. progress (may
    // be null) gets one step per slice and per row of the column pass and
    // is asked before each whether to stop; a cancelled transform answers
    // false and leaves the output partly written.
    static bool EuclideanDistanceTransformation(TELV::CImage& output, TELV::CImage& input, int edgeCondition,
                                                bool onForeground, TELV::IProgress* progress = nullptr);

    // The slice cell of the calibrated variant.
    using StDistVal = TELV::Algo::Edt::StDistVal;

    // Largest X + Y + Z (after padding) of the integer variant.
    static constexpr std::int64_t c_nMaxIntegerExtentSum = 32767;

protected:
    static bool EDT(TELV::CImage& output, const TELV::CImage& input, int edgeCondition, bool onForeground,
                    std::uint32_t* slice, TELV::IProgress* progress);
    static bool EDTCalib(TELV::CImage& output, TELV::CImage& input, std::vector<StDistVal>& slice, int edgeCondition,
                         bool onForeground, TELV::IProgress* progress);
};

}  // namespace Xelo
