// The display-list consumer under a real OpenGL context (Mesa under Xvfb):
// what a compiled list draws is read back and compared with what a recording
// aggregator received from the same scan.
//
// Two read-back paths: feedback mode (glRenderMode(GL_FEEDBACK)) and
// transform feedback of a pass-through vertex shader, which captures the
// object-space positions and normals bit for bit. Mesa 22.3's feedback mode
// fails on display lists that mix primitive types (a fan followed by a
// strip reports one of them; three such draws crash inside the driver), so
// feedback mode is used on lists of one primitive type (the tessellation
// path draws only GL_POLYGON) and transform feedback on all of them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#if DORV_HAVE_X11
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#endif

#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLPolygonConsumer.h"
#include "DorvTestUtil.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/RequireDisplay.h"

namespace displaylisttest {

using namespace dorvtest;

#if DORV_HAVE_X11

namespace {

constexpr int kSize = 128;      // viewport (power of two: exact window coordinates)
constexpr float kHalf = 64.0f;  // orthographic half-extent

// An OpenGL context on a small unmapped window of the display in $DISPLAY.
class GLContext {
public:
    GLContext() {
        keepGLDriverLoaded();
        // Asked once per process, with the connection kept (see telvtest/GlDisplay.h).
        if (!telvtest::DisplayAvailable()) return;
        m_display = XOpenDisplay(nullptr);
        if (!m_display) return;
        int attribs[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 16,
                         GLX_DOUBLEBUFFER, None};
        XVisualInfo* vi = glXChooseVisual(m_display, DefaultScreen(m_display), attribs);
        if (!vi) return;
        XSetWindowAttributes swa{};
        swa.colormap = XCreateColormap(m_display, RootWindow(m_display, vi->screen), vi->visual, AllocNone);
        m_window = XCreateWindow(m_display, RootWindow(m_display, vi->screen), 0, 0, 512, 512, 0, vi->depth,
                                 InputOutput, vi->visual, CWColormap, &swa);
        m_context = glXCreateContext(m_display, vi, nullptr, True);
        XFree(vi);
        if (m_context) m_current = glXMakeCurrent(m_display, m_window, m_context);
    }
    ~GLContext() {
        if (!m_display) return;
        if (m_context) {
            glXMakeCurrent(m_display, None, nullptr);
            glXDestroyContext(m_display, m_context);
        }
        if (m_window) XDestroyWindow(m_display, m_window);
        XCloseDisplay(m_display);
    }
    bool ok() const { return m_current; }
    std::string why() const {
        if (!m_display) return "no X display can be opened (DISPLAY='" + std::string(getenv("DISPLAY") ? getenv("DISPLAY") : "") +
                               "'); run the GL tests under xvfb-run";
        return "no OpenGL context on this display";
    }

private:
    Display* m_display = nullptr;
    Window m_window = 0;
    GLXContext m_context = nullptr;
    bool m_current = false;
};

void orthoSetup() {
    glViewport(0, 0, kSize, kSize);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-kHalf, kHalf, -kHalf, kHalf, -kHalf, kHalf);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
}

struct FbPolygon {
    std::vector<std::array<float, 3>> pos;
    std::array<float, 4> color{};
};

// Replays a display list in feedback mode; positions mapped back to object space.
std::vector<FbPolygon> feedback(GLuint list, bool withColor) {
    std::vector<GLfloat> buf(1 << 22);
    glFeedbackBuffer(static_cast<GLsizei>(buf.size()), withColor ? GL_3D_COLOR : GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<FbPolygon> out;
    const int per = withColor ? 7 : 3;
    for (GLint i = 0; i < n;) {
        const GLint token = static_cast<GLint>(buf[i++]);
        if (token == GL_POLYGON_TOKEN) {
            const int m = static_cast<int>(buf[i++]);
            FbPolygon p;
            for (int k = 0; k < m; ++k, i += per) {
                const float xw = buf[i], yw = buf[i + 1], zw = buf[i + 2];
                p.pos.push_back({xw - kHalf, yw - kHalf, (0.5f - zw) * 2.0f * kHalf});
                if (withColor) p.color = {buf[i + 3], buf[i + 4], buf[i + 5], buf[i + 6]};
            }
            out.push_back(p);
        } else if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                   token == GL_COPY_PIXEL_TOKEN) {
            i += per;
            ADD_FAILURE() << "unexpected feedback token " << token;
        } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
            i += 2 * per;
            ADD_FAILURE() << "unexpected line token";
        } else if (token == GL_PASS_THROUGH_TOKEN) {
            i += 1;
        } else {
            ADD_FAILURE() << "unknown feedback token " << token;
            break;
        }
    }
    return out;
}

