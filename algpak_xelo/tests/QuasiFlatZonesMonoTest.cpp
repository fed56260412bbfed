// The quasi-flat-zones tool on binary images: a variation of 1 or more is
// refused before the run (the image is not offered, and a run asked anyway
// says why in the tool's own words, without a source file or line), while a
// variation below 1 labels as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "telvtest/PixelImages.h"
#include "telvtest/XeloPluginRunner.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"

namespace qfzmono {

using namespace TELV;
using telvtest::MakeImage;
using xelotest::CPluginRunner;

constexpr const char* c_sMono =
    "Maximal gray value variation parameter not equal zero is not senseful for MONO images.";

std::unique_ptr<CImage> Slabs(const IImage::CType& type) {
    std::vector<std::uint8_t> v(4 * 3 * 2);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = (i / 4) % 2 ? 1 : 0;
    return MakeImage<std::uint8_t>(type, CSize(4, 3, 2), v);
}

CPluginRunner Zones(std::unique_ptr<CImage> image, double variation) {
    CPluginRunner run = CPluginRunner::ByName("algpak_xelo::QuasiFlatZones");
    run.SetImage(std::move(image), "mono");
    run.SetParameter("Neighborhood", new CValueString("Neigh_6"));
    run.SetParameter("maxVariation", new CValueDouble(variation));
    return run;
}

TEST(QuasiFlatZonesMono, VariationRefusedBeforeTheRun) {
    struct Case {
        double variation;
        bool accepted;
    };
    // Truncated toward zero as the labeling reads it: below 1 is 0.
    const Case cases[] = {{0.0, true}, {0.5, true}, {0.999, true}, {1.0, false}, {2.0, false}, {1e9, false}};
    for (const IImage::CType* type : {&IMAGE_BINARY_FG, &IMAGE_BOOL}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(type->ToString() + std::string(" variation ") + std::to_string(c.variation));
            CPluginRunner run = Zones(Slabs(*type), c.variation);
            // Asked with the parameters in the map, and once they are the
            // tool's settings (as the workbench asks when it offers the entry).
            EXPECT_EQ(run.Test(), c.accepted);
            run.Update();
            CPluginRunner settings = Zones(Slabs(*type), c.variation);
            settings.Update();
            settings.ClearParameters();
            EXPECT_EQ(settings.Test(), c.accepted);
            if (c.accepted) {
                run.GetData();
                ASSERT_EQ(run.OutputCount(), 1u);
                continue;
            }
            // Run anyway: the refusal is the tool's, in the user's terms.
            try {
                run.GetData();
                ADD_FAILURE() << "no refusal";
            } catch (const TELV::CException& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c_sMono), std::string::npos) << what;
                EXPECT_EQ(what.find(".cpp"), std::string::npos) << what;
                EXPECT_EQ(what.find("Line"), std::string::npos) << what;
            }
            EXPECT_EQ(run.OutputCount(), 0u);
        }
    }
    // A grey image takes the same variation.
    CPluginRunner grey = Zones(Slabs(IMAGE_GREY_8), 2.0);
    ASSERT_TRUE(grey.Run());
    EXPECT_EQ(grey.OutputCount(), 1u);
}

// A NaN variation is refused naming the parameter, on every pixel type
// (it used to label as 0 on integer images and as no zone at all on float).
TEST(QuasiFlatZonesMono, NaNVariationIsRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::unique_ptr<CImage>> images;
    images.push_back(Slabs(IMAGE_GREY_8));
    images.push_back(Slabs(IMAGE_BINARY_FG));
    images.push_back(MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 2), {1, 1, 2, 9, 9, 9}));
    images.push_back(MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), {1, 1, 2, 9, 9, 9}));
    for (auto& image : images) {
        SCOPED_TRACE(image->Type().ToString());
        CPluginRunner run = Zones(std::move(image), nan);
        run.Update();
        try {
            run.GetData();
            ADD_FAILURE() << "no refusal";
        } catch (const TELV::CException& e) {
            EXPECT_NE(std::string(e.what()).find("The parameter 'maxVariation' is NaN: a threshold must be a number."),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(run.OutputCount(), 0u);
    }
}

}  // namespace qfzmono
