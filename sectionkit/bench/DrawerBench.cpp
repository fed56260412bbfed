// The slice drawer on a 2048 x 2048 slice of 8-bit pixels:
//   BM_DrawSlice      one paint at zoom 1 (glDrawPixels of the whole slice,
//                     axis arrows, scale bar), finished with glFinish, on the
//                     X display (run under xvfb-run; Mesa, whose llvmpipe
//                     rasterises in threads of its own: LP_NUM_THREADS=1 for
//                     one);
//   BM_RenderQImage   the slice as an upright 32-bit picture
//                     (RenderQImageFromSlice), the picture that slice pictures
//                     and movie frames are made of;
//   BM_Numpy          numpy building the same picture (np.flipud of the slice
//                     into an RGBA array), in the same run.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/freeglut.h>

#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

#include "telvtest/PeerBench.h"
#include "korlib2image/Image/CImage.h"
#include "sectionkit/CSliceDrawerWidget.h"
#include "sectionkit/CSliceIterator.h"

namespace {

constexpr int kN = 2048;

struct CTimedDrawer : SectionKit::CSliceDrawerWidget {
    CTimedDrawer() : CSliceDrawerWidget(nullptr, "bench") {}
    using CSliceDrawerWidget::paintGL;
};

TELV::CImage& Slice() {
    static TELV::CImage* image = [] {
        auto* img = new TELV::CImage(TELV::IMAGE_GREY_8, TELV::CSize(kN, kN, 1));
        unsigned char* p = img->Buffer().Ptr();
        for (std::size_t i = 0; i < static_cast<std::size_t>(kN) * kN; ++i)
            p[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
        return img;
    }();
    return *image;
}

QApplication* App() {
    static QApplication* app = [] () -> QApplication* {
        const char* d = std::getenv("DISPLAY");
        if (d == nullptr || *d == 0) return nullptr;
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "xcb_glx");
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        glutInit(&argc, argv);
        return a;
    }();
    return app;
}

void BM_DrawSlice(benchmark::State& state) {
    if (App() == nullptr) {
        state.SkipWithError("needs an X display (xvfb-run)");
        return;
    }
    SectionKit::CMemSliceIteratorXY it(&Slice());
    CTimedDrawer drawer;
    drawer.resize(kN + 60, kN + 60);  // the whole slice lies inside the widget
    drawer.DrawSlice(&it);
    drawer.show();
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    drawer.makeCurrent();
    for (auto _ : state) {
        drawer.paintGL();
        glFinish();
    }
    drawer.doneCurrent();
    state.SetLabel("2048^2 u8, zoom 1");
}

void BM_RenderQImage(benchmark::State& state) {
    if (App() == nullptr) {
        state.SkipWithError("needs an X display (xvfb-run)");
        return;
    }
    SectionKit::CMemSliceIteratorXY it(&Slice());
    SectionKit::CSliceDrawerWidget drawer(nullptr, "bench");
    drawer.DrawSlice(&it);
    for (auto _ : state) benchmark::DoNotOptimize(drawer.RenderQImageFromSlice(&it, 0));
}

const char* kNumpyTiming = R"(
import sys, time, numpy as np
n, reps = int(sys.argv[1]), int(sys.argv[2])
s = ((np.arange(n * n, dtype=np.uint64) * 2654435761) >> 13).astype(np.uint8).reshape(n, n)
def render(s):
    out = np.empty(s.shape + (4,), np.uint8)
    f = np.flipud(s)
    out[..., 0] = f
    out[..., 1] = f
    out[..., 2] = f
    out[..., 3] = 255
    return out
render(s)
t = time.perf_counter()
for _ in range(reps):
    r = render(s)
print((time.perf_counter() - t) / reps)
)";

void BM_Numpy(benchmark::State& state) {
    telvbench::TimePeerScript(state, "drawerbench", kNumpyTiming, std::to_string(kN) + " 20", telvbench::c_noNumpy);
    state.SetLabel("numpy picture of the slice");
}

}  // namespace

BENCHMARK(BM_DrawSlice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderQImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Numpy)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
