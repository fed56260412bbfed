// The Voronoi distance-transform tool against the transform alone (the tool's
// working copy, cylinder masks, attributes and range walk are its overhead),
// with and without a recorded cylinder, and scipy's distance_transform_edt of
// the same 256^3 volume.
#include <iostream>
#include <memory>
#include <sstream>

#include "korlib2image/Image/CImage.h"
#include "telvtest/PeerBench.h"
#include "ZarnTransformation/EdtVoronoi.h"
#include "ZarnUtils/CylinderMask.h"
#include "algpak_zarnlib/ThresholdsDistances/Tools/VoronoiEdtPlugin.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValue_Path.h"

using namespace TELV;

namespace {

// thresholds_distances_peers.py: its seconds.
const telvbench::CVolumePeer c_peers{"zarn-td-bench", ZARN_TD_BENCH_DIR "/thresholds_distances_peers.py"};

// Holds one size at a time and rebuilds when n changes, so a reference should not be kept across a
// call with a different size. At equal n the transform, the tool and scipy get identical bytes.
const std::vector<std::uint8_t>& Sparse(std::int64_t n) {
    static std::int64_t made = 0;
    static std::vector<std::uint8_t> v;
    if (made != n) {
        v = telvbench::SparseBinary(n, 200);
        made = n;
    }
    return v;
}

struct CQuiet {
    std::ostringstream sink;
    // Depends on sink being constructed already, so the order of these two members matters.
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~CQuiet() { std::cout.rdbuf(old); }
};

// The transform alone, on the input as the tool hands it over: with the
// cylinder, the volume already holds the measured phase outside it.
void Edt(benchmark::State& state, bool cylinder) {
    const std::int64_t n = state.range(0);
    CImage in(IMAGE_BINARY_FG, CSize(n, n, n));
    telvbench::Load(in, Sparse(n));
    // The masking is done once, before timing, so this row shows the bare transform on an input
    // that is already masked. The parameters have to be set before the mask is applied.
    if (cylinder) {
        CCylinderMask mask;
        mask.SetCylinderParameters(in, CString("Z"), n / 2.0, n / 2.0, n / 2.0);
        mask.MaskImageWithMetaInfoCylinder(in, 1.0);
    }
    CImage out(IMAGE_GREY_F, CSize(n, n, n));
    CQuiet quiet;
    // Input and output are reused over the passes; only the transform object is new each time.
    for (auto _ : state) CEdtVoronoi().CalculateDistanceMap(out, in, true, true, false, false);
}

void BM_EdtVoronoi(benchmark::State& state) { Edt(state, false); }
void BM_EdtVoronoiCylinder(benchmark::State& state) { Edt(state, true); }

// Feeds the tool through the value tree it reads its input from, then times GetData. The image,
// document, data and tool are declared in the order in which they refer to each other. Destruction
// runs the other way round, so nothing that is pointed to goes away before its user.
void Tool(benchmark::State& state, bool cylinder) {
    const std::int64_t n = state.range(0);
    auto in = std::make_unique<CImage>(IMAGE_BINARY_FG, CSize(n, n, n));
    telvbench::Load(*in, Sparse(n));
    // The mask object is a temporary, gone at the end of this statement, so whatever the tool is
    // to find must have been recorded on the image. Unlike in Edt, no call to apply the mask is
    // made here.
    if (cylinder) CCylinderMask().SetCylinderParameters(*in, CString("Z"), n / 2.0, n / 2.0, n / 2.0);
    CValueMap document;
    // The pointer is taken with get(), so the unique_ptr remains the owner of the image.
    document.SetEntry(CValue_Key("content"), new CValuePointer<CImage>(in.get()));
    CValueMap data;
    data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&document));
    data.SetEntry(CValue_Path("parameters/ComputeOn"), new CValueString("foreground"));
    CVoronoiEdtPlugin tool;
    // Called once outside the loop, so handing over the parameters is not part of the measured
    // time.
    tool.UpdateParameters(data);
    CQuiet quiet;
    for (auto _ : state) {
        CValueMap result;
        tool.GetData(result);
        // The resulting document is freed by the caller, inside the timed loop. Without this each
        // further pass would leave another one in memory. It has to happen while result still
        // exists, since the pointer is looked up there.
        delete UnwrapPointer<CValueMap>(result.Entry(CValue_Path("output/documents/add/0")));
    }
}

void BM_VoronoiTool(benchmark::State& state) { Tool(state, false); }
void BM_VoronoiToolCylinder(benchmark::State& state) { Tool(state, true); }
void BM_ScipyEdt(benchmark::State& state) { c_peers.Time(state, "edt3", Sparse(state.range(0)), state.range(0), ""); }

}  // namespace

// All five rows use 256, so their times can be compared directly: tool minus transform gives the
// tool's overhead, once without and once with the cylinder.
BENCHMARK(BM_EdtVoronoi)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdtVoronoiCylinder)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoronoiTool)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoronoiToolCylinder)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScipyEdt)->Arg(256)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
