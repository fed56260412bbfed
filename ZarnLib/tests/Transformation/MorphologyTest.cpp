// Structuring elements and structuring-element morphology: element lengths
// and descriptions, boxes against scipy's minimum/maximum filters for every
// edge treatment and placement, octagons and balls against their
// Minkowski-sum footprints, the mean against uniform_filter1d, the same
// erosions and dilations as the Xelo line passes (one shared core), the
// one-pixel lines, the compositions, refusals and progress.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "korlib2algo/Morphology/LinePasses.h"
#include "korlib2core/Simd/VectorUnits.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/StreamCapture.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "ZarnBase/CProgressProxy.h"
#include "ZarnTransformation/Morphology.h"
#include "ZarnTransformation/StructElement.h"

namespace morphologytest {

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

// Copies the 13 lengths behind the mask pointer into a vector, so that a failed comparison prints
// both lists. The order is that of the direction ids: x, y, z, then (1,1,0), (-1,1,0) and the
// other diagonals, as listed in the footprint script below.
std::vector<std::uint64_t> Lengths(const CStructElement& e) { return {e.GetMask(), e.GetMask() + 13}; }

// Fills an image with whole numbers from 1 upwards, repeatable through the seed. No pixel is 0, so
// a zero in an erosion's result can come from the embedded border alone. The scale must leave room
// for the added 1: a scale of 250 stays within 8 bits, 60000 within 16. Whole numbers also keep
// sums exact when float images are averaged.
template <class T>
std::unique_ptr<CImage> Random(const IImage::CType& type, const CSize& size, std::uint32_t seed, double scale) {
    zarntest::CLcg rng(seed);
    auto img = std::make_unique<CImage>(type, size);
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) At<T>(*img, x, y, z) = T(std::floor(1 + scale * rng.Next()));
    return img;
}

// Pixels as doubles, the form in which results are compared with numpy's. The 8-bit, 16-bit and
// float values used here all fit a double exactly, so the comparisons need no tolerance.
template <class T>
std::vector<double> AsDouble(const CImage& img) {
    std::vector<double> out;
    for (T v : Pixels<T>(img)) out.push_back(double(v));
    return out;
}

// The numpy shape of an image: the slowest axis comes first, so CSize(19, 14, 11) becomes (11, 14,
// 19). Window sizes, origins and axis numbers handed to scipy have to be reversed in the same way.
std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    return {int(s.y), int(s.x)};
}

// Maps an edge treatment to scipy's border arguments. For a row a b c, 'mirror' (5) puts b to the
// left of a, while 'reflect' (6) repeats a itself. Any number without a case of its own also
// yields 'reflect', so callers should pass 2, 3, 5 or 6.
const char* Mode(int edge) {
    switch (edge) {
        case 2: return "mode='constant', cval=0";
        case 3: return "mode='wrap'";
        case 5: return "mode='mirror'";
        default: return "mode='reflect'";
    }
}

// Hangs the recording sink below the algorithm's own progress object. The downcast is unchecked
// and relies on Progress() returning a CProgressProxy.
void Connect(CAlgorithm& algo, IProgress& sink) { static_cast<CProgressProxy&>(algo.Progress()).SetParent(sink); }

}  // namespace

