// Every algorithm of the morphology and transforms reads and writes through
// the image's byte strides: images with padded rows and slices give the same
// results as compact ones.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "VolumeTestUtil.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Algorithm/Transformation/EuclideanDistanceTransformation.h"
#include "Xelo/Algorithm/Transformation/Skeleton.h"
#include "Xelo/Algorithm/Transformation/SkeletonAnalyzer.h"
#include "korlib2image/Image/CImage.h"

using xelotest::Fill;
using xelotest::Read;

namespace {

// The three extents differ, so a mix-up of axes or strides cannot cancel out.
constexpr std::int64_t X = 19, Y = 17, Z = 13;

// An image whose rows carry 16 spare bytes and whose slices 3 spare rows,
// over memory of the test (the image allocates only the compact size for
// strides it is given, so the padded layout is laid over a larger buffer).
std::deque<std::vector<unsigned char>> g_memory;
// One-byte pixels get rows of 19 + 16 = 35 bytes and slices of 20 rows, 700 bytes. Four-byte
// pixels get rows of 92 bytes.
TELV::CImage Padded(const TELV::IImage::CType& type, std::int64_t bytes) {
    const std::int64_t row = X * bytes + 16;
    // The image works on this buffer through a raw pointer, so the buffer has to outlive it. The
    // global deque keeps each one until the program ends, and adding more does not move the
    // earlier ones. The filler 0xAB makes padding that is read by mistake differ from zero.
    g_memory.emplace_back(static_cast<std::size_t>(row * (Y + 3) * Z), 0xAB);
    return TELV::CImage(type, TELV::CSize(X, Y, Z), g_memory.back().data(), nullptr, nullptr,
                        TELV::CSize(bytes, row, row * (Y + 3)));
}

// Values come in compact order, without padding, and the same vector fills both images of a pair.
// A modulo of 256 uses the full byte range, 2 gives a binary mask, and 1000 gives whole numbers
// that a float holds exactly.
template <class T>
std::vector<T> RandomValues(unsigned seed, unsigned modulo) {
    std::mt19937 gen(seed);
    std::vector<T> v(static_cast<std::size_t>(X * Y * Z));
    for (auto& x : v) x = static_cast<T>(gen() % modulo);
    return v;
}

TEST(Strides, PaddedImagesGiveTheCompactResults) {
    // Guards the whole test: if the strides were not taken over, compact images would be compared
    // with compact ones and every check below would pass without meaning.
    ASSERT_NE(Padded(TELV::IMAGE_GREY_8, 1).Stride().y, X);

    // Morphology (grey, float and binary; the grouped and the single-line passes).
    Xelo::CStructElement ball;
    ball.SetStructElementBall(4);
    Xelo::CMorphology m;
    {
        const auto v = RandomValues<std::uint8_t>(1, 256);
        TELV::CImage a(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z)), b = Padded(TELV::IMAGE_GREY_8, 1);
        Fill(a, v);
        Fill(b, v);
        // The operators work in place, so each image is both input and result.
        m.BlackTopHat(a, ball, 6);
        m.BlackTopHat(b, ball, 6);
        EXPECT_EQ(Read<std::uint8_t>(a), Read<std::uint8_t>(b));
    }
    {
        const auto v = RandomValues<float>(2, 1000);
        TELV::CImage a(TELV::IMAGE_GREY_F, TELV::CSize(X, Y, Z)), b = Padded(TELV::IMAGE_GREY_F, 4);
        Fill(a, v);
        Fill(b, v);
        Xelo::CStructElement ball5;
        ball5.SetStructElementBall(5);
        m.OpeningAlgeb(a, ball5, 6);
        m.OpeningAlgeb(b, ball5, 6);
        EXPECT_EQ(Read<float>(a), Read<float>(b));
        // Both images hold the result of the opening by now, so they are filled again to give the
        // next operator the original values.
        Fill(a, v);
        Fill(b, v);
        m.Binomial(a, ball, 6);
        m.Binomial(b, ball, 6);
        EXPECT_EQ(Read<float>(a), Read<float>(b));
    }
    const auto bits = RandomValues<std::uint8_t>(3, 2);
    {
        TELV::CImage a(TELV::IMAGE_BINARY_FG, TELV::CSize(X, Y, Z)), b = Padded(TELV::IMAGE_BINARY_FG, 1);
        Fill(a, bits);
        Fill(b, bits);
        m.MorphGradient(a, ball, 6);
        m.MorphGradient(b, ball, 6);
        EXPECT_EQ(Read<std::uint8_t>(a), Read<std::uint8_t>(b));
    }

