// The render engines drawing on Mesa through a stand-in host: frames of small
// volumes of 2x2x2 blocks seen down the z axis, against numpy's model of the
// slices, the transfer function, the alpha test and the blend modes.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>

#include <QPainter>

#include "EngineHost.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/Editors/CIsoIntervalsDialog.h"
#include "wigpak_brickshade/Editors/CPreferencesDialog.h"
#include "wigpak_brickshade/Engines/C3dtCgIsoValueRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgLightingRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/Shader/CCgShader.h"
#include "wigpak_brickshade/Shader/ShaderPrograms.h"

namespace enginesgltest {

using namespace Kalo;
namespace Impl = Kalo::Impl;  // not TELV::Impl, which other test files bring in
using namespace brickshade_gl;

namespace {

// All three sizes must stay even, since BlockVolume fills cells of two voxels, and 16 can still be
// halved twice for the coarser levels (8, then 4). Frame uses kX and kY as the volume's extent
// whatever viewport it is given, so a 32 x 32 viewport shows two pixels per voxel.
constexpr int kX = 16, kY = 16, kZ = 16;

// The file stays on disk after the return, so each caller has to remove it. The descriptor from
// mkstemp serves only to reserve the unique name; the bytes are written by name afterwards.
std::string TempFile(const std::vector<unsigned char>& bytes) {
    // A writable array and not a pointer to a literal, because mkstemp overwrites the six X
    // characters in place.
    char name[] = "/tmp/brickshade_engXXXXXX";
    const int fd = mkstemp(name);
    ::close(fd);
    telvtest::WriteFile(name, std::string(bytes.begin(), bytes.end()));
    return name;
}

// A volume of 2x2x2 blocks with even values (so that the half-way samples
// between blocks are whole numbers), a few blocks empty.
std::vector<unsigned char> BlockVolume(std::mt19937& random, int X, int Y, int Z, bool mono) {
    // Voxels lie with x running fastest, then y, then z. X, Y and Z must be even: with an odd X
    // the last voxel of a row would index a block past that row's X / 2 blocks.
    std::vector<unsigned char> v(static_cast<std::size_t>(X * Y * Z));
    std::vector<unsigned char> blocks(static_cast<std::size_t>((X / 2) * (Y / 2) * (Z / 2)));
    for (auto& b : blocks) {
        // r is 0 to 127, so 2 * r is at most 254 and fits a byte. Multiples of nine become empty
        // blocks: r = 5 gives 10, r = 18 gives 0. A mono volume holds only 0 and 1, with 1 where r
        // is a multiple of three.
        const unsigned r = random() % 128;
        b = mono ? static_cast<unsigned char>(r % 3 == 0) : static_cast<unsigned char>(r % 9 == 0 ? 0 : 2 * r);
    }
    // Halving each coordinate gives the eight voxels of a cell the same block. With X = Y = 16,
    // voxel (5, 2, 0) reads block 2 + 8 * 1 = 10.
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                v[static_cast<std::size_t>(x + X * (y + Y * z))] =
                    blocks[static_cast<std::size_t>(x / 2 + (X / 2) * (y / 2 + (Y / 2) * (z / 2)))];
    return v;
}

// The caller owns the image. Engines receive it as a raw pointer, so the tests declare it before
// the engine, which makes it outlive the engine on the way out of scope.
std::unique_ptr<TELV::CImage> MakeImage(const std::vector<unsigned char>& v, int X, int Y, int Z) {
    auto image = std::make_unique<TELV::CImage>(TELV::IMAGE_GREY_8, TELV::CSize(X, Y, Z));
    // The source array is tightly packed, while the image is addressed through its own strides, so
    // the copy does not depend on how the image lays out rows and slices.
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                image->Buffer().Ptr()[x * image->Stride().x + y * image->Stride().y + z * image->Stride().z] =
                    v[static_cast<std::size_t>(x + X * (y + Y * z))];
    return image;
}

// Builds 256 RGBA entries. Only the colours are divided: a divide of 5 limits them to 51, while
// alpha keeps its range.
TTable RandomTable(std::mt19937& random, int divide) {
    TTable t(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        for (std::size_t c = 0; c < 3; ++c) t[4 * i + c] = static_cast<unsigned char>((random() % 256) / divide);
        // Entries 3, 10, 17 and so on are fully transparent and the others have alpha 40 to 255,
        // so a frame meets both sides of the alpha test. No random number is drawn for a
        // transparent entry, so changing this pattern also changes every later entry and whatever
        // the test draws next from the same generator.
        t[4 * i + 3] = i % 7 == 3 ? 0 : static_cast<unsigned char>(40 + random() % 216);
    }
    return t;
}

// One frame of the engine's volume at level 0, read back bottom-up RGBA.
std::vector<unsigned char> Frame(CEngineHost& host, CRenderEngine& engine, int w, int h, QImage* shot = nullptr) {
    std::vector<unsigned char> pixels;
    // Paint runs this callback from paintGL, where the context is current and the widget's
    // framebuffer is bound. On a host that has not been painted yet, the same call first runs
    // initializeGL, which initialises the engine, so a first Frame is enough to bring everything
    // up.
    QImage image = host.Paint([&] {
        // The view is set before the engine updates its view direction, and both come before the
        // draw. The pixels have to be read inside the callback, because Paint returns only the
        // grabbed image.
        SetupVolumeView(w, h, kX, kY);
        engine.m_nViewportWidth = w, engine.m_nViewportHeight = h;
        engine.UpdateViewDirection();
        engine.RenderVolume(0, false);
        pixels = ReadPixels(w, h);
    });
    if (shot) *shot = image;
    return pixels;
}

// One frame together with what the model needs to predict it. The tests fill it by position, so
// the order of the members matters; trailing ones left out keep their defaults, as in the first
// case of the blend mode test, whose frame is filled in later. The table and frame are copies, so
// a case stays valid after its engine has gone.
struct StModelCase {
    std::string name, kind, mode;
    TTable table;
    float scale = 1;
    // Screen pixels per voxel; the label frame uses 2 because its viewport is twice the volume's
    // width and height.
    int px = 1;
    std::vector<unsigned char> frame;
    double tolerance = 1;
    std::string extra;
};

// Hands the volume, tables and frames to engine_model.py as files and describes the cases in a
// single argument. X, Y and Z must describe the volume passed, which for the coarser levels is the
// reduced one and not the default size.
void CheckAgainstModel(const std::vector<unsigned char>& volume, const std::vector<StModelCase>& cases, int X = kX,
                       int Y = kY, int Z = kZ) {
    std::ostringstream list;
    std::vector<std::string> files{TempFile(volume)};
    for (const StModelCase& c : cases) {
        const std::string tf = TempFile(c.table), frame = TempFile(c.frame);
        files.push_back(tf), files.push_back(frame);
        // Fields are separated by spaces and each case ends with a semicolon, so names and extras
        // must contain neither. The extra comes last because it may be empty. A scaled case reads
        // "tf_mip_scaled post mip TABLEFILE 0.5 1 FRAMEFILE 1 ;".
        list << c.name << " " << c.kind << " " << c.mode << " " << tf << " " << c.scale << " " << c.px << " " << frame
             << " " << c.tolerance << " " << c.extra << ";";
    }
    const auto result = telvtest::RunPython(telvtest::ReadFile(std::string(TELV_TEST_SOURCE_DIR) + "/engine_model.py"),
                                            {std::to_string(X), std::to_string(Y), std::to_string(Z), files[0],
                                             list.str()});
    // The files are removed before the assertion below, which returns from this function on
    // failure and would otherwise leave them behind.
    for (const std::string& f : files) std::remove(f.c_str());
    // The exit code tells a script that broke from one that ran and found differing pixels. A
    // failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("bad 0\n"), std::string::npos) << result.output;
}

// Writes the shots side by side for a person to look at; only the saving itself is checked. Every
// shot is scaled to the size of the first, so shots of different sizes belong in separate strips.
// An empty list writes no file.
void SaveStrip(const std::vector<QImage>& shots, const std::string& file, int scale = 8) {
    if (shots.empty()) return;
    const int w = shots[0].width() * scale, h = shots[0].height() * scale;
    // Each shot takes its width plus a gap of 4 pixels: three 16-pixel frames at scale 8 make 3 *
    // 128 + 12 = 396 pixels.
    QImage strip(w * static_cast<int>(shots.size()) + 4 * static_cast<int>(shots.size()), h, QImage::Format_RGB32);
    strip.fill(Qt::darkGray);
    QPainter painter(&strip);
    for (std::size_t i = 0; i < shots.size(); ++i)
        painter.drawImage(static_cast<int>(i) * (w + 4), 0,
                          shots[i].convertToFormat(QImage::Format_RGB32).scaled(w, h));
    // The painter is ended before the strip is saved, so that no painting is still open on the
    // image.
    painter.end();
    EXPECT_TRUE(strip.save(QString::fromStdString(ShotPath(file))));
}

}  // namespace

// Draws a single engine through a series of settings and compares all the frames with the model in
// one Python run at the end.
TEST(ShaderEngine, BlendModesAndClippingEqualNumpy) {
    BRICKSHADE_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy");
    // mt19937 gives the same sequence everywhere for a given seed, so the volume and tables are
    // repeatable. They share the generator, so reordering the draws changes the data of the whole
    // test.
    std::mt19937 random(73);
    const std::vector<unsigned char> v = BlockVolume(random, kX, kY, kZ, false);
    auto image = MakeImage(v, kX, kY, kZ);
    CEngineHost host(kX, kY);
    C3dtCgRenderEngine engine(&host, "3D_T_CG", CLASSIFICATION_POST);
    host.SetEngine(&engine);
    // The image arrives before the host has a context: the textures are
    // made when the context appears (at the first frame).
    engine.SetImage(image.get());
    EXPECT_FALSE(engine.Ready());

    std::vector<StModelCase> cases;
    std::vector<QImage> shots(1);
    const TTable ramp = DefaultTable(false);
    // The engine has been given no transfer function at this point, so this frame also checks that
    // it starts out with the default ramp.
    cases.push_back({"ramp_mip", "post", "mip", ramp});
    engine.SlotSetBlendMode(BLEND_MIP);
    cases.back().frame = Frame(host, engine, kX, kY, &shots.back());
    EXPECT_TRUE(engine.Ready());

    // The faint table's colours stop at 51, leaving room for sums over the slices; the full-range
    // table is used for the X-ray run that is meant to clamp.
    const TTable table = RandomTable(random, 1), faint = RandomTable(random, 5);
    // The plane is stated twice: a, b, c and position go to the engine, and extra carries the same
    // four numbers to the model. Both have to be changed together.
    struct StRun {
        std::string name, mode;
        const TTable* table;
        EnBlendMode blend;
        float scale;
        std::string extra;
        double a, b, c;
        int position;
        double tolerance;
    };
    // The normal-blended runs are allowed a difference of 3 and the others 1, since blending over
    // many slices rounds the stored colour again and again. The oblique plane has a unit normal,
    // 0.36 + 0.64 = 1.
    const std::vector<StRun> runs = {
        {"tf_mip", "mip", &table, BLEND_MIP, 1, "", 0, 0, 0, 0, 1},
        {"tf_mip_scaled", "mip", &table, BLEND_MIP, 0.5f, "", 0, 0, 0, 0, 1},
        {"tf_xray", "xray", &faint, BLEND_XRAY, 1, "", 0, 0, 0, 0, 1},
        {"tf_xray_clamped", "xray", &table, BLEND_XRAY, 1, "", 0, 0, 0, 0, 1},
        {"tf_normal", "normal", &table, BLEND_NORMAL, 1, "", 0, 0, 0, 0, 3},
        {"clip_x", "mip", &table, BLEND_MIP, 1, "clip=1,0,0,0", 1, 0, 0, 0, 1},
        {"clip_oblique", "mip", &table, BLEND_MIP, 1, "clip=0.6,-0.8,0,3", 0.6, -0.8, 0, 3, 1},
        {"clip_z", "normal", &table, BLEND_NORMAL, 1, "clip=0,0,-1,-1", 0, 0, -1, -1, 3},
    };
    for (const StRun& r : runs) {
        // The engine keeps its state from one run to the next, so every run sets table, mode,
        // scale and clipping anew. Leaving one out would let the previous run show through.
        engine.SlotSetTransferFunction(r.table);
        engine.SlotSetBlendMode(r.blend);
        engine.SlotBlendScaleChange(r.scale);
        const bool clip = !r.extra.empty();
        engine.SlotSetClippingState(clip);
        if (clip) {
            engine.SlotSetClippingPlane(r.a, r.b, r.c, 99);  // d is replaced by the position
            // The position has to follow the plane. If the 99 stayed in force, clip_x would not
            // match the model's clip=1,0,0,0.
            engine.SlotSetClippingPosition(r.position);
        }
        shots.emplace_back();
        // The new shot must already be in place here, because Frame writes through the pointer to
        // it while the case is being built.
        cases.push_back({r.name, "post", r.mode, *r.table, r.scale, 1, Frame(host, engine, kX, kY, &shots.back()),
                         r.tolerance, r.extra});
    }
    CheckAgainstModel(v, cases);
    SaveStrip(shots, "engine_blend_modes.png");
    // The host only counts interrupts. A count above zero shows that the engine does tell its host
    // to stop refining when it is changed.
    EXPECT_GT(host.Interrupts(), 0);
}

TEST(ShaderEngine, PreClassifiedMonoAndLabelsEqualNumpy) {
    BRICKSHADE_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 random(731);
    std::vector<StModelCase> cases;
    std::vector<QImage> shots;
    {
        const std::vector<unsigned char> v = BlockVolume(random, kX, kY, kZ, true);
        auto image = MakeImage(v, kX, kY, kZ);
        CEngineHost host(kX, kY);
        // An empty paint gives the host its context early. SetEngine then finds the host ready and
        // initialises the engine at once, the opposite order to the blend mode test.
        host.Paint([] {});
        C3dtCgRenderEngine engine(&host, "3D_T_CG", CLASSIFICATION_PRE_MONO);
        host.SetEngine(&engine);
        engine.SetImage(image.get());
        engine.SlotSetBlendMode(BLEND_MIP);
        // The same volume is drawn at full scale and at scale 0, and the model is given the same
        // scale each time. Both values are exact floats, so comparing with 1 to pick the name is
        // reliable.
        for (float scale : {1.0f, 0.0f}) {
            engine.SlotBlendScaleChange(scale);
            shots.emplace_back();
            cases.push_back({scale == 1 ? "mono" : "mono_black", "mono", "mip", DefaultTable(false), scale, 1,
                             Frame(host, engine, kX, kY, &shots.back()), 1});
        }
        CheckAgainstModel(v, cases);
    }
    // Labels constant along z, seen at two pixels per voxel: borders blend
    // smoothly into the colour of entry 0.
    cases.clear();
    std::vector<unsigned char> labels(static_cast<std::size_t>(kX * kY * kZ));
    // A checkerboard of 4 x 4 cells: where x / 4 + y / 4 is even the label is 0, elsewhere each
    // cell has its own. Voxel (5, 2) is in cell (1, 0) and gets 1 + 1 + 0 = 2; voxel (13, 8) is in
    // cell (3, 2) and gets 1 + 3 + 8 = 12.
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x)
                labels[static_cast<std::size_t>(x + kX * (y + kY * z))] =
                    (x / 4 + y / 4) % 2 ? static_cast<unsigned char>(1 + x / 4 + 4 * (y / 4)) : 0;
    auto image = MakeImage(labels, kX, kY, kZ);
    CEngineHost host(2 * kX, 2 * kY);
    host.Paint([] {});
    C3dtCgRenderEngine engine(&host, "3D_T_CG", CLASSIFICATION_PRE_LABEL);
    host.SetEngine(&engine);
    engine.SetImage(image.get());
    engine.SlotSetBlendMode(BLEND_MIP);
    TTable table = RandomTable(random, 1);
    table[0] = 30, table[1] = 60, table[2] = 90, table[3] = 255;  // entry 0: the background colour
    engine.SlotSetTransferFunction(&table);
    shots.emplace_back();
    cases.push_back({"label", "label", "mip", table, 1, 2, Frame(host, engine, 2 * kX, 2 * kY, &shots.back()), 2});
    CheckAgainstModel(labels, cases);
    // The cases were cleared between the two halves but the shots were not, so 0 and 1 are the
    // mono frames and 2 is the label frame. That one is 32 pixels wide and needs a strip of its
    // own.
    SaveStrip({shots[0], shots[1]}, "engine_mono.png");
    SaveStrip({shots[2]}, "engine_labels.png");
}

