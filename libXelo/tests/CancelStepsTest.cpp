// Compiled as its own translation unit, not in a batch of test files: it
// includes Utils/EEdgeTreatment.h, whose enEdgeTreatment the point-process
// header Modelling/EdgeTreatment.h defines otherwise.
// The long algorithms report their steps to a progress sink and stop at the
// next step once it asks them to: the watershed, the neighbourhood filters
// (row by row and separable), the skeleton, the quasi-flat zones, the
// subfield features, the object features, the geometric tortuosity, the
// co-occurrence matrices, the Fourier transforms (transform, power
// spectrum, autocovariance), the discrete (chamfer) distances, both the
// chessboard core and the raster passes, and the geodesic reconstruction
// with the tools built on it (hole filling, regional maxima, h-maxima, the
// ultimate eroded set). Each runs on a small volume once to its end (every
// step reported, then Finish) and once with a sink
// that cancels after the first step (it ends with the run's cancel at the
// second step and never finishes). A run whose check was left out would go
// on to its end here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Xelo/Algorithm/FFT/Fft3d.h"
#include "Xelo/Algorithm/Filter/FilterOperationVisitors.h"
#include "Xelo/Algorithm/Filter/FilterOperations.h"
#include "Xelo/Algorithm/Geodesic/DiscreteDistanceTransformation.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Algorithm/Geodesic/Reconstruction.h"
#include "Xelo/Algorithm/Labeling/LabelQuasiFlatZones.h"
#include "Xelo/Algorithm/Measurement/FieldFeatures.h"
#include "Xelo/Algorithm/Measurement/GeometricTortuosity.h"
#include "Xelo/Algorithm/Measurement/ObjectFeatures.h"
#include "Xelo/Algorithm/Measurement/SubfieldFeatures.h"
#include "Xelo/Algorithm/Segmentation/Watershed.h"
#include "Xelo/Algorithm/Transformation/Skeleton.h"
#include "Xelo/Utils/Cooccurrence.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"

using namespace TELV;

