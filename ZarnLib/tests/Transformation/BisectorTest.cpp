// The exact bisector: its table file (the N = 3 file, larger N against a
// numpy generator), the reader's checks, the angle map against a numpy brute
// force, the ball centre, and every refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CVirtualImage.h"
#include "korlib2image/Image/LineWalk.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/ExactBisector.h"

using namespace TELV;
using telvtest::At;

namespace {

// Checks the bisector on small synthetic shapes against independently computed results. The usual
// path is to write a lookup table, build a binary shape, turn it into a squared distance map and
// hand map and mask to the bisector, which fills an angle map or an image of pass bits. The table
// has to exist before the bisector runs, and its size must suit the largest distance in the map.
// Writing a table also changes a table name shared by the tests, so this guard restores the name
// when a test ends.
struct CLutNameGuard {
    // The name is copied when the guard is built, so the guard has to stand before the first table
    // call of a test; declared later it would save that test's own temporary path.
    std::string saved = CExactBisector::Lut();
    // Lut() hands out a reference to the stored name, so the assignment changes the setting
    // itself. Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~CLutNameGuard() { CExactBisector::Lut() = saved; }
};

// Writes 0 or 1 to each voxel, so the same image can be filled again with another predicate
// without clearing it first. The predicate receives signed coordinates, so x - 5 may go negative:
// at x = 2 the squared term is 9.
template <class F>
void Binary(CImage& bin, F inside) {
    const CSize& s = bin.Size();
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) At<std::uint8_t>(bin, x, y, z) = inside(x, y, z) ? 1 : 0;
}

// Builds the expected table text. Vectors run a >= b >= c and are sorted by squared length, then
// by a, b and c, so 2 2 1 comes before 3 0 0 at length 9. Index entry k is the number of vectors
// shorter than k; as no vector has squared length 7, entries 7 and 8 are both 7.
const char* kGenerator = R"PY(
import sys
N = int(sys.argv[1])
v = sorted((a*a + b*b + c*c, a, b, c) for a in range(0, int(N ** 0.5) + 2) for b in range(a + 1) for c in range(b + 1) if a*a + b*b + c*c <= N)
import bisect
lengths = [l for l, *_ in v]
out = [str(N), ''] + [str(bisect.bisect_left(lengths, k)) for k in range(N + 1)] + ['', str(len(v)), ''] + [f'{a} {b} {c}' for _, a, b, c in v]
sys.stdout.write('\n'.join(out) + '\n')
)PY";

TEST(BisectorTable, FilesAndBounds) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    // The call has two effects that are checked next: it writes the file and makes that path the
    // current table name.
    CExactBisector::Bisector3dTable(dir.File("b3.lut"), 3);
    // The layout is N, then N + 1 index entries, the vector count and the vectors, with a blank
    // line between the parts. For N = 3 the squared lengths 0 to 3 have one vector each, hence the
    // index 0, 1, 2, 3 and the count 4.
    EXPECT_EQ(telvtest::ReadFile(dir.File("b3.lut")), "3\n\n0\n1\n2\n3\n\n4\n\n0 0 0\n1 0 0\n1 1 0\n1 1 1\n");
    EXPECT_EQ(CExactBisector::Lut(), dir.File("b3.lut"));
    // A condition rather than a requirement for the whole test: without the peer, the fixed N = 3
    // text above and the refusals below are still checked.
    if (telvtest::PeerPresent(telvtest::PythonHas("numpy"), "python3")) {
        for (std::uint64_t n : {100u, 3000u}) {
            CExactBisector::Bisector3dTable(dir.File("b.lut"), n);
            const auto r = telvtest::RunPython(kGenerator, {std::to_string(n)});
            ASSERT_EQ(r.exitCode, 0);
            // The texts are compared inside EXPECT_TRUE so that a mismatch prints n and not two
            // complete tables.
            EXPECT_TRUE(r.output == telvtest::ReadFile(dir.File("b.lut"))) << n;
        }
    }
    const char* f = "TELV::CExactBisector::Bisector3dTable";
    using telvtest::ExKind;
    // A marker set here gives the refusals a known starting name, whether or not the peer block
    // above has written tables of its own.
    CExactBisector::Lut() = "kept";
    telvtest::ExpectExceptionTable({
        {"empty name", [] { CExactBisector::Bisector3dTable("", 3); }, {ExKind::Generic, "Bisector3dTable(): The filename must not be empty.", f}},
        {"no entries", [&] { CExactBisector::Bisector3dTable(dir.File("x"), 0); }, {ExKind::Generic, "Bisector3dTable(): Number of entries must be positive.", f}},
        {"too many", [&] { CExactBisector::Bisector3dTable(dir.File("x"), 524289); }, {ExKind::Generic, "Bisector3dTable(): Number of entries is limited to 524288.", f}},
        {"folder", [&] { CExactBisector::Bisector3dTable(dir.Path(), 3); },
         {ExKind::Generic, "ExactBisector(): Error saving lookup table to '" + dir.Path() + "'", f}},
    });
    // The refused calls leave the name; the failed write has changed it.
    EXPECT_EQ(CExactBisector::Lut(), dir.Path());
}

