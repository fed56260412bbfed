// The image validator: description keys, list parsing without trimming,
// case-sensitive type and dimension tests, values that are no images, and
// the validator as the core's factory makes it for pointer descriptions.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageValidator.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"

using namespace TELV;

namespace {

// A null argument leaves its key out, which is different from an empty text. The map takes over
// the values passed in, so each call needs fresh ones.
CValueMap Description(const char* type, CValue* imgType = nullptr, CValue* imgDim = nullptr) {
    CValueMap m;
    if (type) m.SetEntry(CValue_Path("val/type"), new CValueString(type, CString::NPOS));
    if (imgType) m.SetEntry(CValue_Path("val/imgType"), imgType);
    if (imgDim) m.SetEntry(CValue_Path("val/imgDim"), imgDim);
    return m;
}

CValue* Text(const char* s) {
    return new CValueString(s, CString::NPOS);
}

// Pointer values over images of a type and size, kept for the test's lifetime.
class Images {
public:
    // The returned reference stays valid when the vectors grow, because they hold pointers to
    // separate heap objects and only those pointers move.
    const CValue& Of(const IImage::CType& type, const CSize& size) {
        m_images.push_back(std::make_unique<CImage>(type, size));
        m_values.push_back(std::make_unique<CValuePointer<CImage>>(m_images.back().get()));
        return *m_values.back();
    }

private:
    // Members are destroyed in reverse order, so the pointer values go first and never outlive the
    // images they point to.
    std::vector<std::unique_ptr<CImage>> m_images;
    std::vector<std::unique_ptr<CValue>> m_values;
};

}  // namespace

TEST(ImageValidator, AnyImageWithoutLists) {
    CImageValidator v;
    // The type is 0 until Init has seen an image kind, then 4. A description of another kind
    // brings it back to 0, as the next test shows.
    EXPECT_EQ(v.GetValidatorType(), 0);
    const CValueMap d = Description("Image");
    v.Init(d);
    EXPECT_EQ(static_cast<int>(v.GetValidatorType()), 4);
    Images img;
    // The three images differ in both type and number of dimensions. An empty list tests nothing,
    // so all of them pass.
    EXPECT_TRUE(v.ValueMatch(img.Of(IMAGE_GREY_8, CSize(2, 2))));
    EXPECT_TRUE(v.ValueMatch(img.Of(IMAGE_COMPLEX_F, CSize(2, 2, 2))));
    EXPECT_TRUE(v.ValueMatch(img.Of(IMAGE_RGB_8I, CSize(5))));
    EXPECT_FALSE(v.ValueMatch(CValueLong(3)));
    // The text "image" is still only a string: what counts is a pointer value with an image behind
    // it.
    EXPECT_FALSE(v.ValueMatch(CValueString("image", CString::NPOS)));
    // A null image and a pointer to something else are refused quietly.
    EXPECT_FALSE(v.ValueMatch(CValuePointer<CImage>(nullptr)));
    int other = 5;
    // Unwrapping a pointer value as CImage throws when its element type differs. The validator
    // must answer false here and let no such error out.
    EXPECT_NO_THROW(EXPECT_FALSE(v.ValueMatch(CValuePointer<int>(&other))));
    EXPECT_FALSE(v.TestInterface(CString("CImageValidator")));
    EXPECT_FALSE(v.TestInterface(CString("IPluginObject")));
    CImageValidator w;
    // The second validator was never given a description, so Matches does not depend on both
    // having been set up alike.
    EXPECT_TRUE(v.Matches(w));
}

