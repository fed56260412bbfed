// Compiled as its own translation unit, not in a batch of test files: it
// includes GLEW, whose headers must not meet the Qt OpenGL headers of the
// test files.
#include <GL/glew.h>

#include "GlCalls.h"

namespace brickshade_gl {

// glewInit looks up the entry points through the current context, so one must be current;
// CGlCanvas calls this from initializeGL. Calls such as glActiveTexture need it to have succeeded
// first.
bool InitExtensions() { return glewInit() == GLEW_OK; }

// Switching off leaves blending disabled; a draw that needs it again calls BlendOver(true).
void EnableTexturing3d(bool on) {
    if (on) {
        glDisable(GL_BLEND);
        glEnable(GL_TEXTURE_3D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    } else {
        glDisable(GL_TEXTURE_3D);
    }
}

void AlphaTest(unsigned func, float reference) {
    // No GL comparison has the value 0 (GL_NEVER is 0x0200), so 0 is free to mean off. The
    // function and reference set before stay in the context.
    if (func == 0) {
        glDisable(GL_ALPHA_TEST);
        return;
    }
    glAlphaFunc(func, reference);
    glEnable(GL_ALPHA_TEST);
}

void BlendOver(bool on) {
    if (on) {
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_BLEND);
    } else {
        glDisable(GL_BLEND);
    }
}

void Viewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void Scissor(bool on, int x, int y, int w, int h) {
    // The box is stored even when the test goes off, so ScissorState reads it back in both cases.
    glScissor(x, y, w, h);
    if (on)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
}

std::array<int, 5> ScissorState() {
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    return {glIsEnabled(GL_SCISSOR_TEST) ? 1 : 0, box[0], box[1], box[2], box[3]};
}

// glClear obeys the scissor test: with it on, the pixels outside the box keep their old contents.
void ClearFrame() {
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

long long FragmentInvocations(void (*draw)(void*), void* context) {
    if (!GLEW_ARB_pipeline_statistics_query) {
        // The draw still runs without the extension, so the picture is the same; -1 cannot be
        // mistaken for a draw of no fragments.
        draw(context);
        return -1;
    }
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    draw(context);
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 n = 0;
    // Asking for GL_QUERY_RESULT waits until the GPU has finished the draw, so the count is final.
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &n);
    glDeleteQueries(1, &query);
    return static_cast<long long>(n);
}

void Texturing2d(bool on) {
    if (on) {
        glEnable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
}

void SetupOrtho(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With this projection the unit square of DrawQuad fills the viewport exactly.
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void SetupVolumeView(int w, int h, double X, double Y) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // X = 24 shows x from -12 to 12, one unit per voxel. The deep range of 1000 either way keeps a
    // turned volume from being cut by the near or far plane.
    glOrtho(-X / 2, X / 2, -Y / 2, Y / 2, -1000, 1000);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ScaleModelView(float s) {
    glMatrixMode(GL_MODELVIEW);
    glScalef(s, s, s);
}

void SetupPerspectiveView(int w, int h) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The cast keeps the fraction: 160 x 120 gives 1.33, not 1. h must not be 0.
    gluPerspective(45, static_cast<double>(w) / h, 1, 1000);
    // Multiplied into the projection, so the model-view holds the model's turn and scale alone.
    // From z = 600, the planes at 1 and 1000 show z from 599 down to -400.
    gluLookAt(0, 0, 600, 0, 0, 0, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Each call multiplies from the right, so a vertex is scaled first, then turned about z, then
    // about x.
    glRotatef(315, 1, 0, 0);
    glRotatef(315, 0, 0, 1);
    glScalef(3, 3, 3);
    glEnable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The caller owns the returned name and frees it with DeleteTexture.
unsigned MakeTexture3d(int x, int y, int z, const unsigned char* bytes, bool linear) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_3D, name);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // The default minifying filter wants mipmaps; with level 0 alone the texture would be
    // incomplete and not sampled.
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, filter);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
        glTexParameteri(GL_TEXTURE_3D, wrap, GL_CLAMP_TO_EDGE);
    // The default alignment of 4 would read rows of 3 bytes as if padded to 4 and shear the
    // volume. The setting stays in the context.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE8, x, y, z, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    glBindTexture(GL_TEXTURE_3D, 0);
    return name;
}

unsigned MakeTexture1d(const unsigned char* rgba) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_1D, name);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    // Reads 256 * 4 = 1024 bytes from rgba.
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glBindTexture(GL_TEXTURE_1D, 0);
    return name;
}

unsigned MakeTexture2d(unsigned char value) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const unsigned char texel[4] = {value, value, value, value};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

void DeleteTexture(unsigned name) {
    const GLuint n = name;
    glDeleteTextures(1, &n);
}

void DrawQuad(float r, const std::array<float, 4>& unit3) {
    // Set before glBegin, this coordinate is current state and goes with all four vertices.
    glMultiTexCoord4f(GL_TEXTURE3, unit3[0], unit3[1], unit3[2], unit3[3]);
    glBegin(GL_QUADS);
    glTexCoord3f(0, 0, r);
    glVertex2f(0, 0);
    glTexCoord3f(1, 0, r);
    glVertex2f(1, 0);
    glTexCoord3f(1, 1, r);
    glVertex2f(1, 1);
    glTexCoord3f(0, 1, r);
    glVertex2f(0, 1);
    glEnd();
}

std::vector<unsigned char> ReadPixels(int w, int h) {
    std::vector<unsigned char> out(static_cast<std::size_t>(w * h * 4));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
}

std::array<float, 16> UniformMatrix(unsigned program, const char* name) {
    std::array<float, 16> m{};
    // An unknown name gives location -1; GL then records an error and writes nothing, so the
    // matrix stays all zeros.
    glGetUniformfv(program, glGetUniformLocation(program, name), m.data());
    return m;
}

// GL writes as many floats as the uniform has components, whatever n is, so n must be at least
// that number.
std::vector<float> UniformFloats(unsigned program, const char* name, int n) {
    std::vector<float> v(static_cast<std::size_t>(n));
    glGetUniformfv(program, glGetUniformLocation(program, name), v.data());
    return v;
}

void LoadMatrix(int which, const std::array<double, 16>& m) {
    // Other values than 0 and 1 select the texture matrix, which belongs to the active unit.
    glMatrixMode(which == 0 ? GL_MODELVIEW : which == 1 ? GL_PROJECTION : GL_TEXTURE);
    glLoadMatrixd(m.data());
    glMatrixMode(GL_MODELVIEW);
}

void BindTexture3d(int unit, unsigned name) {
    // Unit 0 is active afterwards even if another was before; BoundTexture below puts the previous
    // unit back instead.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_3D, name);
    glActiveTexture(GL_TEXTURE0);
}

int ActiveTextureUnit() {
    GLint unit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    // GL answers with the enum: GL_TEXTURE3 becomes 3.
    return unit - GL_TEXTURE0;
}

unsigned BoundTexture(int unit, int dimensions) {
    GLint previous = 0;
    // Bindings are kept per unit, so the query has to switch units; the previous one is remembered
    // to leave the state as found.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &previous);
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    GLint name = 0;
    glGetIntegerv(dimensions == 1 ? GL_TEXTURE_BINDING_1D : dimensions == 2 ? GL_TEXTURE_BINDING_2D
                                                                          : GL_TEXTURE_BINDING_3D,
                  &name);
    glActiveTexture(static_cast<GLenum>(previous));
    return static_cast<unsigned>(name);
}

unsigned CurrentProgram() {
    GLint p = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &p);
    return static_cast<unsigned>(p);
}

}  // namespace brickshade_gl
