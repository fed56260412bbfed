#include "algpak_xelo/CShrinkPlugin.h"

#include <iostream>
#include <memory>
#include <string>

#include "algpak_xelo/GeometricToolSteps.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/ImageShrinker.h"

namespace Xelo {

using TELV::CImage;
using TELV::CStringTools;
using TELV::CZarnHeaderTools;

namespace {

constexpr const char* c_sName = "CShrinkPlugin";

// The pixel types in the order they are compared, with the element type of
// their shrinker: boolean images go to the unsigned char shrinker, which
// refuses their element type.
using ShrinkTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                                       TELV::StPixelCase<TELV::IMAGE_BOOL, std::uint8_t>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_F, float>>;

template <template <class> class Policy, class T>
void ShrinkWith(CImage& target, const CImage& source, std::int32_t fx, std::int32_t fy, std::int32_t fz) {
    CShrinker<Policy<T>> shrinker(static_cast<unsigned int>(fx), static_cast<unsigned int>(fy),
                                  static_cast<unsigned int>(fz));
    CImageShrinker::Transform(target, source, shrinker);
}

// Runs the shrinker of element type T with the median (label images) or the mean.
template <class T>
void Shrink(bool median, CImage& target, const CImage& source, std::int32_t fx, std::int32_t fy, std::int32_t fz) {
    if (median)
        ShrinkWith<CShrinkByMedian, T>(target, source, fx, fy, fz);
    else
        ShrinkWith<CShrinkByMean, T>(target, source, fx, fy, fz);
}

// Builds the shrinker of element type T, whose constructor refuses a zero factor.
template <class T>
void RefuseZeroFactor(bool median, std::int32_t fx, std::int32_t fy, std::int32_t fz) {
    const auto x = static_cast<unsigned int>(fx), y = static_cast<unsigned int>(fy), z = static_cast<unsigned int>(fz);
    if (median)
        (void)CShrinker<CShrinkByMedian<T>>(x, y, z);
    else
        (void)CShrinker<CShrinkByMean<T>>(x, y, z);
}

}  // namespace

CShrinkPlugin::CShrinkPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES) {}
CShrinkPlugin::~CShrinkPlugin() = default;
void CShrinkPlugin::GetPluginSetup(TELV::CValueMap&) {}

bool CShrinkPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    return TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type());
}

void CShrinkPlugin::OnParameters(const TELV::CValueMap& data) {
    if (data.Entry(TELV::CValue_Key("input")) != nullptr) m_pFocusedDocument = FocusedDocumentOf(data);
    const TELV::CValue* entry = data.Entry(TELV::CValue_Key("parameters"));
    if (entry == nullptr) return;
    const TELV::CValueMap& p = *entry->Map();
    m_nFactorX = p.Entry(TELV::CValue_Key("FactorX"), true)->Long();
    m_nFactorY = p.Entry(TELV::CValue_Key("FactorY"), true)->Long();
    m_nFactorZ = p.Entry(TELV::CValue_Key("FactorZ"), true)->Long();
    if (m_nFactorX < 0 || m_nFactorY < 0 || m_nFactorZ < 0) {
        m_nFactorX = m_nFactorY = m_nFactorZ = 1;
        std::cerr << c_sName << "UpdateParameters(): Shrink does not accept negative parameters." << std::endl;
    }
}

void CShrinkPlugin::Run(TELV::CValueMap& data) {
    if (m_pFocusedDocument == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*m_pFocusedDocument);
    if (source == nullptr) Throw("The focused document holds no image.");
    const auto& type = source->Type();
    const bool volume = source->Size().Dim() == 3;
    std::uint64_t labels = 0;
    const bool median = CZarnHeaderTools::GetNumberOfLabels(*source, labels);

    // A zero factor ends the run before any size is computed, with the
    // shrinker's own refusal (factor Z counts for volumes only here; for other
    // images the shrinker refuses it when it is built).
    if (m_nFactorX == 0 || m_nFactorY == 0 || (volume && m_nFactorZ == 0)) {
        TELV::DispatchPixelTypeOr<ShrinkTypes>(
            type,
            [&](auto tag) {
                RefuseZeroFactor<typename decltype(tag)::type>(median, m_nFactorX, m_nFactorY, m_nFactorZ);
            },
            [&] { RefuseZeroFactor<std::uint8_t>(median, m_nFactorX, m_nFactorY, m_nFactorZ); });
    }
    const TELV::CSize& s = source->Size();
    const TELV::CSize size = volume ? TELV::CSize(s.x / m_nFactorX, s.y / m_nFactorY, s.z / m_nFactorZ)
                                    : TELV::CSize(s.x / m_nFactorX, s.y / m_nFactorY);
    auto result = NewImage(type, size, TELV::CSize(0, 0, 0));

    TELV::DispatchPixelType<ShrinkTypes>(
        type,
        [&](auto tag) {
            Shrink<typename decltype(tag)::type>(median, *result, *source, m_nFactorX, m_nFactorY, m_nFactorZ);
        },
        c_sName);

    std::string history = "Shrink(" + CStringTools::toString(m_nFactorX) + "," + CStringTools::toString(m_nFactorY);
    if (volume) history += "," + CStringTools::toString(m_nFactorZ);
    history += ")";
    CZarnHeaderTools::SetAttributes(*result, source->Attributes());
    CZarnHeaderTools::AddToHistory(*result, history.c_str());
    if (median) CZarnHeaderTools::SetNumberOfLabels(*result, labels);
    double distance = 0.0;
    if (CZarnHeaderTools::GetMaxDistance(*source, distance)) CZarnHeaderTools::SetMaxDistance(*result, distance);
    if (type == TELV::IMAGE_GREY_F) Geometric::StoreOwnMinMax(*result);
    double sx = 1.0, sy = 1.0, sz = 1.0;
    const bool spaced = CZarnHeaderTools::GetSpacing(*source, sx, sy, sz);
    const double fx = m_nFactorX, fy = m_nFactorY, fz = m_nFactorZ;
    if (!spaced) sx = sy = sz = 1.0;
    if (volume)
        CZarnHeaderTools::SetSpacing(*result, sx * fx, sy * fy, sz * fz);
    else
        CZarnHeaderTools::SetSpacing(*result, sx * fx, sy * fy, 0.0);

    const TELV::CString label = m_pFocusedDocument->Entry(TELV::CValue_Key("label"), true)->String();
    AddDocument(data, label, std::move(result));
}

}  // namespace Xelo