namespace {

const CSize c_size(24, 18, 12);

// Grey ramps whose levels all occur; slabs of foreground across x and z;
// a label per slab.
std::unique_ptr<CImage> Grey() {
    auto img = std::make_unique<CImage>(IMAGE_GREY_8, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x)
                telvtest::At<std::uint8_t>(*img, x, y, z) = static_cast<std::uint8_t>((x * 11 + y * 5 + z * 3) & 0xff);
    return img;
}

std::unique_ptr<CImage> Slabs(const IImage::CType& type, bool labelled) {
    auto img = std::make_unique<CImage>(type, c_size);
    for (std::int64_t z = 0; z < c_size.z; ++z)
        for (std::int64_t y = 0; y < c_size.y; ++y)
            for (std::int64_t x = 0; x < c_size.x; ++x) {
                const bool on = x % 6 != 0 && y % 6 != 0 && y > 0 && z > 0 && z < c_size.z - 1;
                telvtest::At<std::uint8_t>(*img, x, y, z) =
                    !on ? 0 : static_cast<std::uint8_t>(labelled ? 1 + x / 6 + 4 * (y / 6) : 1);
            }
    if (labelled) CZarnHeaderTools::SetNumberOfLabels(*img, 13);
    return img;
}

struct StRun {
    const char* name;
    std::function<void(IProgress*)> run;
};

std::vector<StRun> Runs() {
    return {
        {"watershed", [](IProgress* p) {
             auto in = Grey();
             CImage labels(IMAGE_GREY_32, c_size);
             Xelo::CWatershed<Xelo::CNeighborhood3dDiffN6> ws;
             ws.SetProgress(p);
             Xelo::CAreaConstraint area;
             area.n = 4;
             ws.DoWatershed<std::uint8_t>(labels, *in, area);
         }},
        {"mean filter, row by row", [](IProgress* p) {
             auto img = Grey();
             Xelo::CFilterOperations::NonSeparableFiltering(
                 *img, Xelo::CNonSeparableFilteringMeanFilter<std::uint8_t>(3, Xelo::Reflective), p);
         }},
        {"median filter", [](IProgress* p) {
             auto img = Grey();
             Xelo::CFilterOperations::NonSeparableFiltering(
                 *img, Xelo::CNonSeparableFilteringMedianFilter<std::uint8_t>(5, Xelo::Reflective), p);
         }},
        {"mean filter, separable", [](IProgress* p) {
             auto img = Grey();
             Xelo::CFilterOperations::SeparableFiltering(
                 *img, Xelo::CSeparableFilteringMeanFilter<std::uint8_t>(7, Xelo::Reflective), p);
         }},
        {"skeleton", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_BINARY_FG, c_size);
             Xelo::CSkeleton skeleton;
             skeleton.SetProgress(p);
             skeleton.Thin(out, *in, 9, false, 1);
         }},
        {"quasi-flat zones", [](IProgress* p) {
             auto in = Grey();
             CImage labels(IMAGE_GREY_32, c_size);
             Xelo::CLabelQuasiFlatZones<Xelo::CNeighborhood3dDiffN6> zones;
             zones.SetProgress(p);
             zones.DoLabeling(labels, *in, 2.0);
         }},
        {"subfield features", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             Xelo::CSubfieldFeatures subfields(std::int64_t(4), std::int64_t(4));
             subfields.Calculate(*in, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, p);
         }},
        {"object features", [](IProgress* p) {
             auto labels = Slabs(IMAGE_GREY_8, true);
             Xelo::CObjectFeatures::Calculate(*labels, false, false, 3, p);
         }},
        {"reconstruction by dilation", [](IProgress* p) {
             auto mask = Grey();
             // A marker of a single seed below the mask.
             CImage marker(IMAGE_GREY_8, c_size);
             for (std::int64_t z = 0; z < c_size.z; ++z)
                 for (std::int64_t y = 0; y < c_size.y; ++y)
                     for (std::int64_t x = 0; x < c_size.x; ++x) telvtest::At<std::uint8_t>(marker, x, y, z) = 0;
             telvtest::At<std::uint8_t>(marker, 1, 1, 1) = telvtest::At<std::uint8_t>(*mask, 1, 1, 1);
             CImage out(IMAGE_GREY_8, c_size);
             Xelo::CReconstructionByDilatation<Xelo::CNeighborhood3dDiffN26>::DoReconstruction<std::uint8_t>(
                 out, marker, *mask, p);
         }},
        {"fill holes", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_BINARY_FG, c_size);
             Xelo::CRegionalExtrema<Xelo::CNeighborhood3dDiffN6>::FillHoles<std::uint8_t>(out, *in, p);
         }},
        {"regional maxima", [](IProgress* p) {
             auto in = Grey();
             CImage out(IMAGE_BINARY_FG, c_size);
             Xelo::CRegionalExtrema<Xelo::CNeighborhood3dDiffN26>::GetRegionalMaxima<std::uint8_t>(out, *in, p);
         }},
        {"h-maxima", [](IProgress* p) {
             auto in = Grey();
             CImage out(IMAGE_GREY_8, c_size);
             using H = Xelo::CHExtrema<Xelo::CNeighborhood3dDiffN14_1>;
             if (p) H::GetHMaxima<std::uint8_t>(out, *in, 3, *p);
             else H::GetHMaxima<std::uint8_t>(out, *in, 3);
         }},
        {"ultimate eroded set", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_BINARY_FG, c_size);
             Xelo::CDiscreteDistanceTransformation<Xelo::CNeighborhood3dDiffN6>::UltimateErodedSet(out, *in, p);
         }},
        {"ultimate eroded set, chessboard distances", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_BINARY_FG, c_size);
             Xelo::CDiscreteDistanceTransformation<Xelo::CNeighborhood3dDiffN26>::UltimateErodedSet(out, *in, p);
         }},
        {"chamfer distance, chessboard", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_GREY_16, c_size);
             Xelo::CDiscreteDistanceTransformation<Xelo::CNeighborhood3dDiffN26>::DoTransform(out, *in, true, p);
         }},
        {"chamfer distance, city block", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_GREY_16, c_size);
             Xelo::CDiscreteDistanceTransformation<Xelo::CNeighborhood3dDiffN6>::DoTransform(out, *in, false, p);
         }},
        {"geometric tortuosity", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             Xelo::CGeometricTortuosity tortuosity;
             tortuosity.SetProgress(p);
             CValueMap result;
             tortuosity.CGetTortuosityData(*in, Xelo::CTriple<int>(3, 4, 5), result);
         }},
        {"co-occurrence", [](IProgress* p) {
             auto in = Grey();
             CImage* raw = nullptr;
             try {
                 Xelo::CCooccurrence(raw, *in, false, p);
             } catch (...) {
                 delete raw;
                 throw;
             }
             delete raw;
         }},
        {"Fourier transform", [](IProgress* p) {
             auto in = Grey();
             CImage out(IMAGE_COMPLEX_F, c_size);
             const Xelo::CFftProgressScope scope(p);
             Xelo::CFastFourierTransformation::Fft3d(*in, out);
         }},
        {"power spectrum", [](IProgress* p) {
             auto in = Grey();
             CImage out(IMAGE_GREY_F, c_size);
             const Xelo::CFftProgressScope scope(p);
             Xelo::CFastFourierTransformation::PowerSpectrum3d(out, *in);
         }},
        {"autocovariance", [](IProgress* p) {
             auto in = Slabs(IMAGE_BINARY_FG, false);
             CImage out(IMAGE_GREY_F, c_size);
             const Xelo::CFftProgressScope scope(p);
             Xelo::CFastFourierTransformation::Autocovariance3d(out, *in);
         }},
    };
}

