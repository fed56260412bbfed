// The image attribute keys and their accessors.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CValueImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;
using ZH = CZarnHeaderTools;

namespace {

// Looks an entry up by its path, where a slash leads into a nested map. A missing entry gives null
// instead of an exception, so the tests can check for absence; a caller that goes on with the
// result needs the entry to exist. The value still belongs to the image's attributes.
const CValue* At(const IImage& img, const char* path) {
    return img.Attributes().Entry(CValue_Key(path), false);
}

}  // namespace

TEST(ImageAttributes, KeyConstants) {
    struct Case {
        // A reference, so the table compares the constants themselves and not copies.
        const CString& constant;
        const char* text;
    };
    // The path constants repeat the short names behind "Image/", for example "Image" and "Max.
    // distance" in "Image/Max. distance". Both spellings are listed, so a change to one of them
    // alone is noticed.
    const Case cases[] = {
        {ZH::c_sMetaMinMax, "MINMAX"},
        {ZH::c_sMetaMinMaxImag, "MINMAXIMAG"},
        {ZH::c_sTagMeta, "MetaInfo"},
        {ZH::c_sTagImage, "Image"},
        {ZH::c_sTagFeatures, "Features"},
        {ZH::c_sTagRotMean, "RotationMeans"},
        {ZH::c_sSpacing, "Spacing"},
        {ZH::c_sOffset, "Offset"},
        {ZH::c_sHistory, "History"},
        {ZH::c_sCreator, "Creator"},
        {ZH::c_sDescription, "Description"},
        {ZH::c_sFilename, "Filename"},
        {ZH::c_sContentType, "ContentType"},
        {ZH::c_sContentTypeLabeled, "Labeled"},
        {ZH::c_sLabels, "No. of Labels"},
        {ZH::c_sMaxLabel, "Max. Label"},
        {ZH::c_sContentTypeDistances, "Distances"},
        {ZH::c_sMaxDistance, "Max. distance"},
        {ZH::c_sContentTypeSemantic, "Semantic"},
        {ZH::c_sSemanticInfo, "Semantic Info Key"},
        {ZH::c_sContentTypeSpectral, "SpectralData"},
        {ZH::c_sContentTypeAutocovariance, "Autocovariance"},
        {ZH::c_sContentTypeGradient, "Gradient"},
        {ZH::c_sTagCreator, "Image/Creator"},
        {ZH::c_sTagDescription, "Image/Description"},
        {ZH::c_sTagHistory, "Image/History"},
        {ZH::c_sTagSpacing, "Image/Spacing"},
        {ZH::c_sTagOffset, "Image/Offset"},
        {ZH::c_sTagContentType, "Image/ContentType"},
        {ZH::c_sTagLabels, "Image/No. of Labels"},
        {ZH::c_sTagSemanticInfo, "Image/Semantic Info Key"},
        {ZH::c_sTagMaxLabel, "Image/Max. Label"},
        {ZH::c_sTagDistances, "Image/Max. distance"},
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(c.constant), c.text);
    EXPECT_EQ(ZH::g_dSpacingDummy, 0.0);
}

