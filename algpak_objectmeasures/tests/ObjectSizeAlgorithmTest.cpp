// The object-size filter over hand-made object features: the parameter
// record and its texts, the pass test for every object type, the counts, the
// in-place slice filter, renumbering, and the refusals of features that do
// not fit their image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "algpak_objectmeasures/ObjectSizeAlgorithm.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

namespace {

using namespace TELV;
using zarn::CObjectSizeAlgotithm;
using zarn::StObjectSizeParameters;

struct StObject {
    std::uint32_t label;
    std::int32_t voxels;
    bool border;
    double sphericity;
    double centre[3];
    std::int32_t offset[3];
    std::int32_t size[3];
};

// Object features as the measurement writes them, for the given objects.
void AddFeatures(CImage& image, std::int32_t maximumLabel, const std::vector<StObject>& objects,
                 const char* countKey = "no. of voxels") {
    auto map = std::make_unique<CValueMap>();
    map->SetEntry(CValue_Key("maximum label", true, true), new CValueLong(maximumLabel));
    static const char* axes[3] = {"x", "y", "z"};
    for (const StObject& o : objects) {
        auto entry = std::make_unique<CValueMap>();
        entry->SetEntry(CValue_Key(countKey, true, true), new CValueLong(o.voxels));
        entry->SetEntry(CValue_Key("on border", true, true), new CValueBool(o.border));
        entry->SetEntry(CValue_Key("shape factor 1", true, true), new CValueDouble(o.sphericity));
        for (int a = 0; a < 3; ++a) {
            entry->SetEntry(CValue_Path((std::string("center/") + axes[a]).c_str()), new CValueDouble(o.centre[a]));
            entry->SetEntry(CValue_Path((std::string("offset/") + axes[a]).c_str()), new CValueLong(o.offset[a]));
            entry->SetEntry(CValue_Path((std::string("size/") + axes[a]).c_str()), new CValueLong(o.size[a]));
        }
        char key[32];
        std::snprintf(key, sizeof key, "object %04u", o.label);
        map->SetEntry(CValue_Key(key, true, true), entry.release());
    }
    CZarnHeaderTools::SetFeatures(image, "Object Features", *map);
}

std::unique_ptr<CImage> Labels(const CSize& size, const std::vector<std::uint8_t>& values) {
    return telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, size, values);
}

// Nine objects on a 10x10x10 image with spacing 1: object l has 10*l voxels
// (object 5: 50), sphericity l/10; objects 1, 4, 7 touch the border.
std::vector<StObject> NineObjects() {
    std::vector<StObject> objects;
    for (std::uint32_t l = 1; l <= 9; ++l)
        objects.push_back({l, std::int32_t(10 * l), l % 3 == 1, l / 10.0, {5, 5, 5}, {3, 3, 3}, {2, 2, 2}});
    return objects;
}

TEST(ObjectSizeParameters, TextsAndMapForm) {
    const StObjectSizeParameters defaults;
    EXPECT_EQ(defaults.ToText(), "vol=[0,4294967295),type=all,spher=[0,1)");

    StObjectSizeParameters p;
    p.MinVolume = 10;
    p.MaxVolume = 20;
    p.ObjectType = 7;
    p.MinSphericity = 0.125;
    p.MaxSphericity = 1.0 / 3.0;
    EXPECT_EQ(p.ToText(), "vol=[10,20),type=invalid id,spher=[0.125,0.333333)");

    const struct {
        std::uint32_t id;
        const char* name;
    } names[] = {{0, "all"}, {1, "border"}, {2, "non-border"}, {3, "minus-sampled"}, {4, "invalid id"},
                 {4294967295u, "invalid id"}};
    for (const auto& n : names) EXPECT_STREQ(zarn::EObjectType::IdToString(n.id), n.name) << n.id;

    // The map form: longs for the whole numbers (4294967295 written as -1).
    std::unique_ptr<CValueMap> map(defaults.ToMap());
    EXPECT_EQ(map->EntryLong(CValue_Key("MaxVolume")), -1);
    EXPECT_EQ(map->Entry(CValue_Key("MinSphericity"))->Type(), typeid(CValueDouble));
    const StObjectSizeParameters back = StObjectSizeParameters::FromMap(*map);
    EXPECT_EQ(back.MaxVolume, 4294967295u);

    CValueMap only;
    only.SetEntry(CValue_Key("MinVolume"), new CValueLong(5));
    const StObjectSizeParameters five = StObjectSizeParameters::FromMap(only);
    EXPECT_EQ(five.MinVolume, 5u);
    EXPECT_EQ(five.MaxVolume, 4294967295u);
    EXPECT_EQ(five.ObjectType, 0u);
    EXPECT_EQ(five.MinSphericity, 0.0);
    EXPECT_EQ(five.MaxSphericity, 1.0);
}

