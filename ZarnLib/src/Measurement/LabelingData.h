// The labeling data of a label image (pixel values are labels, 0 the
// background): per label value the pixel count, the bounding box (first
// coordinate plus the image's offset attribute, and extent) and whether the
// box touches the image border; the dimension, the number of label values
// that occur and the largest label value.
//
//   TELV::StLabelingData data;
//   TELV::CExtractorLabelData::Extract(labelImage, data);   // one pass over the pixels
//   TELV::CValueMap m = data;                                // "no. of labels", ..., "Objects/object 007/size/x"
//   data.Set(m);                                             // and back
//
// The extraction needs the label content type and a label count in the
// image's attributes (CZarnHeaderTools::SetNumberOfLabels), takes 8-bit,
// 16-bit and 32-bit labels, and grows the record when a pixel value is not
// below the declared count. A declared count or pixel value that would make
// the record much larger than the image (more slots than max(pixels + 1,
// 2^20)) is refused before anything is allocated for it, and a failed
// extraction leaves the caller's record, map or attributes as they were.
// Object names are "object" and the label zero-padded to the digits of the
// largest label ("object 007"); the background's "object" entry reads
// "Background". Integers in the map are 32-bit (low 32 bits of the counts).
#pragma once

#include <cstdint>
#include <vector>

namespace TELV {

class CImage;
class CValueMap;

struct StLabelingData {
    std::uint32_t nDim = 0;
    std::uint32_t nNoOfLabels = 0;
    std::uint32_t nMaxLabel = 0;
    std::vector<std::uint64_t> vNoOfVoxels;
    std::vector<std::int64_t> vBoxSizeX, vBoxSizeY, vBoxSizeZ;
    std::vector<std::int64_t> vBoxOffsetX, vBoxOffsetY, vBoxOffsetZ;
    std::vector<bool> vOnBorder;

    StLabelingData() = default;
    StLabelingData(const StLabelingData&) = default;
    StLabelingData& operator=(const StLabelingData&) = default;
    ~StLabelingData() = default;

    bool operator==(const StLabelingData& other) const;
    bool operator!=(const StLabelingData& other) const { return !(*this == other); }
    // n slots (n >= 1), nNoOfLabels n, nMaxLabel n - 1; kept slots keep their values.
    void Resize(std::uint32_t n);
    void GetValueMapGeneral(CValueMap& map) const;
    void GetValueMapOfObject(std::uint32_t label, CValueMap& map) const;
    operator CValueMap() const;
    void Set(const CValueMap& map);
};

class CExtractorLabelData {
public:
    CExtractorLabelData& operator=(const CExtractorLabelData&) { return *this; }
    static const char* KeyToLabelData();
    static void Extract(const CImage& image, StLabelingData& data);
    static void Extract(const CImage& image, CValueMap& map);
    static void Extract(CImage& image);
};

}  // namespace TELV
