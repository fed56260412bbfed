// The skeleton neighbourhood cube (Euler numbers, coefficient tables, the
// 14.2 cell code, dumps), the simple-point test of the thinnings against the
// cube test, both thinnings and the pipeline: topology kept on rods, plates
// and porous volumes in all four neighbourhoods (scipy/scikit-image check of
// the test support), the rod's one-voxel line, texts, progress, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <array>
#include <bit>
#include <cmath>
#include <fstream>
#include <iostream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"
#include "telvtest/SimplePointOracle.h"
#include "telvtest/TopologyCheck.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "ZarnTransformation/EuclideanSkeleton.h"
#include "ZarnTransformation/ExactBisector.h"
#include "ZarnTransformation/ExactMedialAxis.h"
#include "ZarnTransformation/SkeletonCouprierZour.h"
#include "ZarnTransformation/SkeletonHelper.h"
#include "ZarnTransformation/SkeletonThinning.h"
#include "ZarnTransformation/UltimateSkeleton.h"

using namespace TELV;
using telvtest::At;

namespace {

using Offsets = std::vector<std::array<int, 3>>;

// Turns the three parallel arrays of a neighbourhood table into one list of (dx, dy, dz). The
// length is taken from dx alone, so dy and dz must have at least as many entries. The order of the
// table is kept, and PlainUltimate relies on it when it builds its requeue list.
template <class N>
Offsets OffsetsOf() {
    Offsets o;
    for (std::size_t k = 0; k < std::size(N::dx); ++k)
        o.push_back({int(N::dx[k]), int(N::dy[k]), int(N::dz[k])});
    return o;
}

// One full neighbourhood under the different keys the tests need: id selects the coefficient table
// in _ecoeff, name goes into messages, file names and the topology check, abbr is the text the
// pipeline and its stages accept, and offsets is the table the cube's answers are compared with.
struct StNbh {
    int id;
    const char* name;
    const char* abbr;
    Offsets offsets;
};
// The list is built at the first call and shared by reference from then on. A new entry is picked
// up by each test that loops over it, including the topology runs, which pass its name on to the
// Python check.
const std::vector<StNbh>& Neighbourhoods() {
    static const std::vector<StNbh> n = {
        {12, "6", "N6", OffsetsOf<CNeighborhood3dDiffN6>()},
        {15, "14.1", "N14.1", OffsetsOf<CNeighborhood3dDiffN14_1>()},
        {18, "14.2", "N14.2", OffsetsOf<CNeighborhood3dDiffN14_2>()},
        {21, "26", "N26", OffsetsOf<CNeighborhood3dDiffN26>()},
    };
    return n;
}

// Computes the Euler number of a small set given as offsets from a centre voxel. The centre sits
// at (2, 2, 2) of a 5x5x5 image, so offsets from -1 to 1 land on 1 to 3 and the whole 3x3x3
// neighbourhood lies inside the image. The border argument can then show only through the cells
// around that neighbourhood.
int CubeEuler(const std::vector<std::array<int, 3>>& voxels, int id, bool rotationSum = false, int border = 0) {
    CImage img(IMAGE_BINARY_FG, CSize(5, 5, 5));
    for (std::int64_t i = 0; i < 125; ++i) img.Buffer().Ptr()[i] = 0;
    for (const auto& v : voxels) At<std::uint8_t>(img, 2 + v[0], 2 + v[1], 2 + v[2]) = 1;
    CSkeletonHelper h(img);
    // The coefficients must be in the helper before EulerNumber is asked; they carry the choice of
    // neighbourhood, while createCube gets nothing but the voxel, the object value and the border
    // value.
    CSkeletonHelper::_ecoeff(h.m_aEcoeff, id, rotationSum);
    h.createCube(CTriple<long long>(2, 2, 2), 1, border);
    return h.EulerNumber();
}

TEST(SkeletonCube, EulerNumbers) {
    // The block is the full 3x3x3 set, one solid object with the number 1. The ring is the eight
    // voxels round the centre in the plane z = 0: one object with one tunnel, so 1 - 1 = 0.
    // Consecutive ring voxels share a face, so this holds for all four neighbourhoods.
    std::vector<std::array<int, 3>> block, ring;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x) {
                block.push_back({x, y, z});
                if (z == 0 && !(x == 0 && y == 0)) ring.push_back({x, y, z});
            }
    for (const StNbh& n : Neighbourhoods()) {
        EXPECT_EQ(CubeEuler({{0, 0, 0}}, n.id), 1) << n.name;
        EXPECT_EQ(CubeEuler(block, n.id), 1) << n.name;
        EXPECT_EQ(CubeEuler(ring, n.id), 0) << n.name;
        // The centre and one other voxel are one object exactly when the
        // other is a neighbour of the neighbourhood's offset table; so the
        // cell code (bit dx + 2 dy + 4 dz) agrees with the tables, 14.2
        // included.
        for (const auto& o : block) {
            if (o == std::array<int, 3>{0, 0, 0}) continue;
            const bool adjacent = std::find(n.offsets.begin(), n.offsets.end(), o) != n.offsets.end();
            // Two voxels that touch count as one object and give 1, two that do not give 2. For
            // "6" the voxel (1, 0, 0) gives 1 and (1, 1, 0) gives 2, while for "26" both give 1. A
            // wrong bit order in the cell code would show up here for single directions.
            EXPECT_EQ(CubeEuler({{0, 0, 0}, o}, n.id), adjacent ? 1 : 2) << n.name << " " << o[0] << o[1] << o[2];
        }
    }
    // A border of 1 surrounds the neighbourhood with foreground.
    EXPECT_EQ(CubeEuler({}, 12, false, 0), 0);
    // The image holds no object voxel at all, so a number other than 0 can come only from the
    // border value.
    EXPECT_NE(CubeEuler({}, 12, false, 1), 0);
}

// Checks single table entries, then the rotation sum on random sets, then the refusal of unknown
// ids. The table has 256 entries because its index is an 8-bit code of 2x2x2 cells; the empty cell
// group (0) and the full one (255) add nothing to the Euler number.
TEST(SkeletonCube, CoefficientTablesAndRotationSums) {
    std::mt19937 rng(7);
    for (const StNbh& n : Neighbourhoods()) {
        std::int64_t t[256], r[256];
        CSkeletonHelper::_ecoeff(t, n.id, false);
        CSkeletonHelper::_ecoeff(r, n.id, true);
        EXPECT_EQ(t[0], 0);
        EXPECT_EQ(t[255], 0);
        EXPECT_EQ(t[1], n.id == 21 ? 0 : 1) << n.name;
        // With the rotation sum, the cubical complexes give 24 times the
        // number; the tetrahedral ones are not rotation invariant.
        bool all24 = true;
        // Fifty sets of about half the block's voxels. For "6" and "26" all of them must give the
        // factor 24; for the two 14-neighbourhoods at least one must break it, so the seed and the
        // number of rounds matter. The voxels are drawn before the && can cut the comparison
        // short, so an early mismatch does not shift the random numbers of the next neighbourhood.
        for (int k = 0; k < 50; ++k) {
            std::vector<std::array<int, 3>> v;
            for (int z = -1; z <= 1; ++z)
                for (int y = -1; y <= 1; ++y)
                    for (int x = -1; x <= 1; ++x)
                        if (rng() % 2) v.push_back({x, y, z});
            all24 = all24 && CubeEuler(v, n.id, true) == 24 * CubeEuler(v, n.id, false);
        }
        EXPECT_EQ(all24, n.id == 12 || n.id == 21) << n.name;
    }
    std::int64_t t[256];
    // The table is filled with a marker first, so the check after each refusal shows that an
    // invalid id is rejected before any entry is written.
    for (int i = 0; i < 256; ++i) t[i] = 42;
    for (int id : {0, 13, 24}) {
        telvtest::ExpectExceptionTable({{"id", [&] { CSkeletonHelper::_ecoeff(t, id, false); },
                                         {telvtest::ExKind::Generic, "Invalid neighborhood id '" + std::to_string(id) + "'.",
                                          "TELV::CSkeletonHelper::_ecoeff"}}});
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[i], 42);
    }
}

// Follows one helper through a cube at the image corner, a copy, two dumps to files and a print to
// std::cout. The helper h is not used for cubes after the copy, because the copy has taken its
// image access.
TEST(SkeletonCube, CornerCopyDumpAndPrint) {
    CImage img(IMAGE_BINARY_FG, CSize(3, 3, 3));
    // In a 3x3x3 image the index is x + 3y + 9z, which has the parity of x + y + z. The values i %
    // 2 therefore form a chequerboard, and swapped axes or a shifted start would change the text
    // expected below.
    for (std::int64_t i = 0; i < 27; ++i) img.Buffer().Ptr()[i] = static_cast<unsigned char>(i % 2);
    CSkeletonHelper h(img);
    // Around voxel (0, 0, 0) the cells with index 1 on an axis lie outside the image. They take
    // the border value 5 and count as visited already. Cell [2][2][2] is the voxel itself (0) and
    // [3][2][2] is its neighbour at x = 1 (1).
    h.createCube(CTriple<long long>(0, 0, 0), 1, 5);
    EXPECT_EQ(h.m_aCube[1][2][2].nValue, 5);
    EXPECT_TRUE(h.m_aCube[1][2][2].bVisited);
    EXPECT_EQ(h.m_aCube[2][2][2].nValue, 0);
    EXPECT_FALSE(h.m_aCube[2][2][2].bVisited);
    EXPECT_EQ(h.m_aCube[3][2][2].nValue, 1);
    // A copy takes over the access.
    CSkeletonHelper copy(h);
    EXPECT_EQ(h.m_pAccess, nullptr);
    EXPECT_NE(copy.m_pAccess, nullptr);
    copy.createCube(CTriple<long long>(1, 1, 1), 1, 0);
    telvtest::TempDir dir;
    copy.saveCube(dir.File("cube"));
    copy.saveCube(dir.File("cube"));
    // The number in the file name is searched for and not taken to be 0. The directory is new, so
    // the lowest number found belongs to the first dump, and the second dump must carry the next
    // one, which shows that a dump does not overwrite the one before.
    int first = -1;
    for (int n = 0; n < 100000 && first < 0; ++n)
        if (std::ifstream(dir.File("cube_" + std::to_string(n) + ".txt"))) first = n;
    ASSERT_GE(first, 0);
    EXPECT_TRUE(std::ifstream(dir.File("cube_" + std::to_string(first + 1) + ".txt")).good());
    // Voxel i holds i % 2; the centre (13) is written as 1.
    EXPECT_EQ(telvtest::ReadFile(dir.File("cube_" + std::to_string(first) + ".txt")),
              "0 1 0 \n1 0 1 \n0 1 0 \n\n1 0 1 \n0 1 0 \n1 0 1 \n\n0 1 0 \n1 0 1 \n0 1 0 \n\n");
    telvtest::StreamCapture out(std::cout);
    copy.printCube();
    // The printed layers are headed by the cube's own indices 1 to 3, not by image coordinates,
    // and the surrounding cells 0 and 4 are left out. The dump to a file has no headings and ends
    // each layer with an empty line.
    EXPECT_EQ(out.Text(), "z: 1\n0 1 0 \n1 0 1 \n0 1 0 \nz: 2\n1 0 1 \n0 1 0 \n1 0 1 \nz: 3\n0 1 0 \n1 0 1 \n0 1 0 \n");
}

