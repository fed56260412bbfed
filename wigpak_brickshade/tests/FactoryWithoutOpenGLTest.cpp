// The factory where OpenGL is missing or offers no usable engine (injected
// driver answers, no display): every question is answered false, nothing is
// thrown, and the probe's line comes again each time.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/QtApp.h"
#include "telvtest/StreamCapture.h"
#include "wigpak_brickshade/BrickshadePlugins.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace TELV;

namespace {

class FactoryWithoutOpenGL : public ::testing::Test {
protected:
    void SetUp() override {
        telvtest::OffscreenApp("wigpak_brickshade_tests");
        Kalo::Impl::ResetProbeForTest();
        Kalo::ResetOpenGLReportForTest();
        m_pDocument = std::make_unique<CValueMap>();
        m_pDocument->SetEntry(CValue_Key("content"),
                              new CValueOwnedPointer<CImage>(new CImage(IMAGE_GREY_8, CSize(8, 8, 8))));
        m_Request.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(m_pDocument.get()));
    }
    void TearDown() override {
        Kalo::Impl::SetGlSourceForTest(nullptr);
        Kalo::Impl::ResetProbeForTest();
        Kalo::ResetOpenGLReportForTest();
    }
    // An OpenGL 1.1 without 3-D textures: no render engine can run on it.
    static void UseAnOpenGLWithoutUsableEngines() {
        Kalo::Impl::SetGlSourceForTest([](Kalo::Impl::StGlStrings& s) {
            s.version = "1.1 Ancient";
            s.extensions = "GL_ARB_multitexture";
            s.max2dTextureSize = 1024;
            s.max3dTextureSize = 0;
            return true;
        });
    }
    std::unique_ptr<CValueMap> m_pDocument;
    CValueMap m_Request;
};

}  // namespace

TEST_F(FactoryWithoutOpenGL, EveryQuestionIsAnsweredFalseAndTheProbeAsksAgain) {
    Kalo::Impl::SetGlSourceForTest([](Kalo::Impl::StGlStrings&) { return false; });
    CBrickshadeFactory factory;
    factory.Init(nullptr, CValueMap());
    for (int i = 0; i < 2; ++i) {
        telvtest::StreamCapture out(std::cout);
        EXPECT_FALSE(factory.TestParameters(m_Request));
        EXPECT_EQ(out.Text(), "Open GL isnot supported.\n");
    }
    // A view cannot be made either: no engine is listed.
    CBrickshadePlugin view;
    CValueMap params;
    params.SetEntry(CValue_Key("RenderEngine"), new CValueString("RENDER_ENGINE_3D_T_CG"));
    EXPECT_TELV_THROW(view.Init(nullptr, params), Generic,
                      "Render engine 'RENDER_ENGINE_3D_T_CG' is not supported by this OpenGL implementation");
    EXPECT_EQ(view.View(), nullptr);
}

TEST_F(FactoryWithoutOpenGL, AnOpenGLWithoutUsableEnginesIsReportedAndRefused) {
    UseAnOpenGLWithoutUsableEngines();
    CBrickshadeFactory factory;
    factory.Init(nullptr, CValueMap());
    telvtest::StreamCapture out(std::cout);
    EXPECT_FALSE(factory.TestParameters(m_Request));
    EXPECT_NE(out.Text().find("No render engine supported at all.\n"), std::string::npos) << out.Text();
    EXPECT_EQ(out.Text().find("FBO: "), std::string::npos);
    EXPECT_FALSE(factory.TestParameters(m_Request));
}

TEST_F(FactoryWithoutOpenGL, AViewOfAnEngineThisOpenGLLacksIsRefusedWithTheEnginesText) {
    // No engine is usable, so the automatic choice names none; a view asked
    // for all the same is refused by the engine's name, and none is answered.
    UseAnOpenGLWithoutUsableEngines();
    CBrickshadeFactory factory;
    factory.Init(nullptr, CValueMap());
    {
        telvtest::StreamCapture out(std::cout);
        EXPECT_FALSE(factory.TestParameters(m_Request));
    }
    CValueMap out;
    EXPECT_TELV_THROW(factory.GetData(out), Generic, "No matching engine found");
    EXPECT_FALSE(out.HasEntry(CValue_Key("view plugin")));
    EXPECT_EQ(std::string(factory.Parameters().EntryString(CValue_Key("RenderEngine")).Str()), "RENDER_ENGINE_AUTO_SELECT");
    EXPECT_EQ(std::string(factory.Parameters().EntryString(CValue_Key("Classification")).Str()), "CLASSIFICATION_POST");
}
