// The exact medial axis: its table generation (the file for Rmax 8 byte for
// byte, the weightings for Rmax 50, the bounds), the table reader's checks,
// where relative table names go, the axis against a numpy brute force of ball
// containment, the map form, progress and every refusal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "korlib2image/Image/CVirtualImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace medialaxistest {

using namespace TELV;
using telvtest::At;

namespace {

// Keeps the class-wide table name of a test to itself.
struct CLutNameGuard {
    // Writing a table also changes the class-wide name, so a test that builds one holds this guard
    // from its first line. Declared before the temporary directory, the guard is destroyed after
    // it, and the old name comes back even when an ASSERT leaves the test early.
    std::string saved = CExactMedialAxis::Lut();
    ~CLutNameGuard() { CExactMedialAxis::Lut() = saved; }
};

// Each entry gets its own newline, so an empty string stands for a blank line and a trailing ""
// makes the text end with a blank line.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The squared distance map of a binary volume given by a predicate.
template <class F>
std::unique_ptr<CImage> Sedt(const CSize& size, F inside, std::unique_ptr<CImage>* binaryOut = nullptr) {
    // The predicate is called once per voxel, x fastest, and its result is stored as 0 or 1. The
    // distance map comes from this volume alone, so a test's expected values follow from its
    // predicate.
    auto bin = std::make_unique<CImage>(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) At<std::uint8_t>(*bin, x, y, z) = inside(x, y, z) ? 1 : 0;
    auto sedt = std::make_unique<CImage>(IMAGE_GREY_32, size);
    CEuclideanDistanceTransformation().SquaredEdt(*sedt, *bin, 0, true);
    if (binaryOut) *binaryOut = std::move(bin);
    return sedt;
}

// Returns a fresh copy in scan order, so a result taken earlier does not follow later writes to
// the image.
std::vector<std::uint8_t> Bytes(const CImage& img) { return telvtest::Pixels<std::uint8_t>(img); }

// Used with 7, a value that is neither 0 nor 1, so that a voxel written by the transformation can
// be told from one left alone.
void FillBytes(CImage& img, std::uint8_t v) {
    const CSize& s = img.Size();
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) At<std::uint8_t>(img, x, y, z) = v;
}

// Layout: the number of weightings, one line for each, Rmax, then a block of Rmax entries per
// weighting, indexed by squared radius 0 to 7. An entry is the smallest squared distance the
// neighbour must have to cover the ball. For (1,0,0) and squared radius 2 the open ball is the
// centre and its six face neighbours; the farthest, (-1,0,0), lies at squared distance 4 from the
// neighbour, so the entry is 5. Squared radius 7 is no sum of three squares and holds 0.
const std::string kRmax8 = Lines({"3", "", "1 0 0 1", "1 1 0 2", "1 1 1 3", "", "8", "",  "0", "2", "5", "6",
                                  "7", "10", "11", "0", "", "0", "3", "6", "9", "10", "11", "14", "0", "", "0", "4",
                                  "7", "10", "13", "13", "15", "0", ""});

TEST(MedialAxisTable, SmallBoundsWriteTheKnownFiles) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    // Building a table has two results, both checked below: the file, and its name as the new
    // class-wide default that later calls rely on when they pass an empty name.
    CExactMedialAxis::MedialAxis3dTable(dir.File("r8.lut"), 8);
    EXPECT_EQ(telvtest::ReadFile(dir.File("r8.lut")), kRmax8);
    EXPECT_EQ(CExactMedialAxis::Lut(), dir.File("r8.lut"));
    // The bound is exclusive: a table for Rmax covers squared radii 0 to Rmax - 1. With 0 or 1 no
    // ball is left to cover, so the file has a count of 0, an empty weighting list and no entry
    // blocks.
    for (std::uint64_t r : {0u, 1u}) {
        CExactMedialAxis::MedialAxis3dTable(dir.File("small.lut"), r);
        EXPECT_EQ(telvtest::ReadFile(dir.File("small.lut")), Lines({"0", "", "", std::to_string(r), ""})) << r;
    }
}

