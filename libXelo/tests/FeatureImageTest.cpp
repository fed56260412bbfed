// Object features turned into a feature image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/ValueHelper.h"
#include "korlib2core/Value/CValuePointer.h"
#include "XeloTestUtil.h"
#include "telvtest/ExceptionMatchers.h"

namespace {

using namespace xelotest;

// Reads one float by adding the strides to the start of the pixel data; memcpy avoids reading
// through a cast pointer. The image must be of type IMAGE_GREY_F, and x and y must lie inside it,
// because nothing here checks either.
float Pixel(const TELV::CImage& image, int x, int y) {
    float v;
    std::memcpy(&v, image.Access().Ptr() + x * image.Stride().x + y * image.Stride().y, sizeof v);
    return v;
}

std::vector<float> Row(const TELV::CImage& image, int y) {
    std::vector<float> row;
    for (int x = 0; x < image.Size().x; ++x) row.push_back(Pixel(image, x, y));
    return row;
}

// Dereferences its argument at once, so the entry must exist and must be a vector; a missing
// attribute is not reported as a test failure here.
std::vector<std::string> Texts(const TELV::CValue* vector) {
    std::vector<std::string> texts;
    for (const TELV::CValue* e : *vector->Vector()) texts.push_back(e->String());
    return texts;
}

TEST(XeloFeatureImage, LabelsFeaturesAndAttributes) {
    // The objects are listed as 1, 3, 2 and object 2 has no "ok". This separates placing by label
    // from placing by list order and shows what a missing feature becomes.
    Tree features(M({{"maximum label", L(3)},
                     {"no. of objects", L(2)},
                     {"object 1", M({{"object", S("1")}, {"volume", L(10)}, {"colour", S("b")}, {"ok", B(true)}})},
                     {"object 3", M({{"object", S("3")}, {"volume", L(-4)}, {"colour", S("b")}, {"ok", B(false)}})},
                     {"object 2", M({{"object", S("2")}, {"volume", L(7)}, {"colour", S("a")}})}}));
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(1, 1));
    Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("Object Features", *features, "object", image, {});

    // Rows in the first object's key order: ok, colour, volume (by length).
    ASSERT_EQ(image.Size().Dim(), 2u);
    // One column for each label from 0 to the maximum label 3, so label 0 has a column although no
    // object carries it.
    ASSERT_EQ(image.Size().x, 4);
    // The row of the identifying key comes first, followed by one row for each of the three
    // features.
    ASSERT_EQ(image.Size().y, 4);
    EXPECT_EQ(Row(image, 0), (std::vector<float>{0, 1, 2, 3}));
    // True becomes 1, and both false and a missing value become 0, so the image alone cannot tell
    // object 3 from object 2.
    EXPECT_EQ(Row(image, 1), (std::vector<float>{0, 1, 0, 0}));      // ok (label 2 has none)
    // A text is stored as its index in the sorted lookup list, whose entry 0 is the empty text:
    // "b" gives 2 for the objects 1 and 3, "a" gives 1 for object 2.
    EXPECT_EQ(Row(image, 2), (std::vector<float>{0, 2, 1, 2}));      // colour: "", a, b
    EXPECT_EQ(Row(image, 3), (std::vector<float>{0, 10, 7, -4}));    // volume

    const TELV::CValueMap& a = image.Attributes();
    EXPECT_EQ(a.EntryString(TELV::CValue_Key("Image/ContentType")), "FeatureImage");
    EXPECT_EQ(a.EntryString(TELV::CValue_Key("Image/featurename")), "Object Features");
    EXPECT_EQ(a.EntryString(TELV::CValue_Key("Image/unique-id-key")), "object");
    EXPECT_EQ(Texts(a.Entry(TELV::CValue_Key("Image/y-keys"))),
              (std::vector<std::string>{"object", "ok", "colour", "volume"}));
    // The types run parallel to the keys. The identifying key counts as numeric although its
    // values are given as texts, because its row holds the label numbers.
    EXPECT_EQ(Texts(a.Entry(TELV::CValue_Key("Image/y-types"))),
              (std::vector<std::string>{"numeric", "numeric", "label", "numeric"}));
    EXPECT_EQ(Texts(a.Entry(TELV::CValue_Key("Image/label-lookup/colour"))), (std::vector<std::string>{"", "a", "b"}));
    TELV::CValueVector minMax;
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetMetaInfo(image, TELV::CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax));
    EXPECT_EQ(minMax.EntryDouble(0), 0.0);   // negative values leave the minimum at 0
    EXPECT_EQ(minMax.EntryDouble(1), 10.0);  // the largest value beats the largest label
    // The whole feature map is also kept with the image, under a key that ends in the name passed
    // as first argument.
    const TELV::CValue* copy = a.Entry(TELV::CValue_Key("Features/Object Features"));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equal(*features));
}

