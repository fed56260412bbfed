/*
 * Measures the geometric tortuosity of the focused binary image along its axes, stores the figures
 * as a feature of that same image and asks for a view of its attributes. FeaturePath names the
 * place where Run looks for an earlier result, so the costly count is skipped when one is there.
 * The view is requested either way.
 */
#include "algpak_xelo/CGeometricTortuosityPlugin.h"

#include <memory>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPhaseProgress.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Algorithm/Measurement/GeometricTortuosity.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "GeometricTortuosityPlugin";
constexpr const char* c_sFeature = "Geometric Tortuosity";
}  // namespace

CGeometricTortuosityPlugin::CGeometricTortuosityPlugin() : CXeloToolFrame(c_sName) {}
CGeometricTortuosityPlugin::~CGeometricTortuosityPlugin() = default;

const char* CGeometricTortuosityPlugin::FeaturePath() {
    // Built once and kept for the life of the program, so the returned pointer stays valid and
    // callers must not free it.
    static const std::string path = std::string(TELV::CZarnHeaderTools::c_sTagFeatures.c_str()) + "/" + c_sFeature;
    return path.c_str();
}

bool CGeometricTortuosityPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    const int dim = image->Size().Dim();
    return image->Type() == TELV::IMAGE_BINARY_FG && (dim == 2 || dim == 3);
}

void CGeometricTortuosityPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    CImage* image = ContentOf(*document);
    // A document without a binary image ends the run quietly, with no view requested, whereas a
    // missing document throws.
    if (image == nullptr || image->Type() != TELV::IMAGE_BINARY_FG) return;
    if (image->Attributes().Entry(FeaturePath()) == nullptr) {
        TELV::CValueMap features;
        // Each axis counts anew; they share one bar, a part each (the axes
        // of a 21 MB volume took about as long as one another).
        TELV::IProgress& run = Progress();
        run.Start(TELV::CPhaseProgress::c_nBar, "Geometric tortuosity ...");
        const int bar = TELV::CPhaseProgress::c_nBar;
        // End marks, not lengths, in whole numbers: a bar of 1000 would give 333, 666 and 1000.
        // Ending on bar itself lets the last axis take up the rounding.
        TELV::CPhaseProgress axes(run, image->Size().Dim() == 2 ? std::vector<int>{bar / 2, bar}
                                                                : std::vector<int>{bar / 3, 2 * bar / 3, bar});
        GuardedStep([&] {
            CGeometricTortuosity tortuosity;
            // tortuosity keeps a pointer to axes; it is local to the lambda and so is gone before
            // axes is.
            tortuosity.SetProgress(&axes);
            tortuosity.CGetTortuosityData(*image, CTriple<int>(3, 4, 5), features);
        });
        axes.End();
        run.Finish();
        // Written to the focused image, not to a copy. c_sFeature is also the last part of
        // FeaturePath, and the two must stay alike for the next run to find the result.
        TELV::CZarnHeaderTools::SetFeatures(*image, c_sFeature, features);
    }
    auto request = std::make_unique<TELV::CValueMap>();
    request->SetEntry("type", new TELV::CValueString("ImageAttributesView"));
    // The request carries the address of the focused document, not a copy of it.
    request->SetEntry("document", new TELV::CValuePointer<TELV::CValueMap>(document));
    auto create = std::make_unique<TELV::CValueVector>();
    // release gives up the unique_ptr's hold, so from here the vector's side has the request; the
    // same happens with create below.
    create->PushBack(request.release());
    data.SetEntry("output/views/create", create.release());
}

}  // namespace Xelo