TEST(ImageValidator, TypeAndDimensionLists) {
    Images img;
    const CValue& g8 = img.Of(IMAGE_GREY_8, CSize(4, 4));
    const CValue& g16 = img.Of(IMAGE_GREY_16, CSize(4, 4));
    const CValue& gf = img.Of(IMAGE_GREY_F, CSize(4, 4));
    const CValue& g16v = img.Of(IMAGE_GREY_16, CSize(4, 4, 4));
    const CValue& g16l = img.Of(IMAGE_GREY_16, CSize(4));
    // A type put together by hand that no entry of a type list names, not even "GREY_8". Only
    // "Any" or an empty type list lets it through, while the dimension test treats it like the
    // others.
    const IImage::CType custom(&typeid(unsigned char), "GREY", 1, 1, false, IImage::ALIGN_16);
    const CValue& unnamed = img.Of(custom, CSize(4, 4));
    struct Case {
        const char* name;
        CValueMap description;
        std::vector<bool> accepts;  // g8, g16, gf, g16 3-D, g16 1-D, unnamed type
    };
    std::vector<Case> cases;
    // The text is split at the comma into two entries. GREY_F is in neither, so the third image
    // fails; GREY_16 passes with one, two or three dimensions.
    cases.push_back({"types joined by a comma", Description("Image", Text("GREY_8,GREY_16")),
                     {true, true, false, true, true, false}});
    // The second entry is " GREY_16" with its leading blank, which equals no type name, so only
    // GREY_8 is left to match.
    cases.push_back({"a blank is part of the entry", Description("Image", Text("GREY_8, GREY_16")),
                     {true, false, false, false, false, false}});
    // The kind may be written "image", "Image", "IMAGE" or "ImageValidator". The tolerance for
    // case ends there and does not extend to the entries of the lists.
    cases.push_back({"types as a vector", Description("image", new CValueVector(Text("GREY_F"), Text("GREY_16"))),
                     {false, true, true, true, true, false}});
    cases.push_back({"names are case-sensitive", Description("Image", Text("grey_8")),
                     {false, false, false, false, false, false}});
    // One "Any" is enough wherever it stands in the list, and it admits the unnamed type too.
    cases.push_back({"Any type", Description("ImageValidator", Text("RGB_8,Any")), {true, true, true, true, true, true}});
    cases.push_back({"dimensions as a vector",
                     Description("IMAGE", nullptr, new CValueVector(Text("2d"), Text("3d"))),
                     {true, true, true, true, false, true}});
    cases.push_back({"one dimension", Description("Image", nullptr, Text("1d")), {false, false, false, false, true, false}});
    cases.push_back({"Any dimension", Description("Image", nullptr, Text("Any")), {true, true, true, true, true, true}});
    cases.push_back({"dimension names are case-sensitive", Description("Image", nullptr, Text("2D,3D")),
                     {false, false, false, false, false, false}});
    // An image has to pass both lists. ",,3d," shrinks to the single entry "3d", so the flat
    // GREY_16 image fails on its dimensions and only the 4 x 4 x 4 one is accepted.
    cases.push_back({"both tests", Description("Image", Text("GREY_16"), Text(",,3d,")),
                     {false, false, false, true, false, false}});
    // Empty pieces are dropped, which leaves both lists empty, and an empty list accepts
    // everything instead of nothing.
    cases.push_back({"empty pieces only", Description("Image", Text(",,"), Text("")), {true, true, true, true, true, true}});
    // With a kind that is not an image kind the lists are not applied: GREY_8 together with 3d
    // would otherwise refuse all six values.
    cases.push_back({"another validator kind", Description("range", Text("GREY_8"), Text("3d")),
                     {true, true, true, true, true, true}});
    cases.push_back({"no kind", Description(nullptr, Text("GREY_8")), {true, true, true, true, true, true}});
    // The order has to be the same as that of the flags in accepts, because the loop pairs them by
    // index.
    const CValue* values[] = {&g8, &g16, &gf, &g16v, &g16l, &unnamed};
    CImageValidator v;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        v.Init(c.description);  // every Init starts from empty lists
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v.ValueMatch(*values[i]), c.accepts[i]) << i;
    }
    // Another validator kind accepts any pointer value, also one without an image.
    int other = 1;
    // The description of the last case, the one without a kind, is still in force here.
    EXPECT_TRUE(v.ValueMatch(CValuePointer<int>(&other)));
    EXPECT_EQ(v.GetValidatorType(), 0);
    EXPECT_FALSE(v.ValueMatch(CValueLong(1)));
    // Lists are kept as written.
    v.Init(Description("Image", Text("A, B,,C"), new CValueVector(Text("2d"), new CValueLong(3))));
    // Splitting "A, B,,C" gives "A", " B", "" and "C"; the empty piece goes and the blank stays.
    // In a vector, the number 3 becomes the text "3".
    EXPECT_EQ(v.Types(), (std::vector<std::string>{"A", " B", "C"}));
    EXPECT_EQ(v.Dimensions(), (std::vector<std::string>{"2d", "3"}));
}
