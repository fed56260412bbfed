// The skeleton, medial-axis and bisector runs of the tools: skeletons keep
// every object's components and Euler number (scipy and scikit-image), the
// medial axis and the bisector are the library's, histories and value range,
// neighbourhood texts, and the look-up tables found beside the installed
// library and named through the tools' set-up map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "ZarnTransformation/LutFiles.h"
#include "ZarnTransformation/SkeletonCouprierZour.h"
#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "telvtest/TopologyCheck.h"

namespace skeletonrunstest {

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

// Tubes and blobs with a cavity and a handle, several objects.
std::unique_ptr<CImage> Shapes(const CSize& size) {
    // The ball is a hollow shell (distance above 2.0 and below 5.5), which gives the cavity. The
    // ring is a torus with centre circle radius 5 and tube radius 2.2, which gives the handle. In
    // the 28 x 26 x 18 box the ring's voxel (19, 19, 7) and the slab's voxel (19, 20, 6) touch
    // only across an edge, so the two are one object under 26 neighbours and two under 6. Moving a
    // shape or changing a radius can alter that.
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0});
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double bx = x - 7.0, by = y - 7.0, bz = z - 8.0;
                const double ball = std::sqrt(bx * bx + by * by + bz * bz);
                const double tx = x - 19.0, tz = z - 9.0;
                const double ring = std::hypot(std::hypot(tx, y - 14.0) - 5.0, tz);
                const bool slab = x >= 3 && x < 26 && y >= 20 && y < 24 && z >= 2 && z < 7;
                At<std::uint8_t>(*img, x, y, z) = ((ball < 5.5 && ball > 2.0) || ring < 2.2 || slab) ? 1 : 0;
            }
    return img;
}

std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

// The pixels as a byte string, one char per voxel, so that one value can be written as a raw file,
// compared with EXPECT_EQ and counted for ones.
std::string Raw(const CImage& img) {
    const auto p = Pixels<std::uint8_t>(img);
    return std::string(p.begin(), p.end());
}

// Keeps the process-wide table names of a test.
struct CLutNames {
    // Lut() hands out a reference to the name in use, so the constructor copies the two names and
    // the destructor assigns them back. That also happens when a failed ASSERT leaves the test
    // early.
    std::string ma = CExactMedialAxis::Lut(), bs = CExactBisector::Lut();
    ~CLutNames() {
        CExactMedialAxis::Lut() = ma;
        CExactBisector::Lut() = bs;
    }
};

}  // namespace