TEST(MedialAxisTable, Rmax50FindsFiveWeightings) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    CExactMedialAxis::MedialAxis3dTable(dir.File("r50.lut"), 50);
    CExactMedialAxis::StTable t;
    // Reading the file back through the reader checks writer and reader together, and gives access
    // to the parsed weightings and entries.
    CExactMedialAxis::ReadTable(dir.File("r50.lut"), "r50", t, "test");
    ASSERT_EQ(t.mask.m_nCount, 5);
    const std::int64_t want[5][4] = {{1, 0, 0, 1}, {1, 1, 0, 2}, {1, 1, 1, 3}, {2, 1, 1, 26}, {2, 1, 0, 49}};
    for (int i = 0; i < 5; ++i) {
        // The fourth number is not the squared length of the vector: (2,1,1) has squared length 6
        // but carries 26. The weightings stand in ascending order of this number, which is why
        // (2,1,1) comes before (2,1,0) with 49.
        const auto& w = t.mask.m_aWeighting[i];
        EXPECT_EQ((std::vector<std::int64_t>{w.m_nX, w.m_nY, w.m_nZ, w.m_nRadius}),
                  (std::vector<std::int64_t>(want[i], want[i] + 4)))
            << i;
    }
    EXPECT_EQ(t.rMax, 50u);
    // Five weightings times 50 squared radii. The entries lie weighting by weighting, so the one
    // for weighting i and squared radius s is at i * 50 + s.
    EXPECT_EQ(t.entries.size(), 250u);
    // Squared radii that are no sum of three squares keep 0, and so does 0.
    for (std::uint64_t s : {0u, 7u, 15u, 23u, 28u, 31u, 39u, 47u})
        for (int i = 0; i < 5; ++i) EXPECT_EQ(t.entries[i * 50 + s], 0u) << i << " " << s;
}

// Only the start of the memory message is compared: rfind with position 0 can match nowhere but at
// the beginning, so it returns 0 for a matching prefix and npos otherwise.
TEST(MedialAxisTable, BoundsAndWriteFailures) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    // A marker name: a refused build must leave the class-wide name as it was, which the check
    // after the table of exceptions confirms.
    CExactMedialAxis::Lut() = "kept.lut";
    telvtest::ExpectExceptionTable({
        {"beyond the bound", [&] { CExactMedialAxis::MedialAxis3dTable(dir.File("x.lut"), 2642246); },
         {telvtest::ExKind::Generic, "Maximum allowed ball radius (structure thickness) for the lookup table is 2642245.",
          "TELV::CExactMedialAxis::MedialAxis3dTable"}},
    });
    EXPECT_EQ(CExactMedialAxis::Lut(), "kept.lut");
    // The bound itself passes its check; its working set is refused before
    // anything is allocated.
    EXPECT_EQ(telvtest::WhatOf([&] { CExactMedialAxis::MedialAxis3dTable(dir.File("x.lut"), 2642245); }).rfind(
                  "Not enough memory for the lookup table of radius 2642245 (", 0),
              0u);
    // A failed write keeps the old file.
    telvtest::WriteFile(dir.File("old.lut"), "old");
    ::chmod(dir.Path().c_str(), 0500);
    // The directory is read-only at this point while old.lut itself keeps its mode, so the failure
    // comes from the directory and not from the file. The message is captured instead of letting
    // the exception through, so that the mode is put back before the checks and before the
    // directory is removed.
    const std::string what = telvtest::WhatOf([&] { CExactMedialAxis::MedialAxis3dTable(dir.File("old.lut"), 8); });
    ::chmod(dir.Path().c_str(), 0700);
    // Root is not bound by the permission bits, so the write succeeds there and neither the
    // message nor the old content can be expected.
    if (::geteuid() != 0) {
        EXPECT_EQ(what, "ExactMedialAxis(): Error saving lookup table to '" + dir.File("old.lut") + "'");
        EXPECT_EQ(telvtest::ReadFile(dir.File("old.lut")), "old");
    }
}

