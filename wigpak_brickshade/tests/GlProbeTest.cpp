// The probe's logic over injected OpenGL strings (no driver needed).
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "korlib2core/System/CException.h"
#include "wigpak_brickshade/CRenderEngineUtilities.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace glprobetest {

using namespace Kalo;
namespace Impl = Kalo::Impl;  // not TELV::Impl, which other test files bring in

namespace {

// What Mesa's llvmpipe offers in a compatibility context (abridged).
const char* kMesaExtensions =
    "GL_ARB_multisample GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program GL_ARB_vertex_program "
    "GL_ARB_shader_objects GL_ARB_fragment_shader GL_ARB_vertex_shader GL_EXT_framebuffer_object "
    "GL_ARB_texture_non_power_of_two GL_EXT_blend_minmax";

// The probe keeps its result between calls, so it is reset before and after each test. The
// injected source is withdrawn as well, so that it does not answer for a later test.
class GlProbe : public ::testing::Test {
protected:
    void SetUp() override { Impl::ResetProbeForTest(); }
    void TearDown() override {
        Impl::SetGlSourceForTest(nullptr);
        Impl::ResetProbeForTest();
    }
    // The lambda captures copies, so the strings are still there when the probe runs after Inject
    // has returned. With available false it answers false before filling in anything, which stands
    // for a machine without OpenGL.
    void Inject(std::string version, std::string extensions, bool available = true) {
        Impl::SetGlSourceForTest([=](Impl::StGlStrings& s) {
            if (!available) return false;
            s.version = version;
            s.extensions = extensions;
            s.max3dTextureSize = 2048;
            s.max2dTextureSize = 16384;
            return true;
        });
    }
    // Runs the probe and answers what it wrote to the standard output.
    std::string Probe(bool* answer = nullptr) {
        std::ostringstream out;
        // The probe writes to std::cout, so its buffer is swapped for the duration of the call. It
        // has to be put back before out is destroyed, or std::cout would keep a dangling buffer.
        std::streambuf* old = std::cout.rdbuf(out.rdbuf());
        const bool ok = ProbeOpenGL();
        std::cout.rdbuf(old);
        if (answer) *answer = ok;
        return out.str();
    }
};

}  // namespace

TEST_F(GlProbe, MesaReportsTheThreeShaderEngines) {
    Inject("4.5 (Compatibility Profile) Mesa 22.3.6", kMesaExtensions);
    bool ok = false;
    EXPECT_EQ(Probe(&ok),
              "Open GL is supported.\n"
              "Open Gl version '4.5' found. ###4.5 (Compatibility Profile) Mesa 22.3.6###\n"
              "+-+-++++\n"
              "---+++\n"
              " ### 3 supported render engines. ### f5 ### \n");
    EXPECT_TRUE(ok);
    // The signs of the capability line are these bits, lowest first: 0xf5 is 1111 0101 in binary,
    // which reads +-+-++++ from the low end.
    EXPECT_EQ(GetCapabilityBits(), 0xf5u);
    EXPECT_TRUE(HasFramebufferObjects());
    EXPECT_TRUE(HasNonPowerOfTwoTextures());
    EXPECT_TRUE(HasRenderEngines());
    EXPECT_EQ(GetMax3dTextureSize(), 2048);
    EXPECT_EQ(GetMax2dTextureSize(), 16384);
    EXPECT_EQ(GetSupportedEngines(), (std::list<EnRenderEngine>{RENDER_ENGINE_3D_T_CG, RENDER_ENGINE_3D_T_CG_LIGHTING,
                                                                 RENDER_ENGINE_3D_T_CG_ISO_VALUE}));
    // All three shader engines are available here, and the choice falls on the first one in the
    // list of supported engines.
    EXPECT_EQ(CRenderEngineUtilities::AutoSelectEngine(), RENDER_ENGINE_3D_T_CG);
    // A second call answers at once and writes nothing.
    EXPECT_EQ(Probe(&ok), "");
    // Probe stores the answer of each call, so this checks that the silent second call still
    // reports success.
    EXPECT_TRUE(ok);
}

