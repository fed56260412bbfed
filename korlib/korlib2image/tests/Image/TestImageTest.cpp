// Test images: gradients with the process-wide offset, noise over every pixel
// byte (2-D images and interleaved types included), the refusals, and the
// test-image node with its parameters and stack output.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <set>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CTestImage.h"
#include "korlib2image/Image/CTestImageNode.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/ExceptionMatchers.h"

namespace testimagetest {

using namespace TELV;
using telvtest::ExKind;

namespace {

// Returns the first byte of a channel's sample, so a wider sample is not read whole. There is no
// z: for a 3-D image this reads plane 0. Coordinates are not checked against the size.
std::uint32_t Byte(const CImage& img, std::int64_t x, std::int64_t y, int channel = 0) {
    const std::uint64_t at = static_cast<std::uint64_t>(x * img.Stride().x + y * img.Stride().y) +
                             img.ChannelOffset(channel);
    return img.Buffer().Ptr()[at];
}

void Fill(CImage& img, unsigned char v) {
    std::memset(img.Buffer().Ptr(), v, img.Buffer().Size());
}

// Scans the whole buffer and not just the pixels, so a single byte left unwritten adds its value
// to the set.
std::set<unsigned> ByteValues(const CImage& img) {
    std::set<unsigned> s;
    for (size_t i = 0; i < img.Buffer().Size(); ++i) s.insert(img.Buffer().Ptr()[i]);
    return s;
}

// StackOut is set to 1, which is why the tests look for the image in entry 1 of the stack. The
// size is a newly allocated value for each map.
CValueMap NodeParameters(const char* type, CValueVector* size, std::int32_t method) {
    CValueMap m;
    m.SetEntry("type", new CValueString(type, CString::NPOS));
    m.SetEntry("size", size);
    m.SetEntry("method", new CValueLong(method));
    m.SetEntry("StackOut", new CValueLong(1));
    return m;
}

}  // namespace

TEST(TestImage, ConstructionStartsTheCoreAndKeepsTypeAndSize) {
    CTestImage img(IMAGE_GREY_16, CSize(5, 3));
    EXPECT_GE(static_cast<int>(KorState()), 2);
    EXPECT_EQ(img.Type(), IMAGE_GREY_16);
    EXPECT_EQ(img.Size(), CSize(5, 3));
    // Two bytes per sample and five samples per row, without padding.
    EXPECT_EQ(img.Stride(), CSize(2, 10));
    // Method 0 fills the image with noise, so the comparison below runs over varied bytes and not
    // over a constant.
    img.Create(0);
    const CTestImage copy(img);
    EXPECT_EQ(std::memcmp(copy.Buffer().Ptr(), img.Buffer().Ptr(), img.Buffer().Size()), 0);
}

TEST(TestImage, GradientsShiftByFiveEachTime) {
    // The offset is shared by the whole process and other tests move it, so expectations are
    // relative to the value read here and do not depend on test order.
    const std::int32_t g = CTestImage::GradientOffset();
    CTestImage first(IMAGE_GREY_8, CSize(3, 2));
    first.Create(100);
    CTestImage second(IMAGE_GREY_8, CSize(3, 2));
    second.Create(100);
    EXPECT_EQ(CTestImage::GradientOffset(), g + 10);
    // The gradient without its offset is x + y.
    const std::array<std::array<int, 3>, 2> rows = {{{0, 1, 2}, {1, 2, 3}}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(Byte(first, x, y), static_cast<std::uint32_t>((rows[y][x] + g) & 0xFF));
            // The first gradient has already moved the offset by 5, so the same pixel is 5 higher
            // here, modulo 256.
            EXPECT_EQ(Byte(second, x, y), static_cast<std::uint32_t>((rows[y][x] + g + 5) & 0xFF));
        }
}

TEST(TestImage, GradientChannelsWrapAndWiderSamples) {
    // Three channels: every third pixel visited gets v + 1 and g + 1.
    const std::int32_t g = CTestImage::GradientOffset();
    CTestImage rgb(IMAGE_RGB_8, CSize(4, 2));
    rgb.Create(100);
    // n counts the pixels in the order they are visited, x fastest.
    for (int n = 0; n < 8; ++n) {
        const int x = n % 4, y = n / 4;
        const int v = x + y + g;
        // Set for n = 2 and n = 5. For n = 5 the pixel is (1, 1), so the channels hold g + 2, g +
        // 3 and g + 1.
        const int d = n % 3 == 2 ? 1 : 0;
        SCOPED_TRACE(n);
        EXPECT_EQ(Byte(rgb, x, y, 0), static_cast<std::uint32_t>(v & 0xFF));
        EXPECT_EQ(Byte(rgb, x, y, 1), static_cast<std::uint32_t>((v + d) & 0xFF));
        EXPECT_EQ(Byte(rgb, x, y, 2), static_cast<std::uint32_t>((g + d) & 0xFF));
    }
    // Interleaved three-channel pixels are written the same way.
    const std::int32_t g2 = CTestImage::GradientOffset();
    CTestImage rgbi(IMAGE_RGB_8I, CSize(3, 1));
    rgbi.Create(100);
    const unsigned char* p = rgbi.Buffer().Ptr();
    // Bytes 6 to 8 are the third pixel, x = 2, the one that gets the extra 1 in its second and
    // third channel.
    EXPECT_EQ(p[6], static_cast<unsigned char>(2 + g2));
    EXPECT_EQ(p[7], static_cast<unsigned char>(3 + g2));
    EXPECT_EQ(p[8], static_cast<unsigned char>(g2 + 1));

    // 8-bit channels keep the low byte: x 200, y 100 gives 300 + g.
    const std::int32_t g3 = CTestImage::GradientOffset();
    // Just large enough for pixel (200, 100), whose coordinate sum exceeds 255.
    CTestImage wide(IMAGE_GREY_8, CSize(201, 101));
    wide.Create(100);
    EXPECT_EQ(Byte(wide, 200, 100), static_cast<std::uint32_t>((300 + g3) & 0xFF));
    // Coordinates enter modulo 256; 16-bit channels keep the whole value.
    const std::int32_t g4 = CTestImage::GradientOffset();
    CTestImage w16(IMAGE_GREY_16, CSize(300, 2));
    w16.Create(100);
    std::uint16_t s;
    // Last pixel of row 1: 299 samples of 2 bytes, then one row stride. Copying the bytes avoids a
    // cast of the byte pointer.
    std::memcpy(&s, w16.Buffer().Ptr() + 299 * 2 + w16.Stride().y, 2);
    // 299 % 256 is 43, so with y = 1 the sample is 44 + g4. Without the modulo it would be 300 +
    // g4.
    EXPECT_EQ(s, static_cast<std::uint16_t>(299 % 256 + 1 + g4));
}

TEST(TestImage, NoiseReachesEveryPixelByteAndOnlyThose) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        CSize size;
        std::int32_t method;
        // Compared for equality, so each listed value must occur and no other may.
        std::set<unsigned> allowed;
    };
    // The smallest image here has 9 * 7 * 5 = 315 bytes, enough that a fair source practically
    // never misses one of the two values.
    const Case cases[] = {
        {"method 1, 3-D", &IMAGE_GREY_8, CSize(9, 7, 5), 1, {0, 1}},
        {"method 2, 3-D", &IMAGE_GREY_8, CSize(9, 7, 5), 2, {0, 255}},
        {"method 1, 2-D", &IMAGE_GREY_8, CSize(40, 30), 1, {0, 1}},
        {"method 2, 2-D 16-bit", &IMAGE_GREY_16, CSize(40, 30), 2, {0, 255}},
        {"method 1, interleaved 2-D", &IMAGE_RGB_8I, CSize(13, 11), 1, {0, 1}},
        {"method 2, interleaved 3-D", &IMAGE_BGRA_8I, CSize(5, 6, 7), 2, {0, 255}},
        {"method 1, planar colour", &IMAGE_RGB_8, CSize(6, 5, 4), 1, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTestImage img(*c.type, c.size);
        // The value 7 is in none of the allowed sets, so a byte that Create() skips shows up in
        // the result.
        Fill(img, 7);
        img.Create(c.method);
        EXPECT_EQ(ByteValues(img), c.allowed);
    }
}

