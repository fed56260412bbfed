// Every engine the volume view offers on Mesa, on the kinds of volume its
// factory accepts: an 8-bit ball, the same ball thresholded to a two-valued
// volume, and a ball of labels. The view is made as the factory makes it
// (its classification for the document), and its picture must show the
// ball where it projects.
#include <QApplication>
#include <QPainter>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "GlCanvas.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/QtApp.h"
#include "telvtest/TestUtil.h"
#include "telvtest/ViewPluginChecks.h"
#include "wigpak_brickshade/BrickshadePlugins.h"
#include "wigpak_brickshade/CBrickshade.h"
#include "wigpak_brickshade/CRenderWidget.h"
#include "wigpak_brickshade/Editors/CFuncWidget.h"
#include "wigpak_brickshade/Editors/CRenderManagerDialog.h"
#include "wigpak_brickshade/Engines/C3dtRenderEngine.h"
#include "wigpak_brickshade/Engines/CRenderEngine.h"
#include "wigpak_brickshade/GlExtHelper.h"

using namespace TELV;
using namespace Kalo;
using namespace brickshade_gl;

namespace {

constexpr int kN = 32;

enum class EnKind { Grey, Binary, Labels };

// A ball of radius 12 in a cube of 32 voxels: density 200 (8-bit), 1
// (two-valued) or the labels 1..4 by quadrant.
std::unique_ptr<CImage> Ball(EnKind kind) {
    auto image = std::make_unique<CImage>(kind == EnKind::Binary ? IMAGE_BINARY_FG : IMAGE_GREY_8, CSize(kN, kN, kN));
    const double c = (kN - 1) / 2.0;
    for (int z = 0; z < kN; ++z)
        for (int y = 0; y < kN; ++y)
            for (int x = 0; x < kN; ++x) {
                const bool inside = (x - c) * (x - c) + (y - c) * (y - c) + (z - c) * (z - c) <= 12.0 * 12.0;
                unsigned char v = 0;
                if (inside) {
                    switch (kind) {
                    case EnKind::Grey: v = 200; break;
                    case EnKind::Binary: v = 1; break;
                    case EnKind::Labels: v = static_cast<unsigned char>(1 + (x > c) + 2 * (y > c)); break;
                    }
                }
                image->Buffer().Ptr()[x * image->Stride().x + y * image->Stride().y + z * image->Stride().z] = v;
            }
    if (kind == EnKind::Labels) CZarnHeaderTools::SetNumberOfLabels(*image, 4);
    return image;
}

// Pixels that are not black within the given radius of the picture's centre.
int LitNear(const QImage& frame, int radius) {
    int n = 0;
    const int cx = frame.width() / 2, cy = frame.height() / 2;
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius && (frame.pixel(x, y) & 0xffffff) != 0) ++n;
    return n;
}

int Disc(int radius) {
    int n = 0;
    for (int y = -radius; y <= radius; ++y)
        for (int x = -radius; x <= radius; ++x) n += x * x + y * y <= radius * radius;
    return n;
}

// The view as View > Volume view makes it: the tool, with the engine of its
// entry and no classification, hands over a new view, which then takes the
// document.
std::unique_ptr<CBrickshadePlugin> ToolView(CValueMap* document, EnRenderEngine engine) {
    CValueMap entry;
    entry.SetEntry(CValue_Key("RenderEngine"),
                   new CValueString(CRenderEngineUtilities::MapEngineEnumToString(engine).c_str()));
    CBrickshadeTool tool;
    tool.Init(nullptr, entry);
    CValueMap input;
    input.SetEntry(CValue_Key("input"), new CValueMap());
    input.SetEntry(CValue_Path("input/documents"), new CValueMap());
    input.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
    if (!tool.TestParameters(input)) return nullptr;
    tool.UpdateParameters(input);
    CValueMap out;
    tool.GetData(out);
    const CValue* added = out.Entry(CValue_Path("output/views/add"), true);
    const CValueMap* first = const_cast<CValue*>(added)->Vector()->Entry(CValue_Key(0), true)->Map();
    std::unique_ptr<CBrickshadePlugin> view(dynamic_cast<CBrickshadePlugin*>(
        const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(first->Entry(CValue_Key("view"), true)))));
    CValueMap show;
    show.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    if (view) view->UpdateParameters(show);
    return view;
}

// The view as the factory makes it for the document (its classification).
std::unique_ptr<CBrickshadePlugin> FactoryView(CValueMap* document, EnRenderEngine engine) {
    CValueMap request;
    request.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    CBrickshadeFactory factory;
    factory.Init(nullptr, CValueMap());
    if (!factory.TestParameters(request)) return nullptr;
    CValueMap params;
    params.SetEntry(CValue_Key("RenderEngine"),
                    new CValueString(CRenderEngineUtilities::MapEngineEnumToString(engine).c_str()));
    params.SetEntry(CValue_Key("Classification"),
                    new CValueString(CRenderEngineUtilities::MapClassificationEnumToString(factory.Classification()).c_str()));
    auto view = std::make_unique<CBrickshadePlugin>();
    view->Init(nullptr, params);
    CValueMap show;
    show.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    view->UpdateParameters(show);
    return view;
}

}  // namespace

