// The granulometry library: the chessboard distance transform (cases of
// known answer, its checks and progress, scipy's distance_transform_cdt on
// random masks), the granulometry's visitors, the medial-axis point filter
// (its worked case and a maximum_filter script) and the sphere granulometry
// (the 3 x 3 block in its three modes with the debug lines, its checks,
// a numpy sphere oracle on random 2-D and 3-D masks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnGranulometry/DiscreteDistanceTransformation.h"
#include "ZarnGranulometry/Granulometry.h"
#include "ZarnGranulometry/GranulometryImpl.h"
#include "ZarnGranulometry/GranulometryVisitors.h"
#include "ZarnTransformation/EuclideanDistanceTransformation.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CVirtualImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/LineWalk.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace {

// Checks the chessboard distance transform, the medial-axis filter and the sphere granulometry
// against small images worked out by hand and against a Python script. The helpers move pixels
// between images and vectors in x-fastest order, so the index (z * ny + y) * nx + x holds
// throughout. Tests and script exchange raw files in a temporary directory: in.raw has to be there
// before a script mode that measures it is run. The library prints to std::cout, which many calls
// here capture, either to keep the output quiet or to compare its lines.
const std::string c_script = std::string(TELV_TEST_SOURCE_DIR) + "/granulometry_oracle.py";

CSize SizeOf(const std::vector<std::int64_t>& e) {
    return e.size() == 3 ? CSize(e[0], e[1], e[2]) : e.size() == 2 ? CSize(e[0], e[1]) : CSize(e[0]);
}

// The step is counted in elements of T, as line[i * step] shows, so this reader suits images whose
// pixels lie a whole number of elements apart. LaidOutPixels below reads by bytes for the other
// layouts.
template <class T>
std::vector<T> Pixels(const CImage& image) {
    std::vector<T> out;
    ForEachLine<T>(image, [&](const T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) out.push_back(line[i * step]);
    });
    return out;
}

// Takes the values in the order in which Pixels returns them. With too few values at() throws;
// surplus ones are ignored.
template <class T>
void SetPixels(CImage& image, const std::vector<T>& values) {
    std::size_t k = 0;
    ForEachLineWritable<T>(image, [&](T* line, std::int64_t n, std::int64_t step, std::int64_t, std::int64_t) {
        for (std::int64_t i = 0; i < n; ++i) line[i * step] = values.at(k++);
    });
}

template <class T>
std::unique_ptr<CImage> Image(const IImage::CType& type, const CSize& size, const std::vector<T>& values) {
    auto image = std::make_unique<CImage>(type, size);
    SetPixels(*image, values);
    return image;
}

// The file decides the length: whole elements are counted and a shorter rest is dropped. The bytes
// are copied unchanged, so T has to match the element type and byte order that the script wrote.
template <class T>
std::vector<T> ReadRaw(const std::string& path) {
    const std::string bytes = telvtest::ReadFile(path);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Adds the extents after the mode's own arguments, two numbers in 2-D and three in 3-D.
std::vector<std::string> Args(std::vector<std::string> head, const CSize& size) {
    head.push_back(std::to_string(size.x));
    head.push_back(std::to_string(size.y));
    if (size.Dim() == 3) head.push_back(std::to_string(size.z));
    return head;
}

// A random union of balls from the oracle script.
std::unique_ptr<CImage> RandomMask(const telvtest::TempDir& dir, int seed, const CSize& size) {
    // This is an EXPECT because ASSERT works only in functions that return void. The file in.raw
    // stays in dir for a later call of the script.
    const auto r = telvtest::RunPython(telvtest::ReadFile(c_script), Args({"mask", dir.Path(), std::to_string(seed)}, size));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return Image(IMAGE_BINARY_FG, size, ReadRaw<std::uint8_t>(dir.File("in.raw")));
}

// The 7 x 7 image with the 3 x 3 block of foreground at (2..4, 2..4).
std::unique_ptr<CImage> Block() {
    std::vector<std::uint8_t> v(49, 0);
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) v[y * 7 + x] = 1;
    return Image(IMAGE_BINARY_FG, CSize(7, 7), v);
}

// The sphere image expected for Block(). The centre has the squared distance 4, so radius 2, and
// its ball covers pixels up to the squared distance (2 - 1)^2 = 1: the cross of five gets the
// diameter 4. A corner has distance 1, so its ball is the pixel itself with the diameter 2.
std::vector<float> BlockSpheres() {
    std::vector<float> v(49, 0.0f);
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) v[y * 7 + x] = ((x == 3) || (y == 3)) ? 4.0f : 2.0f;
    return v;
}

// Uses the 26 neighbours in 3-D and the 8 neighbours in 2-D, where a diagonal step counts as 1, so
// the result is the chessboard distance. Without a progress argument the transform's own one is
// used, so sink refers to a living object in both cases.
std::vector<std::uint16_t> Ddt(const CImage& in, bool foreground, IProgress* progress = nullptr) {
    CImage out(IMAGE_GREY_16, in.Size());
    CDiscreteDistanceTransformation ddt;
    IProgress& sink = progress ? *progress : ddt.Progress();
    telvtest::StreamCapture quiet(std::cout);
    if (in.Size().Dim() == 3) {
        CNeighborhood3dDiffN26 nb;
        ddt.DoTransform(out, in, foreground, nb, sink);
    } else {
        CNeighborhood2dDiffN8 nb;
        ddt.DoTransform(out, in, foreground, nb, sink);
    }
    return Pixels<std::uint16_t>(out);
}

}  // namespace