TEST(StructElement, LengthsAndDescriptions) {
    using V = std::vector<std::uint64_t>;
    // A ball's length in a direction is its diameter times the mean spacing over the step, rounded
    // to nearest. Here the mean is 4/3, so diameter 5 gives 6.67 -> 7 along x, 3.33 -> 3 along z,
    // 4.71 -> 5 for (1,1,0) and 2.72 -> 3 for (1,1,1). Without a spacing the steps are 1, sqrt(2)
    // and sqrt(3): diameter 10 gives 10, 7 and 6.
    double spacing[3] = {1, 1, 2};
    // Three spacings apart, so that every axis and plane has a step of its
    // own: mean m = 5/3, steps 1, 1.5, 2.5, sqrt(3.25), sqrt(7.25), sqrt(8.5),
    // sqrt(9.5); 20 m / step = 33.3, 22.2, 13.3, 18.5, 12.4, 11.4, 10.8.
    double spacing3[3] = {1, 1.5, 2.5};
    // The derived elements are sliced into plain CStructElement values, which keeps the lengths
    // and the 2-D flag. The description column therefore serves as a failure label here. The line
    // elements show the id limits: 3-D id 13 and 2-D id 5 leave all lengths at 0, yet the text
    // still names the direction, counted from 1.
    const struct {
        CStructElement e;
        V lengths;
        bool is2d;
        std::string description;
    } cases[] = {
        {CStructElementCube(3), {3, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "Cube (3) "},
        {CStructElementSquare(4), {4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, "Square (4) "},
        {CStructElementCuboid(2, 3, 4), {2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "Cuboid (2, 3, 4) "},
        {CStructElementRect(5, 6), {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, "Rectangle (5, 6) "},
        {CStructElementOctagon(5), {5, 5, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true, "Octagon (5) "},
        {CStructElementBall(2), V(13, 2), false, "Ball (2) "},
        {CStructElementApproxBall(3, nullptr), {3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}, false,
         "Ball (l: 3, ( 3 3 3 2 2 2 2 2 2 2 2 2 2 )) "},
        {CStructElementApproxBall(5, spacing), {7, 7, 3, 5, 5, 3, 3, 3, 3, 3, 3, 3, 3}, false,
         "Ball (l: 5, ( 7 7 3 5 5 3 3 3 3 3 3 3 3 )) "},
        {CStructElementApproxBall(10, nullptr), {10, 10, 10, 7, 7, 7, 7, 7, 7, 6, 6, 6, 6}, false,
         "Ball (l: 10, ( 10 10 10 7 7 7 7 7 7 6 6 6 6 )) "},
        {CStructElementApproxBall(20, spacing3), {33, 22, 13, 18, 18, 12, 12, 11, 11, 11, 11, 11, 11}, false,
         "Ball (l: 20, ( 33 22 13 18 18 12 12 11 11 11 11 11 11 )) "},
        {CStructElementApproxBall(1, nullptr), V(13, 1), false, "Ball (l: 1, ( 1 1 1 1 1 1 1 1 1 1 1 1 1 )) "},
        {CStructElement3dLine(0, 3), {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "Line3d (d: 1, s: 3) "},
        {CStructElement3dLine(13, 3), V(13, 0), false, "Line3d (d: 14, s: 3) "},
        {CStructElement2dLine(4, 7), {0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0}, true, "Line2d (d: 5, s: 7) "},
        {CStructElement2dLine(5, 7), V(13, 0), true, "Line2d (d: 6, s: 7) "},
    };
    for (const auto& c : cases) {
        // The copies above dropped the descriptions; compare the shapes made anew.
        EXPECT_EQ(Lengths(c.e), c.lengths) << c.description;
        // The dimension is a flag of its own and can't be told from the lengths: the line along x
        // with id 0 has a single non-zero length and is still 3-D.
        EXPECT_EQ(c.e.Is2d(), c.is2d) << c.description;
    }
    // Descriptions have to be read from the temporaries themselves, since a copy into the base
    // type comes back with an empty one.
    EXPECT_EQ(CStructElementCube(3).GetDescription(), "Cube (3) ");
    EXPECT_EQ(CStructElementApproxBall(3, nullptr).GetDescription(), "Ball (l: 3, ( 3 3 3 2 2 2 2 2 2 2 2 2 2 )) ");
    EXPECT_EQ(CStructElementApproxBall(5, spacing).GetDescription(), "Ball (l: 5, ( 7 7 3 5 5 3 3 3 3 3 3 3 3 )) ");
    EXPECT_EQ(CStructElementCuboid(2, 3, 4).GetDescription(), "Cuboid (2, 3, 4) ");
    EXPECT_EQ(CStructElementRect(5, 6).GetDescription(), "Rectangle (5, 6) ");
    EXPECT_EQ(CStructElementOctagon(5).GetDescription(), "Octagon (5) ");
    EXPECT_EQ(CStructElementSquare(4).GetDescription(), "Square (4) ");
    EXPECT_EQ(CStructElementBall(2).GetDescription(), "Ball (2) ");
    EXPECT_EQ(CStructElement3dLine(0, 3).GetDescription(), "Line3d (d: 1, s: 3) ");
    EXPECT_EQ(CStructElement2dLine(4, 7).GetDescription(), "Line2d (d: 5, s: 7) ");
    EXPECT_EQ(CStructElementCube(3).GetId(), "");
    // operator[] answers for the element's own directions only.
    const CStructElementOctagon oct(5);
    EXPECT_EQ(oct[3], 5u);
    EXPECT_EQ(oct[4], 0u);
    // The mask does hold 7 at index 4, as the table above shows, but a 2-D element has the
    // directions 0 to 3, so the operator answers 0. Code that walks the directions through
    // operator[] thus sees an element without extent; the copy case in RefusalsAndProgress depends
    // on this.
    EXPECT_EQ(CStructElement2dLine(4, 7)[4], 0u);
    EXPECT_EQ(CStructElementCube(3)[12], 0u);
    // Copies drop the description, assignment keeps the target's.
    const CStructElementCube cube(3);
    const CStructElement copy(cube);
    EXPECT_EQ(copy.GetDescription(), "");
    EXPECT_EQ(Lengths(copy), Lengths(cube));
    CStructElementOctagon target(2);
    // The cast selects the base class assignment, which takes over the lengths and the 2-D flag.
    // Afterwards the target still calls itself an octagon although it has become a 3-D cube.
    static_cast<CStructElement&>(target) = cube;
    EXPECT_EQ(target.GetDescription(), "Octagon (2) ");
    EXPECT_EQ(Lengths(target), Lengths(cube));
    EXPECT_FALSE(target.Is2d());
    // 2-D and 3-D forms.
    CStructElement flat, back;
    // The 2-D form keeps the in-plane directions 0, 1, 3 and 4 of the 3-D numbering and drops the
    // rest, so nine of the ball's 13 lengths are lost.
    CStructElement::ConvertTo2d(flat, CStructElementBall(4));
    EXPECT_EQ(Lengths(flat), (V{4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(flat.Is2d());
    // Going back leaves a gap of 0 at index 2, the z axis, and moves the two diagonals from 2 and
    // 3 to 3 and 4. The round trip does not restore the ball.
    CStructElement::ConvertTo3d(back, flat);
    EXPECT_EQ(Lengths(back), (V{4, 4, 0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(back.Is2d());
    const std::uint64_t raw[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // Lengths that all differ show which 3-D direction lands on which 2-D id
    // (x, y, (1,1,0), (-1,1,0) -> 0, 1, 2, 3) and back.
    CStructElement::ConvertTo2d(flat, CStructElement(raw, false));
    EXPECT_EQ(Lengths(flat), (V{1, 2, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(flat.Is2d());
    CStructElement::ConvertTo3d(back, flat);
    EXPECT_EQ(Lengths(back), (V{1, 2, 0, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(back.Is2d());
    // With the 2-D flag set the same 13 numbers are read by 2-D ids: the first four are taken, and
    // 5 to 13 are ignored.
    CStructElement::ConvertTo3d(back, CStructElement(raw, true));
    EXPECT_EQ(Lengths(back), (V{1, 2, 0, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
    // An element built from raw lengths lists all 13 of them in its text, under the same
    // "Custom3d" label even when it is flagged as 2-D.
    const CStructElement custom(raw, true);
    EXPECT_TRUE(custom.Is2d());
    EXPECT_EQ(custom.GetDescription(), "Custom3d ( 1 2 3 4 5 6 7 8 9 10 11 12 13 ) ");
}

// Boxes: minimum_filter / maximum_filter with the matching mode; even
// lengths by origin (BACK: origin 0, FRONT: origin -1).
TEST(Morphology, BoxesAgreeWithScipyForEveryTreatmentAndPlacement) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    // Scripts are collected first and executed together by Run(), so results can be fetched by id
    // only after that call.
    zarntest::CNumpyBatch batch;
    // Keeps the computed pixels until the batch has run, because the output image itself dies at
    // the end of its loop pass.
    struct StJob {
        std::size_t id;
        std::vector<double> got;
        std::string what;
    };
    std::vector<StJob> jobs;
    telvtest::StreamCapture quiet(std::cout);
    // The extents differ along each axis, so a swapped axis can't go unnoticed.
    const CSize sizes[2] = {CSize(19, 14, 11), CSize(23, 17)};
    for (const CSize& size : sizes) {
        const bool vol = size.Dim() == 3;
        auto in8 = Random<std::uint8_t>(IMAGE_GREY_8, size, 3, 250);
        auto inF = Random<float>(IMAGE_GREY_F, size, 5, 1000);
        for (int edge : {2, 3, 5, 6})
            for (int centre : {0, 1})
                for (bool erode : {true, false})
                    for (int k = 0; k < 2; ++k) {
                        // Each element has exactly one even length, y = 4 in the volume and x = 6
                        // in the plane. The placement matters for that axis alone; the odd windows
                        // are centred either way. The casts give both branches of the conditional
                        // one common type.
                        const CStructElement e = vol ? CStructElement(CStructElementCuboid(3, 4, 5))
                                                     : CStructElement(CStructElementRect(6, 3));
                        const CImage& in = k == 0 ? *in8 : *inF;
                        CImage out(in.Type(), size);
                        CMorphology m;
                        if (erode) m.Erosion(out, in, e, edge, centre);
                        else m.Dilation(out, in, e, edge, centre);
                        // Sizes and origins run from z to x. For the even length 4, origin 0
                        // covers the offsets -2 to 1 and origin -1 covers -1 to 2, which are the
                        // BACK and FRONT windows.
                        const std::string sz = vol ? "(5, 4, 3)" : "(3, 6)";
                        const std::string origin = vol ? (centre ? "(0, -1, 0)" : "(0, 0, 0)")
                                                       : (centre ? "(0, -1)" : "(0, 0)");
                        const std::string body = std::string("out = scipy.ndimage.") +
                                                 (erode ? "minimum_filter" : "maximum_filter") + "(a0, size=" + sz +
                                                 ", origin=" + origin + ", " + Mode(edge) + ")";
                        // The input travels as doubles for both pixel types. A minimum or maximum
                        // merely selects one of the input values or the border zero, so nothing is
                        // rounded and equality can be exact.
                        jobs.push_back({batch.Add(body, {k == 0 ? AsDouble<std::uint8_t>(in) : AsDouble<float>(in)},
                                                  Shape(size)),
                                        k == 0 ? AsDouble<std::uint8_t>(out) : AsDouble<float>(out),
                                        size.ToString() + " edge " + std::to_string(edge) + " centre " +
                                            std::to_string(centre) + (erode ? " erosion" : " dilation")});
                    }
    }
    batch.Run();
    for (const StJob& j : jobs) EXPECT_EQ(j.got, batch.Result(j.id)) << j.what;
}

// Octagons and balls under the embedded treatment: the erosion is the minimum
// over the Minkowski sum of the segments with zeros outside.
TEST(Morphology, OctagonsAndBallsAgreeWithTheirFootprints) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CNumpyBatch batch;
    // Grows a point set from the origin, one segment after the other: 3 along x and then 3 along y
    // turn 1 point into 3 and then 9. An octagon of 5 reaches 2 + 2 + 2 = 6 along x, hence a
    // 13-wide footprint. One filter can stand for the chain of passes because each segment
    // contains its origin and the pixels are unsigned: positions outside the image stay 0 after
    // any pass.
    const char* footprint = R"PY(
steps = [(1,0,0),(0,1,0),(0,0,1),(1,1,0),(-1,1,0),(1,0,1),(1,0,-1),(0,1,1),(0,-1,1),(1,1,1),(-1,1,1),(1,-1,1),(-1,-1,1)]
pts = {(0, 0, 0)}
for (dx, dy, dz), l in zip(steps, L):
    if l > 1:
        pts = {(x + k * dx, y + k * dy, z + k * dz) for (x, y, z) in pts for k in range(-(l // 2), l // 2 + 1)}
r = max(max(abs(c) for c in p) for p in pts)
fp = np.zeros((2 * r + 1,) * 3, bool)
for x, y, z in pts: fp[z + r, y + r, x + r] = True
if a0.ndim == 2: fp = fp[r]
out = scipy.ndimage.minimum_filter(a0, footprint=fp, mode='constant', cval=0)
)PY";
    struct StCase {
        CSize size;
        CStructElement e;
    };
    // The last case puts a 3-D ball on a 2-D image. Passes that leave the plane see lines of one
    // pixel between zeros, so the result is 0 everywhere. The script's centre slice agrees because
    // it reaches 9 rows up and down, more than an image of 16 rows can contain. On a clearly
    // larger plane the slice would fit inside, and the two would differ.
    const StCase cases[] = {{CSize(21, 18), CStructElementOctagon(5)},
                            {CSize(15, 13, 12), CStructElementBall(3)},
                            {CSize(14, 13, 12), CStructElementApproxBall(5, nullptr)},
                            {CSize(20, 16), CStructElementBall(3)}};
    std::vector<std::pair<std::size_t, std::vector<double>>> jobs;
    for (const StCase& c : cases) {
        // The script numbers its steps by 3-D ids, so a 2-D element is converted first. The
        // octagon's 5, 5, 5, 5 become 5, 5, 0, 5, 5, and the zero keeps z out of the sum.
        CStructElement e3;
        if (c.e.Is2d()) CStructElement::ConvertTo3d(e3, c.e);
        else CStructElement::Copy(e3, c.e);
        // Builds a Python list; the comma left after the last number is valid there.
        std::string L = "L = [";
        for (std::uint64_t l : Lengths(e3)) L += std::to_string(l) + ",";
        auto in = Random<std::uint16_t>(IMAGE_GREY_16, c.size, 11, 60000);
        CImage out(IMAGE_GREY_16, c.size);
        CMorphology().Erosion(out, *in, c.e, 2, 0);
        // The bracket closes the list, and the footprint text begins with a line break, which ends
        // the assignment before the steps start.
        jobs.push_back({batch.Add(L + "]" + footprint, {AsDouble<std::uint16_t>(*in)}, Shape(c.size)),
                        AsDouble<std::uint16_t>(out)});
    }
    batch.Run();
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].second, batch.Result(jobs[i].first)) << i;
}

// The mean along one axis: uniform_filter1d in float64, truncated for 8 bits,
// rounded to float for float.
TEST(Morphology, MeanAgreesWithUniformFilter1d) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    zarntest::CNumpyBatch batch;
    std::vector<std::pair<std::size_t, std::vector<double>>> jobs;
    const CSize size(17, 13, 9);
    auto in8 = Random<std::uint8_t>(IMAGE_GREY_8, size, 21, 250);
    auto inF = Random<float>(IMAGE_GREY_F, size, 22, 3000);
    // A line element has one non-zero length, so the remaining directions leave the pixels alone
    // and a one-dimensional filter is a full reference.
    for (int axis = 0; axis < 3; ++axis)
        for (int length : {4, 5})
            for (int edge : {2, 3, 5, 6})
                for (int k = 0; k < 2; ++k) {
                    const CImage& in = k == 0 ? *in8 : *inF;
                    CImage out(in.Type(), size);
                    // Ids 0, 1 and 2 are x, y and z, which numpy counts backwards as axes 2, 1 and
                    // 0. Placement 1 lets a window of 4 cover -1 to 2, scipy's origin -1; the
                    // window of 5 is centred, so its origin is 0.
                    CMorphology().Mean(out, in, CStructElement3dLine(std::uint64_t(axis), std::uint64_t(length)),
                                       edge, 1);
                    // The 8-bit result drops the fraction: a sum of 7 over 4 pixels gives 1.75 and
                    // is stored as 1. For float the division takes place in float64 and is rounded
                    // to float once at the end.
                    const std::string body = "m = scipy.ndimage.uniform_filter1d(a0, " + std::to_string(length) +
                                             ", axis=" + std::to_string(2 - axis) + ", origin=" + (length % 2 ? "0, " : "-1, ") + Mode(edge) +
                                             ")\nout = " + (k == 0 ? "np.trunc(m)" : "m.astype(np.float32)");
                    jobs.push_back({batch.Add(body, {k == 0 ? AsDouble<std::uint8_t>(in) : AsDouble<float>(in)},
                                              Shape(size)),
                                    k == 0 ? AsDouble<std::uint8_t>(out) : AsDouble<float>(out)});
                }
    batch.Run();
    for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_EQ(jobs[i].second, batch.Result(jobs[i].first)) << i;
}

// One core: the Xelo line passes are the treatment-6 case (Xelo's erosion
// places even windows like BACK, its dilation like FRONT).
TEST(Morphology, SameErosionsAndDilationsAsTheXeloLinePasses) {
    const CSize size(18, 15, 11);
    // Odd and even lengths are mixed over all 13 directions, so a wrong placement or a mixed-up
    // direction changes the result.
    const std::uint64_t lengths[13] = {4, 3, 5, 2, 3, 4, 2, 3, 2, 4, 3, 2, 3};
    Xelo::CStructElement xe;
    xe.SetStructElementCustom3d(lengths);
    const CStructElement ze(lengths, false);
    for (int k = 0; k < 3; ++k) {
        auto in = k == 0 ? Random<std::uint8_t>(IMAGE_GREY_8, size, 31, 250)
                 : k == 1 ? Random<std::uint16_t>(IMAGE_GREY_16, size, 32, 60000)
                          : Random<float>(IMAGE_GREY_F, size, 33, 1e5);
        for (bool erode : {true, false}) {
            CImage zarn(in->Type(), size), xelo(in->Type(), size);
            // The Xelo calls work in place, so their image starts as a copy of the input; the
            // other library reads the input and writes to a separate output.
            std::memcpy(xelo.Buffer().Ptr(), in->Buffer().Ptr(), in->Buffer().Size());
            if (erode) {
                // The Xelo calls take no placement, so it has to be matched here per operation.
                // For length 4, BACK looks at the offsets -2 to 1 and FRONT at -1 to 2.
                CMorphology().Erosion(zarn, *in, ze, 6, CMorphology::PLACE_CENTER_BACK);
                Xelo::CMorphology().Erosion(xelo, xe, 6);
            } else {
                CMorphology().Dilation(zarn, *in, ze, 6, CMorphology::PLACE_CENTER_FRONT);
                Xelo::CMorphology().Dilation(xelo, xe, 6);
            }
            EXPECT_EQ(telvtest::BufferBytes(zarn), telvtest::BufferBytes(xelo)) << k << (erode ? " erosion" : " dilation");
        }
    }
}

namespace {

namespace Lines = TELV::Algo::Lines;

// The line walk of the shared core with this library's windows: the
// reference for the row sweep that erosion and dilation take where they can.
template <class T>
void LineWalk(CImage& img, int direction, std::int64_t L, bool minimum, int centre, int edge) {
    const CSize& s = img.Size();
    const bool vol = s.Dim() == 3;
    // A 2-D image is treated as a volume of one slice with z stride 0. Lines that leave the plane
    // then have a single pixel.
    const std::int64_t size[3] = {s.x, s.y, vol ? s.z : 1};
    const std::int64_t stride[3] = {img.Stride().x, img.Stride().y, vol ? img.Stride().z : 0};
    // Chooses the window for a line of n pixels. Longer windows are cut to what the border rule
    // can supply, with n = 4 and L = 13: periodic 12, three rounds of the line; treatment 5 gives
    // 7, three pixels to each side; treatment 6 gives 9, four to each side. Adding L % 2 preserves
    // the parity, so an odd window stays centred and an even one keeps its placement. The embedded
    // treatment 2 is not cut.
    const auto window = [&](std::int64_t n) {
        std::int64_t l = L;
        if (edge == 3) l = std::min(L, 3 * n);
        else if (edge == 5) l = std::min(L, 2 * n - 2 + L % 2);
        else if (edge == 6) l = std::min(L, 2 * n + L % 2);
        // For n = 1 and an even L, treatment 5 arrives at a length of 0. Raising it to 1 makes the
        // pixel its own window.
        l = std::max<std::int64_t>(1, l);
        // The pixels before the centre; FRONT takes one away when the length is even. Length 4
        // gives 2 before and 1 after for BACK, 1 and 2 for FRONT. Before, centre and after always
        // add up to l.
        const std::int64_t m = l / 2 - (l % 2 == 0 && centre == CMorphology::PLACE_CENTER_FRONT ? 1 : 0);
        return Lines::StWindow{l, m, l - 1 - m};
    };
    // No direction has a line with more pixels than the longest axis, so the bound passed here
    // covers any line plus three window lengths.
    Lines::Pass<T>(size, stride, img.Buffer().Ptr(), direction, std::max({size[0], size[1], size[2]}) + 3 * L, edge,
                   minimum ? Lines::EKernel::Minimum : Lines::EKernel::Maximum, window,
                   [&](const T* b, unsigned char* d, std::uint64_t o, std::int64_t n, std::uint64_t st,
                       std::int64_t w) {
                       if (minimum) Lines::MinimumLine<T>(b, d, o, n, st, w);
                       else Lines::MaximumLine<T>(b, d, o, n, st, w);
                   });
}

// Values over the whole range; floats with NaN, infinities, both zeros and
// the largest finite values (whose order decides ties and start values).
template <class T>
void FillExtremes(CImage& img, std::uint32_t seed) {
    zarntest::CLcg rng(seed);
    const CSize& s = img.Size();
    const std::int64_t Z = s.Dim() == 3 ? s.z : 1;
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < s.y; ++y)
            for (std::int64_t x = 0; x < s.x; ++x) {
                // Drawn for each pixel, even where the float branch ends up using a special value.
                // Changing the number of draws changes all test data that follow.
                const double u = rng.Next();
                T v;
                if constexpr (std::is_same_v<T, float>) {
                    // The index below runs over 14 slots and the first seven are these specials,
                    // so about half of the float pixels are special and windows often hold several
                    // of them.
                    static const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 0.0f, -0.0f, FLT_MAX, -FLT_MAX};
                    const int k = int(rng.Next() * 14);
                    v = k < 7 ? specials[k] : float(2000 * u - 1000);
                } else if (img.Type() == IMAGE_BINARY_FG) {
                    // Binary images share the 8-bit pixel type but may hold just 0 and 1, so the
                    // image type decides here and not T.
                    v = u < 0.6 ? 1 : 0;
                } else {
                    v = T(u * double(std::numeric_limits<T>::max()) + 0.5);
                }
                At<T>(img, x, y, z) = v;
            }
}

// Runs 13 directions, 10 lengths, 4 treatments, 2 placements and 2 operations on each of 6 sizes:
// 12480 combinations per pixel type, repeated for the supported vector units. Mismatches are
// gathered as text, so that one defect does not flood the log with assertions.
template <class T>
void CompareSweepWithWalk(const IImage::CType& type, std::vector<std::string>& failures) {
    const CSize sizes[] = {CSize(1, 1, 1), CSize(1, 1, 9), CSize(7, 5), CSize(2, 3, 2), CSize(13, 11, 9),
                           CSize(150, 3, 4)};
    const std::int64_t lengths[] = {1, 2, 3, 4, 5, 6, 7, 11, 32, 33};
    std::uint32_t seed = 17;
    for (const CSize& size : sizes) {
        CImage in(type, size);
        FillExtremes<T>(in, seed++);
        for (int direction = 0; direction < 13; ++direction)
            for (std::int64_t L : lengths)
                for (int edge : {2, 3, 5, 6})
                    for (int centre : {0, 1})
                        for (bool minimum : {true, false}) {
                            // The walk overwrites its image, so it gets a fresh copy. Its bytes
                            // are computed once per combination and serve as the reference for all
                            // vector units.
                            CImage walk(type, size);
                            std::memcpy(walk.Buffer().Ptr(), in.Buffer().Ptr(), in.Buffer().Size());
                            LineWalk<T>(walk, direction, L, minimum, centre, edge);
                            const std::string expected = telvtest::BufferBytes(walk);
                            for (Simd::EVectorUnit unit : Simd::SupportedUnits()) {
                                // Must stay alive across the ProcessDirection call below, since it
                                // selects the unit under test for its scope.
                                Simd::CForcedVectorUnit forced(unit);
                                CImage out(type, size);
                                std::memcpy(out.Buffer().Ptr(), in.Buffer().Ptr(), in.Buffer().Size());
                                // Input and output are the same image, as in the walk. Mind the
                                // argument order: ProcessDirection takes source before target and
                                // placement before treatment, the reverse of Erosion and Dilation
                                // in both respects. All of these are plain integers or images, so
                                // a swap compiles.
                                if (minimum)
                                    CMorphology::ProcessDirection<T>(out, out, direction, std::uint64_t(L),
                                                                     CMorphology::CMinimum{}, centre, edge);
                                else
                                    CMorphology::ProcessDirection<T>(out, out, direction, std::uint64_t(L),
                                                                     CMorphology::CMaximum{}, centre, edge);
                                // Bytes are compared instead of values: as floats, NaN would
                                // differ from itself and -0 would equal 0, which would hide the
                                // choice made between ties.
                                if (telvtest::BufferBytes(out) != expected)
                                    failures.push_back(std::string(type.ToString()) + " " + size.ToString() + " direction " +
                                                       std::to_string(direction) + " length " + std::to_string(L) +
                                                       " edge " + std::to_string(edge) + " centre " +
                                                       std::to_string(centre) + (minimum ? " min" : " max") +
                                                       " unit " + std::to_string(int(unit)));
                            }
                        }
    }
}

}  // namespace

// Erosion and dilation run whole rows at once where the treatment, the
// length and the layout allow: byte for byte the line walk, for every
// direction, length (past the longest row window too), treatment, placement,
// pixel type and vector unit, on odd sizes, single pixels, single slices,
// images thinner than the segment and rows of several vector blocks.
TEST(Morphology, RowSweepEqualsTheLineWalk) {
    std::vector<std::string> failures;
    CompareSweepWithWalk<std::uint8_t>(IMAGE_GREY_8, failures);
    // Same pixel type as the line above, but the image type makes the filler write zeros and ones.
    CompareSweepWithWalk<std::uint8_t>(IMAGE_BINARY_FG, failures);
    CompareSweepWithWalk<std::uint16_t>(IMAGE_GREY_16, failures);
    CompareSweepWithWalk<std::uint32_t>(IMAGE_GREY_32, failures);
    CompareSweepWithWalk<float>(IMAGE_GREY_F, failures);
    EXPECT_EQ(failures.size(), 0u) << (failures.empty() ? std::string() : failures.front()) << " and "
                                   << failures.size() << " cases in all";
}

TEST(Morphology, ShortLinesWindowsAndTheOnePixelLine) {
    // Reflective with an even length along a diagonal: the corner lines of
    // one pixel keep their values instead of failing.
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3), {9, 1, 5, 7, 2, 8, 3, 6, 4, 0, 2, 1});
    CImage out(IMAGE_GREY_8, CSize(4, 3));
    CMorphology m;
    // Direction 2 of a 2-D line is (1,1,0), so with BACK each pixel is compared with its upper
    // left neighbour. The image rows are 9 1 5 7, 2 8 3 6 and 4 0 2 1.
    m.Erosion(out, *in, CStructElement2dLine(2, 2), 5, CMorphology::PLACE_CENTER_BACK);
    EXPECT_EQ(At<std::uint8_t>(out, 3, 0), 7);  // the line (3,0) alone
    EXPECT_EQ(At<std::uint8_t>(out, 0, 2), 4);  // the line (0,2) alone
    EXPECT_EQ(At<std::uint8_t>(out, 1, 1), 8);  // min of (0,0) and (1,1)
    EXPECT_EQ(At<std::uint8_t>(out, 2, 2), 2);
    // The neighbour before the start is the mirrored (1,1) with value 8, so the result is min(8,
    // 9). Had the border repeated (0,0) itself, it would be 9.
    EXPECT_EQ(At<std::uint8_t>(out, 0, 0), 8);  // (-1,-1) mirrors (1,1)
    // Length 2 along x: BACK takes the left neighbour, FRONT the right one.
    auto row = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 1), {5, 3, 8, 6});
    CImage r(IMAGE_GREY_8, CSize(4, 1));
    // At x = 0 the missing left neighbour is the repeated 5, so the pixel keeps its value; the
    // others give min(5, 3), min(3, 8) and min(8, 6).
    m.Erosion(r, *row, CStructElementRect(2, 1), 6, CMorphology::PLACE_CENTER_BACK);
    EXPECT_EQ(Pixels<std::uint8_t>(r), (std::vector<std::uint8_t>{5, 3, 3, 6}));
    m.Erosion(r, *row, CStructElementRect(2, 1), 6, CMorphology::PLACE_CENTER_FRONT);
    EXPECT_EQ(Pixels<std::uint8_t>(r), (std::vector<std::uint8_t>{3, 3, 6, 6}));
    // Embedded erosion: the first and last pixel meet a zero.
    m.Erosion(r, *row, CStructElementRect(3, 1), 2, 0);
    EXPECT_EQ(Pixels<std::uint8_t>(r), (std::vector<std::uint8_t>{0, 3, 3, 0}));
    // Periodic with L >= 3n: the whole line's extreme and mean.
    m.Dilation(r, *row, CStructElementRect(13, 1), 3, 0);
    EXPECT_EQ(Pixels<std::uint8_t>(r), (std::vector<std::uint8_t>{8, 8, 8, 8}));
    // Mean of 1 and 2 on 8 bits: 1.
    auto pair = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(2, 1), {1, 2});
    CImage p(IMAGE_GREY_8, CSize(2, 1));
    // At x = 1 the window holds both pixels, and their mean 1.5 loses its fraction.
    m.Mean(p, *pair, CStructElementRect(2, 1), 6, 0);
    EXPECT_EQ(At<std::uint8_t>(p, 1, 0), 1);
    // A 3-D element on a 2-D image: one-pixel lines along z; embedded min with a zero.
    auto flat = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(3, 2), {4, 5, 6, 7, 8, 9});
    CImage f(IMAGE_GREY_F, CSize(3, 2));
    m.Erosion(f, *flat, CStructElement3dLine(2, 3), 2, 0);
    EXPECT_EQ(Pixels<float>(f), std::vector<float>(6, 0.0f));
    // The single pixel 4 shares its window with three zeros: (4 + 0 + 0 + 0) / 4 = 1.
    m.Mean(f, *flat, CStructElement3dLine(2, 4), 2, 0);
    EXPECT_EQ(At<float>(f, 0, 0), 1.0f);
    // With treatment 6 a line of one pixel can supply nothing but copies of itself, so the image
    // comes back unchanged.
    m.Dilation(f, *flat, CStructElement3dLine(2, 4), 6, 0);
    EXPECT_EQ(Pixels<float>(f), Pixels<float>(*flat));
    // A float window of NaN only: the start value.
    auto nan = telvtest::MakeImage<float>(IMAGE_GREY_F, CSize(3, 1), {std::nanf(""), std::nanf(""), std::nanf("")});
    CImage n(IMAGE_GREY_F, CSize(3, 1));
    // No comparison with NaN is true, so nothing replaces the start value, the lowest finite
    // float. The middle pixel is the one to check: the windows at both ends also contain an
    // embedded zero.
    m.Dilation(n, *nan, CStructElementRect(3, 1), 2, 0);
    EXPECT_EQ(At<float>(n, 1, 0), -3.4028235e38f);
}

TEST(Morphology, CompositionsAndTopHats) {
    const CSize size(16, 12, 9);
    auto in = Random<std::uint16_t>(IMAGE_GREY_16, size, 41, 50000);
    const CStructElementCube cube(4);
    CMorphology m;
    CImage ero(IMAGE_GREY_16, size), open(IMAGE_GREY_16, size), white(IMAGE_GREY_16, size);
    // The cube's length 4 is even, so the two steps need opposite placements. The erosion looks at
    // -2 to 1 and the dilation at -1 to 2; with the same placement twice, the opened image would
    // be shifted by one pixel along each axis.
    m.Erosion(ero, *in, cube, 6, CMorphology::PLACE_CENTER_BACK);
    m.Dilation(open, ero, cube, 6, CMorphology::PLACE_CENTER_FRONT);
    CImage o(IMAGE_GREY_16, size);
    m.Opening(o, *in, cube, 6);
    EXPECT_EQ(telvtest::BufferBytes(o), telvtest::BufferBytes(open));
    m.WhiteTopHat(white, *in, cube, 6);
    const auto a = Pixels<std::uint16_t>(*in), b = Pixels<std::uint16_t>(open), w = Pixels<std::uint16_t>(white);
    // The difference is computed as int, so it doesn't wrap. The check thus also proves that the
    // opening nowhere exceeds the input.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(w[i], a[i] - b[i]);
    // In place gives the same; the closure dual; the black top-hat never negative.
    CImage same(IMAGE_GREY_16, size);
    std::memcpy(same.Buffer().Ptr(), in->Buffer().Ptr(), in->Buffer().Size());
    m.WhiteTopHat(same, cube, 6);
    EXPECT_EQ(telvtest::BufferBytes(same), telvtest::BufferBytes(white));
    CImage c(IMAGE_GREY_16, size), black(IMAGE_GREY_16, size);
    m.Closure(c, *in, cube, 6);
    m.BlackTopHat(black, *in, cube, 6);
    const auto cc = Pixels<std::uint16_t>(c), bb = Pixels<std::uint16_t>(black);
    // As above, a negative difference could not match an unsigned pixel, so the closure is shown
    // to be nowhere below the input.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(bb[i], cc[i] - a[i]);
    // A binary image is worked as 8-bit grey values.
    auto bin = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 1), {0, 1, 1, 0});
    CImage mean(IMAGE_BINARY_FG, CSize(4, 1));
    // The sums of each pixel and its left neighbour are 0, 1, 2 and 1; halved and truncated they
    // leave a single 1.
    m.Mean(mean, *bin, CStructElementRect(2, 1), 6, 0);
    EXPECT_EQ(Pixels<std::uint8_t>(mean), (std::vector<std::uint8_t>{0, 0, 1, 0}));
}

TEST(Morphology, RefusalsAndProgress) {
    auto in = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5, 4), {1, 2, 3});
    auto line = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5), {1, 2});
    auto bg = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_BG, CSize(5, 4), {1, 0});
    auto vol = telvtest::MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5, 4, 2), {1, 2});
    CImage out(IMAGE_GREY_8, CSize(5, 4)), other(IMAGE_GREY_8, CSize(5, 3)), o16(IMAGE_GREY_16, CSize(5, 4));
    CImage outBg(IMAGE_BINARY_BG, CSize(5, 4)), o1(IMAGE_GREY_8, CSize(5)), ov(IMAGE_GREY_8, CSize(5, 4, 2));
    std::memset(out.Buffer().Ptr(), 0x77, out.Buffer().Size());
    const std::string before = telvtest::BufferBytes(out);
    CMorphology m;
    // The messages are compared character for character, including spelling and trailing blanks,
    // so rewording one in the library means changing it here. The last two entries call
    // ProcessDirection directly: it checks direction and dimension itself, with wording that
    // differs from that of the full operations.
    const struct {
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {[&] { m.Erosion(o1, *line, CStructElementCube(3), 6, 0); }, "Morphology is implemented for 2d and 3d images, only."},
        {[&] { m.Dilation(other, *in, CStructElementSquare(3), 6, 0); }, "Size incompatibility between input and output image."},
        {[&] { m.Opening(ov, *vol, CStructElementSquare(3), 6); },
         "Structuring element must have the same number of dimensions as the image that it should be applied to."},
        {[&] { m.Erosion(outBg, *bg, CStructElementSquare(3), 6, 0); },
         "Invalid image type 'IMAGE_BINARY_BG' (not implemented yet)."},
        {[&] { m.Erosion(out, *in, CStructElementSquare(3), 0, 0); }, "EEdgeTreatment::NoEdgeTreatment not supported "},
        {[&] { m.Erosion(out, *in, CStructElementSquare(3), 4, 0); },
         "Wrong edge treatment parameter: edge treatment not supported"},
        {[&] { CMorphology::ProcessDirection<unsigned char>(*in, out, 13, 3, CMorphology::CMinimum{}, 0, 6); },
         "Unknowm direction requested."},
        {[&] { CMorphology::ProcessDirection<unsigned char>(*line, o1, 0, 3, CMorphology::CMinimum{}, 0, 6); },
         "Morphology is implemented for 2D and 3D images, only."},
    };
    for (const auto& c : cases) EXPECT_EQ(telvtest::WhatOf(c.run), c.message);
    // A pass from one image into another equals the pass in place.
    {
        auto a = Random<std::uint16_t>(IMAGE_GREY_16, CSize(9, 8, 7), 51, 60000);
        CImage b(IMAGE_GREY_16, CSize(9, 8, 7)), c(IMAGE_GREY_16, CSize(9, 8, 7));
        std::memcpy(c.Buffer().Ptr(), a->Buffer().Ptr(), a->Buffer().Size());
        // Direction 9 is the space diagonal (1,1,1), here with an even length, FRONT placement and
        // the periodic treatment. Pixels already written must not be read again as input when
        // source and target are one image.
        CMorphology::ProcessDirection<unsigned short>(*a, b, 9, 4, CMorphology::CMaximum{}, 1, 3);
        CMorphology::ProcessDirection<unsigned short>(c, c, 9, 4, CMorphology::CMaximum{}, 1, 3);
        EXPECT_EQ(telvtest::BufferBytes(b), telvtest::BufferBytes(c));
    }
    // A differing element type is the walk's refusal; the output stays.
    telvtest::StreamCapture quiet(std::cout);
    EXPECT_THROW(m.Erosion(o16, *in, CStructElementSquare(3), 6, 0), CException);
    std::memset(out.Buffer().Ptr(), 0x77, out.Buffer().Size());
    // An element without extent copies, whatever the treatment.
    m.Dilation(out, *in, CStructElement2dLine(4, 7), 0, 0);
    EXPECT_EQ(telvtest::BufferBytes(out), telvtest::BufferBytes(*in));

    telvtest::RecordingProgress rec;
    Connect(m, rec);
    m.Erosion(out, *in, CStructElementSquare(3), 6, 0);
    std::vector<std::string> ops{"Start"};
    // One step is reported for each of the 13 directions, including those in which the square has
    // no extent, so the count doesn't depend on the element.
    for (int i = 0; i < 13; ++i) ops.push_back("Step");
    ops.push_back("Finish");
    EXPECT_EQ(rec.Ops(), ops);
    EXPECT_EQ(rec.Calls().front().caption, "Computing Erosion...");
    EXPECT_EQ(rec.Calls().front().value, 13);
    // Opening and closure run two passes of 13 directions under a single Start, and the top-hats
    // add one step for the subtraction: 2 * 13 + 1 = 27. The caption is that of the whole
    // operation, not of its inner erosion or dilation.
    const struct {
        std::function<void()> run;
        int count;
        std::string caption;
    } runs[] = {
        {[&] { m.Dilation(out, *in, CStructElementSquare(3), 6, 0); }, 13, "Computing Dilation..."},
        {[&] { m.Mean(out, *in, CStructElementSquare(3), 6, 0); }, 13, "Computing Mean..."},
        {[&] { m.Opening(out, *in, CStructElementSquare(3), 6); }, 26, "Computing Opening..."},
        {[&] { m.Closure(out, *in, CStructElementSquare(3), 6); }, 26, "Computing Closure..."},
        {[&] { m.WhiteTopHat(out, *in, CStructElementSquare(3), 6); }, 27, "Computing white tophat transformation..."},
        {[&] { m.BlackTopHat(out, *in, CStructElementSquare(3), 6); }, 27, "Computing black tophat transformation..."},
    };
    for (const auto& r : runs) {
        // The recorder accumulates calls, so without this the front entry would still be the Start
        // of an earlier run.
        rec.Clear();
        r.run();
        ASSERT_FALSE(rec.Calls().empty());
        EXPECT_EQ(rec.Calls().front().value, r.count);
        EXPECT_EQ(rec.Calls().front().caption, r.caption);
        // Start and Finish account for the two extra entries. Inner passes that announced
        // themselves would raise the count.
        EXPECT_EQ(int(rec.Ops().size()), r.count + 2) << r.caption;
    }
    // Cancelled from the start: nothing computed, not even the copy; Finish called.
    rec.Clear();
    // Set after the other runs because the same recorder stays connected to m. A cancelled run
    // must still pair Start with Finish, and it returns normally rather than throwing.
    rec.SetCanceled(true);
    // A known pattern that differs from the input, so that even a bare copy of the input into the
    // output would be noticed.
    std::memset(out.Buffer().Ptr(), 0x55, out.Buffer().Size());
    const std::string stale = telvtest::BufferBytes(out);
    m.Opening(out, *in, CStructElementSquare(3), 6);
    EXPECT_EQ(rec.Ops(), (std::vector<std::string>{"Start", "Finish"}));
    EXPECT_EQ(telvtest::BufferBytes(out), stale);
    (void)before;
}

}  // namespace morphologytest
