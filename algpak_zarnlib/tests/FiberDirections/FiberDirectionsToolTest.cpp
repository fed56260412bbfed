// The fibre-direction tool: which images it takes, the checks of its settings
// in their order, the run on cylinders along (1, 1, 0) against the
// orientation library, the attached result and view request, the direction
// documents, and how parameters set and reset the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FiberTestUtil.h"
#include "ZarnFilterOrientations/SubfieldFiberDirections.h"
#include "algpak_zarnlib/FiberDirections/LocalFiberDirectionsPlugin.h"
#include "korlib2image/Image/CZarnHeaderTools.h"

using namespace TELV;
using fibretest::Document;
using fibretest::Get;

namespace {

// The caller gets a bare pointer and hands it to fibretest::Input, whose map takes it over. The
// arguments after "advanced" count only when that one is true: Params(2.0) holds "fiber_radius"
// alone, and the tool then uses its own advanced defaults. The mask goes in as a non-owning
// pointer and has to outlive the run.
CValueMap* Params(double radius, bool advanced = false, bool output = false, double otsu = 1.25, bool useOtsu = true,
                  CImage* mask = nullptr) {
    auto* p = new CValueMap();
    p->SetEntry(CValue_Key("fiber_radius"), new CValueDouble(radius));
    if (advanced) {
        p->SetEntry(CValue_Key("advanced/output_directions"), new CValueBool(output));
        p->SetEntry(CValue_Key("advanced/otsu_factor"), new CValueDouble(otsu));
        p->SetEntry(CValue_Key("advanced/use_otsu"), new CValueBool(useOtsu));
        p->SetEntry(CValue_Key("advanced/mask_image"), new CValuePointer<CImage>(mask));
    }
    return p;
}

std::string History(const CImage& img) {
    std::string h;
    CZarnHeaderTools::GetHistory(img, h);
    return h;
}

// Null when the image has no such entry. The map belongs to the image's attributes, so fetch it
// again after another run instead of keeping the pointer.
const CValueMap* FiberFeatures(const CImage& img) {
    const CValue* v = img.Attributes().Entry(CValue_Key("Features/FiberDirections"), false);
    return v != nullptr ? v->Map() : nullptr;
}

}  // namespace

TEST(LocalFiberDirections, TakesEightBitPlanesAndVolumes) {
    struct Case {
        const IImage::CType* type;
        CSize size;
        bool accepted;
    };
    // Only 8-bit grey with two or three dimensions is taken. Each refused row departs from an
    // accepted one in a single point, either the dimension or the type.
    const Case cases[] = {
        {&IMAGE_GREY_8, CSize(8, 8), true},       {&IMAGE_GREY_8, CSize(8, 8, 8), true},
        {&IMAGE_GREY_8, CSize(8), false},         {&IMAGE_GREY_16, CSize(8, 8, 8), false},
        {&IMAGE_GREY_F, CSize(8, 8, 8), false},   {&IMAGE_BINARY_FG, CSize(8, 8, 8), false},
    };
    CLocalFiberDirectionsPlugin tool;
    for (const Case& c : cases) {
        Document doc("d", std::make_unique<CImage>(*c.type, c.size));
        EXPECT_EQ(tool.TestParameters(*fibretest::Input(doc)), c.accepted) << c.type->ToString() << " " << c.size.Dim();
    }
    CValueMap noInput;
    EXPECT_FALSE(tool.TestParameters(noInput));
    CValueMap textFocus;
    textFocus.SetEntry(CValue_Key("input/documents/focused"), new CValueString("doc"));
    EXPECT_FALSE(tool.TestParameters(textFocus));
    // The path and the document are in order here and only the image pointer is null, so the tool
    // has to test the pointer before it asks for a type or size.
    CValueMap nullContent;
    nullContent.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    CValueMap data;
    data.SetEntry(CValue_Key("input/documents/focused"), new CValuePointer<CValueMap>(&nullContent));
    EXPECT_FALSE(tool.TestParameters(data));
    CValueMap setup;
    tool.GetPluginSetup(setup);
    EXPECT_EQ(std::string(Get(setup, "Version")->String().c_str()), "version 1.0.0");
}

