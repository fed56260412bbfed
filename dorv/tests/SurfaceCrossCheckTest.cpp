// The merged surface of a scan, checked against independent figures: it is
// closed, it has one component per pair of touching foreground and
// background components (scipy.ndimage.label), and its Euler characteristic
// is twice the volume's (skimage.measure.euler_number for N6 and N26, the
// simplicial complex of the 14-adjacency for N14I and the tessellation).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "DORV/GLObjectListForNeighborhood.h"
#include "DorvTestUtil.h"
#include "telvtest/TestUtil.h"

namespace surfacecrosschecktest {

using namespace dorvtest;

namespace {

std::vector<Volume> testVolumes() {
    std::vector<Volume> vols;
    // Single voxels and full blocks (the surface wraps the region's faces).
    Volume one(1, 1, 1);
    one.at(0, 0, 0) = 1;
    vols.push_back(one);
    vols.push_back(Volume(1, 1, 1));
    Volume full(3, 2, 4);
    std::fill(full.v.begin(), full.v.end(), 1);
    vols.push_back(full);
    // A hollow box: one object with a cavity.
    Volume hollow(5, 5, 5);
    for (int z = 0; z < 5; ++z)
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x) hollow.at(x, y, z) = (x == 2 && y == 2 && z == 2) ? 0 : 1;
    vols.push_back(hollow);
    // A ring (one tunnel) touching the border.
    Volume ring(4, 4, 1);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ring.at(x, y, 0) = (x == 0 || x == 3 || y == 0 || y == 3) ? 1 : 0;
    vols.push_back(ring);
    // Voxels that touch only along an edge or a corner, and diagonal chains.
    Volume diag(4, 4, 4);
    for (int i = 0; i < 4; ++i) diag.at(i, i, i) = 1;
    diag.at(3, 0, 0) = 1;
    diag.at(2, 1, 0) = 1;
    vols.push_back(diag);
    // Two diagonal background voxels between two full slabs: the cells on
    // both sides of that face must not both lay a triangle into it.
    Volume slabs(3, 2, 2);
    std::fill(slabs.v.begin(), slabs.v.end(), 1);
    slabs.at(1, 1, 0) = 0;
    slabs.at(1, 0, 1) = 0;
    vols.push_back(slabs);
    Volume checker(5, 4, 3);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) checker.at(x, y, z) = (x + y + z) % 2;
    vols.push_back(checker);
    // A ball.
    Volume ball(9, 9, 9);
    for (int z = 0; z < 9; ++z)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 9; ++x)
                ball.at(x, y, z) = ((x - 4) * (x - 4) + (y - 4) * (y - 4) + (z - 4) * (z - 4) <= 12) ? 1 : 0;
    vols.push_back(ball);
    // A two-dimensional image.
    vols.push_back(randomVolume(7, 6, 1, 0.5, 11));
    // Random volumes of several densities.
    unsigned seed = 1;
    for (double density : {0.15, 0.5, 0.85})
        for (auto [x, y, z] : {std::tuple{2, 2, 2}, std::tuple{3, 4, 5}, std::tuple{8, 7, 6}, std::tuple{12, 11, 10}})
            vols.push_back(randomVolume(x, y, z, density, seed++));
    return vols;
}

struct Oracle {
    long comp[4];
    long euler[4];
};

std::vector<Oracle> runOracle(const std::vector<Volume>& vols) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("dorv_oracle_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path in = dir / "volumes.bin", out = dir / "figures.txt";
    {
        std::ofstream f(in, std::ios::binary);
        for (const Volume& v : vols) {
            const int32_t dims[3] = {v.nx, v.ny, v.nz};
            f.write(reinterpret_cast<const char*>(dims), sizeof dims);
            f.write(reinterpret_cast<const char*>(v.v.data()), static_cast<std::streamsize>(v.v.size()));
        }
    }
    const std::vector<std::string> argv{TELV_PYTHON, std::string(TELV_TEST_SOURCE_DIR) + "/surface_oracle.py",
                                        in.string()};
    const int rc = telvtest::RunShell(telvtest::ShellLine(argv) + " > " + telvtest::ShellQuote(out.string()));
    std::vector<Oracle> res;
    if (rc != 0) {
        ADD_FAILURE() << "the oracle script failed: " << telvtest::ShellLine(argv);
        return res;
    }
    std::ifstream f(out);
    Oracle o;
    while (f >> o.comp[0] >> o.comp[1] >> o.comp[2] >> o.comp[3] >> o.euler[0] >> o.euler[1] >> o.euler[2] >>
           o.euler[3])
        res.push_back(o);
    std::filesystem::remove_all(dir);
    return res;
}