TEST(ObjectSizeAlgorithm, LimitsTypesAndCounts) {
    auto image = Labels(CSize(10, 10, 10), {0});
    AddFeatures(*image, 9, NineObjects());
    StObjectSizeParameters p;
    p.MinVolume = 30;  // removes 1 and 2
    CObjectSizeAlgotithm filter(*image, p);
    EXPECT_EQ(filter.NumberOfLabels(), 10u);
    EXPECT_EQ(filter.NumberOfObjects(), 9u);
    EXPECT_EQ(filter.MinObjectVolume(), 10u);
    EXPECT_EQ(filter.MaxObjectVolume(), 90u);
    // Right after construction nothing counts as removed yet.
    EXPECT_EQ(filter.NumberOfRemovedObjects(), 0u);
    EXPECT_EQ(filter.NumberOfRemainingObjects(), 9u);
    EXPECT_FALSE(filter.IsLabelAccepted(2));
    EXPECT_TRUE(filter.IsLabelAccepted(3));
    EXPECT_FALSE(filter.IsLabelAccepted(0));

    const struct {
        std::uint32_t minVolume, maxVolume, type;
        double minS, maxS;
        std::vector<std::uint32_t> kept;
    } cases[] = {
        {0, 4294967295u, 0, 0.0, 1.0, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {50, 50, 0, 0.0, 1.0, {5}},                        // equal limits keep exactly that volume
        {0, 4294967295u, 0, 0.5, 0.5, {5}},                // and exactly that sphericity
        {0, 4294967295u, 1, 0.0, 1.0, {1, 4, 7}},          // border
        {0, 4294967295u, 2, 0.0, 1.0, {2, 3, 5, 6, 8, 9}}, // non-border
        {25, 75, 2, 0.0, 1.0, {3, 5, 6}},
        {0, 4294967295u, 7, 0.0, 1.0, {}},                 // an invalid type removes all
        {0, 4294967295u, 0, 0.35, 0.65, {4, 5, 6}},
    };
    for (const auto& c : cases) {
        StObjectSizeParameters q;
        q.MinVolume = c.minVolume;
        q.MaxVolume = c.maxVolume;
        q.ObjectType = c.type;
        q.MinSphericity = c.minS;
        q.MaxSphericity = c.maxS;
        const std::uint32_t removed = filter.SetParameters(q);
        std::vector<std::uint32_t> kept;
        for (std::uint32_t l = 0; l < 12; ++l)
            if (filter.IsLabelAccepted(l)) kept.push_back(l);
        EXPECT_EQ(kept, c.kept) << q.ToText();
        EXPECT_EQ(filter.NumberOfRemainingObjects(), c.kept.size()) << q.ToText();
        EXPECT_EQ(removed, 9u - c.kept.size()) << q.ToText();
        EXPECT_EQ(filter.NumberOfRemovedObjects(), removed);
        // A copy decides alike.
        const CObjectSizeAlgotithm copy(filter);
        for (std::uint32_t l = 0; l < 10; ++l) EXPECT_EQ(copy.IsLabelAccepted(l), filter.IsLabelAccepted(l));
    }
}

TEST(ObjectSizeAlgorithm, MinusSamplingBounds) {
    auto image = Labels(CSize(10, 10, 10), {0});
    CZarnHeaderTools::SetSpacing(*image, 1.0, 1.0, 1.0);
    // Half extent 5 on every axis. Object 1 is cut by the lower x face with
    // centre x 1, object 2 by the upper x face with centre x 8.5: inner objects
    // must lie strictly between 1 and 8.5 along x.
    std::vector<StObject> objects = {
        {1, 5, true, 0.5, {1.0, 5, 5}, {0, 4, 4}, {3, 2, 2}},
        {2, 5, true, 0.5, {8.5, 5, 5}, {7, 4, 4}, {3, 2, 2}},
        {3, 5, false, 0.5, {4.0, 4, 4}, {3, 3, 3}, {2, 2, 2}},  // inside
        {4, 5, false, 0.5, {1.0, 4, 4}, {1, 3, 3}, {1, 2, 2}},  // on the lower bound: not strictly inside
        {5, 5, false, 0.5, {8.6, 4, 4}, {8, 3, 3}, {1, 2, 2}},  // beyond the upper bound
        {6, 5, true, 0.5, {4.0, 4, 4}, {3, 3, 3}, {2, 2, 2}},   // on the border: never minus-sampled
    };
    AddFeatures(*image, 6, objects);
    StObjectSizeParameters p;
    p.ObjectType = 3;
    CObjectSizeAlgotithm filter(*image, p);
    const bool expected[7] = {false, false, false, true, false, false, false};
    for (std::uint32_t l = 0; l < 7; ++l) {
        EXPECT_EQ(filter.MinusSampled(l), expected[l]) << l;
        EXPECT_EQ(filter.IsLabelAccepted(l), expected[l]) << l;
    }
    EXPECT_DOUBLE_EQ(filter.VoxelVolume(), 1.0 / 9.999999999999999e-19);
}

TEST(ObjectSizeAlgorithm, SliceFilterInPlaceAndRenumbering) {
    auto image = Labels(CSize(10, 10, 10), {0});
    AddFeatures(*image, 9, NineObjects());
    StObjectSizeParameters p;
    CObjectSizeAlgotithm filter(*image, p);
    p.MinVolume = 30;
    p.MaxVolume = 50;
    filter.SetParameters(p);  // keeps 3, 4, 5

    // In place: labels at or beyond the number of labels stay as they are.
    std::vector<std::uint16_t> slice = {0, 1, 2, 3, 4, 5, 6, 9, 10, 300};
    filter.FilterLabelBuffer(slice.data(), slice.data(), slice.size());
    EXPECT_EQ(slice, (std::vector<std::uint16_t>{0, 0, 0, 3, 4, 5, 0, 0, 10, 300}));
    EXPECT_EQ(filter.NumberOfRemainingObjects(), 3u);

    // Renumbering: kept labels 3, 5 and 9 become 1, 2 and 3.
    std::vector<std::uint32_t> values;
    for (std::uint32_t v = 0; v < 1000; ++v) values.push_back(v % 10);
    auto labels = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(10, 10, 10), values);
    AddFeatures(*labels, 9, NineObjects());
    CObjectSizeAlgotithm keep(*labels, StObjectSizeParameters());
    StObjectSizeParameters only359;
    only359.MinSphericity = 0.3;
    only359.MaxSphericity = 0.9;
    only359.ObjectType = 2;  // non-border: 3, 5, 6, 8, 9
    only359.MinVolume = 30;
    keep.SetParameters(only359);
    std::vector<std::uint32_t> kept;
    for (std::uint32_t l = 0; l < 10; ++l)
        if (keep.IsLabelAccepted(l)) kept.push_back(l);
    ASSERT_EQ(kept, (std::vector<std::uint32_t>{3, 5, 6, 8, 9}));
    only359.MaxVolume = 55;  // 3, 5
    only359.MinSphericity = 0.3;
    keep.SetParameters(only359);
    EXPECT_EQ(keep.RenumberLabels(*labels), 2u);
    const std::uint32_t map[10] = {0, 0, 0, 1, 0, 2, 0, 0, 0, 0};
    const std::vector<std::uint32_t> out = telvtest::Pixels<std::uint32_t>(*labels);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], map[values[i]]) << i;
}

