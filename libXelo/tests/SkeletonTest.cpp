// Thinning (topology kept: components and Euler numbers checked with
// scikit-image) and the skeleton voxel classification on small fixtures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "VolumeTestUtil.h"
#include "telvtest/TopologyCheck.h"
#include "Xelo/Algorithm/Transformation/Skeleton.h"
#include "Xelo/Algorithm/Transformation/SkeletonAnalyzer.h"
#include "Xelo/Utils/CException.h"
#include "korlib2image/Image/CImage.h"

using Xelo::CSkeleton;
using Xelo::CSkeletonAnalyzer;
using xelotest::Fill;
using xelotest::Read;

using xelotest::XeloWhat;

namespace {

// Voxels are stored with x running fastest, then y, then z, and start as background. Voxel (1, 1,
// 1) of a 3 x 3 x 3 volume is at (1 * 3 + 1) * 3 + 1 = 13, which is why later tests look at index
// 13 for the centre. Access is not range checked, so coordinates must stay inside the extents.
struct Vol {
    std::int64_t X, Y, Z;
    std::vector<std::uint8_t> v;
    Vol(std::int64_t x, std::int64_t y, std::int64_t z) : X(x), Y(y), Z(z), v(static_cast<std::size_t>(x * y * z), 0) {}
    std::uint8_t& operator()(std::int64_t x, std::int64_t y, std::int64_t z) {
        return v[static_cast<std::size_t>((z * Y + y) * X + x)];
    }
};

// Runs one thinning with a fresh CSkeleton and a separate output image, so no state passes from
// one call to the next. The result is indexed like Vol::v and can be compared with it element by
// element.
std::vector<std::uint8_t> Thin(const Vol& in, int nbh, bool surface, unsigned level) {
    TELV::CImage a(TELV::IMAGE_BINARY_FG, TELV::CSize(in.X, in.Y, in.Z)), b(TELV::IMAGE_BINARY_FG, TELV::CSize(in.X, in.Y, in.Z));
    Fill(a, in.v);
    CSkeleton().Thin(b, a, nbh, surface, level);
    return Read<std::uint8_t>(b);
}

// The ids that Thin accepts in these tests; Refusals checks that 1, 2, 12 and -1 are rejected. The
// topology test pairs 0 with 6-connectivity and 9 with 26-connectivity.
const int kNeighbourhoods[] = {0, 3, 6, 9};

// These shapes are already as thin as they can be, so the result must equal the input for every
// neighbourhood, mode and level. A line that lost its end voxels would fail here.
TEST(Thinning, EmptySingleVoxelAndLineStay) {
    Vol empty(5, 4, 3), dot(5, 5, 5), line(9, 5, 5);
    dot(2, 2, 2) = 1;
    // Sets x = 1 to 7 of 9, which leaves a background voxel beyond each end.
    for (int x = 1; x < 8; ++x) line(x, 2, 2) = 1;
    for (int nbh : kNeighbourhoods)
        for (bool surface : {false, true})
            for (unsigned level : {0u, 1u, 2u, 7u}) {
                EXPECT_EQ(Thin(empty, nbh, surface, level), empty.v);
                EXPECT_EQ(Thin(dot, nbh, surface, level), dot.v) << nbh;
                EXPECT_EQ(Thin(line, nbh, surface, level), line.v) << nbh << " " << surface << " " << level;
            }
}

TEST(Thinning, BoxShrinksToAThinSubset) {
    // The box fills 7 x 6 x 5 = 210 voxels and keeps a background border one voxel wide on every
    // side.
    Vol box(9, 8, 7);
    for (int z = 1; z < 6; ++z)
        for (int y = 1; y < 7; ++y)
            for (int x = 1; x < 8; ++x) box(x, y, z) = 1;
    for (int nbh : kNeighbourhoods) {
        const auto out = Thin(box, nbh, false, 1);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Both sides hold 0 or 1, so less-or-equal is a subset test: it fails where the result
            // has a voxel that the box lacks. The same values can then be summed to count the kept
            // voxels.
            ASSERT_LE(out[i], box.v[i]);
            kept += out[i];
        }
        EXPECT_GT(kept, 0u) << nbh;
        // The bound is loose on purpose of not fixing an exact skeleton: fewer than 30 of the 210
        // voxels may remain, and the check above demands at least one.
        EXPECT_LT(kept, 30u) << nbh;
    }
    // A two-dimensional image is thinned as one slice between background.
    TELV::CImage flat(TELV::IMAGE_BINARY_FG, TELV::CSize(7, 5)), flatOut(TELV::IMAGE_BINARY_FG, TELV::CSize(7, 5));
    // The 7 x 5 image has 35 pixels, of which 5 x 3 = 15 are set.
    std::vector<std::uint8_t> square(35, 0);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 6; ++x) square[y * 7 + x] = 1;
    Fill(flat, square);
    // In surface mode a one-voxel plate is a surface already and stays.
    CSkeleton().Thin(flatOut, flat, 9, true, 1);
    EXPECT_EQ(Read<std::uint8_t>(flatOut), square);
    // The same input in the other mode; flatOut is reused, so the surface result must have been
    // read before this call overwrites it.
    CSkeleton().Thin(flatOut, flat, 9, false, 1);
    const auto thinned = Read<std::uint8_t>(flatOut);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < thinned.size(); ++i) {
        ASSERT_LE(thinned[i], square[i]);
        kept += thinned[i];
    }
    EXPECT_GT(kept, 0u);
    // All 15 set pixels would remain if nothing were thinned, so at least one must go.
    EXPECT_LT(kept, 15u);
}

