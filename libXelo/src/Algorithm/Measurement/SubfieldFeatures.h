// Subfield features: the field features of a binary image measured box by
// box over a lattice of equal boxes (subfields) from the image origin, with
// the mean and standard deviation of every feature over the boxes, stored in
// the image's attributes at "Features/Subfield Features":
//
//   Xelo::CSubfieldFeatures subfields(10.0, 10.0, spacing);  // lengths
//   subfields.Calculate(image, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId);
//
// The record holds "Subfield size" and "Subfield step" (x extent and step
// times the x spacing), "Subfield extent [px]" (the extents of the boxes in
// pixels, x, y, z, which the painting uses), one map per box under its key
// "(x0,y0[,z0])" (origins zero-padded to one width, so that the key order is
// by x0, then y0, then z0) and "statistics" with "mean values" and
// "std deviations". The identifiers are library constants (defined in
// Utils/XeloConstants.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

class CSubfieldFeatures {
public:
    static const std::string c_sSubfieldFeaturesId;  // "Subfield Features"
    static const std::string c_sSubfieldSizeId;      // "Subfield size"
    static const std::string c_sSubfieldStepId;      // "Subfield step"
    static const std::string c_sSubfieldExtentId;    // "Subfield extent [px]"

    // Extents and steps in pixels, equal on every axis.
    CSubfieldFeatures(std::int64_t extent, std::int64_t step);
    // Lengths, converted per axis with CSubfieldHelpers::ToPixel.
    CSubfieldFeatures(double size, double step, const double spacing[3]);

    // Checks, in this order (Xelo::CException), before anything is stored:
    // the pixel type (IMAGE_BINARY_FG), the dimension (2 or 3), extents and
    // steps of at least one pixel, a box that fits into the image; errors of
    // the field features of a box pass through. The record replaces an
    // earlier one only when every box was measured. The boxes are measured
    // into flat blocks of their features first, then their maps are made in
    // the record's key order (with the statistics taken as they come).
    // progress (may be null) gets a step per box measured and then the
    // position every 128 maps made (two thirds of the bar for the measuring,
    // as their times go), and is asked at each: a cancelled measurement ends
    // with a TELV::CException and stores nothing; while measuring it frees
    // only the blocks, while the maps are made it frees the maps made so far.
    void Calculate(TELV::CImage& image, std::int32_t neighborhoodId, TELV::IProgress* progress = nullptr) const;

    // Paints the feature of the stored record into the map (IMAGE_GREY_F,
    // the image's size; with crop first cut to whole boxes).
    static void MapFeatureToImage(TELV::CImage& map, const TELV::CImage& image, const TELV::CValue_Path& feature,
                                  bool crop);
    static void MapFeatureToImage(TELV::CImage& map, const TELV::CImage& image, const char* feature, bool crop);

private:
    std::int64_t m_nExtent[3];
    std::int64_t m_nStep[3];
};

}  // namespace Xelo
