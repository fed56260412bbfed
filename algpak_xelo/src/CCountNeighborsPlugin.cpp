/*
 * Counts, for each pixel, the neighbours that fulfil a relation and publishes the counts as a new
 * document. Run turns the neighbourhood's name into an index, lets Impl::CountNeighborsOf fill the
 * result for the image's dimension, and adds attributes and history before handing the image over.
 * Unknown names show up as a negative index or a false return, and both end in an error before a
 * document is added.
 */
#include "algpak_xelo/CCountNeighborsPlugin.h"

#include <cstdint>
#include <memory>
#include <string>

#include "algpak_xelo/CountNeighborsRun.h"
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

}  // namespace

CCountNeighborsPlugin::CCountNeighborsPlugin() : CXeloToolFrame(c_sName) {}
CCountNeighborsPlugin::~CCountNeighborsPlugin() = default;

bool CCountNeighborsPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    // Tests the same type list and dimensions that Run can handle; the two parameter texts are not
    // looked at here.
    return TELV::IsPixelTypeIn<Impl::CountedTypes>(image->Type()) && (dim == 2 || dim == 3);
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

    // The dimension is a template argument, so the run-time value has to choose between two
    // instantiations. The index was checked above; the relation is checked inside, and false means
    // that it is unknown.
    const bool known =
        dim == 3 ? Impl::CountNeighborsOf<3>(index, relation, *source, *result, c_sName, c_sDistinctName)
                 : Impl::CountNeighborsOf<2>(index, relation, *source, *result, c_sName, c_sDistinctName);
    if (!known) Throw("Unsupported relation type " + relation + ".");

    const TELV::CString history =
        HistoryText("PixelCount({n},{relation})", {{"n", NeighborhoodHistoryName(index, dim)}});
    TELV::CZarnHeaderTools::SetAttributes(*result, source->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str());
    AddDocument(data, TELV::CString(label.c_str()), std::move(result));
}

}  // namespace Xelo
