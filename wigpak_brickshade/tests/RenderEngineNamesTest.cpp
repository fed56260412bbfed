/*
 * Checks how engine and classification values turn into names and back, which exceptions bad input
 * raises, and which engine is chosen automatically. The name tests walk through the numeric values
 * in order, so they pin the numbers as well as the spellings. The failure test sends its calls
 * through one helper that turns a thrown exception into comparable text. The selection test works
 * on the list behind GetSupportedEngines(), which outlives a test, so it fills that list for each
 * case and empties it at the end.
 */
#include <gtest/gtest.h>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"
#include "wigpak_brickshade/CRenderEngineUtilities.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace Kalo;

namespace {

// Gives back the exception's text, or a placeholder that matches no expected message, so a call
// that fails to throw shows up as a text mismatch. An exception of another type passes through to
// gtest. The function output is written only when something was caught; otherwise it keeps the
// value of the previous call.
std::string MessageOf(const std::function<void()>& f, std::string* function = nullptr) {
    try {
        f();
    } catch (const TELV::CException& e) {
        if (function) *function = e.Entry("Function")->String().Str();
        return e.what();
    }
    return "<no exception>";
}

}  // namespace

TEST(RenderEngineNames, EveryEnumeratorMapsBothWays) {
    const char* engines[] = {"RENDER_ENGINE_2D_3TS",          "RENDER_ENGINE_2D_3TS_TRI",
                             "RENDER_ENGINE_3D_T",            "RENDER_ENGINE_3D_T_CG",
                             "RENDER_ENGINE_3D_T_CG_LIGHTING", "RENDER_ENGINE_3D_T_CG_ISO_VALUE"};
    for (unsigned i = 0; i < 6; ++i) {
        EXPECT_EQ(CRenderEngineUtilities::MapEngineEnumToString(i), engines[i]);
        EXPECT_EQ(CRenderEngineUtilities::MapStringToEnum(engines[i]), static_cast<EnRenderEngine>(i));
    }
    EXPECT_EQ(CRenderEngineUtilities::MapEngineEnumToString(6), "RENDER_ENGINE_AUTO_SELECT");
    const char* classes[] = {"CLASSIFICATION_PRE_MONO", "CLASSIFICATION_PRE_LABEL", "CLASSIFICATION_POST"};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(CRenderEngineUtilities::MapClassificationEnumToString(i), classes[i]);
        // The same CLASSIFICATION_POST goes in for all three names, yet the result follows the
        // name: CLASSIFICATION_PRE_MONO still gives 0.
        EXPECT_EQ(CRenderEngineUtilities::MapStringToEnum(classes[i], CLASSIFICATION_POST),
                  static_cast<EnClassification>(i));
    }
}

TEST(RenderEngineNames, FailuresCarryTheirTexts) {
    std::string function;
    EXPECT_EQ(MessageOf([] { CRenderEngineUtilities::MapEngineEnumToString(7); }, &function),
              "Engine enum '7' not supported.");
    EXPECT_EQ(function, "CRenderEngineUtilities::MapEngineEnumToString");
    EXPECT_EQ(MessageOf([] { CRenderEngineUtilities::MapClassificationEnumToString(3); }, &function),
              "Classification enum '3' not supported.");
    EXPECT_EQ(function, "CRenderEngineUtilities::MapClassificationEnumToString");
    // Auto-select is a name but no engine; names compare exactly.
    for (const char* name : {"RENDER_ENGINE_AUTO_SELECT", "render_engine_3d_t", "RENDER_ENGINE_3D_T ", ""}) {
        EXPECT_EQ(MessageOf([name] { CRenderEngineUtilities::MapStringToEnum(name); }, &function),
                  "No matching engine found")
            << name;
        EXPECT_EQ(function, "CRenderEngineUtilities::MapStringToEnum");
    }
    EXPECT_EQ(MessageOf([] { CRenderEngineUtilities::MapStringToEnum("CLASSIFICATION_PRE", CLASSIFICATION_POST); }),
              "No matching classification found");
}

TEST(RenderEngineNames, AutoSelectFollowsThePreferenceOrder) {
    struct Case {
        std::list<EnRenderEngine> list;
        EnRenderEngine expected;
    } cases[] = {
        {{RENDER_ENGINE_2D_3TS, RENDER_ENGINE_2D_3TS_TRI, RENDER_ENGINE_3D_T}, RENDER_ENGINE_3D_T},
        {{RENDER_ENGINE_2D_3TS, RENDER_ENGINE_2D_3TS_TRI, RENDER_ENGINE_3D_T, RENDER_ENGINE_3D_T_CG,
          RENDER_ENGINE_3D_T_CG_LIGHTING, RENDER_ENGINE_3D_T_CG_ISO_VALUE},
         RENDER_ENGINE_3D_T_CG},
        {{RENDER_ENGINE_3D_T_CG_LIGHTING, RENDER_ENGINE_3D_T_CG_ISO_VALUE}, RENDER_ENGINE_3D_T_CG_LIGHTING},
        {{RENDER_ENGINE_2D_3TS}, RENDER_ENGINE_2D_3TS},
        {{RENDER_ENGINE_3D_T_CG_ISO_VALUE}, RENDER_ENGINE_3D_T_CG_ISO_VALUE},
    };
    for (const Case& c : cases) {
        // Assigning through the returned reference replaces the shared list that
        // AutoSelectEngine() reads. Together the cases rank 3D_T_CG first and 3D_T above both 2D
        // engines, whatever the position in the list.
        GetSupportedEngines() = c.list;
        EXPECT_EQ(CRenderEngineUtilities::AutoSelectEngine(), c.expected);
    }
    GetSupportedEngines().clear();
}