    // Distance transform, integer and calibrated, into padded outputs.
    for (int edge : {0, 2, 3}) {
        // Input and output of the second call are both padded, so reading and writing through the
        // strides are covered together.
        TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(X, Y, Z)), inPadded = Padded(TELV::IMAGE_BINARY_FG, 1);
        Fill(in, bits);
        Fill(inPadded, bits);
        TELV::CImage a(TELV::IMAGE_GREY_32, TELV::CSize(X, Y, Z)), b = Padded(TELV::IMAGE_GREY_32, 4);
        Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(a, in, edge, false);
        Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(b, inPadded, edge, false);
        EXPECT_EQ(Read<std::uint32_t>(a), Read<std::uint32_t>(b)) << edge;
        TELV::CImage fa(TELV::IMAGE_GREY_F, TELV::CSize(X, Y, Z)), fb = Padded(TELV::IMAGE_GREY_F, 4);
        Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(fa, in, edge, true);
        Xelo::CEuclideanDistanceTransformation::EuclideanDistanceTransformation(fb, inPadded, edge, true);
        EXPECT_EQ(Read<float>(fa), Read<float>(fb)) << edge;
    }

    // Thinning and skeleton analysis.
    std::vector<std::uint8_t> blob(static_cast<std::size_t>(X * Y * Z), 0);
    // The blob keeps two voxels away from the faces in x and z and three in y. About one voxel in
    // eleven is left out, for example (2, 4, 7), where 14 + 12 + 7 = 33, so the thinning has to
    // work around holes.
    for (std::int64_t z = 2; z < Z - 2; ++z)
        for (std::int64_t y = 3; y < Y - 3; ++y)
            for (std::int64_t x = 2; x < X - 2; ++x)
                blob[static_cast<std::size_t>((z * Y + y) * X + x)] = (x * 7 + y * 3 + z) % 11 != 0;
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(X, Y, Z)), inPadded = Padded(TELV::IMAGE_BINARY_FG, 1);
    Fill(in, blob);
    Fill(inPadded, blob);
    TELV::CImage a(TELV::IMAGE_BINARY_FG, TELV::CSize(X, Y, Z)), b = Padded(TELV::IMAGE_BINARY_FG, 1);
    Xelo::CSkeleton().Thin(a, in, 9, false, 1);
    Xelo::CSkeleton().Thin(b, inPadded, 9, false, 1);
    EXPECT_EQ(Read<std::uint8_t>(a), Read<std::uint8_t>(b));
    TELV::CImage ca(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z)), cb = Padded(TELV::IMAGE_GREY_8, 1);
    // Each image has an analyzer of its own, because the counts are read from the analyzer at the
    // end. `Analyze` takes the thinned image and fills the one that `Classify` then works on, so
    // the order is fixed.
    Xelo::CSkeletonAnalyzer sa, sb;
    sa.Analyze(ca, a);
    sb.Analyze(cb, b);
    sa.Classify(ca);
    sb.Classify(cb);
    EXPECT_EQ(Read<std::uint8_t>(ca), Read<std::uint8_t>(cb));
    for (int c = 0; c < 8; ++c) EXPECT_EQ(sa.Counter().m_nCount[c], sb.Counter().m_nCount[c]);
}

}  // namespace