TEST(CancelSteps, EveryStepIsReportedAndACancelStopsAtTheNextOne) {
    for (const StRun& r : Runs()) {
        SCOPED_TRACE(r.name);
        telvtest::RecordingProgress whole;
        ASSERT_NO_THROW(r.run(&whole));
        ASSERT_GE(whole.Count("Start"), 1);
        EXPECT_EQ(whole.Ops().back(), "Finish");
        // The last piece of work reports every one of its steps.
        EXPECT_EQ(whole.StepsDone(), whole.Total());
        EXPECT_GT(whole.Count("Step"), 2);

        telvtest::RecordingProgress cancelled;
        cancelled.CancelAfter(1);
        try {
            r.run(&cancelled);
            ADD_FAILURE() << "the run went on to its end";
        } catch (const TELV::CException& e) {
            EXPECT_NE(std::string(e.what()).find("The run was cancelled."), std::string::npos) << e.what();
        }
        EXPECT_EQ(cancelled.Count("Step"), 2) << "the run did not stop at the step after the cancel";
        EXPECT_EQ(cancelled.Count("Finish"), 0);
        // A sink that is cancelled from the start stops the run before its
        // first step.
        telvtest::RecordingProgress at_once;
        at_once.SetCanceled(true);
        EXPECT_THROW(r.run(&at_once), TELV::CException);
        EXPECT_EQ(at_once.Count("Step"), 0);
    }
}

// Without a sink the algorithms run as before (nothing to report to, never
// cancelled).
TEST(CancelSteps, WithoutASinkTheRunsEnd) {
    for (const StRun& r : Runs()) {
        SCOPED_TRACE(r.name);
        EXPECT_NO_THROW(r.run(nullptr));
    }
}

}  // namespace

namespace {

// The tortuosity's propagation reports a step per 65536 cells it settles: on
// a volume of pores only (163840 cells, every one reached) each axis reports
// its 40 setup slices, the propagation's two blocks and the statistics, one
// call each; a cancel seen after the setup stops the run in the propagation.
TEST(CancelSteps, TheTortuosityPropagationReportsItsBlocks) {
    const CSize size(64, 64, 40);
    auto pores = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) telvtest::At<std::uint8_t>(*pores, x, y, z) = 1;
    Xelo::CGeometricTortuosity tortuosity;
    telvtest::RecordingProgress whole;
    tortuosity.SetProgress(&whole);
    CValueMap result;
    tortuosity.CGetTortuosityData(*pores, Xelo::CTriple<int>(3, 4, 5), result);
    EXPECT_EQ(whole.Count("Start"), 3);
    EXPECT_EQ(whole.Count("Step"), 3 * (40 + 2 + 1));
    EXPECT_EQ(whole.Total(), 40 + 2 + 1);
    EXPECT_EQ(whole.StepsDone(), whole.Total());