// Checks that only densities inside the chosen intervals are drawn, with the intervals given to
// the engine as byte values and to the model as fractions.
TEST(IsoValueEngine, ClickedIntervalsShowTheirDensities) {
    BRICKSHADE_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy");
    std::mt19937 random(115);
    const std::vector<unsigned char> v = BlockVolume(random, kX, kY, kZ, false);
    auto image = MakeImage(v, kX, kY, kZ);
    CEngineHost host(kX, kY);
    host.Paint([] {});
    C3dtCgIsoValueRenderEngine engine(&host, "3D_T_CG_ISO_VALUE", CLASSIFICATION_POST);
    host.SetEngine(&engine);
    engine.SetImage(image.get());
    engine.SlotSetBlendMode(BLEND_MIP);
    const TTable table = RandomTable(random, 1);
    engine.SlotSetTransferFunction(&table);
    std::vector<StModelCase> cases;
    std::vector<QImage> shots;
    // The densities of three blocks, one interval each, then one range.
    const int d1 = *std::find_if(v.begin(), v.end(), [](unsigned char b) { return b != 0; }), d2 = v[static_cast<std::size_t>(kX * kY * 2 + 6)], d3 = v[v.size() - 1];
    // Widens the range by half a density step on both sides, so the end values lie clearly inside
    // and their neighbours outside. For 40 to 120 this gives 39.5 / 255 = 0.1549 to 120.5 / 255 =
    // 0.4725, which leaves out 39 and 121.
    auto bounds = [](int lo, int hi) {
        std::ostringstream s;
        s.precision(9);
        s << (lo - 0.5) / 255 << ":" << (hi + 0.5) / 255;
        return s.str();
    };
    struct StIso {
        std::string name;
        std::vector<TInterval> intervals;
        std::string extra;
    };
    // With no intervals the model expects the whole range, 0 to 255. The interval of d2 has its
    // flag set, but the model is told nothing of it, so the flag must make no difference to the
    // frame.
    const std::vector<StIso> runs = {
        {"iso_none", {}, "iso=" + bounds(0, 255)},
        {"iso_one", {{d1, d1, false}}, "iso=" + bounds(d1, d1)},
        {"iso_three", {{d1, d1, false}, {d2, d2, true}, {d3, d3, false}},
         "iso=" + bounds(d1, d1) + "," + bounds(d2, d2) + "," + bounds(d3, d3)},
        {"iso_range", {{40, 120, false}}, "iso=" + bounds(40, 120)},
    };
    for (const StIso& r : runs) {
        engine.SlotIntervalsChanged(r.intervals);
        // An empty list still counts as one interval, which is why the expected number never drops
        // below 1.
        EXPECT_EQ(engine.Intervals(), std::max<int>(1, static_cast<int>(r.intervals.size())));
        shots.emplace_back();
        cases.push_back({r.name, "iso", "mip", table, 1, 1, Frame(host, engine, kX, kY, &shots.back()), 1, r.extra});
    }
    CheckAgainstModel(v, cases);
    SaveStrip(shots, "engine_iso.png");
}

