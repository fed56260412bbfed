/*
 * Keeps one process-wide log of OpenGL calls in place of a driver. Core functions defined here
 * with C linkage and the fakes placed in GLEW's function pointers both end in Record, which
 * appends the name and the arguments as doubles. A test installs the fakes, resets the log, runs
 * library code and then reads the log through Calls or Named. Queries and name generation answer
 * from fixed or preset values and leave no entry.
 */
#include <GL/glew.h>

#include "GlRecorder.h"

#include <cstring>

namespace glrec {

namespace {
std::vector<StCall> g_calls;
// Column-major as OpenGL stores it, so the third row, which the tests vary, sits at elements 2, 6
// and 10. Reset leaves it alone: a matrix set by one test holds until the next SetModelView.
std::array<float, 16> g_modelView{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Starts at 1 because OpenGL reserves texture name 0 for "none". It never goes back, so textures
// of different engines in one run cannot share a name and a bind can be traced to its slice.
GLuint g_nextName = 1;

// A double holds every 32-bit enum and name exactly. Floats are widened, not rounded: 0.1f is
// logged as the double value of 0.1f, which differs from 0.1.
void Record(const char* name, std::vector<double> args, std::vector<unsigned char> bytes = {}) {
    g_calls.push_back({name, std::move(args), std::move(bytes)});
}
}  // namespace

// The live log, not a copy: further GL calls may move its entries, and Reset empties it.
std::vector<StCall>& Calls() { return g_calls; }
void Reset() { g_calls.clear(); }
// Returns copies, so a result stays valid after a Reset.
std::vector<StCall> Named(const std::string& name) {
    std::vector<StCall> out;
    for (const StCall& c : g_calls)
        if (c.name == name) out.push_back(c);
    return out;
}
void SetModelView(const std::array<float, 16>& m) { g_modelView = m; }

}  // namespace glrec

using glrec::Record;

// Core entry points: the library's calls resolve to these definitions.
extern "C" {
void GLAPIENTRY glGenTextures(GLsizei n, GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) names[i] = glrec::g_nextName++;
}
// One entry per name: deleting three textures in one call logs three.
void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* names) {
    for (GLsizei i = 0; i < n; ++i) Record("glDeleteTextures", {static_cast<double>(names[i])});
}
void GLAPIENTRY glBindTexture(GLenum target, GLuint name) { Record("glBindTexture", {double(target), double(name)}); }
// Level, border and pixels are dropped; the internal format lands in args[1].
void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLint border,
                             GLenum format, GLenum type, const void*) {
    Record("glTexImage2D", {double(target), double(internal), double(w), double(h), double(format), double(type)});
}
void GLAPIENTRY glBegin(GLenum mode) { Record("glBegin", {double(mode)}); }
void GLAPIENTRY glEnd() { Record("glEnd", {}); }
// The vertex variants share the name "glVertex", so a reader finds z in args[2] whichever one the
// library calls.
void GLAPIENTRY glVertex3f(GLfloat x, GLfloat y, GLfloat z) { Record("glVertex", {x, y, z}); }
void GLAPIENTRY glVertex3d(GLdouble x, GLdouble y, GLdouble z) { Record("glVertex", {x, y, z}); }
void GLAPIENTRY glVertex3dv(const GLdouble* v) { Record("glVertex", {v[0], v[1], v[2]}); }
void GLAPIENTRY glEnable(GLenum cap) { Record("glEnable", {double(cap)}); }
void GLAPIENTRY glDisable(GLenum cap) { Record("glDisable", {double(cap)}); }
void GLAPIENTRY glGetFloatv(GLenum pname, GLfloat* v) {
    if (pname == GL_MODELVIEW_MATRIX)
        std::memcpy(v, glrec::g_modelView.data(), sizeof(float) * 16);
    else
        v[0] = 0;
}
// Writes four values whatever is asked, enough for the colour mask, so v needs room for four.
void GLAPIENTRY glGetBooleanv(GLenum pname, GLboolean* v) {
    for (int i = 0; i < 4; ++i) v[i] = GL_TRUE;
}
void GLAPIENTRY glGetIntegerv(GLenum, GLint* v) { v[0] = 0; }
void GLAPIENTRY glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    Record("glColorMask", {double(r), double(g), double(b), double(a)});
}
}