using Tri = std::array<std::array<long, 3>, 3>;

std::array<long, 3> grid(float x, float y, float z) {
    return {std::lround(x * 2.0f), std::lround(y * 2.0f), std::lround(z * 2.0f)};
}

// Triangles as sorted corner triples on the half-voxel grid, in drawing order.
std::vector<Tri> trianglesOf(const std::vector<FbPolygon>& polys, float& worstError) {
    std::vector<Tri> out;
    for (const FbPolygon& p : polys)
        for (std::size_t i = 1; i + 1 < p.pos.size(); ++i) {
            Tri t;
            const std::size_t idx[3] = {0, i, i + 1};
            for (int k = 0; k < 3; ++k) {
                const auto& q = p.pos[idx[k]];
                t[k] = grid(q[0], q[1], q[2]);
                for (int c = 0; c < 3; ++c)
                    worstError = std::max(worstError, std::fabs(q[c] - static_cast<float>(t[k][c]) * 0.5f));
            }
            std::sort(t.begin(), t.end());
            out.push_back(t);
        }
    return out;
}

std::vector<Tri> trianglesOf(const std::vector<Placed>& polys) {
    std::vector<Tri> out;
    for (const Placed& p : polys) {
        const std::size_t n = p.pos.size();
        for (std::size_t i = 0; i + 2 < n; ++i) {
            std::array<std::size_t, 3> idx = p.type == GLPolygon::kTriangleStrip
                                                 ? std::array<std::size_t, 3>{i, i + 1, i + 2}
                                                 : std::array<std::size_t, 3>{0, i + 1, i + 2};
            Tri t;
            for (int k = 0; k < 3; ++k) t[k] = grid(p.pos[idx[k]].x, p.pos[idx[k]].y, p.pos[idx[k]].z);
            std::sort(t.begin(), t.end());
            out.push_back(t);
        }
    }
    return out;
}

Volume sampleVolume() {
    Volume v = randomVolume(9, 8, 7, 0.4, 3);
    for (int z = 0; z < 7; ++z)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 9; ++x)
                if ((x - 4) * (x - 4) + (y - 4) * (y - 4) + (z - 3) * (z - 3) <= 6) v.at(x, y, z) = 1;
    return v;
}

}  // namespace

class DisplayList : public ::testing::Test {
protected:
    void SetUp() override {
        TELV_REQUIRE_DISPLAY(telvtest::DisplayAvailable());
        if (!m_gl.ok()) GTEST_SKIP() << m_gl.why();
        orthoSetup();
    }
    GLContext m_gl;
};

// Feedback mode on the tessellation path: list 1 draws exactly the
// triangles of the polygons the scan handed out, in the same order.
TEST_F(DisplayList, FeedbackHoldsTheVerticesTheAggregatorSaw) {
    const Volume v = sampleVolume();
    GLObjectList list;
    GLObjectListForNeighborhood(17, list);
    for (unsigned step : {1u, 2u}) {
        SCOPED_TRACE("step " + std::to_string(step));
        RecordingAggregator rec;
        ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), list, rec));
        {
            GLPolygonConsumer consumer(1);
            ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), list, consumer));
        }
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_TRUE(glIsList(1)) << "destroying the consumer must not delete its list";
        float worst = 0.0f;
        const std::vector<Tri> drawn = trianglesOf(feedback(1, false), worst);
        const std::vector<Tri> seen = trianglesOf(rec.polygons);
        ASSERT_GT(seen.size(), 100u);
        EXPECT_LT(worst, 1e-3f);
        EXPECT_EQ(drawn, seen);
    }
}