// Uses the plain engine's frame as the reference, so no Python is needed. Each engine has its own
// host and context, and neither is given a blend mode, so their starting modes have to agree as
// well.
TEST(LightingEngine, UnlitEqualsTheShaderEngineAndLitDiffers) {
    BRICKSHADE_REQUIRE_DISPLAY();
    std::mt19937 random(114);
    const std::vector<unsigned char> v = BlockVolume(random, kX, kY, kZ, false);
    auto image = MakeImage(v, kX, kY, kZ);
    const TTable table = RandomTable(random, 1);
    CEngineHost host(kX, kY);
    host.Paint([] {});
    C3dtCgRenderEngine plain(&host, "3D_T_CG", CLASSIFICATION_POST);
    host.SetEngine(&plain);
    plain.SetImage(image.get());
    plain.SlotSetTransferFunction(&table);
    const auto reference = Frame(host, plain, kX, kY);

    CEngineHost host2(kX, kY);
    host2.Paint([] {});
    C3dtCgLightingRenderEngine lit(&host2, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    host2.SetEngine(&lit);
    lit.SetImage(image.get());
    lit.SlotSetTransferFunction(&table);
    QImage off, on;
    // With lighting off the frames must agree byte for byte, with no tolerance.
    EXPECT_EQ(Frame(host2, lit, kX, kY, &off), reference);
    lit.SlotEnableLightingToggled(true);
    lit.SlotAmbientIntensityChanged(30);
    const auto lighted = Frame(host2, lit, kX, kY, &on);
    // This only shows that lighting has an effect; whether the shading is right is checked by the
    // gradient test.
    EXPECT_NE(lighted, reference);
    SaveStrip({off, on}, "engine_lighting.png");
}

TEST(Engines, ResourcesAreRebuiltFromTheHeldImageForANewContext) {
    BRICKSHADE_REQUIRE_DISPLAY();
    std::mt19937 random(104);
    const std::vector<unsigned char> v = BlockVolume(random, kX, kY, kZ, false);
    auto image = MakeImage(v, kX, kY, kZ);
    CEngineHost host(kX, kY);
    C3dtCgRenderEngine engine(&host, "3D_T_CG", CLASSIFICATION_POST);
    host.SetEngine(&engine);
    engine.SetImage(image.get());
    const auto first = Frame(host, engine, kX, kY);
    // What re-parenting does to the widget: the context goes, a new one comes.
    host.Paint([&] { engine.ReleaseGL(); });
    // Releasing has to clear both states; the image is not handed over again before the engine is
    // initialised below, so the rebuilt textures can only come from what the engine kept.
    EXPECT_FALSE(engine.Ready());
    EXPECT_FALSE(engine.GlLive());
    host.Paint([&] { engine.InitializeGL(); });
    EXPECT_TRUE(engine.Ready());
    EXPECT_EQ(Frame(host, engine, kX, kY), first);
    // Depth only: nothing coloured, and the colour mask back afterwards.
    std::vector<unsigned char> depthOnly;
    // Drawn by hand because Frame always passes false for the depth-only argument. The viewport
    // size is still the one set by the last Frame.
    host.Paint([&] {
        SetupVolumeView(kX, kY, kX, kY);
        engine.UpdateViewDirection();
        engine.RenderVolume(0, true);
        depthOnly = ReadPixels(kX, kY);
    });
    EXPECT_EQ(depthOnly, std::vector<unsigned char>(depthOnly.size(), 0));
    // A colour mask left off by the depth-only pass would show here as a frame that differs from
    // the first.
    EXPECT_EQ(Frame(host, engine, kX, kY), first);
    // The compressed-textures switch rebuilds every texture (and installs the
    // page's table, here the same grey ramp).
    emit engine.Preferences()->SignalCompressedTexturesToggled(true);
    EXPECT_TRUE(engine.Ready());
    EXPECT_EQ(Frame(host, engine, kX, kY), first);
    // A blend mode outside the three raises, with the context and without.
    EXPECT_THROW(engine.SlotSetBlendMode(static_cast<EnBlendMode>(3)), TELV::CException);
}

// The volume is deliberately not a cube: a voxel is 1/64 of the texture along x and y but 1/16
// along z, so a step taken from the wrong axis changes the normal visibly.
TEST(LightingEngine, GradientStepsOneVoxelAlongEachAxis) {
    BRICKSHADE_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy");
    // A 64 x 64 x 16 volume rising along every axis; white opaque transfer
    // function, no ambient light, everything lit (bias 1), a needle-sharp
    // highlight: each pixel shows |N . L| of the front slice, N the central
    // differences one voxel along x, y and z.
    constexpr int X = 64, Y = 64, Z = 16;
    // The largest value is 63 + 31 + 150 = 244, so the ramp never wraps in a byte, which would put
    // false edges into the gradient.
    std::vector<unsigned char> v(static_cast<std::size_t>(X * Y * Z));
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                v[static_cast<std::size_t>(x + X * (y + Y * z))] = static_cast<unsigned char>(x + y / 2 + 10 * z);
    auto image = MakeImage(v, X, Y, Z);
    CEngineHost host(X, Y);
    host.Paint([] {});
    C3dtCgLightingRenderEngine engine(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    host.SetEngine(&engine);
    engine.SetImage(image.get());
    const TTable white(1024, 255);
    engine.SlotSetTransferFunction(&white);
    engine.SlotEnableLightingToggled(true);
    // Without ambient light only the diffuse term and the highlight are left, the two that shade()
    // adds up below.
    engine.SlotAmbientIntensityChanged(0);
    engine.SlotColorChanged(1, 1, 1);
    engine.SlotShininessChanged(10000);
    engine.SlotThresholdChanged(100);
    std::vector<unsigned char> pixels;
    QImage shot;
    // Frame cannot be used here, as it sets the view for a volume of kX by kY.
    shot = host.Paint([&] {
        SetupVolumeView(X, Y, X, Y);
        engine.m_nViewportWidth = X, engine.m_nViewportHeight = Y;
        engine.UpdateViewDirection();
        engine.RenderVolume(0, false);
        pixels = ReadPixels(X, Y);
    });
    SaveStrip({shot}, "engine_gradient.png");
    const std::string volume = TempFile(v), frame = TempFile(pixels);
    // The script shades the front slice twice. At z = 15/16 samples fall midway between the last
    // two voxel layers, and clamping shortens the forward step, so one-voxel steps give
    // differences of 2, 1 and 15 along x, y and z. With the x step on every axis z gives only 5,
    // which turns the normal. The frame must be within 3 of the first and more than 20 from the
    // second, so the check proves it can tell them apart. Two pixels at each border are left out.
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
X, Y, Z = 64, 64, 16
vol = np.fromfile(sys.argv[1], np.uint8).reshape(Z, Y, X).astype(np.float64) / 255
frame = np.fromfile(sys.argv[2], np.uint8).reshape(Y, X, 4).astype(np.float64)
def sample(c):
    # linear filtering with clamp to edge at texture coordinates c (..., 3)
    size = np.array([X, Y, Z])
    u = c * size - 0.5
    i0 = np.floor(u).astype(int); f = u - i0
    out = 0
    for dz in (0, 1):
        for dy in (0, 1):
            for dx in (0, 1):
                ix = np.clip(i0[..., 0] + dx, 0, X - 1); iy = np.clip(i0[..., 1] + dy, 0, Y - 1)
                iz = np.clip(i0[..., 2] + dz, 0, Z - 1)
                w = (f[..., 0] if dx else 1 - f[..., 0]) * (f[..., 1] if dy else 1 - f[..., 1]) * (f[..., 2] if dz else 1 - f[..., 2])
                out = out + w * vol[iz, iy, ix]
    return out
s, t = np.meshgrid((np.arange(X) + 0.5) / X, (np.arange(Y) + 0.5) / Y)
p = np.stack([s, t, np.full_like(s, (Z - 1) / Z)], axis=-1)
def shade(step):
    n = np.stack([sample(p + d) - sample(p - d) for d in np.diag(step)], axis=-1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    L = np.array([0, 1, 0]) - p; L /= np.linalg.norm(L, axis=-1, keepdims=True)
    V = -p; V /= np.linalg.norm(V, axis=-1, keepdims=True)
    H = V + L; H /= np.linalg.norm(H, axis=-1, keepdims=True)
    diffuse = np.abs((n * L).sum(-1))
    spec = np.where(diffuse > 0, np.abs((n * H).sum(-1)) ** 10000, 0)
    return np.clip(diffuse + spec, 0, 1) * 255
inner = (slice(2, Y - 2), slice(2, X - 2))
right = np.abs(shade(np.array([1 / X, 1 / Y, 1 / Z])) - frame[..., 0])[inner].max()
wrong = np.abs(shade(np.array([1 / X, 1 / X, 1 / X])) - frame[..., 0])[inner].max()
print("one voxel per axis: %.1f, the x step on every axis: %.1f" % (right, wrong))
print("ok" if right <= 3 and wrong > 20 else "differs")
)",
                                            {volume, frame});
    std::remove(volume.c_str());
    std::remove(frame.c_str());
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("ok\n"), std::string::npos) << result.output;
    // Printed on success too, so the log shows how wide the margins were.
    std::cout << result.output;
}