TEST(DiscreteDistance, CasesOfKnownAnswer) {
    // 5 x 5 of ones with a 0 in the centre: rings 1 and 2.
    std::vector<std::uint8_t> ring(25, 1);
    // Index 12 is 2 * 5 + 2, the pixel (2, 2).
    ring[12] = 0;
    auto image = Image(IMAGE_BINARY_FG, CSize(5, 5), ring);
    std::vector<std::uint16_t> expect(25);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) expect[y * 5 + x] = static_cast<std::uint16_t>(std::max(std::abs(x - 2), std::abs(y - 2)));
    EXPECT_EQ(Ddt(*image, true), expect);
    // Foreground false measures the zeros: the centre, next to ones, is 1.
    std::vector<std::uint16_t> inverse(25, 0);
    inverse[12] = 1;
    EXPECT_EQ(Ddt(*image, false), inverse);

    // All measured: the border is no background; none measured: zeros.
    EXPECT_EQ(Ddt(*Image(IMAGE_BINARY_FG, CSize(4, 3), std::vector<std::uint8_t>(12, 1)), true),
              std::vector<std::uint16_t>(12, 65533));
    EXPECT_EQ(Ddt(*Image(IMAGE_BINARY_FG, CSize(4, 3), std::vector<std::uint8_t>(12, 0)), true),
              std::vector<std::uint16_t>(12, 0));
    // A single pixel has no neighbour at all and so gets the ceiling as well.
    EXPECT_EQ(Ddt(*Image(IMAGE_BINARY_FG, CSize(1, 1), std::vector<std::uint8_t>{1}), true),
              std::vector<std::uint16_t>{65533});
    // A byte of 255 is the other phase for either foreground value.
    EXPECT_EQ(Ddt(*Image(IMAGE_BINARY_FG, CSize(3, 1), std::vector<std::uint8_t>{1, 255, 0}), true),
              (std::vector<std::uint16_t>{1, 0, 0}));
    // Now the 0 is the measured pixel, and the 255 beside it counts as the other phase, one step
    // away.
    EXPECT_EQ(Ddt(*Image(IMAGE_BINARY_FG, CSize(3, 1), std::vector<std::uint8_t>{1, 255, 0}), false),
              (std::vector<std::uint16_t>{0, 0, 1}));
    // 3-D: the only other-phase pixel at (0, 1, 2); (3, 3, 3) is 3 away.
    std::vector<std::uint8_t> cube(64, 1);
    // The distance from (0, 1, 2) to (3, 3, 3) is the largest of the axis differences 3, 2 and 1,
    // not their sum.
    cube[2 * 16 + 1 * 4 + 0] = 0;
    EXPECT_EQ(Ddt(*Image(IMAGE_BINARY_FG, CSize(4, 4, 4), cube), true)[3 * 16 + 3 * 4 + 3], 3);
    // Far from the other phase: the ceiling 65533.
    std::vector<std::uint8_t> line(70002, 1);
    // From the zero at x = 0 the distance grows by one per pixel and stops at the ceiling. A
    // 16-bit count that went on would wrap: 70001 - 65536 = 4465 at the last pixel.
    line[0] = 0;
    const auto far = Ddt(*Image(IMAGE_BINARY_FG, CSize(70002, 1), line), true);
    EXPECT_EQ(far[65532], 65532);
    EXPECT_EQ(far[65533], 65533);
    EXPECT_EQ(far[70001], 65533);
}

// A paged output keeps what a pass writes only when the pass releases its
// region: both passes do, so the paged result is the in-memory one.
TEST(DiscreteDistance, APagedOutputGetsTheDistances) {
    for (const CSize size : {CSize(37, 29), CSize(19, 17, 13)}) {
        SCOPED_TRACE(size.ToString());
        CImage in(IMAGE_BINARY_FG, size);
        ForEachLineWritable<std::uint8_t>(in, [](std::uint8_t* line, std::int64_t n, std::int64_t step, std::int64_t y,
                                                 std::int64_t z) {
            // A pixel is 0 where 7x + 3y + 5z is a multiple of 11, so one pixel in eleven along a
            // row belongs to the other phase, shifted from row to row.
            for (std::int64_t i = 0; i < n; ++i) line[i * step] = (i * 7 + y * 3 + z * 5) % 11 != 0;
        });
        CVirtualImage paged(IMAGE_GREY_16, size, 1u << 20);
        CDiscreteDistanceTransformation ddt;
        telvtest::StreamCapture quiet(std::cout);
        if (size.Dim() == 3) {
            CNeighborhood3dDiffN26 nb;
            ddt.DoTransform(paged, in, true, nb, ddt.Progress());
        } else {
            CNeighborhood2dDiffN8 nb;
            ddt.DoTransform(paged, in, true, nb, ddt.Progress());
        }
        std::vector<std::uint16_t> got;
        ForEachLine<std::uint16_t>(paged, [&](const std::uint16_t* line, std::int64_t n, std::int64_t step, std::int64_t,
                                              std::int64_t) {
            for (std::int64_t i = 0; i < n; ++i) got.push_back(line[i * step]);
        });
        // The reference is the same transform with an ordinary image as its output, so the two
        // results can differ only through the paging.
        const std::vector<std::uint16_t> want = Ddt(in, true);
        EXPECT_EQ(got, want);
        // At least one distance above 1 is needed: a result of zeros and ones would hardly show
        // whether values written earlier are read back and carried on.
        EXPECT_GT(*std::max_element(want.begin(), want.end()), 1);
    }
}

