// The cell reconstruction and particle separation tool: its parameters,
// touching balls split into one region each, a Voronoi foam split into its
// cells (against scipy's cKDTree, adjusted Rand index), the history, and
// where its tools are loaded from.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/XeloPluginRunner.h"
#include "algpak_xelo/COpenFoamCellReconstructionPlugin.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace {

using namespace TELV;
using Xelo::COpenFoamCellReconstructionPlugin;

CValueMap Map(std::initializer_list<std::pair<const char*, CValue*>> entries) {
    // Keys are taken as paths, so "parameters/FilterOp" lands one level down while "mode" stays at
    // the top. The values are passed as fresh objects from new and handed to the map.
    CValueMap map;
    for (const auto& e : entries) map.SetEntry(CValue_Path(e.first), e.second);
    return map;
}

// Run, with a failure's full text in the test's report.
bool RunReporting(xelotest::CPluginRunner& run) {
    // Only CException is turned into a test failure with its full text and the runner's collected
    // errors. A plain false from Run passes through without a failure of its own, so callers wrap
    // this in ASSERT_TRUE, which also stops the test before a result that does not exist is read.
    try {
        return run.Run();
    } catch (const CException& e) {
        ADD_FAILURE() << e.formattedWhat() << "\n" << run.Errors();
        return false;
    }
}

TEST(CellReconstruction, InitAndParameters) {
    COpenFoamCellReconstructionPlugin tool;
    // Both flags are already true on a new object, before Init. The numeric defaults below are
    // read after Init with an empty map.
    EXPECT_TRUE(tool.CellReconstruction());
    EXPECT_TRUE(tool.WatershedOnly());
    tool.Init(nullptr, CValueMap());
    EXPECT_EQ(tool.FilterSize(), 3);
    EXPECT_EQ(tool.Dynamic(), 3);
    EXPECT_EQ(tool.AreaThreshold(), 10);
    EXPECT_FLOAT_EQ(tool.StrutFactor(), 0.0016f);

    // The prefix: the directory part, split at '\' or '/'.
    const struct {
        const char* plugin;
        const char* prefix;
    } prefixes[] = {{"C:\\telv\\plugins\\algpak_xelo.dll", "C:\\telv\\plugins\\"},
                    {"/opt/telv/lib/algpak_xelo", "/opt/telv/lib/"},
                    {"algpak_xelo::OpenFoamCellReconstruction", ""}};
    for (const auto& p : prefixes) {
        COpenFoamCellReconstructionPlugin t;
        t.Init(nullptr, Map({{"plugin", new CValueString(p.plugin)}}));
        // The prefix keeps its trailing separator so that a file name can be appended directly.
        // Without a slash or backslash it is empty; the "::" of a class name does not count as a
        // separator.
        EXPECT_EQ(t.LibraryPrefix(), p.prefix) << p.plugin;
    }

    // Mode and method.
    tool.UpdateParameters(Map({{"mode", new CValueString("particles")}, {"FilterOp", new CValueString("median")}}));
    EXPECT_FALSE(tool.CellReconstruction());
    EXPECT_STREQ(tool.MessageName(), "ParticleSepatrationPlugin");
    // The same text "median" gives two results depending on its level: at the top it is kept as it
    // is, under "parameters/" it is checked, and as an unknown method falls back to "binomial"
    // with filter size 3.
    EXPECT_EQ(tool.Method(), "median");  // a top-level method alone is not checked
    tool.UpdateParameters(Map({{"parameters/FilterOp", new CValueString("median")}}));
    EXPECT_EQ(tool.Method(), "binomial");
    EXPECT_EQ(tool.FilterSize(), 3);
    EXPECT_FALSE(tool.WatershedOnly());
    // Sets values that differ from the defaults, so that the following update, which leaves them
    // out, can show that they are not carried over: the dynamic goes from 7 back to 3 and the
    // watershed flag from true to false.
    tool.UpdateParameters(Map({{"parameters/FilterOp", new CValueString("hmax")},
                               {"parameters/DynamicH", new CValueLong(7)},
                               {"parameters/return", new CValueString("watershedimage")}}));
    EXPECT_EQ(tool.Dynamic(), 7);
    EXPECT_TRUE(tool.WatershedOnly());
    tool.UpdateParameters(Map({{"parameters/FilterOp", new CValueString("hmax")}}));
    EXPECT_EQ(tool.Dynamic(), 3);
    EXPECT_FALSE(tool.WatershedOnly());
    tool.UpdateParameters(Map({{"mode", new CValueString("cellreconstruction")},
                               {"parameters/FilterOp", new CValueString("strutlength")},
                               {"parameters/factor", new CValueDouble(0.5)}}));
    EXPECT_TRUE(tool.CellReconstruction());
    // The factor is stored as a float, so it is compared with tolerance for rounding instead of
    // exactly.
    EXPECT_FLOAT_EQ(tool.StrutFactor(), 0.5f);

    // The strut dynamic: below 1 gives 0; a largest distance of 0 is an error.
    tool.UpdateParameters(Map({{"parameters/FilterOp", new CValueString("strutlength")}}));
    EXPECT_EQ(tool.StrutDynamic(10.0f, 400.0f), 0);
    EXPECT_EQ(tool.StrutDynamic(100000.0f, 4.0f), 40);
    EXPECT_THROW(tool.StrutDynamic(10.0f, 0.0f), CException);
}

