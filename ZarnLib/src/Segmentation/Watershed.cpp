/*
 * Turns a run-time neighbourhood id and pixel type into one compile-time instance of the flooding
 * and keeps its label count. The two constructors that take images do all their work through Run,
 * which validates the id and picks the neighbourhood type. Segment then picks the pixel type and
 * calls the flooding template, which writes the labels into the caller's output image.
 */
#include "ZarnSegmentation/Watershed.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "ZarnBase/ENeighborhood.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/WatershedTemplate.h"

namespace TELV {

CWatershed::CWatershed(const char* name, const IObject* parent) : CAlgorithm(name, parent) {}

CWatershed::CWatershed(IImage& out, const IImage& in, int neighborhood, const char* name, const IObject* parent)
    : CAlgorithm(name, parent) {
    // The null marker pointer selects automatic seeding; an exception from here leaves the caller
    // without an object.
    Run(out, in, nullptr, neighborhood);
}

CWatershed::CWatershed(IImage& out, const IImage& in, const IImage& markers, int neighborhood, const char* name,
                       const IObject* parent)
    : CAlgorithm(name, parent) {
    Run(out, in, &markers, neighborhood);
}

CWatershed::~CWatershed() = default;

void CWatershed::Run(IImage& out, const IImage& in, const IImage* markers, int neighborhood) {
    const char* const function = "TELV::CWatershed::CWatershed";
    // Built before the checks because two refusals share it: an id that is not valid, and a valid
    // one without a case in the switch.
    const std::string invalid = CString("Invalid neighborhood id '%1'=>'%2'.")
                                    .Arg(neighborhood, 0)
                                    .Arg(ENeighborhood::IdToString(neighborhood))
                                    .c_str();
    if (!ENeighborhood::IsValidId(neighborhood)) throw CException(TELV_EXLOC0(function), invalid.c_str());
    const int dim = static_cast<int>(in.Size().Dim());
    // Comes before the switch, so a valid but unsupported id of the wrong dimension is reported as
    // a mismatch, not as invalid.
    if (dim != ENeighborhood::Dim(neighborhood))
        throw CException(TELV_EXLOC0(function), CString("Dimension of input image ('%1') and neighborhood '%2' ('%3') do not match.")
                                                    .Arg(dim, 0)
                                                    .Arg(ENeighborhood::Dim(neighborhood), 0)
                                                    .Arg(ENeighborhood::IdToString(neighborhood))
                                                    .c_str());
    switch (neighborhood) {
        case ENeighborhood::N4: return Segment<CNeighborhood2dDiffN4>(out, in, markers);
        case ENeighborhood::N6_1: return Segment<CNeighborhood2dDiffN6_1>(out, in, markers);
        case ENeighborhood::N6_2: return Segment<CNeighborhood2dDiffN6_2>(out, in, markers);
        case ENeighborhood::N8: return Segment<CNeighborhood2dDiffN8>(out, in, markers);
        case ENeighborhood::N6: return Segment<CNeighborhood3dDiffN6>(out, in, markers);
        case ENeighborhood::N14_1: return Segment<CNeighborhood3dDiffN14_1>(out, in, markers);
        case ENeighborhood::N14_2: return Segment<CNeighborhood3dDiffN14_2>(out, in, markers);
        case ENeighborhood::N26: return Segment<CNeighborhood3dDiffN26>(out, in, markers);
        default: throw CException(TELV_EXLOC0(function), invalid.c_str());
    }
}

// Defined here and not in the header, so its instances can only come from the switch in Run.
template <class N>
void CWatershed::Segment(IImage& out, const IImage& in, const IImage* markers) {
    // Cleared first so that a throw below leaves 0; a cancelled flooding also returns 0.
    m_nLabels = 0;
    const IImage::CType& t = in.Type();
    CWatershedTemplate<N> flood;
    const CNoConstraint policy;
    // Both lambdas spell out their return type, since the refusing one only throws and would
    // otherwise deduce void.
    const std::uint32_t labels = DispatchPixelTypeOr<PixelTypes::GreyAndMask>(
        t,
        [&](auto tag) -> std::uint32_t {
            // Passing CNoConstraint selects the overload that floods without calling any
            // constraint hooks.
            return flood.template DoWatershed<typename decltype(tag)::type>(out, in, markers, policy, &Progress());
        },
        [&]() -> std::uint32_t {
            throw CException(TELV_EXLOC0("TELV::CWatershed::Segment"),
                             CString("Invalid image type '%1'.").Arg(t.ToString()).c_str());
        });
    m_nLabels = labels;
}

}  // namespace TELV
