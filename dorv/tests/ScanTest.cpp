// The volume scan: cell order, padding, lattice of a step, failures, the
// image forms and the statistics of steps 1 to 4.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <set>

#include <gtest/gtest.h>

#include "DORV/GLObjectListForNeighborhood.h"
#include "DorvTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/TestUtil.h"

namespace scantest {

using namespace dorvtest;

namespace {

// Each list is built on its first request and kept until the program ends. Scans with the same
// adjacency therefore share their objects, which lets tests compare object pointers between two
// recorders.
const GLObjectList& listFor(unsigned adjacency) {
    static GLObjectList lists[4];
    static bool built[4] = {};
    // Any number other than 1, 7 and 9 lands in the last slot, so callers must pass only 1, 7, 9
    // or 17. Another value would share the list of 17, or fill the slot before it.
    const int k = adjacency == 1 ? 0 : adjacency == 7 ? 1 : adjacency == 9 ? 2 : 3;
    if (!built[k]) {
        GLObjectListForNeighborhood(adjacency, lists[k]);
        built[k] = true;
    }
    return lists[k];
}

// The recorder keeps the object's address, and its position in the list is the cell's
// configuration. The list must have at least 256 entries; -1 means the object came from elsewhere.
int configOf(const GLObjectList& l, const GLObject* o) {
    for (int c = 0; c < 256; ++c)
        if (l[static_cast<std::size_t>(c)] == o) return c;
    return -1;
}

}  // namespace

TEST(WrapGlobal, SingleVoxelCellsInScanOrder) {
    Volume v(1, 1, 1);
    v.at(0, 0, 0) = 1;
    const GLObjectList& l = listFor(9);
    RecordingAggregator rec;
    ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), 1, GLtVec3<int>(0, 0, 0), v.extent(), l, rec));
    struct Cell {
        int c;
        float x, y, z;
    };
    // The order is y fastest, then x, then z. A cell's number has one bit per corner, with x
    // adding 1 to the bit index, y adding 2 and z adding 4. Seen from origin (-1, 0, -1) the voxel
    // is at corner (1, 0, 1), which is bit 5 and so 32. Origins start at -1 because the scan pads
    // the volume with background.
    const Cell expected[] = {{128, -1, -1, -1}, {32, -1, 0, -1}, {64, 0, -1, -1}, {16, 0, 0, -1},
                             {8, -1, -1, 0},    {2, -1, 0, 0},   {4, 0, -1, 0},   {1, 0, 0, 0}};
    ASSERT_EQ(rec.fetches.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(configOf(l, rec.fetches[i].object), expected[i].c) << i;
        EXPECT_EQ(rec.fetches[i].origin.x, expected[i].x);
        EXPECT_EQ(rec.fetches[i].origin.y, expected[i].y);
        EXPECT_EQ(rec.fetches[i].origin.z, expected[i].z);
    }
    EXPECT_EQ(rec.starts, 1);
    EXPECT_EQ(rec.finishes, 1);
}

TEST(WrapGlobal, PaddingAndEmptyCells) {
    const GLObjectList& l = listFor(9);
    Volume empty(3, 4, 5);
    RecordingAggregator a;
    EXPECT_TRUE(wrapGlobal(empty.v.data(), empty.stride(), 1, GLtVec3<int>(0, 0, 0), empty.extent(), l, a));
    // A cell whose corners are all background draws nothing and is not fetched, but the aggregator
    // still gets its one start and one finish.
    EXPECT_TRUE(a.fetches.empty());
    EXPECT_EQ(a.starts, 1);
    EXPECT_EQ(a.finishes, 1);

    Volume full(2, 2, 2);
    std::fill(full.v.begin(), full.v.end(), 1);
    RecordingAggregator b;
    EXPECT_TRUE(wrapGlobal(full.v.data(), full.stride(), 1, GLtVec3<int>(0, 0, 0), full.extent(), l, b));
    // Two samples per axis and the padding give 3 cells per axis. The cell at the origin has eight
    // foreground corners and so no surface.
    EXPECT_EQ(b.fetches.size(), 26u);  // all 27 cells but the inner one
    std::set<std::tuple<float, float, float>> origins;
    for (const Fetch& f : b.fetches) origins.insert({f.origin.x, f.origin.y, f.origin.z});
    // As many distinct origins as fetches means that no cell is visited twice.
    EXPECT_EQ(origins.size(), 26u);
    EXPECT_EQ(origins.count({0.0f, 0.0f, 0.0f}), 0u);
}

