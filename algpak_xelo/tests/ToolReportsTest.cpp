// What each tool writes on the standard error stream for what it caught: the
// refusals of TestParameters and the failures of UpdateParameters (those of
// GetData are reported by every tool), and how a failure leaves it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "algpak_xelo/CAppendPlugin.h"
#include "algpak_xelo/CAutoCropPlugin.h"
#include "algpak_xelo/CCastingPlugin.h"
#include "algpak_xelo/CConvexHullPlugin.h"
#include "algpak_xelo/CCropPlugin.h"
#include "algpak_xelo/CEdtPlugin.h"
#include "algpak_xelo/CExtremaPlugin.h"
#include "algpak_xelo/CGeodeticPlugin.h"
#include "algpak_xelo/CHysteresisPlugin.h"
#include "algpak_xelo/CLabelQuasiFlatZonesPlugin.h"
#include "algpak_xelo/CLabelingReconstructPlugin.h"
#include "algpak_xelo/CMorphologyPlugin.h"
#include "algpak_xelo/CReStackPlugin.h"
#include "algpak_xelo/CShrinkPlugin.h"
#include "algpak_xelo/CSpreadingPlugin.h"
#include "algpak_xelo/CTextSaver.h"
#include "algpak_xelo/CToggleMappingFilterPlugin.h"
#include "algpak_xelo/CWatershedPlugin.h"
#include "RefusalProbe.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/StreamCapture.h"
#include "Xelo/Utils/CException.h"

namespace {

// A tool whose own step of UpdateParameters throws what the test hands it.
template <class Tool>
class CFailureProbe : public Tool {
public:
    std::function<void()> m_thrower;

protected:
    void OnParameters(const TELV::CValueMap&) override { m_thrower(); }
};

// refusals: TestParameters writes what it caught; updateFailures: a library
// failure of UpdateParameters is written and leaves as the core's exception
// (else it passes on as it is, without a line).
template <class Tool>
void ExpectReports(const std::string& plugin, bool refusals, bool updateFailures) {
    SCOPED_TRACE(plugin);
    const Xelo::CException xelo("ProbeOps.cpp", "Xelo::ProbeStep", 17, std::string("probe failure"));

    xelotest::CRefusalProbe<Tool> refusing;
    const auto r = xelotest::Refuse(refusing, xelo);
    EXPECT_FALSE(r.answer);
    EXPECT_EQ(r.err, refusals ? plugin + " caught an Xelo::CException \"" + xelo.what() + "\"\n" : "");

    CFailureProbe<Tool> failing;
    failing.m_thrower = [&] { throw xelo; };
    std::string left;
    const std::string err = telvtest::CaptureStderr([&] {
        try {
            failing.UpdateParameters(TELV::CValueMap());
            left = "nothing";
        } catch (const Xelo::CException& e) {
            left = std::string("Xelo: ") + e.what();
        } catch (const TELV::CException& e) {
            left = "TELV: " + telvtest::EntryText(e, "Function") + ": " + e.what();
        }
    });
    if (updateFailures) {
        EXPECT_EQ(err, plugin + " catches an Xelo::CException \"" + xelo.what() + "\"\n");
        EXPECT_EQ(left, "TELV: " + plugin + ": " + xelo.what());
    } else {
        EXPECT_EQ(err, "");
        EXPECT_EQ(left, std::string("Xelo: ") + xelo.what());
    }
}

}  // namespace

TEST(XeloToolReports, RefusalsAndParameterFailuresPerTool) {
    ExpectReports<Xelo::CAppendPlugin>("AppendPlugin", true, false);
    ExpectReports<Xelo::CAutoCropPlugin>("AutoCropPlugin", false, true);
    ExpectReports<Xelo::CCastingPlugin>("CastingPlugin", false, false);
    ExpectReports<Xelo::CConvexHullPlugin>("ConvexHullPlugin", true, false);
    ExpectReports<Xelo::CCropPlugin>("CropPlugin", false, true);
    ExpectReports<Xelo::CEdtPlugin>("EdtPlugin", true, true);
    ExpectReports<Xelo::CExtremaPlugin>("ExtremaPlugin", false, false);
    ExpectReports<Xelo::CGeodeticPlugin>("GeodeticPlugin", false, true);
    ExpectReports<Xelo::CHysteresisPlugin>("HysteresisPlugin", false, false);
    ExpectReports<Xelo::CLabelQuasiFlatZonesPlugin>("LabelQuasiFlatZonesPlugin", false, true);
    ExpectReports<Xelo::CLabelingReconstructPlugin>("LabelingReconstructPlugin", false, true);
    ExpectReports<Xelo::CMorphologyPlugin>("MorphologyPlugin", true, true);
    ExpectReports<Xelo::CReStackPlugin>("ReStackPlugin", false, true);
    ExpectReports<Xelo::CShrinkPlugin>("CShrinkPlugin", false, true);
    ExpectReports<Xelo::CSpreadingPlugin>("SpreadingPlugin", true, true);
    ExpectReports<Xelo::CTextSaver>("TextSaverPlugin", false, true);
    ExpectReports<Xelo::CToggleMappingFilterPlugin>("ToggleMappingFilterPlugin", true, true);
    ExpectReports<Xelo::CWatershedPlugin>("WatershedPlugin", false, true);
}