namespace {
void GLAPIENTRY FakeBlendEquation(GLenum mode) { Record("glBlendEquation", {double(mode)}); }
// Copies the palette, since the caller may change its table afterwards. Four bytes per entry are
// assumed whatever the format and type: a width of 256 reads 1024 bytes from data.
void GLAPIENTRY FakeColorTableEXT(GLenum target, GLenum internal, GLsizei width, GLenum format, GLenum type,
                                  const void* data) {
    const auto* p = static_cast<const unsigned char*>(data);
    Record("glColorTableEXT", {double(target), double(internal), double(width), double(format), double(type)},
           std::vector<unsigned char>(p, p + width * 4));
}
void GLAPIENTRY FakeColorTableParameterfv(GLenum target, GLenum pname, const GLfloat* v) {
    Record("glColorTableParameterfv", {double(target), double(pname), v[0], v[1], v[2], v[3]});
}
void GLAPIENTRY FakeActiveTexture(GLenum unit) { Record("glActiveTexture", {double(unit)}); }
void GLAPIENTRY FakeMultiTexCoord2d(GLenum unit, GLdouble s, GLdouble t) {
    Record("glMultiTexCoord2d", {double(unit), s, t});
}
// v[3] ends up in args[4], where the tests read the blend weight.
void GLAPIENTRY FakeCombinerParameterfv(GLenum pname, const GLfloat* v) {
    Record("glCombinerParameterfvNV", {double(pname), v[0], v[1], v[2], v[3]});
}
void GLAPIENTRY FakeCombinerParameteri(GLenum pname, GLint v) {
    Record("glCombinerParameteriNV", {double(pname), double(v)});
}
void GLAPIENTRY FakeCombinerInput(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                                  GLenum usage) {
    Record("glCombinerInputNV",
           {double(stage), double(portion), double(variable), double(input), double(mapping), double(usage)});
}
// Scale, bias and the three flags are not logged.
void GLAPIENTRY FakeCombinerOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale,
                                   GLenum bias, GLboolean abDot, GLboolean cdDot, GLboolean mux) {
    Record("glCombinerOutputNV", {double(stage), double(portion), double(ab), double(cd), double(sum)});
}
void GLAPIENTRY FakeFinalCombinerInput(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    Record("glFinalCombinerInputNV", {double(variable), double(input), double(mapping), double(usage)});
}
// The internal format is in args[1], as for glTexImage2D, so one check serves both.
void GLAPIENTRY FakeTexImage3D(GLenum target, GLint level, GLint internal, GLsizei w, GLsizei h, GLsizei d, GLint,
                               GLenum format, GLenum type, const void*) {
    Record("glTexImage3D", {double(target), double(internal), double(w), double(h), double(d), double(format)});
}
}  // namespace

namespace glrec {
// GLEW's macros call through these pointers, so this must run before the library uses such a
// function. Entries are logged without the ARB suffix but with EXT and NV.
void InstallExtensionFakes() {
    __glewBlendEquation = FakeBlendEquation;
    __glewColorTableEXT = FakeColorTableEXT;
    __glewColorTableParameterfv = FakeColorTableParameterfv;
    __glewActiveTextureARB = FakeActiveTexture;
    __glewMultiTexCoord2dARB = FakeMultiTexCoord2d;
    __glewCombinerParameterfvNV = FakeCombinerParameterfv;
    __glewCombinerParameteriNV = FakeCombinerParameteri;
    __glewCombinerInputNV = FakeCombinerInput;
    __glewCombinerOutputNV = FakeCombinerOutput;
    __glewFinalCombinerInputNV = FakeFinalCombinerInput;
    __glewTexImage3D = FakeTexImage3D;
}
}  // namespace glrec