    telvtest::RecordingProgress cancelled;
    cancelled.CancelAfter(40);
    tortuosity.SetProgress(&cancelled);
    CValueMap partial;
    EXPECT_THROW(tortuosity.CGetTortuosityData(*pores, Xelo::CTriple<int>(3, 4, 5), partial), TELV::CException);
    EXPECT_EQ(cancelled.Count("Step"), 41);
    EXPECT_EQ(cancelled.Count("Finish"), 0);
    EXPECT_EQ(partial.Size(), 0u);
}

// The skeleton asks once per x slice of the copy into its work image (a
// block of 64 slices asked before the block; a second or so on a volume of
// 100 MB), before every x slice of each sweep's scan and at its start and
// end; cancelled at each question in turn it stops there, reports
// nothing after it and leaves the output as it was.
TEST(CancelSteps, TheSkeletonAsksInEveryPhaseAndStopsAtEveryQuestion) {
    auto in = Slabs(IMAGE_BINARY_FG, false);
    Xelo::CSkeleton skeleton;
    telvtest::RecordingProgress whole;
    skeleton.SetProgress(&whole);
    CImage out(IMAGE_BINARY_FG, c_size);
    skeleton.Thin(out, *in, 9, false, 1);
    const int sweeps = whole.Count("Start");
    ASSERT_GE(sweeps, 2);
    // Fewer than 65536 candidates a sweep: no question among them.
    const int checks = whole.Checks();
    EXPECT_GE(checks, c_size.x + sweeps * (c_size.x + 2)) << "a phase asks less than once per slice";
    EXPECT_LE(checks, c_size.x + sweeps * (c_size.x + 2));
    std::vector<std::uint8_t> sentinel;
    bool thrown = false;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) {
            for (std::int64_t z = 0; z < c_size.z; ++z)
                for (std::int64_t y = 0; y < c_size.y; ++y)
                    for (std::int64_t x = 0; x < c_size.x; ++x) telvtest::At<std::uint8_t>(out, x, y, z) = 7;
            sentinel = telvtest::Pixels<std::uint8_t>(out);
            skeleton.SetProgress(&sink);
            thrown = false;
            try {
                skeleton.Thin(out, *in, 9, false, 1);
            } catch (const TELV::CException&) {
                thrown = true;
            }
        },
        [&](telvtest::RecordingProgress& sink, int n) {
            EXPECT_TRUE(thrown) << "a cancelled run ended normally";
            EXPECT_EQ(sink.Checks(), n) << "the run went on after the question that stopped it";
            EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel());
            EXPECT_EQ(telvtest::Pixels<std::uint8_t>(out), sentinel) << "a cancelled run wrote its output";
        });
    EXPECT_EQ(cancelled, checks);
}

// Every phase of the tortuosity asks once per z slice: the marker's setup,
// the distance image's setup (its step) and the write-back of the distances,
// so an axis asks at least three times per slice; no more than a slice's
// work and the blocks of the propagation lie between two questions (at most
// three per slice, the blocks, the statistics and the start). Cancelled at
// each question in turn, the run stops there: nothing is reported after it,
// no axis is half stored.
TEST(CancelSteps, TheTortuosityAsksInEveryPhaseAndStopsAtEveryQuestion) {
    auto in = Slabs(IMAGE_BINARY_FG, false);
    Xelo::CGeometricTortuosity tortuosity;
    telvtest::RecordingProgress whole;
    tortuosity.SetProgress(&whole);
    CValueMap result;
    tortuosity.CGetTortuosityData(*in, Xelo::CTriple<int>(3, 4, 5), result);
    // Fewer than 65536 pores: no block of the propagation.
    const int checks = whole.Checks();
    EXPECT_GE(checks, 3 * 3 * c_size.z);
    EXPECT_LE(checks, 3 * (3 * c_size.z + 2));
    EXPECT_EQ(result.Size(), 3u);
    std::unique_ptr<CValueMap> partial;
    bool thrown = false;
    const int cancelled = telvtest::CancelAtEveryCheck(
        [&](telvtest::RecordingProgress& sink) {
            tortuosity.SetProgress(&sink);
            partial = std::make_unique<CValueMap>();
            thrown = false;
            try {
                tortuosity.CGetTortuosityData(*in, Xelo::CTriple<int>(3, 4, 5), *partial);
            } catch (const TELV::CException&) {
                thrown = true;
            }
        },
        [&](telvtest::RecordingProgress& sink, int n) {
            EXPECT_TRUE(thrown) << "a cancelled run ended normally";
            EXPECT_EQ(sink.Checks(), n) << "the run went on after the question that stopped it";
            EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel());
            EXPECT_EQ(sink.Count("Finish"), 0);
            // The axes measured before the cancelled one, each whole.
            EXPECT_LT(partial->Size(), 3u);
        });
    EXPECT_EQ(cancelled, checks);
}

}  // namespace

