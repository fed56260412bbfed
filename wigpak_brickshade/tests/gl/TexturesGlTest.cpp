// The texture classes on Mesa with limits a smaller driver would report: a
// slice cut into 2-D tiles draws back as itself, and a volume cut into
// bricks gives the brick counts of its pieces and covers the volume; slices
// drawn only over the blocks that can pass the alpha test give the pixels of
// the whole slices, also where a block's largest density is the only one
// that passes.
#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <random>
#include <sstream>

#include "GlCanvas.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace texturesgltest {

using namespace Kalo;
namespace Impl = Kalo::Impl;  // not TELV::Impl, which other test files bring in
using namespace brickshade_gl;

namespace {

constexpr unsigned kLuminance8 = 0x8040, kLuminance = 0x1909, kNearest = 0x2600;

// Runs the probe over strings with these limits, then back to the driver's.
class CInjectedLimits {
public:
    CInjectedLimits(int max2d, int max3d, bool nonPowerOfTwo) {
        Impl::SetGlSourceForTest([=](Impl::StGlStrings& s) {
            s.version = "2.1 Mesa";
            s.extensions = std::string("GL_ARB_multitexture GL_EXT_texture3D GL_EXT_framebuffer_object") +
                           (nonPowerOfTwo ? " GL_ARB_texture_non_power_of_two" : "");
            s.max2dTextureSize = max2d;
            s.max3dTextureSize = max3d;
            return true;
        });
        Reprobe();
        Impl::SetGlSourceForTest(nullptr);
    }
    ~CInjectedLimits() { Reprobe(); }

private:
    static void Reprobe() {
        Impl::ResetProbeForTest();
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        ProbeOpenGL();
        std::cout.rdbuf(old);
        Impl::ResetTextureLimitsForTest();
    }
};

}  // namespace

TEST(Textures, ASliceCutIntoTilesDrawsBackAsItself) {
    BRICKSHADE_REQUIRE_DISPLAY();
    constexpr int W = 300, H = 200;
    TELV::CImage slice(TELV::IMAGE_GREY_8, TELV::CSize(W, H));
    std::mt19937 random(118);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            slice.Buffer().Ptr()[x * slice.Stride().x + y * slice.Stride().y] = static_cast<unsigned char>(random());
    CGlCanvas canvas(W, H);
    canvas.Current();
    for (bool npot : {true, false}) {
        std::vector<unsigned char> pixels;
        std::size_t tiles = 0;
        canvas.Paint([&] {
            CInjectedLimits limits(256, 256, npot);
            SetupOrtho(W, H);
            CTexture2d texture(slice, kLuminance8, kLuminance, kNearest, kNearest);
            tiles = texture.TextureNames().size();
            Texturing2d(true);
            const float quad[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
            texture.Draw(quad);
            Texturing2d(false);
            pixels = ReadPixels(W, H);
        });
        // 256 + 44 by 200, or 256 + 32 + 8 + 4 by 128 + 64 + 8.
        EXPECT_EQ(tiles, npot ? 2u : 12u);
        int wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                wrong += pixels[static_cast<std::size_t>(4 * (x + W * y))] !=
                         slice.Buffer().Ptr()[x * slice.Stride().x + y * slice.Stride().y];
        EXPECT_EQ(wrong, 0) << (npot ? "non-power-of-two" : "powers of two");
    }
}

TEST(Textures, BricksFollowTheLimitAndCoverTheVolume) {
    BRICKSHADE_REQUIRE_DISPLAY();
    constexpr int X = 300, Y = 300, Z = 100;
    // Constant along z, so that every slice shows the same plane.
    TELV::CImage volume(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z));
    std::vector<unsigned char> plane(X * Y);
    std::mt19937 random(119);
    for (auto& b : plane) b = static_cast<unsigned char>(random());
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                volume.Buffer().Ptr()[x * volume.Stride().x + y * volume.Stride().y + z * volume.Stride().z] =
                    plane[static_cast<std::size_t>(x + X * y)];
    CGlCanvas canvas(X, Y);
    canvas.Current();
    for (bool npot : {false, true}) {
        std::size_t bricks = 0, second = 0;
        std::vector<unsigned char> pixels;
        canvas.Paint([&] {
            CInjectedLimits limits(4096, 256, npot);
            SetupVolumeView(X, Y, X, Y);
            CTexture3d texture(volume, kLuminance8, kLuminance, kNearest, kNearest, &volume, kNearest, kNearest);
            bricks = texture.Bricks().size();
            second = texture.SecondTextureNames().size();
            EnableTexturing3d(true);
            const float direction[3] = {0, 0, 1};
            texture.Draw(direction);
            EnableTexturing3d(false);
            pixels = ReadPixels(X, Y);
        });
        EXPECT_EQ(bricks, npot ? 4u : 48u);
        EXPECT_EQ(second, bricks);
        int wrong = 0;
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) wrong += pixels[static_cast<std::size_t>(4 * (x + X * y))] != plane[static_cast<std::size_t>(x + X * y)];
        EXPECT_EQ(wrong, 0) << (npot ? "non-power-of-two" : "powers of two");
    }
}