TEST(DiscreteDistance, ChecksInOrderAndProgress) {
    CDiscreteDistanceTransformation ddt;
    CNeighborhood3dDiffN26 nb3;
    CNeighborhood2dDiffN8 nb2;
    CImage bin2(IMAGE_BINARY_FG, CSize(4, 3)), bin3(IMAGE_BINARY_FG, CSize(4, 3, 2)), grey(IMAGE_GREY_8, CSize(4, 3));
    CImage out2(IMAGE_GREY_16, CSize(4, 3)), out3(IMAGE_GREY_16, CSize(4, 3, 2)), outF(IMAGE_GREY_F, CSize(4, 3));
    // This output has three axes and suits the 3-D neighbourhood but not the size of bin2, so in
    // the third row below the size check is the one to report.
    CImage outOther(IMAGE_GREY_16, CSize(5, 3, 2));
    const char* f = "TELV::CDiscreteDistanceTransformation::DoTransform";
    telvtest::ExpectExceptionTable({
        {"float output", [&] { ddt.DoTransform(outF, bin2, true, nb2, ddt.Progress()); },
         {telvtest::ExKind::Generic, "output image type does not match", f}},
        {"grey input", [&] { ddt.DoTransform(out2, grey, true, nb2, ddt.Progress()); },
         {telvtest::ExKind::Generic, "input image type does not match", f}},
        {"sizes before dimension", [&] { ddt.DoTransform(outOther, bin2, true, nb3, ddt.Progress()); },
         {telvtest::ExKind::Generic, "image sizes are not equal", f}},
        {"2-D images, 3-D instance", [&] { ddt.DoTransform(out2, bin2, true, nb3, ddt.Progress()); },
         {telvtest::ExKind::Generic, "image dimension of out image and neighborhood does not match ('2' vs '3').", f}},
        {"3-D images, 2-D instance", [&] { ddt.DoTransform(out3, bin3, true, nb2, ddt.Progress()); },
         {telvtest::ExKind::Generic, "image dimension of out image and neighborhood does not match ('3' vs '2').", f}},
    });

    // The progress of an uncancelled run: 3 rows of a 4 x 3 image.
    telvtest::RecordingProgress progress;
    ddt.DoTransform(out2, bin2, true, nb2, progress);
    using C = telvtest::ProgressCall;
    // The outer count has 3 steps. After the first one the forward scan opens a count of its own
    // with one step for each of the 3 rows, and after the second one the backward scan does the
    // same. The whole sequence is compared, so a report that is added, dropped or moved fails the
    // test.
    std::vector<C> expect = {{"Start", 3, "Doing DDT...", false}, {"Step", 1, "", true},
                             {"Start", 3, "Doing ScanForward..", false}};
    for (int i = 0; i < 3; ++i) expect.push_back({"Step", 1, "", true});
    expect.push_back({"Step", 1, "", true});
    expect.push_back({"Start", 3, "Doing ScanBackward..", false});
    for (int i = 0; i < 3; ++i) expect.push_back({"Step", 1, "", true});
    expect.push_back({"Finish", 0, "", false});
    expect.push_back({"Step", 1, "", true});
    expect.push_back({"Finish", 0, "", false});
    EXPECT_EQ(progress.Calls(), expect);

    // Cancelled at the first test: started, nothing written, no Finish.
    SetPixels(out2, std::vector<std::uint16_t>(12, 7));
    // A mask of ones would give 65533 everywhere, so the 7s still found in the output show that
    // nothing was written.
    SetPixels(bin2, std::vector<std::uint8_t>(12, 1));
    telvtest::RecordingProgress cancelled;
    cancelled.SetCanceled(true);
    ddt.DoTransform(out2, bin2, true, nb2, cancelled);
    EXPECT_EQ(cancelled.Ops(), std::vector<std::string>{"Start"});
    EXPECT_EQ(Pixels<std::uint16_t>(out2), std::vector<std::uint16_t>(12, 7));
}

TEST(DiscreteDistance, EqualToScipyOnRandomMasks) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    // The last size has a y extent of 1, so no pixel has a neighbour along y and the scans must
    // cope with the one row per slice.
    for (const CSize& size : {CSize(37, 23), CSize(19, 14, 11), CSize(16, 1, 9)}) {
        for (int fg = 0; fg < 2; ++fg) {
            SCOPED_TRACE(size.ToString() + " foreground " + std::to_string(fg));
            telvtest::TempDir dir;
            auto mask = RandomMask(dir, 7 + fg, size);
            // The script reads the in.raw that RandomMask left in dir, so both sides measure the
            // same mask.
            const auto r = telvtest::RunPython(telvtest::ReadFile(c_script), Args({"ddt", dir.Path(), std::to_string(fg)}, size));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            EXPECT_EQ(Ddt(*mask, fg == 1), ReadRaw<std::uint16_t>(dir.File("ddt.raw")));
        }
    }
}

namespace {

// The memory layouts a caller's image may have: packed, rows and slices
// padded, z fastest (the layout CAxisExchanger::ConvertToLocality makes),
// and pixels an odd number of bytes apart.
enum class EnLayout { Packed, Padded, ZFastest, OddBytes };
const char* LayoutName(EnLayout l) {
    return l == EnLayout::Packed ? "packed" : l == EnLayout::Padded ? "padded" : l == EnLayout::ZFastest ? "z fastest" : "odd bytes";
}

// Returns byte strides for pixels of e bytes. For 3 x 4 x 5 pixels of 2 bytes, Padded gives 2, 12
// and 72 (three spare pixels per row, two spare rows per slice), ZFastest gives 40, 10 and 2, and
// OddBytes gives 3, 9 and 36. Packed passes zeros, which the image has to replace by real strides,
// since ForEachPixel reads them back from it.
CSize LayoutStride(EnLayout layout, const CSize& s, std::int64_t e) {
    const bool planar = s.Dim() == 2;
    const std::int64_t Y = s.y, Z = planar ? 1 : s.z;
    switch (layout) {
        case EnLayout::Packed:
            return planar ? CSize(0, 0) : CSize(0, 0, 0);
        case EnLayout::Padded:
            return planar ? CSize(e, e * (s.x + 3)) : CSize(e, e * (s.x + 3), e * (s.x + 3) * (Y + 2));
        case EnLayout::ZFastest:
            // A plane has no z axis, so in 2-D it is y that runs fastest in memory.
            return planar ? CSize(e * Y, e) : CSize(e * Z * Y, e * Z, e);
        case EnLayout::OddBytes:
            // One spare byte follows each pixel. The distance is odd for 2-byte and 4-byte pixels,
            // 3 and 5 bytes, while 1-byte pixels lie 2 bytes apart.
            return planar ? CSize(e + 1, (e + 1) * s.x) : CSize(e + 1, (e + 1) * s.x, (e + 1) * s.x * Y);
    }
    return {};
}

// Pixel (x, y, z) of an image at its byte strides, whatever they are.
template <class T>
void ForEachPixel(const CImage& image, const std::function<void(unsigned char*)>& f) {
    const CSize& s = image.Size();
    const CSize& st = image.Stride();
    const bool planar = s.Dim() == 2;
    // The cast lets one function serve for filling and for reading. A callback for an image that
    // is to stay unchanged must not write through the pointer.
    unsigned char* base = const_cast<unsigned char*>(image.Buffer().Ptr());
    // The order of the visit is x, then y, then z, whatever the order in memory, so images of
    // different layouts list the same pixel at the same place in their vectors.
    for (std::int64_t z = 0; z < (planar ? 1 : s.z); ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) f(base + x * st.x + y * st.y + (planar ? 0 : z * st.z));
}

template <class T>
std::unique_ptr<CImage> LaidOut(const IImage::CType& type, const CSize& size, EnLayout layout, const std::vector<T>& v) {
    auto image = std::make_unique<CImage>(type, size, LayoutStride(layout, size, sizeof(T)));
    std::size_t k = 0;
    // The bytes are copied with memcpy because a 2-byte pixel of the OddBytes layout can start at
    // an odd address, where access through a typed pointer is undefined.
    ForEachPixel<T>(*image, [&](unsigned char* p) { std::memcpy(p, &v.at(k++), sizeof(T)); });
    return image;
}

// The counterpart of LaidOut: it returns the pixels in x-fastest order, so the vector can be
// compared with the script's file directly.
template <class T>
std::vector<T> LaidOutPixels(const CImage& image) {
    std::vector<T> out;
    ForEachPixel<T>(image, [&](unsigned char* p) {
        T v;
        std::memcpy(&v, p, sizeof(T));
        out.push_back(v);
    });
    return out;
}

// scipy's chessboard distances of the measured phase of the x-fastest bytes.
std::vector<std::uint16_t> ScipyDdt(const std::vector<std::uint8_t>& bytes, const CSize& size, bool foreground) {
    telvtest::TempDir dir;
    // One byte per pixel is written without a header; the extents reach the script as arguments.
    telvtest::WriteFile(dir.File("in.raw"), std::string(bytes.begin(), bytes.end()));
    const auto r = telvtest::RunPython(telvtest::ReadFile(c_script),
                                       Args({"ddt", dir.Path(), foreground ? "1" : "0"}, size));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return ReadRaw<std::uint16_t>(dir.File("ddt.raw"));
}

}  // namespace

