// The texture classes on Mesa with limits a smaller driver would report: a
// slice cut into 2-D tiles draws back as itself, and a volume cut into
// bricks gives the brick counts of its pieces and covers the volume.
#include <iostream>
#include <random>
#include <sstream>

#include "GlCanvas.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace Kalo;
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
