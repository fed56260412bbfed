// Feature maps, axis profiles and feature images as CSV tables.
//
// Every operation writes with ';' between values and '"' around strings
// (CCsvOStream's class constants) to a stream the caller opened and checks
// afterwards; none writes a "# ZARN-CSV" header block (a caller that wants one
// writes it first with CCsvHeader). Tables of one call are separated by empty
// lines; columns and rows follow the core's key order of the maps.
//
//   std::ofstream file(path);
//   Xelo::CFeaturesToCsv::SaveObjectFeatures(file, objectFeatures);
//   Xelo::CFeaturesToCsv::SaveAxisProfiles(file, profiles, "area_fraction");
#pragma once

#include <ostream>

#include "korlib2image/Image/CImage.h"
#include "korlib2core/Value/CValueMap.h"

namespace Xelo {

struct CFeaturesToCsv {
    // All leaves of the map on one line, without titles.
    static void SaveImageFeatures(std::ostream& stream, const TELV::CValueMap& features);
    // The table of the "object ..." maps (first column "object" when the
    // objects have that entry), an empty line, the table of the "statistics
    // ..." maps when there are any, and a line of the remaining leaves.
    // Throws Xelo::CException when there is no object map.
    static void SaveObjectFeatures(std::ostream& stream, const TELV::CValueMap& features);
    // One block (key line, table, empty line) per map or vector entry, then
    // the titles and the values of the scalar entries.
    static void SaveFieldFeatures(std::ostream& stream, const TELV::CValueMap& features);
    // "# Subfield size: s, Subfield step: t", then the table of the "(...)"
    // subfield maps with the statistics rows. Throws Xelo::CException when
    // there is no subfield map.
    static void SaveSubfieldFeatures(std::ostream& stream, const TELV::CValueMap& features);
    // A line of the scalar entries, then one block per map or vector entry.
    static void SaveOpenFoamFeatures(std::ostream& stream, const TELV::CValueMap& features);
    // One row per direction map ("x-Direction", "y-Direction", "z-Direction").
    // Throws Xelo::CException when there is none.
    static void SaveTortuosityFeatures(std::ostream& stream, const TELV::CValueMap& features);
    // The x, y and z profiles side by side as six columns (position and
    // value per axis); shorter profiles leave empty fields.
    static void SaveAxisProfiles(std::ostream& stream, const TELV::CValueMap& profiles, const char* name);
    // A feature image (see ConvertObjectBasedFeaturesIntoFeatureImage) as one
    // line per object, texts of label features looked up. Throws
    // Xelo::CException for an image whose "Image/ContentType" is another text
    // and for a pixel type other than IMAGE_GREY_F.
    static void SaveFeatureImage(std::ostream& stream, const TELV::CImage& image);
};

}  // namespace Xelo
