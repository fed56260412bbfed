// The paletted engines and the multi-texture slices, which Mesa cannot run,
// against a recorder of their OpenGL calls: which slices are drawn in which
// order, what the palette receives, and that nothing paletted is called
// where the probe did not find it.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>

#include "GlRecorder.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/QtApp.h"
#include "wigpak_brickshade/Engines/C2d3tsRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtRenderEngine.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace Kalo;

namespace {

// A host whose "context" is the recorder: always current.
class CRecorderHost : public IRenderHost {
public:
    void InterruptRefinement() override {}
    QColor BBoxColor() const override { return Qt::yellow; }
    QColor LabelColor() const override { return Qt::white; }
    bool MakeCurrent() override { return true; }
    void DoneCurrent() override {}
    void ConnectPreferences(CPreferencesDialog*) override {}
    void ConnectPalette(CTransferFuncPage*) override {}
};

// The probe's answer of a driver with (or without) paletted textures,
// register combiners and framebuffer objects.
void Probe(bool paletted, bool combiners, bool fbo, int max2d = 4096) {
    Impl::SetGlSourceForTest([=](Impl::StGlStrings& s) {
        s.version = "1.5 Recorder";
        s.extensions = std::string("GL_ARB_multitexture GL_EXT_texture3D GL_ARB_texture_non_power_of_two") +
                       (paletted ? " GL_EXT_paletted_texture" : "") + (combiners ? " GL_NV_register_combiners" : "") +
                       (fbo ? " GL_EXT_framebuffer_object" : "");
        s.max2dTextureSize = max2d;
        s.max3dTextureSize = 512;
        return true;
    });
    Impl::ResetProbeForTest();
    std::ostringstream quiet;
    std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
    ProbeOpenGL();
    std::cout.rdbuf(old);
    Impl::SetGlSourceForTest(nullptr);
    Impl::ResetTextureLimitsForTest();
}

class Recorded : public ::testing::Test {
protected:
    void SetUp() override {
        telvtest::OffscreenApp("wigpak_brickshade_glrec_tests");
        glrec::InstallExtensionFakes();
        glrec::Reset();
    }
};

std::unique_ptr<TELV::CImage> Volume(int X, int Y, int Z, const TELV::IImage::CType& type = TELV::IMAGE_GREY_8) {
    auto image = std::make_unique<TELV::CImage>(type, TELV::CSize(X, Y, Z));
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                image->Buffer().Ptr()[x * image->Stride().x + y * image->Stride().y + z * image->Stride().z] =
                    static_cast<unsigned char>(x + y + z);
    return image;
}

// The 2-D textures bound while drawing, as (stack, slice) of the engine:
// stack 2 for XY, 1 for XZ, 0 for YZ.
std::vector<std::pair<int, int>> DrawnSlices(const C2d3tsRenderEngine& e, int level) {
    std::vector<std::pair<int, int>> out;
    for (const glrec::StCall& c : glrec::Named("glBindTexture")) {
        if (c.args[0] != GL_TEXTURE_2D || c.args[1] == 0) continue;
        const auto name = static_cast<std::uint32_t>(c.args[1]);
        const C2d3tsRenderEngine::TStack* stacks[3] = {&e.StackYZ(level), &e.StackXZ(level), &e.StackXY(level)};
        for (int s = 0; s < 3; ++s)
            for (std::size_t i = 0; i < stacks[s]->size(); ++i)
                if ((*stacks[s])[i]->TextureNames()[0] == name) out.emplace_back(s, static_cast<int>(i));
    }
    return out;
}

// The z of the first vertex of every polygon drawn.
std::vector<double> FirstVertexZ() {
    std::vector<double> zs;
    bool open = false;
    for (const glrec::StCall& c : glrec::Calls()) {
        if (c.name == "glBegin") open = true;
        if (c.name == "glVertex" && open) zs.push_back(c.args[2]), open = false;
    }
    return zs;
}

std::vector<std::pair<int, int>> Slices(int stack, int from, int to, int step) {
    std::vector<std::pair<int, int>> out;
    for (int i = from; step > 0 ? i <= to : i >= to; i += step) out.emplace_back(stack, i);
    return out;
}

}  // namespace