// The topological number of the cube's cells of value 1 (centre left out):
// with face = false the 26-components among the 26 neighbours, with face =
// true the 6-components among the 18 face and edge neighbours that hold a
// face neighbour of the centre.
int CubeTopologicalNumber(const CSkeletonHelper& h, bool face) {
    // Decides whether a cell belongs to the set. The sum of the index distances from the centre is
    // 1 for a face neighbour, 2 for an edge neighbour and 3 for a corner, so off == 3 drops the
    // corners in the face case. The range test keeps out the outer shell of the cube, so the
    // border value of cells 0 and 4 cannot join components.
    auto in = [&](int i, int j, int k) {
        if (i < 1 || i > 3 || j < 1 || j > 3 || k < 1 || k > 3) return false;
        const int off = std::abs(i - 2) + std::abs(j - 2) + std::abs(k - 2);
        if (off == 0 || (face && off == 3)) return false;
        return h.m_aCube[i][j][k].nValue == 1;
    };
    // Indexed like the cube itself, so no index has to be shifted. A cell is marked when it is
    // pushed, not when it is popped, so it enters the stack once.
    bool seen[5][5][5] = {};
    int n = 0;
    for (int k = 1; k <= 3; ++k)
        for (int j = 1; j <= 3; ++j)
            for (int i = 1; i <= 3; ++i) {
                if (!in(i, j, k) || seen[i][j][k]) continue;
                bool touches = false;
                std::vector<std::array<int, 3>> stack = {{i, j, k}};
                seen[i][j][k] = true;
                while (!stack.empty()) {
                    const auto c = stack.back();
                    stack.pop_back();
                    // Remembered for the whole component: one face neighbour of the centre among
                    // its cells is enough.
                    touches = touches || std::abs(c[0] - 2) + std::abs(c[1] - 2) + std::abs(c[2] - 2) == 1;
                    for (int dk = -1; dk <= 1; ++dk)
                        for (int dj = -1; dj <= 1; ++dj)
                            for (int di = -1; di <= 1; ++di) {
                                // In the face case growth goes through shared faces and nothing
                                // else. Otherwise all 27 steps are tried, and the zero step does
                                // nothing because the cell is already marked as seen.
                                if (face && std::abs(di) + std::abs(dj) + std::abs(dk) != 1) continue;
                                const int a = c[0] + di, b = c[1] + dj, d = c[2] + dk;
                                if (in(a, b, d) && !seen[a][b][d]) {
                                    seen[a][b][d] = true;
                                    stack.push_back({a, b, d});
                                }
                            }
                }
                // With 26-components each component counts. With 6-components one that holds no
                // face neighbour of the centre is left out: a lone edge cell such as (1, 1, 2) is
                // a component, but it adds 0.
                n += !face || touches;
            }
    return n;
}

// The thinnings' test on 27-bit pictures gives the cube test's answer: the
// Euler numbers before and after, then for N26 and N6 the topological
// numbers on the cube (for N26 T26 of the object and T6 of the background,
// for N6 the reverse), for the 14-neighbourhoods IsCubeConnected for the
// object and the background.
template <class N>
void CompareSimpleTests(std::mt19937& rng) {
    // Selects the reference answer at compile time: the pair 6 and 26 is judged by topological
    // numbers, the two 14-neighbourhoods by connectedness under the Object and Background types of
    // their traits.
    constexpr bool c_bStandard = std::is_same_v<N, CNeighborhood3dDiffN26> || std::is_same_v<N, CNeighborhood3dDiffN6>;
    constexpr bool c_bObject26 = std::is_same_v<N, CNeighborhood3dDiffN26>;
    // The image is 4 voxels wide and the tested voxel is drawn from all of it. A block lies fully
    // inside only if each coordinate is 1 or 2, which is one position in eight, so most rounds
    // also test how cells outside the image are treated.
    CImage img(IMAGE_BINARY_FG, CSize(4, 4, 4));
    CSkeletonHelper h(img);
    CSkeletonHelper::_ecoeff(h.m_aEcoeff, Impl::Thinning::Traits<N>::c_nId, false);
    const Impl::Thinning::CSimpleTest<N> fast;
    // The strides of a 4x4x4 byte image without gaps: 1 to the next voxel, 4 to the next row, 16
    // to the next plane. Picture reads the raw buffer with them, so they must match the image made
    // above.
    const std::int64_t size[3] = {4, 4, 4}, stride[3] = {1, 4, 16};
    int simple = 0;
    for (int round = 0; round < 3000; ++round) {
        // Between 1 and 7 eighths of the voxels are object, so sparse and dense blocks both occur.
        const int density = 1 + int(rng() % 7);
        for (std::int64_t i = 0; i < 64; ++i) img.Buffer().Ptr()[i] = (int(rng() % 8) < density) ? 1 : 0;
        if (round % 5 == 0) img.Buffer().Ptr()[rng() % 64] = 2;  // neither object nor background
        const CTriple<long long> p(rng() % 4, rng() % 4, rng() % 4);
        h.createCube(p, 1, 0);
        // The Euler number must not change when the centre goes. If the voxel holds 0 already,
        // both numbers agree and the answer rests on the two connectivity tests; the fast test
        // learns of this through centreIsOne.
        const int before = h.EulerNumber();
        h.m_aCube[2][2][2].nValue = 0;
        bool slow = before == h.EulerNumber();
        if (slow) {
            // The border value is 0 here and in the background cube below. A cell outside the
            // image is thus neither object nor background, which is the rule the picture has to
            // reproduce.
            h.createCube(p, 1, 0);
            h.m_aCube[2][2][2].nValue = 0;
            if constexpr (c_bStandard)
                slow = CubeTopologicalNumber(h, !c_bObject26) == 1;
            else
                slow = IsCubeConnected<typename Impl::Thinning::Traits<N>::Object>(h);
        }
        if (slow) {
            // With the object value 0 the background voxels become the cells of value 1, so the
            // same functions now measure the background. A voxel of value 2 is in neither cube.
            h.createCube(p, 0, 0);
            h.m_aCube[2][2][2].nValue = 0;
            if constexpr (c_bStandard)
                slow = CubeTopologicalNumber(h, c_bObject26) == 1;
            else
                slow = IsCubeConnected<typename Impl::Thinning::Traits<N>::Background>(h);
        }
        const auto pic = Impl::Thinning::Picture(img.Buffer().Ptr(), stride, size, p.x, p.y, p.z);
        ASSERT_EQ(fast(pic.obj, pic.bg, pic.centreIsOne), slow) << round;
        simple += slow;
    }
    // More than 100 of the 3000 voxels must be simple. Without this a pair of tests that both
    // answered false all the time would pass.
    EXPECT_GT(simple, 100);
}

TEST(SkeletonCube, PictureTestEqualsCubeTest) {
    // One generator runs through all four comparisons, so adding or moving a call changes the
    // random blocks of those after it.
    std::mt19937 rng(11);
    CompareSimpleTests<CNeighborhood3dDiffN6>(rng);
    CompareSimpleTests<CNeighborhood3dDiffN14_1>(rng);
    CompareSimpleTests<CNeighborhood3dDiffN14_2>(rng);
    CompareSimpleTests<CNeighborhood3dDiffN26>(rng);
    // No cell, or two opposite corners: not connected under any of them.
    CImage img(IMAGE_BINARY_FG, CSize(3, 3, 3));
    for (std::int64_t i = 0; i < 27; ++i) img.Buffer().Ptr()[i] = 0;
    CSkeletonHelper h(img);
    h.createCube(CTriple<long long>(1, 1, 1), 1, 0);
    EXPECT_FALSE(IsCubeConnected<CNeighborhood3dDiffN26>(h));
    At<std::uint8_t>(img, 0, 0, 0) = At<std::uint8_t>(img, 2, 2, 2) = 1;
    h.createCube(CTriple<long long>(1, 1, 1), 1, 0);
    EXPECT_FALSE(IsCubeConnected<CNeighborhood3dDiffN26>(h));
    h.createCube(CTriple<long long>(1, 1, 1), 1, 0);
    EXPECT_FALSE(IsCubeConnected<CNeighborhood3dDiffN14_1>(h));
}

// The thinnings' simple-point test against the definition (the voxel's cube
// meets the rest of the object in a contractible set) on blocks inside the
// image: random blocks of every density, and every block whose eight corners
// are all background or all object (corner cells are where counting the
// background over the whole block went wrong).
template <class N>
void CompareWithDefinition(std::mt19937& rng, int adjacency) {
    const Impl::Thinning::CSimpleTest<N> fast;
    // The 26 bits round the centre. A cell has the bit x + 3y + 9z, so the centre (1, 1, 1) is bit
    // 13.
    constexpr std::uint32_t all = ((1u << 27) - 1) & ~(1u << 13);
    int simple = 0, cases = 0;
    // The background is the exact complement of the object among the 26 neighbours, which models a
    // block fully inside the image with the values 0 and 1. The centre is passed as object. An
    // ASSERT inside the lambda leaves the lambda and not the loops around it, so a failure does
    // not stop the remaining blocks.
    auto check = [&](std::uint32_t obj) {
        const bool want = telvtest::SimpleByDefinition(obj, adjacency);
        ASSERT_EQ(fast(obj, all & ~obj, true), want) << std::hex << obj << " adjacency " << std::dec << adjacency;
        simple += want;
        ++cases;
    };
    for (int round = 0; round < 200000; ++round) {
        // The density goes round from 1 to 15 sixteenths, so each density gets about the same
        // number of the 200000 blocks.
        const int density = 1 + round % 15;
        std::uint32_t obj = 0;
        for (int b = 0; b < 27; ++b)
            if (int(rng() % 16) < density) obj |= 1u << b;
        check(obj & all);
    }
    constexpr std::uint32_t corners = (1u << 0) | (1u << 2) | (1u << 6) | (1u << 8) | (1u << 18) | (1u << 20) |
                                      (1u << 24) | (1u << 26);
    // The cells that are neither centre nor corner: 27 - 1 - 8 = 18, which is just what the array
    // holds.
    std::uint32_t others[18];
    int k = 0;
    for (int b = 0; b < 27; ++b)
        if (b != 13 && !(corners >> b & 1u)) others[k++] = 1u << b;
    // Each of the 2^18 = 262144 patterns of face and edge cells is tried twice, once with all
    // corners background and once with all corners object. That makes 524288 blocks on top of the
    // random ones.
    for (std::uint32_t m = 0; m < (1u << 18); ++m) {
        std::uint32_t obj = 0;
        for (int b = 0; b < 18; ++b)
            if (m >> b & 1u) obj |= others[b];
        check(obj);
        check(obj | corners);
    }
    // Of the 724288 cases more than a tenth must be simple, so that the agreement is not one of
    // constant answers.
    EXPECT_GT(simple, cases / 10) << adjacency;
}

TEST(SkeletonCube, SimpleTestEqualsDefinition) {
    // Both members of the pair are tested, since object and background swap their adjacencies
    // between 26 and 6.
    std::mt19937 rng(29);
    CompareWithDefinition<CNeighborhood3dDiffN26>(rng, 26);
    CompareWithDefinition<CNeighborhood3dDiffN6>(rng, 6);
    // The smallest block the whole-block background test refused: all
    // object but the face neighbour above (bit 22) and the corner below
    // (bit 0). The corner touches no face of the centre and does not count;
    // removing the centre only deepens the dent above.
    const Impl::Thinning::CSimpleTest<CNeighborhood3dDiffN26> n26;
    constexpr std::uint32_t all = ((1u << 27) - 1) & ~(1u << 13);
    const std::uint32_t obj = all & ~(1u << 22) & ~1u;
    EXPECT_TRUE(telvtest::SimpleByDefinition(obj, 26));
    EXPECT_TRUE(n26(obj, all & ~obj, true));
    // With the face above object too, the centre touches no background
    // through a face and is not simple.
    EXPECT_FALSE(n26(all & ~1u, 1u, true));
}