namespace {

// One captured vertex: position then normal.
using TfVertex = std::array<float, 6>;
using TfTriangle = std::array<TfVertex, 3>;

// Replays a list through a pass-through vertex shader with transform
// feedback; the triangles come back in drawing order, corners sorted.
std::vector<TfTriangle> captureTriangles(GLuint list, std::string& error) {
    const char* src =
        "#version 120\n"
        "varying vec3 pos;\n"
        "varying vec3 nrm;\n"
        "void main() { pos = gl_Vertex.xyz; nrm = gl_Normal; gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n";
    std::vector<TfTriangle> out;
    GLuint sh = glCreateShader(GL_VERTEX_SHADER);
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        error = "the pass-through shader does not compile";
        return out;
    }
    GLuint prog = glCreateProgram();
    glAttachShader(prog, sh);
    const char* vars[] = {"pos", "nrm"};
    glTransformFeedbackVaryings(prog, 2, vars, GL_INTERLEAVED_ATTRIBS);
    glLinkProgram(prog);
    glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (!ok) {
        error = "the pass-through program does not link";
        return out;
    }
    GLuint buf = 0, query = 0;
    glGenBuffers(1, &buf);
    glBindBuffer(GL_TRANSFORM_FEEDBACK_BUFFER, buf);
    const GLsizeiptr cap = 64 << 20;
    glBufferData(GL_TRANSFORM_FEEDBACK_BUFFER, cap, nullptr, GL_STATIC_READ);
    glBindBufferBase(GL_TRANSFORM_FEEDBACK_BUFFER, 0, buf);
    glGenQueries(1, &query);
    glUseProgram(prog);
    glEnable(GL_RASTERIZER_DISCARD);
    glBeginQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN, query);
    glBeginTransformFeedback(GL_TRIANGLES);
    glCallList(list);
    glEndTransformFeedback();
    glEndQuery(GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN);
    glDisable(GL_RASTERIZER_DISCARD);
    glUseProgram(0);
    GLuint prims = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &prims);
    std::vector<float> raw(static_cast<std::size_t>(prims) * 18);
    if (static_cast<GLsizeiptr>(raw.size() * sizeof(float)) > cap) {
        error = "transform feedback buffer too small";
        prims = 0;
        raw.clear();
    }
    if (!raw.empty()) glGetBufferSubData(GL_TRANSFORM_FEEDBACK_BUFFER, 0, raw.size() * sizeof(float), raw.data());
    for (GLuint t = 0; t < prims; ++t) {
        TfTriangle tri;
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 6; ++c) tri[k][c] = raw[t * 18 + k * 6 + c];
        std::sort(tri.begin(), tri.end());
        out.push_back(tri);
    }
    glDeleteQueries(1, &query);
    glDeleteBuffers(1, &buf);
    glDeleteProgram(prog);
    glDeleteShader(sh);
    if (glGetError() != GL_NO_ERROR) error = "OpenGL error while capturing";
    return out;
}

std::vector<TfTriangle> recordedTriangles(const std::vector<Placed>& polys) {
    std::vector<TfTriangle> out;
    for (const Placed& p : polys) {
        for (std::size_t i = 0; i + 2 < p.pos.size(); ++i) {
            const std::array<std::size_t, 3> idx = p.type == GLPolygon::kTriangleStrip
                                                       ? std::array<std::size_t, 3>{i, i + 1, i + 2}
                                                       : std::array<std::size_t, 3>{0, i + 1, i + 2};
            TfTriangle tri;
            for (int k = 0; k < 3; ++k) {
                const GLVec3f& q = p.pos[idx[k]];
                const GLVec3f& n = p.nrm[idx[k]];
                tri[k] = {q.x, q.y, q.z, n.x, n.y, n.z};
            }
            std::sort(tri.begin(), tri.end());
            out.push_back(tri);
        }
    }
    return out;
}

}  // namespace