TEST(CellReconstruction, RefusedInputs) {
    COpenFoamCellReconstructionPlugin tool;
    // One case has a three-dimensional size but grey pixels, the other has binary pixels but a
    // size built from a single 8. Refusing both shows that pixel type and shape are checked
    // separately.
    for (const auto& [type, size] : {std::pair{&IMAGE_GREY_8, CSize(8, 8, 8)}, std::pair{&IMAGE_BINARY_FG, CSize(8)}}) {
        xelotest::CPluginRunner run(std::make_unique<COpenFoamCellReconstructionPlugin>());
        run.SetImage(std::make_unique<CImage>(*type, size));
        EXPECT_FALSE(run.Test()) << type->ToString();
    }
    xelotest::CPluginRunner none(std::make_unique<COpenFoamCellReconstructionPlugin>());
    // With the input cleared, the test must answer false and not fail on a null image.
    none.ClearInput();
    EXPECT_FALSE(none.Test());
}

// Overlapping balls along x: a particle separation must give one region per
// ball, each ball's centre in its own region.
TEST(CellReconstruction, TouchingBallsOneRegionEach) {
    const CSize size(64, 32, 32);
    // Neighbouring centres are 16 apart and the radius is 9.5, so two neighbours overlap by 2 *
    // 9.5 - 16 = 3 voxels, while the outer balls, 32 apart, do not meet. The voxels thus form one
    // connected body that plain labelling could not split. The balls stay clear of the image
    // border.
    const double centres[3][3] = {{14, 16, 16}, {30, 16, 16}, {46, 16, 16}};
    const double r = 9.5;
    std::vector<std::uint8_t> v(size.x * size.y * size.z, 0);
    // Voxels are stored with x running fastest, then y, then z. The innermost loop may set a voxel
    // twice where balls overlap, which does no harm as the value is 1 both times.
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                for (const auto& c : centres)
                    if ((x - c[0]) * (x - c[0]) + (y - c[1]) * (y - c[1]) + (z - c[2]) * (z - c[2]) <= r * r)
                        v[(z * size.y + y) * size.x + x] = 1;
    for (const char* method : {"hmax", "binomial"}) {
        auto run = xelotest::CPluginRunner::ByName("algpak_xelo::OpenFoamCellReconstruction");
        run.SetImage(telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, v), "balls");
        // The mode goes to the top level of the run's data, the method into its parameters as
        // "name:type=value" text. Both are in place before Init is called.
        run.Data().SetEntry(CValue_Key("mode"), new CValueString("particles"));
        run.SetParameter(std::string("FilterOp:string=") + method);
        run.Init();
        ASSERT_TRUE(RunReporting(run)) << run.Errors();
        const CImage& out = run.Output();
        std::set<std::uint64_t> found;
        std::int64_t outside = 0;
        // The pixel width of the label image is not fixed, so the reader has to follow the
        // output's type; reading 16-bit labels as bytes would give wrong values. Types other than
        // the two grey ones named are read as 32-bit.
        auto label = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> std::uint64_t {
            if (out.Type() == IMAGE_GREY_8) return telvtest::At<std::uint8_t>(out, x, y, z);
            if (out.Type() == IMAGE_GREY_16) return telvtest::At<std::uint16_t>(out, x, y, z);
            return telvtest::At<std::uint32_t>(out, x, y, z);
        };
        // A set drops duplicates: if two centres fell into one region, fewer than three labels
        // would remain. A centre on background would add 0, which is checked separately.
        for (const auto& c : centres) found.insert(label(std::int64_t(c[0]), std::int64_t(c[1]), std::int64_t(c[2])));
        // Turns the running index back into coordinates. With 64 x 32 voxels per slice, index
        // 33806 gives x = 33806 % 64 = 14, y = 528 % 32 = 16 and z = 33806 / 2048 = 16, the centre
        // of the first ball.
        for (std::int64_t i = 0; i < size.x * size.y * size.z; ++i)
            if (v[i] == 0 && label(i % size.x, (i / size.x) % size.y, i / (size.x * size.y)) != 0) ++outside;
        EXPECT_EQ(found.size(), 3u) << method;
        EXPECT_EQ(found.count(0), 0u) << method;
        EXPECT_EQ(outside, 0) << method;  // the final masking keeps the background 0
        std::uint64_t labels = 0;
        ASSERT_TRUE(CZarnHeaderTools::GetNumberOfLabels(out, labels));
        // The stored number counts the background value as well: three regions plus 0 make 4. The
        // history text below gives 3 for the same result.
        EXPECT_EQ(labels, 4u) << method;
        std::string history;
        CZarnHeaderTools::GetHistory(out, history);
        // Neither dynamic nor filter size is set in this test, so the expected text also pins the
        // default 3 for both methods.
        const std::string expected = std::string("ParticleSeparation(") +
                                     (std::string(method) == "hmax" ? "hmax,dynamic=3" : "binomial,filtersize=3") +
                                     ")<3>";
        EXPECT_NE(history.find(expected), std::string::npos) << history;
        EXPECT_EQ(run.OutputLabel(), "balls");
    }
}

