/*
 * Turns the focused image about an axis, or exchanges two of its axes, as named by a parameter,
 * and adds the result as a new document. OnParameters remembers the focused document, which Run
 * then works on. Run picks the sample type, and Permute looks up the name in a table that gives
 * both the operation to call and the resulting order of the axes. That order then drives the
 * rearrangement of the spacing and offset, so the pixels and their attributes stay in step.
 */
#include "algpak_xelo/CAxisPermutationPlugin.h"

#include <iostream>
#include <memory>

#include "algpak_xelo/GeometricToolSteps.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/CoordinateAxisPermutation.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "AxisPermutationPlugin";

// The nine names in the order they are compared, with their operations.
template <class T>
using Operation = void (CCoordinateAxisPermutation<T>::*)(CImage&, const CImage&) const;

// The input axis that each output axis is (x, y, z), by the axes a turn or
// an exchange leaves in place.
constexpr int c_aboutZ[3] = {1, 0, 2}, c_aboutX[3] = {0, 2, 1}, c_aboutY[3] = {2, 1, 0};

// Runs the named operation; null for an unknown name, else the axes of the
// output as input axes.
using Axes = const int (*)[3];

// Compares the name exactly, upper and lower case included, and calls the matching member function
// on a temporary object. The pixels are already written to output when the axes come back.
template <class T>
Axes Permute(const std::string& name, CImage& output, const CImage& input) {
    using P = CCoordinateAxisPermutation<T>;
    struct StRow {
        const char* name;
        Operation<T> op;
        Axes axes;
    };
    // Each row ties an operation to its axis order, and the two must agree or the attributes end
    // up on the wrong axes. Both directions of a turn share one order, since they differ in
    // direction and not in which axes change places. With c_aboutZ {1, 0, 2}, spacings of (1, 2,
    // 3) become (2, 1, 3). The axes point to constants of the namespace, so the returned pointer
    // stays valid.
    static const StRow c_rows[] = {
        {"CounterClockwiseX", &P::RotationCountercwX, &c_aboutX}, {"ClockwiseX", &P::RotationClockwiseX, &c_aboutX},
        {"CounterClockwiseY", &P::RotationCountercwY, &c_aboutY}, {"ClockwiseY", &P::RotationClockwiseY, &c_aboutY},
        {"CounterClockwiseZ", &P::RotationCountercwZ, &c_aboutZ}, {"ClockwiseZ", &P::RotationClockwiseZ, &c_aboutZ},
        {"ReflectionXY", &P::ReflectionXYPlane, &c_aboutZ},       {"ReflectionYZ", &P::ReflectionYZPlane, &c_aboutX},
        {"ReflectionXZ", &P::ReflectionXZPlane, &c_aboutY}};
    for (const StRow& row : c_rows)
        if (name == row.name) {
            (P().*row.op)(output, input);
            return row.axes;
        }
    // No row matched: no operation was called and output holds no result.
    return nullptr;
}

}  // namespace

CAxisPermutationPlugin::CAxisPermutationPlugin() : CXeloToolFrame(c_sName) {}
CAxisPermutationPlugin::~CAxisPermutationPlugin() = default;

bool CAxisPermutationPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    if (!TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type())) return false;
    const int dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const TELV::CSize& s = image->Stride();
    // Takes images whose strides do not decrease from x to y to z, that is, with x stored fastest.
    // The z stride does not matter for a 2-D image.
    return s.x <= s.y && (dim == 2 || s.y <= s.z);
}

// The document is replaced only when the data has an "input" entry; otherwise the one from an
// earlier call stays in use. A permutation type that was given but not taken is reported on the
// console and does not stop the tool here.
void CAxisPermutationPlugin::OnParameters(const TELV::CValueMap& data) {
    if (data.Entry(TELV::CValue_Key("input")) != nullptr) m_pFocusedDocument = FocusedDocumentOf(data);
    if (m_permutationType.Given() && !m_permutationType.Taken())
        std::cout << "error in " << c_sName << "::UpdateParameters() " << std::endl;
}

void CAxisPermutationPlugin::Run(TELV::CValueMap& data) {
    if (m_pFocusedDocument == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*m_pFocusedDocument);
    if (input == nullptr) Throw("The focused document holds no image.");
    auto output = std::make_unique<CImage>(input->Type(), input->Size(), input->Stride());
    // Must precede PermuteAxisAttributes, or the input's spacing and offset would overwrite the
    // rearranged ones.
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());

    // The choice goes by the C++ sample type, so pixel types that share one use the same
    // instantiation. The fallback spells out its return type because a lambda that only throws
    // would deduce void.
    const Axes axes =
        TELV::DispatchSampleType<TELV::SampleTypeSet<bool, std::uint8_t, std::uint16_t, std::uint32_t, float>>(
            input->Type().CppTypeInfo(),
            [&](auto tag) { return Permute<typename decltype(tag)::type>(m_permutationType(), *output, *input); },
            [&]() -> Axes { Throw("image type does not match"); });
    // Has to stand before the axes are dereferenced; an unknown name ends here with no document
    // added.
    if (axes == nullptr) Throw("function is not supported in CCoordinateAxisPermutation!");
    // The spacing and the offset travel with their axes: a copy would give
    // a turned axis the length of another.
    Geometric::PermuteAxisAttributes(*input, *output, *axes);

    Geometric::CarryLabelsAndDistance(*input, *output);
    // Moving pixels changes no values, so a stored range is carried over as it is instead of being
    // measured again. An input without one gives the output none.
    if (input->Type() == TELV::IMAGE_GREY_F) {
        TELV::CValueVector range;
        if (CZarnHeaderTools::GetMetaInfo(*input, CZarnHeaderTools::c_sMetaMinMax.c_str(), range))
            CZarnHeaderTools::SetMetaInfo(*output, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
    }
    // The new document takes the label of the focused one.
    const TELV::CString label = m_pFocusedDocument->Entry(TELV::CValue_Key("label"), true)->String();
    CZarnHeaderTools::AddToHistory(*output, HistoryText("{PermutationTypeS}", {}).c_str());
    AddDocument(data, label, std::move(output));
}

}  // namespace Xelo