// Every adjacency (fans, strips and polygons), steps 1 and 2: the compiled
// list holds exactly the positions (translated) and normals (as stored) of
// the polygons the scan handed out, in the same order.
TEST_F(DisplayList, CompiledListHoldsExactlyTheFetchedPolygons) {
    const Volume v = sampleVolume();
    for (unsigned adjacency : {1u, 7u, 9u, 17u}) {
        GLObjectList list;
        GLObjectListForNeighborhood(adjacency, list);
        for (unsigned step : {1u, 2u}) {
            SCOPED_TRACE("adjacency " + std::to_string(adjacency) + ", step " + std::to_string(step));
            RecordingAggregator rec;
            ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), list, rec));
            {
                GLPolygonConsumer consumer(4);
                ASSERT_TRUE(
                    wrapGlobal(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), list, consumer));
            }
            std::string error;
            std::vector<TfTriangle> drawn = captureTriangles(4, error);
            ASSERT_TRUE(error.empty()) << error;
            // Mesa may join consecutive strips of a list with degenerate
            // triangles (a repeated vertex); they draw nothing.
            drawn.erase(std::remove_if(drawn.begin(), drawn.end(),
                                       [](const TfTriangle& t) {
                                           auto same = [](const TfVertex& a, const TfVertex& b) {
                                               return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
                                           };
                                           return same(t[0], t[1]) || same(t[1], t[2]) || same(t[0], t[2]);
                                       }),
                        drawn.end());
            const std::vector<TfTriangle> seen = recordedTriangles(rec.polygons);
            ASSERT_GT(seen.size(), 100u);
            EXPECT_EQ(drawn.size(), seen.size());
            EXPECT_TRUE(drawn == seen);
        }
    }
}

TEST_F(DisplayList, EmptySurfaceGivesAnEmptyList) {
    Volume v(4, 3, 2);
    GLObjectList list;
    GLObjectListForNeighborhood(9, list);
    {
        GLPolygonConsumer consumer(2);
        ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), 1, GLtVec3<int>(0, 0, 0), v.extent(), list, consumer));
    }
    EXPECT_TRUE(glIsList(2));
    float worst = 0.0f;
    EXPECT_TRUE(trianglesOf(feedback(2, false), worst).empty());
}

// fetch without an origin draws the polygons where they are, each in its colour.
TEST_F(DisplayList, UntranslatedFetchSetsEachPolygonsColour) {
    GLObject obj;
    GLPolygon* a = new GLPolygon(3);
    a->vertex(0) = GLVec3f(0, 0, 0);
    a->vertex(1) = GLVec3f(4, 0, 0);
    a->vertex(2) = GLVec3f(0, 4, 0);
    a->color() = GLVec3f(1.0f, 0.0f, 0.0f);
    GLPolygon* b = new GLPolygon(3);
    b->vertex(0) = GLVec3f(0, 0, 2);
    b->vertex(1) = GLVec3f(4, 0, 2);
    b->vertex(2) = GLVec3f(4, 4, 2);
    b->color() = GLVec3f(0.0f, 0.0f, 1.0f);
    obj.push_back(a);
    obj.push_back(b);
    {
        GLPolygonConsumer consumer(3);
        consumer.start();
        consumer.fetch(obj);
        consumer.finish();
    }
    const std::vector<FbPolygon> fb = feedback(3, true);
    ASSERT_EQ(fb.size(), 2u);
    EXPECT_FLOAT_EQ(fb[0].color[0], 1.0f);
    EXPECT_FLOAT_EQ(fb[0].color[2], 0.0f);
    EXPECT_FLOAT_EQ(fb[1].color[0], 0.0f);
    EXPECT_FLOAT_EQ(fb[1].color[2], 1.0f);
    // The second triangle lies where it was given: (0,0,2), (4,0,2), (4,4,2).
    float worst = 0.0f;
    const std::vector<Tri> tris = trianglesOf(fb, worst);
    ASSERT_EQ(tris.size(), 2u);
    const Tri expected{{{0, 0, 4}, {8, 0, 4}, {8, 8, 4}}};
    EXPECT_EQ(tris[1], expected);
    EXPECT_LT(worst, 1e-3f);

    // A consumer without a list issues no OpenGL call for it: nothing is
    // drawn into the feedback buffer.
    GLPolygonConsumer none;  // glNewList(0) is refused by OpenGL
    glGetError();
    std::vector<GLfloat> buf(1024);
    glFeedbackBuffer(1024, GL_3D, buf.data());
    glRenderMode(GL_FEEDBACK);
    none.fetch(obj);
    EXPECT_EQ(glRenderMode(GL_RENDER), 0);
}

#else

TEST(DisplayList, NeedsX11) { GTEST_SKIP() << "built without X11: the OpenGL tests cannot open a display"; }

#endif

}  // namespace displaylisttest
