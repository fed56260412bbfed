/*
 * Shrinks the focused image block by block and hands the smaller image on as a new document. The
 * run first settles two questions, whether the image is a volume and whether it carries a label
 * count, and these steer the steps after them: which factors count, median or mean, and the form
 * of the history and spacing. Zero factors and empty results are refused before the result image
 * is made. The pixel type then selects the element type of the shrinker, and at the end the
 * source's attributes are copied and adjusted to the coarser grid.
 */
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

// The policy comes in as a template without its element type, so that a caller names the policy
// and T apart and they are joined here only.
template <template <class> class Policy, class T>
void ShrinkWith(CImage& target, const CImage& source, std::int32_t fx, std::int32_t fy, std::int32_t fz,
                TELV::IProgress& progress) {
    // The casts need factors that are not negative, since -1 would turn into 4294967295.
    // OnParameters sees to that by resetting negative ones.
    CShrinker<Policy<T>> shrinker(static_cast<unsigned int>(fx), static_cast<unsigned int>(fy),
                                  static_cast<unsigned int>(fz));
    CImageShrinker::Transform(target, source, shrinker, &progress);
}

// Runs the shrinker of element type T with the median (label images) or the mean.
template <class T>
void Shrink(bool median, CImage& target, const CImage& source, std::int32_t fx, std::int32_t fy, std::int32_t fz,
            TELV::IProgress& progress) {
    // A mean would invent labels: a block of the labels 2, 2 and 8 has the mean 4, which none of
    // its pixels carries, while its median is 2.
    if (median)
        ShrinkWith<CShrinkByMedian, T>(target, source, fx, fy, fz, progress);
    else
        ShrinkWith<CShrinkByMean, T>(target, source, fx, fy, fz, progress);
}

// Builds the shrinker of element type T, whose constructor refuses a zero factor.
template <class T>
void RefuseZeroFactor(bool median, std::int32_t fx, std::int32_t fy, std::int32_t fz) {
    // The shrinker built from these is a temporary that transforms nothing; only the exception of
    // its constructor is wanted.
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
    // This test goes by Geometric::PixelTypes, whereas Run dispatches over ShrinkTypes, so a
    // change to one list needs a look at the other.
    return TELV::IsPixelTypeIn<Geometric::PixelTypes>(image->Type());
}

void CShrinkPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven()) return;
    // One negative factor discards the others too: (2, -1, 4) becomes (1, 1, 1). Zero is let
    // through here and refused in Run.
    if (m_factorX() < 0 || m_factorY() < 0 || m_factorZ() < 0) {
        for (TELV::TToolParam<std::int32_t>* f : {&m_factorX, &m_factorY, &m_factorZ}) f->Set(1);
        std::cerr << c_sName << "UpdateParameters(): Shrink does not accept negative parameters." << std::endl;
    }
}

void CShrinkPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    // The checks rely on Throw not returning, as the pointer is dereferenced right after.
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("The focused document holds no image.");
    const auto& type = source->Type();
    const bool volume = source->Size().Dim() == 3;
    std::uint64_t labels = 0;
    // The returned flag, not the count, marks a label image; the count itself is kept for the
    // result's attributes.
    const bool median = CZarnHeaderTools::GetNumberOfLabels(*source, labels);

    // A zero factor ends the run before any size is computed, with the
    // shrinker's own refusal (factor Z counts for volumes only here; for other
    // images the shrinker refuses it when it is built).
    if (m_factorX() == 0 || m_factorY() == 0 || (volume && m_factorZ() == 0)) {
        // The divisions below would be undefined for a zero factor. A pixel type outside
        // ShrinkTypes takes the fallback with std::uint8_t, so the refusal does not depend on the
        // type.
        TELV::DispatchPixelTypeOr<ShrinkTypes>(
            type,
            [&](auto tag) {
                RefuseZeroFactor<typename decltype(tag)::type>(median, m_factorX(), m_factorY(), m_factorZ());
            },
            [&] { RefuseZeroFactor<std::uint8_t>(median, m_factorX(), m_factorY(), m_factorZ()); });
    }
    const TELV::CSize& s = source->Size();
    // Whole-number division rounds down: an extent of 100 with the factor 3 gives 33.
    const TELV::CSize size = volume ? TELV::CSize(s.x / m_factorX(), s.y / m_factorY(), s.z / m_factorZ())
                                    : TELV::CSize(s.x / m_factorX(), s.y / m_factorY());
    // A result without a pixel (an axis shorter than its factor) is refused.
    if (size.x == 0 || size.y == 0 || (volume && size.z == 0)) {
        const auto text = [](std::int64_t v) { return std::to_string(v); };
        const std::string extents = volume ? text(s.x) + " x " + text(s.y) + " x " + text(s.z)
                                           : text(s.x) + " x " + text(s.y);
        const std::string factors = volume ? text(m_factorX()) + " x " + text(m_factorY()) + " x " + text(m_factorZ())
                                           : text(m_factorX()) + " x " + text(m_factorY());
        // Only the z factor empties a volume of one slice: say so.
        const bool oneSlice = volume && s.z == 1 && size.x > 0 && size.y > 0;
        // For example, 100 x 80 x 1 by 2 x 2 x 2 gives 50 x 40 x 0, and the message then adds the
        // hint about the single slice.
        Throw("Cannot shrink an image of " + extents + " pixels by the factors " + factors +
              ": the result would have no pixel" +
              (oneSlice ? " (the volume has one slice: a factor of 1 along z shrinks its plane)." : "."));
    }
    auto result = NewImage(type, size, TELV::CSize(0, 0, 0));

    TELV::DispatchPixelType<ShrinkTypes>(
        type,
        [&](auto tag) {
            // The tag carries the element type that belongs to the pixel type found at run time,
            // which makes it usable as a template argument.
            Shrink<typename decltype(tag)::type>(median, *result, *source, m_factorX(), m_factorY(), m_factorZ(),
                                                 Progress());
        },
        c_sName);

    const TELV::CString history =
        HistoryText(volume ? "Shrink({FactorX},{FactorY},{FactorZ})" : "Shrink({FactorX},{FactorY})", {});
    // The copy comes first because the calls after it adjust single entries of the copied
    // attributes.
    CZarnHeaderTools::SetAttributes(*result, source->Attributes());
    CZarnHeaderTools::AddToHistory(*result, history.c_str());
    if (median) CZarnHeaderTools::SetNumberOfLabels(*result, labels);
    double distance = 0.0;
    if (CZarnHeaderTools::GetMaxDistance(*source, distance)) CZarnHeaderTools::SetMaxDistance(*result, distance);
    // Averaging can narrow the range of values, so a float result gets its own minimum and maximum
    // instead of those of the source.
    if (type == TELV::IMAGE_GREY_F) Geometric::StoreOwnMinMax(*result);
    double sx = 1.0, sy = 1.0, sz = 1.0;
    const bool spaced = CZarnHeaderTools::GetSpacing(*source, sx, sy, sz);
    const double fx = m_factorX(), fy = m_factorY(), fz = m_factorZ();
    // Without a stored spacing each axis counts as 1, whatever the failed call left in the
    // variables, and the result's spacing equals the factors. With one, 0.5 and a factor of 4 give
    // 2.
    if (!spaced) sx = sy = sz = 1.0;
    if (volume)
        CZarnHeaderTools::SetSpacing(*result, sx * fx, sy * fy, sz * fz);
    else
        CZarnHeaderTools::SetSpacing(*result, sx * fx, sy * fy, 0.0);

    // The new document takes over the label of the source. The result is moved away in the next
    // call, so its attributes must be complete by now.
    const TELV::CString label = document->Entry(TELV::CValue_Key("label"), true)->String();
    AddDocument(data, label, std::move(result));
}

}  // namespace Xelo