// The connectivity by whole-mask growth against a flood fill over the
// neighbourhood's offsets, on random sets of every density.
template <class N>
bool FloodConnected(std::uint32_t set) {
    // The empty set counts as not connected, the same answer that ConnectedSet and IsCubeConnected
    // have to give.
    if (set == 0) return false;
    std::uint32_t seen = set & (~set + 1), todo = seen;
    while (todo) {
        const int p = __builtin_ctz(todo);
        todo &= todo - 1;
        // Undoes x + 3y + 9z: bit 22 gives x = 1, y = 7 % 3 = 1, z = 2.
        const int x = p % 3, y = p / 3 % 3, z = p / 9;
        for (std::size_t k = 0; k < std::size(N::dx); ++k) {
            const int qx = x + int(N::dx[k]), qy = y + int(N::dy[k]), qz = z + int(N::dz[k]);
            // The bounds are tested on coordinates and not on bit numbers. From bit 2, which is
            // (2, 0, 0), a step of +1 in x would otherwise reach bit 3, which is (0, 1, 0) in the
            // next row.
            if (qx < 0 || qx > 2 || qy < 0 || qy > 2 || qz < 0 || qz > 2) continue;
            const std::uint32_t b = 1u << (qx + 3 * qy + 9 * qz);
            if ((set & b) && !(seen & b)) {
                seen |= b;
                todo |= b;
            }
        }
    }
    // The flood stays within the set, so equality means that it reached every cell.
    return seen == set;
}

// Adds the number of connected sets to the caller's counter, so that one bound can be checked for
// all neighbourhoods together. All 27 bits are drawn, so unlike the simple-point blocks these sets
// may hold the centre cell.
template <class N>
void CompareGrowth(std::mt19937& rng, int& connected) {
    for (int round = 0; round < 40000; ++round) {
        const int density = 1 + round % 15;
        std::uint32_t set = 0;
        for (int b = 0; b < 27; ++b)
            if (int(rng() % 16) < density) set |= 1u << b;
        ASSERT_EQ(Impl::Thinning::ConnectedSet<N>(set), FloodConnected<N>(set)) << std::hex << set;
        connected += FloodConnected<N>(set);
    }
}

TEST(SkeletonCube, MaskGrowthConnectivityEqualsFloodFill) {
    std::mt19937 rng(5);
    int connected = 0;
    CompareGrowth<CNeighborhood3dDiffN6>(rng, connected);
    CompareGrowth<CNeighborhood3dDiffN14_1>(rng, connected);
    CompareGrowth<CNeighborhood3dDiffN14_2>(rng, connected);
    CompareGrowth<CNeighborhood3dDiffN26>(rng, connected);
    // From 4 x 40000 sets; it makes sure the answer true is tested often enough.
    EXPECT_GT(connected, 20000);
    // Sets that touch the block's faces: opposite corners, a row wrapping
    // into the next, the two ends of the top plane.
    EXPECT_FALSE(Impl::Thinning::ConnectedSet<CNeighborhood3dDiffN26>((1u << 0) | (1u << 26)));
    // Bits 2 and 3 are next to each other in the word but not in the block: (2, 0, 0) and (0, 1,
    // 0). Growth by plain shifts without masking the row ends would join them.
    EXPECT_FALSE(Impl::Thinning::ConnectedSet<CNeighborhood3dDiffN6>((1u << 2) | (1u << 3)));
    EXPECT_FALSE(Impl::Thinning::ConnectedSet<CNeighborhood3dDiffN26>((1u << 8) | (1u << 18)));
    // Bit 8 is (2, 2, 0) and bit 16 is (1, 2, 1); they differ by one in x and one in z, so they
    // touch along an edge. Together with the line above it shows that masking the ends does not
    // cut real neighbours.
    EXPECT_TRUE(Impl::Thinning::ConnectedSet<CNeighborhood3dDiffN26>((1u << 8) | (1u << 16)));
}

// The bucket queue serves entries in the order of the ordered heap: keys
// below the buckets, equal keys, keys in one bucket, keys beyond the buckets
// first made, pushes below the current first entry.
std::uint32_t KeyBitsOf(float k) { return std::bit_cast<std::uint32_t>(k); }
// The integer form lets the queue comparisons take both key types. Floats are compared by their
// bit patterns, so a key has to come back from the queue unchanged to the last bit.
std::uint32_t KeyBitsOf(std::uint32_t k) { return k; }
// Drives both queues with the same pushes and pops and compares the first entry before each pop.
// The first half pushes in about 60 of 100 steps and the second in about 40, so the queues grow to
// some thousands of entries and then run down again, which takes the bucket queue through filling
// and emptying.
template <class Key, class Gen>
void CompareQueues(Impl::Thinning::CBucketQueue<Key>& fast, Gen key, std::mt19937& rng) {
    Impl::Thinning::COrderedQueue<Key> plain;
    // A running number as the item makes each entry unique. Without it two entries with equal keys
    // could change places unnoticed.
    std::uint64_t item = 0;
    for (int step = 0; step < 60000; ++step) {
        // An empty queue forces a push, because neither top nor pop may be asked of it. The random
        // number is not drawn in that case.
        const bool push = plain.empty() || rng() % 100 < (step < 30000 ? 60u : 40u);
        if (push) {
            const Key k = key(rng);
            fast.push(k, item);
            plain.push(k, item);
            ++item;
            continue;
        }
        Key fk;
        std::uint64_t fi;
        fast.top(fk, fi);
        // Key and item are both compared: the key shows that the right bucket was served, the item
        // that equal keys keep their order.
        ASSERT_EQ(KeyBitsOf(fk), KeyBitsOf(plain.top().key)) << step;
        ASSERT_EQ(fi, plain.top().item) << step;
        fast.pop();
        plain.pop();
        ASSERT_EQ(fast.size(), plain.size());
    }
    EXPECT_FALSE(fast.empty());
}
TEST(SkeletonThinning, BucketQueueKeepsHeapOrder) {
    std::mt19937 rng(17);
    // Keys as the Euclidean thinning makes them (square roots of small
    // distances and values between them), with 0, keys under 0.5 and
    // keys far beyond the largest given.
    Impl::Thinning::CBucketQueue<float> floats(Impl::Thinning::KeyBits(0.5f), 7, 3.0f);
    // Bucket queues take the lowest key, a shift and the largest expected key; 2^shift
    // neighbouring keys share a bucket. For floats the keys are counted by bit pattern, which
    // rises with the value for positive numbers, so a shift of 7 puts 128 neighbouring floats into
    // one bucket.
    CompareQueues(floats, [](std::mt19937& r) {
        // c chooses the kind of key. Of its 20 values one gives 0, one a key from 0.25 to 0.4375
        // under the first bucket, one a root from about 31 to 226 far past the 3.0 given above,
        // seven the plain root of a, and ten a key between the roots of a and b.
        const std::uint32_t a = r() % 30, b = a + 1 + r() % 6, c = r() % 20;
        if (c == 0) return 0.0f;
        if (c == 1) return 0.25f + float(r() % 4) * 0.0625f;
        if (c == 2) return float(std::sqrt(double(1000 + r() % 50000)));
        if (c < 10) return float(std::sqrt(double(a)));
        // The form of a directed priority. For a = 4, b = 9 and a step of length root 2 it gives 2
        // + (3 - 2) / 1.41421 = 2.7071. The length is rounded to float before the division, as the
        // exact bits of the key matter.
        return float(std::sqrt(double(a)) + (std::sqrt(double(b)) - std::sqrt(double(a))) / double(float(std::sqrt(double(1 + c % 3)))));
    }, rng);
    // Squared distances, a bucket each and 16 to a bucket.
    for (int shift : {0, 4}) {
        // One key in eight is drawn from 0 to 4999 although the queue was told 50, so it has to
        // take keys far beyond its first buckets. Integers are used without conversion, so the
        // lowest key is a plain 0 here.
        Impl::Thinning::CBucketQueue<std::uint32_t> ints(0, shift, 50);
        CompareQueues(ints, [](std::mt19937& r) { return r() % 8 == 0 ? std::uint32_t(r() % 5000) : std::uint32_t(r() % 60); }, rng);
    }
}

// Lists of 2 MiB and more (2^18 entries) live in mappings of their own that
// grow without a copy and give their served part back while they are read:
// one bucket filled far past that size, read past several 2 MiB units,
// filled again behind them and read to the end, in the ordered heap's order
// (equal keys as they came, a second bucket and keys below the buckets
// between them); the same for a bucket of 16 keys whose entries keep key
// order, with keys that step back just after they rose.
template <class Key>
void CompareLongLists(Impl::Thinning::CBucketQueue<Key>& fast, const std::function<Key(std::uint64_t)>& key) {
    // Runs both queues through long fillings and partial emptyings. The item number goes on across
    // the pushes, so the key function can place its special keys by the overall position, and
    // equal keys stay distinguishable.
    Impl::Thinning::COrderedQueue<Key> plain;
    std::uint64_t item = 0;
    auto push = [&](std::uint64_t n) {
        for (std::uint64_t i = 0; i < n; ++i, ++item) {
            const Key k = key(item);
            fast.push(k, item);
            plain.push(k, item);
        }
    };
    // Pops n entries or until the queues are empty, so a count far above the content means reading
    // to the end. The sizes are compared once after the loop.
    auto pop = [&](std::uint64_t n) {
        for (std::uint64_t i = 0; i < n && !plain.empty(); ++i) {
            Key fk;
            std::uint64_t fi;
            fast.top(fk, fi);
            ASSERT_EQ(KeyBitsOf(fk), KeyBitsOf(plain.top().key)) << item << " " << i;
            ASSERT_EQ(fi, plain.top().item) << item << " " << i;
            fast.pop();
            plain.pop();
        }
        ASSERT_EQ(fast.size(), plain.size());
    };
    // After 700000 pushes and 600000 pops 100000 entries are left, and the next 400000 are added
    // behind them while part of the list has already been served. The third push starts from an
    // emptied queue, which checks that it can be used again. The key functions are thus called for
    // items 0 to 1399999.
    push(700000);
    pop(600000);
    push(400000);
    pop(2000000);
    EXPECT_TRUE(fast.empty());
    push(300000);
    pop(2000000);
    EXPECT_TRUE(fast.empty());
}
TEST(SkeletonThinning, BucketQueueLongListsKeepHeapOrder) {
    Impl::Thinning::CBucketQueue<std::uint32_t> ints(0, 0, 10);
    // Nearly all keys are 2, so a single bucket takes almost the whole load. Every 97th item gets
    // 3, and of the other multiples of 1013 the even ones get 1 and the odd ones 2.
    CompareLongLists<std::uint32_t>(ints, [](std::uint64_t i) {
        return i % 97 == 0 ? std::uint32_t(3) : i % 1013 == 0 ? std::uint32_t(1 + i % 2) : std::uint32_t(2);
    });
    // The lowest bucket key is 4 and a bucket holds 16 keys, so the key 1 given to every 5003rd
    // item lies under the buckets. The other keys run from 4 to 17 over the 1400000 items.
    Impl::Thinning::CBucketQueue<std::uint32_t> sorted(4, 4, 40);
    CompareLongLists<std::uint32_t>(sorted, [](std::uint64_t i) {
        // Just after the key has risen, four entries step back by one. Item 100000 has the key 5,
        // item 100001 the key 4 and item 100002 the key 5 again, so an entry must be placed in
        // front of others that are already in its bucket.
        const bool back = i >= 100000 && i % 100000 < 8 && i % 2 == 1;
        return i % 5003 == 0 ? std::uint32_t(1) : std::uint32_t(4 + i / 100000 - (back ? 1 : 0));
    });
}