// An unknown classification does not stop an engine from being set up; the error comes only when
// something is drawn.
TEST(ShaderEngines, AClassificationOutsideTheThreeIsRefusedWhenDrawn) {
    BRICKSHADE_REQUIRE_DISPLAY();
    std::mt19937 random(105);
    const std::vector<unsigned char> v = BlockVolume(random, kX, kY, kZ, false);
    auto image = MakeImage(v, kX, kY, kZ);
    CEngineHost host(kX, kY);
    host.Paint([] {});
    C3dtCgRenderEngine shader(&host, "3D_T_CG", 7);
    C3dtCgLightingRenderEngine lit(&host, "3D_T_CG_LIGHTING", 7);
    // Both engines share the host and its context; SetEngine initialises each at once because the
    // host is already ready. The casts give the braced list a single element type, without which
    // it could not be deduced.
    for (CRenderEngine* e : {static_cast<CRenderEngine*>(&shader), static_cast<CRenderEngine*>(&lit)}) {
        host.SetEngine(e);
        e->SetImage(image.get());
        EXPECT_TRUE(e->Ready());
    }
    // No volume texture is built for it.
    EXPECT_EQ(shader.Texture(0), nullptr);
    std::string texts[3];
    host.Paint([&] {
        SetupVolumeView(kX, kY, kX, kY);
        // The exceptions are turned into text inside the callback, so none of them travels through
        // Qt's painting code, and the texts are compared afterwards.
        texts[0] = telvtest::FormattedWhatOf([&] { shader.RenderVolume(0, false); });
        texts[1] = telvtest::FormattedWhatOf([&] { lit.RenderVolume(0, false); });
        // Lighting selects another path in the same engine: without it the error comes from
        // DrawVolume, with it from RenderVolume.
        lit.SlotEnableLightingToggled(true);
        texts[2] = telvtest::FormattedWhatOf([&] { lit.RenderVolume(0, false); });
    });
    EXPECT_EQ(texts[0], "C3dtCgRenderEngine::RenderVolume: Unknown classification method");
    EXPECT_EQ(texts[1], "C3dtCgLightingRenderEngine::DrawVolume: Unknown classification method");
    EXPECT_EQ(texts[2], "C3dtCgLightingRenderEngine::RenderVolume: Unknown classification method");
}