TEST_F(Recorded, StackEngineDrawsTheFacingStackBackToFront) {
    Probe(true, false, true);
    CRecorderHost host;
    auto image = Volume(6, 8, 10);
    C2d3tsRenderEngine e(&host, "2D_3TS", CLASSIFICATION_POST);
    e.InitializeGL();
    e.SetImage(image.get());
    ASSERT_TRUE(e.Ready());
    ASSERT_EQ(e.StackXY(0).size(), 10u);
    ASSERT_EQ(e.StackXZ(0).size(), 8u);
    ASSERT_EQ(e.StackYZ(0).size(), 6u);
    struct StCase {
        float x, y, z;
        std::vector<std::pair<int, int>> slices;
    };
    const std::vector<StCase> cases = {
        {0, 0, -1, Slices(2, 9, 1, -1)},     // from the negative side: 9 down to 1
        {0, 0, 1, Slices(2, 0, 8, 1)},       // from the positive side: 0 up to 8
        {1, 1, 1, Slices(2, 0, 8, 1)},       // a tie goes to z
        {1, 1, 0, Slices(2, 0, 8, 1)},       // |x| = |y| > |z|: z, ascending
        {0.2f, -1, 0.3f, Slices(1, 7, 1, -1)},
        {0.1f, 0.9f, 0.3f, Slices(1, 0, 6, 1)},
        {-1, 0.5f, 0, Slices(0, 5, 1, -1)},
        {2, 0, 1, Slices(0, 0, 4, 1)},
    };
    for (const StCase& c : cases) {
        glrec::SetModelView({1, 0, c.x, 0, 0, 1, c.y, 0, 0, 0, c.z, 0, 0, 0, 0, 1});
        e.UpdateViewDirection();
        glrec::Reset();
        e.RenderVolume(0, false);
        EXPECT_EQ(DrawnSlices(e, 0), c.slices) << c.x << " " << c.y << " " << c.z;
    }
    // The halved stacks: extents halved with the remainder dropped.
    EXPECT_EQ(e.StackXY(1).size(), 5u);
    EXPECT_EQ(e.StackYZ(1).size(), 3u);
    EXPECT_EQ(e.StackXY(2).size(), 2u);
    glrec::SetModelView({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1});
    e.UpdateViewDirection();
    glrec::Reset();
    e.RenderVolume(1, false);
    EXPECT_EQ(DrawnSlices(e, 1), Slices(2, 4, 1, -1));
}

TEST_F(Recorded, ProxyModeDrawsEveryTenthSliceAsOutlines) {
    Probe(true, false, true);
    CRecorderHost host;
    auto image = Volume(4, 4, 25);
    C2d3tsRenderEngine e(&host, "2D_3TS", CLASSIFICATION_POST);
    e.InitializeGL();
    e.SetImage(image.get());
    e.SlotDrawProxyGeometry(true);
    glrec::SetModelView({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1});
    e.UpdateViewDirection();
    glrec::Reset();
    e.RenderVolume(0, false);
    // Outlines: the slices' polygons without their textures.
    std::vector<double> zs = FirstVertexZ();
    for (double& z : zs) z += 12.5;
    EXPECT_EQ(zs, (std::vector<double>{24, 14, 4}));
}

TEST_F(Recorded, PaletteUploadsFollowTheProbe) {
    auto image = Volume(4, 4, 4);
    auto binary = Volume(4, 4, 4, TELV::IMAGE_BINARY_FG);
    CRecorderHost host;
    for (bool paletted : {true, false})
        for (bool fbo : {true, false}) {
            Probe(paletted, false, fbo);
            for (int kind = 0; kind < 2; ++kind) {
                glrec::Reset();
                std::unique_ptr<CRenderEngine> e;
                if (kind == 0)
                    e = std::make_unique<C2d3tsRenderEngine>(&host, "2D_3TS", CLASSIFICATION_POST);
                else
                    e = std::make_unique<C3dtRenderEngine>(&host, "3D_T", CLASSIFICATION_POST);
                e->InitializeGL();
                e->SetImage(binary.get());
                e->SlotBlendScaleChange(0.5f);
                e->RenderVolume(0, false);
                const auto uploads = glrec::Named("glColorTableEXT");
                const auto scales = glrec::Named("glColorTableParameterfv");
                SCOPED_TRACE(std::to_string(kind) + (paletted ? " paletted" : " plain") + (fbo ? " fbo" : ""));
                if (!paletted) {
                    // Never a palette call where the driver has no palette.
                    EXPECT_TRUE(uploads.empty());
                    EXPECT_TRUE(scales.empty());
                    continue;
                }
                ASSERT_EQ(uploads.size(), 1u);
                EXPECT_EQ(uploads[0].args,
                          (std::vector<double>{GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA8, 256, GL_BGRA, GL_UNSIGNED_BYTE}));
                // A binary volume starts with only density 1 visible, grey 200 and alpha 200.
                std::vector<unsigned char> want(1024, 0);
                for (int c = 0; c < 4; ++c) want[4 + static_cast<std::size_t>(c)] = 200;
                EXPECT_EQ(uploads[0].bytes, want);
                // Without framebuffer objects the blend scale goes into the palette's scale.
                if (fbo) {
                    EXPECT_TRUE(scales.empty());
                } else {
                    ASSERT_EQ(scales.size(), 1u);
                    EXPECT_EQ(scales[0].args, (std::vector<double>{GL_SHARED_TEXTURE_PALETTE_EXT,
                                                                   GL_COLOR_TABLE_SCALE, 0.5, 0.5, 0.5, 1}));
                }
                // The slices hold palette indices.
                for (const auto& t : glrec::Named(kind == 0 ? "glTexImage2D" : "glTexImage3D"))
                    EXPECT_EQ(t.args[1], GL_COLOR_INDEX8_EXT);
                glrec::Reset();
                e->SetImage(image.get());  // a later image keeps the user's table: the page's, not the default
                const auto again = glrec::Named("glColorTableEXT");
                ASSERT_EQ(again.size(), 1u);
                EXPECT_NE(again[0].bytes, want);
            }
        }
}