// Before, the tool's view of a two-valued volume took the grey ramp (its 1
// all but transparent) and showed the box and axes only; its
// transfer-function editor showed no histogram (counts at 0 and 1 only).
TEST(VolumeKinds, EveryEngineShowsTheBallOfEveryAcceptedKind) {
    BRICKSHADE_REQUIRE_DISPLAY();
    ProbeOpenGL();
    std::vector<EnRenderEngine> engines;
    for (EnRenderEngine e : GetSupportedEngines())
        if (e != RENDER_ENGINE_AUTO_SELECT) engines.push_back(e);
    ASSERT_FALSE(engines.empty());
    const struct {
        const char* name;
        EnKind kind;
        EnClassification classification;
        std::size_t first, last;  // the bins where the histogram counts the ball
    } kinds[] = {
        {"8-bit", EnKind::Grey, CLASSIFICATION_POST, 200, 200},
        {"binary", EnKind::Binary, CLASSIFICATION_PRE_MONO, 200, 200},
        {"labels", EnKind::Labels, CLASSIFICATION_PRE_LABEL, 1, 4},
    };
    const struct {
        const char* name;
        std::unique_ptr<CBrickshadePlugin> (*make)(CValueMap*, EnRenderEngine);
    } paths[] = {{"tool", ToolView}, {"factory", FactoryView}};
    std::vector<QImage> shots;
    for (const auto& path : paths)
        for (const auto& k : kinds)
            for (EnRenderEngine engine : engines) {
                const std::string what = std::string(path.name) + "_" + k.name + "_" +
                                         CRenderEngineUtilities::MapEngineEnumToString(engine);
                SCOPED_TRACE(what);
                auto document = telvtest::ImageDocument(Ball(k.kind));
                std::unique_ptr<CBrickshadePlugin> plugin = path.make(document.get(), engine);
                ASSERT_NE(plugin, nullptr);
                CBrickshade* view = plugin->View();
                ASSERT_NE(view, nullptr);
                CRenderWidget* widget = view->RenderWidget();
                EXPECT_EQ(widget->EngineKind(), engine);
                ASSERT_NE(widget->Engine(), nullptr);
                EXPECT_EQ(widget->Engine()->Classification(), k.classification);
                view->resize(420, 300);
                widget->SlotSetZoomValue(400);
                telvtest::PumpEvents(50);
                if (k.kind == EnKind::Labels) {
                    // Labels take their colours from the transfer function,
                    // as from a colour table the user loads: entry 0
                    // transparent, the labels 1-4 opaque colours, the grey
                    // ramp above (which the iso-value engine, drawing the
                    // intensity volume, shows at 255).
                    TTable table = DefaultTable(false);
                    for (std::size_t c = 0; c < 4; ++c) table[c] = 0;
                    const unsigned char colours[4][3] = {{255, 60, 60}, {60, 255, 60}, {60, 60, 255}, {255, 255, 60}};
                    for (std::size_t l = 1; l <= 4; ++l)
                        for (std::size_t c = 0; c < 3; ++c) table[4 * l + c] = colours[l - 1][c];
                    for (std::size_t l = 1; l <= 4; ++l) table[4 * l + 3] = 255;
                    widget->Engine()->SlotSetTransferFunction(&table);
                }
                const QImage frame = widget->GrabFrame();
                shots.push_back(frame);
                EXPECT_TRUE(widget->GlFailure().empty()) << widget->GlFailure();
                // The ball of radius 12 in the cube of 32 projects into the
                // middle, at 400 % about an eighth of the picture's height
                // across; the box and axes cross this disc in a few lines.
                const int radius = frame.height() / 16;
                const int lit = LitNear(frame, radius);
                EXPECT_GE(lit, Disc(radius) * 9 / 10) << "lit " << lit << " of " << Disc(radius);
                // The transfer-function editor's histogram: the ball's voxels
                // where their grey lies (a two-valued volume's at 200, where
                // its texture is), the rest at 0.
                const THistogram& histogram = widget->Engine()->Histogram();
                ASSERT_EQ(histogram.size(), 256u);
                std::uint64_t ball = 0;
                for (std::size_t b = k.first; b <= k.last; ++b) ball += histogram[b];
                // 7,208 voxels lie in the ball, the other 25,560 are 0.
                EXPECT_EQ(ball, 7208u);
                EXPECT_EQ(histogram[0], 25560u);
                // The editor draws that histogram: a bar where the ball is.
                auto* engine3d = dynamic_cast<C3dtRenderEngine*>(widget->Engine());
                ASSERT_NE(engine3d, nullptr);
                ASSERT_NE(engine3d->RenderManager(), nullptr);
                ASSERT_EQ(engine3d->RenderManager()->Histogram(), &histogram);
                const std::vector<int> bars = CFuncWidget::HistogramBarLengths(histogram, QRect(0, 0, 256, 100));
                ASSERT_EQ(bars.size(), 256u);
                EXPECT_GT(bars[k.first], 0);
                if (k.kind == EnKind::Binary) {
                    EXPECT_EQ(bars[1], 0);
                }
                plugin->DeleteData();
                telvtest::FlushDeletes();
            }
    // One strip per path: 8-bit, binary and labels, each in every engine.
    const int w = shots.front().width(), h = shots.front().height();
    QImage strip(w * static_cast<int>(shots.size() / 2), 2 * h, QImage::Format_RGB32);
    strip.fill(Qt::black);
    for (std::size_t i = 0; i < shots.size(); ++i) {
        QPainter p(&strip);
        const int column = static_cast<int>(i % (shots.size() / 2)), row = static_cast<int>(i / (shots.size() / 2));
        p.drawImage(column * w, row * h, shots[i]);
    }
    strip.save(QString::fromStdString(ShotPath("volume_kinds.png")));
}