// numpy: for each mask voxel, the background points at exactly the distance
// of p and of its six face neighbours, then the largest pairwise angle at p.
const char* kBruteBisector = R"PY(
import sys, numpy as np
d = sys.argv[1]
X, Y, Z = map(int, sys.argv[2:5])
s = np.fromfile(d + '/sedt.raw', np.uint32).reshape(Z, Y, X).astype(np.int64)
m = np.fromfile(d + '/mask.raw', np.uint8).reshape(Z, Y, X)
bg = np.argwhere(s == 0)
out = np.zeros((Z, Y, X), np.float32)
for p in np.argwhere(m != 0):
    pts = set()
    for dz, dy, dx in [(0,0,0),(0,0,-1),(0,0,1),(0,-1,0),(0,1,0),(-1,0,0),(1,0,0)]:
        q = p + np.array([dz, dy, dx])
        if (q < 0).any() or q[0] >= Z or q[1] >= Y or q[2] >= X: continue
        v = s[tuple(q)]
        if v == 0: continue
        hit = bg[((bg - q) ** 2).sum(1) == v]
        pts.update(map(tuple, hit))
    u = p - np.array(sorted(pts))
    if len(u) == 1:
        c = 1.0
    else:
        n = np.sqrt((u ** 2).sum(1))
        cs = (u @ u.T) / np.outer(n, n)
        c = cs[np.triu_indices(len(u), 1)].min()
    out[tuple(p)] = np.arccos(np.clip(c, -1, 1))
out.tofile(d + '/angles.raw')
)PY";

namespace {

// The shapes of the bisector tests: inside the image, and through its
// border (nearest points looked for outside the image).
struct StShape {
    // Shown in failure messages, and also compared with "ball" to select the check of the centre
    // voxel, so renaming that shape would silently drop the check.
    const char* name;
    CSize size;
    // The fixed signature turns the generic lambdas of the list into calls with signed 64-bit
    // coordinates, which their differences to a centre need.
    std::function<bool(std::int64_t, std::int64_t, std::int64_t)> inside;
};
// The ball spans 2 to 10 on an axis of 13 and so keeps clear of the border. The rod through the
// box covers x = 0 to 11, its full length, and the corner block touches the corner at the origin,
// so their face neighbours partly fall outside the image.
std::vector<StShape> BisectorShapes() {
    return {
        {"ball", CSize(13, 13, 13), [](auto x, auto y, auto z) { return (x - 6) * (x - 6) + (y - 6) * (y - 6) + (z - 6) * (z - 6) <= 20; }},
        {"slab and rod", CSize(16, 14, 12),
         [](auto x, auto y, auto z) { return (z > 3 && z < 8 && x > 0 && x < 15 && y > 0 && y < 13) || ((y - 7) * (y - 7) + (z - 6) * (z - 6) <= 9 && x > 0 && x < 15); }},
        {"rod through the box", CSize(12, 9, 9), [](auto, auto y, auto z) { return (y - 4) * (y - 4) + (z - 4) * (z - 4) <= 10; }},
        {"corner block", CSize(10, 8, 9), [](auto x, auto y, auto z) { return (x < 6 && y < 5 && z < 6) || (x > 6 && z > 5); }},
    };
}

}  // namespace

