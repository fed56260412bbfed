#include "algpak_xelo/CCountNeighborsPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "algpak_xelo/NeighborCount.h"
#include "algpak_xelo/NeighborhoodChoice.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "CountNeighbors";
constexpr const char* c_sDistinctName = "CountNumberOfDifferectGrayvalues";

// The pixel types counted; a binary image is read as 8-bit values.
using CountedTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                                        TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                        TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                        TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>>;

template <class T>
struct TRelationTag {
    using type = T;
};

// Calls f with the relation's tag; -1 names "countvalues"; false for an unknown text.
template <class F>
bool WithRelation(const std::string& relation, F&& f) {
    if (relation == "equal") f(TRelationTag<RelEqual>{});
    else if (relation == "notequal") f(TRelationTag<RelNotEqual>{});
    else if (relation == "lower") f(TRelationTag<RelLower>{});
    else if (relation == "lowerequal") f(TRelationTag<RelLowerEqual>{});
    else if (relation == "greater") f(TRelationTag<RelGreater>{});
    else if (relation == "greaterequal") f(TRelationTag<RelGreaterEqual>{});
    else if (relation == "countvalues") f(TRelationTag<void>{});
    else return false;
    return true;
}

}  // namespace

CCountNeighborsPlugin::CCountNeighborsPlugin() : CXeloToolFrame(c_sName) {}
CCountNeighborsPlugin::~CCountNeighborsPlugin() = default;

bool CCountNeighborsPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    return TELV::IsPixelTypeIn<CountedTypes>(image->Type()) && (dim == 2 || dim == 3);
}

void CCountNeighborsPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const std::string neighborhood = m_neighborhood();
    const std::string relation = m_relation();
    const std::string label = document->Entry("label", true)->String().String();
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    auto result = NewImage(TELV::IMAGE_GREY_8, source->Size(), TELV::CSize(0, 0, 0));

    const int dim = source->Size().Dim();
    if (dim != 2 && dim != 3) Throw("Image Dimension " + std::to_string(dim) + " not supported");
    const int index = NeighborhoodIndex(neighborhood);
    if (index < 0) Throw(dim == 3 ? std::string("Neighborhood not supported")
                                  : "Neighborhood " + neighborhood + " not supported");

    WithNeighborhood(index, dim, [&](auto ntag) {
        using N = typename decltype(ntag)::type;
        const bool known = WithRelation(relation, [&](auto rtag) {
            using Rel = typename decltype(rtag)::type;
            const char* function = std::is_void_v<Rel> ? c_sDistinctName : c_sName;
            TELV::DispatchPixelTypeOr<CountedTypes>(
                source->Type(),
                [&](auto ttag) {
                    using T = typename decltype(ttag)::type;
                    if constexpr (std::is_void_v<Rel>) CountDistinctImpl<N, T>(*source, *result);
                    else CountNeighborsImpl<N, T, Rel>(*source, *result);
                },
                [&]() {
                    throw TELV::CException(
                        function, ("Unsupported image type " + std::string(source->Type().ToString()) + ".").c_str(),
                        nullptr);
                });
        });
        if (!known) Throw("Unsupported relation type " + relation + ".");
    });

    const TELV::CString history =
        HistoryText("PixelCount({n},{relation})", {{"n", NeighborhoodHistoryName(index, dim)}});
    TELV::CZarnHeaderTools::SetAttributes(*result, source->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str());
    AddDocument(data, TELV::CString(label.c_str()), std::move(result));
}

}  // namespace Xelo