TEST(MedialAxisTable, RelativeNamesLiveInTheUserDataDirectory) {
    CLutNameGuard guard;
    telvtest::TempDir data, work;
    // Points the user data directory at a temporary one, so the test neither reads nor changes the
    // tables of the user who runs it.
    telvtest::ScopedEnv xdg("XDG_DATA_HOME", data.Path());
    const std::string cwd = std::filesystem::current_path().string();
    // The working directory belongs to the whole process. It is moved to an empty directory for
    // the build, to show that no file lands there, and moved back before that directory is deleted
    // and before the table is read again.
    std::filesystem::current_path(work.Path());
    CExactMedialAxis::MedialAxis3dTable("rel.lut", 8);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(telvtest::ReadFile(data.Path() + "/TELV/rel.lut"), kRmax8);
    EXPECT_FALSE(std::filesystem::exists(work.File("rel.lut")));
    // Read back by the same relative name, whatever the working directory.
    auto sedt = Sedt(CSize(5, 5, 5), [](auto x, auto y, auto z) { return x > 0 && x < 4 && y == 2 && z == 2; });
    CImage out(IMAGE_BINARY_FG, CSize(5, 5, 5));
    CProgressProxy p;
    CExactMedialAxis().ExactMedialAxis(p, *sedt, out, 0, "rel.lut");
    // The foreground is a row of three voxels, each with squared distance 1. The open ball of the
    // middle one holds only its centre, and a neighbour with value 1 does not reach the entry 2
    // needed to cover it, so it stays on the axis.
    EXPECT_EQ(At<std::uint8_t>(out, 2, 2, 2), 1);
}

TEST(MedialAxisTable, ReaderRefusesBadFiles) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    // A map of zeros has no radius that a table could fail to cover, so the radius check cannot
    // hide the reader's own errors.
    auto sedt = Sedt(CSize(4, 4, 4), [](auto, auto, auto) { return false; });
    CImage out(IMAGE_BINARY_FG, CSize(4, 4, 4));
    // The count alone has to trigger the refusal: no weighting follows it, so a reader that went
    // on to the list first would report a load error instead.
    std::string many = "501\n";
    // The largest accepted count, in a complete file: 500 weightings, Rmax 1, and therefore one
    // entry for each weighting. The weightings are all the same vector, which the reader accepts.
    std::string fiveHundred = "500\n\n";
    for (int i = 0; i < 500; ++i) fiveHundred += "1 0 0 1\n";
    fiveHundred += "\n1\n\n";
    for (int i = 0; i < 500; ++i) fiveHundred += "0\n";
    struct Case {
        const char* name;
        std::string text;
        std::string what;
    };
    // The percent sign marks where the loop below puts the path of the case's file, which is not
    // known until the temporary directory exists.
    const std::string load = "ExactMedialAxis(): Error loading lookup table from '%'";
    // Each text breaks one rule. Vectors need x >= y >= z, which 0 1 0 does not meet. An Rmax of
    // 2000000 is within the bound, but one entry follows where 2000000 are due. The case beyond
    // the bound has no weightings, so no entries are missing and only the bound can refuse it. An
    // Rmax of 3 with one weighting needs three entries and finds two.
    const std::vector<Case> cases = {
        {"truncated", "3\n\n1 0 0 1\n1 1 0 2\n", load},
        {"text", "1\n\n1 0 0 x\n\n2\n\n0\n0\n", load},
        {"negative count", "-1\n\n\n2\n\n", load},
        {"vector outside the cone", "1\n\n0 1 0 1\n\n2\n\n0\n0\n", load},
        {"zero vector", "1\n\n0 0 0 1\n\n2\n\n0\n0\n", load},
        {"huge Rmax", "1\n\n1 0 0 1\n\n2000000\n\n0\n", load},
        {"Rmax beyond the bound", "0\n\n\n2642246\n\n", load},
        {"missing entries", "1\n\n1 0 0 1\n\n3\n\n0\n2\n", load},
        {"too many weightings", many, "ExactMedialAxis(): Lookup table is too big, increase the number of maximum weightings to 501"},
    };
    for (const Case& c : cases) {
        const std::string file = dir.File(std::string(c.name) + ".lut");
        telvtest::WriteFile(file, c.text);
        std::string want = c.what;
        if (want.find('%') != std::string::npos) want.replace(want.find('%'), 1, file);
        CProgressProxy p;
        EXPECT_EQ(telvtest::WhatOf([&] { CExactMedialAxis().ExactMedialAxis(p, *sedt, out, 0, file); }), want) << c.name;
    }
    telvtest::WriteFile(dir.File("500.lut"), fiveHundred);
    CProgressProxy p;
    // The limit is inclusive: 500 weightings load, 501 do not.
    EXPECT_NO_THROW(CExactMedialAxis().ExactMedialAxis(p, *sedt, out, 0, dir.File("500.lut")));
    EXPECT_EQ(telvtest::WhatOf([&] { CExactMedialAxis().ExactMedialAxis(p, *sedt, out, 0, dir.File("none.lut")); }),
              "ExactMedialAxis(): Error loading lookup table from '" + dir.File("none.lut") + "'");
}