TEST(WrapGlobal, RefusedArguments) {
    const GLObjectList& l = listFor(9);
    Volume v(3, 3, 2);
    v.at(1, 1, 1) = 1;
    // A list needs exactly 256 entries, one for each configuration, so one fewer and one more are
    // both refused.
    GLObjectList short255, long257;
    for (int c = 0; c < 255; ++c) short255.push_back(new GLObject);
    for (int c = 0; c < 257; ++c) long257.push_back(new GLObject);
    GLObjectList withNull(l);
    // The copy owns its objects, so this delete leaves the shared list intact. The entry must
    // become null at once, or the list's destructor would delete the object again.
    delete withNull[3];
    withNull[3] = nullptr;
    struct Case {
        const char* what;
        const unsigned char* data;
        unsigned step;
        GLtVec3<int> extent;
        const GLObjectList* list;
    };
    const Case cases[] = {
        {"step 0", v.v.data(), 0, v.extent(), &l},
        {"step one above an extent", v.v.data(), 3, v.extent(), &l},
        {"null data", nullptr, 1, v.extent(), &l},
        {"255 entries", v.v.data(), 1, v.extent(), &short255},
        {"257 entries", v.v.data(), 1, v.extent(), &long257},
        {"a null entry", v.v.data(), 1, v.extent(), &withNull},
        {"negative extent", v.v.data(), 1, GLtVec3<int>(3, -3, 2), &l},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingAggregator rec;
        EXPECT_FALSE(wrapGlobal(c.data, v.stride(), c.step, GLtVec3<int>(0, 0, 0), c.extent, *c.list, rec));
        // A refused scan still calls start and finish once each, so an aggregator can rely on the
        // pair whatever the result.
        EXPECT_EQ(rec.starts, 1);
        EXPECT_EQ(rec.finishes, 1);
        EXPECT_TRUE(rec.fetches.empty());
        // Each field starts with a value of its own, so the checks below show that a refused call
        // leaves the caller's figures as they were.
        GLDataInfo info(GLtVec3<int>(1, 2, 3), GLtVec3<int>(4, 5, 6), 7, 8, 9, 10);
        EXPECT_FALSE(getGLDataInfo(c.data, v.stride(), c.step, GLtVec3<int>(0, 0, 0), c.extent, *c.list, info));
        EXPECT_EQ(info.offset(), GLtVec3<int>(1, 2, 3));
        EXPECT_EQ(info.step(), 7u);
        EXPECT_EQ(info.triangles(), 8u);
        EXPECT_EQ(info.primitives(), 10u);
    }
    // A step equal to an extent leaves one sample plane on that axis.
    RecordingAggregator rec;
    EXPECT_TRUE(wrapGlobal(v.v.data(), v.stride(), 2, GLtVec3<int>(0, 0, 0), v.extent(), l, rec));
}

TEST(WrapGlobal, LatticeOfAStep) {
    Volume v(10, 10, 10);
    std::fill(v.v.begin(), v.v.end(), 1);
    const GLObjectList& l = listFor(1);
    struct Case {
        unsigned step;
        std::set<float> origins;
    };
    // An axis of extent e has (e - s) / s + 1 sample planes, in integer division. For e = 10 and s
    // = 3 that is 3 planes: 0, 3 and 6. Plane 9 is left out although it lies inside the volume.
    // The cells begin one step earlier, at -3.
    for (const Case& c : {Case{3, {-3, 0, 3, 6}}, Case{2, {-2, 0, 2, 4, 6, 8}}, Case{1, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}}}) {
        RecordingAggregator rec;
        ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), c.step, GLtVec3<int>(0, 0, 0), v.extent(), l, rec));
        std::set<float> xs;
        // The volume is full, so only cells on its border are fetched. Those on the y and z faces
        // still supply every x origin of the lattice.
        for (const Fetch& f : rec.fetches) xs.insert(f.origin.x);
        EXPECT_EQ(xs, c.origins) << "step " << c.step;
        // Patches are scaled to the step: every vertex lies inside its cell's box.
        for (const Placed& p : rec.polygons)
            for (const GLVec3f& q : p.pos) {
                EXPECT_LE(q.x - p.origin.x, static_cast<float>(c.step));
                EXPECT_GE(q.x - p.origin.x, 0.0f);
            }
    }
}

TEST(WrapGlobal, OffsetShiftsOriginsAndSamples) {
    Volume big(20, 30, 40);
    Volume small = randomVolume(5, 4, 3, 0.5, 7);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) big.at(10 + x, 20 + y, 30 + z) = small.at(x, y, z);
    const GLObjectList& l = listFor(7);
    RecordingAggregator a, b;
    ASSERT_TRUE(wrapGlobal(small.v.data(), small.stride(), 1, GLtVec3<int>(0, 0, 0), small.extent(), l, a));
    // The extent is that of the small volume while the stride is that of the big one: the scan
    // covers only the box at (10, 20, 30) but must step through memory by the big rows and slices.
    ASSERT_TRUE(wrapGlobal(big.v.data(), big.stride(), 1, GLtVec3<int>(10, 20, 30), small.extent(), l, b));
    ASSERT_EQ(a.fetches.size(), b.fetches.size());
    for (std::size_t i = 0; i < a.fetches.size(); ++i) {
        // Both scans use the same list, so equal pointers mean equal configurations, and the
        // comparison by index also fixes the order of the cells.
        EXPECT_EQ(a.fetches[i].object, b.fetches[i].object);
        EXPECT_EQ(a.fetches[i].origin.x + 10.0f, b.fetches[i].origin.x);
        EXPECT_EQ(a.fetches[i].origin.y + 20.0f, b.fetches[i].origin.y);
        EXPECT_EQ(a.fetches[i].origin.z + 30.0f, b.fetches[i].origin.z);
    }
}

