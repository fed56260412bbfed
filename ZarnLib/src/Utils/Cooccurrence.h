// Grey-level co-occurrence matrices of 2-D and 3-D grey images and the
// Haralick texture features derived from them.
//
// Pixels are reduced to 256 levels (8-bit: the value, 16-bit: value / 256,
// 32-bit: the top 8 bits). K(i, j) counts the pairs (p, p + offset) with
// levels i and j, both inside the image; the matrix is not symmetrised. The
// means used by the features are divided by 256 and several features carry
// the fixed divisors 65536, 511 and 511^2: these are part of the definitions.
#pragma once

#include <cstdint>
#include <vector>

#include "ZarnBase/CAlgorithm.h"
#include "korlib2algo/Measurement/Cooccurrence.h"
#include "ZarnBase/CTriple.h"
#include "korlib2image/Image/IImage.h"

namespace TELV {

class CValueMap;

class CCooccurrence : public CAlgorithm {
public:
    static const std::int64_t m_cGreyLevels = 256;

    explicit CCooccurrence(const char* name = nullptr, const IObject* parent = nullptr);
    ~CCooccurrence() override;
    // Objects hold large working arrays; they are not copied.
    CCooccurrence(const CCooccurrence&) = delete;
    CCooccurrence& operator=(const CCooccurrence&) = delete;

    // The count matrix to out (IMAGE_GREY_32, 1 x 256 x 256; K(i, j) at (0, i, j)).
    void ComputeMatrix(IImage& out, const IImage& in, CTriple<std::int32_t>* offset);
    // The matrices of the standard offsets (13 in 3-D, 4 in 2-D) into the
    // layers of out (n x 256 x 256). Inputs IMAGE_GREY_8 or IMAGE_GREY_16.
    void ComputeMatrixAllDirections(IImage& out, const IImage& in);
    // The thirteen features into features.
    void ComputeFeatures(const IImage& in, CTriple<std::int32_t>* offset, CValueMap* features);
    void ComputeMatrixAndFeatures(IImage& out, const IImage& in, CTriple<std::int32_t>* offset,
                                  CValueMap* features);

    // The count matrix of the last computation, row i, column j.
    std::uint32_t Count(int i, int j) const { return m_counts[static_cast<std::size_t>(i) * 256 + j]; }

private:
    void ProcessMatrix(const IImage& in, const CTriple<std::int32_t>& offset);
    void PrepareArrays(double n);
    void ProcessMap(CValueMap* features) const;
    void DataToImage(IImage& out, std::int64_t layer = 0) const;
    double PairCount(const IImage& in, const CTriple<std::int32_t>& offset) const;
    void CheckOutput(const IImage& out, std::int64_t layers, const char* function) const;

    std::vector<std::uint32_t> m_counts;  // 256 x 256
    // The normalised matrix, its marginals, sum and difference distributions.
    Algo::StCooccurrenceDistributions m_dist;
};

}  // namespace TELV
