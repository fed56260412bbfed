// Morphology over line-segment structuring elements, in place on an image:
// erosion, dilation, opening, closure, top hats, algebraic opening and
// closure, mean and binomial smoothing, the gradient and a self-test of the
// line passes. Accepted edge treatments: 4 ("plus sampling") and 6
// ("reflective double edge"); both reflect every line at its ends with the
// end pixel repeated. Pixel types: IMAGE_BOOL, IMAGE_BINARY_FG, IMAGE_GREY_8,
// IMAGE_GREY_16, IMAGE_GREY_32 and IMAGE_GREY_F.
//
// Progress: with a sink (SetProgress) erosion, dilation, opening and closure
// report one step per 2^20 pixels of each line pass (Start with the run's
// total) and are asked for a cancel at each step; a cancel throws
// TELV::CException("The run was cancelled.") and leaves the image partly
// filtered. The composed operations report the operations they are made of.
//
// After a successful operation m_sDescription holds its word ("Erosion ",
// "Dilation ", ...) followed by the element's description.
#pragma once

#include <string>

#include "Xelo/Algorithm/Morphology/StructElement.h"

namespace TELV {
class CImage;
class IProgress;
}

namespace Xelo {

class CMorphology {
public:
    CMorphology();
    CMorphology(const CMorphology& other);
    CMorphology& operator=(const CMorphology& other);
    ~CMorphology();

    void CheckMorphologyParameters(TELV::CImage& image, const CStructElement& element, int edgeTreatment) const;

    // The sink of the runs' steps (null: none; not owned).
    void SetProgress(TELV::IProgress* progress) { m_pProgress = progress; }

    void Erosion(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void Dilation(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void Opening(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void Closure(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void WhiteTopHat(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void BlackTopHat(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void OpeningAlgeb(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void ClosureAlgeb(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void Mean(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void Binomial(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    void MorphGradient(TELV::CImage& image, const CStructElement& element, int edgeTreatment);
    // Overwrites the image with test patterns and prints per direction
    // whether every pixel was visited once and the buffer held the line.
    void TestMorphology(TELV::CImage& image, const CStructElement& element, int edgeTreatment);

    std::string m_sDescription;

private:
    TELV::IProgress* m_pProgress = nullptr;
};

}  // namespace Xelo