// The transform reads the input and writes the output through their strides,
// whatever the layout of either. The smallest case: a 3 x 2 block of
// foreground in the middle slice of a 3 x 4 x 5 volume, all 1 (scipy too).
TEST(DiscreteDistance, EveryMemoryLayoutEqualsScipy) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    std::vector<std::uint8_t> block(3 * 4 * 5, 0);
    // The block fills the whole x extent, and the image border is no background. The nearest zero
    // of each of its six pixels is in the next slice, one step away, so all six distances are 1.
    for (int y = 1; y <= 2; ++y)
        for (int x = 0; x < 3; ++x) block[2 * 12 + y * 3 + x] = 1;
    // Because these distances are 1 inside and 0 outside, the mask widened to 16 bits is already
    // the expected result.
    std::vector<std::uint16_t> ones(block.begin(), block.end());
    EXPECT_EQ(ScipyDdt(block, CSize(3, 4, 5), true), ones);

    struct StCase {
        CSize size;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<StCase> cases = {{CSize(3, 4, 5), block}};
    for (const CSize& size : {CSize(19, 14, 11), CSize(1, 7, 6), CSize(23, 17)}) {
        telvtest::TempDir dir;
        // The masks are kept as plain vectors, so the same pixels can be laid out anew for each
        // layout.
        cases.push_back({size, Pixels<std::uint8_t>(*RandomMask(dir, 31, size))});
    }
    for (const StCase& c : cases)
        for (const bool fg : {true, false}) {
            const std::vector<std::uint16_t> want = ScipyDdt(c.bytes, c.size, fg);
            // Input and output layouts vary independently, 4 x 4 = 16 pairs for each mask and
            // phase. In the mixed pairs a stride taken from the other image would reach the wrong
            // pixels, which equal layouts would hide.
            for (const EnLayout in : {EnLayout::Packed, EnLayout::Padded, EnLayout::ZFastest, EnLayout::OddBytes})
                for (const EnLayout out : {EnLayout::Packed, EnLayout::Padded, EnLayout::ZFastest, EnLayout::OddBytes}) {
                    SCOPED_TRACE(c.size.ToString() + (fg ? " foreground" : " background") + ", input " +
                                 LayoutName(in) + ", output " + LayoutName(out));
                    auto input = LaidOut(IMAGE_BINARY_FG, c.size, in, c.bytes);
                    // The output starts out as 7s, so a pixel that the transform skips is unlikely
                    // to match its distance.
                    auto output = LaidOut(IMAGE_GREY_16, c.size, out, std::vector<std::uint16_t>(c.bytes.size(), 7));
                    CDiscreteDistanceTransformation ddt;
                    telvtest::StreamCapture quiet(std::cout);
                    if (c.size.Dim() == 3) {
                        CNeighborhood3dDiffN26 nb;
                        ddt.DoTransform(*output, *input, fg, nb, ddt.Progress());
                    } else {
                        CNeighborhood2dDiffN8 nb;
                        ddt.DoTransform(*output, *input, fg, nb, ddt.Progress());
                    }
                    EXPECT_EQ(LaidOutPixels<std::uint16_t>(*output), want);
                }
        }
}

TEST(GranulometryVisitors, EdgeCasesOfThePart) {
    using namespace TELV::Impl;
    CollectNonZeroDistValues<float> nonZero;
    nonZero.preprocess();
    // The 2 given twice is kept once, and -0.0 compares equal to 0 and is left out like it. The
    // set holds the values in ascending order.
    for (float v : {2.0f, 2.0f, 1.0f, 0.0f, 5.0f, -0.0f}) nonZero(v);
    EXPECT_EQ(nonZero.values, (std::set<float>{1.0f, 2.0f, 5.0f}));

    const std::vector<float> values = {0, 1, 1, 2, 3, 4, 5, 9};
    for (bool drop : {true, false}) {
        CountValues<float> count;
        count.dropSmallest = drop;
        count.preprocess();
        // The maximum starts at the lowest finite float, so the first value counted replaces it,
        // whatever its sign.
        EXPECT_EQ(count.maxValue, -FLT_MAX);
        for (float v : values) count(v);
        count.postprocess();
        EXPECT_EQ(count.maxValue, 9.0f);
        // The eight values have seven different keys, as 1 occurs twice. Dropping the four
        // smallest, 0, 1, 2 and 3, leaves 4, 5 and 9; the maximum is 9 with or without the drop.
        if (drop)
            EXPECT_EQ(count.counts, (std::map<float, std::uint64_t>{{4, 1}, {5, 1}, {9, 1}}));
        else
            EXPECT_EQ(count.counts.size(), 7u);
    }
    CountValues<float> three;
    // With four keys or fewer the drop empties the map. The maximum then becomes 0 and not the 3
    // that was seen, which is why a small image can report a maximum of 0.
    three.dropSmallest = true;
    three.preprocess();
    for (float v : {1.0f, 2.0f, 3.0f}) three(v);
    three.postprocess();
    EXPECT_TRUE(three.counts.empty());
    EXPECT_EQ(three.maxValue, 0.0f);

    CollectPointsByGreyValueBinned<float> binned;
    // The bin is (2, 5]: the lower edge is left out and the upper one belongs to it, so a value on
    // the edge between two bins is collected once. NaN fails the comparison and is left out, and
    // the kept values stay in the order of arrival.
    binned.lowerValue = 2;
    binned.upperValue = 5;
    binned.preprocess();
    for (float v : {2.0f, 5.0f, 5.5f, 3.0f, NAN}) binned(v, 1, 2, 3);
    EXPECT_EQ(binned.values, (std::vector<float>{5.0f, 3.0f}));
    EXPECT_EQ(binned.c.size(), 2u);

    float second[3] = {1, 3, NAN};
    const float first[3] = {1, 2, NAN};
    RemoveIfNotIsSame<float> same;
    // The second value survives where it equals the first and becomes 0 otherwise. NaN does not
    // equal itself, so a pair of NaNs is cleared too.
    for (int i = 0; i < 3; ++i) same(first[i], second[i]);
    EXPECT_EQ(second[0], 1.0f);
    EXPECT_EQ(second[1], 0.0f);
    EXPECT_EQ(second[2], 0.0f);
    std::uint16_t a[2] = {7, 7}, b[2] = {7, 8};
    float third[2] = {1.5f, 2.5f};
    RemoveIfNotIsSameFromThird<std::uint16_t, float> fromThird;
    // Here the first two values decide and the third one is cleared: 7 and 7 keep 1.5, while 7 and
    // 8 turn 2.5 into 0.
    for (int i = 0; i < 2; ++i) fromThird(a[i], b[i], third[i]);
    EXPECT_EQ(third[0], 1.5f);
    EXPECT_EQ(third[1], 0.0f);
}