TEST_F(GlProbe, CapabilityAndEngineLinesFollowTheMasks) {
    const std::string all =
        "GL_EXT_paletted_texture GL_ARB_multitexture GL_NV_register_combiners GL_EXT_texture3D "
        "GL_ARB_fragment_program GL_ARB_vertex_program GL_EXT_framebuffer_object GL_ARB_texture_non_power_of_two "
        "GL_ARB_shader_objects GL_ARB_fragment_shader GL_ARB_vertex_shader";
    // The 1.5 row and the 3.0 row name the same four extensions. The higher version adds the sixth
    // capability, bit 0x20, which turns 15 into 35 and brings in the three shader engines.
    struct Case {
        const char* version;
        std::string extensions;
        const char* capabilities;
        const char* engines;
        const char* summary;
    } cases[] = {
        // Every extension but version 1.1: no engine (every mask needs 1.2).
        {"1.1.0", all, "-+++++++", "------", " ### 0 supported render engines. ### fe ### "},
        // Everything, OpenGL 2.1: all six engines.
        {"2.1.2 Vendor", all, "++++++++", "++++++", " ### 6 supported render engines. ### ff ### "},
        // Fragment programs without vertex programs: no shader engine.
        {"2.1", "GL_EXT_paletted_texture GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program",
         "+++-+---", "+-+---", " ### 2 supported render engines. ### 17 ### "},
        // Both ARB programs but no shading language (1.5 without the ARB shader extensions).
        {"1.5", "GL_ARB_multitexture GL_EXT_texture3D GL_ARB_fragment_program GL_ARB_vertex_program", "+-+-+---",
         "------", " ### 0 supported render engines. ### 15 ### "},
        // Two blanks between names give no empty entry and no harm.
        {"3.0", "GL_ARB_multitexture  GL_EXT_texture3D  GL_ARB_fragment_program  GL_ARB_vertex_program ",
         "+-+-++--", "---+++", " ### 3 supported render engines. ### 35 ### "},
    };
    for (const Case& c : cases) {
        // A successful probe is remembered and later calls print nothing, so without this reset
        // the second case would read empty lines.
        Impl::ResetProbeForTest();
        Inject(c.version, c.extensions);
        std::istringstream lines(Probe());
        std::string line;
        // The first two lines report support and version; the third holds the capabilities.
        std::getline(lines, line);
        std::getline(lines, line);
        std::getline(lines, line);
        EXPECT_EQ(line, c.capabilities) << c.version << " " << c.extensions;
        std::getline(lines, line);
        EXPECT_EQ(line, c.engines) << c.version << " " << c.extensions;
        // getline removes just the line break, so the blank at the end of the summary is part of
        // the comparison.
        std::getline(lines, line);
        EXPECT_EQ(line, c.summary) << c.version << " " << c.extensions;
    }
}

TEST_F(GlProbe, VersionNumberIsTakenFromTheFirstThreeCharacters) {
    // The text goes on after the number, here with a second dot, yet the result has to be exactly
    // 2.1.
    EXPECT_DOUBLE_EQ(Impl::VersionNumber("2.1.2 NVIDIA"), 2.1);
    EXPECT_DOUBLE_EQ(Impl::VersionNumber("4.5 (Compatibility Profile) Mesa"), 4.5);
    EXPECT_DOUBLE_EQ(Impl::VersionNumber("1.2"), 1.2);
    // An empty extension list is enough here, since the version line is printed regardless of it.
    Inject("2.1.2 NVIDIA 190", "");
    std::istringstream lines(Probe());
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, "Open Gl version '2.1' found. ###2.1.2 NVIDIA 190###");
}

TEST_F(GlProbe, WithoutOpenGlEveryCallReportsAgain) {
    Inject("", "", false);
    // Starts as true so that the check below proves the probe really answered false.
    bool ok = true;
    EXPECT_EQ(Probe(&ok), "Open GL isnot supported.\n");
    EXPECT_FALSE(ok);
    // Unlike a success, a failure is not remembered: the second call asks the source again and
    // repeats the message.
    EXPECT_EQ(Probe(&ok), "Open GL isnot supported.\n");
    EXPECT_FALSE(ok);
    EXPECT_FALSE(HasRenderEngines());
    EXPECT_TRUE(GetSupportedEngines().empty());
}

TEST_F(GlProbe, ExtensionListAndQueries) {
    // Leading, doubled and trailing blanks must not produce empty names in the list.
    Inject("3.0", " GL_A  GL_B GL_C ");
    EXPECT_EQ(GetExtensionList(), (QStringList{"GL_A", "GL_B", "GL_C"}));
    EXPECT_TRUE(IsExtensionSupported("GL_B"));
    // Names are compared whole. "GL_" begins every entry but is not itself one.
    EXPECT_FALSE(IsExtensionSupported("GL_"));
    // Here the source succeeds but says that the extensions could not be read, a state Inject
    // cannot set. The list then holds one error text instead of being empty.
    Impl::SetGlSourceForTest([](Impl::StGlStrings& s) {
        s.version = "3.0";
        s.hasExtensions = false;
        return true;
    });
    EXPECT_EQ(GetExtensionList(), (QStringList{"Error querying extension list"}));
    // Without any context and without a GUI application the list says so too.
    Impl::SetGlSourceForTest(nullptr);
    EXPECT_EQ(GetExtensionList(), (QStringList{"Error querying extension list"}));
}

}  // namespace glprobetest
