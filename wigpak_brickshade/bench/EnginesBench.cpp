// Frame times of the shader engines on Mesa: a 256^3 8-bit volume drawn at
// 512 x 512 from an oblique perspective view, at levels 0, 1 and 2 of the
// shader engine, with lighting, and with four iso intervals, beside a
// minimal single-pass GLSL ray caster (the same transfer function, one
// sample per voxel) in the same context. Rounds alternate between the
// engines and the ray caster; the ratios of each round give min, median and
// max. Run under xvfb-run; LP_NUM_THREADS=1 is set unless the argument
// "default" keeps llvmpipe's own thread count. Arguments: [single|default]
// [rounds] [folder]; with a folder, the volume (volume.raw, x fastest), the
// table (table.raw, B G R A per entry) and the frames of the lit engine and
// of level 0 (lit.png, level0.png) are written there for the VTK peer of
// engines_vs_vtk.py. ENGINES_BENCH_ONLY=<row name> times one row alone, for
// a profiler or the row's own peak memory: the process then builds and warms
// up only what that row draws, and with a folder writes the volume, the table
// and the row's frame (only.png).
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <iostream>
#include <sstream>
#include <QOffscreenSurface>
#include <QOpenGLContext>

#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/Editors/CIsoIntervalsDialog.h"
#include "wigpak_brickshade/Engines/C3dtCgIsoValueRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgLightingRenderEngine.h"
#include "wigpak_brickshade/Engines/C3dtCgRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace Kalo;

namespace {

constexpr int kN = 256, kSize = 512;

class CBenchHost : public IRenderHost {
public:
    CBenchHost(QOpenGLContext* c, QOffscreenSurface* s) : m_pContext(c), m_pSurface(s) {}
    void InterruptRefinement() override {}
    QColor BBoxColor() const override { return Qt::yellow; }
    QColor LabelColor() const override { return Qt::white; }
    bool MakeCurrent() override { return m_pContext->makeCurrent(m_pSurface); }
    void DoneCurrent() override {}
    void ConnectPreferences(CPreferencesDialog*) override {}
    void ConnectPalette(CTransferFuncPage*) override {}

private:
    QOpenGLContext* m_pContext;
    QOffscreenSurface* m_pSurface;
};

// A render target of w x h with depth.
struct StTarget {
    GLuint fbo = 0, colour = 0, depth = 0;
    int w = 0, h = 0;
    StTarget(int width, int height) : w(width), h(height) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
};

// The render widget's camera: perspective 45 degrees, eye at (0, 0, 600),
// the volume turned by 315 degrees about x and then about z.
void Camera(int w, int h, float scale) {
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(45, 1, 1, 1000);
    gluLookAt(0, 0, 600, 0, 0, 0, 0, 1, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(315, 1, 0, 0);
    glRotatef(315, 0, 0, 1);
    glScalef(scale, scale, scale);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
}

const char* kRayVertex = R"(#version 120
varying vec4 ndc;
void main() { ndc = gl_Vertex; gl_Position = gl_Vertex; }
)";

// Front to back along the ray through the volume's box, one sample per
// voxel, the transfer function of the engines, stopping when opaque.
// With COUNT defined, the program writes the number of samples it took
// (low byte in red, high byte in green) instead of the colour.
const char* kRayFragment = R"(
uniform sampler3D volume;
uniform sampler1D transferFunc;
uniform mat4 inverseMvp;
uniform float n;
varying vec4 ndc;
void main() {
    vec4 a = inverseMvp * vec4(ndc.xy, -1.0, 1.0);
    vec4 b = inverseMvp * vec4(ndc.xy, 1.0, 1.0);
    vec3 p = a.xyz / a.w, q = b.xyz / b.w;
    vec3 d = normalize(q - p);
    vec3 lo = vec3(-0.5 * n), hi = vec3(0.5 * n);
    vec3 t0 = (lo - p) / d, t1 = (hi - p) / d;
    vec3 tmin = min(t0, t1), tmax = max(t0, t1);
    float enter = max(max(tmin.x, tmin.y), tmin.z), leave = min(min(tmax.x, tmax.y), tmax.z);
    vec4 acc = vec4(0.0);
    float samples = 0.0;
    if (leave > enter) {
        for (float t = enter; t < leave; t += 1.0) {
            samples += 1.0;
            vec3 c = (p + t * d) / n + 0.5;
            vec4 s = texture1D(transferFunc, texture3D(volume, c).x);
            acc.rgb += (1.0 - acc.a) * s.a * s.rgb;
            acc.a += (1.0 - acc.a) * s.a;
            if (acc.a > 0.99) break;
        }
    }
#ifdef COUNT
    gl_FragColor = vec4(mod(samples, 256.0), floor(samples / 256.0), 0.0, 255.0) / 255.0;
#else
    gl_FragColor = acc;
#endif
}
)";