TEST(LocalFiberDirections, ChecksTheSettingsInOrder) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CImage mask(IMAGE_BINARY_FG, CSize(30, 30, 30));
    struct Case {
        double radius;
        bool advanced;
        double otsu;
        bool useOtsu;
        CImage* mask;
        const char* message;
    };
    // Rows with several faults pin the order of the checks. The first has a NaN radius, an
    // infinite factor and no mask, and the radius is reported; the third shows that the radius's
    // sign comes before the factor. The fifth shows that an infinite factor is refused even with
    // Otsu off and a mask given.
    const Case cases[] = {
        {nan, true, inf, false, nullptr, "Fiber radius must not be inf or nan."},
        {inf, false, 1.25, true, nullptr, "Fiber radius must not be inf or nan."},
        {0.0, true, inf, true, nullptr, "Fiber radius must be strictly positive."},
        {-1.0, false, 1.25, true, nullptr, "Fiber radius must be strictly positive."},
        {2.0, true, inf, false, &mask, "Otsu factor must not be inf or nan."},
        {2.0, true, nan, true, nullptr, "Otsu factor must not be inf or nan."},
        {2.0, true, 0.0, true, nullptr, "Otsu factor must be strictly positive."},
        {2.0, true, -1.0, true, &mask, "Otsu factor must be strictly positive."},
        {2.0, true, 1.25, false, nullptr, "No valid mask image."},
    };
    for (const Case& c : cases) {
        Document doc("d", fibretest::Cylinders(CSize(30, 30, 30), 2.0));
        CLocalFiberDirectionsPlugin tool;
        // The input map is gone at the end of this statement, parameters included, so the tool
        // must have taken its settings by then. The document is only pointed at and has to live
        // until GetData is done.
        tool.UpdateParameters(*fibretest::Input(doc, {}, Params(c.radius, c.advanced, false, c.otsu, c.useOtsu, c.mask)));
        CValueMap result;
        try {
            tool.GetData(result);
            ADD_FAILURE() << "no exception for " << c.message;
        } catch (const CException& e) {
            EXPECT_STREQ(e.what(), c.message);
            EXPECT_NE(std::string(e.FormattedWhat()).find("CLocalFiberDirectionsPlugin"), std::string::npos);
        }
        // A refused run leaves no trace in the result map or on the image, so the checks must come
        // before anything is written.
        EXPECT_EQ(result.Size(), 0u) << c.message;
        EXPECT_EQ(FiberFeatures(*doc.image), nullptr) << c.message;
    }

    // Otsu off: a factor of 0 is no fault when a mask is given.
    Document doc("d", fibretest::Cylinders(CSize(30, 30, 30), 2.0));
    auto maskImage = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(30, 30, 30));
    // The mask is cut at 120, the grey value Cylinders gives at distance r from an axis: 20 + 200
    // / (1 + exp(0)) = 120. Voxels inside that radius that round to 121 or more become 1, the rest
    // 0.
    for (std::int64_t z = 0; z < 30; ++z)
        for (std::int64_t y = 0; y < 30; ++y)
            for (std::int64_t x = 0; x < 30; ++x)
                telvtest::At<std::uint8_t>(*maskImage, x, y, z) = telvtest::At<std::uint8_t>(*doc.image, x, y, z) > 120;
    CLocalFiberDirectionsPlugin tool;
    tool.UpdateParameters(*fibretest::Input(doc, {}, Params(2.0, true, false, 0.0, false, maskImage.get())));
    CValueMap result;
    tool.GetData(result);
    ASSERT_NE(FiberFeatures(*doc.image), nullptr);
    EXPECT_EQ(std::string(Get(*FiberFeatures(*doc.image), "Otsu factor")->String().c_str()),
              "n/a (user-specified mask image)");
}

TEST(LocalFiberDirections, CylindersAgreeWithTheOrientationLibrary) {
    Document doc("fibres", fibretest::Cylinders(CSize(50, 50, 50), 2.0));
    CLocalFiberDirectionsPlugin tool;
    tool.UpdateParameters(*fibretest::Input(doc, {}, Params(2.0)));
    CValueMap result;
    tool.GetData(result);

    const CValueMap* features = FiberFeatures(*doc.image);
    ASSERT_NE(features, nullptr);
    // A second, identical image, because the run above has already attached its result to the
    // first. The library gets the numbers the tool falls back on: radius 2 as set, factor 1.25 and
    // -1 for the three subfield sizes. Changed defaults in the tool would have to be followed
    // here.
    auto copy = fibretest::Cylinders(CSize(50, 50, 50), 2.0);
    CSubfieldFiberDirections library(2.0, 1.25, -1, -1, -1);
    std::string history = "FiberDirections(";
    std::unique_ptr<CValueMap> expected(library.Compute(*copy, history, nullptr, false));
    EXPECT_TRUE(features->EqualData(*expected));
    // Dot product of the mean direction with the unit vector (1, 1, 0) / sqrt(2): (0.7071, 0.7071,
    // 0) gives 1. A fibre has no front or back, so the opposite direction, which gives -1, is just
    // as right; hence the absolute value below. The bound, the cosine of 3 degrees, is about
    // 0.9986.
    double along = 0;
    for (const char* axis : {"x", "y"})
        along += Get(*features, std::string("Field/Mean fiber direction/") + axis)->Double() * M_SQRT1_2;
    EXPECT_GT(std::abs(along), std::cos(3 * M_PI / 180));

    // The view request names the focused document; no documents without the
    // output of direction maps.
    ASSERT_NE(Get(result, "output/views/create/0"), nullptr);
    EXPECT_EQ(std::string(Get(result, "output/views/create/0/type")->String().c_str()), "ImageAttributesView");
    EXPECT_EQ(UnwrapPointer<CValueMap>(Get(result, "output/views/create/0/document")), &doc.map);
    EXPECT_EQ(Get(result, "output/documents"), nullptr);

    // A second run replaces the first result: one entry, the second's radius.
    tool.UpdateParameters(*fibretest::Input(doc, {}, Params(2.5)));
    CValueMap again;
    tool.GetData(again);
    const CValueMap* all = Get(doc.image->Attributes(), "Features")->Map();
    EXPECT_EQ(all->Size(), 1u);
    EXPECT_EQ(Get(*FiberFeatures(*doc.image), "Fiber radius")->Double(), 2.5);
}

