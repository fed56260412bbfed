// The point-operation front: a short-lived algorithm object that owns the
// progress sink of one walk.
//
//   std::vector<std::uint64_t> histogram;
//   TELV::visitors::CAnalyzerHistogram<unsigned short> hist{65536, &histogram};
//   {
//       TELV::CPointOperations ops;
//       TELV::Impl::VisitorHelper<0>::VisitImageData<const unsigned short>(image, hist, ops.Progress());
//   }
//
// GetHistogramAndPixelSort gives the watershed its flooding order: the
// positions of the pixels grouped by level in ascending order, within a
// level in raster order (x fastest). T is the input's pixel type (unsigned
// char, unsigned short: one level per grey value, 256 or 65536 levels;
// unsigned int, float: one level per distinct value), N the number of
// coordinates (2 or 3; zs is then all 0). Level k holds the slots
// levelStart[k] .. levelStart[k+1] - 1 of xs, ys, zs; the result is the
// number of levels. With a seed image (IMAGE_GREY_32, IMAGE_GREY_16,
// IMAGE_GREY_8 or IMAGE_BINARY_FG) only the pixels whose seed is 0 are
// sorted, and maxSeedLabel receives the largest seed. A sink given as
// cancel is asked before every row of the walks, between the passes of the
// radix sort and, within a pass and in the final listing, before every block
// of 2^22 elements after the first; once it is cancelled the sort stops there
// and answers 0 levels (the lists then hold no order). The sink also gets the
// sort's pieces of work: Start(PixelSortPieces(input), "Sorting ..."), then
// Set(done) after every row of a walk and every block (never back), and at
// the end of a sort that was not cancelled Set(total) and Finish.
//
//   std::uint32_t maxSeed = 0;
//   std::vector<std::int16_t> xs, ys, zs;
//   std::vector<std::uint64_t> levelStart;
//   int levels = TELV::CPointOperations::GetHistogramAndPixelSort<unsigned char, 3>(
//       maxSeed, xs, ys, zs, levelStart, grey, seeds);
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace TELV {

class IImage;

// The pixel types of a seed (marker) image and the label type each is read as.
using SeedLabelTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_32, std::uint32_t>, StPixelCase<IMAGE_GREY_16, std::uint16_t>,
                                    StPixelCase<IMAGE_GREY_8, std::uint8_t>, StPixelCase<IMAGE_BINARY_FG, std::uint8_t>>;

struct CPointOperations : public CAlgorithm {
    explicit CPointOperations(const char* name = nullptr, const IObject* parent = nullptr);
    ~CPointOperations() override;

    // Compiled for T = unsigned char, unsigned short, unsigned int, float
    // and N = 2, 3 (PointOperationsSort.cpp).
    template <class T, int N>
    static std::int32_t GetHistogramAndPixelSort(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs,
                                                 std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                 std::vector<std::uint64_t>& levelStart, const IImage& inputImage,
                                                 IProgress* cancel = nullptr);
    template <class T, int N>
    static std::int32_t GetHistogramAndPixelSort(std::uint32_t& maxSeedLabel, std::vector<std::int16_t>& xs,
                                                 std::vector<std::int16_t>& ys, std::vector<std::int16_t>& zs,
                                                 std::vector<std::uint64_t>& levelStart, const IImage& inputImage,
                                                 const IImage& seedImage, IProgress* cancel = nullptr);
    // The pieces the sort of this input reports (its sink's Start); with a
    // seed image the radix sort's count is that of every pixel.
    template <class T, int N>
    static std::int64_t PixelSortPieces(const IImage& inputImage);
};

namespace Impl {
// The elements of a block of the radix sort between two questions (0: the
// default, 2^22); for tests, which make it small to see the questions of a
// pass on a small image.
void SetPixelSortBlock(std::uint64_t elements);
}  // namespace Impl

}  // namespace TELV