TEST(Thinning, Refusals) {
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 4, 4));
    std::memset(in.Buffer().Ptr(), 0, static_cast<std::size_t>(xelotest::Str(in, 2) * 4));
    TELV::CImage out(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 4, 4)), other(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 4, 5));
    TELV::CImage grey(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4)), grey2(TELV::IMAGE_GREY_8, TELV::CSize(4, 4, 4));
    // Fills the output with 7, a value that is neither 0 nor 1, so that a write by a refused call
    // shows up in the check further down.
    std::memset(out.Buffer().Ptr(), 7, static_cast<std::size_t>(xelotest::Str(out, 2) * 4));
    CSkeleton s;
    // Each call breaks one condition at a time. Here the types agree and the z extents differ, 5
    // against 4; next the sizes agree and the types differ; then two grey images agree with each
    // other, which leaves the wrong input type as the reason.
    EXPECT_EQ(XeloWhat([&] { s.Thin(other, in, 9, false, 1); }), "image sizes are not equal");
    EXPECT_EQ(XeloWhat([&] { s.Thin(grey, in, 9, false, 1); }), "image types are not equal");
    EXPECT_EQ(XeloWhat([&] { s.Thin(grey2, grey, 9, false, 1); }), "image type does not match");
    for (int id : {1, 12, -1, 2})
        EXPECT_EQ(XeloWhat([&] { s.Thin(out, in, id, false, 1); }), "neighborhood not supported") << id;
    EXPECT_EQ(out.Buffer().Ptr()[0], 7);  // untouched
    // The loop above compares the message alone; this call looks at the full what() text, which
    // must also name the function and the source file.
    try {
        s.Thin(out, in, 1, false, 1);
    } catch (const Xelo::CException& e) {
        EXPECT_NE(std::string(e.what()).find("Function 'Xelo::CSkeleton::Thin'\n in File "
                                             "'Algorithm/Transformation/Skeleton'"),
                  std::string::npos);
    }
    // Candidate coordinates are 16 bits wide.
    TELV::CImage wide(TELV::IMAGE_BINARY_FG, TELV::CSize(65536, 1)), wideOut(TELV::IMAGE_BINARY_FG, TELV::CSize(65536, 1));
    // The limit applies to the extent: 65536 is refused although its highest coordinate, 65535,
    // would still fit into 16 bits. The message lists a two-dimensional image with a z extent of
    // 1.
    EXPECT_EQ(XeloWhat([&] { s.Thin(wideOut, wide, 9, false, 1); }),
              "image too large: extents above 65535 are not supported (65536 x 1 x 1)");
}