TEST(LocalFiberDirections, DirectionMapsBecomeDocuments) {
    struct Case {
        CSize size;
        std::vector<std::string> labels;
    };
    // A volume yields two angle maps and a plane one, since a single angle fixes a direction in a
    // plane. The label is the source document's label, " - " and the name of the angle.
    const Case cases[] = {
        {CSize(40, 40, 40), {"cyl - Theta", "cyl - Phi"}},
        {CSize(60, 60), {"cyl - Theta"}},
    };
    for (const Case& c : cases) {
        Document doc("cyl", fibretest::Cylinders(c.size, 2.0));
        CZarnHeaderTools::AddToHistory(*doc.image, "loaded");
        CLocalFiberDirectionsPlugin tool;
        tool.UpdateParameters(*fibretest::Input(doc, {}, Params(2.0, true, true)));
        CValueMap result;
        tool.GetData(result);
        const CValue* add = Get(result, "output/documents/add");
        ASSERT_NE(add, nullptr);
        ASSERT_EQ(add->Vector()->Size(), c.labels.size());
        const char* angles[] = {"angle=theta)", "angle=phi)"};
        for (unsigned i = 0; i < c.labels.size(); ++i) {
            // The result refers to the new documents without owning them, so each must be taken
            // over exactly once; otherwise it is never freed, or freed twice. The image is
            // borrowed from the document and must not be used after this pass of the loop.
            auto document = fibretest::Adopt(result, "output/documents/add/" + std::to_string(i));
            ASSERT_NE(document, nullptr);
            EXPECT_EQ(std::string(document->EntryString(CValue_Key("label")).c_str()), c.labels[i]);
            const CImage* img = fibretest::ContentOf(*document);
            EXPECT_EQ(img->Type(), IMAGE_GREY_F);
            const std::string h = History(*img);
            // The source's "loaded" stays in front and the new step is appended. The closing
            // bracket comes from the angles table, so the first map's text is "loaded
            // FiberDirections(otsufactor=1.25,fiberradius=2,angle=theta)".
            EXPECT_EQ(h, std::string("loaded FiberDirections(otsufactor=1.25,fiberradius=2,") + angles[i]);
            CValueVector minMax;
            EXPECT_TRUE(CZarnHeaderTools::GetMetaInfo(*img, CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax));
            EXPECT_EQ(minMax.Size(), 2u);
            // The features stay with the source image; the angle maps inherit its history but not
            // this entry.
            EXPECT_EQ(img->Attributes().Entry(CValue_Key("Features"), false), nullptr);
        }
        EXPECT_NE(Get(result, "output/views/create/0"), nullptr);
    }
}