// For each shape the distance map and mask are written as raw files, the script computes the
// angles from these alone, and its result is read back and compared voxel by voxel.
TEST(Bisector, AnglesEqualBruteForce) {
    TELV_REQUIRE_PYTHON("numpy");
    CLutNameGuard guard;
    telvtest::TempDir dir;
    // One table serves all the shapes. It has to reach two beyond the largest squared distance,
    // and 200 leaves ample room: the centre of the ball has 21.
    CExactBisector::Bisector3dTable(dir.File("b.lut"), 200);
    const std::vector<StShape> shapes = BisectorShapes();
    for (const StShape& sh : shapes) {
        CImage bin(IMAGE_BINARY_FG, sh.size), sedt(IMAGE_GREY_32, sh.size), out(IMAGE_GREY_F, sh.size);
        Binary(bin, sh.inside);
        // With the last argument true the foreground is measured and background voxels get 0. The
        // script relies on this, as it takes the zeros of the map as its background points.
        CEuclideanDistanceTransformation().SquaredEdt(sedt, bin, 0, true);
        CProgressProxy p;
        // A minimum of 0 keeps every angle, because an angle is not negative; a higher minimum
        // would put zeros where the script reports small angles.
        CExactBisector().ExactBisector(p, sedt, bin, out, 0.0f, dir.File("b.lut"));
        // The script reads these bytes as 32-bit and 8-bit unsigned numbers in z, y, x order, so x
        // must run fastest in the buffers. The files are overwritten for each shape.
        telvtest::WriteFile(dir.File("sedt.raw"), telvtest::BufferBytes(sedt));
        telvtest::WriteFile(dir.File("mask.raw"), telvtest::BufferBytes(bin));
        const auto r = telvtest::RunPython(kBruteBisector, {dir.Path(), std::to_string(sh.size.x), std::to_string(sh.size.y),
                                                           std::to_string(sh.size.z)});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::string want = telvtest::ReadFile(dir.File("angles.raw"));
        const auto got = telvtest::Pixels<float>(out);
        // This must hold before the loop, which copies four bytes per voxel out of the string and
        // would otherwise read past its end.
        ASSERT_EQ(want.size(), got.size() * 4);
        // Mismatches are counted so that a broken shape gives one message instead of up to 2197
        // for the 13 x 13 x 13 ball.
        std::size_t bad = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            float w;
            // The string holds raw bytes, so the float is copied out instead of being read through
            // a cast pointer, which would break the aliasing rules.
            std::memcpy(&w, want.data() + 4 * i, 4);
            if (std::fabs(w - got[i]) > 1e-5f) ++bad;
        }
        EXPECT_EQ(bad, 0u) << sh.name;
        // The ball holds offsets up to squared length 20, so the nearest background points of its
        // centre lie at 21, such as (4, 2, 1) and (-4, -2, -1). These are opposite each other, the
        // cosine is -1 and the angle is pi.
        if (std::string(sh.name) == "ball") {
            EXPECT_FLOAT_EQ(At<float>(out, 6, 6, 6), static_cast<float>(M_PI));
        }
    }
}