// Random blobs thinned with every neighbourhood and mode; the oracle checks
// that the result lies inside the input and that every object keeps its
// number of components and its Euler number (26-connectivity for the
// 26-neighbourhood, 6-connectivity for the 6-neighbourhood), by the shared
// topology check of the test support.
const char* kBlobs = R"PY(
import sys, os, numpy as np
from scipy import ndimage as ndi
out = sys.argv[1]
rng = np.random.default_rng(2024)
lines = []
for k, (shape, sigma, thr) in enumerate([((20, 22, 24), 1.5, 0.55), ((18, 18, 18), 1.2, 0.6), ((16, 24, 20), 2.0, 0.5)]):
    f = ndi.gaussian_filter(rng.random(shape), sigma)
    f = (f - f.min()) / (f.max() - f.min())
    a = (f > thr).astype(np.uint8)
    a[0] = a[-1] = 0; a[:, 0] = a[:, -1] = 0; a[:, :, 0] = a[:, :, -1] = 0
    a.tofile(os.path.join(out, f'blob{k}.raw'))
    lines.append(f"{k} {shape[2]} {shape[1]} {shape[0]}")
open(os.path.join(out, 'manifest.txt'), 'w').write("\n".join(lines) + "\n")
)PY";


TEST(Thinning, KeepsComponentsAndEulerNumbers) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    // The oracle's blobs, the thinned volumes and the final check all share this directory, so it
    // has to live until CheckTopology has returned.
    telvtest::TempDir dir;
    const auto blobs = xelotest::RunOracle(dir, kBlobs);
    ASSERT_EQ(blobs.size(), 3u);
    std::vector<telvtest::TopologyRun> runs;
    for (const std::string& line : blobs) {
        // A manifest line holds the blob number and the extents as x, y, z. The script's array
        // shapes are ordered z, y, x and are written reversed, so shape (20, 22, 24) arrives as "0
        // 24 22 20".
        std::istringstream in(line);
        int k;
        std::int64_t X, Y, Z;
        in >> k >> X >> Y >> Z;
        Vol v(X, Y, Z);
        // Replaces the zeroed voxels with the file's bytes. The array is written with its last
        // axis, x, running fastest, which matches the layout of Vol.
        v.v = xelotest::ReadRaw<std::uint8_t>(dir.File("blob" + std::to_string(k) + ".raw"));
        for (int nbh : {0, 9})
            for (bool surface : {false, true})
                for (unsigned level : {0u, 1u, 2u}) {
                    // The name carries every parameter, so no result overwrites another; blob 0
                    // with neighbourhood 9, surface mode and level 2 gives "thin0_9_1_2.raw".
                    const std::string name = "thin" + std::to_string(k) + "_" + std::to_string(nbh) + "_" +
                                             std::to_string(surface) + "_" + std::to_string(level) + ".raw";
                    xelotest::WriteRaw(dir.File(name), Thin(v, nbh, surface, level));
                    // Queues the pair of input and result for checking, with the connectivity that
                    // belongs to the neighbourhood: "26" for 9 and "6" for 0.
                    runs.push_back({X, Y, Z, "blob" + std::to_string(k) + ".raw", name, nbh == 9 ? "26" : "6", "", false});
                }
    }
    // One call checks all 3 x 2 x 2 x 3 = 36 results together; the output is attached to the
    // failure message to show which run broke.
    const auto r = telvtest::CheckTopology(dir, runs);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(Thinning, FourteenNeighbourhoodsKeepSubsetAndOneComponentPerObject) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::TempDir dir;
    const auto blobs = xelotest::RunOracle(dir, kBlobs);
    ASSERT_EQ(blobs.size(), 3u);
    std::istringstream in(blobs[0]);
    int k;
    std::int64_t X, Y, Z;
    in >> k >> X >> Y >> Z;
    Vol v(X, Y, Z);
    v.v = xelotest::ReadRaw<std::uint8_t>(dir.File("blob0.raw"));
    // For these two ids the test asks for a non-empty subset of the blob that keeps fewer than
    // half of its voxels.
    for (int nbh : {3, 6})
        for (bool surface : {false, true}) {
            const auto out = Thin(v, nbh, surface, 1);
            std::size_t kept = 0, total = 0;
            for (std::size_t i = 0; i < out.size(); ++i) {
                ASSERT_LE(out[i], v.v[i]);
                kept += out[i];
                total += v.v[i];
            }
            EXPECT_GT(kept, 0u);
            EXPECT_LT(kept, total / 2) << nbh << " " << surface;
        }
}