TEST(LocalFiberDirections, ParametersSetAndResetTheSettings) {
    Document doc("d", std::make_unique<CImage>(IMAGE_GREY_8, CSize(10, 10, 10)));
    CImage mask(IMAGE_BINARY_FG, CSize(10, 10, 10));
    CLocalFiberDirectionsPlugin tool;
    // This is a copy, as auto drops any reference, so it has to be read anew after each
    // UpdateParameters.
    auto s = tool.Settings();
    EXPECT_EQ(s.fiberRadius, 1.0);
    EXPECT_EQ(s.otsuFactor, 1.25);
    EXPECT_EQ(s.subfield[0], -1);

    // Every value differs from its default (radius 3 against 1, factor 2 against 1.25, and so on),
    // so a setting that was not read shows up. The subfield sizes also differ from each other: 21
    // at index 1 can only come from "subfield_y".
    CValueMap* p = Params(3.0, true, true, 2.0, false, &mask);
    p->SetEntry(CValue_Key("use_subfields"), new CValueBool(true));
    p->SetEntry(CValue_Key("subfield_x"), new CValueLong(20));
    p->SetEntry(CValue_Key("subfield_y"), new CValueLong(21));
    p->SetEntry(CValue_Key("subfield_z"), new CValueLong(22));
    tool.UpdateParameters(*fibretest::Input(doc, {}, p));
    s = tool.Settings();
    EXPECT_EQ(s.fiberRadius, 3.0);
    EXPECT_TRUE(s.advanced && s.outputDirections && !s.useOtsu);
    EXPECT_EQ(s.otsuFactor, 2.0);
    // The settings keep the address of the caller's mask, not a copy, so the mask must live as
    // long as a run may use it.
    EXPECT_EQ(s.mask, &mask);
    EXPECT_EQ(s.subfield[1], 21);

    // Without "advanced" the advanced settings return to their defaults; a
    // radius of the wrong kind is ignored; subfields off resets the sizes.
    CValueMap* q = new CValueMap();
    q->SetEntry(CValue_Key("fiber_radius"), new CValueLong(7));
    q->SetEntry(CValue_Key("use_subfields"), new CValueBool(false));
    tool.UpdateParameters(*fibretest::Input(doc, {}, q));
    s = tool.Settings();
    // Still 3.0 from the update before, not the default 1.0: an ignored radius leaves the old
    // value, while a missing "advanced" map resets its settings.
    EXPECT_EQ(s.fiberRadius, 3.0);
    EXPECT_FALSE(s.advanced || s.outputDirections);
    EXPECT_TRUE(s.useOtsu);
    EXPECT_EQ(s.otsuFactor, 1.25);
    EXPECT_EQ(s.mask, nullptr);
    EXPECT_EQ(s.subfield[0], -1);
    EXPECT_EQ(s.subfield[2], -1);

    // A missing subfield size is the value model's error.
    CValueMap* r = new CValueMap();
    // The sizes become compulsory once this flag is true, and only x is given here.
    r->SetEntry(CValue_Key("use_subfields"), new CValueBool(true));
    r->SetEntry(CValue_Key("subfield_x"), new CValueLong(20));
    EXPECT_THROW(tool.UpdateParameters(*fibretest::Input(doc, {}, r)), CException);

    // No focused document ever given: nothing happens.
    CLocalFiberDirectionsPlugin fresh;
    CValueMap result;
    fresh.GetData(result);
    EXPECT_EQ(result.Size(), 0u);
}

// The advanced settings come as one map: each of its four entries is needed
// once "advanced" is there (the value model's error names the missing one);
// an update without any parameters keeps every setting, the mask among them.
TEST(LocalFiberDirections, AdvancedEntriesAreNeededTogether) {
    Document doc("d", std::make_unique<CImage>(IMAGE_GREY_8, CSize(10, 10, 10)));
    CImage mask(IMAGE_BINARY_FG, CSize(10, 10, 10));
    CLocalFiberDirectionsPlugin tool;
    tool.UpdateParameters(*fibretest::Input(doc, {}, Params(2.0, true, true, 1.5, false, &mask)));
    tool.UpdateParameters(*fibretest::Input(doc));
    auto s = tool.Settings();
    EXPECT_TRUE(s.advanced && s.outputDirections && !s.useOtsu);
    EXPECT_EQ(s.otsuFactor, 1.5);
    EXPECT_EQ(s.mask, &mask);
    EXPECT_EQ(s.fiberRadius, 2.0);

    // Three of the four entries are present, so the error can only name "use_otsu". A null mask
    // pointer counts as an entry that is there.
    CValueMap* partial = new CValueMap();
    partial->SetEntry(CValue_Key("advanced/output_directions"), new CValueBool(false));
    partial->SetEntry(CValue_Key("advanced/otsu_factor"), new CValueDouble(1.0));
    partial->SetEntry(CValue_Key("advanced/mask_image"), new CValuePointer<CImage>(nullptr));
    try {
        tool.UpdateParameters(*fibretest::Input(doc, {}, partial));
        ADD_FAILURE() << "an advanced map without use_otsu was taken";
    } catch (const CException& e) {
        EXPECT_NE(std::string(e.what()).find("use_otsu"), std::string::npos) << e.what();
    }
    // An otsu factor given as a long is read as its number.
    CValueMap* whole = Params(2.0, true, false, 1.0, true, nullptr);
    // Replaces the 1.0 that Params wrote under this key. The factor is read more leniently than
    // the radius: a long 3 becomes 3.0, while a long radius is ignored.
    whole->SetEntry(CValue_Key("advanced/otsu_factor"), new CValueLong(3));
    tool.UpdateParameters(*fibretest::Input(doc, {}, whole));
    EXPECT_EQ(tool.Settings().otsuFactor, 3.0);
    EXPECT_EQ(tool.Settings().mask, nullptr);
}