TEST(ShaderEngines, FullFramesWithBoxAxesPlaneAndLight) {
    BRICKSHADE_REQUIRE_DISPLAY();
    // The render widget's camera on a 64^3 blob: box with scale and labels,
    // axes, the clipping plane's disc, the light's rings; for a person to look
    // at, and a few colours that must be there.
    constexpr int N = 64, W = 256;
    std::vector<unsigned char> v(static_cast<std::size_t>(N * N * N));
    for (int z = 0; z < N; ++z)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x) {
                // A ball centred at (32, 28, 36) that fades outwards: 250 in the middle, 170 at a
                // distance of 10, about 58 just inside the radius of 24, and 0 beyond.
                const double r = std::sqrt((x - 32.0) * (x - 32.0) + (y - 28.0) * (y - 28.0) + (z - 36.0) * (z - 36.0));
                v[static_cast<std::size_t>(x + N * (y + N * z))] = static_cast<unsigned char>(r < 24 ? 250 - 8 * r : 0);
            }
    auto image = MakeImage(v, N, N, N);
    CEngineHost host(W, W);
    host.Paint([] {});
    C3dtCgLightingRenderEngine engine(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    host.SetEngine(&engine);
    engine.SetImage(image.get());
    std::vector<QImage> shots;
    // Calls Render and not RenderVolume, so the box, axes and other decorations are drawn as well.
    // Every call adds a picture to the strip; a null pointer means that the pixels are not needed
    // for a check.
    auto frame = [&](std::vector<unsigned char>* pixels) {
        shots.push_back(host.Paint([&] {
            SetupPerspectiveView(W, W);
            engine.m_nViewportWidth = W, engine.m_nViewportHeight = W;
            engine.Render();
            if (pixels) *pixels = ReadPixels(W, W);
        }));
    };
    // Pixels near a pure colour (the lines are smoothed).
    auto count = [](const std::vector<unsigned char>& p, int r, int g, int b) {
        // All three colour channels must be less than 60 away, and alpha is ignored. For yellow,
        // (200, 210, 40) counts with differences of 55, 45 and 40, while a red of 190 would be 65
        // away and does not.
        int n = 0;
        for (std::size_t i = 0; i + 3 < p.size(); i += 4)
            n += std::abs(p[i] - r) < 60 && std::abs(p[i + 1] - g) < 60 && std::abs(p[i + 2] - b) < 60;
        return n;
    };
    std::vector<unsigned char> plain, clipped, proxy, red;
    frame(&plain);
    // The yellow is the host's BBoxColor, so this also shows that the engine asks its host for the
    // colour.
    EXPECT_GT(count(plain, 255, 255, 0), 50);  // the yellow box
    EXPECT_GT(count(plain, 255, 0, 0), 5);     // the red x axis
    engine.SlotSetClippingState(true);
    engine.SlotSetClippingPlane(1, 0, 0, 0);
    engine.SlotSetClippingPosition(0);
    engine.SlotDrawClippingPlane(true);
    frame(&clipped);
    EXPECT_GT(count(clipped, 0, 0, 255), 50);  // the blue disc
    engine.SlotEnableLightingToggled(true);
    engine.SlotShowLightPosition(true);
    engine.SlotLightPosToggled(1);
    // This frame with the light's rings is only for looking at.
    frame(nullptr);
    engine.SlotLightPosToggled(0);
    // Lighting and clipping go off again before the next frame, because its white pixels are
    // compared with those of the plain frame, which was drawn before either was switched on.
    engine.SlotEnableLightingToggled(false);
    engine.SlotSetClippingState(false);
    engine.SlotDrawProxyGeometry(true);
    frame(&proxy);
    EXPECT_GT(count(proxy, 255, 255, 255), count(plain, 255, 255, 255));  // white slice outlines
    engine.SlotDrawProxyGeometry(false);
    engine.SlotDrawRedGreen(true);
    frame(&red);
    // Yellow is no match for red here, since its green channel is 255 away from 0.
    EXPECT_EQ(count(red, 255, 0, 0), 0);  // the axes turn yellow
    // The frames are 256 pixels wide already, so they are kept at scale 1; five of them make a
    // strip of 5 * 260 = 1300 pixels.
    SaveStrip(shots, "engine_full_frames.png", 1);
}