TEST(MedialAxisFilter, BlockAndScipyScript) {
    auto block = Block();
    CImage E(IMAGE_GREY_F, block->Size()), M(IMAGE_GREY_F, block->Size());
    std::vector<float> e(49, 0.0f);
    // These are the squared distances of the block: the eight outer pixels are 1 step from the
    // background and the centre is 2 steps away, 2 x 2 = 4.
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x) e[y * 7 + x] = (x == 3 && y == 3) ? 4.0f : 1.0f;
    SetPixels(E, e);
    {
        telvtest::StreamCapture quiet(std::cout);
        Impl::FilterMedialAxisPoints(E, true, *block, M);
    }
    std::vector<float> expect(49, 0.0f);
    // Corners and centre stay, the four side middles go. Their own balls would cover just
    // themselves with the diameter 2, and the centre's ball covers them with the diameter 4, so
    // the sphere image loses nothing.
    for (int i : {2 * 7 + 2, 2 * 7 + 4, 4 * 7 + 2, 4 * 7 + 4}) expect[i] = 1.0f;
    expect[3 * 7 + 3] = 4.0f;
    EXPECT_EQ(Pixels<float>(M), expect);

    TELV_REQUIRE_PYTHON("numpy,scipy");
    for (const CSize& size : {CSize(41, 33), CSize(18, 16, 13)}) {
        for (int fg = 0; fg < 2; ++fg) {
            SCOPED_TRACE(size.ToString() + " foreground " + std::to_string(fg));
            telvtest::TempDir dir;
            auto mask = RandomMask(dir, 21 + fg, size);
            CImage dist(IMAGE_GREY_F, size), filtered(IMAGE_GREY_F, size);
            {
                telvtest::StreamCapture quiet(std::cout);
                CEuclideanDistanceTransformation edt;
                // The distances and the filter have to be given the same phase: fg goes into the
                // transform here and into the filter in the next call.
                edt.SquaredEdt(dist, *mask, fg ? 2 : 0, fg == 1);
                Impl::FilterMedialAxisPoints(dist, fg == 1, *mask, filtered);
            }
            const auto r = telvtest::RunPython(telvtest::ReadFile(c_script), Args({"medial", dir.Path(), std::to_string(fg)}, size));
            ASSERT_EQ(r.exitCode, 0) << r.output;
            const auto want = ReadRaw<float>(dir.File("medial.raw"));
            const auto got = Pixels<float>(filtered);
            ASSERT_EQ(got.size(), want.size());
            std::size_t kept = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                // Counts the points that the script keeps, so that the check after the loop can
                // rule out a match between two empty images.
                kept += want[i] != 0.0f;
                ASSERT_EQ(got[i], want[i]) << i;
            }
            EXPECT_GT(kept, 0u);
        }
    }
}

// The medial-axis filter gives the same points whatever the layout of its
// images (it runs the transform on the caller's binary image).
TEST(MedialAxisFilter, EveryMemoryLayoutEqualsScipy) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    const CSize size(18, 16, 14);
    telvtest::TempDir dir;
    const std::vector<std::uint8_t> bytes = Pixels<std::uint8_t>(*RandomMask(dir, 23, size));
    const auto r = telvtest::RunPython(telvtest::ReadFile(c_script), Args({"medial", dir.Path(), "1"}, size));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const auto want = ReadRaw<float>(dir.File("medial.raw"));
    // Mask, distances and result share one layout in each round, unlike in the transform's test,
    // which mixes them. OddBytes is not in the list; float pixels would lie 5 bytes apart there.
    for (const EnLayout layout : {EnLayout::Packed, EnLayout::Padded, EnLayout::ZFastest}) {
        SCOPED_TRACE(LayoutName(layout));
        auto mask = LaidOut(IMAGE_BINARY_FG, size, layout, bytes);
        auto dist = LaidOut(IMAGE_GREY_F, size, layout, std::vector<float>(bytes.size(), 0.0f));
        auto filtered = LaidOut(IMAGE_GREY_F, size, layout, std::vector<float>(bytes.size(), 0.0f));
        {
            telvtest::StreamCapture quiet(std::cout);
            CEuclideanDistanceTransformation edt;
            edt.SquaredEdt(*dist, *mask, 2, true);
            Impl::FilterMedialAxisPoints(*dist, true, *mask, *filtered);
        }
        const auto got = LaidOutPixels<float>(*filtered);
        ASSERT_EQ(got.size(), want.size());
        std::size_t differ = 0;
        // The differences are counted and not reported one by one, so a layout that goes wrong
        // gives one failure and not thousands.
        for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
        EXPECT_EQ(differ, 0u);
    }
}

namespace {

// Standard output of a call without the walks' trace lines.
std::string DebugLines(const std::function<void()>& call) {
    std::string out;
    {
        telvtest::StreamCapture capture(std::cout);
        call();
        // The text is taken before the block ends; after it std::cout is itself again and the
        // lines can be sorted out.
        out = capture.Text();
    }
    std::istringstream lines(out);
    std::string line, kept;
    // Searching backwards from position 0 can find a match at the start of the line only, which
    // makes this a test for the prefix.
    while (std::getline(lines, line))
        if (line.rfind("DEBUG*", 0) != 0) kept += line + "\n";
    return kept;
}

std::vector<double> MinMax(const CImage& image) {
    CValueVector range;
    // Without the entry the result is an empty vector, which fails the comparison with two numbers
    // and spares the lookups below.
    if (!CZarnHeaderTools::GetMetaInfo(image, "MINMAX", range)) return {};
    return {range.Entry(CValue_Key(0))->Double(), range.Entry(CValue_Key(1))->Double()};
}

}  // namespace

