// Renders a lit surface (a ball with a tunnel, a torus and noise voxels)
// through the display-list consumer under Xvfb and writes it to
// dorv_surface.png in the build folder for a person to look at.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#if DORV_HAVE_X11
#include <GL/gl.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#endif

#include "DORV/GLObjectListForNeighborhood.h"
#include "DORV/GLPolygonConsumer.h"
#include "DorvTestUtil.h"
#include "telvtest/GlDisplay.h"
#include "telvtest/RequireDisplay.h"

// Leaks inside the Mesa OpenGL driver and its LLVM back end, which the
// sanitizer build reports for the OpenGL tests (keepGLDriverLoaded keeps the
// driver loaded so that its frames carry its name).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook by its fixed C name and reads one "leak:" pattern per line; a
    // leak is dropped when a frame of its stack matches a pattern.
    return "leak:swrast_dri.so\nleak:libLLVM\nleak:libGLX_mesa.so\nleak:libglapi.so\n";
}

namespace surfacescreenshottest {

using namespace dorvtest;

namespace {

// A minimal RGB PNG writer (one IDAT chunk, no filtering).
bool writePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgbBottomUp) {
    std::vector<unsigned char> raw;
    // Each row takes one filter byte plus 3 * w colour bytes, so a 640 x 480 picture needs 480 *
    // 1921 = 922080 bytes.
    raw.reserve(static_cast<std::size_t>(h) * (3 * w + 1));
    // OpenGL hands over the bottom row first while PNG stores the top row first, so the rows are
    // copied from the last to the first.
    for (int y = h - 1; y >= 0; --y) {
        // Filter type 0 (none). PNG expects this byte before every row, even when no filter is
        // used.
        raw.push_back(0);
        raw.insert(raw.end(), rgbBottomUp.begin() + static_cast<std::ptrdiff_t>(y) * 3 * w,
                   rgbBottomUp.begin() + static_cast<std::ptrdiff_t>(y + 1) * 3 * w);
    }
    // compressBound gives the worst case, so compress2 cannot run out of room. zlen then holds the
    // bytes really written, and the resize keeps the unused tail out of the IDAT chunk.
    uLongf zlen = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> z(zlen);
    if (compress2(z.data(), &zlen, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return false;
    z.resize(zlen);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // PNG numbers are big-endian whatever the host is: 640 becomes 0, 0, 2, 128.
    auto be32 = [](std::uint32_t v, unsigned char* p) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    };
    // Writes length, type, data and CRC. The length counts the data alone, while the CRC covers
    // type and data but not the length.
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        unsigned char len[4], crc[4];
        be32(static_cast<std::uint32_t>(data.size()), len);
        std::fwrite(len, 1, 4, f);
        std::fwrite(type, 1, 4, f);
        if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
        uLong c = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
        // zlib's crc32 restarts from its initial value when given a null pointer, which an empty
        // vector may return. Without the test the CRC of the type would be lost for IEND.
        if (!data.empty()) c = crc32(c, data.data(), static_cast<uInt>(data.size()));
        be32(static_cast<std::uint32_t>(c), crc);
        std::fwrite(crc, 1, 4, f);
    };
    const unsigned char sig[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::fwrite(sig, 1, 8, f);
    // The last three bytes stay 0: deflate compression, the standard filter method and no
    // interlacing.
    std::vector<unsigned char> ihdr(13, 0);
    be32(static_cast<std::uint32_t>(w), ihdr.data());
    be32(static_cast<std::uint32_t>(h), ihdr.data() + 4);
    ihdr[8] = 8;  // bit depth
    ihdr[9] = 2;  // RGB
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", {});
    return std::fclose(f) == 0;
}

// Both bodies fit into the 48 voxels of each axis: the ball spans x = 3 to 29 and the torus x = 25
// to 47. They share some voxels, such as (26, 28, 25), so they form one connected body.
Volume scene() {
    const int n = 48;
    Volume v = randomVolume(n, n, n, 0.002, 9);
    for (int z = 0; z < n; ++z)
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double dx = x - 16, dy = y - 24, dz = z - 24;
                // Radius 13 round (16, 24, 24), less a cylinder of radius 4 along x. At x = 16, y
                // = 24 the voxel z = 28 is in the tunnel (16 <= 16) and z = 29 is solid (25 > 16).
                const bool ball = dx * dx + dy * dy + dz * dz <= 13.0 * 13.0 && !(dy * dy + dz * dz <= 16.0);
                const double ex = x - 36, ez = z - 24;
                // Distance to a circle of radius 8 in the x-y plane round (36, 24); the next line
                // gives that circle a tube of radius 3.
                const double ring = std::sqrt(ex * ex + (y - 24.0) * (y - 24.0)) - 8.0;
                const bool torus = ring * ring + ez * ez <= 9.0;
                if (ball || torus) v.at(x, y, z) = 1;
            }
    return v;
}

}  // namespace