namespace {

// A 16-bit median selects from the whole window for every pixel: a window of
// 99^3 values is checked for cancel after each pixel of a row, not only at
// the row's end. Cancelled at the first check inside the first row, the run
// stops after that row's first pixel, with every other pixel as it was; not
// cancelled, these 2560 pixels would take several seconds.
TEST(CancelSteps, ALargeMedianWindowIsCheckedWithinItsRows) {
    const CSize size(40, 8, 8);
    auto img = std::make_unique<CImage>(IMAGE_GREY_16, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                telvtest::At<std::uint16_t>(*img, x, y, z) = static_cast<std::uint16_t>(x * 977 + y * 131 + z * 17);
    const std::vector<std::uint16_t> before = telvtest::Pixels<std::uint16_t>(*img);
    telvtest::RecordingProgress cancelled;
    cancelled.CancelAfterChecks(1);  // the first check is the one before the run
    const auto start = std::chrono::steady_clock::now();
    try {
        Xelo::CFilterOperations::NonSeparableFiltering(
            *img, Xelo::CNonSeparableFilteringMedianFilter<std::uint16_t>(99, Xelo::Reflective), &cancelled);
        ADD_FAILURE() << "the run went on to its end";
    } catch (const TELV::CException& e) {
        EXPECT_NE(std::string(e.what()).find("The run was cancelled."), std::string::npos) << e.what();
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 2000);
    EXPECT_EQ(cancelled.Count("Step"), 0) << "the first row was filtered to its end";
    EXPECT_EQ(cancelled.Count("Finish"), 0);
    const std::vector<std::uint16_t> after = telvtest::Pixels<std::uint16_t>(*img);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 1; i < after.size(); ++i) ASSERT_EQ(after[i], before[i]) << "pixel " << i;
}

// Every row of the non-separable filters is a step: the bar moves while a
// large window works through a slice.
TEST(CancelSteps, TheNonSeparableFiltersStepPerRow) {
    auto img = Grey();
    telvtest::RecordingProgress rec;
    Xelo::CFilterOperations::NonSeparableFiltering(
        *img, Xelo::CNonSeparableFilteringMedianFilter<std::uint8_t>(3, Xelo::Reflective), &rec);
    EXPECT_EQ(rec.Total(), c_size.y * c_size.z);
    EXPECT_EQ(rec.Count("Step"), c_size.y * c_size.z);
    EXPECT_EQ(rec.Ops().back(), "Finish");
}

// The subfield features step (and ask) once per box: a row of big boxes is
// a good part of the run. Boxes of 4 voxels on 24 x 18 x 12: 6 x 4 x 3.
TEST(CancelSteps, TheSubfieldFeaturesStepPerBox) {
    auto in = Slabs(IMAGE_BINARY_FG, false);
    Xelo::CSubfieldFeatures subfields(std::int64_t(4), std::int64_t(4));
    telvtest::RecordingProgress rec;
    subfields.Calculate(*in, Xelo::CFieldFeaturesCalculator::s_nStdNeighborhoodId, &rec);
    EXPECT_EQ(rec.Count("Step"), 6 * 4 * 3);
    EXPECT_EQ(rec.StepsDone(), rec.Total());
}

}  // namespace