// The statistics of steps 1 to 4 describe what the scan emits with the same arguments.
TEST(GLDataInfo, StatisticsOfSteps1To4MatchTheScan) {
    const Volume vols[] = {randomVolume(13, 11, 9, 0.3, 21), randomVolume(8, 8, 8, 0.7, 22), randomVolume(17, 5, 6, 0.5, 23)};
    for (unsigned adjacency : {1u, 7u, 9u, 17u}) {
        const GLObjectList& l = listFor(adjacency);
        for (const Volume& v : vols)
            for (unsigned step = 1; step <= 4; ++step) {
                SCOPED_TRACE("adjacency " + std::to_string(adjacency) + " step " + std::to_string(step));
                RecordingAggregator rec;
                GLDataInfo info;
                const bool ran = wrapGlobal(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), l, rec);
                const bool counted = getGLDataInfo(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), l, info);
                EXPECT_EQ(ran, counted);
                if (!ran) continue;
                std::uint64_t triangles = 0;
                // A polygon, fan or strip of n vertices makes n - 2 triangles.
                for (const Placed& p : rec.polygons) triangles += p.pos.size() - 2;
                EXPECT_EQ(info.primitives(), rec.polygons.size());
                EXPECT_EQ(info.triangles(), triangles);
                // This is the same rule turned round: each primitive has two vertices more than
                // triangles. Primitives of 3 and 6 vertices give 5 triangles and 5 + 2 * 2 = 9
                // vertices.
                EXPECT_EQ(info.vertices(), triangles + 2 * rec.polygons.size());
                EXPECT_EQ(info.step(), step);
                // The size reported is the extent passed in, not the number of samples left by the
                // step.
                EXPECT_EQ(info.size(), v.extent());
            }
    }
    // Known figures: a single voxel, N6: eight triangles; tessellation: 5 + 1 + ... triangles.
    Volume one(1, 1, 1);
    one.at(0, 0, 0) = 1;
    GLDataInfo info;
    ASSERT_TRUE(getGLDataInfo(one.v.data(), one.stride(), 1, GLtVec3<int>(0, 0, 0), one.extent(), listFor(1), info));
    // The voxel is a corner of eight cells, and each cuts it off with one triangle, hence 8
    // primitives and 8 + 2 * 8 = 24 vertices.
    EXPECT_EQ(info.primitives(), 8u);
    EXPECT_EQ(info.triangles(), 8u);
    EXPECT_EQ(info.vertices(), 24u);
    info.reset();
    EXPECT_EQ(info.primitives(), 0u);
    EXPECT_EQ(info.step(), 0u);
}