// The surfaces of every volume in the four adjacencies (N6, N26, N14I and the
// tessellation path, N14II topology) are closed, consistently oriented and
// have the oracle's components and Euler number; "name" tells a volume in
// the failure trace.
void ExpectSurfacesAsTheOracle(const std::vector<Volume>& vols, const std::function<std::string(std::size_t)>& name) {
    const std::vector<Oracle> oracle = runOracle(vols);
    ASSERT_EQ(oracle.size(), vols.size());
    const unsigned adjacency[4] = {1, 7, 9, 17};
    for (int a = 0; a < 4; ++a) {
        GLObjectList list;
        GLObjectListForNeighborhood(adjacency[a], list);
        for (std::size_t i = 0; i < vols.size(); ++i) {
            const Volume& v = vols[i];
            RecordingAggregator rec;
            ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), 1, GLtVec3<int>(0, 0, 0), v.extent(), list, rec));
            const MeshFigures f = analyse(rec.polygons);
            SCOPED_TRACE("adjacency " + std::to_string(adjacency[a]) + ", " + name(i));
            EXPECT_EQ(f.badEdges, 0u);
            EXPECT_EQ(f.degenerate, 0u);
            EXPECT_EQ(f.misoriented, 0u);
            EXPECT_EQ(f.components, oracle[i].comp[a]);
            EXPECT_EQ(f.euler, 2 * oracle[i].euler[a]);
        }
    }
}

}  // namespace

TEST(SurfaceCrossCheck, ClosedWithComponentsAndEulerOfTheVolume) {
    const std::vector<Volume> vols = testVolumes();
    ExpectSurfacesAsTheOracle(vols, [&](std::size_t i) {
        const Volume& v = vols[i];
        return "volume " + std::to_string(i) + " (" + std::to_string(v.nx) + "x" + std::to_string(v.ny) + "x" +
               std::to_string(v.nz) + ")";
    });
}

// Every corner configuration as a 2x2x2 volume of its own.
TEST(SurfaceCrossCheck, EveryConfigurationAsItsOwnVolume) {
    std::vector<Volume> vols;
    for (int c = 0; c < 256; ++c) {
        Volume v(2, 2, 2);
        for (int i = 0; i < 8; ++i) v.at(i & 1, (i >> 1) & 1, (i >> 2) & 1) = (c >> i) & 1;
        vols.push_back(v);
    }
    ExpectSurfacesAsTheOracle(vols, [](std::size_t i) { return "configuration " + std::to_string(i); });
}

// A scan with step s is the scan of the sampled volume (planes 0, s, ...,
// L on each axis) with every position multiplied by s.
TEST(SurfaceCrossCheck, SteppedScanIsTheScanOfTheSampledVolume) {
    const Volume v = randomVolume(11, 10, 9, 0.45, 77);
    for (unsigned adjacency : {1u, 7u, 9u, 17u}) {
        GLObjectList list;
        GLObjectListForNeighborhood(adjacency, list);
        for (int s : {2, 3, 4}) {
            SCOPED_TRACE("adjacency " + std::to_string(adjacency) + ", step " + std::to_string(s));
            auto planes = [s](int e) { return (e - s) / s + 1; };  // samples 0, s, ..., L
            Volume sub(planes(v.nx), planes(v.ny), planes(v.nz));
            for (int z = 0; z < sub.nz; ++z)
                for (int y = 0; y < sub.ny; ++y)
                    for (int x = 0; x < sub.nx; ++x)
                        sub.at(x, y, z) = const_cast<Volume&>(v).at(x * s, y * s, z * s);
            RecordingAggregator stepped, plain;
            ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), static_cast<unsigned>(s), GLtVec3<int>(0, 0, 0),
                                   v.extent(), list, stepped));
            ASSERT_TRUE(wrapGlobal(sub.v.data(), sub.stride(), 1, GLtVec3<int>(0, 0, 0), sub.extent(), list, plain));
            ASSERT_EQ(stepped.polygons.size(), plain.polygons.size());
            for (std::size_t k = 0; k < plain.polygons.size(); ++k) {
                const Placed& a = stepped.polygons[k];
                const Placed& b = plain.polygons[k];
                ASSERT_EQ(a.pos.size(), b.pos.size());
                for (std::size_t i = 0; i < a.pos.size(); ++i) {
                    EXPECT_EQ(a.pos[i].x, b.pos[i].x * static_cast<float>(s));
                    EXPECT_EQ(a.pos[i].y, b.pos[i].y * static_cast<float>(s));
                    EXPECT_EQ(a.pos[i].z, b.pos[i].z * static_cast<float>(s));
                    EXPECT_EQ(a.nrm[i], b.nrm[i]);
                }
            }
            const MeshFigures f = analyse(stepped.polygons);
            EXPECT_EQ(f.badEdges, 0u);
        }
    }
}

}  // namespace surfacecrosschecktest