TEST(SkeletonThinning, DirectedPriorities) {
    // The arguments are the squared distances of the two points and the squared length of the
    // step. From 2 to 3 over a step of length 1 the priority is 2 + 1 = 3, over root 2 it is 2 +
    // 0.7071 and over root 3 it is 2 + 0.57735: the longer the step, the smaller the rise.
    EXPECT_FLOAT_EQ(CEuclideanSkeleton::DirectedPriority(4, 9, 1), 3.0f);
    EXPECT_NEAR(CEuclideanSkeleton::DirectedPriority(4, 9, 2), 2.707107f, 1e-6);
    EXPECT_NEAR(CEuclideanSkeleton::DirectedPriority(4, 9, 3), 2.57735f, 1e-6);
}

// ------------------------------------------------------------------ volumes

struct StVolume {
    // A named binary volume kept apart from any image. The voxels in v run with x fastest, then y,
    // then z; Make, ImageOf and the index in Porous depend on this order.
    std::string name;
    CSize size;
    std::vector<std::uint8_t> v;
};

// Builds a volume by asking a predicate for each voxel. The coordinates are passed as 64-bit
// integers, which is why the predicates below can take auto parameters and still form squares
// without a cast.
template <class F>
StVolume Make(const std::string& name, CSize size, F inside) {
    StVolume s{name, size, {}};
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) s.v.push_back(inside(x, y, z) ? 1 : 0);
    return s;
}

// Writes through At and so does not depend on how the image lays out its rows. Each call makes a
// new image, which the tests use to get a fresh copy of the input for a thinning that works in
// place.
std::unique_ptr<CImage> ImageOf(const StVolume& s) {
    auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, s.size);
    std::size_t i = 0;
    for (std::int64_t z = 0; z < s.size.z; ++z)
        for (std::int64_t y = 0; y < s.size.y; ++y)
            for (std::int64_t x = 0; x < s.size.x; ++x) At<std::uint8_t>(*img, x, y, z) = s.v[i++];
    return img;
}

// The pixels as one byte string, used both as the content of the raw files for the Python check
// and to compare two whole images with one EXPECT_EQ.
std::string Raw(const CImage& img) {
    std::string s;
    for (std::uint8_t b : telvtest::Pixels<std::uint8_t>(img)) s.push_back(static_cast<char>(b));
    return s;
}

// Fixed-seed porous volume: smoothed noise over a threshold, a frame of
// background round it.
StVolume Porous(const std::string& name, std::int64_t n, std::uint32_t seed, double threshold) {
    std::mt19937 rng(seed);
    std::vector<double> a(static_cast<std::size_t>(n * n * n));
    for (double& d : a) d = std::uniform_real_distribution<double>(0, 1)(rng);
    // Smooths along x, y and z in turn with a mean over up to five voxels. The step of 1, n or n *
    // n moves along the current axis, so the same loop serves all three.
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> b(a.size());
        const std::int64_t step = axis == 0 ? 1 : axis == 1 ? n : n * n;
        for (std::int64_t i = 0; i < n * n * n; ++i) {
            // The coordinate of voxel i along the current axis. With n = 26 voxel 700 is (24, 0,
            // 1); along y that gives 700 / 26 % 26 = 0, so the steps -2 and -1 are left out and
            // the mean is taken over three values instead of five.
            const std::int64_t c = (i / step) % n;
            double sum = 0;
            int k = 0;
            for (int d = -2; d <= 2; ++d)
                if (c + d >= 0 && c + d < n) {
                    sum += a[static_cast<std::size_t>(i + d * step)];
                    ++k;
                }
            b[static_cast<std::size_t>(i)] = sum / k;
        }
        // The smoothed field becomes the input of the next axis. Smoothing within a itself would
        // mix new values into the sums of later voxels.
        a.swap(b);
    }
    return Make(name, CSize(n, n, n), [&](auto x, auto y, auto z) {
        // The frame is cut after the smoothing, so the object ends there whatever the noise says.
        // Volumes made here do not touch the image border.
        if (x == 0 || y == 0 || z == 0 || x == n - 1 || y == n - 1 || z == n - 1) return false;
        return a[static_cast<std::size_t>((z * n + y) * n + x)] > threshold;
    });
}

// Points the two table file names of the pipeline at a temporary directory for one test and puts
// the old names back at the end. The names are shared static strings, so without the restoring
// destructor later tests would look for tables in a directory that is gone. The members save the
// old names before the constructor body changes them.
struct CLutScope {
    telvtest::TempDir dir;
    std::string ma = CSkeletonCouprierZour::MaLut(), bs = CSkeletonCouprierZour::BsLut();
    CLutScope() {
        CSkeletonCouprierZour::MaLut() = dir.File("malut.lut");
        CSkeletonCouprierZour::BsLut() = dir.File("bslut.lut");
    }
    ~CLutScope() {
        CSkeletonCouprierZour::MaLut() = ma;
        CSkeletonCouprierZour::BsLut() = bs;
    }
};

// Runs the stages on each volume, collects the results of all neighbourhoods as raw files and
// hands them to one Python check at the end, which saves a start of Python for each result. The
// directory must therefore outlive both loops.
TEST(SkeletonPipeline, TopologyKeptOnRodsPlatesAndPorousVolumes) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    CLutScope luts;
    const std::vector<StVolume> volumes = {
        Make("rod", CSize(30, 14, 13), [](auto x, auto y, auto z) { return x > 1 && x < 28 && (y - 7) * (y - 7) + (z - 6) * (z - 6) <= 16; }),
        Make("plate", CSize(22, 20, 10), [](auto x, auto y, auto z) { return x > 1 && x < 20 && y > 2 && y < 17 && z > 2 && z < 7; }),
        Make("ring", CSize(24, 24, 9), [](auto x, auto y, auto z) {
            const auto r = (x - 12) * (x - 12) + (y - 12) * (y - 12);
            return z > 1 && z < 7 && r >= 25 && r <= 81;
        }),
        Porous("porous a", 26, 3, 0.5),
        Porous("porous b", 22, 9, 0.47),
    };
    telvtest::TempDir dir;
    std::vector<telvtest::TopologyRun> runs;
    CSkeletonCouprierZour s;
    bool tablesMade = false;
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        const StVolume& vol = volumes[k];
        auto in = ImageOf(vol);
        const CSize& size = vol.size;
        CImage sedt(IMAGE_GREY_32, size), axis(IMAGE_BINARY_FG, size), bis(IMAGE_GREY_F, size),
            constrained(IMAGE_BINARY_FG, size);
        CProgressProxy p;
        // The stages feed each other and must run in this order: the distance map, the medial axis
        // from it, the bisector angles from both, and the constrained set from all three.
        s.SquaredEdt(*in, sedt, p);
        // The last argument asks for the table to be made. The medial-axis table is made again for
        // each volume, as it depends on the largest distance; the bisector table is made once and
        // then reused.
        s.MedialAxis(sedt, axis, 0, p, true);
        s.Bisector(sedt, axis, bis, p, !tablesMade);
        tablesMade = true;
        // Minimum radius 1 and minimum angle 1.0. The whole run below gets the same two numbers,
        // otherwise its result could not be compared with the stages.
        s.ConstrainedSet(axis, sedt, bis, constrained, 1, 1.0f, p);
        const std::string tag = "v" + std::to_string(k);
        telvtest::WriteFile(dir.File(tag + "_in.raw"), Raw(*in));
        telvtest::WriteFile(dir.File(tag + "_axis.raw"), Raw(axis));
        telvtest::WriteFile(dir.File(tag + "_cons.raw"), Raw(constrained));
        for (const StNbh& n : Neighbourhoods()) {
            CImage out(IMAGE_BINARY_FG, size);
            // The Euclidean skeleton fills out from the input, and the ultimate skeleton then
            // thins that same image further. The file with the first result has to be written in
            // between, before out changes.
            s.EuclideanSkeleton(*in, sedt, axis, out, n.abbr, p);
            const std::string e = tag + "_e" + n.name + ".raw";
            telvtest::WriteFile(dir.File(e), Raw(out));
            // The marked points handed to the check are the medial axis for this stage and the
            // constrained set for the next one. The final flag is set for the ultimate results and
            // not here.
            runs.push_back({size.x, size.y, size.z, tag + "_in.raw", e, n.name, tag + "_axis.raw", false});
            s.UltimateSkeleton(sedt, constrained, out, n.abbr, p);
            const std::string u = tag + "_u" + n.name + ".raw";
            telvtest::WriteFile(dir.File(u), Raw(out));
            runs.push_back({size.x, size.y, size.z, tag + "_in.raw", u, n.name, tag + "_cons.raw", true});
            // The whole pipeline gives the same result.
            CImage whole(IMAGE_BINARY_FG, size);
            // The last argument is false, so the run uses the tables the stages have just made for
            // this volume.
            s.RunSkeletonCouprierZour(*in, whole, n.abbr, 1, 1.0f, p, false);
            EXPECT_EQ(Raw(whole), Raw(out)) << vol.name << " " << n.name;
        }
    }
    const auto r = telvtest::CheckTopology(dir, runs);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// Thinning to the end (the ultimate thinning without constraint points)
// keeps the topology (components, cavities, Euler number per object) and
// leaves no simple point and no 2x2x2 block: scikit-image's 3-D skeleton
// fixture (binary blobs of 32^3, seed 1234, without its last two slices), a
// hollow sphere and a porous volume, for N26 and N6.
TEST(SkeletonThinning, ThinningToTheEndLeavesNoSimplePointOrBlock) {
    TELV_REQUIRE_PYTHON("numpy, scipy, skimage");
    telvtest::TempDir dir;
    // Python writes the fixture into the shared directory and prints its shape in the order x, y,
    // z, the reverse of the array's own axes. Cutting two slices from the first axis makes z 30
    // instead of 32. The bytes of tofile run along the last axis first, so x is fastest, as
    // StVolume needs it.
    const auto blobs = telvtest::RunPython(R"PY(
import sys, numpy as np
from skimage.data import binary_blobs
img = binary_blobs(32, 0.05, n_dim=3, seed=1234)[:-2, ...]
img.astype(np.uint8).tofile(sys.argv[1] + '/blobs.raw')
print(img.shape[2], img.shape[1], img.shape[0])
)PY",
                                           {dir.Path()});
    ASSERT_EQ(blobs.exitCode, 0) << blobs.output;
    std::istringstream shape(blobs.output);
    // Starting from 0 makes the product check below fail if the output holds no numbers.
    std::int64_t bx = 0, by = 0, bz = 0;
    shape >> bx >> by >> bz;
    ASSERT_EQ(bx * by * bz, 32 * 32 * 30);
    StVolume fixture{"blobs", CSize(bx, by, bz), {}};
    for (char c : telvtest::ReadFile(dir.File("blobs.raw"))) fixture.v.push_back(static_cast<std::uint8_t>(c));
    const std::vector<StVolume> volumes = {
        fixture,
        Make("hollow sphere", CSize(26, 26, 26), [](auto x, auto y, auto z) {
            const auto r = (x - 13) * (x - 13) + (y - 13) * (y - 13) + (z - 13) * (z - 13);
            return r >= 36 && r <= 100;
        }),
        Porous("porous", 28, 13, 0.5),
    };
    std::vector<telvtest::TopologyRun> runs;
    for (std::size_t k = 0; k < volumes.size(); ++k) {
        const StVolume& vol = volumes[k];
        auto in = ImageOf(vol);
        const CSize& size = vol.size;
        CImage sedt(IMAGE_GREY_32, size), none(IMAGE_BINARY_FG, size);
        // This class takes the output image first and the input second, the other way round from
        // the SquaredEdt of the pipeline class.
        CEuclideanDistanceTransformation().SquaredEdt(sedt, *in, 0, true);
        // An image of zeros as constraint set: no point is protected, so the thinning goes on
        // until no simple point is left.
        for (std::int64_t z = 0; z < size.z; ++z)
            for (std::int64_t y = 0; y < size.y; ++y)
                for (std::int64_t x = 0; x < size.x; ++x) At<std::uint8_t>(none, x, y, z) = 0;
        const std::string tag = "v" + std::to_string(k);
        telvtest::WriteFile(dir.File(tag + "_in.raw"), Raw(*in));
        // The tag argument carries nothing but the neighbourhood type, which decltype takes back
        // out of it. Each call starts from a new image of the volume, because the thinning works
        // in place and the result for 26 must not become the input for 6.
        auto thin = [&](auto tag26, const char* conn) {
            using N = decltype(tag26);
            auto out = ImageOf(vol);
            CProgressProxy p;
            CUltimateSkeleton().UltimateSkeleton<N>(p, sedt, none, *out);
            const std::string name = tag + "_end" + conn + ".raw";
            telvtest::WriteFile(dir.File(name), Raw(*out));
            // The name of the marked set is empty because there is none. The flag noBlock is set
            // in this test alone: with constraint points, as in the pipeline test, full 2x2x2
            // blocks may rightly stay.
            telvtest::TopologyRun run{size.x, size.y, size.z, tag + "_in.raw", name, conn, "", true};
            run.noBlock = true;
            runs.push_back(run);
        };
        thin(CNeighborhood3dDiffN26{}, "26");
        thin(CNeighborhood3dDiffN6{}, "6");
    }
    const auto r = telvtest::CheckTopology(dir, runs);
    EXPECT_EQ(r.exitCode, 0) << r.output;
}

