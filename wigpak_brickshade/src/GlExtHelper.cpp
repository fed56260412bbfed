/*
 * Finds out what the OpenGL implementation can do and which render engines it can carry.
 * ProbeOpenGL obtains the driver's strings through Query, turns them into capability bits and
 * matches those against a table of engine masks; the results stay in function-local statics that
 * the getters read. Until a probe has succeeded, the getters answer 0 or false. GlExtHelperWin
 * triggers the probe from initializeGL and then loads GLEW, while EnsureInitialized forces that
 * step and throws a stored failure.
 */
#include "wigpak_brickshade/GlExtHelper.h"

#include <cstdlib>
#include <iostream>
#include <mutex>
#include <sstream>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include "korlib2core/System/CException.h"

namespace Kalo {

namespace {

struct StProbeState {
    bool probed = false;
    int max3d = 0;
    int max2d = 0;
    unsigned bits = 0;
    bool fbo = false;
    bool npot = false;
    bool engines = false;
};

StProbeState& State() {
    static StProbeState state;
    return state;
}

Impl::GlSource& InjectedSource() {
    static Impl::GlSource source;
    return source;
}

// The driver query: the current context, or a temporary one on an offscreen
// surface when a GUI application exists. False: OpenGL is not available.
bool QueryDriver(Impl::StGlStrings& out) {
    // A context that is already current is used as it stands and left current; the temporary one
    // below lives only for this call.
    if (QOpenGLContext::currentContext()) return Impl::ReadCurrentGlStrings(out);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!surface.isValid() || !context.create() || !context.makeCurrent(&surface)) return false;
    const bool ok = Impl::ReadCurrentGlStrings(out);
    context.doneCurrent();
    return ok;
}

bool Query(Impl::StGlStrings& out) {
    if (InjectedSource()) return InjectedSource()(out);
    return QueryDriver(out);
}

struct StEngineMask {
    EnRenderEngine engine;
    unsigned mask;
};

// An engine needs every bit of its mask: 0x35 is version 1.2, multitexture, 3-D texture and
// programs (0x01 + 0x04 + 0x10 + 0x20). The probe walks the table from the top, so its order
// becomes the order of the supported list.
const StEngineMask kEngineMasks[] = {
    {RENDER_ENGINE_2D_3TS, 0x03},          {RENDER_ENGINE_2D_3TS_TRI, 0x0F},
    {RENDER_ENGINE_3D_T, 0x13},            {RENDER_ENGINE_3D_T_CG, 0x35},
    {RENDER_ENGINE_3D_T_CG_LIGHTING, 0x35}, {RENDER_ENGINE_3D_T_CG_ISO_VALUE, 0x35}};

}  // namespace

