/*
 * Tests the helpers that work on nested value maps of measured features. Small hand-built maps go
 * through the recognisers and the key extraction, then through a map that supports adding and
 * dividing, and finally through the conversion of per-object features into a float image. In that
 * image a column stands for a label and a row for a feature, while the row names, row types and
 * text tables are stored in the image attributes. The expected rows and keys therefore depend on
 * the types of the values put into the maps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ZarnUtils/ValueHelper.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {
// Builds the feature map of one object, mixing text and numeric values so that both kinds of image
// row occur. The result is a raw pointer that the callers hand straight to SetEntry. The optional
// extra feature has the fixed value -3.5.
CValueMap* Object(const char* status, long long pixels, double area, const char* colour, const char* odd = nullptr) {
    auto* m = new CValueMap();
    m->SetEntry(CValue_Key("object"), new CValueString(CString("o")));
    m->SetEntry(CValue_Key("status"), new CValueString(CString(status)));
    m->SetEntry(CValue_Key("no. of pixels"), new CValueLong(static_cast<std::int32_t>(pixels)));
    m->SetEntry(CValue_Key("area"), new CValueDouble(area));
    m->SetEntry(CValue_Key("colour"), new CValueString(CString(colour)));
    if (odd != nullptr) m->SetEntry(CValue_Key(odd, true, true), new CValueDouble(-3.5));
    return m;
}

// Reads one pixel as a float, so the image must be of type IMAGE_GREY_F. The strides are applied
// to the raw pointer before the cast, and the access is released on return.
float Pixel(CImage& img, std::int64_t x, std::int64_t y) {
    std::unique_ptr<IImage::IAccess> a(img.CreateAccess(true));
    return *reinterpret_cast<const float*>(a->Ptr() + x * a->Stride()[0] + y * a->Stride()[1]);
}

// Turns a null entry into a readable text, so a missing attribute fails a comparison instead of
// crashing the test.
std::string Text(const CValue* v) { return v != nullptr ? std::string(v->String().c_str()) : "<none>"; }
}  // namespace

TEST(ValueHelper, RecognisersAndKeyLists) {
    CValueMap f;
    f.SetEntry(CValue_Key("maximum label"), new CValueLong(12));
    f.SetEntry(CValue_Key("no. of objects"), new CValueLong(1));
    f.SetEntry(CValue_Key("object 07"), Object("ok", 5, 1.0, "red"));
    EXPECT_TRUE(IsObjectBasedFeaturesMap(f, "object"));
    // An empty name is accepted for object maps, whereas the grayvalue recogniser below rejects
    // it.
    EXPECT_TRUE(IsObjectBasedFeaturesMap(f, ""));
    EXPECT_FALSE(IsObjectBasedFeaturesMap(f, "grayvalue"));
    CValueMap d(f);
    // The value is still 12, but as a double: the recogniser also checks the type of the entry.
    d.SetEntry(CValue_Key("maximum label"), new CValueDouble(12));
    EXPECT_FALSE(IsObjectBasedFeaturesMap(d, "object"));

    CValueMap g;
    g.SetEntry(CValue_Key("no. of grayvalues"), new CValueLong(1));
    auto* gv = new CValueMap();
    gv->SetEntry(CValue_Key("grayvalue"), new CValueString(CString("7")));
    gv->SetEntry(CValue_Key("status"), new CValueString(CString("ok")));
    g.SetEntry(CValue_Key("grayvalue 7"), gv);
    EXPECT_TRUE(IsGrayvalueBasedFeaturesMap(g, "grayvalue"));
    EXPECT_FALSE(IsGrayvalueBasedFeaturesMap(g, ""));

    CValueMap tree;
    tree.SetEntry(CValue_Key("n"), new CValueLong(1));
    tree.SetEntry(CValue_Key("t"), new CValueString(CString("x")));
    tree.SetEntry(CValue_Key("a/b"), new CValueMap());
    tree.SetEntry(CValue_Key("c/d"), new CValueBool(true));
    tree.SetEntry(CValue_Key("v"), new CValueVector(new CValueDouble(1), new CValueDouble(2)));
    std::vector<std::string> keys;
    // Mode 1 collects the paths of numeric leaves. A bool counts as numeric and a vector
    // contributes one path per element, while the text t and the empty map a/b are left out.
    ExtractKeys(tree, keys, 1, {});
    EXPECT_EQ(keys.size(), 4u);  // n, c/d, v/0, v/1
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "t"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "v/1"), 1);
    // Mode 3 adds the text and the empty map to what mode 1 finds.
    ExtractKeys(tree, keys, 3, {});
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "a/b"), 1);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "t"), 1);
    // The list names entries to leave out, here the whole vector v. Finding no v/0 also shows that
    // keys is cleared on entry, because an earlier call had put that path there.
    ExtractKeys(tree, keys, 2, {"v"});
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "v/0"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "t"), 1);

    CValueMap dest;
    // The sub-map a, created through the path a/b, is copied under the prefixed name, while the
    // plain number n is not.
    CopyMapEntries(dest, tree, "X-Profile ");
    EXPECT_TRUE(dest.HasEntry(CValue_Key("X-Profile a", true, true)));
    EXPECT_FALSE(dest.HasEntry(CValue_Key("X-Profile n", true, true)));
}

TEST(ValueHelper, MapWithOperators) {
    CValueMap m;
    m.SetEntry(CValue_Key("a"), new CValueLong(2));
    m.SetEntry(CValue_Key("b"), new CValueString(CString("text")));
    m.SetEntry(CValue_Key("c/d"), new CValueBool(true));
    // Only the numeric leaves a and c/d are taken over, with true becoming 1.0; the text b is
    // dropped.
    CValueMapWithOperators acc(m, {});
    EXPECT_EQ(acc.m_vKeys.size(), 2u);
    EXPECT_DOUBLE_EQ(acc.Entry(CValue_Key("a"), true)->Double(), 2.0);
    EXPECT_DOUBLE_EQ(acc.Entry(CValue_Key("c/d"), true)->Double(), 1.0);
    EXPECT_FALSE(acc.HasEntry(CValue_Key("b")));
    // Adding m gives 2 + 2 = 4 for a, and halving it returns to 2, as when averaging two maps.
    acc += m;
    acc /= 2;
    EXPECT_DOUBLE_EQ(acc.Entry(CValue_Key("a"), true)->Double(), 2.0);
    CValueMapWithOperators copy(acc);
    EXPECT_EQ(copy.m_vKeys, acc.m_vKeys);
    CValueMap lacking;
    lacking.SetEntry(CValue_Key("a"), new CValueLong(10));
    // The addition fails on the missing c/d after a has already become 2 + 10 = 12. There is no
    // rollback, so a caller that catches the exception is left with a partly updated map.
    EXPECT_ANY_THROW(copy += lacking);
    EXPECT_DOUBLE_EQ(copy.Entry(CValue_Key("a"), true)->Double(), 12.0);  // updated before the failure
    CValueMap zero;
    zero.SetEntry(CValue_Key("a"), new CValueLong(0));
    zero.SetEntry(CValue_Key("c/d"), new CValueBool(false));
    CValueMapWithOperators z(zero, {});
    // Division by zero follows floating-point rules and does not throw: 0 / 0 gives NaN here, and
    // 2 / 0 gives infinity below.
    z /= 0;
    EXPECT_TRUE(std::isnan(z.Entry(CValue_Key("a"), true)->Double()));
    acc /= 0;
    EXPECT_TRUE(std::isinf(acc.Entry(CValue_Key("a"), true)->Double()));
}

TEST(ValueHelper, FeatureImage) {
    CValueMap f;
    // The maximum label sets the width, not the number of objects: labels 0 to 10 need 11 columns
    // although only three of them have features.
    f.SetEntry(CValue_Key("maximum label"), new CValueLong(10));
    f.SetEntry(CValue_Key("no. of objects"), new CValueLong(3));
    // A feature name full of conversion characters stays a plain key.
    f.SetEntry(CValue_Key("object 00"), Object("b", 4, 1.5, "b", "p%s%n%d"));
    // The status a comes second here, after b, yet gets the lower index in the image, so the texts
    // are numbered in sorted order and not in order of appearance.
    f.SetEntry(CValue_Key("object 01"), Object("a", 9, 20.0, "a", "p%s%n%d"));
    f.SetEntry(CValue_Key("object 02"), Object("b", 2, -1.0, "b", "p%s%n%d"));
    // The 1 x 1 size is only a placeholder; the conversion resizes the image it is given.
    CImage img(IMAGE_GREY_F, CSize(1, 1));
    ConvertObjectBasedFeaturesIntoFeatureImage("shape", f, "object", img, {});
    // Rows: status, no. of pixels, area, colour, p%s%n%d (the object map's order), "object" excluded.
    ASSERT_EQ(img.Size()[0], 11);
    const CValue* yk = img.Attributes().Entry(CValue_Key("Image/y-keys"), true);
    // There is one key per image row. Row 0 belongs to the unique id and holds the label itself,
    // which is why the search below starts at row 1.
    ASSERT_EQ(yk->Vector()->Size(), std::size_t(img.Size()[1]));
    EXPECT_EQ(Text(yk->Vector()->Entry(CValue_Key(0u), false)), "object");
    int statusRow = -1, areaRow = -1, oddRow = -1;
    // The rows are looked up by name, so the pixel checks do not depend on the order in which the
    // map lists its features.
    for (unsigned int r = 1; r < yk->Vector()->Size(); ++r) {
        const std::string key = Text(yk->Vector()->Entry(CValue_Key(r), false));
        EXPECT_NE(key, "object");
        if (key == "status") statusRow = int(r);
        if (key == "area") areaRow = int(r);
        if (key == "p%s%n%d") oddRow = int(r);
    }
    ASSERT_GT(statusRow, 0);
    ASSERT_GT(areaRow, 0);
    ASSERT_GT(oddRow, 0);
    for (int x = 0; x <= 10; ++x) EXPECT_EQ(Pixel(img, x, 0), float(x));
    // Status texts "", a, b: labels 3..10 have no object and get the empty text, index 0.
    EXPECT_EQ(Pixel(img, 0, statusRow), 2.0f);
    EXPECT_EQ(Pixel(img, 1, statusRow), 1.0f);
    EXPECT_EQ(Pixel(img, 2, statusRow), 2.0f);
    EXPECT_EQ(Pixel(img, 5, statusRow), 0.0f);
    EXPECT_EQ(Pixel(img, 1, areaRow), 20.0f);
    EXPECT_EQ(Pixel(img, 2, areaRow), -1.0f);
    // Label 7 has no object, so its numeric features are filled with 0, which cannot be told apart
    // from a measured 0.
    EXPECT_EQ(Pixel(img, 7, areaRow), 0.0f);
    EXPECT_EQ(Pixel(img, 1, oddRow), -3.5f);
    const CValue* types = img.Attributes().Entry(CValue_Key("Image/y-types"), true);
    // A text row is marked as label and its pixels are indices into the lookup table; a numeric
    // row holds the values themselves.
    EXPECT_EQ(Text(types->Vector()->Entry(CValue_Key(static_cast<unsigned int>(statusRow)), false)), "label");
    EXPECT_EQ(Text(types->Vector()->Entry(CValue_Key(static_cast<unsigned int>(areaRow)), false)), "numeric");
    const CValue* lookup = img.Attributes().Entry(CValue_Key("Image/label-lookup"), true);
    const CValue* statusTexts = lookup->Map()->Entry(CValue_Key("status"), true);
    // The position in this vector is the pixel value: 0 is the empty text, 1 is a and 2 is b.
    ASSERT_EQ(statusTexts->Vector()->Size(), 3u);
    EXPECT_EQ(Text(statusTexts->Vector()->Entry(CValue_Key(1u), false)), "a");
    EXPECT_EQ(Text(img.Attributes().Entry(CValue_Key("Image/ContentType"), true)), "FeatureImage");
    EXPECT_EQ(Text(img.Attributes().Entry(CValue_Key("Image/featurename"), true)), "shape");
    EXPECT_EQ(Text(img.Attributes().Entry(CValue_Key("Image/unique-id-key"), true)), "object");
    CValueVector minMax;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(img, "MINMAX", minMax));
    EXPECT_DOUBLE_EQ(minMax.Entry(CValue_Key(0u), true)->Double(), 0.0);
    // The upper bound is the area of object 01, the largest value in the image.
    EXPECT_DOUBLE_EQ(minMax.Entry(CValue_Key(1u), true)->Double(), 20.0);
    CValueMap stored;
    EXPECT_TRUE(CZarnHeaderTools::GetFeatures(img, "shape", stored));

    CImage u8(IMAGE_GREY_8, CSize(1, 1));
    EXPECT_TELV_THROW(ConvertObjectBasedFeaturesIntoFeatureImage("s", f, "object", u8, {}), Generic,
                      "Feature image type must be TELV::IMAGE_GREY_F.");
    // The name selects the entries to convert. The map holds only object entries, so asking for
    // grayvalue finds none and throws.
    EXPECT_TELV_THROW(ConvertObjectBasedFeaturesIntoFeatureImage("s", f, "grayvalue", img, {}), Generic,
                      "no objects found in object features value map!");
    // The entry is removed from a copy, so f keeps its maximum label. Without that entry the width
    // cannot be determined, and the conversion throws instead of deriving it from the object
    // names.
    CValueMap noMax(f);
    noMax.RemoveEntry(CValue_Key("maximum label"));
    EXPECT_TELV_THROW(ConvertObjectBasedFeaturesIntoFeatureImage("s", noMax, "object", img, {}), Generic,
                      "no entry 'maximum label' found in object features value map!");
}