TEST(SphereGranulometry, ChecksInOrder) {
    CGranulometry g;
    // The map starts with an entry, so finding it empty after the table shows that the call clears
    // it even when it throws.
    std::map<float, std::uint64_t> result{{1.0f, 1}};
    CImage bin(IMAGE_BINARY_FG, CSize(7, 7)), out(IMAGE_GREY_F, CSize(7, 7));
    // This input has one axis and also the wrong pixel type. The expected message is the one about
    // the dimension, so that check has to come first.
    CImage line(IMAGE_GREY_8, CSize(7)), lineOut(IMAGE_GREY_F, CSize(7));
    CImage smaller(IMAGE_GREY_F, CSize(7, 6)), grey(IMAGE_GREY_8, CSize(7, 7)), out16(IMAGE_GREY_16, CSize(7, 7));
    // A 16-bit position runs from 0 to 65535, so an axis of 65536 pixels still fits and 65537 is
    // the first extent to be refused.
    CImage wide(IMAGE_BINARY_FG, CSize(65537, 2)), wideOut(IMAGE_GREY_F, CSize(65537, 2));
    const char* f = "TELV::Impl::CGranulometryImpl::DoSphereGranulometryImpl";
    const auto run = [&](const IImage& in, IImage& o, int edge) {
        g.DoSphereGranulometryBinned(in, o, result, -1.0, false, true, edge);
    };
    const std::string edgeText =
        "Invalid edge treatmend '%1' ('%2'), supported are 'Embedded', 'Periodic' and 'Reflective' only.";
    // Fills in the edge number as it was given and its name. The numbers 7 and -1 have no name, so
    // the quotes stay empty for them.
    const auto edgeMessage = [&](const char* id, const char* name) {
        std::string t = edgeText;
        t.replace(t.find("%1"), 2, id);
        t.replace(t.find("%2"), 2, name);
        return t;
    };
    telvtest::ExpectExceptionTable({
        {"1-D, and of the wrong type", [&] { run(line, lineOut, 2); },
         {telvtest::ExKind::Generic, "Invalid input image dimension '1', 2 and 3d images supported only.", f}},
        {"output size", [&] { run(bin, smaller, 2); },
         {telvtest::ExKind::Generic, "Output image size '(7,6)' does not match input image size '(7,7)'.", f}},
        {"input type", [&] { run(grey, out, 2); },
         {telvtest::ExKind::Generic, "Invalid input image type 'IMAGE_GREY_8', only type 'IMAGE_BINARY' supported.", f}},
        {"output type", [&] { run(bin, out16, 2); },
         {telvtest::ExKind::Generic, "Invalid output image type 'IMAGE_GREY_16', must be 'IMAGE_GREY_F'.", f}},
        {"edge 1", [&] { run(bin, out, 1); }, {telvtest::ExKind::Generic, edgeMessage("1", "adaptive filter mask"), f}},
        {"edge 4", [&] { run(bin, out, 4); }, {telvtest::ExKind::Generic, edgeMessage("4", "plus sampling"), f}},
        {"edge 6", [&] { run(bin, out, 6); }, {telvtest::ExKind::Generic, edgeMessage("6", "reflective double edge"), f}},
        {"edge 7", [&] { run(bin, out, 7); }, {telvtest::ExKind::Generic, edgeMessage("7", ""), f}},
        {"edge -1", [&] { run(bin, out, -1); }, {telvtest::ExKind::Generic, edgeMessage("-1", ""), f}},
        // Positions are 16-bit records: longer axes are refused, not wrapped.
        {"extent above 65536", [&] { run(wide, wideOut, 2); },
         {telvtest::ExKind::Generic, "Invalid input image size '(65537,2)', extents above 65536 are not supported.", f}},
    });
    EXPECT_TRUE(result.empty());  // emptied on entry

    // A phase without distances: the output is zeroed, then the run fails.
    SetPixels(bin, std::vector<std::uint8_t>(49, 0));
    // The 3s make the zeroing visible: the output must be all 0 afterwards although the call ends
    // in an exception.
    SetPixels(out, std::vector<float>(49, 3.0f));
    EXPECT_TRUE(telvtest::Raises(
        [&] {
            telvtest::StreamCapture quiet(std::cout);
            g.DoSphereGranulometryBinned(bin, out, result, -1.0, false, true, 0);
        },
        {telvtest::ExKind::Generic, "No distance values collected. Please choose annother edge treatment!",
         "CGranulometry::DoSphereGranulometryImpl)"}));
    EXPECT_EQ(Pixels<float>(out), std::vector<float>(49, 0.0f));
    EXPECT_TRUE(result.empty());
}