TEST(XeloFeatureImage, LabelKeysArePaddedToTheDigitsOfTheLargestLabel) {
    // The label 150 has three digits, so object 7 is looked up as "object 007". The unpadded
    // "object 7" is a decoy whose 99.0 must not appear.
    Tree features(M({{"maximum label", L(150)},
                     {"no. of objects", L(2)},
                     {"object 007", M({{"object", S("7")}, {"size", D(2.5)}})},
                     {"object 150", M({{"object", S("150")}, {"size", D(1.5)}})},
                     {"object 7", M({{"object", S("7")}, {"size", D(99.0)}})}}));
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(1, 1));
    // The excluded name does not occur among the features and has no effect.
    Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *features, "object", image, {"nothing"});
    ASSERT_EQ(image.Size().x, 151);
    ASSERT_EQ(image.Size().y, 2);
    EXPECT_EQ(Pixel(image, 7, 1), 2.5f);  // "object 007", not "object 7"
    EXPECT_EQ(Pixel(image, 150, 1), 1.5f);
    // A label without an object still has a column, and its features are 0.
    EXPECT_EQ(Pixel(image, 8, 1), 0.0f);
    TELV::CValueVector minMax;
    ASSERT_TRUE(TELV::CZarnHeaderTools::GetMetaInfo(image, TELV::CZarnHeaderTools::c_sMetaMinMax.c_str(), minMax));
    // The largest feature value is 2.5, so the maximum comes from the row of labels.
    EXPECT_EQ(minMax.EntryDouble(1), 150.0);
}

TEST(XeloFeatureImage, ExcludedKeysGiveNoRow) {
    // There is no "no. of objects" entry here and the conversion still succeeds; the width comes
    // from the maximum label.
    Tree features(M({{"maximum label", L(1)},
                     {"object 1", M({{"object", S("1")}, {"a", L(1)}, {"b", L(2)}, {"c", M({{"d", L(3)}})}})}}));
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(1, 1));
    // Excluded names are paths: "c/d" stands for the key d inside the map c. With its only key
    // excluded, c adds no row either.
    Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *features, "object", image, {"b", "c/d"});
    EXPECT_EQ(Texts(image.Attributes().Entry(TELV::CValue_Key("Image/y-keys"))),
              (std::vector<std::string>{"object", "a"}));
    EXPECT_EQ(image.Size().y, 2);
}

TEST(XeloFeatureImage, Refusals) {
    // Builds trees that differ only in their maximum label, so each refusal made with them has a
    // single cause.
    auto withMax = [](TELV::CValue* max) {
        return M({{"maximum label", max}, {"object 1", M({{"object", S("1")}, {"a", L(1)}})}});
    };
    Tree ok(withMax(L(1)));
    Tree zero(withMax(L(0)));
    Tree negative(withMax(L(-3)));
    Tree notLong(withMax(D(1.0)));
    Tree missing(M({{"object 1", M({{"a", L(1)}})}}));
    // Neither entry counts as an object: "objects" is a map under the wrong name, and "object 1"
    // has the right name but is not a map.
    Tree noObject(M({{"maximum label", L(1)}, {"objects", M({{"a", L(1)}})}, {"object 1", L(1)}}));
    // The feature "a" is a number in the first object and a text in the second. One row holds one
    // kind, so the conversion stops with the bad type error.
    Tree mixedKinds(M({{"maximum label", L(2)},
                       {"object 1", M({{"object", S("1")}, {"a", L(1)}})},
                       {"object 2", M({{"object", S("2")}, {"a", S("x")}})}}));
    TELV::CImage grey8(TELV::IMAGE_GREY_8, TELV::CSize(3, 2));
    TELV::CImage image(TELV::IMAGE_GREY_F, TELV::CSize(1, 1));
    const char* function = "Xelo::ConvertObjectBasedFeaturesIntoFeatureImage";
    // A missing, a zero and a negative maximum label all give the same "no entry" text, while a
    // maximum label of another type gives the bad type error.
    telvtest::ExpectExceptionTable({
        {"type", [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *ok, "object", grey8, {}); },
         {telvtest::ExKind::Generic, "Feature image type must be TELV::IMAGE_GREY_F.", function}},
        {"no object", [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *noObject, "object", image, {}); },
         {telvtest::ExKind::Generic, "no objects found in object features value map!", function}},
        {"no maximum", [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *missing, "object", image, {}); },
         {telvtest::ExKind::Generic, "no entry 'maximum label' found in object features value map!", function}},
        {"zero", [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *zero, "object", image, {}); },
         {telvtest::ExKind::Generic, "no entry 'maximum label' found in object features value map!", function}},
        {"negative", [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *negative, "object", image, {}); },
         {telvtest::ExKind::Generic, "no entry 'maximum label' found in object features value map!", function}},
        {"not long", [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *notLong, "object", image, {}); },
         {telvtest::ExKind::BadType, "A wrong type was assumed for .*", "", true}},
        {"kinds differ",
         [&] { Xelo::ConvertObjectBasedFeaturesIntoFeatureImage("f", *mixedKinds, "object", image, {}); },
         {telvtest::ExKind::BadType, "A wrong type was assumed for .*", "", true}},
    });
    // Refused before it is resized.
    EXPECT_EQ(grey8.Size().x, 3);
    EXPECT_EQ(grey8.Size().y, 2);
    // Every refusal except the first used this image, and still it has no content type: none of
    // them came as far as setting that attribute.
    EXPECT_FALSE(image.Attributes().HasEntry(TELV::CValue_Key("Image/ContentType")));
}

}  // namespace