// The pipeline (which keeps only whether each bisector value reaches the
// minimum) equals its stages run one by one, for minimal angles at, below
// and above 0, above pi and NaN, minimal radii 0 and 2, on a porous volume
// and objects through the image border; the same progress calls.
TEST(SkeletonPipeline, WholeRunEqualsStagesForAnyMinimum) {
    // Compares one call of the pipeline with the chain of its stages for 2 radii, 8 angles and 2
    // neighbourhoods on each of three volumes, 96 runs in all. The tables are made once per volume
    // (the bisector table once altogether) and read by all runs after that.
    CLutScope luts;
    const std::vector<StVolume> volumes = {
        Porous("porous", 24, 5, 0.5),
        Make("rod through the box", CSize(18, 11, 11), [](auto, auto y, auto z) { return (y - 5) * (y - 5) + (z - 5) * (z - 5) <= 14; }),
        Make("corner blocks", CSize(14, 12, 13), [](auto x, auto y, auto z) { return (x < 8 && y < 7 && z < 8) || (x > 8 && z > 6); }),
    };
    const float angles[] = {-2.0f, 0.0f, 0.4f, 1.2f, 2.2f, 3.0f, 4.0f, NAN};
    CSkeletonCouprierZour s;
    bool tablesMade = false;
    for (const StVolume& vol : volumes) {
        auto in = ImageOf(vol);
        const CSize& size = vol.size;
        CImage sedt(IMAGE_GREY_32, size), axis(IMAGE_BINARY_FG, size), bis(IMAGE_GREY_F, size), constrained(IMAGE_BINARY_FG, size);
        CProgressProxy p;
        s.SquaredEdt(*in, sedt, p);
        // The medial-axis table fits the volume's largest distance.
        s.MedialAxis(sedt, axis, 0, p, true);
        s.Bisector(sedt, axis, bis, p, !tablesMade);
        tablesMade = true;
        // The N26 results of one volume for all minima, 2 x 8 = 16 strings, kept to show at the
        // end that the minima change the result.
        std::vector<std::string> results;
        // Filled from the first run on a volume; all later runs on it must report the same
        // progress, whatever the minima and the neighbourhood are.
        std::vector<telvtest::ProgressCall> calls;
        for (std::int64_t minRadius : {0, 2}) {
            CImage radiusAxis(IMAGE_BINARY_FG, size);
            // The medial axis takes the squared radius, so 2 is passed as 4, whereas
            // ConstrainedSet and the whole run take the radius itself. The table made above is
            // reused.
            s.MedialAxis(sedt, radiusAxis, minRadius * minRadius, p, false);
            CImage radiusBis(IMAGE_GREY_F, size);
            s.Bisector(sedt, radiusAxis, radiusBis, p, false);
            for (float a : angles)
                for (const char* n : {"N26", "N6"}) {
                    s.ConstrainedSet(radiusAxis, sedt, radiusBis, constrained, minRadius, a, p);
                    CImage staged(IMAGE_BINARY_FG, size), whole(IMAGE_BINARY_FG, size);
                    // The ultimate thinning goes on from the Euclidean result in the same image,
                    // as it does inside the pipeline.
                    s.EuclideanSkeleton(*in, sedt, radiusAxis, staged, n, p);
                    s.UltimateSkeleton(sedt, constrained, staged, n, p);
                    telvtest::RecordingProgress rec;
                    // A new proxy for each run, tied to its own recorder, so the recorded calls
                    // belong to this run alone.
                    CProgressProxy caller;
                    caller.SetParent(rec);
                    s.RunSkeletonCouprierZour(*in, whole, n, minRadius, a, caller, false);
                    EXPECT_EQ(Raw(whole), Raw(staged)) << vol.name << " " << minRadius << " " << a << " " << n;
                    if (calls.empty()) calls = rec.Calls();
                    EXPECT_EQ(rec.Calls(), calls) << vol.name << " " << minRadius << " " << a << " " << n;
                    if (std::string(n) == "N26") results.push_back(Raw(staged));
                }
        }
        // The minima matter on these volumes.
        std::sort(results.begin(), results.end());
        EXPECT_GE(std::unique(results.begin(), results.end()) - results.begin(), 2) << vol.name;
    }
}

// A rod through the whole box (its ends on the image border, which is no
// background): the constrained set with a large minimum angle is its centre
// line, and the skeleton is that line.
TEST(SkeletonPipeline, RodGivesAOneVoxelLine) {
    CLutScope luts;
    const StVolume rod = Make("rod", CSize(40, 20, 20), [](auto x, auto y, auto z) {
        return x >= 0 && (y - 10) * (y - 10) + (z - 10) * (z - 10) <= 36;
    });
    // The input is shared by the four runs and only read by them; each neighbourhood gets its own
    // output image.
    auto in = ImageOf(rod);
    for (const StNbh& n : Neighbourhoods()) {
        CImage out(IMAGE_BINARY_FG, rod.size);
        CProgressProxy p;
        // The neighbourhood is given in its long form here, for example "14.1-neighborhood". The
        // radius minimum is 0 and the angle minimum 3.0, just under pi, which leaves points whose
        // bisector is nearly a straight angle. The tables are made in each run.
        CSkeletonCouprierZour().RunSkeletonCouprierZour(*in, out, n.name + std::string("-neighborhood"), 0, 3.0f, p, true);
        // One voxel per kept slice along x, each touching the next.
        std::int64_t first = -1, last = -1, count = 0;
        std::int64_t py = -1, pz = -1;
        bool line = true;
        for (std::int64_t x = 0; x < 40; ++x) {
            // Counts the voxels of the slice and remembers the last one; yy and zz name the voxel
            // of the line only if the count is 1, which the line test demands.
            int inSlice = 0;
            std::int64_t yy = 0, zz = 0;
            for (std::int64_t z = 0; z < 20; ++z)
                for (std::int64_t y = 0; y < 20; ++y)
                    if (At<std::uint8_t>(out, x, y, z)) {
                        ++inSlice;
                        yy = y;
                        zz = z;
                    }
            if (inSlice == 0) continue;
            // The first slice found has no predecessor to compare with. After it a slice must
            // follow the last one directly in x and move by at most 1 in y and z. Empty slices are
            // skipped, but a gap still fails here, because x is then larger than last + 1.
            line = line && inSlice == 1 && (first < 0 || (x == last + 1 && std::abs(yy - py) <= 1 && std::abs(zz - pz) <= 1));
            if (first < 0) first = x;
            last = x;
            py = yy;
            pz = zz;
            count += inSlice;
        }
        EXPECT_TRUE(line) << n.name;
        EXPECT_EQ(first, 0) << n.name;
        EXPECT_EQ(last, 39) << n.name;
        // With the ends at 0 and 39 this means 40 voxels, one in each slice.
        EXPECT_EQ(count, last - first + 1) << n.name;
    }
}

// Starts with an empty object, then builds up single points and lines in the same three images.
// The blocks depend on each other: what one call leaves in out and axis is the start of the next.
TEST(SkeletonThinning, EdgeCasesAndProgress) {
    const CSize size(7, 7, 7);
    CImage sedt(IMAGE_GREY_32, size), axis(IMAGE_BINARY_FG, size), out(IMAGE_BINARY_FG, size);
    for (std::int64_t i = 0; i < 343; ++i) {
        reinterpret_cast<std::uint32_t*>(sedt.Buffer().Ptr())[i] = 0;
        axis.Buffer().Ptr()[i] = 0;
        out.Buffer().Ptr()[i] = 0;
    }
    telvtest::RecordingProgress rec;
    CEuclideanSkeleton().EuclideanSkeleton<CNeighborhood3dDiffN26>(rec, sedt, axis, out);
    // Even with nothing to thin, the progress is started with two steps, stepped once and
    // finished, so a caller's progress display is closed in each case.
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 2, "Computing Euclidean Skeleton..."}));
    EXPECT_EQ(rec.Count("Step"), 1);
    EXPECT_EQ(rec.Count("Finish"), 1);
    telvtest::RecordingProgress rec2;
    CUltimateSkeleton().UltimateSkeleton<CNeighborhood3dDiffN6>(rec2, sedt, axis, out);
    EXPECT_EQ(rec2.Calls().front(), (telvtest::ProgressCall{"Start", 2, "Computing Ultimate Skeleton..."}));
    EXPECT_EQ(rec2.Count("Finish"), 1);
    // An isolated point stays; a short line shrinks to a point it cannot
    // lose; marked and constraint points stay.
    At<std::uint8_t>(out, 3, 3, 3) = 1;
    // A point of the object needs a distance in the map; 1 is the right squared distance for a
    // point whose direct neighbours are background.
    At<std::uint32_t>(sedt, 3, 3, 3) = 1;
    CUltimateSkeleton().UltimateSkeleton<CNeighborhood3dDiffN26>(rec2, sedt, axis, out);
    EXPECT_EQ(At<std::uint8_t>(out, 3, 3, 3), 1);
    // Five voxels from x = 1 to x = 5, all at distance 1. The constraint point at x = 5 is one
    // end, so the line can lose voxels from the other end until that point alone is left.
    for (std::int64_t x = 1; x < 6; ++x) {
        At<std::uint8_t>(out, x, 3, 3) = 1;
        At<std::uint32_t>(sedt, x, 3, 3) = 1;
    }
    At<std::uint8_t>(axis, 5, 3, 3) = 1;
    CUltimateSkeleton().UltimateSkeleton<CNeighborhood3dDiffN26>(rec2, sedt, axis, out);
    int left = 0;
    // The object bytes are 0 or 1, so their sum is the number of voxels left.
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(out)) left += v;
    EXPECT_EQ(left, 1);
    EXPECT_EQ(At<std::uint8_t>(out, 5, 3, 3), 1);
    // The whole line again, now marked at both ends, as the mark at x = 5 is still set. Taking an
    // inner voxel out would split the line in two, so nothing can go.
    for (std::int64_t x = 1; x < 6; ++x) At<std::uint8_t>(out, x, 3, 3) = 1;
    At<std::uint8_t>(axis, 1, 3, 3) = 1;
    CEuclideanSkeleton().EuclideanSkeleton<CNeighborhood3dDiffN6>(rec2, sedt, axis, out);
    left = 0;
    for (std::uint8_t v : telvtest::Pixels<std::uint8_t>(out)) left += v;
    EXPECT_EQ(left, 5);  // both ends are marked; the inner points are no simple points
}