TEST(Bisector, MinimumAngleMaskRadiusCheckAndProgress) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    const CSize size(11, 11, 11);
    CImage bin(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), out(IMAGE_GREY_F, size), mask(IMAGE_BINARY_FG, size);
    Binary(bin, [](auto x, auto y, auto z) { return (x - 5) * (x - 5) + (y - 5) * (y - 5) + (z - 5) * (z - 5) <= 12; });
    CEuclideanDistanceTransformation().SquaredEdt(sedt, bin, 0, true);
    // The ball takes offsets up to 12, and the next squared length is 13, from (3, 2, 0), so the
    // centre gives max = 13. A table with N = 14 is then refused and one with N = 15 accepted.
    std::uint32_t max = 0;
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(sedt)) max = std::max(max, v);
    // N = max + 1 is refused naming max + 2; N = max + 2 passes.
    CExactBisector::Bisector3dTable(dir.File("small.lut"), max + 1);
    CProgressProxy p;
    EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().ExactBisector(p, sedt, bin, out, 0.0f, ""); }),
              "ExactBisector(): Maximum radius in lookup table too small (minimum lookup table radius needed is " +
                  std::to_string(max + 2) + ")");
    CExactBisector::Bisector3dTable(dir.File("ok.lut"), max + 2);
    telvtest::RecordingProgress rec;
    // The mask decides where angles are written, whatever the map holds.
    Binary(mask, [](auto x, auto, auto) { return x == 5; });
    CExactBisector().ExactBisector(rec, sedt, bin, out, 0.0f, "");
    const auto full = telvtest::Pixels<float>(out);
    // Same inputs with a minimum of 2 radians, so that the two maps may differ only through the
    // cut.
    CExactBisector().ExactBisector(rec, sedt, bin, out, 2.0f, "");
    const auto cut = telvtest::Pixels<float>(out);
    // Angles under the minimum become 0 and the others keep their exact value, an angle of exactly
    // 2 included. Background voxels are 0 in both maps.
    for (std::size_t i = 0; i < full.size(); ++i) EXPECT_EQ(cut[i], full[i] < 2.0f ? 0.0f : full[i]);
    // A fresh recorder, since the first one already holds the calls of two runs and the counts
    // below are for a single run.
    telvtest::RecordingProgress rec2;
    // This disc lies wholly inside the ball, so its voxels do have nearest background points. The
    // distance map stays that of the whole ball, which is why the angles must match the full run
    // even next to the edge of the mask.
    Binary(mask, [](auto x, auto y, auto z) { return x == 5 && (y - 5) * (y - 5) + (z - 5) * (z - 5) <= 12; });
    CExactBisector().ExactBisector(rec2, sedt, mask, out, 0.0f, "");
    const auto masked = telvtest::Pixels<float>(out);
    for (std::size_t i = 0; i < full.size(); ++i)
        EXPECT_EQ(masked[i], telvtest::Pixels<std::uint8_t>(mask)[i] ? full[i] : 0.0f);
    EXPECT_EQ(rec2.Calls().front(), (telvtest::ProgressCall{"Start", 11, "Performing Exact Medial Axis Transformation..."}));
    EXPECT_EQ(rec2.Count("Step"), 11);
    EXPECT_EQ(rec2.Count("Finish"), 1);
    // A mask voxel in the background has no nearest background point.
    Binary(mask, [](auto x, auto y, auto z) { return x == 0 && y == 0 && z == 0; });
    // The voxel at the origin and its neighbours inside the image all have distance 0, so no point
    // is collected. The run must throw here instead of writing an angle.
    EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().ExactBisector(rec2, sedt, mask, out, 0.0f, ""); }),
              "Zero Counter for(0, 0, 0) is 0 where it should be > 0");
}