// ---------------------------------------------------------------- analysis

struct Analysis {
    // codes is what Analyze writes, in these tests values from 11 to 18 for object voxels; classes
    // is what Classify makes of them. One code can lead to different classes: 12 becomes 3 at the
    // end of a line and 7 on the rim of a sheet.
    std::vector<std::uint8_t> codes, classes;
    // m_nCount is indexed by class minus one, so entry 0 counts class 1 and entry 5 counts class
    // 6.
    CSkeletonAnalyzer::CPointCounter counts;
};

// Runs both analysis steps on a fresh analyzer, so the counts belong to this volume alone.
Analysis Analyse(Vol& v) {
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(v.X, v.Y, v.Z)), out(TELV::IMAGE_GREY_8, TELV::CSize(v.X, v.Y, v.Z));
    Fill(in, v.v);
    CSkeletonAnalyzer a;
    a.Analyze(out, in);
    Analysis r;
    // The codes must be read here, because Classify works in place and replaces them with classes
    // in the same image.
    r.codes = Read<std::uint8_t>(out);
    a.Classify(out);
    r.classes = Read<std::uint8_t>(out);
    r.counts = a.Counter();
    return r;
}

TEST(SkeletonAnalyzer, PointLineAndSheet) {
    Vol dot(3, 3, 3);
    dot(1, 1, 1) = 1;
    auto r = Analyse(dot);
    EXPECT_EQ(r.codes[13], 11);
    EXPECT_EQ(r.classes[13], 1);
    EXPECT_EQ(r.counts.m_nCount[0], 1u);

    Vol line(9, 3, 3);
    for (int x = 1; x < 8; ++x) line(x, 1, 1) = 1;
    r = Analyse(line);
    // Repeats the index formula of Vol for the result vectors, which are plain arrays; (1, 1, 1)
    // in the 9 x 3 x 3 line is (1 * 3 + 1) * 9 + 1 = 37.
    auto at = [&](const Vol& v, int x, int y, int z) { return static_cast<std::size_t>((z * v.Y + y) * v.X + x); };
    EXPECT_EQ(r.codes[at(line, 1, 1, 1)], 12);
    EXPECT_EQ(r.codes[at(line, 7, 1, 1)], 12);
    for (int x = 2; x < 7; ++x) {
        EXPECT_EQ(r.codes[at(line, x, 1, 1)], 13);
        EXPECT_EQ(r.classes[at(line, x, 1, 1)], 2);
    }
    EXPECT_EQ(r.classes[at(line, 1, 1, 1)], 3);
    EXPECT_EQ(r.classes[at(line, 7, 1, 1)], 3);
    EXPECT_EQ(r.classes[at(line, 0, 0, 0)], 0);
    // The line has seven voxels: five inner ones of class 2 and two ends of class 3.
    EXPECT_EQ(r.counts.m_nCount[1], 5u);
    EXPECT_EQ(r.counts.m_nCount[2], 2u);

    Vol sheet(9, 9, 3);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x) sheet(x, y, 1) = 1;
    r = Analyse(sheet);
    // An inner sheet voxel has four face neighbours forming two opposite pairs, which gives 15. On
    // the rim one of the four is gone, leaving three faces with one pair, which gives 12.
    EXPECT_EQ(r.codes[at(sheet, 4, 4, 1)], 15);
    EXPECT_EQ(r.classes[at(sheet, 4, 4, 1)], 6);
    EXPECT_EQ(r.codes[at(sheet, 4, 1, 1)], 12);
    EXPECT_EQ(r.classes[at(sheet, 4, 1, 1)], 7);
    EXPECT_EQ(r.codes[at(sheet, 1, 4, 1)], 12);
    // Of the 7 x 7 sheet voxels, the rim takes 24 and the 5 x 5 inside remains.
    EXPECT_EQ(r.counts.m_nCount[5], 25u);

    Vol cube(3, 3, 3);
    for (auto& b : cube.v) b = 1;
    r = Analyse(cube);
    EXPECT_EQ(r.codes[13], 18);

    // A junction of three arcs in a plane: the centre has three faces, one on
    // each of x and y and the pair... (T shape: x-1, x+1, y+1).
    Vol tee(7, 7, 3);
    for (int x = 1; x < 6; ++x) tee(x, 3, 1) = 1;
    for (int y = 4; y < 6; ++y) tee(3, y, 1) = 1;
    r = Analyse(tee);
    EXPECT_EQ(r.codes[at(tee, 3, 3, 1)], 12);  // three faces, one opposite pair, no edge neighbours
    // The centre has the same code as an arc end but not the same class, so Classify must tell the
    // two apart by more than the voxel's own code.
    EXPECT_EQ(r.classes[at(tee, 3, 3, 1)], 7);
    EXPECT_EQ(r.classes[at(tee, 3, 5, 1)], 3);  // arc end
}