// Both thinnings ask for cancel before their first point: cancelled at once
// they remove nothing and do not finish; not cancelled they thin the ball.
TEST(SkeletonThinning, ACancelledThinningRemovesNothing) {
    // The ball has radius 4 round (5, 5, 5) and reaches from 1 to 9, which leaves a layer of
    // background inside the image on all sides. The thinning needs such background voxels to start
    // from, as cells outside the image do not count.
    const CSize size(11, 11, 11);
    CImage ball(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), none(IMAGE_BINARY_FG, size);
    for (std::int64_t z = 0; z < 11; ++z)
        for (std::int64_t y = 0; y < 11; ++y)
            for (std::int64_t x = 0; x < 11; ++x) {
                At<std::uint8_t>(ball, x, y, z) = (x - 5) * (x - 5) + (y - 5) * (y - 5) + (z - 5) * (z - 5) <= 16;
                At<std::uint8_t>(none, x, y, z) = 0;
            }
    CEuclideanDistanceTransformation().SquaredEdt(sedt, ball, 0, true);
    // Read out before the first run, so later results are compared with a plain vector and not
    // with an image.
    const auto input = telvtest::Pixels<std::uint8_t>(ball);
    for (const bool ultimate : {false, true}) {
        SCOPED_TRACE(ultimate ? "ultimate" : "euclidean");
        auto thin = [&](IProgress& p) {
            CImage out(ball);
            if (ultimate)
                CUltimateSkeleton().UltimateSkeleton<CNeighborhood3dDiffN26>(p, sedt, none, out);
            else
                CEuclideanSkeleton().EuclideanSkeleton<CNeighborhood3dDiffN26>(p, sedt, none, out);
            return telvtest::Pixels<std::uint8_t>(out);
        };
        telvtest::RecordingProgress cancel;
        // The cancel request stands before the thinning begins, so the first question must already
        // see it. The second run, without it, shows that the ball does have points to remove and
        // that the equality is not trivial.
        cancel.Cancel();
        EXPECT_EQ(thin(cancel), input);
        EXPECT_EQ(cancel.Count("Finish"), 0);
        telvtest::RecordingProgress rec;
        EXPECT_NE(thin(rec), input);
        EXPECT_EQ(rec.Count("Finish"), 1);
    }
}

TEST(SkeletonThinning, Refusals) {
    // One image for each property that can be wrong: 2-D, 16-bit or float distances, a grey
    // output, another depth. Each row below uses one of them with otherwise fitting arguments, so
    // the message tells which check answered.
    CImage s3(IMAGE_GREY_32, CSize(4, 4, 4)), s2(IMAGE_GREY_32, CSize(4, 4)), s16(IMAGE_GREY_16, CSize(4, 4, 4)),
        sf(IMAGE_GREY_F, CSize(4, 4, 4));
    CImage m3(IMAGE_BINARY_FG, CSize(4, 4, 4)), m2(IMAGE_BINARY_FG, CSize(4, 4)), o8(IMAGE_GREY_8, CSize(4, 4, 4)),
        o5(IMAGE_BINARY_FG, CSize(4, 4, 5));
    CProgressProxy p;
    CEuclideanSkeleton e;
    CUltimateSkeleton u;
    const char* fe = "TELV::CEuclideanSkeleton::EuclideanSkeleton";
    const char* fu = "TELV::CUltimateSkeleton::UltimateSkeleton";
    using telvtest::ExKind;
    // Each row holds a label, the call and the expected kind, message and function name. The rows
    // also spread over the neighbourhood types, because each type is a template instance of its
    // own.
    telvtest::ExpectExceptionTable({
        {"E 2-D map", [&] { e.EuclideanSkeleton<CNeighborhood3dDiffN26>(p, s2, m3, m3); }, {ExKind::Generic, "EuclideanSkeleton(): Only 3D images are supported at present.", fe}},
        {"E 2-D axis", [&] { e.EuclideanSkeleton<CNeighborhood3dDiffN26>(p, s3, m2, m3); }, {ExKind::Generic, "EuclideanSkeleton(): Only 3D images are supported at present.", fe}},
        {"E 16-bit", [&] { e.EuclideanSkeleton<CNeighborhood3dDiffN6>(p, s16, m3, m3); }, {ExKind::Generic, "EuclideanSkeleton(): SEDT image is not of type IMAGE_GREY_32.", fe}},
        {"E grey out", [&] { e.EuclideanSkeleton<CNeighborhood3dDiffN6>(p, s3, m3, o8); }, {ExKind::Generic, "EuclideanSkeleton(): Output image is not of type IMAGE_BINARY_FG.", fe}},
        {"E size", [&] { e.EuclideanSkeleton<CNeighborhood3dDiffN6>(p, s3, m3, o5); },
         {ExKind::Generic, "EuclideanSkeleton(): Images differ in size. SEDT image size is (4,4,4), but output image size is (4,4,5).", fe}},
        {"U 2-D constraint", [&] { u.UltimateSkeleton<CNeighborhood3dDiffN26>(p, s3, m2, m3); }, {ExKind::Generic, "UltimateSkeleton(): Only 3D images are supported at present.", fu}},
        {"U float", [&] { u.UltimateSkeleton<CNeighborhood3dDiffN26>(p, sf, m3, m3); }, {ExKind::Generic, "UltimateSkeleton(): SEDT image is not of type IMAGE_GREY_32.", fu}},
        {"U grey out", [&] { u.UltimateSkeleton<CNeighborhood3dDiffN14_1>(p, s3, m3, o8); }, {ExKind::Generic, "UltimateSkeleton(): Output image is not of type IMAGE_BINARY_FG.", fu}},
        {"U size", [&] { u.UltimateSkeleton<CNeighborhood3dDiffN14_2>(p, s3, m3, o5); },
         {ExKind::Generic, "UltimateSkeleton(): Images differ in size. SEDT image size is (4,4,4), but output image size is (4,4,5).", fu}},
    });
}

// Goes from the argument checks of the pipeline through the spacing to progress and cancellation,
// with one small box as input. The images in and s32 are used throughout, and the spacing set in
// the middle stays on the input for the later runs.
TEST(SkeletonPipeline, ChecksNeighbourhoodsSpacingAndProgress) {
    CLutScope luts;
    const CSize size(8, 8, 8);
    CImage in(IMAGE_BINARY_FG, size), out(IMAGE_BINARY_FG, size), grey(IMAGE_GREY_8, size), other(IMAGE_BINARY_FG, CSize(8, 8, 9)),
        flat(IMAGE_BINARY_FG, CSize(8, 8)), flatOut(IMAGE_BINARY_FG, CSize(8, 8)), s32(IMAGE_GREY_32, size);
    for (std::int64_t i = 0; i < 512; ++i) in.Buffer().Ptr()[i] = 0;
    // A box of 6 x 4 x 4 voxels with background on all sides, at x from 1 to 6 and y and z from 2
    // to 5.
    for (std::int64_t z = 2; z < 6; ++z)
        for (std::int64_t y = 2; y < 6; ++y)
            for (std::int64_t x = 1; x < 7; ++x) At<std::uint8_t>(in, x, y, z) = 1;
    CProgressProxy p;
    CSkeletonCouprierZour s;
    const char* fr = "TELV::CSkeletonCouprierZour::RunSkeletonCouprierZour";
    using telvtest::ExKind;
    // The neighbourhood rows separate three answers: a name that is not known, a known half
    // neighbourhood that is refused, and a valid 2-D neighbourhood that does not fit a 3-D image.
    telvtest::ExpectExceptionTable({
        {"input type", [&] { s.RunSkeletonCouprierZour(grey, out, "N26", 0, 0, p, false); },
         {ExKind::Generic, "Input image is not of type 'TELV::IMAGE_MONO_BINARY' but of type '" + std::string(IMAGE_GREY_8.ToString()) + "'.", fr}},
        {"output type", [&] { s.RunSkeletonCouprierZour(in, grey, "N26", 0, 0, p, false); },
         {ExKind::Generic, "Output image is not of type 'TELV::IMAGE_MONO_BINARY' but of type '" + std::string(IMAGE_GREY_8.ToString()) + "'.", fr}},
        {"sizes", [&] { s.RunSkeletonCouprierZour(in, other, "N26", 0, 0, p, false); },
         {ExKind::Generic, "Image sizes do not match: (8,8,8) vs (8,8,9).", fr}},
        {"2-D", [&] { s.RunSkeletonCouprierZour(flat, flatOut, "N26", 0, 0, p, false); },
         {ExKind::Generic, "Image dimension is not 3, dimension 2 is not supported.", fr}},
        {"unknown", [&] { s.RunSkeletonCouprierZour(in, out, "N27", 0, 0, p, false); }, {ExKind::Generic, "Invalid neighborhood N27.", fr}},
        {"half", [&] { s.RunSkeletonCouprierZour(in, out, "26-neighborhood forward", 0, 0, p, false); },
         {ExKind::Generic, "Invalid neighborhood 26-neighborhood forward, only full neighborhoods supported.", fr}},
        {"2-D neighbourhood", [&] { s.RunSkeletonCouprierZour(in, out, "N8", 0, 0, p, false); },
         {ExKind::Generic, "Image and neighborhood dimension do not match: 3 vs 2.", fr}},
        {"stage types", [&] { s.SquaredEdt(in, grey, p); },
         {ExKind::Generic, "Output image is not of type 'TELV::IMAGE_GREY_32' but of type '" + std::string(IMAGE_GREY_8.ToString()) + "'.",
          "TELV::CSkeletonCouprierZour::SquaredEdt"}},
        {"medial axis type", [&] { s.MedialAxis(in, out, 0, p, false); },
         {ExKind::Generic, "Input image is not of type 'TELV::IMAGE_GREY_32' but of type '" + std::string(IMAGE_BINARY_FG.ToString()) + "'.",
          "TELV::CSkeletonCouprierZour::MedialAxis"}},
    });
    // A line neighbourhood passes the checks and fails at the dispatch, after
    // the input was copied into the output.
    EXPECT_EQ(telvtest::WhatOf([&] { s.RunSkeletonCouprierZour(in, out, "lineX", 0, 0, p, true); }), "Invalid neighborhood lineX.");
    // The copy into the output comes before the choice by neighbourhood, so after this late
    // failure the output holds the input unthinned.
    EXPECT_EQ(Raw(out), Raw(in));
    // Both tables were written where the names point.
    EXPECT_TRUE(std::ifstream(luts.dir.File("malut.lut")).good());
    EXPECT_TRUE(std::ifstream(luts.dir.File("bslut.lut")).good());

    // The distance map is in voxel units; the spacing comes back (an input
    // without one gets (1, 1, 1)).
    CZarnHeaderTools::SetSpacing(in, 0.5, 0.5, 2.0);
    // The spacing must be unchanged after the call, although the distances are computed without
    // it.
    s.SquaredEdt(in, s32, p);
    double sx = 0, sy = 0, sz = 0;
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(in, sx, sy, sz));
    EXPECT_EQ(sx, 0.5);
    EXPECT_EQ(sz, 2.0);
    // Voxel (3, 3, 3) is two steps from the background at y = 1, so its squared distance is 4.
    // With the spacing of 0.5 in y it would be (2 x 0.5)^2 = 1.
    EXPECT_EQ(At<std::uint32_t>(s32, 3, 3, 3), 4u);
    // The same voxels in an image on which no spacing has been set; copying the bytes does not
    // bring the spacing along.
    CImage bare(IMAGE_BINARY_FG, size);
    for (std::int64_t i = 0; i < 512; ++i) bare.Buffer().Ptr()[i] = in.Buffer().Ptr()[i];
    s.SquaredEdt(bare, s32, p);
    ASSERT_TRUE(CZarnHeaderTools::GetSpacing(bare, sx, sy, sz));
    EXPECT_EQ(sx + sy + sz, 3.0);

    // Progress of a whole run on the caller's proxy, and cancellation: a
    // cancelled run stops after the stage, the output untouched before the
    // thinning.
    telvtest::RecordingProgress rec;
    CProgressProxy caller;
    caller.SetParent(rec);
    s.RunSkeletonCouprierZour(in, out, "26-neighborhood", 0, 0.0f, caller, false);
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 6, "Skeleton"}));
    // The value 9 is neither object nor background, so a single write to the output would show
    // after the cancelled run.
    for (std::int64_t i = 0; i < 512; ++i) out.Buffer().Ptr()[i] = 9;
    telvtest::RecordingProgress cancel;
    CProgressProxy caller2;
    caller2.SetParent(cancel);
    cancel.Cancel();
    s.RunSkeletonCouprierZour(in, out, "N26", 0, 0.0f, caller2, true);
    for (std::int64_t i = 0; i < 512; ++i) ASSERT_EQ(out.Buffer().Ptr()[i], 9);
}