// A paged output copies what is written back when its region is released:
// a run cancelled after some slices releases nothing, so the output keeps
// what it held and the progress is not finished; the same run to its end
// writes the angles.
TEST(Bisector, ACancelledRunLeavesAPagedOutputAsItHeld) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    const CSize size(11, 11, 11);
    CImage bin(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), out(IMAGE_GREY_F, size);
    Binary(bin, [](auto x, auto y, auto z) { return (x - 5) * (x - 5) + (y - 5) * (y - 5) + (z - 5) * (z - 5) <= 12; });
    CEuclideanDistanceTransformation().SquaredEdt(sedt, bin, 0, true);
    std::uint32_t max = 0;
    for (std::uint32_t v : telvtest::Pixels<std::uint32_t>(sedt)) max = std::max(max, v);
    // The smallest table that is accepted for this map, N = 15 for max = 13.
    CExactBisector::Bisector3dTable(dir.File("b.lut"), max + 2);
    telvtest::RecordingProgress whole;
    // The reference angles, computed into an image in memory for the comparison at the end.
    CExactBisector().ExactBisector(whole, sedt, bin, out, 0.0f, "");
    // Creates a paged image filled with 7, a value no angle can take since angles end at pi. A
    // voxel that was written can therefore be told from one left alone.
    auto paged = [&] {
        auto v = std::make_unique<CVirtualImage>(IMAGE_GREY_F, size, 1u << 20);
        ForEachLineWritable<float>(*v, [](float* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
            for (std::int64_t i = 0; i < n; ++i) line[i * step] = 7.0f;
        });
        return v;
    };
    // Flattens an image line by line. The order must match that of Pixels, with x fastest, then y,
    // then z, or the last comparison would fail on correct data.
    auto values = [](const IImage& image) {
        std::vector<float> all;
        ForEachLine<float>(image, [&](const float* line, std::int64_t n, std::int64_t step, std::int64_t,
                                      std::int64_t) {
            for (std::int64_t i = 0; i < n; ++i) all.push_back(line[i * step]);
        });
        return all;
    };
    auto cancelled = paged();
    telvtest::RecordingProgress cancel;
    // The recorder lets one more step through than the number given, so 3 leads to four steps out
    // of 11. The run has thus computed angles before it stops.
    cancel.CancelAfter(3);
    CExactBisector().ExactBisector(cancel, sedt, bin, *cancelled, 0.0f, "");
    EXPECT_EQ(cancel.Count("Step"), 4);
    EXPECT_EQ(cancel.Count("Finish"), 0);
    // All 1331 values must still be 7 although four steps were done; releasing the region on the
    // way out of a cancelled run would copy angles into the image.
    EXPECT_EQ(values(*cancelled), std::vector<float>(11 * 11 * 11, 7.0f));

    auto done = paged();
    telvtest::RecordingProgress rec;
    CExactBisector().ExactBisector(rec, sedt, bin, *done, 0.0f, "");
    EXPECT_EQ(rec.Count("Finish"), 1);
    EXPECT_EQ(values(*done), telvtest::Pixels<float>(out));
}