namespace {

// The Fourier transforms write their results in the steps they report: the
// writing after the sweeps (the complex spectrum and its mirrored half, the
// spectra, the inverse, the covariance) is a step per slice, counted in the
// total. An uncancelled run asks once before its first step and once after
// every step, and between two questions no more than one slice of the result
// changes; cancelled after each of its questions in turn, the run throws at
// the next one and the result is what it was there.
struct StFftRun {
    const char* name;
    const IImage::CType* type;
    std::function<void(const CImage& input, CImage& out)> run;
};

TEST(CancelSteps, TheFourierTransformsAskWhileTheyWriteTheResult) {
    const CSize size(10, 7, 5);
    auto grey = std::make_unique<CImage>(IMAGE_GREY_8, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                telvtest::At<std::uint8_t>(*grey, x, y, z) = static_cast<std::uint8_t>((x * 11 + y * 5 + z * 3) & 0xff);
    CImage spectrum(IMAGE_COMPLEX_F, size);
    Xelo::CFastFourierTransformation::Fft3d(*grey, spectrum);
    using F = Xelo::CFastFourierTransformation;
    const StFftRun runs[] = {
        {"Fourier transform", &IMAGE_COMPLEX_F, [&](const CImage&, CImage& out) { F::Fft3d(*grey, out); }},
        {"power spectrum", &IMAGE_GREY_F, [&](const CImage&, CImage& out) { F::PowerSpectrum3d(out, *grey); }},
        {"log magnitude", &IMAGE_GREY_F, [&](const CImage&, CImage& out) { F::LogMagnitude3d(out, *grey); }},
        {"inverse transform", &IMAGE_GREY_F, [&](const CImage&, CImage& out) { F::InverseFft3d(spectrum, out); }},
        {"autocovariance", &IMAGE_GREY_F, [&](const CImage&, CImage& out) { F::Autocovariance3d(out, *grey); }},
    };
    auto bytes = [](const CImage& image) {
        const unsigned char* p = const_cast<CImage&>(image).Buffer().Ptr();
        return std::vector<unsigned char>(p, p + const_cast<CImage&>(image).Buffer().Size());
    };
    const std::size_t pixel = sizeof(float), slice = static_cast<std::size_t>(size.x * size.y);
    for (const StFftRun& r : runs) {
        SCOPED_TRACE(r.name);
        CImage out(*r.type, size);
        const std::size_t sample = *r.type == IMAGE_COMPLEX_F ? 2 * pixel : pixel;
        auto clear = [&] { out.Buffer().Set(0xA5); };
        // Samples that differ between two snapshots.
        auto changed = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
            std::size_t n = 0;
            for (std::size_t i = 0; i < a.size(); i += sample) n += std::memcmp(&a[i], &b[i], sample) != 0;
            return n;
        };
        telvtest::RecordingProgress all;
        std::vector<unsigned char> last;
        std::size_t most = 0;
        all.OnCheck([&](int) {
            std::vector<unsigned char> now = bytes(out);
            if (!last.empty()) most = std::max(most, changed(last, now));
            last = std::move(now);
        });
        clear();
        last.clear();
        {
            const Xelo::CFftProgressScope scope(&all);
            r.run(*grey, out);
        }
        const std::vector<unsigned char> whole = bytes(out);
        EXPECT_EQ(changed(last, whole), 0u) << "the result was written after the last question";
        EXPECT_LE(most, slice) << "more than a slice of the result written between two questions";
        ASSERT_EQ(all.Count("Start"), 1);
        EXPECT_EQ(all.StepsDone(), all.Total());
        EXPECT_EQ(all.Checks(), all.Count("Step") + 1);
        EXPECT_EQ(all.Ops().back(), "Finish");

        std::vector<unsigned char> atCancel;
        std::string what;
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink, int n) {
                atCancel.clear();
                sink.OnCheck([&](int k) {
                    if (k == n) atCancel = bytes(out);
                });
                clear();
                what = "a cancelled run ended normally";
                try {
                    const Xelo::CFftProgressScope scope(&sink);
                    r.run(*grey, out);
                } catch (const TELV::CException& e) {
                    what = e.what();
                }
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                EXPECT_NE(what.find("The run was cancelled."), std::string::npos) << what;
                EXPECT_EQ(sink.Checks(), n);
                EXPECT_EQ(sink.Count("Finish"), 0);
                EXPECT_TRUE(bytes(out) == atCancel) << "work done after the question that answered the cancel";
            });
        EXPECT_EQ(cancelled, all.Checks());
    }
}

}  // namespace
