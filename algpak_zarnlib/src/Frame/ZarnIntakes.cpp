/*
 * Decides which focused images three tools take and prepares the settings they work with. The
 * declared parameters are members of the intake classes; the code here adds each tool's image
 * test, turns the direction text into an axis letter and requires the focused path before the
 * second image is read.
 */
#include "algpak_zarnlib/Frame/ZarnIntakes.h"

#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

using namespace TELV;

char NormaliseDirection(const std::string& text) {
    // Signed, so that bytes from 0x80 up count as negative and end as 'x' whether plain char is
    // signed or not.
    const signed char c = text.empty() ? 0 : static_cast<signed char>(text[0]);
    if (c < 'X') return 'x';
    // 'Y' (89) + 32 gives 'y' (121).
    if (c <= 'Z') return static_cast<char>(c + 32);
    return (c == 'x' || c == 'y' || c == 'z') ? static_cast<char>(c) : 'x';
}

CPartialDerivativeIntake::CPartialDerivativeIntake() : CZarnToolPlugin("PartialDerivativePlugin") {}
CPartialDerivativeIntake::~CPartialDerivativeIntake() = default;

bool CPartialDerivativeIntake::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_GREY_F && HasDimension(image, 2, 3);
}

CLinearDistanceTransformationIntake::CLinearDistanceTransformationIntake()
    : CZarnToolPlugin("LinearDistanceTransformationPlugin") {}
CLinearDistanceTransformationIntake::~CLinearDistanceTransformationIntake() = default;

bool CLinearDistanceTransformationIntake::AcceptsImage(const CImage& image) {
    return image.Type() == IMAGE_BINARY_FG;
}

// Works from m_direction and not from the map, so the declared parameter must already hold the new
// text.
void CLinearDistanceTransformationIntake::OnParameters(const CValueMap&) {
    m_cDirection = NormaliseDirection(m_direction());
}

CPointwiseRelationIntake::CPointwiseRelationIntake() : CZarnToolPlugin("PointwiseRelationPlugin") {}
CPointwiseRelationIntake::~CPointwiseRelationIntake() = default;

namespace {
using RelationTypes =
    PixelTypeSet<StPixelCase<IMAGE_BINARY_FG, std::uint8_t>, StPixelCase<IMAGE_GREY_8, std::uint8_t>,
                 StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_32, std::uint32_t>,
                 StPixelCase<IMAGE_GREY_F, float>, StPixelCase<IMAGE_COMPLEX_F, std::complex<float>>>;
}  // namespace

bool CPointwiseRelationIntake::AcceptsImage(const CImage& image) { return HasPixelTypeIn<RelationTypes>(image); }

bool CPointwiseRelationIntake::ReadsParameters(const CValueMap& data) {
    // The value found is dropped, as the lookup is made for its error; a map without "input"
    // passes unchecked.
    if (data.HasEntry(CValue_Key("input"))) data.Entry(CValue_Path(c_szFocusedPath), true);
    return true;
}

}  // namespace zarn
