// The list of available images: display names, filters, skipped elements and
// the previous result kept for a map without a document list.
#include <gtest/gtest.h>

#include <memory>

#include "korgui/CAvailableImages.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

using namespace TELV;

namespace {

// Documents owned by the test; the input map refers to them.
struct CDocuments {
    std::vector<std::unique_ptr<CValueMap>> docs;
    std::vector<std::unique_ptr<CImage>> images;
    CValueMap input;

    CValueMap& Add(const char* label, const CImage::CType& type, const CSize& size, int index = -1) {
        images.push_back(std::make_unique<CImage>(type, size));
        auto doc = std::make_unique<CValueMap>();
        if (label) doc->SetEntry(CValue_Key("label"), new CValueString(label));
        doc->SetEntry(CValue_Key("content"), new CValuePointer<CImage>(images.back().get()));
        if (index >= 0) doc->SetEntry(CValue_Key("index"), new CValueLong(index));
        Append(new CValuePointer<CValueMap>(doc.get()));
        docs.push_back(std::move(doc));
        return *docs.back();
    }
    void Append(CValue* element) {
        CValue* list = input.Entry(CValue_Key("input/documents/available"), false);
        if (!list) {
            input.SetEntry(CValue_Key("input/documents/available"), new CValueVector);
            list = input.Entry(CValue_Key("input/documents/available"), true);
        }
        list->Vector()->PushBack(element);
    }
};

std::vector<std::string> Names(const std::map<std::string, const CImage*>& result) {
    std::vector<std::string> names;
    for (const auto& e : result) names.push_back(e.first);
    return names;
}

} // namespace

TEST(AvailableImages, NamesFiltersAndSkippedDocuments) {
    CDocuments d;
    d.Add("mask", IMAGE_BINARY_FG, CSize(4, 4, 4));
    d.Add("mask", IMAGE_BINARY_FG, CSize(4, 4, 4), 3);
    d.Add("grey", IMAGE_GREY_8, CSize(4, 4, 4), 1);
    d.Add("zero", IMAGE_GREY_8, CSize(4, 4, 4), 0);
    d.Add("flat", IMAGE_BINARY_FG, CSize(4, 4));
    d.Add("", IMAGE_GREY_8, CSize(4, 4, 4));          // empty label
    d.Add(nullptr, IMAGE_GREY_8, CSize(4, 4, 4));     // no label
    CValueMap& numeric = d.Add("numeric", IMAGE_GREY_8, CSize(4, 4, 4));
    numeric.SetEntry(CValue_Key("label"), new CValueLong(5));
    CValueMap& notImage = d.Add("notimage", IMAGE_GREY_8, CSize(4, 4, 4));
    notImage.SetEntry(CValue_Key("content"), new CValuePointer<CValueMap>(&numeric));
    CValueMap& nullImage = d.Add("null", IMAGE_GREY_8, CSize(4, 4, 4));
    nullImage.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(nullptr));
    d.Append(new CValueString("not a document"));
    d.Append(new CValuePointer<CValueMap>(nullptr));
    CValueMap owned;
    owned.SetEntry(CValue_Key("label"), new CValueString("owned"));
    owned.SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(new CImage(IMAGE_GREY_8, CSize(2, 2, 2))));
    d.Append(new CValuePointer<CValueMap>(&owned));

    CAvailableImages all(false, false);
    const auto everything = all(d.input);
    EXPECT_EQ(Names(everything), (std::vector<std::string>{"flat", "grey", "mask", "mask 3", "owned", "zero 0"}));
    EXPECT_EQ(everything.at("grey"), d.images[2].get());

    CAvailableImages binary(true, true);
    binary.addAllowedType(IMAGE_BINARY_FG);
    binary.addAllowedSize(CSize(4, 4, 4));
    EXPECT_EQ(Names(binary(d.input)), (std::vector<std::string>{"mask", "mask 3"}));

    // A size of another dimension count never matches.
    CAvailableImages sized(false, true);
    sized.addAllowedSize(CSize(4, 4));
    EXPECT_EQ(Names(sized(d.input)), std::vector<std::string>{"flat"});

    // Switched-on filters with empty lists let nothing through.
    EXPECT_TRUE(CAvailableImages(true, false)(d.input).empty());
    EXPECT_TRUE(CAvailableImages(false, true)(d.input).empty());

    // Several allowed types and duplicates.
    CAvailableImages two(true, false);
    two.addAllowedType(IMAGE_GREY_8);
    two.addAllowedType(IMAGE_GREY_8);
    two.addAllowedType(IMAGE_BINARY_FG);
    EXPECT_EQ(two(d.input).size(), 6u);
}

TEST(AvailableImages, SameNameLaterWinsAndResultIsKept) {
    CDocuments d;
    d.Add("vol", IMAGE_GREY_8, CSize(2, 2, 2));
    d.Add("vol", IMAGE_GREY_16, CSize(2, 2, 2), 1);
    CAvailableImages images(false, false);
    const auto result = images(d.input);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result.at("vol"), d.images[1].get());

    // Without a document list: the previous result, unchanged; empty on a new object.
    CValueMap empty;
    EXPECT_EQ(images(empty), result);
    EXPECT_TRUE(CAvailableImages(false, false)(empty).empty());
    // A copy carries the result.
    CAvailableImages copy(images);
    EXPECT_EQ(copy(empty), result);
    // A list that is not a vector counts as no list.
    CValueMap wrong;
    wrong.SetEntry(CValue_Key("input/documents/available"), new CValueString("x"));
    EXPECT_EQ(images(wrong), result);
    // An empty list clears the result.
    CValueMap none;
    none.SetEntry(CValue_Key("input/documents/available"), new CValueVector);
    EXPECT_TRUE(images(none).empty());
}
