// The extrema tool by name: histories of the function/form table, the h
// parameters, the refusals (no regional form, no h-form, neighbourhood).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ToolInputs.h"
#include "telvtest/ToolResults.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using telvtest::MakeImage;
using telvtest::Pixels;
using xelotest::CPluginRunner;
using u8 = std::uint8_t;
using V8 = std::vector<u8>;

using xelotest::History;
using xelotest::WhatOfRun;
using xelotest::Str;

// The function is fixed at Init through the settings map, while form, neighbourhood and h are left
// for the caller to set as parameters before running.
CPluginRunner Tool(const std::string& function, std::unique_ptr<CImage> image) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::Extrema");
    CValueMap settings;
    settings.SetEntry(CValue_Key("Function"), Str(function));
    run.Plugin().Init(nullptr, settings);
    run.SetImage(std::move(image), std::string("scan"));
    return run;
}

// A plateau of 10 around a centre of 5: one regional minimum of depth 5, from which the expected
// pixels below can be worked out by hand.
std::unique_ptr<CImage> Basin() {
    return MakeImage<u8>(IMAGE_GREY_8, CSize(3, 3), {10, 10, 10, 10, 5, 10, 10, 10, 10});
}

TEST(ExtremaPlugin, FunctionsFormsAndHistories) {
    struct Case {
        const char* function;
        const char* form;
        // A negative value means that DynamicH is not set at all.
        long h;
        V8 want;
        const char* history;
    };
    // The centre carries each result: FillHoles raises it to the rim, 10, and ExtractHoles gives
    // the difference, 10 - 5 = 5. HMinima with h = 2 gives 5 + 2 = 7, and HConcav gives 7 - 5 = 2.
    // In the last row 258 mod 256 = 2 acts on the pixels, yet the history keeps 258. Neigh_6 is
    // recorded as N4 because the image is a plane.
    const std::vector<Case> cases = {
        {"FillHoles", "", -2, V8(9, 10), "FillHoles(N4)"},
        {"ExtractHoles", "", -2, {0, 0, 0, 0, 5, 0, 0, 0, 0}, "ExtractHoles(N4)"},
        {"CutHills", "", -2, {10, 10, 10, 10, 5, 10, 10, 10, 10}, "CutHills(N4)"},
        {"RegionalExtrema", "RegionalMinima", -2, {0, 0, 0, 0, 1, 0, 0, 0, 0}, "RegMin(N4)"},
        {"HExtrema", "HMinima", 2, {10, 10, 10, 10, 7, 10, 10, 10, 10}, "HMin(2,N4)"},
        {"HExtrema", "ExtendedHMinima", 2, {0, 0, 0, 0, 1, 0, 0, 0, 0}, "ExtHMin(2,N4)"},
        {"HExtrema", "HConcav", 258, {0, 0, 0, 0, 2, 0, 0, 0, 0}, "HConc(258,N4)"},  // 258 works as 2 on 8 bits
    };
    for (const Case& c : cases) {
        CPluginRunner run = Tool(c.function, Basin());
        run.SetParameter("Neighborhood", Str("Neigh_6"));
        // An empty form leaves the parameter unset, as for the functions that take none.
        if (*c.form) run.SetParameter("Extremaform", Str(c.form));
        if (c.h >= 0) run.SetParameter("DynamicH", new CValueLong(static_cast<std::int32_t>(c.h)));
        ASSERT_TRUE(run.Run()) << c.history;
        EXPECT_EQ(Pixels<u8>(run.Output()), c.want) << c.history;
        EXPECT_EQ(History(run.Output()), c.history);
    }
    // A pair of heights replaces DynamicH, and the history lists both, lower first. On a plane
    // Neigh_26 is recorded as N8.
    CPluginRunner pair = Tool("HExtrema", Basin());
    pair.SetParameter("Neighborhood", Str("Neigh_26"));
    pair.SetParameter("Extremaform", Str("HMaxima"));
    pair.SetParameter("DynamicHmin", new CValueLong(3));
    pair.SetParameter("DynamicHmax", new CValueLong(7));
    ASSERT_TRUE(pair.Run());
    EXPECT_EQ(History(pair.Output()), "HMax(3,7,N8)");
}

TEST(ExtremaPlugin, Refusals) {
    // HMaxima is a form of HExtrema, so RegionalExtrema refuses it as if no form had been given.
    CPluginRunner none = Tool("RegionalExtrema", Basin());
    none.SetParameter("Neighborhood", Str("Neigh_6"));
    none.SetParameter("Extremaform", Str("HMaxima"));
    EXPECT_NE(WhatOfRun(none).find("Extremaform not defined"), std::string::npos);
    CPluginRunner h = Tool("HExtrema", Basin());
    h.SetParameter("Neighborhood", Str("Neigh_6"));
    EXPECT_NE(WhatOfRun(h).find("HExtrematype not defined"), std::string::npos);
    // Planes are also addressed by the 3-D names, so Neigh_4 is unknown even though the history
    // writes N4.
    CPluginRunner n = Tool("FillHoles", Basin());
    n.SetParameter("Neighborhood", Str("Neigh_4"));
    EXPECT_NE(WhatOfRun(n).find("Neighborhood not supported"), std::string::npos);
    // Built without Tool, whose own Init call would throw outside the EXPECT_THROW. HMaxima is a
    // form and not a function.
    CPluginRunner bad = CPluginRunner::ByName("algpak_xelo::Extrema");
    CValueMap settings;
    settings.SetEntry(CValue_Key("Function"), Str("HMaxima"));
    EXPECT_THROW(bad.Plugin().Init(nullptr, settings), TELV::CException);
    // Float pixels are turned down by Test(), before any run.
    CPluginRunner f = Tool("HExtrema", MakeImage<float>(IMAGE_GREY_F, CSize(3, 3), std::vector<float>(9, 1.f)));
    EXPECT_FALSE(f.Test());
}

}  // namespace
