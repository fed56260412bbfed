/*
 * Turns a run-time choice of mode, neighbourhood and pixel type into one compiled flooding call
 * and wraps the resulting labels in a new document. Init fixes the mode; Run later uses it to pick
 * the constraint, to shape the history text and to decide whether unreached voxels need clearing.
 * Run allocates a 32-bit label image, lets Flood fill it and passes it on for narrowing, with
 * cancellation checked between these passes.
 */
#include "algpak_xelo/CWatershedPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "algpak_xelo/LabelOutput.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Utils/XeloConstants.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "WatershedPlugin";
// This table and c_suffixes are both indexed by m_mode, and the case numbers in Run follow the
// same order. A new mode needs an entry in both, a case there and a higher loop bound in Init.
const char* const c_modes[4] = {"Normal", "NoOfVoxel", "MinGreyValue", "MinDepth"};
const char* const c_suffixes[4] = {"", ",area=", ",height=", ",depth="};

// Voxels that no accepted basin reached are handed out as 0, like the
// watershed lines: their 32-bit mark would collide with a real label in a
// narrowed result and lies outside the label count in any result. check()
// is called before every slice (it throws to stop).
template <class Check>
void ClearUnreached(CImage& labels, Check&& check) {
    // Missing axes get extent 1 and stride 0, so a 2-D image passes through the same triple loop
    // as a single slice. Strides count bytes because base is a byte pointer: with sx = 4, voxel x
    // = 3 starts at byte 12.
    const int dim = labels.Size().Dim();
    const std::int64_t X = labels.Size().x, Y = dim >= 2 ? labels.Size().y : 1, Z = dim >= 3 ? labels.Size().z : 1;
    const std::int64_t sx = labels.Stride().x, sy = dim >= 2 ? labels.Stride().y : 0, sz = dim >= 3 ? labels.Stride().z : 0;
    unsigned char* base = labels.Buffer().Ptr();
    for (std::int64_t z = 0; z < Z; ++z) {
        check();
        for (std::int64_t y = 0; y < Y; ++y)
            for (std::int64_t x = 0; x < X; ++x) {
                auto* v = reinterpret_cast<std::uint32_t*>(base + x * sx + y * sy + z * sz);
                // The mark is taken from the N6 instantiation whichever neighbourhood did the
                // flooding, so LabelMask has to be the same in every CWatershed<N>.
                if (*v == CWatershed<CNeighborhood3dDiffN6>::LabelMask) *v = 0;
            }
    }
}

template <class N, class K>
std::uint32_t Flood(CImage& labels, const CImage& input, K& constraint, TELV::IProgress& progress) {
    using Samples = TELV::SampleTypeSet<std::uint8_t, std::uint16_t>;
    // The input's element type selects the template argument here. A type outside Samples ends in
    // the exception below, so Run does not depend on AcceptsParameters having been asked first.
    return TELV::DispatchSampleType<Samples>(
        input.Type().CppTypeInfo(),
        [&](auto tag) {
            CWatershed<N> watershed;
            watershed.SetProgress(&progress);
            return watershed.template DoWatershed<typename decltype(tag)::type>(labels, input, constraint);
        },
        []() -> std::uint32_t { throw TELV::CException(c_sName, "Image type not supported", nullptr); });
}
}  // namespace

CWatershedPlugin::CWatershedPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CWatershedPlugin::~CWatershedPlugin() = default;

void CWatershedPlugin::Init(const void*, const TELV::CValueMap& params) {
    ResetState();
    // Set before the lookup, so a missing or unknown "sType" leaves mode 0, while "MinDepth" gives
    // 3.
    m_mode = 0;
    if (const TELV::CValue* type = params.Entry("sType")) {
        const std::string text = type->String().String();
        for (std::int32_t i = 0; i < 4; ++i)
            if (text == c_modes[i]) m_mode = i;
    }
}

void CWatershedPlugin::DeleteData() { Init(nullptr, TELV::CValueMap()); }

// The neighbourhood is not looked at here, so Run can still throw "Neighborhood not supported" for
// an image that was accepted.
bool CWatershedPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const auto& t = image->Type();
    const int dim = image->Size().Dim();
    return (t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_GREY_8 || t == TELV::IMAGE_GREY_16) &&
           (dim == 2 || dim == 3);
}

void CWatershedPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    auto labels = NewImage(TELV::IMAGE_GREY_32, input->Size(), TELV::CSize(0, 0, 0));
    const int dim = input->Size().Dim();
    const int index = NeighborhoodIndex(m_neighborhood());
    // For an image that is neither 2-D nor 3-D the dimension error wins, even when index is
    // negative as well.
    if (dim == 3) {
        if (index < 0) Throw("Neighborhood not supported");
    } else if (dim != 2) {
        Throw("Image Dimension not supported");
    } else if (index < 0) {
        Throw("Neighborhood not supported");
    }
    // The conversion wraps for negative values: -1 would become 4294967295. The same n goes to the
    // constraint and into the history.
    const std::uint32_t n = static_cast<std::uint32_t>(m_n());

    std::uint32_t basins = 0;
    // The tag carries the neighbourhood as a type, so the flooding is compiled separately for it.
    // The basin count comes back through the captured reference, and the constrained modes build a
    // fresh constraint object because Flood takes it by non-const reference.
    WithNeighborhood(index, dim, [&](auto tag) {
        using N = typename decltype(tag)::type;
        switch (m_mode) {
            case 1: {
                CAreaConstraint area;
                area.n = n;
                basins = Flood<N>(*labels, *input, area, Progress());
                break;
            }
            case 2: {
                CHeightConstraint height;
                height.n = n;
                basins = Flood<N>(*labels, *input, height, Progress());
                break;
            }
            case 3: {
                CDepthConstraint depth;
                depth.n = n;
                basins = Flood<N>(*labels, *input, depth, Progress());
                break;
            }
            default: basins = Flood<N>(*labels, *input, NullConstraint, Progress()); break;
        }
    });
    // The plain format leaves out the constraint fields although their values are supplied either
    // way. Mode 3 with n = 5 puts ",depth=5" after the neighbourhood name.
    const std::string history =
        HistoryText(m_mode != 0 ? "Wsh({n}{constraint}{nParameter})<{basins}>" : "Wsh({n})<{basins}>",
                    {{"n", NeighborhoodHistoryName(index, dim)},
                     {"constraint", c_suffixes[m_mode]},
                     {"nParameter", std::to_string(n).c_str()},
                     {"basins", std::to_string(basins).c_str()}})
            .Str();
    // A cancel that came after the flooding's last question still drops the
    // result before the passes over every voxel that hand it out.
    ThrowIfCancelled();
    // The pass reads 32-bit voxels, so it has to run before FinishLabelImage takes the image over
    // and narrows it.
    if (m_mode != 0) ClearUnreached(*labels, [&] { ThrowIfCancelled(); });
    ThrowIfCancelled();
    auto output = FinishLabelImage(std::move(labels), basins, *input, history);
    // There is no fallback text here, unlike in PublishImage: the focused document must have a
    // "label" entry.
    const std::string label = document->Entry("label", true)->String().String();
    AddDocument(data, TELV::CString(label.c_str()), std::move(output));
}

}  // namespace Xelo