// ------------------------------------------------------------------ the axis

// numpy: p is on the axis unless some other voxel q holds in its open ball
// (squared radius sedt(q)) every lattice point of p's open ball.
const char* kBruteAxis = R"PY(
import sys, numpy as np
d = sys.argv[1]
X, Y, Z = map(int, sys.argv[2:5])
s = np.fromfile(d + '/sedt.raw', np.uint32).reshape(Z, Y, X).astype(np.int64)
R = int(np.ceil(np.sqrt(s.max()))) + 1
axis = s > 0
for f in np.unique(s[s > 0]):
    r = int(np.ceil(np.sqrt(f)))
    g = np.arange(-r, r + 1)
    o = np.stack(np.meshgrid(g, g, g, indexing='ij'), -1).reshape(-1, 3)
    o = o[(o ** 2).sum(1) < f]
    here = s == f
    for dz in range(-R, R + 1):
        for dy in range(-R, R + 1):
            for dx in range(-R, R + 1):
                if dx == dy == dz == 0: continue
                dv = np.array([dz, dy, dx])
                need = ((o - dv) ** 2).sum(1).max()   # q = p + dv must have sedt(q) > need
                sh = np.zeros_like(s)
                zs = slice(max(0, -dz), Z - max(0, dz)); zd = slice(max(0, dz), Z - max(0, -dz))
                ys = slice(max(0, -dy), Y - max(0, dy)); yd = slice(max(0, dy), Y - max(0, -dy))
                xs = slice(max(0, -dx), X - max(0, dx)); xd = slice(max(0, dx), X - max(0, -dx))
                sh[zs, ys, xs] = s[zd, yd, xd]
                axis &= ~(here & (sh > need))
axis.astype(np.uint8).tofile(d + '/axis.raw')
)PY";

// A volume given by its size and a predicate that is true for foreground. The shapes keep clear of
// the image border, so their balls end at background voxels inside the image.
struct StShape {
    const char* name;
    CSize size;
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> inside;
};