TEST(SkeletonRuns, SkeletonsKeepComponentsAndEulerNumbers) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    telvtest::StreamCapture quiet(std::cout);
    const CSize size(28, 26, 18);
    auto in = Shapes(size);
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("in.raw"), Raw(*in));
    std::vector<telvtest::TopologyRun> runs;
    // The first text goes to the tools, the second to the topology check and into the file names.
    // The long form "26-neighborhood" has to be accepted as well as the short one.
    const std::pair<const char*, const char*> cases[] = {{"N26", "26"}, {"N6", "6"}, {"26-neighborhood", "26"},
                                                         {"N14.1", "14.1"}};
    for (const auto& [nb, conn] : cases) {
        auto topol = zarn::RunTopologicalSkeleton(*in, nb, 1, 0.2f);
        auto eucl = zarn::RunEuclideanSkeleton(*in, nb, 1, 0.0f);
        ASSERT_TRUE(eucl);
        const std::string t = std::string("topol_") + conn + ".raw", e = std::string("eucl_") + conn + ".raw";
        telvtest::WriteFile(dir.File(t), Raw(*topol));
        telvtest::WriteFile(dir.File(e), Raw(*eucl));
        runs.push_back({size.x, size.y, size.z, "in.raw", t, conn, "", false});
        runs.push_back({size.x, size.y, size.z, "in.raw", e, conn, "", false});
        // An image returned unthinned would keep its components and Euler number and pass the
        // check below. Asking for less than half of the foreground voxels rules that out. Only the
        // topological skeleton is held to it.
        const std::string thin = Raw(*topol), full = Raw(*in);
        EXPECT_LT(std::count(thin.begin(), thin.end(), 1), std::count(full.begin(), full.end(), 1) / 2) << nb;
    }
    // The outputs are collected first and checked in one call, which reads them from the temporary
    // folder, so dir has to outlive it.
    const auto r = telvtest::CheckTopology(dir, runs);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(SkeletonRuns, MedialAxisAndBisectorAreTheLibrarys) {
    telvtest::StreamCapture quiet(std::cout);
    auto in = Shapes(CSize(28, 26, 18));
    CZarnHeaderTools::AddToHistory(*in, "loaded");
    CSkeletonCouprierZour skeleton;
    CImage sedt(IMAGE_GREY_32, in->Size());
    // The reference needs the squared distance map as a step of its own. It is computed once here
    // and serves the axis calls and the bisector call alike.
    skeleton.SquaredEdt(*in, sedt, static_cast<CProgressProxy&>(skeleton.Progress()));
    // The library takes the squared radius, so the sign is lost: -3 is passed as 9 and has to give
    // the axis of radius 3. The history keeps the number as it was given, "r=-3".
    for (std::int32_t r : {0, 2, -3}) {
        auto axis = zarn::RunExactMedialAxis(*in, r);
        CImage want(IMAGE_BINARY_FG, in->Size());
        CExactMedialAxis().ExactMedialAxis(skeleton.Progress(), sedt, want, std::uint64_t(r * r), "");
        EXPECT_EQ(Raw(*axis), Raw(want)) << r;
        EXPECT_EQ(History(*axis), "loaded medialaxis(exact,r=" + std::to_string(r) + ")");
    }
    auto angles = zarn::RunExactBisector(*in, 2, 0.5f);
    CImage want(IMAGE_GREY_F, in->Size());
    // The direct call has no radius argument, yet the tool's result for radius 2 has to equal it
    // pixel by pixel. The 2 shows up in the history text only.
    CExactBisector().ExactBisector(skeleton.Progress(), sedt, *in, want, 0.5f, "");
    EXPECT_EQ(Pixels<float>(*angles), Pixels<float>(want));
    EXPECT_EQ(History(*angles), "loaded Bisector(exact,r=2,a=0.5)");
    CValueVector range;
    ASSERT_TRUE(CZarnHeaderTools::GetMetaInfo(*angles, "MINMAX", range));
    EXPECT_EQ(range.Entry(CValue_Key(0), true)->Double(), 0.0);
    // The upper end is pi in double precision. The pixels are floats, and the float nearest to pi
    // is about 3.1415927410, so a range measured from the pixels could not pass: the stored range
    // is the nominal one, 0 to pi.
    EXPECT_EQ(range.Entry(CValue_Key(1), true)->Double(), 3.141592653589793);
    double maxDistance = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetMaxDistance(*angles, maxDistance));
    EXPECT_EQ(maxDistance, 3.141592653589793);
    // Two images of zeros would also compare equal above, so at least one angle has to differ from
    // zero.
    std::size_t nonZero = 0;
    for (float a : Pixels<float>(*angles)) nonZero += a != 0.0f;
    EXPECT_GT(nonZero, 0u);

    // The neighbourhood text goes into the history as the caller wrote it: "6-neighborhood" is not
    // shortened to "N6". An angle of 0.0f is written as "0".
    EXPECT_EQ(History(*zarn::RunTopologicalSkeleton(*in, "N26", 2, 0.5f)), "loaded skeleton(topol,N26,r=2,a=0.5)");
    EXPECT_EQ(History(*zarn::RunEuclideanSkeleton(*in, "6-neighborhood", 0, 0.0f)),
              "loaded skeleton(euclidean,6-neighborhood,r=0,a=0)");
}

TEST(SkeletonRuns, NeighborhoodTexts) {
    telvtest::StreamCapture quiet(std::cout);
    auto in = Shapes(CSize(12, 12, 12));
    std::vector<telvtest::ExCase> cases;
    const std::pair<const char*, const char*> texts[] = {
        {"N6fwd", "Invalid neighborhood N6fwd, only full neighborhoods supported."},
        {"N8", "Image and neighborhood dimension do not match: 3 vs 2."},
        {"N14_1", "Invalid neighborhood N14_1."},
        {"", "Invalid neighborhood ."},
    };
    for (const auto& [text, what] : texts) {
        // The lambdas run only in ExpectExceptionTable, after this loop has ended, so each holds
        // its own copy of the text. The image is captured by reference and lives until the end of
        // the test.
        const std::string t = text;
        cases.push_back({std::string("topological ") + text, [&in, t] { zarn::RunTopologicalSkeleton(*in, t, 0, 0.0f); },
                         {telvtest::ExKind::Generic, what}});
        cases.push_back({std::string("euclidean ") + text, [&in, t] { zarn::RunEuclideanSkeleton(*in, t, 0, 0.0f); },
                         {telvtest::ExKind::Generic, what}});
    }
    // "N26" is a valid text, so the refusal here can only come from the image having two
    // dimensions.
    auto plane = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(8, 8), {0, 1});
    cases.push_back({"plane", [&] { zarn::RunTopologicalSkeleton(*plane, "N26", 0, 0.0f); },
                     {telvtest::ExKind::Generic, "Image dimension is not 3, dimension 2 is not supported."}});
    telvtest::ExpectExceptionTable(cases);
}