GLuint Compile(GLenum kind, const char* text, const char* header = "") {
    GLuint s = glCreateShader(kind);
    const char* parts[2] = {header, text};
    glShaderSource(s, 2, parts, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2000];
        glGetShaderInfoLog(s, 2000, nullptr, log);
        std::fprintf(stderr, "ray caster: %s\n", log);
        std::exit(2);
    }
    return s;
}

double Seconds(const std::function<void()>& f) {
    glFinish();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Invert(const double* m, double* inv) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) a[r][c] = m[c * 4 + r], a[r][c + 4] = r == c;
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
        for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[p][k]);
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) inv[c * 4 + r] = a[r][c + 4];
}

// The volume (x fastest) and the table (B G R A per entry) for the VTK peer.
void WriteInputs(const std::string& folder, TELV::CImage& image, const TTable& table) {
    if (FILE* f = std::fopen((folder + "/volume.raw").c_str(), "wb")) {
        std::fwrite(image.Buffer().Ptr(), 1, static_cast<std::size_t>(kN) * kN * kN, f);
        std::fclose(f);
    }
    if (FILE* f = std::fopen((folder + "/table.raw").c_str(), "wb")) {
        std::fwrite(table.data(), 1, table.size(), f);
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool defaultThreads = argc > 1 && std::string(argv[1]) == "default";
    if (!defaultThreads) setenv("LP_NUM_THREADS", "1", 1);
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    QApplication app(argc, argv);
    glutInit(&argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    context.create();
    context.makeCurrent(&surface);
    if (glewInit() != GLEW_OK && !glGenFramebuffers) return 2;
    {
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        ProbeOpenGL();
        std::cout.rdbuf(old);
    }
    std::printf("threads: %s, renderer: %s\n", defaultThreads ? "llvmpipe default" : "LP_NUM_THREADS=1",
                reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    // A smooth volume with structure: a few blobs and a noisy shell.
    TELV::CImage image(TELV::IMAGE_GREY_8, TELV::CSize(kN, kN, kN));
    std::mt19937 random(256);
    for (int z = 0; z < kN; ++z)
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const double dx = x - 128.0, dy = y - 110.0, dz = z - 140.0;
                const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
                double v = 220 * std::exp(-r * r / (2 * 45.0 * 45.0));
                v += 40 * std::sin(x * 0.1) * std::cos(y * 0.07);
                image.Buffer().Ptr()[x + kN * (y + static_cast<std::size_t>(kN) * z)] =
                    static_cast<unsigned char>(std::clamp(v + static_cast<double>(random() % 8), 0.0, 255.0));
            }
    TTable table(1024);
    for (std::size_t i = 0; i < 256; ++i) {
        table[4 * i] = static_cast<unsigned char>(255 - i);
        table[4 * i + 1] = static_cast<unsigned char>(i / 2);
        table[4 * i + 2] = static_cast<unsigned char>(i);
        table[4 * i + 3] = static_cast<unsigned char>(i < 40 ? 0 : (i - 40) / 4);
    }

    // With ENGINES_BENCH_ONLY naming a row, the process builds and warms up
    // only what that row draws, so that its peak memory is the row's own.
    const char* only = std::getenv("ENGINES_BENCH_ONLY");
    const std::string onlyRow = only ? only : "";
    const bool needShader = !only || onlyRow.rfind("3D_T_CG level ", 0) == 0;
    const bool needLit = !only || onlyRow == "3D_T_CG_LIGHTING lit level 0";
    const bool needIso = !only || onlyRow == "3D_T_CG_ISO_VALUE 4 intervals level 0";
    const bool needRay = !only || onlyRow == "ray caster (full frame)";

    CBenchHost host(&context, &surface);
    std::unique_ptr<C3dtCgRenderEngine> shader;
    std::unique_ptr<C3dtCgLightingRenderEngine> lit;
    std::unique_ptr<C3dtCgIsoValueRenderEngine> iso;
    if (needShader) shader = std::make_unique<C3dtCgRenderEngine>(&host, "3D_T_CG", CLASSIFICATION_POST);
    if (needLit) lit = std::make_unique<C3dtCgLightingRenderEngine>(&host, "3D_T_CG_LIGHTING", CLASSIFICATION_POST);
    if (needIso) iso = std::make_unique<C3dtCgIsoValueRenderEngine>(&host, "3D_T_CG_ISO_VALUE", CLASSIFICATION_POST);
    std::vector<CRenderEngine*> engines;
    for (CRenderEngine* e : std::initializer_list<CRenderEngine*>{shader.get(), lit.get(), iso.get()})
        if (e) engines.push_back(e);
    for (CRenderEngine* e : engines) {
        e->InitializeGL();
        e->SetImage(&image);
        e->SlotSetTransferFunction(&table);
    }
    if (lit) lit->SlotEnableLightingToggled(true);
    if (iso) iso->SlotIntervalsChanged({{60, 80, false}, {100, 120, false}, {150, 160, false}, {200, 255, false}});

    // The ray caster's own textures of the same volume and table.
    GLuint volume = 0, tf = 0, program = 0, counting = 0;
    if (needRay) {
        glGenTextures(1, &volume);
        glBindTexture(GL_TEXTURE_3D, volume);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
            glTexParameteri(GL_TEXTURE_3D, w, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE8, kN, kN, kN, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE,
                     image.Buffer().Ptr());
        glGenTextures(1, &tf);
        glBindTexture(GL_TEXTURE_1D, tf);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 256, 0, GL_BGRA, GL_UNSIGNED_BYTE, table.data());
        program = glCreateProgram();
        glAttachShader(program, Compile(GL_VERTEX_SHADER, kRayVertex));
        glAttachShader(program, Compile(GL_FRAGMENT_SHADER, kRayFragment, "#version 120\n"));
        glLinkProgram(program);
        if (!only) {
            counting = glCreateProgram();
            glAttachShader(counting, Compile(GL_VERTEX_SHADER, kRayVertex));
            glAttachShader(counting, Compile(GL_FRAGMENT_SHADER, kRayFragment, "#version 120\n#define COUNT\n"));
            glLinkProgram(counting);
        }
    }

    std::vector<std::unique_ptr<StTarget>> targets;
    for (int l = 0; l < 3; ++l) targets.push_back(std::make_unique<StTarget>(kSize >> l, kSize >> l));

    auto engineFrame = [&](CRenderEngine& e, int level) {
        StTarget& t = *targets[static_cast<std::size_t>(level)];
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        Camera(t.w, t.h, static_cast<float>(1 << level));
        e.m_nViewportWidth = t.w, e.m_nViewportHeight = t.h;
        e.UpdateViewDirection();
        e.RenderVolume(level, false);
    };
    GLuint rayProgram = program;
    auto rayFrame = [&] {
        StTarget& t = *targets[0];
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        Camera(t.w, t.h, 1);
        double mv[16], pr[16], mvp[16], inv[16];
        glGetDoublev(GL_MODELVIEW_MATRIX, mv);
        glGetDoublev(GL_PROJECTION_MATRIX, pr);
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) {
                double s = 0;
                for (int k = 0; k < 4; ++k) s += pr[k * 4 + r] * mv[c * 4 + k];
                mvp[c * 4 + r] = s;
            }
        Invert(mvp, inv);
        float invf[16];
        for (int i = 0; i < 16; ++i) invf[i] = static_cast<float>(inv[i]);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glUseProgram(rayProgram);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_1D, tf);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_3D, volume);
        glUniform1i(glGetUniformLocation(rayProgram, "volume"), 0);
        glUniform1i(glGetUniformLocation(rayProgram, "transferFunc"), 1);
        glUniformMatrix4fv(glGetUniformLocation(rayProgram, "inverseMvp"), 1, GL_FALSE, invf);
        glUniform1f(glGetUniformLocation(rayProgram, "n"), static_cast<float>(kN));
        glBegin(GL_QUADS);
        glVertex2f(-1, -1);
        glVertex2f(1, -1);
        glVertex2f(1, 1);
        glVertex2f(-1, 1);
        glEnd();
        glUseProgram(0);
    };

    // Warm-up (program links, first uploads) of what is built.
    if (needRay) rayFrame();
    for (CRenderEngine* e : engines) engineFrame(*e, 0);

    std::map<std::string, std::vector<double>> ms;
    const std::vector<std::pair<std::string, std::function<void()>>> rows = {
        {"ray caster (full frame)", rayFrame},
        {"3D_T_CG level 0", [&] { engineFrame(*shader, 0); }},
        {"3D_T_CG level 1", [&] { engineFrame(*shader, 1); }},
        {"3D_T_CG level 2", [&] { engineFrame(*shader, 2); }},
        {"3D_T_CG_LIGHTING lit level 0", [&] { engineFrame(*lit, 0); }},
        {"3D_T_CG_ISO_VALUE 4 intervals level 0", [&] { engineFrame(*iso, 0); }},
    };
    // ENGINES_BENCH_ONLY=<row> times that row alone (for a profiler, or for
    // the row's own peak memory); with a folder, the volume, the table and
    // the row's last frame (only.png) are written there.
    if (only) {
        int level = -1;
        for (const auto& [name, f] : rows)
            if (name == only) {
                level = name == "3D_T_CG level 1" ? 1 : name == "3D_T_CG level 2" ? 2 : 0;
                for (int r = 0; r < rounds; ++r) {
                    GLuint query = 0;
                    glGenQueries(1, &query);
                    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
                    const double t = 1000 * Seconds(f);
                    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
                    GLuint64 n = 0;
                    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &n);
                    glDeleteQueries(1, &query);
                    std::printf("%s %.1f ms %llu fragments\n", only, t, static_cast<unsigned long long>(n));
                }
            }
        if (level < 0) {
            std::fprintf(stderr, "no row named \"%s\"\n", only);
            return 2;
        }
        if (argc > 3) {
            const std::string folder = argv[3];
            WriteInputs(folder, image, table);
            const int w = kSize >> level;
            std::vector<unsigned char> pixels(static_cast<std::size_t>(w * w * 4));
            glBindFramebuffer(GL_FRAMEBUFFER, targets[static_cast<std::size_t>(level)]->fbo);
            glReadPixels(0, 0, w, w, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            QImage frame(pixels.data(), w, w, QImage::Format_RGBA8888);
            frame.mirrored().convertToFormat(QImage::Format_RGB32).save(QString::fromStdString(folder + "/only.png"));
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (CRenderEngine* e : engines) e->ReleaseGL();
        return 0;
    }
    for (int r = 0; r < rounds; ++r)
        for (const auto& [name, f] : rows) ms[name].push_back(1000 * Seconds(f));
    auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::array<double, 3>{v.front(), v[v.size() / 2], v.back()};
    };
    auto ratios = [&](const std::string& a, const std::string& b) {
        std::vector<double> q;
        for (std::size_t i = 0; i < ms[a].size(); ++i) q.push_back(ms[a][i] / ms[b][i]);
        return stats(q);
    };
    std::printf("%-40s %10s %10s %10s\n", "ms per frame (512 x 512)", "min", "median", "max");
    for (const auto& [name, f] : rows) {
        const auto s = stats(ms[name]);
        std::printf("%-40s %10.1f %10.1f %10.1f\n", name.c_str(), s[0], s[1], s[2]);
    }
    struct StGoal {
        const char* what;
        std::string a, b;
        double goal;
    };
    const std::vector<StGoal> goals = {
        {"level 0 / ray caster (goal <= 4)", "3D_T_CG level 0", "ray caster (full frame)", 4},
        {"level 2 / ray caster (goal <= 0.5)", "3D_T_CG level 2", "ray caster (full frame)", 0.5},
        {"lit / unlit level 0 (goal <= 8)", "3D_T_CG_LIGHTING lit level 0", "3D_T_CG level 0", 8},
        {"lit level 0 / ray caster (unlit)", "3D_T_CG_LIGHTING lit level 0", "ray caster (full frame)", 0},
        {"iso / unlit level 0", "3D_T_CG_ISO_VALUE 4 intervals level 0", "3D_T_CG level 0", 0},
    };
    std::printf("%-40s %10s %10s %10s\n", "ratio per round", "min", "median", "max");
    for (const StGoal& g : goals) {
        const auto r = ratios(g.a, g.b);
        std::printf("%-40s %10.3f %10.3f %10.3f%s\n", g.what, r[0], r[1], r[2],
                    g.goal > 0 ? (r[1] <= g.goal ? "  met" : "  MISSED") : "");
    }
    // The work behind the times: fragments shaded per frame (the pipeline
    // statistics of the driver) and the ray caster's samples (its counting
    // variant), each with the time it takes on average.
    if (GLEW_ARB_pipeline_statistics_query) {
        std::printf("%-40s %14s %14s\n", "work per frame", "fragments", "ns each");
        for (const auto& [name, f] : rows) {
            GLuint query = 0;
            glGenQueries(1, &query);
            glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
            f();
            glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
            GLuint64 n = 0;
            glGetQueryObjectui64v(query, GL_QUERY_RESULT, &n);
            glDeleteQueries(1, &query);
            auto v = ms[name];
            std::sort(v.begin(), v.end());
            std::printf("%-40s %14llu %14.2f\n", name.c_str(), static_cast<unsigned long long>(n),
                        1e6 * v[v.size() / 2] / static_cast<double>(n));
        }
    }
    {
        rayProgram = counting;
        rayFrame();
        rayProgram = program;
        std::vector<unsigned char> counts(static_cast<std::size_t>(kSize * kSize * 4));
        glBindFramebuffer(GL_FRAMEBUFFER, targets[0]->fbo);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, counts.data());
        unsigned long long samples = 0;
        for (std::size_t i = 0; i < counts.size(); i += 4) samples += counts[i] + 256ull * counts[i + 1];
        auto v = ms["ray caster (full frame)"];
        std::sort(v.begin(), v.end());
        std::printf("%-40s %14llu %14.2f\n", "ray caster samples", samples, 1e6 * v[v.size() / 2] / static_cast<double>(samples));
    }
    // One frame of each row side by side, for a person to look at.
    QImage strip(kSize * static_cast<int>(rows.size()), kSize, QImage::Format_RGB32);
    strip.fill(Qt::darkGray);
    QPainter painter(&strip);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].second();
        const int level = i == 2 ? 1 : i == 3 ? 2 : 0;
        const int w = kSize >> level;
        std::vector<unsigned char> pixels(static_cast<std::size_t>(w * w * 4));
        glBindFramebuffer(GL_FRAMEBUFFER, targets[static_cast<std::size_t>(level)]->fbo);
        glReadPixels(0, 0, w, w, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        QImage frame(pixels.data(), w, w, QImage::Format_RGBA8888);
        painter.drawImage(QRect(static_cast<int>(i) * kSize, 0, kSize, kSize),
                          frame.mirrored().convertToFormat(QImage::Format_RGB32));
    }
    painter.end();
    strip.save("engines_bench_frames.png");
    if (argc > 3) {
        const std::string folder = argv[3];
        WriteInputs(folder, image, table);
        for (const auto& [row, file] : {std::pair<int, const char*>{4, "/lit.png"}, {1, "/level0.png"}})
            strip.copy(row * kSize, 0, kSize, kSize).save(QString::fromStdString(folder + file));
    }
    std::printf("frames: engines_bench_frames.png (ray caster, levels 0, 1, 2, lit, iso)\n");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (CRenderEngine* e : engines) e->ReleaseGL();
    return 0;
}