// The chain runs each of its steps on its part of one bar of the run's
// progress sink: a whole run ends with the bar's Finish; a cancel seen by the
// first step that reports (the distance transform) ends the run with the
// cancel, nothing is reported after it and no document comes of it.
TEST(CellReconstruction, StepsRunOnTheRunsProgressAndACancelEndsTheChain) {
    const CSize size(32, 24, 16);
    std::vector<std::uint8_t> v(size.x * size.y * size.z, 0);
    // A solid box with a margin of two background voxels on each side, 28 x 20 x 12 in size. One
    // simple body is enough, since this test looks at the reports and not at the regions.
    for (std::int64_t z = 2; z < size.z - 2; ++z)
        for (std::int64_t y = 2; y < size.y - 2; ++y)
            for (std::int64_t x = 2; x < size.x - 2; ++x) v[(z * size.y + y) * size.x + x] = 1;
    // Builds a ready run for a given sink, so that the complete and the cancelled run differ in
    // nothing but the sink. The run's data only stores the sink's address, so the sink has to
    // outlive the run; both are declared before the run that uses them.
    auto make = [&](telvtest::RecordingProgress& progress) {
        auto run = xelotest::CPluginRunner::ByName("algpak_xelo::OpenFoamCellReconstruction");
        run.SetImage(telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, v), "box");
        run.Data().SetEntry(CValue_Key("mode"), new CValueString("particles"));
        run.Data().SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(&progress));
        run.SetParameter("FilterOp:string=hmax");
        run.Init();
        return run;
    };
    telvtest::RecordingProgress whole;
    {
        // The block ends the run's life before the record is read, so reports made up to its
        // destruction are included in the counts.
        auto run = make(whole);
        ASSERT_TRUE(RunReporting(run)) << run.Errors();
        EXPECT_EQ(run.OutputCount(), 1u);
    }
    // The distance transform, the h-maxima and the watershed report, on one bar.
    EXPECT_EQ(whole.Count("Start"), 1);
    EXPECT_GE(whole.Count("Set"), 3);
    EXPECT_EQ(whole.Ops().back(), "Finish");

    telvtest::RecordingProgress cancelled;
    // Arms the sink to cancel after one report. The count of 2 checked further down leaves room
    // for one more report and no others.
    cancelled.CancelAfterReports(1);
    auto run = make(cancelled);
    try {
        // Called directly and not through RunReporting, which would turn the expected exception
        // into a failure. The line after it is reached only if the run ends without throwing.
        run.Run();
        ADD_FAILURE() << "the chain went on to its end";
    } catch (const CException& e) {
        EXPECT_NE(std::string(e.what()).find("The run was cancelled."), std::string::npos) << e.what();
    }
    // A cancelled run must leave no half-finished image behind, and its bar must not be finished
    // as if the work were complete.
    EXPECT_EQ(run.OutputCount(), 0u);
    EXPECT_EQ(cancelled.Reports(), 2) << "the chain reported after the cancel";
    EXPECT_EQ(cancelled.Count("Finish"), 0);
}