// The pass bits (value reaches a minimum) equal the angle map compared with
// that minimum, on shapes inside the image and through its border, for
// minima at, below and above 0, between angles, above pi and NaN; same
// progress; the same refusal where a mask voxel has no point.
TEST(Bisector, PassesEqualTheAngleMap) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    CExactBisector::Bisector3dTable(dir.File("b.lut"), 200);
    const std::vector<StShape> shapes = BisectorShapes();
    // The values -1 and 0 pass all mask voxels, while 1e-7 separates an angle of 0 from a small
    // positive one. No angle reaches 4, and a comparison with NaN is false, so these two must give
    // an empty result.
    const float minima[] = {-1.0f, 0.0f, 1e-7f, 0.5f, 1.5707964f, 2.0f, 2.6f, 3.1415927f, 4.0f, NAN};
    for (const StShape& sh : shapes) {
        CImage bin(IMAGE_BINARY_FG, sh.size), sedt(IMAGE_GREY_32, sh.size), out(IMAGE_GREY_F, sh.size),
            passes(IMAGE_BINARY_FG, sh.size);
        Binary(bin, sh.inside);
        CEuclideanDistanceTransformation().SquaredEdt(sedt, bin, 0, true);
        telvtest::RecordingProgress full;
        CExactBisector().ExactBisector(full, sedt, bin, out, 0.0f, dir.File("b.lut"));
        const auto angles = telvtest::Pixels<float>(out);
        const auto mask = telvtest::Pixels<std::uint8_t>(bin);
        // Counts the minima that split the image into ones and zeros. The two that are not
        // positive do so already, as the shapes leave background, so reaching 3 needs a positive
        // minimum that some voxel passes.
        int kinds = 0;
        for (float m : minima) {
            telvtest::RecordingProgress rec;
            CExactBisector().BisectorPasses(rec, sedt, bin, passes, m, "");
            const auto got = telvtest::Pixels<std::uint8_t>(passes);
            std::size_t bad = 0, on = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // The mask has to be part of the condition: background voxels hold angle 0 and
                // would pass for the minima -1 and 0.
                const std::uint8_t want = mask[i] && angles[i] >= m ? 1 : 0;
                bad += got[i] != want;
                on += want;
            }
            EXPECT_EQ(bad, 0u) << sh.name << " " << m;
            // Compares the complete list of progress calls, captions and values included, so
            // neither form may skip or add a step whatever the minimum is.
            EXPECT_EQ(rec.Calls(), full.Calls()) << sh.name << " " << m;
            kinds += on > 0 && on < got.size();
        }
        EXPECT_GE(kinds, 3) << sh.name;
    }
    // A mask voxel without a point fails alike on both ways.
    const CSize size(9, 9, 9);
    CImage bin(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), mask(IMAGE_BINARY_FG, size), out(IMAGE_GREY_F, size),
        passes(IMAGE_BINARY_FG, size);
    Binary(bin, [](auto x, auto y, auto z) { return x > 2 && x < 7 && y > 2 && y < 7 && z > 2 && z < 7; });
    // The first voxel lies in the cube and has points; the second lies in the background. At z = 5
    // it comes after the one at z = 4, so a valid voxel is handled before the failure if slices
    // run upwards.
    Binary(mask, [](auto x, auto y, auto z) { return (x == 4 && y == 4 && z == 4) || (x == 0 && y == 1 && z == 5); });
    CEuclideanDistanceTransformation().SquaredEdt(sedt, bin, 0, true);
    CProgressProxy p;
    const std::string want = "Zero Counter for(0, 1, 5) is 0 where it should be > 0";
    EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().ExactBisector(p, sedt, mask, out, 0.0f, ""); }), want);
    // The failure must not depend on the minimum, so deciding a voxel early, for instance because
    // nothing can reach 4 or NaN, may not bypass the check for missing points.
    for (float m : minima)
        EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().BisectorPasses(p, sedt, mask, passes, m, ""); }), want) << m;
    EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().BisectorPasses(p, sedt, bin, out, 0.0f, ""); }),
              "ExactBisector(): Output image is not of type IMAGE_BINARY_FG.");
}