// The script tries every shift up to one voxel beyond the largest radius, which is enough because
// a ball that covers p's ball must contain p itself. For each squared radius it takes the farthest
// ball point from the shifted centre and drops p where the value there is greater. For squared
// radius 2 and a shift of one voxel that distance is 4, so a neighbour with 5 removes p, in line
// with the entry 5 in kRmax8. No table is involved, so an error in the weightings shows as a
// difference.
TEST(MedialAxis, EqualsBallContainmentBruteForce) {
    TELV_REQUIRE_PYTHON("numpy");
    CLutNameGuard guard;
    const std::vector<StShape> shapes = {
        {"ball", CSize(17, 17, 17), [](auto x, auto y, auto z) { return (x - 8) * (x - 8) + (y - 8) * (y - 8) + (z - 8) * (z - 8) <= 40; }},
        {"rod", CSize(24, 14, 13), [](auto x, auto y, auto z) { return x > 1 && x < 22 && (y - 7) * (y - 7) + (z - 6) * (z - 6) <= 20; }},
        {"slab and box", CSize(20, 18, 16),
         [](auto x, auto y, auto z) {
             // The slab and the box overlap, so the distance map has edges, corners and a junction
             // where balls of different sizes compete.
             return (x > 1 && x < 18 && y > 1 && y < 16 && z > 5 && z < 10) || (x > 3 && x < 11 && y > 3 && y < 9 && z > 1 && z < 14);
         }},
        {"blobs", CSize(24, 24, 24),
         [](auto x, auto y, auto z) {
             // Keeps a one-voxel shell of background around the irregular shape.
             if (x < 1 || y < 1 || z < 1 || x > 22 || y > 22 || z > 22) return false;
             // Rounding in the sine and cosine may shift a voxel across the threshold on another
             // platform. The comparison does not suffer, since both axes are computed from the
             // same distance map.
             const double a = std::sin(x * 0.61) + std::cos(y * 0.53 + 0.3) + std::sin(z * 0.47 + x * 0.11);
             return a > 0.2;
         }},
    };
    for (const StShape& sh : shapes) {
        telvtest::TempDir dir;
        auto sedt = Sedt(sh.size, sh.inside);
        CExactMedialAxis ma;
        const std::uint32_t max = ma.ComputeMaxRadius(*sedt);
        // One more than the largest value, because the bound is exclusive and the table must have
        // an entry for max itself.
        CExactMedialAxis::MedialAxis3dTable(dir.File("t.lut"), max + 1);
        CImage out(IMAGE_BINARY_FG, sh.size);
        CProgressProxy p;
        ma.ExactMedialAxis(p, *sedt, out, 0, dir.File("t.lut"));
        // The script reads the raw 32-bit values with z slowest and x fastest, and writes its axis
        // in the same order, so the two results can be compared byte by byte.
        telvtest::WriteFile(dir.File("sedt.raw"), telvtest::BufferBytes(*sedt));
        const auto r = telvtest::RunPython(kBruteAxis, {dir.Path(), std::to_string(sh.size.x), std::to_string(sh.size.y),
                                                       std::to_string(sh.size.z)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string want = telvtest::ReadFile(dir.File("axis.raw"));
        const auto got = Bytes(out);
        ASSERT_EQ(want.size(), got.size());
        std::size_t diff = 0, axis = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            diff += static_cast<std::uint8_t>(want[i]) != got[i];
            // Axis voxels are 1 and all others 0, so the sum is their number.
            axis += got[i];
        }
        EXPECT_EQ(diff, 0u) << sh.name << " (" << axis << " axis voxels)";
        // Without this, two empty results would agree and the comparison would pass without
        // testing anything.
        EXPECT_GT(axis, 0u) << sh.name;
        // The deepest voxels stay on the axis (the table covers max).
        bool deepestKept = false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (telvtest::Pixels<std::uint32_t>(*sedt)[i] == max && got[i]) deepestKept = true;
        EXPECT_TRUE(deepestKept) << sh.name;
    }
}

TEST(MedialAxis, MapMinimumRadiusProgressAndCancellation) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    auto sedt = Sedt(CSize(16, 12, 11), [](auto x, auto y, auto z) {
        return x > 1 && x < 14 && (y - 6) * (y - 6) + (z - 5) * (z - 5) <= 12;
    });
    CExactMedialAxis ma;
    const std::uint32_t max = ma.ComputeMaxRadius(*sedt);
    CExactMedialAxis::MedialAxis3dTable(dir.File("t.lut"), max + 1);
    CImage out(IMAGE_BINARY_FG, sedt->Size());
    telvtest::RecordingProgress rec;
    ma.ExactMedialAxis(rec, *sedt, out, 0, "");  // the name given last stays in force
    EXPECT_EQ(rec.Count("Start"), 1);
    // Progress counts z slices: the volume is 11 slices deep, so Start announces 11 and a full run
    // makes 11 steps.
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 11, "Performing Exact Medial Axis Transformation..."}));
    EXPECT_EQ(rec.Count("Step"), 11);
    EXPECT_EQ(rec.Count("Finish"), 1);

    // The map holds the same voxels, ordered by squared distance, equal
    // distances in scan order, after what it held.
    CExactMedialAxis::AxisMap map;
    // An entry from before the call, which must survive it. Its key 0 sorts ahead of every axis
    // voxel, as those have at least 1, and its position lies outside the image, so it cannot be
    // mistaken for a result.
    map.emplace(0u, CTriple<std::uint64_t>(99, 99, 99));
    ma.ExactMedialAxisMap(rec, *sedt, map, 0, "");
    std::size_t count = 0;
    for (std::uint8_t v : Bytes(out)) count += v;
    // One entry per axis voxel plus the one put in beforehand. Many voxels share a squared
    // distance, so this also shows that equal keys do not replace each other.
    ASSERT_EQ(map.size(), count + 1);
    EXPECT_EQ(map.begin()->second.x, 99u);
    std::uint32_t lastKey = 0;
    std::uint64_t lastPos = 0;
    // Starts after the first entry, whose position 99 would read beyond the image.
    for (auto it = std::next(map.begin()); it != map.end(); ++it) {
        const auto& t = it->second;
        EXPECT_EQ(At<std::uint8_t>(out, t.x, t.y, t.z), 1);
        EXPECT_EQ(At<std::uint32_t>(*sedt, t.x, t.y, t.z), it->first);
        // The scan index in slices of 16 by 12 voxels: (3,2,1) gives (1 * 12 + 2) * 16 + 3 = 227.
        // It has to grow among entries with the same key; the first axis voxel is not compared, as
        // no axis key equals the initial 0.
        const std::uint64_t pos = (t.z * 12 + t.y) * 16 + t.x;
        if (it->first == lastKey) {
            EXPECT_GT(pos, lastPos);
        }
        lastKey = it->first;
        lastPos = pos;
    }
    // A minimum squared radius: only deeper axis voxels stay; 0 and 1 change
    // nothing; above the largest value nothing is left.
    CImage out2(IMAGE_BINARY_FG, sedt->Size());
    for (std::uint64_t m : {0u, 1u}) {
        ma.ExactMedialAxis(rec, *sedt, out2, m, "");
        EXPECT_EQ(Bytes(out2), Bytes(out));
    }
    ma.ExactMedialAxis(rec, *sedt, out2, max + 1, "");
    for (std::uint8_t v : Bytes(out2)) ASSERT_EQ(v, 0);
    ma.ExactMedialAxis(rec, *sedt, out2, 4, "");
    for (std::int64_t i = 0; i < 16 * 12 * 11; ++i) {
        const std::uint32_t s = telvtest::Pixels<std::uint32_t>(*sedt)[static_cast<std::size_t>(i)];
        // The minimum is inclusive and acts as a filter on the finished axis: a voxel of value 4
        // stays if it was on the axis, and a voxel covered by a deeper ball does not come back.
        EXPECT_EQ(Bytes(out2)[static_cast<std::size_t>(i)], (s >= 4 && Bytes(out)[static_cast<std::size_t>(i)]) ? 1 : 0);
    }
    // Cancelled before the first slice: nothing written, no Finish.
    CImage untouched(IMAGE_BINARY_FG, sedt->Size());
    FillBytes(untouched, 7);
    telvtest::RecordingProgress cancel;
    cancel.Cancel();
    ma.ExactMedialAxis(cancel, *sedt, untouched, 0, "");
    for (std::uint8_t v : Bytes(untouched)) ASSERT_EQ(v, 7);
    EXPECT_EQ(cancel.Count("Finish"), 0);
    EXPECT_EQ(cancel.Count("Step"), 0);
}

