// Classification of skeleton voxels. Analyze gives every object voxel (value
// 1) of an IMAGE_BINARY_FG image a local code 11..18 from its 3 x 3 x 3
// neighbourhood in an IMAGE_GREY_8 image; Classify turns the codes into the
// classes 1..8, partly by the codes of the neighbours, and counts them:
//
//   1 isolated point, 2 inner point of arc, 3 edge point of arc,
//   4 junction point of arcs, 5 junction point of surface and arc,
//   6 inner point of surface, 7 edge point of surface,
//   8 junction point of surfaces.
//
// The counts grow with every Classify call.
#pragma once

#include <cstdint>
#include <deque>

namespace TELV {
class CImage;
}

namespace Xelo {

class CSkeletonAnalyzer {
public:
    struct CPointCounter {
        std::uint64_t m_nCount[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // class c at index c - 1
    };

    CSkeletonAnalyzer();
    CSkeletonAnalyzer(const CSkeletonAnalyzer& other);
    CSkeletonAnalyzer& operator=(const CSkeletonAnalyzer& other);
    ~CSkeletonAnalyzer();

    void Analyze(TELV::CImage& output, TELV::CImage& input);
    void Classify(TELV::CImage& image);
    CPointCounter Counter() const { return m_Counter; }

private:
    struct StPendingWrite {
        unsigned char* voxel;
        std::uint8_t value;
    };

    // Each takes the 27 neighbourhood bytes (0 or 1) of one voxel.
    static int CheckFaces(const std::uint8_t* nb, int& row);
    static std::uint8_t CheckCaseEight(const std::uint8_t* nb, int row);
    static std::uint8_t CheckCaseNine(const std::uint8_t* nb);
    static std::uint8_t ClassifyVoxel(const std::uint8_t* nb);

    CPointCounter m_Counter;
    std::deque<StPendingWrite> m_Pending;
};

}  // namespace Xelo
