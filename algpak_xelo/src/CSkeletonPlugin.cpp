#include "algpak_xelo/CSkeletonPlugin.h"

#include <memory>
#include <string>

#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Transformation/Skeleton.h"

namespace Xelo {

using TELV::CImage;

namespace {

constexpr const char* c_sName = "SkeletonPlugin";

struct StNeighborhood {
    const char* keyword;
    const char* history;
    int id;
};
constexpr StNeighborhood c_neighborhoods[] = {
    {"Neigh_6", "N6,", 0}, {"Neigh_14_1", "N14-1,", 3}, {"Neigh_14_2", "N14-2,", 6}, {"Neigh_26", "N26,", 9}};

}  // namespace

CSkeletonPlugin::CSkeletonPlugin() : CXeloToolFrame(c_sName) {}
CSkeletonPlugin::~CSkeletonPlugin() = default;

bool CSkeletonPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    return image != nullptr && image->Type() == TELV::IMAGE_BINARY_FG;
}

void CSkeletonPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    CImage* input = ContentOf(*document);
    if (input == nullptr) Throw("Document contained no image.");
    const StNeighborhood* n = nullptr;
    for (const auto& c : c_neighborhoods)
        if (m_neighborhood() == c.keyword) n = &c;
    if (n == nullptr) Throw("Neighborhood not supported");
    const bool surface = m_type() != "axis";
    const std::string branching = m_branching();
    const unsigned level = branching == "high" ? 2 : (branching == "low" ? 0 : 1);
    const TELV::CString history =
        HistoryText("Skeleton({n}{kind},{branching})", {{"n", n->history},
                                                        {"kind", surface ? "surface" : "axis"},
                                                        {"branching", level == 2 ? "high" : (level == 0 ? "low" : "medium")}});

    auto result = std::make_unique<CImage>(input->Type(), input->Size(), input->Stride());
    GuardedStep([&] {
        CSkeleton skeleton;
        skeleton.SetProgress(&Progress());
        skeleton.Thin(*result, *input, n->id, surface, level);
    });
    TELV::CZarnHeaderTools::SetAttributes(*result, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str());
    const std::string label = document->Entry("label", true)->String().String();
    AddDocument(data, TELV::CString(label.c_str()), std::move(result));
}

}  // namespace Xelo