TEST(ImageAttributes, TextAttributesAndHistory) {
    CImage img(IMAGE_GREY_8, CSize(2, 2));
    std::string text = "untouched";
    // A reader that finds nothing returns false and leaves the output alone, so a caller can put a
    // default there beforehand.
    EXPECT_FALSE(ZH::GetCreator(img, text));
    EXPECT_EQ(text, "untouched");

    // The length cuts the text: 4 characters of "someone else" are stored as "some".
    ZH::SetCreator(img, "someone else", 4);
    ZH::SetDescription(img, "a volume");
    ZH::SetContentType(img, "Gradient");
    EXPECT_TRUE(ZH::GetCreator(img, text));
    EXPECT_EQ(text, "some");
    EXPECT_TRUE(ZH::GetDescription(img, text));
    EXPECT_EQ(text, "a volume");
    EXPECT_TRUE(ZH::GetContentType(img, text));
    EXPECT_EQ(text, "Gradient");
    EXPECT_EQ(At(img, "Image/Creator")->Type(), typeid(CValueString));

    struct Case {
        const char* name;
        // Allocated when the table is built and handed to the attributes of one image in the loop,
        // so a row's value can be used once.
        CValue* before;  // null: no history
        const char* added;
        const char* after;
    };
    // A space is put between old and new text whenever the old text is not empty, even if the new
    // one is: "A" and "" give "A ". An empty history gets no leading space, and an entry that is
    // not a string counts as no history and is replaced.
    const Case cases[] = {
        {"no history", nullptr, "B", "B"},
        {"history A", new CValueString("A"), "B", "A B"},
        {"empty history", new CValueString(""), "B", "B"},
        {"empty text", new CValueString("A"), "", "A "},
        {"long in place of text", new CValueLong(4), "B", "B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImage h(IMAGE_GREY_8, CSize(2, 2));
        if (c.before) h.Attributes().SetEntry(CValue_Key("Image/History"), c.before);
        ZH::AddToHistory(h, c.added);
        std::string got;
        ASSERT_TRUE(ZH::GetHistory(h, got));
        EXPECT_EQ(got, c.after);
    }
    // The text form with a length, and the value form.
    CImage h(IMAGE_GREY_8, CSize(2, 2));
    // Keeps the first 6 characters, "Median", and drops the rest of the text.
    ZH::AddToHistory(h, "Median filter (3x3)", 6);
    ZH::AddToHistory(h, CValueString("Threshold"));
    ZH::AddToHistory(h, CValueString("Labeling"));
    std::string got;
    ZH::GetHistory(h, got);
    EXPECT_EQ(got, "Median Threshold Labeling");
    // Unlike AddToHistory this discards the three earlier entries.
    ZH::ReplaceHistory(h, "fresh");
    ZH::GetHistory(h, got);
    EXPECT_EQ(got, "fresh");

    // A reader wants exactly a string value.
    h.Attributes().SetEntry(CValue_Key("Image/Description"), new CValueLong(1));
    std::string d = "keep";
    EXPECT_FALSE(ZH::GetDescription(h, d));
    EXPECT_EQ(d, "keep");
}

TEST(ImageAttributes, SpacingAndOffset) {
    CImage img2(IMAGE_GREY_8, CSize(2, 2));
    ZH::SetSpacing(img2, 1.0, 1.0, 9.0);
    ZH::SetSpacing(img2, 2, 3, 4);  // a second call empties the map first
    const CValueMap* m = At(img2, "Image/Spacing")->Map();
    // The number of entries follows the image dimension: for a 2-D image the z argument is
    // accepted but not stored.
    EXPECT_EQ(m->Size(), 2u);
    EXPECT_EQ(m->Entry(CValue_Key("x"))->Double(), 2.0);
    EXPECT_EQ(m->Entry(CValue_Key("y"))->Double(), 3.0);
    EXPECT_FALSE(m->HasEntry(CValue_Key("z")));

    CImage vol(IMAGE_GREY_8, CSize(2, 2, 2));
    // These values are exact in binary, so they can be compared with EXPECT_EQ after the round
    // trip.
    ZH::SetSpacing(vol, 0.5, 0.25, 0.125);
    double x = -1, y = -1, z = -1;
    EXPECT_TRUE(ZH::GetSpacing(vol, x, y, z));
    EXPECT_EQ(x, 0.5);
    EXPECT_EQ(y, 0.25);
    EXPECT_EQ(z, 0.125);
    // A volume whose spacing map lacks "z": false, nothing written.
    vol.Attributes().SetEntry(CValue_Key("Image/Spacing"), new CValueMap());
    vol.Attributes().SetEntry(CValue_Key("Image/Spacing/x"), new CValueDouble(7));
    vol.Attributes().SetEntry(CValue_Key("Image/Spacing/y"), new CValueDouble(8));
    x = y = z = -1;
    EXPECT_FALSE(ZH::GetSpacing(vol, x, y, z));
    // x and y are present in the map and still not written. The reader has to find all the
    // coordinates it needs before it touches the outputs, so a failed call never leaves a mixture.
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
    // The same map on a 2-D image: true, z unchanged.
    CImage flat(IMAGE_GREY_8, CSize(2, 2));
    flat.Attributes().Copy(vol.Attributes(), CValue::TF_NONE, true);
    z = 42;
    // What has to be present depends on the image, not on the map: a 2-D image needs x and y
    // alone, and z keeps the caller's 42.
    EXPECT_TRUE(ZH::GetSpacing(flat, x, y, z));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    EXPECT_EQ(z, 42);
    EXPECT_TRUE(ZH::GetSpacing(flat, x));  // y and z to the dummies

    // Exact kinds: a long in a spacing, a double in an offset.
    flat.Attributes().SetEntry(CValue_Key("Image/Spacing/x"), new CValueLong(1));
    // The values of x and y are unused here; what counts is that a whole number is not converted,
    // even though 1 would be a usable spacing.
    EXPECT_FALSE(ZH::GetSpacing(flat, x, y, z));
    CImage off(IMAGE_GREY_8, CSize(2, 2, 2));
    // 3000000000 does not fit into a signed 32-bit value. It is stored as 3000000000 - 2^32 =
    // -1294967296, and the reader turns it back into the unsigned number.
    ZH::SetOffset(off, 3000000000u, 1, 2);
    std::uint32_t ox = 0, oy = 0, oz = 0;
    EXPECT_TRUE(ZH::GetOffset(off, ox, oy, oz));
    EXPECT_EQ(ox, 3000000000u);
    EXPECT_EQ(oy, 1u);
    EXPECT_EQ(oz, 2u);
    EXPECT_EQ(At(off, "Image/Offset/x")->Long(), static_cast<std::int32_t>(3000000000u));
    off.Attributes().SetEntry(CValue_Key("Image/Offset/x"), new CValueDouble(1.0));
    EXPECT_FALSE(ZH::GetOffset(off, ox, oy, oz));
    EXPECT_EQ(ox, 3000000000u);
    // A spacing entry that is no map.
    off.Attributes().SetEntry(CValue_Key("Image/Spacing"), new CValueLong(1));
    EXPECT_FALSE(ZH::GetSpacing(off, x));
    ZH::SetSpacing(off, 1, 1, 1);  // replaced by a map
    EXPECT_TRUE(ZH::GetSpacing(off, x));

    CImage one(IMAGE_GREY_8, CSize(5));
    ZH::SetOffset(one, 4, 5, 6);
    // A 1-D image stores x and drops the 5 and the 6.
    EXPECT_EQ(At(one, "Image/Offset")->Map()->Size(), 1u);
}

TEST(ImageAttributes, SpacingWithUnusableDimension) {
    CImage img(IMAGE_GREY_8, CSize(2, 2));
    // No image can be constructed with this dimension count, so the test sets it afterwards. The
    // buffer is left as it is.
    img.Size() = CPos();  // a dimension count of 0, set through the writable size record
    EXPECT_TELV_THROW(ZH::SetSpacing(img, 1, 1, 1), Generic, "unsupported image dimension = 0");
    // The map was created before the failure and stays, empty.
    ASSERT_NE(At(img, "Image/Spacing"), nullptr);
    EXPECT_EQ(At(img, "Image/Spacing")->Map()->Size(), 0u);
    EXPECT_TELV_THROW(ZH::SetOffset(img, 1, 1, 1), Generic, "Unsupported image dimension!");
    ASSERT_NE(At(img, "Image/Offset"), nullptr);
    double x;
    // An unusable dimension is an error for the readers too: they throw instead of returning false
    // as they do for a missing entry. The output variable can stay uninitialised because it is not
    // read.
    EXPECT_TELV_THROW(ZH::GetSpacing(img, x), Generic, "Unsupported image dimension!");
    std::uint32_t o;
    EXPECT_TELV_THROW(ZH::GetOffset(img, o), Generic, "Unsupported image dimension!");
    // Puts the valid size back before the image is destroyed.
    img.Size() = CSize(2, 2);
}

TEST(ImageAttributes, LabelsDistancesAndSemantics) {
    CImage img(IMAGE_GREY_32, CSize(2, 2));
    // 4294967301 is 2^32 + 5, and the entry holds 32 bits, so 5 is what comes back. Counts from
    // 2^32 upwards do not survive the round trip.
    ZH::SetNumberOfLabels(img, 4294967301ull);
    std::uint64_t n = 0;
    EXPECT_TRUE(ZH::GetNumberOfLabels(img, n));
    EXPECT_EQ(n, 5u);
    std::string ct;
    ZH::GetContentType(img, ct);
    // Setting the number of labels also sets the content type. The distance and semantic setters
    // below do the same, so the last one called decides it.
    EXPECT_EQ(ct, "Labeled");
    img.Attributes().SetEntry(CValue_Key("Image/No. of Labels"), new CValueLong(-1));
    EXPECT_TRUE(ZH::GetNumberOfLabels(img, n));
    // The stored -1 is widened with its sign before it becomes unsigned, which gives 2^64 - 1 and
    // not 2^32 - 1.
    EXPECT_EQ(n, 18446744073709551615ull);
    img.Attributes().SetEntry(CValue_Key("Image/No. of Labels"), new CValueDouble(3));
    n = 9;
    EXPECT_FALSE(ZH::GetNumberOfLabels(img, n));
    EXPECT_EQ(n, 9u);

    ZH::SetMaxDistance(img, 12.5);
    double d = 0;
    EXPECT_TRUE(ZH::GetMaxDistance(img, d));
    EXPECT_EQ(d, 12.5);
    ZH::GetContentType(img, ct);
    EXPECT_EQ(ct, "Distances");

    CValueMap info;
    info.SetEntry(CValue_Key("class 5"), new CValueString("skeleton end points"));
    // The last argument is the highest label. It is stored as an entry of its own, next to the
    // info map, and read back with GetMaxLabel.
    ZH::SetSemanticInfo(img, info, 7);
    ZH::GetContentType(img, ct);
    EXPECT_EQ(ct, "Semantic");
    std::uint64_t maxLabel = 0;
    EXPECT_TRUE(ZH::GetMaxLabel(img, maxLabel));
    EXPECT_EQ(maxLabel, 7u);
    CValueMap out;
    EXPECT_TRUE(ZH::GetSemanticInfo(img, out));
    EXPECT_EQ(out.EntryString(CValue_Key("class 5")), "skeleton end points");
    // A clone was stored: changing the original does not reach the image.
    info.SetEntry(CValue_Key("class 6"), new CValueString("x"));
    EXPECT_FALSE(At(img, "Image/Semantic Info Key")->Map()->HasEntry(CValue_Key("class 6")));

    // An owning pointer value among the info entries cannot be cloned.
    CValueMap owning;
    owning.SetEntry(CValue_Key("img"), new CValueOwnedImage(new CImage(IMAGE_GREY_8, CSize(1, 1))));
    // SetSemanticInfo stores a clone of the map, so an entry that refuses to be cloned makes the
    // whole call fail, and the exception reaches the caller.
    EXPECT_TELV_THROW(ZH::SetSemanticInfo(img, owning, 1), BadParam,
                      "Owned pointers can only be cloned with a valid ownership transfer strategy!");
}

TEST(ImageAttributes, NamedGroups) {
    CImage img(IMAGE_GREY_F, CSize(2, 2, 2));
    CValueVector minmax(new CValueDouble(-1.5), new CValueDouble(250.0));
    // The three setters write to three separate top-level maps, so the same name can be used in
    // each without a clash.
    ZH::SetMetaInfo(img, ZH::c_sMetaMinMax, minmax);
    ZH::SetFeatures(img, "Objects", CValueLong(3));
    ZH::SetRotationMean(img, "Covariance", CValueDouble(0.5));

    CValueVector got;
    EXPECT_TRUE(ZH::GetMetaInfo(img, "MINMAX", got));
    ASSERT_EQ(got.Size(), 2u);
    // An integer key addresses an element of the vector by its index.
    EXPECT_EQ(got.Entry(CValue_Key(0))->Double(), -1.5);
    EXPECT_EQ(got.Entry(CValue_Key(1))->Double(), 250.0);
    CValueLong objects(0);
    EXPECT_TRUE(ZH::GetFeatures(img, "Objects", objects));
    EXPECT_EQ(objects.Long(), 3);
    CValueDouble cov(0);
    EXPECT_TRUE(ZH::GetRotationMean(img, "Covariance", cov));
    EXPECT_EQ(cov.Double(), 0.5);

    CValueLong untouched(77);
    // For the readers an empty or null name is simply not found. The writer at the end of this
    // test throws for an empty name instead.
    EXPECT_FALSE(ZH::GetMetaInfo(img, "", untouched));
    EXPECT_FALSE(ZH::GetMetaInfo(img, nullptr, untouched));
    EXPECT_FALSE(ZH::GetMetaInfo(img, "MINMAXIMAG", untouched));
    // "Objects" exists, but among the features; a reader looks in its own group and nowhere else.
    EXPECT_FALSE(ZH::GetRotationMean(img, "Objects", untouched));
    EXPECT_EQ(untouched.Long(), 77);

    // A group entry that is no map is replaced by a map.
    img.Attributes().SetEntry(CValue_Key("Features"), new CValueLong(1));
    EXPECT_FALSE(ZH::GetFeatures(img, "Objects", untouched));
    // The reader above treats the stray number as a missing group, while the writer repairs it:
    // the old value is lost and a map with the new entry takes its place.
    ZH::SetFeatures(img, "Objects", CValueLong(4));
    EXPECT_TRUE(ZH::GetFeatures(img, "Objects", untouched));
    EXPECT_EQ(untouched.Long(), 4);

    // A null or empty name fails after the group map exists.
    CImage fresh(IMAGE_GREY_F, CSize(2, 2));
    EXPECT_TELV_THROW(ZH::SetMetaInfo(fresh, "", CValueLong(1)), BadParam, "Invalid key provided!");
    ASSERT_NE(At(fresh, "MetaInfo"), nullptr);
    EXPECT_EQ(At(fresh, "MetaInfo")->Map()->Size(), 0u);
}

TEST(ImageAttributes, SetAttributesMergesThenDropsDerivedContent) {
    CImage src(IMAGE_GREY_16, CSize(2, 2, 2));
    ZH::SetSpacing(src, 1, 2, 3);
    // Leaves the source with x and y alone, so that the result shows whether the spacing map was
    // merged or replaced.
    src.Attributes().RemoveEntry(CValue_Key("Image/Spacing/z"));
    ZH::AddToHistory(src, "load");
    ZH::SetCreator(src, "scanner");
    CValueMap info;
    info.SetEntry(CValue_Key("class 1"), new CValueString("pore"));
    ZH::SetSemanticInfo(src, info, 3);
    ZH::SetNumberOfLabels(src, 3);
    ZH::SetMaxDistance(src, 4.0);
    ZH::SetMetaInfo(src, "MINMAX", CValueVector(new CValueDouble(0), new CValueDouble(1)));
    ZH::SetFeatures(src, "Objects", CValueLong(1));
    ZH::SetRotationMean(src, "ImageData", CValueLong(2));
    // Top-level entries with the same names as entries of the "Image" group, to check that such
    // leftovers are dropped as well.
    src.Attributes().SetEntry(CValue_Key("ContentType"), new CValueString("top"));
    src.Attributes().SetEntry(CValue_Key("Max. distance"), new CValueDouble(1));
    // Written in capitals, unlike the "Filename" constant, and expected to survive the transfer.
    src.Attributes().SetEntry(CValue_Key("FILENAME"), new CValueString("/x/y.pexa"));

    CImage dst(IMAGE_GREY_16, CSize(2, 2, 2));
    ZH::SetSpacing(dst, 9, 9, 9);
    dst.Attributes().SetEntry(CValue_Key("keep"), new CValueBool(true));
    // Expected result: spacing, history, creator, semantic info, highest label and rotation means
    // arrive, and the target's own "keep" entry stays. What describes the pixel content of the
    // source, such as label count, largest distance, content type, meta info and features, is
    // removed again.
    ZH::SetAttributes(dst, src.Attributes());

    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(ZH::GetSpacing(dst, x, y, z));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
    EXPECT_EQ(z, 9);  // the merge keeps the target's "z"
    std::string s;
    EXPECT_TRUE(ZH::GetHistory(dst, s));
    EXPECT_EQ(s, "load");
    EXPECT_TRUE(ZH::GetCreator(dst, s));
    std::uint64_t ml;
    // The highest label survives although the label count and the content type are removed.
    EXPECT_TRUE(ZH::GetMaxLabel(dst, ml));
    EXPECT_EQ(ml, 3u);
    CValueMap si;
    EXPECT_TRUE(ZH::GetSemanticInfo(dst, si));
    CValueLong rm(0);
    EXPECT_TRUE(ZH::GetRotationMean(dst, "ImageData", rm));
    EXPECT_NE(At(dst, "FILENAME"), nullptr);
    EXPECT_NE(At(dst, "keep"), nullptr);
    for (const char* gone : {"Image/ContentType", "Image/No. of Labels", "ContentType", "MetaInfo", "Features",
                             "Max. distance", "Image/Max. distance"}) {
        SCOPED_TRACE(gone);
        // Depends on At returning null for a missing path, also when only the last part of the
        // path is missing.
        EXPECT_EQ(At(dst, gone), nullptr);
    }
    // The source is not changed.
    EXPECT_NE(At(src, "MetaInfo"), nullptr);
}

TEST(ImageAttributes, UnitSymbols) {
    struct Case {
        double length;
        const char* symbol;
        double value;
    };
    // The unit is the largest one that does not exceed the length, so 0.001 is already 1 mm, while
    // 999 stays in metres and 1500 becomes 1.5 km. Zero and negative lengths are below all units
    // and end up with the smallest, which turns -1 into -1e21 zm.
    const Case cases[] = {
        {0.0005, "um", 0.0005 / 1e-6}, {0.5, "cm", 50},   {2, "m", 2},        {1500, "km", 1.5},
        {0, "zm", 0},                  {-1, "zm", -1e21}, {1e-21, "zm", 1},   {0.001, "mm", 1},
        {999.0, "m", 999},             {3e-9, "nm", 3e-9 / 1e-9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        std::string sym;
        EXPECT_DOUBLE_EQ(ZH::GetUnitSymbol(c.length, sym), c.value);
        EXPECT_EQ(sym, c.symbol);
    }
    std::string sym;
    // The table compares this length with the same division, 0.0005 / 1e-6, and so would not
    // notice a wrong magnitude in both. This line checks it against the plain number 500, with a
    // tolerance for rounding.
    EXPECT_NEAR(ZH::GetUnitSymbol(0.0005, sym), 500, 1e-9);
    const char* msg = "Encountered an invalid floating point value while determining the unit symbol.";
    // NaN fails every ordered comparison and infinity exceeds every unit, so a search through the
    // units alone would still give some answer; these values have to be rejected explicitly.
    EXPECT_TELV_THROW(ZH::GetUnitSymbol(std::numeric_limits<double>::quiet_NaN(), sym), Generic, msg);
    EXPECT_TELV_THROW(ZH::GetUnitSymbol(std::numeric_limits<double>::infinity(), sym), Generic, msg);
    EXPECT_TELV_THROW(ZH::GetUnitSymbol(-std::numeric_limits<double>::infinity(), sym), Generic, msg);
}