TEST_F(Recorded, TrilinearStacksLinkTheirSlicesAndBlendTowardsTheNextOne) {
    Probe(true, true, false);
    CRecorderHost host;
    auto image = Volume(4, 4, 5);
    C2d3tsRenderEngine e(&host, "2D_3TS_TRI", CLASSIFICATION_POST);
    e.m_bTrilinear = true;
    e.InitializeGL();
    e.SetImage(image.get());
    // The register combiners: one general combiner, (1 - k) slice + k neighbour.
    EXPECT_EQ(glrec::Named("glCombinerParameteriNV").size(), 1u);
    EXPECT_EQ(glrec::Named("glCombinerInputNV").size(), 8u);
    EXPECT_EQ(glrec::Named("glFinalCombinerInputNV").size(), 5u);
    const auto& xy = e.StackXY(0);
    ASSERT_EQ(xy.size(), 5u);
    for (std::size_t i = 0; i < xy.size(); ++i) {
        auto* t = dynamic_cast<CMultiTexture2d*>(xy[i].get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->m_nAxis, 2);
        EXPECT_EQ(t->m_pNext, i + 1 < xy.size() ? xy[i + 1].get() : nullptr);
        EXPECT_EQ(t->m_pPrevious, i > 0 ? xy[i - 1].get() : nullptr);
    }
    EXPECT_EQ(dynamic_cast<CMultiTexture2d*>(e.StackYZ(0)[0].get())->m_nAxis, 0);
    EXPECT_EQ(dynamic_cast<CMultiTexture2d*>(e.StackXZ(0)[0].get())->m_nAxis, 1);
    glrec::SetModelView({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    e.UpdateViewDirection();
    e.RenderVolume(0, false);
    EXPECT_EQ(dynamic_cast<CMultiTexture2d*>(xy[0].get())->m_nDirection, 1);
}

TEST_F(Recorded, MultiTextureDrawsThreeShiftedQuadsPerTile) {
    Probe(true, true, false, 4);  // tiles of at most 4 x 4
    TELV::CImage slice(TELV::IMAGE_GREY_8, TELV::CSize(6, 5));
    CMultiTexture2d a(slice, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, GL_LINEAR, GL_LINEAR);
    CMultiTexture2d b(slice, GL_COLOR_INDEX8_EXT, GL_COLOR_INDEX, GL_LINEAR, GL_LINEAR);
    ASSERT_EQ(a.TextureNames().size(), 4u);  // columns 4 + 2, rows 4 + 1
    a.m_pNext = &b;
    a.m_nAxis = 2;
    a.m_nDirection = 1;
    const float quad[9] = {0, 0, 10, 6, 0, 0, 0, 5, 0};
    glrec::Reset();
    a.Draw(quad);
    const auto weights = glrec::Named("glCombinerParameterfvNV");
    ASSERT_EQ(weights.size(), 12u);  // three per tile
    for (std::size_t i = 0; i < weights.size(); ++i) EXPECT_DOUBLE_EQ(weights[i].args[4], 0.5 * (i % 3));
    // Unit 0 the tile, unit 1 the neighbour's tile of the same index.
    std::vector<double> bound;
    for (const auto& c : glrec::Named("glBindTexture")) bound.push_back(c.args[1]);
    ASSERT_EQ(bound.size(), 8u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(bound[2 * k], a.TextureNames()[k]);
        EXPECT_EQ(bound[2 * k + 1], b.TextureNames()[k]);
    }
    // Each pass moves the quad one third of a slice further along z.
    const std::vector<double> zs = FirstVertexZ();
    ASSERT_EQ(zs.size(), 12u);
    const double third = static_cast<double>(1.0f / 3.0f);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(zs[i], 10 + third * static_cast<double>(i + 1), 1e-6);
    // Towards the previous slice the quads move backwards; without one, no unit 1.
    a.m_nDirection = 0;
    glrec::Reset();
    a.Draw(quad);
    EXPECT_EQ(glrec::Named("glBindTexture").size(), 4u);
    EXPECT_LT(glrec::Named("glVertex")[0].args[2], 10);
    glrec::Reset();
    a.Draw(nullptr);
    EXPECT_TRUE(glrec::Calls().empty());
}