// Checks the rule on eight voxels, one for each way to pass or fail. The arrays run along x in the
// plane z = 0 and then in z = 1.
TEST(SkeletonPipeline, ConstrainedSetRule) {
    const CSize size(4, 1, 2);
    CImage axis(IMAGE_BINARY_FG, size), sedt(IMAGE_GREY_32, size), bis(IMAGE_GREY_F, size), out(IMAGE_BINARY_FG, size);
    // With radius 3 and angle 1.0 a voxel stays if its axis byte is set, d >= 9 and b >= 1. Voxel
    // 1 fails by its distance 4, voxel 2 by its angle 0.5, voxel 3 is not on the axis, voxel 4 has
    // a NaN angle and voxel 7 the distance 0. Voxel 5 has exactly 9 and 1.0 and stays, so both
    // limits belong to the set.
    const std::uint8_t a[8] = {1, 1, 1, 0, 1, 1, 1, 1};
    const std::uint32_t d[8] = {9, 4, 9, 9, 16, 9, 9, 0};
    const float b[8] = {2.0f, 2.0f, 0.5f, 2.0f, NAN, 1.0f, 3.0f, 3.0f};
    for (int i = 0; i < 8; ++i) {
        At<std::uint8_t>(axis, i % 4, 0, i / 4) = a[i];
        At<std::uint32_t>(sedt, i % 4, 0, i / 4) = d[i];
        At<float>(bis, i % 4, 0, i / 4) = b[i];
    }
    CProgressProxy p;
    CSkeletonCouprierZour s;
    s.ConstrainedSet(axis, sedt, bis, out, 3, 1.0f, p);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(out), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 1, 1, 0}));
    // 65536 squares to 0 in 32 bits: no radius minimum; negative: 0.
    s.ConstrainedSet(axis, sedt, bis, out, 65536, 0.0f, p);
    // With both minima at 0 the voxels 1, 2 and 7 come in, the last with the distance 0. Voxel 4
    // stays out, because a NaN fails even the comparison with 0.
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(out), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 1, 1, 1}));
    s.ConstrainedSet(axis, sedt, bis, out, -1, 0.0f, p);
    EXPECT_EQ(telvtest::Pixels<std::uint8_t>(out), (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 1, 1, 1}));
    telvtest::RecordingProgress rec;
    CProgressProxy caller;
    caller.SetParent(rec);
    s.ConstrainedSet(axis, sedt, bis, out, 0, 0.0f, caller);
    EXPECT_EQ(rec.Calls().front(), (telvtest::ProgressCall{"Start", 2, "Constraining wrt. distance and bisector map."}));
}

// ------------------------------------------------------- plain thinnings

// The thinnings written plainly: every neighbour with bound tests, the
// picture read from the image, the ordered heap.
template <class N>
void PlainEuclidean(const CImage& sedt, const CImage& axis, CImage& out) {
    namespace Th = Impl::Thinning;
    const CSize s = sedt.Size();
    auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return x >= 0 && y >= 0 && z >= 0 && x < s.x && y < s.y && z < s.z; };
    // A number for each voxel that does not depend on the gaps of the images. The queue and the
    // work arrays use it, and the coordinates are won back from it when an entry is popped.
    auto index = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return std::uint64_t(x + s.x * (y + s.y * z)); };
    const std::uint64_t count = std::uint64_t(s.x * s.y * s.z);
    // The array mark starts as a copy of the medial axis and means that a point is not to be
    // removed at present. Later the loop also sets it for points that failed the simple test and
    // clears it again when they get another try. The array queued stops a point from being added
    // twice by removed neighbours.
    std::vector<std::uint8_t> queued(count, 0), mark(count, 0);
    // The key under which a point is currently expected. It starts as the point's own distance,
    // and a popped entry with a smaller key than this is dropped.
    std::vector<float> prio(count);
    std::vector<std::uint32_t> dist(count);
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                const auto i = index(x, y, z);
                dist[i] = At<std::uint32_t>(sedt, x, y, z);
                prio[i] = float(std::sqrt(double(dist[i])));
                mark[i] = At<std::uint8_t>(axis, x, y, z);
            }
    const Th::CSimpleTest<N> simple;
    const Th::COffsets<N> off;
    Th::COrderedQueue<float> queue;
    std::vector<std::pair<float, std::uint64_t>> deferred;
    auto d = [&](std::uint64_t i) { return std::sqrt(double(dist[i])); };
    // The priority that a point q gets from a kept point v: the distance at v plus the rise
    // towards q divided by the length of the step. The roots are taken in double and the result is
    // rounded once to float, so that the keys match those of the fast thinning bit for bit.
    auto directed = [&](std::uint64_t v, std::uint64_t q, std::size_t k) { return float(d(v) + (d(q) - d(v)) / double(off.len[k])); };
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (At<std::uint8_t>(out, x, y, z) == 0) continue;
                const auto v = index(x, y, z);
                for (std::size_t k = 0; k < Th::COffsets<N>::c_n; ++k) {
                    const std::int64_t qx = x + off.d[k][0], qy = y + off.d[k][1], qz = z + off.d[k][2];
                    if (!inside(qx, qy, qz) || At<std::uint8_t>(out, qx, qy, qz) == 0) continue;
                    const auto q = index(qx, qy, qz);
                    // A marked point gives its unmarked neighbours with a larger distance a
                    // directed key. If several marked points reach the same q, each pushes an
                    // entry and the last one in scan order decides prio[q].
                    if (mark[v] != 0) {
                        if (mark[q] != 0 || !(dist[q] > dist[v])) continue;
                        queue.push(directed(v, q, k), q);
                        prio[q] = directed(v, q, k);
                        queued[q] = 1;
                    }
                }
                if (mark[v] != 0) continue;
                for (std::size_t k = 0; k < Th::COffsets<N>::c_n; ++k) {
                    const std::int64_t qx = x + off.d[k][0], qy = y + off.d[k][1], qz = z + off.d[k][2];
                    // A point that is not marked starts in the queue if a neighbour inside the
                    // image is background. One such neighbour is enough, hence the break. A
                    // neighbour outside the image does not count, so objects may run through the
                    // border without being eaten from there.
                    if (inside(qx, qy, qz) && At<std::uint8_t>(out, qx, qy, qz) == 0) {
                        queue.push(float(d(v)), v);
                        queued[v] = 1;
                        break;
                    }
                }
            }
    // No key is negative, so the first entry is above this level and starts the first round.
    float level = -1.0f;
    bool retry = false;
    while (!queue.empty()) {
        const float k = queue.top().key;
        const std::uint64_t p = queue.top().item;
        // When the smallest key rises above the level, the points that failed so far get another
        // try before the new key is served. Nothing is popped here, so the entry that raised the
        // level is still queued and will end the retry.
        if (!retry && k > level) {
            // The points go back under their old keys, the smallest first. The stable sort keeps
            // equal keys in the order in which they failed, which decides their order in the queue
            // and so the resulting skeleton.
            std::stable_sort(deferred.begin(), deferred.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& e : deferred) {
                queue.push(e.first, e.second);
                mark[e.second] = 0;
            }
            deferred.clear();
            level = k;
            retry = true;
            continue;
        }
        // The retry is over once the new level itself comes up. Points that failed again during
        // the retry are dropped from the list while their mark stays set, so they are kept for
        // good and act like points of the axis from then on.
        if (retry && k == level) {
            retry = false;
            deferred.clear();
        }
        queue.pop();
        const std::int64_t x = std::int64_t(p % std::uint64_t(s.x)), y = std::int64_t(p / std::uint64_t(s.x) % std::uint64_t(s.y)),
                           z = std::int64_t(p / std::uint64_t(s.x * s.y));
        // A point can have several entries. Those are skipped whose point is marked, is already
        // removed, or now expects a larger key than the entry carries.
        if (mark[p] != 0 || At<std::uint8_t>(out, x, y, z) == 0 || prio[p] > k) continue;
        queued[p] = 0;
        // The strides come from the image, so the picture is also right for rows and planes with
        // gaps.
        const std::int64_t size[3] = {s.x, s.y, s.z}, stride[3] = {out.Stride().x, out.Stride().y, out.Stride().z};
        const auto pic = Th::Picture(out.Buffer().Ptr(), stride, size, x, y, z);
        const bool removable = simple(pic.obj, pic.bg, pic.centreIsOne);
        if (removable) {
            At<std::uint8_t>(out, x, y, z) = 0;
        } else {
            // Not removable for now: the point is remembered with its key for the retry and
            // marked, so further entries of it are ignored until then.
            deferred.push_back({k, p});
            mark[p] = 1;
        }
        for (std::size_t j = 0; j < Th::COffsets<N>::c_n; ++j) {
            const std::int64_t qx = x + off.d[j][0], qy = y + off.d[j][1], qz = z + off.d[j][2];
            if (!inside(qx, qy, qz) || At<std::uint8_t>(out, qx, qy, qz) == 0) continue;
            const auto q = index(qx, qy, qz);
            if (removable) {
                // After a removal the neighbours have a new background voxel beside them and enter
                // under their own distance, unless they are marked or waiting already.
                if (mark[q] != 0 || queued[q] != 0) continue;
                queue.push(float(d(q)), q);
                queued[q] = 1;
            } else if (mark[q] == 0 && dist[q] > dist[p] && prio[q] > directed(p, q, j)) {
                queue.push(directed(p, q, j), q);
                prio[q] = directed(p, q, j);
            }
        }
    }
}