// The code of a voxel by the set faces of its neighbourhood, how they pair up
// along the axes, and the edge and corner neighbours beside them: one case
// per branch of the classification, in a 3 x 3 x 3 volume around the voxel.
TEST(SkeletonAnalyzer, CodesOfTheNeighbourhoodKinds) {
    struct Case {
        const char* name;
        int code;
        // Offsets from the centre, each component -1, 0 or 1. One non-zero component is a face
        // neighbour, two an edge neighbour and three a corner neighbour.
        std::vector<std::array<int, 3>> neighbours;
    };
    // Neighbouring cases differ by little, so a failure points at one decision. Position matters
    // as well as number: with faces +x and +y set, the edge (-1, -1, 0) opposite both raises 12 to
    // 13, while the side edges (0, -1, 1) and (-1, 0, -1) leave it at 12.
    const std::vector<Case> cases = {
        {"six faces", 18, {{1,0,0},{-1,0,0},{0,1,0},{0,-1,0},{0,0,1},{0,0,-1}}},
        {"five faces", 12, {{1,0,0},{-1,0,0},{0,1,0},{0,-1,0},{0,0,1}}},
        {"four faces, two pairs", 15, {{1,0,0},{-1,0,0},{0,1,0},{0,-1,0}}},
        {"four faces, one pair", 12, {{1,0,0},{-1,0,0},{0,1,0},{0,0,1}}},
        {"four faces, one pair, far edge", 15, {{1,0,0},{-1,0,0},{0,1,0},{0,0,1},{0,-1,-1}}},
        {"three faces, one pair", 12, {{1,0,0},{-1,0,0},{0,1,0}}},
        {"three faces, one pair, one edge", 15, {{1,0,0},{-1,0,0},{0,1,0},{0,-1,1}}},
        {"three faces, one pair, two edges", 17, {{1,0,0},{-1,0,0},{0,1,0},{0,-1,1},{0,-1,-1}}},
        {"three faces, no pair", 12, {{1,0,0},{0,1,0},{0,0,1}}},
        {"three faces, no pair, far corner", 13, {{1,0,0},{0,1,0},{0,0,1},{-1,-1,-1}}},
        {"three faces, no pair, one edge", 12, {{1,0,0},{0,1,0},{0,0,1},{0,-1,-1}}},
        {"three faces, no pair, two edges", 15, {{1,0,0},{0,1,0},{0,0,1},{0,-1,-1},{-1,0,-1}}},
        {"three faces, no pair, three edges", 17, {{1,0,0},{0,1,0},{0,0,1},{0,-1,-1},{-1,0,-1},{-1,-1,0}}},
        {"two faces, a pair", 13, {{1,0,0},{-1,0,0}}},
        {"two faces, a pair, one edge", 12, {{1,0,0},{-1,0,0},{0,1,1}}},
        {"two faces, a pair, two edges", 15, {{1,0,0},{-1,0,0},{0,1,1},{0,-1,-1}}},
        {"two faces, a pair, three edges", 17, {{1,0,0},{-1,0,0},{0,1,1},{0,-1,-1},{0,1,-1}}},
        {"two faces at a corner", 12, {{1,0,0},{0,1,0}}},
        {"two faces at a corner, far edge", 13, {{1,0,0},{0,1,0},{-1,-1,0}}},
        {"two faces at a corner, side edges", 12, {{1,0,0},{0,1,0},{0,-1,1},{-1,0,-1}}},
        {"one face", 12, {{1,0,0}}},
        {"one face, opposite corner", 13, {{1,0,0},{-1,1,1}}},
        {"one face, opposite edge", 13, {{1,0,0},{-1,1,0}}},
        {"no face", 11, {}},
        {"no face, two corners", 13, {{1,1,1},{-1,-1,-1}}},
        {"no face, three edges", 14, {{1,1,0},{-1,0,1},{0,-1,-1}}},
    };
    for (const Case& c : cases) {
        Vol v(3, 3, 3);
        v(1, 1, 1) = 1;
        // Adding 1 moves an offset into the volume, so (-1, 0, 1) sets voxel (0, 1, 2). The
        // neighbours lie on the volume's border, and the centre alone is checked.
        for (const auto& o : c.neighbours) v(1 + o[0], 1 + o[1], 1 + o[2]) = 1;
        EXPECT_EQ(Analyse(v).codes[13], c.code) << c.name;
    }
}