TEST(ShaderEngines, ProgramsThatDoNotCompileAreReported) {
    BRICKSHADE_REQUIRE_DISPLAY();
    // The engines' text with some entries gone.
    auto without = [](std::initializer_list<const char*> entries) {
        // Works on a copy of the program text. Renaming an entry's macro everywhere leaves the
        // engine asking for an entry that the text no longer provides. The match is by prefix, so
        // a longer name starting with the same letters is renamed too.
        std::string text = ShaderPrograms;
        for (const char* entry : entries) {
            const std::string define = std::string("ENTRY_") + entry;
            for (std::size_t at = text.find(define); at != std::string::npos; at = text.find(define))
                text.replace(at, define.size(), "ENTRY_Gone");
        }
        return text;
    };
    CEngineHost host(kX, kY);
    host.Paint([] {});
    // An empty raised text means that InitializeGL must not throw. The printed text is compared
    // with everything written to standard output, so an extra message fails the case as well.
    struct StCase {
        std::string name;
        std::string text;
        bool lighting;
        std::string printed, raised;
    };
    const std::vector<StCase> cases = {
        {"the shader engine stops at its first failure", without({"FS_PreClassificationMono"}), false,
         "ERROR: fragment shader compile error (FS_PreClassificationMono)\n",
         "C3dtCgRenderEngine: Fragment shader compile error!"},
        {"the first program's line names no entry", without({"FS_TransferFunc"}), false,
         "ERROR: fragment shader compile error\n", "C3dtCgRenderEngine: Fragment shader compile error!"},
        {"the lighting engine reports its own and goes on", without({"VS_Lighting", "FS_Mono_Lighting"}), true,
         "ERROR: vertex shader compile error (VS_Lighting)\n"
         "ERROR: fragment shader compile error (FS_Mono_Lighting)\n",
         ""},
    };
    for (const StCase& c : cases) {
        // The replacement text is not tied to one engine: it is set before the engine is made and
        // has to be reset with nullptr afterwards, or later tests would build from the damaged
        // programs. The case owns the string, so the pointer stays valid meanwhile.
        Impl::SetEngineShaderProgramsForTest(c.text.c_str());
        std::unique_ptr<CRenderEngine> engine;
        if (c.lighting)
            engine = std::make_unique<C3dtCgLightingRenderEngine>(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
        else
            engine = std::make_unique<C3dtCgRenderEngine>(&host, "3D_T_CG", CLASSIFICATION_POST);
        std::string raised;
        testing::internal::CaptureStdout();
        // The engine was never given to the host through SetEngine, so nothing initialises it on
        // its own and this call is the only attempt.
        host.Paint([&] {
            if (c.raised.empty())
                EXPECT_NO_THROW(engine->InitializeGL()) << c.name;
            else
                raised = telvtest::FormattedWhatOf([&] { engine->InitializeGL(); });
        });
        const std::string printed = testing::internal::GetCapturedStdout();
        Impl::SetEngineShaderProgramsForTest(nullptr);
        EXPECT_EQ(printed, c.printed) << c.name;
        EXPECT_EQ(raised, c.raised) << c.name;
        // Whatever the engine did create is released while the context is current, before the
        // engine is destroyed at the end of the iteration. This also runs after an initialisation
        // that threw.
        host.Paint([&] { engine->ReleaseGL(); });
    }
}

TEST(ShaderEngine, CoarserLevelsDrawTheHalvedVolumes) {
    BRICKSHADE_REQUIRE_DISPLAY();
    TELV_REQUIRE_PYTHON("numpy");
    // Blocks of 4 voxels: the halved volume has blocks of 2, the quartered one
    // single voxels of the same values; the progressive renderer's level
    // frames: viewport and model-view scaled by the level.
    std::mt19937 random(107);
    // An 8 x 8 x 8 volume with cells of 2; the loop below doubles it along each axis. Voxel (13,
    // 5, 0) reads (6, 2, 0) here.
    const std::vector<unsigned char> blocks = BlockVolume(random, kX / 2, kY / 2, kZ / 2, false);
    std::vector<unsigned char> v(static_cast<std::size_t>(kX * kY * kZ));
    for (int z = 0; z < kZ; ++z)
        for (int y = 0; y < kY; ++y)
            for (int x = 0; x < kX; ++x)
                v[static_cast<std::size_t>(x + kX * (y + kY * z))] =
                    blocks[static_cast<std::size_t>(x / 2 + (kX / 2) * (y / 2 + (kY / 2) * (z / 2)))];
    auto image = MakeImage(v, kX, kY, kZ);
    CEngineHost host(kX, kY);
    host.Paint([] {});
    C3dtCgRenderEngine engine(&host, "3D_T_CG", CLASSIFICATION_POST);
    host.SetEngine(&engine);
    engine.SetImage(image.get());
    engine.SlotSetBlendMode(BLEND_MIP);
    const TTable table = RandomTable(random, 1);
    engine.SlotSetTransferFunction(&table);
    for (int level : {1, 2}) {
        // 16 >> 1 = 8 and 16 >> 2 = 4, so the viewport has one pixel for each voxel of the level's
        // volume.
        const int n = kX >> level;
        std::vector<unsigned char> pixels;
        host.Paint([&] {
            SetupVolumeView(n, n, kX, kY);
            // The scale makes up for the smaller viewport, by 2 at level 1 and by 4 at level 2,
            // and comes before UpdateViewDirection so that the engine works from the final matrix.
            ScaleModelView(static_cast<float>(1 << level));
            engine.m_nViewportWidth = n, engine.m_nViewportHeight = n;
            engine.UpdateViewDirection();
            engine.RenderVolume(level, false);
            pixels = ReadPixels(n, n);
        });
        // The level's volume: every 2^level-th voxel (the blocks are uniform).
        std::vector<unsigned char> reduced;
        // At level 2, x = 3 picks voxel 12, the first of the last block of four. Averaging the
        // block would give the same value, so the check does not depend on how the engine reduces
        // its volume.
        for (int z = 0; z < n; ++z)
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x)
                    reduced.push_back(v[static_cast<std::size_t>((x << level) + kX * ((y << level) + kY * (z << level)))]);
        // The reduced size has to be passed explicitly, since the defaults describe the full
        // volume.
        CheckAgainstModel(reduced, {{"level" + std::to_string(level), "post", "mip", table, 1, 1, pixels, 1}}, n, n, n);
    }
}

}  // namespace enginesgltest