TEST(SkeletonRuns, LookUpTablesLieBesideTheLibrary) {
    telvtest::StreamCapture quiet(std::cout);
    // Declared first and so destroyed last: the table names are put back after the temporary
    // folders and the environment variable have gone.
    CLutNames keep;
    // No user data directory to fall back on: the tables must be the installed ones.
    telvtest::TempDir data;
    telvtest::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    EXPECT_EQ(CExactMedialAxis::Lut(), "malut.lut");
    EXPECT_EQ(CExactBisector::Lut(), "bslut.lut");
    EXPECT_EQ(Impl::LutPathForReading("malut.lut"), std::string(TELV_LIB_DIR) + "/malut.lut");
    EXPECT_EQ(Impl::LutPathForReading("bslut.lut"), std::string(TELV_LIB_DIR) + "/bslut.lut");
    // A ball of radius 30 needs squared distances up to 900.
    auto ball = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(64, 64, 64), {0});
    // The comparison is strict, so (62, 32, 32) with 30 * 30 = 900 is background. No background
    // voxel is nearer to the centre, whose squared distance is therefore exactly 900. The ball
    // spans 3 to 61 on each axis and stays clear of the image border.
    for (std::int64_t z = 0; z < 64; ++z)
        for (std::int64_t y = 0; y < 64; ++y)
            for (std::int64_t x = 0; x < 64; ++x)
                At<std::uint8_t>(*ball, x, y, z) = (x - 32) * (x - 32) + (y - 32) * (y - 32) + (z - 32) * (z - 32) < 900;
    auto axis = zarn::RunExactMedialAxis(*ball, 0);
    EXPECT_EQ(At<std::uint8_t>(*axis, 32, 32, 32), 1);
    EXPECT_NO_THROW(zarn::RunExactBisector(*ball, 0, 0.0f));

    // Names from the set-up map: only texts naming existing files, only the tool's own tables.
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("other.lut"), "0\n");
    CValueMap map;
    // The malut file does not exist, so its name is ignored although its flag is set. The bslut
    // file exists, but the third argument is false, so that name is left alone until the call with
    // both flags set.
    map.SetEntry(CValue_Key("malut"), new CValueString(dir.File("missing.lut").c_str()));
    map.SetEntry(CValue_Key("bslut"), new CValueString(dir.File("other.lut").c_str()));
    zarn::TakeLookUpTableNames(map, true, false);
    EXPECT_EQ(CExactMedialAxis::Lut(), "malut.lut");
    EXPECT_EQ(CExactBisector::Lut(), "bslut.lut");
    zarn::TakeLookUpTableNames(map, true, true);
    EXPECT_EQ(CExactBisector::Lut(), dir.File("other.lut"));
    // The entry is now a number instead of a text. It is passed over without an error and the name
    // stays as it was.
    map.SetEntry(CValue_Key("malut"), new CValueLong(3));
    zarn::TakeLookUpTableNames(map, true, true);
    EXPECT_EQ(CExactMedialAxis::Lut(), "malut.lut");
    map.SetEntry(CValue_Key("malut"), new CValueString(dir.File("other.lut").c_str()));
    zarn::TakeLookUpTableNames(map, true, false);
    EXPECT_EQ(CExactMedialAxis::Lut(), dir.File("other.lut"));
    // A relative name is looked up where the library looks for it, never in the working folder.
    CExactMedialAxis::Lut() = "malut.lut";
    // The bisector's table serves here only as a file known to lie in the library folder. No run
    // follows, so its contents do not matter.
    map.SetEntry(CValue_Key("malut"), new CValueString("bslut.lut"));
    zarn::TakeLookUpTableNames(map, true, false);
    EXPECT_EQ(CExactMedialAxis::Lut(), "bslut.lut");
    // A table that cannot be read fails the run with the library's text.
    CExactMedialAxis::Lut() = dir.File("missing.lut");
    // The missing name was assigned straight to Lut(), since TakeLookUpTableNames would have
    // ignored it. The error therefore arises only when the run loads the table.
    EXPECT_EQ(telvtest::WhatOf([&] { zarn::RunExactMedialAxis(*ball, 0); }),
              "ExactMedialAxis(): Error loading lookup table from '" + dir.File("missing.lut") + "'");
}

}  // namespace skeletonrunstest