TEST(SphereGranulometry, BlockInItsThreeModes) {
    auto block = Block();
    CZarnHeaderTools::AddToHistory(*block, "made");
    CGranulometry g;
    std::map<float, std::uint64_t> result;
    CImage out(IMAGE_GREY_F, block->Size());

    // Exact: 2 at the corners, 4 at the centre and the side middles; the
    // four smallest keys (all three here) are left out.
    std::string lines = DebugLines([&] { g.DoSphereGranulometryBinned(*block, out, result, -1.0, false, true, 2); });
    // The distances are squared: the values 1 and 4 get one pass each, and a pass prints the root
    // as its radius, the smallest first.
    EXPECT_EQ(lines, "radius=1\nradius=2\n");
    EXPECT_EQ(Pixels<float>(out), BlockSpheres());
    EXPECT_TRUE(result.empty());
    // The maximum comes from the map that is left, which is empty here. So MINMAX and the maximum
    // distance are both 0 although the image itself goes up to 4.
    EXPECT_EQ(MinMax(out), (std::vector<double>{0.0, 0.0}));
    double maxDistance = -1;
    ASSERT_TRUE(CZarnHeaderTools::GetMaxDistance(out, maxDistance));
    EXPECT_EQ(maxDistance, 0.0);
    std::string history;
    ASSERT_TRUE(CZarnHeaderTools::GetHistory(out, history));
    EXPECT_EQ(history, "made");  // the input's attributes

    // Binned, step 1: one bin (0, 4] holds all nine pixels; every value counted.
    lines = DebugLines([&] { g.DoSphereGranulometryBinned(*block, out, result, 1.0, false, true, 2); });
    // The first bin reaches from 0 to 4 and takes in both distances, 1 and 4, so one pass draws
    // all nine centres. The pixel check below shows that each centre keeps the radius of its own
    // distance: the corners still get 2 and not 4.
    EXPECT_EQ(lines,
              "delta=4\nd=0\nd+fStepWidth=1\nd=4\ncollPts.searchValue=0\ncollPts.c.size()=9\nradius=2\n");
    EXPECT_EQ(Pixels<float>(out), BlockSpheres());
    // The 40 background pixels, the 4 corners and the 5 pixels of the cross add up to 49. Binned
    // mode keeps the smallest keys, so the map is filled here although it was empty in exact mode.
    EXPECT_EQ(result, (std::map<float, std::uint64_t>{{0.0f, 40}, {2.0f, 4}, {4.0f, 5}}));
    EXPECT_EQ(MinMax(out), (std::vector<double>{0.0, 4.0}));

    // Medial-axis filtered: five centres, the same image.
    lines = DebugLines([&] { g.DoSphereGranulometryBinned(*block, out, result, -1.0, true, true, 2); });
    EXPECT_EQ(lines, "radius=1\nradius=2\n");
    // The side middles are no longer centres, but the ball of the middle pixel still covers them
    // with the diameter 4.
    EXPECT_EQ(Pixels<float>(out), BlockSpheres());

    // A single foreground pixel: radius 1 covers the pixel alone.
    std::vector<std::uint8_t> one(25, 0);
    one[12] = 1;
    auto single = Image(IMAGE_BINARY_FG, CSize(5, 5), one);
    CImage singleOut(IMAGE_GREY_F, single->Size());
    DebugLines([&] { g.DoSphereGranulometry(*single, singleOut, result, false, 7); });
    std::vector<float> expect(25, 0.0f);
    // The squared distance is 1, so the ball reaches (1 - 1)^2 = 0 and stays on its pixel, with a
    // diameter of 2 x 1 = 2.
    expect[12] = 2.0f;
    EXPECT_EQ(Pixels<float>(singleOut), expect);
}

// The binned loop goes on until a bin reaches the largest value: with the
// values 1 and 100 both get their spheres (a loop that moved on by one value
// per bin would stop after the first bin and leave 100 without a sphere).
TEST(SphereGranulometry, BinnedLoopReachesTheLargestValue) {
    CImage E(IMAGE_GREY_F, CSize(30, 30)), out(IMAGE_GREY_F, CSize(30, 30));
    std::vector<float> e(900, 0.0f);
    // These are squared distances, so the radii are 1 and 10. The two points are about 14.1 apart
    // and the large ball reaches 9, so it cannot paint over the small one.
    e[5 * 30 + 5] = 1.0f;
    e[15 * 30 + 15] = 100.0f;
    SetPixels(E, e);
    SetPixels(out, std::vector<float>(900, 0.0f));
    Impl::CGranulometryImpl impl;
    telvtest::RecordingProgress progress;
    const std::string lines =
        DebugLines([&] { EXPECT_TRUE(impl.DrawSpheres(progress, E, out, {1.0f, 100.0f}, 1.0, 1.0)); });
    const auto pixels = Pixels<float>(out);
    EXPECT_EQ(pixels[5 * 30 + 5], 2.0f);
    EXPECT_EQ(pixels[15 * 30 + 15], 20.0f);
    EXPECT_EQ(pixels[15 * 30 + 24], 20.0f);  // 9 = radius - 1 away
    EXPECT_EQ(pixels[15 * 30 + 25], 0.0f);
    // Bins (0,4], (4,16], (16,36], (36,64], (64,100], one pass each.
    std::size_t bins = 0;
    // A pass prints one line with "delta=", so counting them counts the bins. The roots of the bin
    // edges are 0, 2, 4, 6, 8 and 10, in equal steps. The three bins in the middle hold no value
    // and must still be passed to get from 1 to 100.
    for (std::size_t at = lines.find("delta="); at != std::string::npos; at = lines.find("delta=", at + 1)) ++bins;
    EXPECT_EQ(bins, 5u);
    // The last bin starts at 64 and ends exactly at the largest value, 100, which belongs to it
    // because the upper edge is included.
    EXPECT_NE(lines.find("d=64\nd+fStepWidth=65\nd=100\n"), std::string::npos) << lines;
}

TEST(SphereGranulometry, CancellationKeepsTheMapEmpty) {
    auto block = Block();
    CImage out(IMAGE_GREY_F, block->Size());
    std::map<float, std::uint64_t> result{{5.0f, 5}};
    // Cancelled before the run: nothing happens.
    CGranulometry g;
    SetPixels(out, std::vector<float>(49, 3.0f));
    // CGranulometry empties the map even though the run does not start, while the output keeps its
    // 3s.
    g.Progress().Cancel();
    g.DoSphereGranulometryBinned(*block, out, result, 1.0, false, true, 2);
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(Pixels<float>(out), std::vector<float>(49, 3.0f));
    // Cancelled after the first value: its spheres are drawn, the map stays empty.
    Impl::CGranulometryImpl impl;
    telvtest::RecordingProgress progress;
    progress.CancelAfter(0);
    DebugLines([&] { impl.DoSphereGranulometryImpl(progress, *block, out, result, -1.0, false, true, 2); });
    EXPECT_TRUE(result.empty());
    auto pixels = Pixels<float>(out);
    EXPECT_EQ(pixels[2 * 7 + 2], 2.0f);
    // This side middle has the 2 of its own ball; the 4 would come from the centre's ball in the
    // second pass.
    EXPECT_EQ(pixels[2 * 7 + 3], 2.0f);
    // The centre has the second value, 4, and no ball of radius 1 reaches it, so it is still 0.
    EXPECT_EQ(pixels[3 * 7 + 3], 0.0f);
    EXPECT_EQ(progress.Count("Finish"), 8);  // the eight spheres of the first value, not the run
}