namespace Impl {

void SetGlSourceForTest(GlSource source) { InjectedSource() = std::move(source); }

void ResetProbeForTest() {
    State() = StProbeState();
    // The engine list is a static of its own, outside StProbeState, so it has to be emptied
    // separately.
    GetSupportedEngines().clear();
}

// For example "2.1.2" is cut to "2.1" and gives 2.1, and an empty string gives 0.
double VersionNumber(const std::string& version) { return std::strtod(version.substr(0, 3).c_str(), nullptr); }

QStringList SplitExtensions(const std::string& extensions) {
    return QString::fromLatin1(extensions.c_str()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace Impl

bool ProbeOpenGL() {
    StProbeState& state = State();
    if (state.probed) return true;

    Impl::StGlStrings gl;
    const bool available = Query(gl);
    std::cout << "Open GL is" << (available ? "" : "not") << " supported." << std::endl;
    // Leaves probed false, so the next call asks again, for instance once a GUI application
    // exists.
    if (!available) return false;

    state.max3d = gl.max3dTextureSize;
    state.max2d = gl.max2dTextureSize;

    const double number = Impl::VersionNumber(gl.version);
    std::cout << "Open Gl version '" << number << "' found. ###" << gl.version << "###" << std::endl;

    const QStringList list = gl.hasExtensions ? Impl::SplitExtensions(gl.extensions) : QStringList();
    auto has = [&list](const char* name) { return list.contains(QString::fromLatin1(name)); };
    // The shader engines run GLSL programs, so the program bit also asks for
    // the shading language (OpenGL 2.0, or the three ARB shader extensions).
    const bool glsl = number >= 2.0 || (has("GL_ARB_shader_objects") && has("GL_ARB_fragment_shader") &&
                                        has("GL_ARB_vertex_shader"));
    // Entry i becomes bit i, so the order must match the GLCAP values. Version 2.0 with
    // multitexture, 3-D texture, both program extensions, framebuffer objects and non-power-of-two
    // textures prints +-+-++++ and gives 0xf5; the engine table then prints ---+++, three usable
    // engines.
    const bool found[8] = {number >= 1.2,
                           has("GL_EXT_paletted_texture"),
                           has("GL_ARB_multitexture"),
                           has("GL_NV_register_combiners"),
                           has("GL_EXT_texture3D"),
                           has("GL_ARB_fragment_program") && has("GL_ARB_vertex_program") && glsl,
                           has("GL_EXT_framebuffer_object"),
                           has("GL_ARB_texture_non_power_of_two")};
    unsigned bits = 0;
    for (int i = 0; i < 8; ++i) {
        if (found[i]) bits |= 1u << i;
        std::cout << (found[i] ? '+' : '-');
    }
    std::cout << std::endl;
    state.bits = bits;
    state.fbo = (bits & GLCAP_FRAMEBUFFER_OBJECT) != 0;
    state.npot = (bits & GLCAP_NON_POWER_OF_TWO) != 0;

    std::list<EnRenderEngine>& engines = GetSupportedEngines();
    engines.clear();
    for (const StEngineMask& e : kEngineMasks) {
        const bool usable = (bits & e.mask) == e.mask;
        if (usable) engines.push_back(e.engine);
        std::cout << (usable ? '+' : '-');
    }
    std::cout << std::endl;

    state.engines = !engines.empty();
    state.probed = true;
    std::ostringstream hex;
    hex << std::hex << bits;
    std::cout << " ### " << engines.size() << " supported render engines. ### " << hex.str() << " ### "
              << std::endl;
    return true;
}

std::list<EnRenderEngine>& GetSupportedEngines() {
    static std::list<EnRenderEngine> engines;
    return engines;
}

QStringList GetExtensionList() {
    Impl::StGlStrings gl;
    if (InjectedSource()) {
        if (!InjectedSource()(gl) || !gl.hasExtensions) return {QStringLiteral("Error querying extension list")};
        return Impl::SplitExtensions(gl.extensions);
    }
    // Unlike the probe, this makes no temporary context, so the answer depends on a context being
    // current at the moment of the call.
    if (!QOpenGLContext::currentContext() || !Impl::ReadCurrentGlStrings(gl) || !gl.hasExtensions)
        return {QStringLiteral("Error querying extension list")};
    return Impl::SplitExtensions(gl.extensions);
}

bool IsExtensionSupported(const QString& name) { return GetExtensionList().contains(name); }

int GetMax3dTextureSize() { return State().max3d; }
int GetMax2dTextureSize() { return State().max2d; }
unsigned GetCapabilityBits() { return State().bits; }
bool HasFramebufferObjects() { return State().fbo; }
bool HasNonPowerOfTwoTextures() { return State().npot; }
bool HasRenderEngines() { return State().engines; }

// ---------------------------------------------------------------------------

GlExtHelperWin::GlExtHelperWin(QWidget* parent, const char* name) : QOpenGLWidget(parent) {
    if (name) setObjectName(QString::fromLatin1(name));
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    // The format has to be set before Qt creates the widget's context, hence here in the
    // constructor.
    setFormat(format);
    setMaximumSize(8, 8);
}

// Defined here because the header only forward-declares CException, and unique_ptr needs the
// complete type to delete it.
GlExtHelperWin::~GlExtHelperWin() = default;

void GlExtHelperWin::initializeGL() {
    m_bInitialized = true;
    // The probe can precede InitGlew because ReadCurrentGlStrings calls only glGetString and
    // glGetIntegerv, which need no extension loader.
    ProbeOpenGL();
    if (!Impl::InitGlew())
        m_pFailure = std::make_unique<TELV::CException>(TELV_EXLOC0(" GlExtHelperWin::initializeGL"),
                                                        "Failed to initialize the OpenGL extensions");
}

void GlExtHelperWin::EnsureInitialized() {
    // Grabbing makes Qt initialise the widget without showing it; if initializeGL still has not
    // run after that, the same failure is recorded for it.
    if (!m_bInitialized) grabFramebuffer();
    if (!m_bInitialized)
        m_pFailure = std::make_unique<TELV::CException>(TELV_EXLOC0(" GlExtHelperWin::initializeGL"),
                                                        "Failed to initialize the OpenGL extensions");
    if (m_pFailure) {
        // Copied to the stack so that the member can be cleared before the throw; a stored failure
        // is therefore raised once.
        const TELV::CException failure(*m_pFailure);
        m_pFailure.reset();
        throw failure;
    }
}

}  // namespace Kalo