// A paged output copies what is written back when its region is released:
// a run cancelled after some slices releases nothing, so the output keeps
// what it held and the progress is not finished; the same run to its end
// writes the axis.
TEST(MedialAxis, ACancelledRunLeavesAPagedOutputAsItHeld) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    auto sedt = Sedt(CSize(16, 12, 11), [](auto x, auto y, auto z) {
        return x > 1 && x < 14 && (y - 6) * (y - 6) + (z - 5) * (z - 5) <= 12;
    });
    CExactMedialAxis ma;
    CExactMedialAxis::MedialAxis3dTable(dir.File("t.lut"), ma.ComputeMaxRadius(*sedt) + 1);
    // The axis in an ordinary image serves as the reference for the paged run at the end.
    CImage axis(IMAGE_BINARY_FG, sedt->Size());
    telvtest::RecordingProgress whole;
    ma.ExactMedialAxis(whole, *sedt, axis, 0, "");
    // Makes a new paged image filled with 7 for each run, so that neither run sees what the other
    // wrote.
    auto paged = [&] {
        auto v = std::make_unique<CVirtualImage>(IMAGE_BINARY_FG, sedt->Size(), 1u << 20);
        ForEachLineWritable<std::uint8_t>(*v, [](std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t,
                                                 std::int64_t) {
            // Voxels that follow each other along a line may lie apart in memory, so the index is
            // multiplied by the step.
            for (std::int64_t i = 0; i < n; ++i) line[i * step] = 7;
        });
        return v;
    };
    // Reads through the image interface, as Bytes accepts only a CImage. The lines are appended in
    // the order of the walk, which must be scan order for the comparison with Bytes below.
    auto bytes = [](const IImage& image) {
        std::vector<std::uint8_t> out;
        ForEachLine<std::uint8_t>(image, [&](const std::uint8_t* line, std::int64_t n, std::int64_t step,
                                             std::int64_t, std::int64_t) {
            for (std::int64_t i = 0; i < n; ++i) out.push_back(line[i * step]);
        });
        return out;
    };
    auto cancelled = paged();
    telvtest::RecordingProgress cancel;
    cancel.CancelAfter(3);
    ma.ExactMedialAxis(cancel, *sedt, *cancelled, 0, "");
    // Four of the eleven steps are recorded, so the run had worked through slices before it
    // stopped. This differs from a cancel before the first slice, where nothing could have been
    // written yet.
    EXPECT_EQ(cancel.Count("Step"), 4);
    EXPECT_EQ(cancel.Count("Finish"), 0);
    EXPECT_EQ(bytes(*cancelled), std::vector<std::uint8_t>(16 * 12 * 11, 7));

    auto done = paged();
    telvtest::RecordingProgress rec;
    ma.ExactMedialAxis(rec, *sedt, *done, 0, "");
    EXPECT_EQ(rec.Count("Finish"), 1);
    EXPECT_EQ(bytes(*done), Bytes(axis));
}

