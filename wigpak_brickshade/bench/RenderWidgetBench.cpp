// What a user waits for after a drag in the volume view: a 256^3 8-bit volume
// in a render widget of 512 x 512 on Mesa, the time from a mouse drag to the
// first frame on the screen and to the finished full-resolution frame with
// progressive refinement, and to the frame without refinement. Rounds
// alternate the two modes; ratios per round give min, median and max. Run
// under xvfb-run; LP_NUM_THREADS=1 unless the argument "default" keeps
// llvmpipe's own thread count. Prints one line per measure; the script
// render_widget_vs_raycaster.py runs it beside the engine benchmark's ray
// caster.
#include <GL/freeglut.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace Kalo;

namespace {

constexpr int kN = 256, kSize = 512;

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

std::array<double, 3> Stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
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
    {
        std::ostringstream quiet;
        std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
        ProbeOpenGL();
        std::cout.rdbuf(old);
    }
    // The engine benchmark's volume and transfer function.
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

    CRenderWidget widget(RENDER_ENGINE_3D_T_CG, CLASSIFICATION_POST, nullptr, "renderwidget");
    widget.resize(kSize, kSize);
    widget.show();
    widget.SetImage(&image);
    widget.Engine()->SlotSetTransferFunction(&table);
    // The volume fills the window as in the engine benchmark.
    widget.SlotSetZoomValue(100);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    // Presented frames: the level painted last, and when it reached the screen.
    std::vector<std::pair<int, qint64>> shown;
    QObject::connect(&widget, &QOpenGLWidget::frameSwapped, [&] {
        const std::vector<int> levels = widget.Renderer().TakePaintedLevels();
        if (!levels.empty()) shown.emplace_back(levels.back(), clock.nsecsElapsed());
    });
    // One drag step; the times until the first frame and the level-0 frame.
    int x = 200;
    const auto drag = [&](double& first, double& full) {
        widget.Renderer().TakePaintedLevels();
        shown.clear();
        Send(&widget, QEvent::MouseButtonPress, QPoint(x, 256), Qt::LeftButton);
        const qint64 t0 = clock.nsecsElapsed();
        x += 6;
        Send(&widget, QEvent::MouseMove, QPoint(x, 256), Qt::LeftButton);
        first = full = -1;
        while (full < 0 && clock.nsecsElapsed() - t0 < 60'000'000'000LL) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            for (const auto& [level, t] : shown) {
                if (first < 0) first = static_cast<double>(t - t0) / 1e6;
                if (level == 0) full = static_cast<double>(t - t0) / 1e6;
            }
        }
        Send(&widget, QEvent::MouseButtonRelease, QPoint(x, 256), Qt::NoButton);
        // The release repaints too: let it pass before the next round.
        const qint64 t1 = clock.nsecsElapsed();
        while (clock.nsecsElapsed() - t1 < 400'000'000LL) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };

    std::map<std::string, std::vector<double>> ms;
    for (int r = 0; r < rounds; ++r) {
        double first = 0, full = 0;
        widget.SlotSetProgressiveRendering(true);
        drag(first, full);
        ms["progressive: drag to first frame"].push_back(first);
        ms["progressive: drag to level-0 frame"].push_back(full);
        widget.SlotSetProgressiveRendering(false);
        drag(first, full);
        ms["direct: drag to frame"].push_back(full);
    }
    std::printf("threads: %s\n", defaultThreads ? "llvmpipe default" : "LP_NUM_THREADS=1");
    std::printf("%-40s %10s %10s %10s\n", "ms (256^3, 512 x 512)", "min", "median", "max");
    for (const auto& [name, v] : ms) {
        const auto s = Stats(v);
        std::printf("%-40s %10.1f %10.1f %10.1f\n", name.c_str(), s[0], s[1], s[2]);
    }
    std::vector<double> q;
    for (std::size_t i = 0; i < ms["direct: drag to frame"].size(); ++i)
        q.push_back(ms["progressive: drag to first frame"][i] / ms["direct: drag to frame"][i]);
    const auto s = Stats(q);
    std::printf("%-40s %10.3f %10.3f %10.3f%s\n", "first frame / direct frame (goal <= 0.5)", s[0], s[1], s[2],
                s[1] <= 0.5 ? "  met" : "  MISSED");
    widget.GrabFrame().save("render_widget_bench_frame.png");
    return 0;
}
