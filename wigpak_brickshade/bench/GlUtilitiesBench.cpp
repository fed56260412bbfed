// Halving a 512^3 volume beside numpy's reshape-sum (one thread, the same
// bytes), and building a 512^3 CTexture3d beside one raw glTexImage3D of the
// same bytes in the same context. Rounds alternate; ratios of each round give
// min, median and max. The texture rows need a display (xvfb-run); without
// one only the halving runs.
#include <GL/glew.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "korlib2image/Image/CImage.h"
#include "telvtest/Commands.h"
#include "wigpak_brickshade/Gl/CGlUtilities.h"
#include "wigpak_brickshade/Gl/CTexture3d.h"
#include "wigpak_brickshade/GlExtHelper.h"

#ifndef BRICKSHADE_BENCH_DIR
// The value has to be a string literal, since Peer joins it to the script's name at compile time.
// Without a setting from the build the script is looked for in the working directory.
#define BRICKSHADE_BENCH_DIR "."
#endif

using namespace Kalo;

namespace {

constexpr int kN = 512;

// Seconds on a clock that never steps back, so a change of the wall time can't spoil a round. Only
// differences between two calls mean anything.
double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives min, median and max. The vector comes by value because sorting must not disturb the
// caller's round order, which Print pairs by index. It must hold at least one value; with an even
// count the upper middle one is the median, so 1 2 3 4 gives 3.
std::array<double, 3> Stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Returns the seconds the script prints, or -1 if the pipe can't be opened or the output doesn't
// start with a number. The sizes in the command are literals and have to follow kN.
double Peer(const std::string& file) {
    const char* python = std::getenv("TELV_PYTHON");
    const std::string command = "OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 " +
                                telvtest::ShellLine({python && *python ? python : "/usr/bin/python3",
                                                     BRICKSHADE_BENCH_DIR "/gl_utilities_peers.py", "scale", file}) +
                                " 512 512 512";
    double seconds = -1;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1;
        pclose(pipe);
    }
    return seconds;
}

// Ratios are formed round by round before sorting, so peer needs an entry for each of ours. The
// median ratio can differ from the ratio of the medians: ours 1 2 3 against peer 4 1 2 gives
// ratios 0.25 2 1.5, median 1.5, though both medians are 2.
void Print(const char* what, const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> ratio;
    for (std::size_t i = 0; i < ours.size(); ++i) ratio.push_back(ours[i] / peer[i]);
    const auto o = Stats(ours), p = Stats(peer), r = Stats(ratio);
    std::printf("%-34s ours %8.1f %8.1f %8.1f ms | peer %8.1f %8.1f %8.1f ms | ratio %6.3f %6.3f %6.3f\n", what,
                1000 * o[0], 1000 * o[1], 1000 * o[2], 1000 * p[0], 1000 * p[1], 1000 * p[2], r[0], r[1], r[2]);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(kN, kN, kN));
    // The fixed seed gives the same volume on each run.
    std::mt19937 random(512);
    unsigned char* p = image.Buffer().Ptr();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kN) * kN * kN; ++i) p[i] = static_cast<unsigned char>(random());
    char dir[] = "/tmp/brickshade_bench-XXXXXX";
    // mkdtemp writes the final name over the X's, which is why dir is an array and not a pointer
    // to a literal.
    if (!mkdtemp(dir)) return 2;
    const std::string file = std::string(dir) + "/volume.raw";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the first Peer call reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(p), std::streamsize(kN) * kN * kN);

    std::vector<double> ours, peer;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = Now();
        std::unique_ptr<TELV::CImage> half(CGlUtilities::ScaleDownBy2(image, true));
        // The time is taken while half is still alive, so freeing the result isn't counted.
        ours.push_back(Now() - t0);
        const double s = Peer(file);
        if (s <= 0) {
            std::fprintf(stderr, "python with numpy is needed for the peer\n");
            return 2;
        }
        peer.push_back(s);
    }
    std::remove(file.c_str());
    rmdir(dir);
    std::printf("(ratio = ours / peer; goals: halving <= 0.25, texture build <= 1.5)\n");
    Print("ScaleDownBy2 512^3 vs numpy", ours, peer);

    // The last argument 0 keeps a value the user has already set. Both Qt variables must be in
    // place before QApplication is built, as it loads the platform plugin.
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    if (!std::getenv("DISPLAY")) {
        std::printf("no display: texture rows skipped\n");
        return 0;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    QApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    context.create();
    context.makeCurrent(&surface);
    // Needs the context made current just above; it loads the entry points the raw upload calls.
    glewInit();
    {
        std::ostringstream quiet;
        // Whatever the probe prints to std::cout goes into a string. The old buffer has to be put
        // back before quiet is destroyed.
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        ProbeOpenGL();
        std::cout.rdbuf(old);
    }
    std::vector<double> texture, raw;
    for (int r = 0; r < rounds; ++r) {
        // Drains pending GL work so that it isn't charged to this round.
        glFinish();
        double t0 = Now();
        {
            CTexture3d t(image, GL_LUMINANCE8, GL_LUMINANCE, GL_LINEAR, GL_LINEAR, nullptr, GL_NEAREST, GL_NEAREST);
            // Waits until the upload is done; otherwise the clock could stop with commands still
            // queued. The time is read inside the block, which leaves the texture's destruction
            // out.
            glFinish();
            texture.push_back(Now() - t0);
        }
        GLuint name = 0;
        glGenTextures(1, &name);
        glFinish();
        t0 = Now();
        glBindTexture(GL_TEXTURE_3D, name);
        // Rows are read without padding. At 512 bytes a row the default alignment of 4 would read
        // the same bytes, but not for every kN.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE8, kN, kN, kN, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, p);
        glFinish();
        raw.push_back(Now() - t0);
        glDeleteTextures(1, &name);
    }
    Print("CTexture3d 512^3 vs glTexImage3D", texture, raw);
    return 0;
}
