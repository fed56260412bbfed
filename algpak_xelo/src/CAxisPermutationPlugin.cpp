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

template <class T>
bool Permute(const std::string& name, CImage& output, const CImage& input) {
    using P = CCoordinateAxisPermutation<T>;
    struct StRow {
        const char* name;
        Operation<T> op;
    };
    static const StRow c_rows[] = {
        {"CounterClockwiseX", &P::RotationCountercwX}, {"ClockwiseX", &P::RotationClockwiseX},
        {"CounterClockwiseY", &P::RotationCountercwY}, {"ClockwiseY", &P::RotationClockwiseY},
        {"CounterClockwiseZ", &P::RotationCountercwZ}, {"ClockwiseZ", &P::RotationClockwiseZ},
        {"ReflectionXY", &P::ReflectionXYPlane},       {"ReflectionYZ", &P::ReflectionYZPlane},
        {"ReflectionXZ", &P::ReflectionXZPlane}};
    for (const StRow& row : c_rows)
        if (name == row.name) {
            (P().*row.op)(output, input);
            return true;
        }
    return false;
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
    return s.x <= s.y && (dim == 2 || s.y <= s.z);
}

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
    CZarnHeaderTools::SetAttributes(*output, input->Attributes());

    const bool done =
        TELV::DispatchSampleType<TELV::SampleTypeSet<bool, std::uint8_t, std::uint16_t, std::uint32_t, float>>(
            input->Type().CppTypeInfo(),
            [&](auto tag) { return Permute<typename decltype(tag)::type>(m_permutationType(), *output, *input); },
            [&]() -> bool { Throw("image type does not match"); });
    if (!done) Throw("function is not supported in CCoordinateAxisPermutation!");

    Geometric::CarryLabelsAndDistance(*input, *output);
    if (input->Type() == TELV::IMAGE_GREY_F) {
        TELV::CValueVector range;
        if (CZarnHeaderTools::GetMetaInfo(*input, CZarnHeaderTools::c_sMetaMinMax.c_str(), range))
            CZarnHeaderTools::SetMetaInfo(*output, CZarnHeaderTools::c_sMetaMinMax.c_str(), range);
    }
    const TELV::CString label = m_pFocusedDocument->Entry(TELV::CValue_Key("label"), true)->String();
    CZarnHeaderTools::AddToHistory(*output, HistoryText("{PermutationTypeS}", {}).c_str());
    AddDocument(data, label, std::move(output));
}

}  // namespace Xelo