TEST(MedialAxis, RadiusCheckAndEmptyTables) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    auto sedt = Sedt(CSize(9, 9, 9), [](auto x, auto y, auto z) { return x > 1 && x < 7 && y > 1 && y < 7 && z > 1 && z < 7; });
    // The foreground is a cube of five voxels a side, from 2 to 6. Its centre is 3 voxels from the
    // nearest background, which gives 9.
    const std::uint32_t max = CExactMedialAxis().ComputeMaxRadius(*sedt);
    ASSERT_EQ(max, 9u);
    CImage out(IMAGE_BINARY_FG, sedt->Size());
    FillBytes(out, 7);
    CProgressProxy p;
    // A bound equal to the largest value is one too small: the table covers squared radii 0 to 8,
    // and 9 needs a bound of 10.
    CExactMedialAxis::MedialAxis3dTable(dir.File("t9.lut"), max);
    EXPECT_EQ(telvtest::WhatOf([&] { CExactMedialAxis().ExactMedialAxis(p, *sedt, out, 0, dir.File("t9.lut")); }),
              "ExactMedialAxis(): Maximum radius in lookup table too small (minimum lookup table radius needed is 10, "
              "current max is 9)");
    // The radius check comes before any output is written, so a refused call leaves the image as
    // it was.
    for (std::uint8_t v : Bytes(out)) ASSERT_EQ(v, 7);
    // A table without weightings: every voxel is an axis voxel; an image of
    // zeros passes with any table.
    CExactMedialAxis::MedialAxis3dTable(dir.File("t0.lut"), 1);
    // A single voxel has squared distance 1 and needs a bound of 2, so the table for 1 is refused
    // and the one for 2 is the smallest that works.
    auto dot = Sedt(CSize(3, 3, 3), [](auto x, auto y, auto z) { return x == 1 && y == 1 && z == 1; });
    CImage dotOut(IMAGE_BINARY_FG, CSize(3, 3, 3));
    EXPECT_EQ(telvtest::WhatOf([&] { CExactMedialAxis().ExactMedialAxis(p, *dot, dotOut, 0, dir.File("t0.lut")); }),
              "ExactMedialAxis(): Maximum radius in lookup table too small (minimum lookup table radius needed is 2, "
              "current max is 1)");
    CExactMedialAxis::MedialAxis3dTable(dir.File("t2.lut"), 2);
    CExactMedialAxis().ExactMedialAxis(p, *dot, dotOut, 0, dir.File("t2.lut"));
    EXPECT_EQ(At<std::uint8_t>(dotOut, 1, 1, 1), 1);
    auto zeros = Sedt(CSize(3, 3, 3), [](auto, auto, auto) { return false; });
    // The largest value is 0 here, so a bound of 1 is enough. The output still holds the 1 from
    // the previous run, so the zeros expected below also show that background voxels are written
    // and not skipped.
    CExactMedialAxis().ExactMedialAxis(p, *zeros, dotOut, 0, dir.File("t0.lut"));
    for (std::uint8_t v : Bytes(dotOut)) ASSERT_EQ(v, 0);
}

