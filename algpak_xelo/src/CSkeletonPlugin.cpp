#include "algpak_xelo/CSkeletonPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPhaseProgress.h"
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

// The thinning counts each of its sweeps anew, and how many sweeps it takes
// is known only at its end (each costs about the same: a scan of the whole
// volume). On one bar, sweep k ends at 1 - 2^(-k / h) of it, h a quarter of
// the largest extent: the sweeps grew with the extent on the workbench's
// thresholded ramp (215 on 240 x 180 x 60 voxels, 440 on 480 x 360 x 120,
// 740 on 800 x 600 x 200), which so end at about nine tenths of the bar. After
// the listed sweeps the bar stays just below its end.
std::vector<int> SweepEnds(const CImage& image) {
    const TELV::CSize& size = image.Size();
    std::int64_t largest = size.x;
    if (size.Dim() >= 2) largest = std::max<std::int64_t>(largest, size.y);
    if (size.Dim() >= 3) largest = std::max<std::int64_t>(largest, size.z);
    const double h = static_cast<double>(std::max<std::int64_t>(largest / 4, 4));
    constexpr int last = TELV::CPhaseProgress::c_nBar - 1;
    std::vector<int> ends;
    for (int k = 1; ends.empty() || ends.back() < last; ++k)
        ends.push_back(std::min(last, static_cast<int>(TELV::CPhaseProgress::c_nBar * (1.0 - std::exp2(-k / h)))));
    return ends;
}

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
    TELV::IProgress& run = Progress();
    run.Start(TELV::CPhaseProgress::c_nBar, "Thinning ...");
    TELV::CPhaseProgress sweeps(run, SweepEnds(*input));
    GuardedStep([&] {
        CSkeleton skeleton;
        skeleton.SetProgress(&sweeps);
        skeleton.Thin(*result, *input, n->id, surface, level);
    });
    sweeps.End();
    run.Finish();
    TELV::CZarnHeaderTools::SetAttributes(*result, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str());
    const std::string label = document->Entry("label", true)->String().String();
    AddDocument(data, TELV::CString(label.c_str()), std::move(result));
}

}  // namespace Xelo