// A closed Voronoi foam (walls where the two nearest seeds are nearly equally
// far): the cells of the inner seeds against scipy's cKDTree partition.
TEST(CellReconstruction, VoronoiFoamCells) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    telvtest::TempDir dir;
    // Writes three files: foam.raw with 1 in the walls, cells.raw with the nearest seed's index or
    // -1 in walls, and inner.raw marking seeds more than 10 from the faces. A voxel is wall if its
    // two nearest seeds differ by less than 1.5 in distance: 6.0 and 7.2 give wall, 6.0 and 8.0 a
    // cell. The fixed random seed makes the foam repeatable, and the flattened z, y, x grid stores
    // x fastest, as the image expects.
    const telvtest::CommandResult made = telvtest::RunPython(R"(
import sys, numpy as np
from scipy.spatial import cKDTree
rng = np.random.default_rng(7)
n = 56
seeds = []
while len(seeds) < 24:
    p = rng.uniform(0, n, 3)
    if all(np.linalg.norm(p - q) > 13 for q in seeds):
        seeds.append(p)
seeds = np.array(seeds)
z, y, x = np.mgrid[0:n, 0:n, 0:n]
pts = np.stack([x.ravel(), y.ravel(), z.ravel()], 1).astype(float)
d, i = cKDTree(seeds).query(pts, k=2)
wall = (d[:, 1] - d[:, 0]) < 1.5
inner = np.all((seeds > 10) & (seeds < n - 10), axis=1)
np.asarray(wall.reshape(n, n, n), np.uint8).tofile(sys.argv[1] + '/foam.raw')
lab = np.where(wall, -1, i[:, 0]).astype(np.int32)
lab.tofile(sys.argv[1] + '/cells.raw')
inner.astype(np.uint8).tofile(sys.argv[1] + '/inner.raw')
print(int(inner.sum()))
)",
                                                             {dir.Path()});
    // The steps below read the files of this script, so a failure must stop the test here, with
    // the script's output as the reason.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string foam = telvtest::ReadFile(dir.File("foam.raw"));
    // Must match n = 56 in the script, as the raw files carry no size: 56 * 56 * 56 = 175616 bytes
    // for the foam.
    const CSize size(56, 56, 56);
    // The h-maxima chain (with a dynamic that fits cells of this size: the
    // default 3 splits these small cells at their corners) and the
    // pre-flooded watershed.
    for (const auto& [method, dynamic] : {std::pair{"hmax", 10}, std::pair{"prefloodedwsh", 0}}) {
        auto run = xelotest::CPluginRunner::ByName("algpak_xelo::OpenFoamCellReconstruction");
        run.SetImage(telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size,
                                                       std::vector<std::uint8_t>(foam.begin(), foam.end())),
                     "foam");
        // In this mode the foreground is the wall material and the regions wanted are the hollow
        // cells, the reverse of the ball test, where the foreground itself is split.
        run.Data().SetEntry(CValue_Key("mode"), new CValueString("cellreconstruction"));
        run.SetParameter(std::string("FilterOp:string=") + method);
        // A dynamic of 0 in the table means that the parameter is not set at all, which is the
        // case for the pre-flooded method.
        if (dynamic > 0) run.SetParameter("DynamicH", new CValueLong(dynamic));
        run.Init();
        ASSERT_TRUE(RunReporting(run)) << run.Errors();
        run.SaveOutputRaw(dir.File("ours.raw"));
        const CImage& out = run.Output();
        // The raw file has no header, so the script gets the width of a label as an argument and
        // picks the matching unsigned type for 1, 2 or 4 bytes.
        const int bytes = out.Type().BytesPerPixel();
        // Compares the partitions on voxels of inner cells only. The maximum with 0 keeps the -1
        // of walls from indexing the last cell. Labels are renumbered densely and counted in a
        // table, and the index is computed from voxel pairs, where a group of 4 gives 6 pairs. It
        // is 1 for equal partitions however the labels are numbered, and about 0 for chance
        // agreement. The majority list takes the most frequent label per cell.
        const telvtest::CommandResult r = telvtest::RunPython(R"(
import sys, numpy as np
d, bytes = sys.argv[1], int(sys.argv[2])
ours = np.fromfile(d + '/ours.raw', dtype={1: np.uint8, 2: np.uint16, 4: np.uint32}[bytes]).astype(np.int64)
cells = np.fromfile(d + '/cells.raw', dtype=np.int32).astype(np.int64)
inner = np.fromfile(d + '/inner.raw', dtype=np.uint8).astype(bool)
keep = (cells >= 0)
keep &= inner[np.maximum(cells, 0)]
a, b = cells[keep], ours[keep]
_, ai = np.unique(a, return_inverse=True)
_, bi = np.unique(b, return_inverse=True)
table = np.zeros((ai.max() + 1, bi.max() + 1))
np.add.at(table, (ai, bi), 1)
comb = lambda v: (v * (v - 1) / 2).sum()
sij, sa, sb, n = comb(table), comb(table.sum(1)), comb(table.sum(0)), comb(np.array([float(a.size)]))
expected = sa * sb / n
ari = (sij - expected) / (0.5 * (sa + sb) - expected)
# every inner cell gets its own label
majority = [np.bincount(bi[ai == k]).argmax() for k in range(ai.max() + 1)]
print(repr(ari), len(set(majority)), ai.max() + 1)
)",
                                                              {dir.Path(), std::to_string(bytes)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::istringstream in(r.output);
        double ari = 0;
        int distinct = 0, cells = 0;
        in >> ari >> distinct >> cells;
        EXPECT_GE(ari, 0.95) << method << " " << r.output;
        // A high index alone could hide two small cells merged into one. Equal numbers mean that
        // no two inner cells share their main label.
        EXPECT_EQ(distinct, cells) << method << " " << r.output;
        // The comparison above would also hold for 0 and 0, so at least one inner cell is
        // required.
        EXPECT_GT(cells, 0);
    }
}

