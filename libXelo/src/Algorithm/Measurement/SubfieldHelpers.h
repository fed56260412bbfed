// Helpers of the subfield features: lengths to pixels, the subfield keys
// "(x0,y0[,z0])", copying a box out of an image, the "Evaluated area" entry,
// and painting one feature of a subfield record back into a float image,
// each box filled with its value.
//
//   TELV::CImage map(TELV::IMAGE_GREY_F, image.Size());
//   Xelo::CSubfieldFeatures::MapFeatureToImage(map, image, "volume density", false);
//
// Feature names are looked up by exact key; outside texts (feature names and
// paths) are only ever arguments of a message, never its format.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Geometry/CBox.h"
#include "korlib2image/Geometry/CSize.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CException.h"

namespace Xelo {

class CSubfieldHelpers {
public:
    // trunc(length / spacing + 0.5); a spacing not above 0 counts as 1.
    static std::int64_t ToPixel(double length, double spacing);

    // (ex, ey) of dimension 2, else (ex, ey, ez); owned by the caller.
    static TELV::CSize* gen_subfieldsize(std::int64_t ex, std::int64_t ey, std::int64_t ez, int dimension);
    // Copies the box of the subfield's size at (x0, y0, z0) of the source.
    static void get_subfield(TELV::CImage& subfield, const TELV::CImage& source, std::int64_t x0, std::int64_t y0,
                             std::int64_t z0);
    static const TELV::CValue* getvalue_path(const TELV::CValueMap* map, const TELV::CValue_Path& path);
    // The first entry, depth first in key order, whose key is the name.
    static const TELV::CValue* getvalue_recursive(const TELV::CValueMap* map, const char* name);
    // "(x,y)" (z < 0) or "(x,y,z)", each number padded with '0' to width.
    static std::string coord2text(int x, int y, int z, int width);
    // The numbers of a key: up to three times one character, then an integer.
    static std::list<int> text2coord(const std::string& text);
    // Sets "Evaluated area" ("x0", "x1", "y0", "y1"[, "z0", "z1"]) from the
    // box's corners; a null map throws TELV::CException.
    static void add_subfield_limits(TELV::CValueMap* map, const TELV::CBox& box, int dimension);
    // Values and origins of the feature over the subfield maps of a record,
    // with the record's "Subfield size" and "Subfield step".
    static void fill_featurelist(std::list<double>& values, std::list<std::list<int>>& origins,
                                 const TELV::CValueMap& record, const TELV::CValue_Path& feature, double& size,
                                 double& step);
    static void fill_featurelist(std::list<double>& values, std::list<std::list<int>>& origins,
                                 const TELV::CValueMap& record, const char* feature, double& size, double& step);
    // Fills each subfield's box (clipped to the map) with its value.
    static void draw_subfield_feature(TELV::CImage& map, const std::list<std::list<int>>& origins,
                                      const std::list<double>& values, int ex, int ey, int ez, int stepX, int stepY,
                                      int stepZ);

    // Paints the feature of the record stored under tag in the image's
    // "Features" into the map (IMAGE_GREY_F, the image's size; with crop
    // first cut to whole boxes, less the border). Pixels no box covers keep
    // their values.
    template <class Feature>
    static void MapMeasurementToImage(TELV::CImage& map, const TELV::CImage& image, const std::string& tag,
                                      const Feature& feature, bool crop, int border);

    // The pixel extents of the measured boxes, from the record when it holds
    // them, else from its "Subfield size" and the spacing.
    static void BoxExtents(const TELV::CValueMap& record, double size, const double spacing[3], std::int64_t out[3]);

private:
    static std::string FeatureText(const TELV::CValue_Path& feature);
    static std::string FeatureText(const char* feature) { return feature ? feature : ""; }
};

template <class Feature>
void CSubfieldHelpers::MapMeasurementToImage(TELV::CImage& map, const TELV::CImage& image, const std::string& tag,
                                             const Feature& feature, bool crop, int border) {
    static const char* const function = "Xelo::CSubfieldHelpers::MapMeasurementToImage";
    if (!(map.Size() == image.Size()))
        throw XELO_EXCEPTION(function)("Feature map must have the same size as the original image.");
    if (map.Type() != TELV::IMAGE_GREY_F) throw XELO_EXCEPTION(function)("Feature map must have type GREY_F.");
    const TELV::CValue* features =
        image.Attributes().Entry(TELV::CValue_Key(TELV::CZarnHeaderTools::c_sTagFeatures.c_str(), true, true));
    const TELV::CValue* stored = features && features->Type() == typeid(TELV::CValueMap)
                                     ? features->Map()->Entry(TELV::CValue_Key(tag.c_str(), true, true))
                                     : nullptr;
    if (stored == nullptr || stored->Type() != typeid(TELV::CValueMap))
        throw XELO_EXCEPTION(function)("Input image must contain a '%s' entry", tag.c_str());
    const TELV::CValueMap record(*stored);
    std::list<double> values;
    std::list<std::list<int>> origins;
    double size = 0, step = 0;
    fill_featurelist(values, origins, record, feature, size, step);
    if (values.empty())
        throw XELO_EXCEPTION(function)("Image's subfield features did not contain the requested feature '%s'.",
                                       FeatureText(feature).c_str());
    double spacing[3] = {1, 1, 1};
    if (!TELV::CZarnHeaderTools::GetSpacing(image, spacing[0], spacing[1], spacing[2]))
        spacing[0] = spacing[1] = spacing[2] = 1;
    std::int64_t px[3];
    BoxExtents(record, size, spacing, px);
    const int dim = static_cast<int>(image.Size().Dim());
    for (int a = 0; a < dim; ++a)
        if (px[a] < 1)
            throw XELO_EXCEPTION(function)("Image's subfield features hold no subfield size of a pixel or more.");
    if (crop) {
        TELV::CSize cut(((image.Size().x - 2 * border) / px[0]) * px[0], ((image.Size().y - 2 * border) / px[1]) * px[1],
                        dim == 3 ? ((image.Size().z - 2 * border) / px[2]) * px[2] : 1);
        if (dim == 2) cut = TELV::CSize(cut.x, cut.y);
        if (!(cut == map.Size())) map.Resize(cut, TELV::CSize(0, 0, 0));
    }
    if (border > 0)
        for (auto& origin : origins)
            for (int& c : origin) c -= border;
    draw_subfield_feature(map, origins, values, static_cast<int>(px[0]), static_cast<int>(px[1]),
                          static_cast<int>(px[2]), 0, 0, 0);
}

}  // namespace Xelo
