// Plain OpenGL calls of the tests, behind plain types: the test sources
// include Qt's OpenGL headers, which must not meet GLEW's.
#pragma once

#include <array>
#include <vector>

namespace brickshade_gl {

// Viewport w x h, orthographic 0..1 in x and y, identity model-view, black
// clear colour, no blending or depth test; clears.
void SetupOrtho(int w, int h);
// Viewport w x h showing x from -X/2 to X/2 and y from -Y/2 to Y/2 in
// orthographic projection (the volume's voxel units), identity model-view,
// blending on as the render widget keeps it, no depth test; clears to black.
void SetupVolumeView(int w, int h, double X, double Y);
// The render widget's camera: perspective 45 degrees, eye at (0, 0, 600)
// in the projection, the model-view turned by 315 degrees about x and z;
// depth test and blending on; clears to black.
void SetupPerspectiveView(int w, int h);
// Scales the current model-view matrix uniformly.
void ScaleModelView(float s);
// A luminance 3-D texture of x*y*z bytes (x fastest), clamped, nearest or linear.
unsigned MakeTexture3d(int x, int y, int z, const unsigned char* bytes, bool linear);
// 256 RGBA texels, nearest, clamped.
unsigned MakeTexture1d(const unsigned char* rgba);
// A 1x1 RGBA texture whose channels all hold value.
unsigned MakeTexture2d(unsigned char value);
void DeleteTexture(unsigned name);
// A quad over the whole viewport with texture coordinates 0..1 in s and t and
// r on unit 0, and a constant coordinate on unit 3.
void DrawQuad(float r, const std::array<float, 4>& unit3);
// RGBA bytes of the current framebuffer, rows bottom up.
std::vector<unsigned char> ReadPixels(int w, int h);
std::array<float, 16> UniformMatrix(unsigned program, const char* name);
std::vector<float> UniformFloats(unsigned program, const char* name, int n);
// GL_MODELVIEW (0), GL_PROJECTION (1) or GL_TEXTURE (2) as loaded.
void LoadMatrix(int which, const std::array<double, 16>& m);
int ActiveTextureUnit();
// Binds a 3-D texture on a unit and makes unit 0 active again.
void BindTexture3d(int unit, unsigned name);
unsigned BoundTexture(int unit, int dimensions);
unsigned CurrentProgram();
bool InitExtensions();
// 2-D texturing on unit 0 with the texture's colour replacing the fragment's.
void Texturing2d(bool on);
// 3-D texturing likewise, blending off (the last slice drawn wins).
void EnableTexturing3d(bool on);
// The state of a slice draw: the alpha test (func a GL_ comparison; 0 turns
// it off), blending source-alpha over, the viewport.
void AlphaTest(unsigned func, float reference);
void BlendOver(bool on);
void Viewport(int x, int y, int w, int h);
// The scissor test on or off with its box, and as it stands: on (0 or 1), x, y, w, h.
void Scissor(bool on, int x, int y, int w, int h);
std::array<int, 5> ScissorState();
// Clears colour and depth to zero and one.
void ClearFrame();
// Fragments the draw ran the fragment stage for (the driver's pipeline
// statistics); -1 without them.
long long FragmentInvocations(void (*draw)(void*), void* context);

}  // namespace brickshade_gl