// Tools are loaded along TELV_PLUGIN_PATH only: a prefix naming a folder on
// it is used, one naming any other folder is ignored.
TEST(CellReconstruction, PrefixResolvedAlongPluginPath) {
    const CSize size(24, 24, 24);
    std::vector<std::uint8_t> v(size.x * size.y * size.z, 0);
    for (std::int64_t i = 0; i < size.x * size.y * size.z; ++i) {
        const std::int64_t x = i % size.x, y = (i / size.x) % size.y, z = i / (size.x * size.y);
        // A ball around (12, 12, 12) with a strict comparison against 49: a voxel at distance 7 is
        // already outside, so (19, 12, 12) gives 0 and (18, 12, 12) gives 1.
        v[i] = (x - 12) * (x - 12) + (y - 12) * (y - 12) + (z - 12) * (z - 12) < 49 ? 1 : 0;
    }
    // A folder that holds the library, one that does not exist, and a Windows path. The expected
    // outcome is the same for the three, so an unusable prefix must neither stop the run nor
    // change its result.
    for (const std::string plugin :
         {std::string(TELV_LIB_DIR) + "/algpak_xelo", std::string("/nonexistent/dir/algpak_xelo"),
          std::string("C:\\elsewhere\\algpak_xelo.dll")}) {
        auto run = xelotest::CPluginRunner::ByName("algpak_xelo::OpenFoamCellReconstruction");
        run.SetImage(telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, v));
        // Init is called on the plug-in itself because the path in the "plugin" entry is what the
        // library prefix is taken from. The mode and the parameters are then set on the run's
        // data.
        run.Plugin().Init(nullptr, Map({{"plugin", new CValueString(plugin.c_str())}}));
        run.Data().SetEntry(CValue_Key("mode"), new CValueString("particles"));
        run.SetParameter("FilterOp", new CValueString("prefloodedwsh"));
        // Asking for the watershed image is what puts "onlywatershed" into the history checked
        // below.
        run.SetParameter("return", new CValueString("watershedimage"));
        ASSERT_TRUE(RunReporting(run)) << plugin << run.Errors();
        std::string history;
        CZarnHeaderTools::GetHistory(run.Output(), history);
        // The searched text ends at "<", so the number of regions is left open, while the method,
        // the default area threshold of 10 and the return choice are pinned.
        EXPECT_NE(history.find("ParticleSeparation(prefloodedwsh,areathreshold=10,onlywatershed)<"), std::string::npos)
            << history;
    }
}

}  // namespace
