// The local Euler number of a binary volume: at every voxel the Euler number
// of the foreground (bytes 1) of its 3x3x3 block, voxels beyond the image
// counting as background, for the neighbourhood id of the coefficient table
// (CSkeletonHelper::_ecoeff: 12 N6, 15 N14.1, 18 N14.2, 21 N26).
//
//   float lo, hi;
//   zarn::LocalEulerNumbers(binary, eulerImage, 21, lo, hi);   // eulerImage: IMAGE_GREY_F
//
// The number is the sum of the table's coefficients over the 5x5x5 2x2x2
// cells of the block padded by one empty cell on each side. Each cell is the
// image's 2x2x2 cell at the same place with its corners outside the block
// cleared, so the sum is read from one image of cell codes through 27 tables
// (one per kind of clipping), 64 look-ups per voxel. lo and hi are the
// smallest and largest value written (the largest and lowest float when the
// image has no voxel). Other ids: the table's exception.
//
// Progress: one step per slice of the result on the optional sink, asked for
// cancel before each (Impl::ForEachSliceWritable); false when it was
// cancelled (the result half written, lo and hi untouched).
#pragma once

namespace TELV {
class IImage;
class IProgress;
}

namespace zarn {

bool LocalEulerNumbers(const TELV::IImage& input, TELV::IImage& result, int neighborhoodId, float& lo, float& hi,
                       TELV::IProgress* progress = nullptr);

}  // namespace zarn