TEST(Bisector, ReaderAndImageRefusals) {
    CLutNameGuard guard;
    telvtest::TempDir dir;
    const CSize size(6, 6, 6);
    CImage bin(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), out(IMAGE_GREY_F, size);
    // A cube of 2 x 2 x 2 voxels, each touching background, so the largest squared distance is 1
    // and a table with N = 3 would do. The N = 5 tables below are therefore large enough, and only
    // their contents can be refused.
    Binary(bin, [](auto x, auto y, auto z) { return x > 1 && x < 4 && y > 1 && y < 4 && z > 1 && z < 4; });
    CEuclideanDistanceTransformation().SquaredEdt(sedt, bin, 0, true);
    CProgressProxy p;
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text must end in the same load error. A count of 5 calls for six index entries, so the
    // first text, with two, stops too soon. The non-canonical case differs from the well-formed
    // file only in 0 1 0 for 1 0 0, and the wrong-length case only in 1 1 0 at that place.
    const std::vector<Case> bad = {
        {"truncated index", "5\n\n0\n1\n"},
        {"text", "5\n\n0\n1\nx\n"},
        {"index not starting at 0", "5\n\n1\n1\n2\n3\n4\n5\n\n9\n\n0 0 0\n1 0 0\n1 1 0\n1 1 1\n2 0 0\n"},
        {"decreasing index", "5\n\n0\n2\n1\n3\n4\n5\n\n9\n\n0 0 0\n1 0 0\n1 1 0\n1 1 1\n2 0 0\n"},
        {"index beyond M", "5\n\n0\n1\n2\n3\n4\n5\n\n3\n\n0 0 0\n1 0 0\n1 1 0\n"},
        {"vector not canonical", "5\n\n0\n1\n2\n3\n4\n4\n\n6\n\n0 0 0\n0 1 0\n1 1 0\n1 1 1\n2 0 0\n2 1 0\n"},
        {"vector of the wrong length", "5\n\n0\n1\n2\n3\n4\n4\n\n6\n\n0 0 0\n1 1 0\n1 1 0\n1 1 1\n2 0 0\n2 1 0\n"},
        {"missing vectors", "5\n\n0\n1\n2\n3\n4\n4\n\n6\n\n0 0 0\n"},
        {"huge count", "4000000000\n\n0\n"},
    };
    for (const Case& c : bad) {
        const std::string file = dir.File(std::string(c.name) + ".lut");
        telvtest::WriteFile(file, c.text);
        EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().ExactBisector(p, sedt, bin, out, 0.0f, file); }),
                  "ExactBisector(): Error loading lookup table from '" + file + "'")
            << c.name;
    }
    // The same file, well formed, is read.
    telvtest::WriteFile(dir.File("good.lut"), "5\n\n0\n1\n2\n3\n4\n4\n\n6\n\n0 0 0\n1 0 0\n1 1 0\n1 1 1\n2 0 0\n2 1 0\n");
    // Checks acceptance only; the angles themselves are compared in the brute force test.
    EXPECT_NO_THROW(CExactBisector().ExactBisector(p, sedt, bin, out, 0.0f, dir.File("good.lut")));
    EXPECT_EQ(telvtest::WhatOf([&] { CExactBisector().ExactBisector(p, sedt, bin, out, 0.0f, dir.File("none.lut")); }),
              "ExactBisector(): Error loading lookup table from '" + dir.File("none.lut") + "'");

    // Each of these images breaks one requirement of the call, in dimension, type or size, while
    // the other two arguments stay valid, so the expected message can come from that one
    // requirement.
    CImage s2(IMAGE_GREY_32, CSize(6, 6)), s16(IMAGE_GREY_16, size), m8(IMAGE_GREY_8, size), o32(IMAGE_GREY_32, size),
        m7(IMAGE_BINARY_FG, CSize(6, 6, 7)), o7(IMAGE_GREY_F, CSize(6, 6, 7));
    const char* f = "TELV::CExactBisector::ExactBisector";
    using telvtest::ExKind;
    CExactBisector b;
    telvtest::ExpectExceptionTable({
        {"2-D", [&] { b.ExactBisector(p, s2, bin, out, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): Only 3D images are supported at present.", f}},
        {"16-bit", [&] { b.ExactBisector(p, s16, bin, out, 0, ""); }, {ExKind::Generic, "ExactMedialAxis(): SEDT image is not of type IMAGE_GREY_32.", f}},
        {"grey mask", [&] { b.ExactBisector(p, sedt, m8, out, 0, ""); }, {ExKind::Generic, "ExactBisector(): Mask image is not of type IMAGE_BINARY_FG.", f}},
        {"integer output", [&] { b.ExactBisector(p, sedt, bin, o32, 0, ""); }, {ExKind::Generic, "ExactBisector(): Output image is not of type IMAGE_GREY_F.", f}},
        {"mask size", [&] { b.ExactBisector(p, sedt, m7, out, 0, ""); },
         {ExKind::Generic, "ExactBisector(): Images differ in size. SEDT image size is (6,6,6), mask image size is (6,6,7) but output image size is (6,6,6).", f}},
        {"output size", [&] { b.ExactBisector(p, sedt, bin, o7, 0, ""); },
         {ExKind::Generic, "ExactBisector(): Images differ in size. SEDT image size is (6,6,6), mask image size is (6,6,6) but output image size is (6,6,7).", f}},
    });
}

}  // namespace