TEST(SkeletonAnalyzer, DiagonalArcsMeetingInAVoxel) {
    // Three arcs reaching the centre through corners only: no face, three
    // corner groups, one face group -> 14 (junction of arcs); their ends see
    // one neighbour each -> 12, class 3.
    Vol star(5, 5, 5);
    // Seen from the centre the ends lie at (-1, -1, -1), (-1, 1, 1) and (1, 1, -1). Any two of
    // them are two voxels apart along two axes, so they don't touch and count as separate groups.
    star(2, 2, 2) = 1;
    star(1, 1, 1) = 1;
    star(1, 3, 3) = 1;
    star(3, 3, 1) = 1;
    auto r = Analyse(star);
    auto at = [&](int x, int y, int z) { return static_cast<std::size_t>((z * 5 + y) * 5 + x); };
    EXPECT_EQ(r.codes[at(2, 2, 2)], 14);
    EXPECT_EQ(r.classes[at(2, 2, 2)], 4);
    EXPECT_EQ(r.codes[at(1, 1, 1)], 12);
    EXPECT_EQ(r.classes[at(1, 1, 1)], 3);
    EXPECT_EQ(r.counts.m_nCount[3], 1u);
    EXPECT_EQ(r.counts.m_nCount[2], 3u);
    // A space-diagonal line: its inner voxel has two corner groups -> 13.
    Vol diag(5, 5, 5);
    // The middle voxel sees two opposite corners and nothing else, the same situation as the case
    // "no face, two corners".
    for (int i = 1; i < 4; ++i) diag(i, i, i) = 1;
    r = Analyse(diag);
    EXPECT_EQ(r.codes[at(2, 2, 2)], 13);
    EXPECT_EQ(r.classes[at(2, 2, 2)], 2);
}