template <class N>
void PlainUltimate(const CImage& sedt, const CImage& constraint, CImage& out) {
    namespace Th = Impl::Thinning;
    const CSize s = sedt.Size();
    auto inside = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return x >= 0 && y >= 0 && z >= 0 && x < s.x && y < s.y && z < s.z; };
    auto index = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return std::uint64_t(x + s.x * (y + s.y * z)); };
    // Set while a point waits in the queue and cleared when it is popped. A point that was not
    // simple can therefore come back later, when a neighbour has gone.
    std::vector<std::uint8_t> queued(std::size_t(s.x * s.y * s.z), 0);
    const Th::CSimpleTest<N> simple;
    Th::COrderedQueue<std::uint32_t> queue;
    // The neighbours to look at again after a removal: first those of N in the order of its table,
    // then the rest of the 26. A removal changes the picture of all 26 voxels around it, not just
    // of the N-neighbours. The order decides which of several equal distances is served first.
    Offsets requeue = OffsetsOf<N>();
    for (const auto& o : OffsetsOf<CNeighborhood3dDiffN26>())
        if (std::find(requeue.begin(), requeue.end(), o) == requeue.end()) requeue.push_back(o);
    // A point that may still be removed: inside the image, object, and not a constraint point.
    // Constraint points thus do not enter the queue at all.
    auto live = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        return inside(x, y, z) && At<std::uint8_t>(out, x, y, z) != 0 && At<std::uint8_t>(constraint, x, y, z) == 0;
    };
    for (std::int64_t z = 0; z < s.z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                if (!live(x, y, z)) continue;
                // The first points are those with an N-neighbour in the background. The bound test
                // comes first in the condition, because At must not be asked for a voxel outside
                // the image. The break keeps each point to one entry.
                for (std::size_t k = 0; k < std::size(N::dx); ++k)
                    if (inside(x + N::dx[k], y + N::dy[k], z + N::dz[k]) && At<std::uint8_t>(out, x + N::dx[k], y + N::dy[k], z + N::dz[k]) == 0) {
                        queue.push(At<std::uint32_t>(sedt, x, y, z), index(x, y, z));
                        queued[index(x, y, z)] = 1;
                        break;
                    }
            }
    while (!queue.empty()) {
        const std::uint64_t p = queue.top().item;
        queue.pop();
        queued[p] = 0;
        const std::int64_t x = std::int64_t(p % std::uint64_t(s.x)), y = std::int64_t(p / std::uint64_t(s.x) % std::uint64_t(s.y)),
                           z = std::int64_t(p / std::uint64_t(s.x * s.y));
        const std::int64_t size[3] = {s.x, s.y, s.z}, stride[3] = {out.Stride().x, out.Stride().y, out.Stride().z};
        const auto pic = Th::Picture(out.Buffer().Ptr(), stride, size, x, y, z);
        // A point that is not simple is simply left out of the queue, without a mark. It gets
        // another chance if one of its 26 neighbours is removed. Since each removal takes one
        // voxel and adds at most 26 entries, the loop ends.
        if (!simple(pic.obj, pic.bg, pic.centreIsOne)) continue;
        At<std::uint8_t>(out, x, y, z) = 0;
        for (const auto& o : requeue) {
            const std::int64_t qx = x + o[0], qy = y + o[1], qz = z + o[2];
            if (!live(qx, qy, qz) || queued[index(qx, qy, qz)] != 0) continue;
            queue.push(At<std::uint32_t>(sedt, qx, qy, qz), index(qx, qy, qz));
            queued[index(qx, qy, qz)] = 1;
        }
    }
}

// Both thinnings give the plain thinnings' result byte for byte: odd sizes,
// objects through the image's border (bound tests), a plane and a line of
// voxels (border only), bytes other than 0 and 1, distance 0 inside the
// object and distances far beyond the rest (queue keys under the buckets and
// beyond them), images whose rows and planes have gaps.
TEST(SkeletonThinning, ThinningsEqualPlainThinnings) {
    // One input for the comparison. With frame the outermost voxels are background; realDistances
    // takes the true distance map instead of random numbers; others mixes in object bytes 2 and
    // 255; gaps gives the images strides larger than their rows.
    struct StCase {
        const char* name;
        CSize size;
        bool frame, realDistances, others, gaps;
    };
    const std::vector<StCase> cases = {
        {"framed 13x11x9", CSize(13, 11, 9), true, true, false, false},
        {"through the border 12x9x11", CSize(12, 9, 11), false, true, false, false},
        {"plane 9x7x1", CSize(9, 7, 1), false, true, false, false},
        {"line 17x1x1", CSize(17, 1, 1), false, true, false, false},
        {"other bytes 10x10x7", CSize(10, 10, 7), false, true, true, false},
        {"any distances 11x8x9", CSize(11, 8, 9), false, false, false, false},
        {"gaps 9x10x8", CSize(9, 10, 8), false, true, true, true},
    };
    std::mt19937 rng(23);
    int removed = 0;
    for (const StCase& c : cases) {
        const CSize& s = c.size;
        // Strides in bytes. For the size 9x10x8 the byte images get 2, 21 and 231, so every second
        // byte of a row is unused, and the 32-bit images get 4, 44 and 528. The zeros in the other
        // cases ask for no gaps.
        const CSize gap8 = c.gaps ? CSize(2, 2 * s.x + 3, (2 * s.x + 3) * (s.y + 1)) : CSize(0, 0, 0);
        const CSize gap32 = c.gaps ? CSize(4, 4 * s.x + 8, (4 * s.x + 8) * (s.y + 2)) : CSize(0, 0, 0);
        CImage in(IMAGE_BINARY_FG, s, gap8), sedt(IMAGE_GREY_32, s, gap32), marks(IMAGE_BINARY_FG, s, gap8);
        // Blobs of noise; a frame of background only where asked.
        const StVolume blobs = Porous(c.name, std::max({s.x, s.y, s.z}), rng(), 0.5);
        // The noise volume is a cube of the longest side, and the case uses the corner box of it,
        // so the index is formed with n and not with the sides of the case.
        const std::int64_t n = std::max({s.x, s.y, s.z});
        for (std::int64_t z = 0; z < s.z; ++z)
            for (std::int64_t y = 0; y < s.y; ++y)
                for (std::int64_t x = 0; x < s.x; ++x) {
                    const bool edge = x == 0 || y == 0 || z == 0 || x + 1 == s.x || y + 1 == s.y || z + 1 == s.z;
                    // The volume made by Porous has a background frame, which would cover a plane
                    // or a line completely. Those two cases are therefore filled with object
                    // throughout.
                    std::uint8_t v = blobs.v[std::size_t((z * n + y) * n + x)] != 0 || (s.z == 1 || s.y == 1);
                    if (!blobs.v[std::size_t((z * n + y) * n + x)] && !(s.z == 1 || s.y == 1)) {
                        // Porous() frames with background; without a frame
                        // the object runs through the border.
                        v = (!c.frame && edge && rng() % 3 != 0) ? 1 : 0;
                    }
                    if (c.frame && edge) v = 0;
                    // Cuts the line of 17 voxels at x = 5 and x = 11 into three pieces of five
                    // voxels, so that it has background to start from. The plane has none; there
                    // the Euclidean thinning can start only from the marks.
                    if (s.y == 1 && (x == 5 || x == 11)) v = 0;
                    if (c.others && v && rng() % 9 == 0) v = rng() % 2 ? 2 : 255;
                    At<std::uint8_t>(in, x, y, z) = v;
                    // About one object voxel in six is marked. The same image later serves as the
                    // axis of the Euclidean and as the constraint set of the ultimate thinning.
                    At<std::uint8_t>(marks, x, y, z) = (v && rng() % 6 == 0) ? 1 : 0;
                }
        // The distance map is computed on an image with the bytes 0 and 1 and without gaps, and
        // then carried over voxel by voxel into the map with the strides of the case.
        if (c.realDistances) {
            CImage bin(IMAGE_BINARY_FG, s);
            for (std::int64_t z = 0; z < s.z; ++z)
                for (std::int64_t y = 0; y < s.y; ++y)
                    for (std::int64_t x = 0; x < s.x; ++x) At<std::uint8_t>(bin, x, y, z) = At<std::uint8_t>(in, x, y, z) ? 1 : 0;
            CImage plain(IMAGE_GREY_32, s);
            CEuclideanDistanceTransformation().SquaredEdt(plain, bin, 0, true);
            for (std::int64_t z = 0; z < s.z; ++z)
                for (std::int64_t y = 0; y < s.y; ++y)
                    for (std::int64_t x = 0; x < s.x; ++x) At<std::uint32_t>(sedt, x, y, z) = At<std::uint32_t>(plain, x, y, z);
        } else {
            for (std::int64_t z = 0; z < s.z; ++z)
                for (std::int64_t y = 0; y < s.y; ++y)
                    for (std::int64_t x = 0; x < s.x; ++x) {
                        // One distance in ten is 0 even inside the object, one in ten is at least
                        // 4000000000, which still fits into 32 bits, and the rest are under 40.
                        // Such a map cannot come from a real object; it tests the queues and not
                        // the geometry.
                        const std::uint32_t r = rng() % 10;
                        At<std::uint32_t>(sedt, x, y, z) = r == 0 ? 0u : r == 1 ? 4000000000u + rng() % 1000 : rng() % 40;
                    }
        }
        // A new image with the strides of the case, filled through At, so that each thinning works
        // in place on its own copy.
        auto copy = [&](const CImage& from) {
            auto img = std::make_unique<CImage>(IMAGE_BINARY_FG, s, gap8);
            for (std::int64_t z = 0; z < s.z; ++z)
                for (std::int64_t y = 0; y < s.y; ++y)
                    for (std::int64_t x = 0; x < s.x; ++x) At<std::uint8_t>(*img, x, y, z) = At<std::uint8_t>(from, x, y, z);
            return img;
        };
        auto run = [&](auto tag) {
            using N = decltype(tag);
            CProgressProxy p;
            auto fast = copy(in), plain = copy(in);
            CEuclideanSkeleton().EuclideanSkeleton<N>(p, sedt, marks, *fast);
            PlainEuclidean<N>(sedt, marks, *plain);
            ASSERT_EQ(telvtest::Pixels<std::uint8_t>(*fast), telvtest::Pixels<std::uint8_t>(*plain)) << c.name << " euclidean";
            // Both ultimate thinnings start from the fast Euclidean result, so a difference found
            // here belongs to the ultimate stage alone.
            auto fastU = copy(*fast), plainU = copy(*fast);
            CUltimateSkeleton().UltimateSkeleton<N>(p, sedt, marks, *fastU);
            PlainUltimate<N>(sedt, marks, *plainU);
            ASSERT_EQ(telvtest::Pixels<std::uint8_t>(*fastU), telvtest::Pixels<std::uint8_t>(*plainU)) << c.name << " ultimate";
            // Adds the object voxels of the input and takes away those left at the end, so removed
            // grows by the number of voxels thinned away. Bytes such as 255 count as one voxel.
            for (std::uint8_t b : telvtest::Pixels<std::uint8_t>(in)) removed += b != 0;
            for (std::uint8_t b : telvtest::Pixels<std::uint8_t>(*fastU)) removed -= b != 0;
        };
        run(CNeighborhood3dDiffN6{});
        run(CNeighborhood3dDiffN14_1{});
        run(CNeighborhood3dDiffN14_2{});
        run(CNeighborhood3dDiffN26{});
    }
    // Over seven cases and four neighbourhoods more than 1000 voxels must go, otherwise two
    // thinnings that both did nothing would pass as equal.
    EXPECT_GT(removed, 1000);
}

}  // namespace