namespace {

// The densities whose fragments an alpha test on an intensity texture lets
// through, as the engines tell them: a density less than one step from the
// reference counts as passing unless both are zero.
TSurvivors SurvivorsOf(unsigned func, float reference) {
    TSurvivors s{};
    const double ref = 255.0 * reference;
    for (int i = 0; i < 256; ++i) {
        const double a = i;
        const bool pass = func == 0x0201 ? a < ref : func == 0x0204 ? a > ref : func == 0x0206 ? a >= ref : true;
        s[static_cast<std::size_t>(i)] = pass || (std::fabs(a - ref) < 1 && !(a == 0 && ref == 0));
    }
    return s;
}

}  // namespace

TEST(Textures, SlicesDrawnOnlyWhereBlocksHoldSurvivorsKeepEveryPixel) {
    BRICKSHADE_REQUIRE_DISPLAY();
    // Two soft blobs in an empty volume whose sides are no multiple of the
    // blocks, single voxels on block borders and in the last corner (the
    // layer a linear sample reaches across a border, the box one voxel past
    // the volume), a faint haze in one corner.
    constexpr int X = 42, Y = 37, Z = 45, W = 256, H = 240;
    TELV::CImage volume(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z));
    auto at = [&](int x, int y, int z) -> unsigned char& {
        return volume.Buffer().Ptr()[x * volume.Stride().x + y * volume.Stride().y + z * volume.Stride().z];
    };
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) {
                const double a = std::hypot(x - 12.0, y - 10.0, z - 30.0), b = std::hypot(x - 30.0, y - 25.0, z - 14.0);
                double v = std::max(230 * std::exp(-a * a / 18), 180 * std::exp(-b * b / 30));
                if (x < 6 && y < 6 && z < 6) v = std::max(v, 30.0);
                at(x, y, z) = static_cast<unsigned char>(v < 4 ? 0 : v);
            }
    at(19, 20, 22) = 200, at(20, 8, 31) = 140, at(23, 32, 12) = 255, at(X - 1, Y - 1, Z - 1) = 255;
    constexpr unsigned kIntensity8 = 0x804B, kLinear = 0x2601;
    constexpr unsigned kLess = 0x0201, kGreater = 0x0204, kGequal = 0x0206;
    struct StCase {
        const char* name;
        unsigned func;
        float reference;
        bool hostScissor;
        int max3d;
        bool fewer;
    };
    const StCase cases[] = {
        {"alpha above 0", kGreater, 0, false, 4096, true},
        {"alpha above 0.4", kGreater, 0.4f, false, 4096, true},
        {"alpha at least 0.5 inside the host's scissor", kGequal, 0.5f, true, 4096, true},
        {"alpha above 0 in bricks of 16", kGreater, 0, false, 16, true},
        {"alpha below 0.9 (empty space passes)", kLess, 0.9f, false, 4096, false},
    };
    CGlCanvas canvas(W, H);
    canvas.Current();
    std::vector<QImage> shots;
    for (const StCase& c : cases) {
        std::vector<unsigned char> plain, skipping;
        long long plainFragments = 0, skippingFragments = 0;
        std::array<int, 5> before{}, after{};
        const TSurvivors survivors = SurvivorsOf(c.func, c.reference);
        canvas.Paint([&] {
            CInjectedLimits limits(4096, c.max3d, true);
            CTexture3d texture(volume, kIntensity8, kLuminance, kLinear, kLinear, nullptr, kNearest, kNearest);
            SetupPerspectiveView(W, H);
            ScaleModelView(2.5f);
            Viewport(16, 8, W - 24, H - 16);
            EnableTexturing3d(true);
            BlendOver(true);
            AlphaTest(c.func, c.reference);
            Scissor(c.hostScissor, 70, 90, 120, 70);
            const float direction[3] = {0.5f, -0.5f, 0.70710678f};
            struct StDraw {
                CTexture3d* texture;
                const float* direction;
                const TSurvivors* survivors;
            };
            auto draw = [](void* p) {
                auto* d = static_cast<StDraw*>(p);
                d->texture->Draw(d->direction, d->survivors);
            };
            ClearFrame();
            StDraw all{&texture, direction, nullptr};
            plainFragments = FragmentInvocations(draw, &all);
            plain = ReadPixels(W, H);
            ClearFrame();
            before = ScissorState();
            StDraw some{&texture, direction, &survivors};
            skippingFragments = FragmentInvocations(draw, &some);
            after = ScissorState();
            skipping = ReadPixels(W, H);
            AlphaTest(0, 0);
            Scissor(false, 0, 0, W, H);
            EnableTexturing3d(false);
        });
        int lit = 0, differ = 0;
        for (std::size_t i = 0; i < plain.size(); ++i) {
            lit += plain[i] != 0;
            differ += plain[i] != skipping[i];
        }
        EXPECT_GT(lit, 200) << c.name;
        EXPECT_EQ(differ, 0) << c.name;
        EXPECT_EQ(after, before) << c.name << ": the host's scissor comes back";
        if (plainFragments >= 0) {
            if (c.fewer)
                EXPECT_LT(skippingFragments * 2, plainFragments) << c.name;
            else
                EXPECT_LE(skippingFragments, plainFragments) << c.name;
            std::cout << c.name << ": " << skippingFragments << " of " << plainFragments << " fragments\n";
        }
        for (const auto* frame : {&plain, &skipping})
            shots.push_back(QImage(frame->data(), W, H, QImage::Format_RGBA8888).mirrored().convertToFormat(QImage::Format_RGB32));
    }
    QImage strip(W * 2, H * static_cast<int>(shots.size() / 2), QImage::Format_RGB32);
    for (std::size_t i = 0; i < shots.size(); ++i)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                strip.setPixel(static_cast<int>(i % 2) * W + x, static_cast<int>(i / 2) * H + y, shots[i].pixel(x, y));
    strip.save(QString::fromStdString(ShotPath("textures_skipping.png")));
}