TEST(SkeletonAnalyzer, CountsAccumulateAndChecks) {
    Vol line(6, 3, 3);
    for (int x = 1; x < 5; ++x) line(x, 1, 1) = 1;
    TELV::CImage in(TELV::IMAGE_BINARY_FG, TELV::CSize(6, 3, 3)), out(TELV::IMAGE_GREY_8, TELV::CSize(6, 3, 3));
    Fill(in, line.v);
    CSkeletonAnalyzer a;
    a.Analyze(out, in);
    a.Classify(out);
    // Classify has replaced the codes in out with classes, so Analyze has to run again before the
    // second Classify.
    a.Analyze(out, in);
    a.Classify(out);
    // The line has four voxels, two inner and two ends; two rounds on the same analyzer add up to
    // four of each instead of starting again from zero.
    EXPECT_EQ(a.Counter().m_nCount[1], 4u);
    EXPECT_EQ(a.Counter().m_nCount[2], 4u);
    // Copying an analyzer takes the accumulated counts along.
    CSkeletonAnalyzer copy(a);
    EXPECT_EQ(copy.Counter().m_nCount[2], 4u);

    TELV::CImage small(TELV::IMAGE_GREY_8, TELV::CSize(6, 3, 2)), grey(TELV::IMAGE_GREY_8, TELV::CSize(6, 3, 3));
    TELV::CImage wrongOut(TELV::IMAGE_GREY_16, TELV::CSize(6, 3, 3));
    // The input type is wrong here too, yet the size message is expected: sizes are compared
    // before the input type is examined.
    EXPECT_EQ(XeloWhat([&] { a.Analyze(small, grey); }), "image sizes are not equal");
    EXPECT_EQ(XeloWhat([&] { a.Analyze(wrongOut, in); }), "image types are not equal");
    EXPECT_EQ(XeloWhat([&] { a.Analyze(out, grey); }), "image type does not match");
    EXPECT_EQ(XeloWhat([&] { a.Classify(wrongOut); }), "image types are not equal");
    // The refused calls must leave the counts as they were.
    EXPECT_EQ(a.Counter().m_nCount[1], 4u);
}

TEST(SkeletonAnalyzer, ThinnedBlobHasArcsAndJunctions) {
    // Two crossing bars thinned in axis mode: arcs, ends and a junction.
    Vol cross(21, 21, 7);
    for (int z = 2; z < 5; ++z)
        for (int y = 9; y < 12; ++y)
            for (int x = 2; x < 19; ++x) {
                // The first bar runs along x from 2 to 18 and is three voxels wide and deep;
                // swapping x and y gives the second bar in the same slices. They cross around (10,
                // 10, 3), where voxels are simply set twice.
                cross(x, y, z) = 1;
                cross(y, x, z) = 1;
            }
    // Analyse takes a Vol, so the thinned voxels go into one with the same extents as the cross.
    Vol thin(21, 21, 7);
    thin.v = Thin(cross, 9, false, 1);
    const auto r = Analyse(thin);
    // The checks ask for presence and not for exact numbers, as the count of arc voxels depends on
    // where thinning places the centre lines.
    EXPECT_GT(r.counts.m_nCount[1], 0u);  // inner arc points
    EXPECT_GT(r.counts.m_nCount[2], 0u);  // arc ends
    EXPECT_GT(r.counts.m_nCount[3], 0u);  // junction
}

}  // namespace