TEST(TestImage, ByteNoiseCoversTheRange) {
    // 256 * 64 gives 16384 bytes. The count per value has a standard deviation of about 8, so the
    // limits 20 and 130 lie more than five deviations from the mean of 64.
    CTestImage img(IMAGE_GREY_8, CSize(256, 64));
    img.Create(0);
    std::array<int, 256> counts{};
    for (size_t i = 0; i < img.Buffer().Size(); ++i) ++counts[img.Buffer().Ptr()[i]];
    // 64 expected per value; a fair source stays far inside these bounds.
    for (int v = 0; v < 256; ++v) {
        EXPECT_GT(counts[v], 20) << v;
        EXPECT_LT(counts[v], 130) << v;
    }
}

TEST(TestImage, Refusals) {
    // Built by hand to reach the channel check; the gradients tested above have one or three
    // channels.
    const IImage::CType twoChannels(&typeid(unsigned char), "GREY", 2, 1);
    const std::int32_t g = CTestImage::GradientOffset();
    telvtest::ExpectExceptionTable({
        {"unknown method", [] { CTestImage(IMAGE_GREY_8, CSize(2, 2)).Create(3); },
         {ExKind::BadParam, "Unknown data creation method: '3'!", "TELV::CTestImage::Create"}},
        {"negative method", [] { CTestImage(IMAGE_GREY_8, CSize(2, 2)).Create(-7); },
         {ExKind::BadParam, "Unknown data creation method: '-7'!"}},
        {"3-D gradient", [] { CTestImage(IMAGE_GREY_8, CSize(2, 2, 2)).Create(100); },
         {ExKind::BadParam, "Only 2D images are suppoprted (yet)!"}},
        {"two channels", [&] { CTestImage(twoChannels, CSize(2, 2)).Create(100); },
         {ExKind::BadParam, "Unsupported number of color channels!"}},
    });
    // A refused gradient must not use up an offset step, whichever check refused it.
    EXPECT_EQ(CTestImage::GradientOffset(), g);
    // Without pixels there is nothing to refuse.
    CTestImage none(twoChannels, CSize(0, 3));
    EXPECT_NO_THROW(none.Create(100));
    // The empty image writes nothing but still counts as a gradient and moves the offset.
    EXPECT_EQ(CTestImage::GradientOffset(), g + 5);
}