TEST(Textures, ABlockWhoseMaximumIsTheOnlyDensityThatPassesIsDrawn) {
    BRICKSHADE_REQUIRE_DISPLAY();
    // Two values: an opaque cube (255) in an empty volume, and an alpha test
    // that 255 alone passes. Every block that holds the cube has 255 as its
    // largest density and nothing else that passes: a block counted without
    // its largest density would leave the cube undrawn and the window black.
    constexpr int N = 24, W = 96, H = 96;
    TELV::CImage volume(TELV::IMAGE_GREY_8, TELV::CSize(N, N, N));
    unsigned char* voxels = volume.Buffer().Ptr();
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                const bool inside = x >= 6 && x < 18 && y >= 6 && y < 18 && z >= 6 && z < 18;
                voxels[x * volume.Stride().x + y * volume.Stride().y + z * volume.Stride().z] = inside ? 255 : 0;
            }
    constexpr unsigned kIntensity8 = 0x804B, kGequal = 0x0206;
    const TSurvivors survivors = SurvivorsOf(kGequal, 1.0f);
    ASSERT_TRUE(survivors[255]);
    ASSERT_FALSE(survivors[254]);
    CGlCanvas canvas(W, H);
    canvas.Current();
    std::vector<unsigned char> plain, skipping;
    canvas.Paint([&] {
        CInjectedLimits limits(4096, 4096, true);
        CTexture3d texture(volume, kIntensity8, kLuminance, kNearest, kNearest, nullptr, kNearest, kNearest);
        SetupPerspectiveView(W, H);
        ScaleModelView(2.5f);
        Viewport(0, 0, W, H);
        EnableTexturing3d(true);
        BlendOver(true);
        AlphaTest(kGequal, 1.0f);
        const float direction[3] = {0.5f, -0.5f, 0.70710678f};
        ClearFrame();
        texture.Draw(direction, nullptr);
        plain = ReadPixels(W, H);
        ClearFrame();
        texture.Draw(direction, &survivors);
        skipping = ReadPixels(W, H);
        AlphaTest(0, 0);
        EnableTexturing3d(false);
    });
    // The pixel at the centre of the window looks through the cube.
    const std::size_t centre = (static_cast<std::size_t>(H / 2) * W + W / 2) * 4;
    const std::array<int, 3> drawnAll{plain[centre], plain[centre + 1], plain[centre + 2]};
    const std::array<int, 3> drawnSkipping{skipping[centre], skipping[centre + 1], skipping[centre + 2]};
    EXPECT_EQ(drawnAll, (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(drawnSkipping, drawnAll);
    QImage(skipping.data(), W, H, QImage::Format_RGBA8888)
        .mirrored()
        .convertToFormat(QImage::Format_RGB32)
        .save(QString::fromStdString(ShotPath("textures_block_maximum.png")));
}

}  // namespace texturesgltest
