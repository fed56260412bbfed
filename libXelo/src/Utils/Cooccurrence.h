// Grey-level co-occurrence matrices of 1-D, 2-D and 3-D grey or label images
// and the thirteen Haralick texture features derived from them.
//
// For a displacement d the matrix counts, for every pixel p with p + d inside
// the image, the pair (level at p, level at p + d); it is not symmetrised.
// There are N levels: 256, or in label mode (labels requested and the image
// carries an integer number of labels) that number when it is above 255.
// Levels are value / w truncated: w = 1 in label mode, otherwise 1, 256 and
// 2^24 for 8-, 16- and 32-bit images. The features normalise the counts by
// the number of pairs; their means are divided by N and contrast, variance and
// difference variance by N twice, as the definitions here fix.
//
//   TELV::CImage* matrices = nullptr;
//   { Xelo::CCooccurrence all(matrices, image, false); }   // 13 (3-D), 4 or 1 directions
//   std::unique_ptr<TELV::CImage> owned(matrices);         // (directions, N, N), 32-bit;
//   // image features "Haralick" of the last direction on the matrix image
//
//   Xelo::CTriple<std::int32_t> d(1, 0, 0);
//   TELV::CValueMap features;
//   Xelo::CCooccurrence(image, &d, &features, false);       // one displacement
//
// All work is done in the constructors (Xelo::CException on failure). A level
// at or above N (a label beyond the attribute's number of labels) is refused,
// and so are levels whose matrices would not fit into memory; the counting
// core is shared with the Zarn co-occurrence (korlib2algo).
#pragma once

#include <cstdint>
#include <vector>

#include "korlib2algo/Measurement/Cooccurrence.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/Triple.h"

namespace TELV {
class IProgress;
}

namespace Xelo {

class CCooccurrence {
public:
    // The matrices of all standard directions into a new image owned by the
    // caller (set before the type checks); the features of each direction
    // into its "Haralick" feature entry, the last one staying. The progress
    // sink (may be null) gets one step per direction; a cancel is seen at
    // each and throws TELV::CException (the caller still owns the matrices).
    CCooccurrence(TELV::CImage*& matrix, const TELV::CImage& input, bool useLabels,
                  TELV::IProgress* progress = nullptr);
    // The features of one displacement into the map.
    CCooccurrence(const TELV::CImage& input, const CTriple<std::int32_t>* d, TELV::CValueMap* features, bool useLabels);
    // The matrix of one displacement into the caller's (1, N, N) 32-bit image.
    CCooccurrence(TELV::CImage& matrix, const TELV::CImage& input, const CTriple<std::int32_t>* d, bool useLabels);
    // Both.
    CCooccurrence(TELV::CImage& matrix, const TELV::CImage& input, const CTriple<std::int32_t>* d,
                  TELV::CValueMap* features, bool useLabels);
    CCooccurrence(const CCooccurrence& other) = default;
    CCooccurrence& operator=(const CCooccurrence&) = delete;
    ~CCooccurrence();

    // The directions of the all-directions constructor, in index order.
    static const std::int32_t c_Directions[13][3];

    std::int32_t Levels() const { return m_nLevels; }
    bool LabelMode() const { return m_bLabelMode; }
    // counts[i][j] of the last displacement.
    std::uint32_t Count(std::int32_t i, std::int32_t j) const {
        return m_Counts[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_nLevels) + static_cast<std::size_t>(j)];
    }

private:
    static bool IsLabelImage(const TELV::IImage& image);
    static std::int32_t GetLabelCount(const TELV::IImage& image);
    void Init(const TELV::CImage& input, bool useLabels);
    void ProcessMatrix(const TELV::CImage& input, const CTriple<std::int32_t>* d);
    void PrepareArrays(double pairs);
    void ProcessMap(TELV::CValueMap* features) const;
    void DataToImage(TELV::CImage& matrix, std::int32_t index) const;
    void DataToImage(TELV::CImage& matrix) const { DataToImage(matrix, 0); }
    static double NumberOfPairs(const TELV::CImage& input, const CTriple<std::int32_t>* d);
    void CheckMatrixImage(const TELV::CImage& matrix, std::int64_t directions) const;

    bool m_bLabelMode = false;
    std::int32_t m_nLevels = 256;
    std::vector<std::uint32_t> m_Counts;
    // P, the sum and difference distributions, the marginals and the means.
    TELV::Algo::StCooccurrenceDistributions m_Distributions;
};

}  // namespace Xelo