TEST(WrapGlobal, ImageFormsReadEachPixelInItsType) {
    const Volume v = randomVolume(6, 5, 4, 0.4, 31);
    const GLObjectList& l = listFor(9);
    RecordingAggregator ref;
    ASSERT_TRUE(wrapGlobal(v.v.data(), v.stride(), 1, GLtVec3<int>(0, 0, 0), v.extent(), l, ref));
    GLDataInfo refInfo;
    ASSERT_TRUE(getGLDataInfo(v.v.data(), v.stride(), 2, GLtVec3<int>(0, 0, 0), v.extent(), l, refInfo));

    // The sample argument gives both the pixel type T and the foreground value. A failed ASSERT
    // returns from this lambda only, so the checks of the other pixel types still run.
    auto check = [&](const TELV::IImage::CType& type, auto sample, const char* what) {
        using T = decltype(sample);
        TELV::CImage img(type, TELV::CSize(6, 5, 4));
        T* p = reinterpret_cast<T*>(img.Buffer().Ptr());
        for (std::size_t i = 0; i < v.v.size(); ++i) p[i] = v.v[i] ? sample : T(0);
        RecordingAggregator rec;
        EXPECT_TRUE(wrapGlobal(img, 1, l, rec)) << what;
        ASSERT_EQ(rec.fetches.size(), ref.fetches.size()) << what;
        for (std::size_t i = 0; i < rec.fetches.size(); ++i) EXPECT_EQ(rec.fetches[i].object, ref.fetches[i].object) << what;
        GLDataInfo info;
        EXPECT_TRUE(getGLDataInfo(img, 2, l, info)) << what;
        EXPECT_EQ(info.triangles(), refInfo.triangles()) << what;
    };
    check(TELV::IMAGE_BINARY_FG, std::uint8_t(1), "binary");
    check(TELV::IMAGE_BOOL, true, "bool");
    check(TELV::IMAGE_GREY_8, std::uint8_t(200), "8-bit");
    // Labels are foreground whatever their value, 256 and 512 included.
    check(TELV::IMAGE_GREY_16, std::uint16_t(512), "16-bit");
    // The low byte of 256 is zero, so a reader that cut the label down to 8 bits would take it for
    // background.
    check(TELV::IMAGE_GREY_32, std::uint32_t(256), "32-bit labels");
    // 0.25 would become 0 if converted to an integer before the test for foreground.
    check(TELV::IMAGE_GREY_F, 0.25f, "float");
    check(TELV::IMAGE_GREY_D, -1.0, "double");

    TELV::CImage rgb(TELV::IMAGE_RGB_8I, TELV::CSize(6, 5, 4));
    // Every byte is set to nonzero, so the refusal below comes from the pixel type and not from an
    // empty image.
    std::memset(rgb.Buffer().Ptr(), 1, rgb.Buffer().Size());
    RecordingAggregator rec;
    EXPECT_FALSE(wrapGlobal(rgb, 1, l, rec));
    EXPECT_EQ(rec.starts, 1);
    EXPECT_EQ(rec.finishes, 1);
    GLDataInfo info;
    EXPECT_FALSE(getGLDataInfo(rgb, 1, l, info));

    // A two-dimensional image is one sample plane.
    TELV::CImage flat(TELV::IMAGE_BINARY_FG, TELV::CSize(4, 3));
    std::memset(flat.Buffer().Ptr(), 1, flat.Buffer().Size());
    GLDataInfo fi;
    EXPECT_TRUE(getGLDataInfo(flat, 1, l, fi));
    EXPECT_GT(fi.triangles(), 0u);
    // The flat image has an extent of 1 in z, so a step of 2 is larger than that extent and is
    // refused.
    EXPECT_FALSE(getGLDataInfo(flat, 2, l, fi));
}

// dorv-stats prints the statistics of steps 1 to 4 of a raw volume.
TEST(GLDataInfo, StatsToolPrintsSteps1To4) {
    const Volume v = randomVolume(9, 7, 5, 0.5, 41);
    const telvtest::TempDir folder;
    const std::string dir = folder.Path() + "/";
    const std::string raw = dir + "dorv_stats_volume.raw";
    {
        // The file holds the bare voxel bytes without a header, so the tool has to be told the
        // extents. It is closed before the tool starts, which puts all 315 bytes on disk.
        FILE* f = std::fopen(raw.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(v.v.data(), 1, v.v.size(), f);
        std::fclose(f);
    }
    const telvtest::CommandResult stats = telvtest::RunProgram({DORV_STATS_EXE, raw, "9", "7", "5", "9"});
    EXPECT_EQ(stats.exitCode, 0);
    const std::string& out = stats.output;
    std::string expected = "step triangles vertices primitives\n";
    for (unsigned step = 1; step <= 4; ++step) {
        GLDataInfo info;
        // A step that cannot be counted is expected as a line with a dash, so the output has a
        // line for every step.
        if (!getGLDataInfo(v.v.data(), v.stride(), step, GLtVec3<int>(0, 0, 0), v.extent(), listFor(9), info)) {
            expected += std::to_string(step) + " -\n";
            continue;
        }
        expected += std::to_string(step) + " " + std::to_string(info.triangles()) + " " +
                    std::to_string(info.vertices()) + " " + std::to_string(info.primitives()) + "\n";
    }
    EXPECT_EQ(out, expected);
    // A file shorter than the extents say is refused.
    EXPECT_NE(telvtest::RunProgram({DORV_STATS_EXE, raw, "9", "7", "6"}).exitCode, 0);
    std::remove(raw.c_str());

    // A folder and a FIFO without a writer are refused by name before they
    // are opened (a FIFO would block the open; a folder read as zeros).
    const std::string fifo = dir + "dorv_stats_fifo";
    // mkfifo fails if the name already exists, so a leftover is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {dir, fifo}) {
        SCOPED_TRACE(name);
        // If the tool did block on the FIFO, timeout would end it after 20 seconds with an exit
        // code other than 1, so the test fails instead of hanging.
        const telvtest::CommandResult r = telvtest::RunProgram({"timeout", "20", DORV_STATS_EXE, name, "1", "1", "1"});
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_EQ(r.output, "dorv-stats: '" + name + "' is not a regular file\n");
    }
    std::remove(fifo.c_str());
}

}  // namespace scantest