TEST(MedialAxis, Refusals) {
    CLutNameGuard guard;
    CImage s3(IMAGE_GREY_32, CSize(4, 4, 4)), s2(IMAGE_GREY_32, CSize(4, 4)), s16(IMAGE_GREY_16, CSize(4, 4, 4));
    // Each of these outputs differs from the valid o3 in one property: dimension, type or depth.
    // Paired with a valid map, it can fail only the check it is meant for.
    CImage o3(IMAGE_BINARY_FG, CSize(4, 4, 4)), o2(IMAGE_BINARY_FG, CSize(4, 4)), o8(IMAGE_GREY_8, CSize(4, 4, 4)),
        o5(IMAGE_BINARY_FG, CSize(4, 4, 5));
    CProgressProxy p;
    CExactMedialAxis ma;
    CExactMedialAxis::AxisMap map;
    const char* f = "TELV::CExactMedialAxis::ExactMedialAxis";
    // Both forms share the message text, which begins with ExactMedialAxis() even for the map
    // form. Only the function name carried by the exception tells them apart, so it is compared as
    // well.
    const char* fm = "TELV::CExactMedialAxis::ExactMedialAxisMap";
    const char* fr = "TELV::CExactMedialAxis::ComputeMaxRadius";
    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"2-D map", [&] { ma.ExactMedialAxis(p, s2, o3, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): Only 3D images are supported at present.", f}},
        {"2-D output", [&] { ma.ExactMedialAxis(p, s3, o2, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): Only 3D images are supported at present.", f}},
        {"16-bit map", [&] { ma.ExactMedialAxis(p, s16, o3, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): SEDT image is not of type IMAGE_GREY_32.", f}},
        {"grey output", [&] { ma.ExactMedialAxis(p, s3, o8, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): Output image is not of type IMAGE_BINARY_FG.", f}},
        {"sizes", [&] { ma.ExactMedialAxis(p, s3, o5, 0, ""); },
         {ExKind::Generic, "ExactMedialAxis(): Images differ in size. SEDT image size is (4,4,4), but output image size is (4,4,5).", f}},
        {"map 2-D", [&] { ma.ExactMedialAxisMap(p, s2, map, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): Only 3D images are supported at present.", fm}},
        {"map 16-bit", [&] { ma.ExactMedialAxisMap(p, s16, map, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): SEDT image is not of type IMAGE_GREY_32.", fm}},
        {"max 2-D", [&] { ma.ComputeMaxRadius(s2); }, {ExKind::Generic, "ComputeMaxRadius(): Only 3D images are supported at present.", fr}},
        {"max 16-bit", [&] { ma.ComputeMaxRadius(s16); }, {ExKind::Generic, "ComputeMaxRadius(): SEDT Image is not of type IMAGE_GREY_32.", fr}},
    });
}

}  // namespace

}  // namespace medialaxistest