TEST(ObjectSizeAlgorithm, WholeImageFilterChecksSizeThenType) {
    auto image = Labels(CSize(4, 4, 4), {0, 1, 2, 3});
    AddFeatures(*image, 3,
                {{1, 16, false, 0.5, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                 {2, 16, false, 0.5, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                 {3, 16, false, 0.5, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
    CObjectSizeAlgotithm filter(*image, StObjectSizeParameters());
    CImage otherSize(IMAGE_GREY_16, CSize(4, 4, 3));
    CImage otherType(IMAGE_GREY_16, CSize(4, 4, 4));
    for (CImage* out : {&otherSize, &otherType}) {
        try {
            filter.FilterLabels(*image, *out);
            ADD_FAILURE() << "no refusal";
        } catch (const CException& e) {
            EXPECT_STREQ(e.Entry(CValue_Key("Function"))->String().c_str(), "CObjectSizeAlgotithm::FilterLabels");
            EXPECT_STREQ(e.what(), out == &otherSize ? "Image Sizes do not match!" : "Image Types do not match!");
        }
    }
}

TEST(ObjectSizeAlgorithm, FeaturesThatDoNotFitAreRefused) {
    // A maximum label beyond what an 8-bit image can hold: refused before any
    // table is sized (a stored count of two thousand million would otherwise
    // allocate gigabytes).
    auto image = Labels(CSize(4, 4, 4), {0, 1});
    AddFeatures(*image, 2000000000, {});
    EXPECT_THROW(CObjectSizeAlgotithm(*image, StObjectSizeParameters()), CException);
    auto wide = telvtest::MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(4, 4, 4), {0, 1});
    AddFeatures(*wide, 2000000000, {});
    EXPECT_THROW(CObjectSizeAlgotithm(*wide, StObjectSizeParameters()), CException);

    // An object entry beyond "maximum label".
    AddFeatures(*image, 2, {{5, 3, false, 0.5, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
    EXPECT_THROW(CObjectSizeAlgotithm(*image, StObjectSizeParameters()), std::out_of_range);

    // Missing features: the value model's error.
    auto bare = Labels(CSize(4, 4, 4), {0});
    EXPECT_THROW(CObjectSizeAlgotithm(*bare, StObjectSizeParameters()), CException);

    // Renumbering an image that holds a label beyond the features: refused,
    // the image unchanged.
    auto labels = Labels(CSize(4, 4, 4), {0, 1, 2, 7});
    AddFeatures(*labels, 2,
                {{1, 16, false, 0.5, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                 {2, 16, false, 0.5, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
    CObjectSizeAlgotithm filter(*labels, StObjectSizeParameters());
    const auto before = telvtest::Pixels<std::uint8_t>(*labels);
    EXPECT_THROW(filter.RenumberLabels(*labels), CException);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(*labels), before);
}

TEST(ObjectSizeAlgorithm, WithoutObjects) {
    // Features of an image that is not three-dimensional count pixels, not
    // voxels: no object entries.
    auto flat = Labels(CSize(4, 4, 4), {0, 1});
    AddFeatures(*flat, 1, {{1, 32, false, 0.5, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}}}, "no. of pixels");
    CObjectSizeAlgotithm none(*flat, StObjectSizeParameters());
    EXPECT_EQ(none.NumberOfObjects(), 0u);
    EXPECT_FALSE(none.IsLabelAccepted(1));

    // One label only: the filters write nothing and keep the counts.
    auto background = Labels(CSize(4, 4, 4), {0});
    AddFeatures(*background, 0, {});
    CObjectSizeAlgotithm one(*background, StObjectSizeParameters());
    EXPECT_EQ(one.NumberOfLabels(), 1u);
    std::vector<std::uint8_t> in = {0, 0}, out = {7, 7};
    one.FilterLabelBuffer(in.data(), out.data(), in.size());
    EXPECT_EQ(out, (std::vector<std::uint8_t>{7, 7}));
    EXPECT_EQ(one.NumberOfRemovedObjects(), 0u);
}

}  // namespace