// The granulometry asks for cancel in every phase: the collection of each
// distance's points reads the distances slice by slice with a question
// before each (so a run asks at least once per value and slice), and a
// cancel at any question ends the run there: nothing is reported after it
// and the map stays empty; in both modes.
TEST(SphereGranulometry, AsksPerSliceOfEveryValueAndStopsAtEveryQuestion) {
    const CSize size(14, 12, 10);
    // The mask is a fixed pattern made from the low five bits of 4x + y + 8z, with foreground from
    // 12 upwards. The test compares the number of questions between runs, so each run needs the
    // same input.
    std::vector<std::uint8_t> v(static_cast<std::size_t>(size.x * size.y * size.z));
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x)
                v[static_cast<std::size_t>((z * size.y + y) * size.x + x)] = ((x * 4 + y + z * 8) & 31) >= 12 ? 1 : 0;
    auto in = Image(IMAGE_BINARY_FG, size, v);
    for (const double stepWidth : {-1.0, 0.5}) {
        SCOPED_TRACE(stepWidth);
        Impl::CGranulometryImpl impl;
        CImage out(IMAGE_GREY_F, size);
        std::map<float, std::uint64_t> result;
        // This run is not cancelled. It supplies the number of values, passes and questions
        // against which the cancelled runs are measured.
        telvtest::RecordingProgress whole;
        const std::string lines =
            DebugLines([&] { impl.DoSphereGranulometryImpl(whole, *in, out, result, stepWidth, false, true, 0); });
        ASSERT_FALSE(result.empty());
        std::int64_t values = 0;
        // The run opens its progress with the number of different distances, so that count can be
        // read from the Start call with this caption.
        for (const auto& c : whole.Calls())
            if (c.op == "Start" && c.caption == "Doing Sphere Granulometry...") values = c.value;
        ASSERT_GT(values, 2);
        // A binned run passes over the distances once per bin.
        std::int64_t bins = 0;
        for (std::size_t at = lines.find("delta="); at != std::string::npos; at = lines.find("delta=", at + 1)) ++bins;
        // Exact mode passes over the distances once per value, binned mode once per bin.
        const std::int64_t passes = stepWidth > 0 ? bins : values;
        ASSERT_GT(passes, 2);
        // With 10 slices and more than two passes, at least 30 questions are due, which a run that
        // asked just once per pass would miss.
        const int checks = whole.Checks();
        EXPECT_GE(checks, passes * size.z) << "a pass over the distances asked less than once per slice";
        std::map<float, std::uint64_t> partial;
        // Repeats the run with the cancel placed at one question after another. The first function
        // does one run; the second looks at what that run left behind.
        const int cancelled = telvtest::CancelAtEveryCheck(
            [&](telvtest::RecordingProgress& sink) {
                // The map is set anew before each run, so an entry left by one run cannot
                // influence the check of the next.
                partial = {{1.0f, 1}};
                DebugLines([&] { impl.DoSphereGranulometryImpl(sink, *in, out, partial, stepWidth, false, true, 0); });
            },
            [&](telvtest::RecordingProgress& sink, int n) {
                // The entry put in beforehand must survive: DoSphereGranulometryImpl leaves the
                // map alone when it is cancelled. Emptying it at the start is done by
                // CGranulometry, which is not part of this call.
                EXPECT_EQ(partial, (std::map<float, std::uint64_t>{{1.0f, 1}})) << "a cancelled run gave counts";
                EXPECT_EQ(sink.Reports(), sink.ReportsAtCancel()) << "work was reported after the cancel";
                // The bound leaves room for a question or two while the loops return, but not for
                // another pass with its question per slice.
                EXPECT_LE(sink.Checks(), n + 2) << "the run went on asking after the cancel";
            });
        // Each question of the complete run must have served once as the place of the cancel, so
        // none of them is ignored.
        EXPECT_EQ(cancelled, checks);
    }
}

// The numpy sphere oracle: squared distances from scipy, (r - 1)^2 balls,
// 2 sqrt(d) and the maximum; the map is every value of the image, less the
// four smallest keys in exact mode.
TEST(SphereGranulometry, EqualToTheNumpySphereOracle) {
    TELV_REQUIRE_PYTHON("numpy,scipy");
    struct StCase {
        CSize size;
        int seed;
        bool foreground;
        bool medial;
    };
    // The four rows cover both phases with and without the medial-axis filter, each combination
    // once, in 2-D and in 3-D.
    const StCase cases[] = {{CSize(40, 32), 1, true, false},
                            {CSize(40, 32), 2, false, true},
                            {CSize(17, 15, 13), 4, true, true},
                            {CSize(17, 15, 13), 5, false, false}};
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.size.ToString() + " seed " + std::to_string(c.seed) + (c.foreground ? " fg" : " bg") +
                     (c.medial ? " medial" : ""));
        telvtest::TempDir dir;
        auto mask = RandomMask(dir, c.seed, c.size);
        const auto r = telvtest::RunPython(
            telvtest::ReadFile(c_script),
            Args({"spheres", dir.Path(), c.foreground ? "1" : "0", c.medial ? "1" : "0"}, c.size));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const auto want = ReadRaw<float>(dir.File("out.raw"));
        std::map<float, std::uint64_t> all;
        std::istringstream counts(telvtest::ReadFile(dir.File("counts.txt")));
        // The file holds pairs of value and count, and the loop ends when no further value can be
        // read. The value is narrowed to float because the result map is keyed by float; a root
        // kept in double precision would give a different key.
        for (double key; counts >> key;) counts >> all[static_cast<float>(key)];
        std::map<float, std::uint64_t> dropped = all;
        // Exact mode leaves out the four smallest keys, so they are removed here in the same way;
        // the loop stops early if there are fewer.
        for (int i = 0; i < 4 && !dropped.empty(); ++i) dropped.erase(dropped.begin());

        CGranulometry g;
        // The step width changes how centres are grouped into passes, not their balls, so both
        // modes must give the same image and differ in the map alone.
        for (double step : {-1.0, 0.7}) {
            SCOPED_TRACE("step width " + std::to_string(step));
            CImage out(IMAGE_GREY_F, c.size);
            std::map<float, std::uint64_t> result;
            DebugLines([&] {
                g.DoSphereGranulometryBinned(*mask, out, result, step, c.medial, c.foreground, c.foreground ? 2 : 0);
            });
            const auto got = Pixels<float>(out);
            ASSERT_EQ(got.size(), want.size());
            std::size_t differ = 0;
            for (std::size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
            EXPECT_EQ(differ, 0u);
            // Binned mode has to report every value of the image, the 0 of the pixels without a
            // sphere included; exact mode reports the rest after the drop.
            EXPECT_EQ(result, step > 0 ? all : dropped);
        }
    }
}