#if DORV_HAVE_X11
TEST(SurfaceScreenshot, LitSurfaceOfABallWithATunnelAndATorus) {
    keepGLDriverLoaded();
    TELV_REQUIRE_DISPLAY(telvtest::DisplayAvailable());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int W = 640, H = 480;
    // The sizes are minimums, GLX_DOUBLEBUFFER is a flag without a value, and None ends the list.
    int attribs[] = {GLX_RGBA, GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_DEPTH_SIZE, 24, GLX_DOUBLEBUFFER, None};
    XVisualInfo* vi = glXChooseVisual(d, DefaultScreen(d), attribs);
    ASSERT_NE(vi, nullptr);
    XSetWindowAttributes swa{};
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, so one
    // is made for the chosen visual.
    swa.colormap = XCreateColormap(d, RootWindow(d, vi->screen), vi->visual, AllocNone);
    Window win = XCreateWindow(d, RootWindow(d, vi->screen), 0, 0, W, H, 0, vi->depth, InputOutput, vi->visual,
                               CWColormap, &swa);
    XMapWindow(d, win);
    XSync(d, False);
    GLXContext ctx = glXCreateContext(d, vi, nullptr, True);
    XFree(vi);
    ASSERT_NE(ctx, nullptr);
    ASSERT_TRUE(glXMakeCurrent(d, win, ctx));

    const Volume v = scene();
    GLObjectList list;
    GLObjectListForNeighborhood(9, list);
    GLDataInfo info;
    ASSERT_TRUE(getGLDataInfo(v.v.data(), v.stride(), 1, GLtVec3<int>(0, 0, 0), v.extent(), list, info));
    {
        GLPolygonConsumer consumer(1);
        ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), 1, GLtVec3<int>(0, 0, 0), v.extent(), list, consumer));
    }

    glViewport(0, 0, W, H);
    glClearColor(0.12f, 0.12f, 0.16f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(35.0, double(W) / H, 10.0, 400.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // With w = 0 this is a direction, not a place. It is set while the modelview matrix is still
    // the identity, so the light stays fixed to the viewer; after gluLookAt it would be turned
    // with the scene.
    const GLfloat lightPos[4] = {0.4f, 0.6f, 1.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPos);
    // The eye is at (72, 62, 86), about 86 units from the point looked at, well inside the
    // clipping range of 10 to 400.
    gluLookAt(24.0 + 48.0, 24.0 + 38.0, 24.0 + 62.0, 26.0, 24.0, 24.0, 0.0, 1.0, 0.0);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_NORMALIZE);
    // With lighting on, glColor3f has an effect only because the material follows the current
    // colour.
    glEnable(GL_COLOR_MATERIAL);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
    glColor3f(0.85f, 0.75f, 0.45f);
    glCallList(1);
    glFinish();
    std::vector<unsigned char> px(static_cast<std::size_t>(W) * H * 3);
    // The buffers are never swapped, so the picture is still in the back buffer.
    glReadBuffer(GL_BACK);
    // Rows must be packed without padding, as writePng and the size of px assume. At 1920 bytes a
    // row the default alignment of 4 would add nothing, but a width of 641 would be padded from
    // 1923 to 1924.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGB, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::string path = "dorv_surface.png";
    EXPECT_TRUE(writePng(path, W, H, px));
    std::printf("screenshot: %s (%llu triangles)\n", path.c_str(), static_cast<unsigned long long>(info.triangles()));

    // The surface covers a good part of the picture and is shaded, not flat.
    std::size_t lit = 0, bright = 0, dark = 0;
    for (std::size_t i = 0; i < px.size(); i += 3) {
        // The clear colour 0.12 gives 0.12 * 255 = 30.6, stored as about 31 in both red and green.
        // The drawing colour has more red than green, which tells the surface apart.
        const bool background = px[i] == px[i + 1] && std::abs(int(px[i]) - 31) <= 1;
        if (background) continue;
        ++lit;
        if (px[i] > 180) ++bright;
        if (px[i] < 90) ++dark;
    }
    // More than 30720 of the 307200 pixels must be surface. With 40000 lit pixels the next two
    // checks ask for over 2000 bright and over 800 dark ones, which a single flat colour cannot
    // meet.
    EXPECT_GT(lit, static_cast<std::size_t>(W * H / 10));
    EXPECT_GT(bright, lit / 20);
    EXPECT_GT(dark, lit / 50);

    glXMakeCurrent(d, None, nullptr);
    glXDestroyContext(d, ctx);
    XDestroyWindow(d, win);
    XCloseDisplay(d);
}
#endif

}  // namespace surfacescreenshottest
