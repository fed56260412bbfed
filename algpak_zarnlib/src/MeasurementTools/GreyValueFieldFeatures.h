// Field features of a grey-value volume at every threshold g: the foreground
// is the set of voxels whose value is greater than g.
//
//   std::vector<std::uint64_t> h;
//   zarn::ConfigurationsHistograms(volume, h);         // (M + 1) x 256 counts
//   std::unique_ptr<TELV::CValueMap> features = zarn::FieldFeaturesOverGrayvalue(volume, h);
//
// h[g * 256 + conf] is the number of 2x2x2 cells whose configuration at
// threshold g is conf (bit k set when the cell's voxel (k & 1, (k >> 1) & 1,
// k >> 2) is greater than g). All thresholds come from one pass over the
// cells: a cell changes its configuration only at its eight values, so each
// cell adds eight differences to h after sorting its values, and a prefix sum
// over the grey values turns the differences into counts. Cost: cells plus
// 256 (M + 1); memory: 512 KiB for 8-bit and binary, 128 MiB for 16-bit.
//
// Accepted: IMAGE_GREY_8, IMAGE_BINARY_FG (M = 255) and IMAGE_GREY_16
// (M = 65535), three-dimensional with at least two voxels along every axis;
// anything else is refused with a CException naming the function given.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/IImage.h"

namespace TELV {
class IProgress;
class CValueMap;
}

namespace zarn {

// The largest grey value M of a pixel type: 255 for IMAGE_GREY_8 and
// IMAGE_BINARY_FG, 65535 for IMAGE_GREY_16, 0 for any other type.
std::uint32_t GrayvalueMaximum(const TELV::IImage::CType& type);

// Whether the image can be measured: an accepted pixel type, 3-D, each
// extent at least 2 (so that there is at least one cell).
bool HasGrayvalueCells(const TELV::IImage& image);

// Throws CException(function, ...) unless HasGrayvalueCells: "Image type %1
// not supported." for another pixel type, "Field features over grey values
// need a 3d image, current image is %1d." for another dimension and "Field
// features over grey values need at least 2 voxels along every axis, image
// size is %1." for a volume without cells.
void CheckGrayvalueCells(const TELV::IImage& image, const char* function);

// Fills h with the configuration counts of every threshold (see above); the
// image is checked first.
// progress (may be null) gets a step per slice; a cancel ends the count with
// a CException "The measurement was cancelled." before the next slice.
void ConfigurationsHistograms(const TELV::IImage& image, std::vector<std::uint64_t>& h,
                              TELV::IProgress* progress = nullptr);

// "grayvalue " and g with leading zeros to the digits of maxValue
// ("grayvalue 003" for 255, "grayvalue 00003" for 65535).
std::string GrayvalueKey(std::uint32_t g, std::uint32_t maxValue);

// The features of every threshold g = 0 .. M from the counts, under
// GrayvalueKey(g, M): the 3-D feature record's value map with the image's
// spacing (1 on every axis without one), plus "grayvalue" (g in decimal) and
// "status" "ok".
std::unique_ptr<TELV::CValueMap> FieldFeaturesOverGrayvalue(const TELV::IImage& image,
                                                            const std::vector<std::uint64_t>& h);

// FieldFeaturesOverGrayvalue(image, h) with h from ConfigurationsHistograms
// (image, h, progress), value for value, without the table of every grey
// value: the counts change only at the grey values the image holds, so only
// their rows of changes are kept (32-bit while the cells allow), the
// features are calculated at those values (and 0), and the map of any other
// grey value is a copy of the one below it. The image is checked first;
// progress as for ConfigurationsHistograms. Memory: the result, plus one row
// of 256 counters per grey value the image holds.
std::unique_ptr<TELV::CValueMap> MeasureFieldFeaturesOverGrayvalue(const TELV::IImage& image,
                                                                   TELV::IProgress* progress = nullptr);

}  // namespace zarn
