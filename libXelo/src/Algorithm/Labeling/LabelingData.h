// Labeling data: per label number of a label image its pixel count, the
// axis-aligned bounding box of its pixels and whether that box touches the
// image border; label 0 is the background. The record converts to and from
// the labeling-data value map in which images keep it among their features
// ("Features/Objects"):
//
//   "no. of labels", "maximum label", "dim" (longs), and under "Objects" one
//   map per non-empty label, keyed "object 007" (the label zero-padded to the
//   digit count of the maximum label): "object" ("Background" or the number),
//   "no. of voxels" (3-D) or "no. of pixels", "size"/"offset" with "z", "y",
//   "x" as far as the dimension reaches, "on border".
//
// Numbers in maps are 32-bit longs: 64-bit counts are written as their low 32
// bits and read back sign-extended.
//
//   Xelo::StLabelingData data;
//   Xelo::CExtractorLabelData::Extract(labelImage, data);   // one pass
//   TELV::CValueMap map = data;                              // and back: data.Set(map)
//
// The extraction accepts mono, 8-, 16- and 32-bit label images whose content
// type is "Labeled" and that carry a number of labels. Errors are
// Xelo::CException; checks run before anything is changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

struct StLabelingData {
    std::uint32_t uDim = 0;
    std::uint32_t uNoOfLabels = 0;
    std::uint32_t uMaxLabel = 0;
    std::vector<std::uint64_t> vNoOfPixels;
    std::vector<std::int64_t> vBoxSizeX;
    std::vector<std::int64_t> vBoxSizeY;
    std::vector<std::int64_t> vBoxSizeZ;
    std::vector<std::int64_t> vBoxOffsetX;
    std::vector<std::int64_t> vBoxOffsetY;
    std::vector<std::int64_t> vBoxOffsetZ;
    std::vector<bool> vOnBorder;

    bool operator==(const StLabelingData& other) const;
    bool operator!=(const StLabelingData& other) const { return !(*this == other); }

    // n labels: uNoOfLabels = n, uMaxLabel = n - 1; kept entries stay, new
    // ones are 0 / false. uDim is not touched.
    void Resize(std::uint32_t n);
    // Sets "no. of labels", "maximum label" and "dim".
    void GetValueMapGeneral(TELV::CValueMap& map) const;
    // Adds "Objects/<object key>/..." of one non-empty label (nothing for an
    // empty label or one beyond the record).
    void GetValueMapOfObject(std::uint32_t label, TELV::CValueMap& map) const;
    // The entries of one non-empty label as GetValueMapOfObject writes them
    // under its key, into a map of their own ("object", the pixel count,
    // "size", "offset", "on border"); false (nothing added) for an empty
    // label or one beyond the record. Throws for an unsupported dimension.
    bool FillObjectMap(std::uint32_t label, TELV::CValueMap& object) const;
    // The general entries and every non-empty label.
    operator TELV::CValueMap() const;
    // Fills the record from a labeling-data map. Refuses a negative maximum
    // label and an "Objects" map with fewer entries than labels before it
    // sizes anything.
    void Set(const TELV::CValueMap& map);

    // "object 007": the key of a label for a maximum label.
    static std::string ObjectKey(std::uint64_t label, std::uint64_t maxLabel);
};

// Otsu's threshold of a grey-value histogram (bin i = grey value i): the
// first bin t of the upper class that maximises the between-class variance
// of the split into bins below t and bins t and above; the smallest such t
// among equal variances, 0 when no split has two non-empty classes. Computed
// in single precision with every candidate's sums formed anew (quadratic in
// the number of bins).
class COtsu {
public:
    static std::uint64_t CalculateThreshold(const std::vector<std::uint32_t>& histogram);
};

class CExtractorLabelData {
public:
    // "Objects"
    static const char* KeyToLabelData();
    // Replaces the record by the labeling data of the image.
    static void Extract(const TELV::CImage& image, StLabelingData& data);
    // The same as a labeling-data map (the given map's contents are replaced).
    static void Extract(const TELV::CImage& image, TELV::CValueMap& map);
    // Stores the map among the image's features under "Objects".
    static void Extract(TELV::CImage& image);
};

}  // namespace Xelo
