// The OpenGL extension probe: inspects the OpenGL implementation once per
// process, reports on the standard output stream and keeps its findings
// (texture limits, capability bits, the usable render engines).
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

#include <QOpenGLWidget>
#include <QStringList>

#include "wigpak_brickshade/CRenderEngineUtilities.h"
#include "wigpak_brickshade/GlStrings.h"

namespace TELV {
class CException;
}

namespace Kalo {

// Capability bits of the probe.
enum : unsigned {
    GLCAP_VERSION_1_2 = 0x01,
    GLCAP_PALETTED_TEXTURE = 0x02,
    GLCAP_MULTITEXTURE = 0x04,
    GLCAP_REGISTER_COMBINERS = 0x08,
    GLCAP_TEXTURE_3D = 0x10,
    GLCAP_PROGRAMS = 0x20,
    GLCAP_FRAMEBUFFER_OBJECT = 0x40,
    GLCAP_NON_POWER_OF_TWO = 0x80
};

// Runs once: the first call that finds OpenGL reports and fills the state;
// later calls answer true at once. Without OpenGL every call writes its line
// again and answers false. Needs a current OpenGL context, or a GUI
// application in which a temporary one can be made.
bool ProbeOpenGL();
// The usable engines in ascending order (never RENDER_ENGINE_AUTO_SELECT).
std::list<EnRenderEngine>& GetSupportedEngines();
// The extension names of the current context (blank-separated words of the
// extension string, no empty entries), or the single entry "Error querying
// extension list" when there is none.
QStringList GetExtensionList();
bool IsExtensionSupported(const QString& name);

int GetMax3dTextureSize();
int GetMax2dTextureSize();
unsigned GetCapabilityBits();
bool HasFramebufferObjects();
bool HasNonPowerOfTwoTextures();
bool HasRenderEngines();

// A tiny hidden OpenGL widget whose only job is to give the probe and the
// extension loader a current context once, at start-up.
class GlExtHelperWin : public QOpenGLWidget {
    Q_OBJECT
public:
    GlExtHelperWin(QWidget* parent, const char* name);
    ~GlExtHelperWin() override;

    // Makes sure initializeGL has run (it runs lazily on the first paint or
    // grab) and raises what it failed with: TELV::CException function
    // " GlExtHelperWin::initializeGL", "Failed to initialize the OpenGL
    // extensions".
    void EnsureInitialized();

protected:
    // Runs the probe, then initialises GLEW. Qt calls this from its event
    // handling, so a failure is kept and raised by EnsureInitialized.
    void initializeGL() override;

private:
    bool m_bInitialized = false;
    std::unique_ptr<TELV::CException> m_pFailure;
};

namespace Impl {

// Fills the strings and answers true, or answers false when OpenGL is not
// available. Tests inject their own; null restores the driver query.
using GlSource = std::function<bool(StGlStrings&)>;
void SetGlSourceForTest(GlSource source);
// Forgets what the probe found, so that the next ProbeOpenGL runs again.
void ResetProbeForTest();

// The version number: the floating-point value of the first three characters.
double VersionNumber(const std::string& version);
// Blank-separated words, without empty entries.
QStringList SplitExtensions(const std::string& extensions);

}  // namespace Impl

}  // namespace Kalo
