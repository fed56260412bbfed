// Typed tests over pixel-type sets, and the phantoms.
#include <gtest/gtest.h>

#include <complex>
#include <set>
#include <string>

#include "telvtest/PixelTypeTests.h"

using namespace TELV;

template <class Case>
class PhantomTest : public ::testing::Test {};
// The suite is instantiated once per pixel type of the set, so the body below must compile and
// hold for each sample type T.
TYPED_TEST_SUITE(PhantomTest, telvtest::PixelTypesOf<PixelTypes::All>, telvtest::PixelTypeNames);

TYPED_TEST(PhantomTest, DeltaRampAndBall) {
    using T = typename TypeParam::type;
    const IImage::CType& type = TypeParam::Type();
    EXPECT_EQ(type.CppTypeInfo(), typeid(T));

    auto delta = telvtest::Delta<T>(type, CSize(4, 3, 2), CPos(1, 2, 1), T(1));
    const auto samples = telvtest::SamplesOf<T>(*delta);
    ASSERT_EQ(samples.size(), 24u);
    // Samples lie with x running fastest, then y, then z: position (1, 2, 1) in a 4x3x2 image is
    // index 1 + 2 * 4 + 1 * 12 = 21.
    for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i], i == 1 + 2 * 4 + 12 ? T(1) : T{}) << i;
    EXPECT_EQ(telvtest::SampleAt<T>(*delta, CPos(1, 2, 1)), T(1));

    auto ramp = telvtest::Ramp<T>(type, CSize(5, 2), 0, 0.0, 1.0);
    // Axis 0, starting at 0 and rising by 1 per pixel, gives 0 + 3 * 1 = 3 at x = 3. The cast
    // brings the expected value into T's range of values, so for bool it is true.
    EXPECT_EQ(telvtest::SampleAt<T>(*ramp, CPos(3, 1)), static_cast<T>(3.0));
    auto rampZ = telvtest::Ramp<T>(type, CSize(2, 2, 4), 2, 1.0, 0.0);
    // With a slope of 0 the start value 1 remains, however far along z the sample lies.
    EXPECT_EQ(telvtest::SampleAt<T>(*rampZ, CPos(1, 1, 3)), static_cast<T>(1.0));

    auto ball = telvtest::Ball<T>(type, CSize(7, 7, 7), 3, 3, 3, 2.0, T(1));
    int inside = 0;
    for (const T& v : telvtest::SamplesOf<T>(*ball)) inside += v == T(1);
    // By squared distance 0, 1, 2, 3 and 4 there are 1 + 6 + 12 + 8 + 6 = 33 points.
    EXPECT_EQ(inside, 33) << "the lattice points within distance 2 of a lattice point";
    // Exactly at distance 2, so the surface belongs to the ball; the next position has squared
    // distance 8 and lies outside.
    EXPECT_EQ(telvtest::SampleAt<T>(*ball, CPos(3, 3, 5)), T(1));
    EXPECT_EQ(telvtest::SampleAt<T>(*ball, CPos(3, 5, 5)), T{});
}

TEST(PixelTypeTests, ForEachPixelTypeVisitsEveryMember) {
    std::set<std::string> names;
    telvtest::ForEachPixelType<PixelTypes::GreyAndBinary>([&](auto tag, const IImage::CType& type) {
        using T = typename decltype(tag)::type;
        EXPECT_EQ(typeid(T), type.CppTypeInfo());
        names.insert(type.ToString());
    });
    // Comparing sets leaves the order of the visits open.
    EXPECT_EQ(names, (std::set<std::string>{"IMAGE_GREY_8", "IMAGE_GREY_16", "IMAGE_GREY_32", "IMAGE_GREY_F",
                                            "IMAGE_BINARY_FG", "IMAGE_BOOL"}));
}