TEST(TestImageNode, ReadsItsParametersAndStoresTheImage) {
    CTestImageNode node;
    CValueMap setup;
    node.GetPluginSetup(setup);
    // The node adds nothing to the setup map.
    EXPECT_EQ(setup.Size(), 0u);
    // Before Init() the size has no dimensions.
    EXPECT_EQ(node.ImageSize().Dim(), 0u);

    const CValueMap p = NodeParameters("IMAGE_GREY_16", new CValueVector(new CValueLong(4), new CValueLong(3),
                                                                         new CValueLong(2)),
                                       2);
    node.Init(&p);
    EXPECT_EQ(node.TypeName(), "IMAGE_GREY_16");
    EXPECT_EQ(node.ImageSize(), CSize(4, 3, 2));
    EXPECT_EQ(node.Method(), 2);

    CValueVector stack(3);
    node.SetDatastack(&stack);
    node.Run();
    const CImage* img = UnwrapPointer<CImage>(stack.Entry(CValue_Key(1)));
    ASSERT_NE(img, nullptr);
    // The stack entry owns the image, so the test must not delete it.
    EXPECT_TRUE(stack.Entry(CValue_Key(1))->Pointer()->IsOwned());
    EXPECT_EQ(img->Type(), IMAGE_GREY_16);
    EXPECT_EQ(img->Size(), CSize(4, 3, 2));
    EXPECT_EQ(ByteValues(*img), (std::set<unsigned>{0, 255}));

    // A copy runs on its own and replaces the stack entry.
    CTestImageNode copy(node);
    // The parameters come with the copy: Init() is not called on it, only the stack has to be set.
    EXPECT_EQ(copy.Method(), 2);
    copy.SetDatastack(&stack);
    copy.Run();
    EXPECT_NE(UnwrapPointer<CImage>(stack.Entry(CValue_Key(1))), img);
}

TEST(TestImageNode, ParameterErrors) {
    // A new vector for each call, because each parameter map needs a value of its own.
    auto size2 = [] { return new CValueVector(new CValueLong(3), new CValueLong(3)); };
    // The map is taken by value, so a temporary can be passed and Init() still gets an address.
    auto init = [](CValueMap p) {
        CTestImageNode node;
        node.Init(&p);
    };
    CValueMap noType;
    noType.SetEntry("size", size2());
    noType.SetEntry("method", new CValueLong(0));
    CValueMap wrongKind = NodeParameters("IMAGE_GREY_8", size2(), 0);
    // Replaces the method that NodeParameters stored, so the wrong kind is the only error in this
    // map.
    wrongKind.SetEntry("method", new CValueString("one", CString::NPOS));
    telvtest::ExpectExceptionTable({
        {"missing type", [&] { init(noType); }, {ExKind::NoData, "No entry found for key 'type'."}},
        {"unknown type", [&] { init(NodeParameters("IMAGE_GREY_7", size2(), 0)); },
         {ExKind::BadParam, "Unknown image type string: 'IMAGE_GREY_7'!"}},
        {"negative method", [&] { init(NodeParameters("IMAGE_GREY_8", size2(), -1)); },
         {ExKind::BadParam,
          "Invalid <method> parameter '-1'! (See manual entry of CTestImage::Create() for valid values.)",
          "TELV::CTestImageNode::NodeInit"}},
        {"method of another kind", [&] { init(wrongKind); }, {ExKind::BadType, ".*", "", true}},
    });

    // Method 3 passes the initialisation and fails when run; nothing is stored.
    CTestImageNode node;
    // Init() refuses negative methods only; an unknown positive number is found by Create() during
    // Run().
    const CValueMap p = NodeParameters("IMAGE_GREY_8", size2(), 3);
    node.Init(&p);
    CValueVector stack(2);
    node.SetDatastack(&stack);
    EXPECT_TELV_THROW(node.Run(), BadParam, "Unknown data creation method: '3'!");
    EXPECT_EQ(stack.Entry(CValue_Key(1)), nullptr);

    // A node without an output slot cannot hand the image on.
    CValueMap noOut = NodeParameters("IMAGE_GREY_8", size2(), 100);
    // Everything else is valid, 100 being a gradient on a 2-D image, so the missing slot is the
    // one cause of the failure.
    noOut.RemoveEntry("StackOut");
    CTestImageNode lonely;
    lonely.Init(&noOut);
    lonely.SetDatastack(&stack);
    EXPECT_TELV_THROW(lonely.Run(), BadParam, "Missing <stack_out> elements!");
}

}  // namespace testimagetest
