// Spherical morphology of the tool: the six operations against scipy's binary
// erosion and dilation with the open ball (|d| < r; pixels beyond the image
// neither erode nor dilate), in 2-D and 3-D, with and without an isotropic
// spacing; the operation and radius refusals; attributes and history.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace sphericalmorphologytest {

using namespace TELV;
using telvtest::At;
using telvtest::Pixels;

namespace {

// Each name is used three times: as the tool's operation, as a key of OPS in the script and as
// part of the output file name. A new one needs an entry in OPS too.
const char* const c_operations[] = {"erosion", "dilation", "opening", "closing", "erosionrefl", "dilationrefl"};

// The ball is strict: radius 1 leaves the centre pixel alone, so the operations change nothing,
// and radius 2 keeps squared distances below 4, which is the full 3 x 3 x 3 cube in 3-D.
// border_value=1 makes pixels beyond the image count as foreground for the erosion. The ball is
// its own mirror image, so the "refl" names share the plain functions.
const char* const c_oracle = R"PY(
import sys, os, numpy as np
from scipy import ndimage as ndi
d = sys.argv[1]
def ball(r, dim):
    g = np.indices((2 * r + 1,) * dim) - r
    return (g ** 2).sum(axis=0) < r * r
def erode(a, b): return ndi.binary_erosion(a, b, border_value=1)
def dilate(a, b): return ndi.binary_dilation(a, b)
OPS = {'erosion': erode, 'erosionrefl': erode, 'dilation': dilate, 'dilationrefl': dilate,
       'opening': lambda a, b: dilate(erode(a, b), b), 'closing': lambda a, b: erode(dilate(a, b), b)}
for line in open(os.path.join(d, 'runs.txt')):
    f, shape, op, r = line.split()
    shape = tuple(int(s) for s in shape.split(','))
    a = np.fromfile(os.path.join(d, f), np.uint8).reshape(shape) != 0
    OPS[op](a, ball(int(r), len(shape))).astype(np.uint8).tofile(os.path.join(d, f + '.' + op + '.' + r))
)PY";

// The sum of waves lies between -3 and 3, and a higher threshold leaves less foreground. The
// frequencies differ per axis and one wave mixes z with x, so swapped axes would not go unnoticed.
std::unique_ptr<CImage> Blobs(const CSize& size, double threshold) {
    auto img = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, size, {0});
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const double v = std::sin(0.45 * double(x)) + std::cos(0.35 * double(y)) + std::sin(0.5 * double(z + x));
                At<std::uint8_t>(*img, x, y, z) = v > threshold ? 1 : 0;
            }
    return img;
}

std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

}  // namespace

TEST(SphericalMorphology, SixOperationsEqualScipyWithTheBall) {
    TELV_REQUIRE_PYTHON("numpy, scipy");
    telvtest::StreamCapture quiet(std::cout);
    telvtest::TempDir dir;
    // A spacing of 0.0 means that none is set. For "s3" the spacing is 0.5, yet the script is
    // given the same radius and no spacing: the radius counts pixels, not lengths.
    struct {
        const char* file;
        CSize size;
        double threshold, spacing;
        std::vector<int> radii;
    } inputs[] = {{"v3", CSize(22, 19, 17), 0.2, 0.0, {1, 2, 3}},
                  {"s3", CSize(16, 15, 14), -0.4, 0.5, {2}},
                  {"p2", CSize(31, 27), 0.6, 0.0, {1, 3, 4}}};
    struct StRun {
        std::string file;
        std::vector<std::uint8_t> got;
    };
    // The tool's results wait here until the script has run, so one Python process answers all 42
    // runs (seven radii in total, six operations each).
    std::vector<StRun> runs;
    std::string list;
    for (auto& in : inputs) {
        auto img = Blobs(in.size, in.threshold);
        if (in.spacing > 0) CZarnHeaderTools::SetSpacing(*img, in.spacing, in.spacing, in.spacing);
        // Taken before any operation runs: these bytes are the script's input and also the proof,
        // after each call, that the tool left its input alone.
        const auto bytes = Pixels<std::uint8_t>(*img);
        telvtest::WriteFile(dir.File(in.file), std::string(bytes.begin(), bytes.end()));
        const CSize& s = in.size;
        // numpy's last axis runs fastest, so the shape is written from z to x: "17,19,22" for "v3"
        // and "27,31" for the plane.
        const std::string shape = s.Dim() == 3 ? std::to_string(s.z) + "," + std::to_string(s.y) + "," + std::to_string(s.x)
                                               : std::to_string(s.y) + "," + std::to_string(s.x);
        for (int r : in.radii)
            for (const char* op : c_operations) {
                auto out = zarn::RunSphericalMorphology(*img, op, r);
                EXPECT_EQ(Pixels<std::uint8_t>(*img), bytes) << op << " changed its input";
                // The script splits each line at blanks into four fields, for example "v3 17,19,22
                // erosion 2", so no field may contain a blank.
                list += std::string(in.file) + " " + shape + " " + op + " " + std::to_string(r) + "\n";
                // This has to match the name the script builds for its output, such as
                // "v3.erosion.2", because the comparison below opens the file by it.
                runs.push_back({std::string(in.file) + "." + op + "." + std::to_string(r), Pixels<std::uint8_t>(*out)});
            }
    }
    telvtest::WriteFile(dir.File("runs.txt"), list);
    const auto r = telvtest::RunPython(c_oracle, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const StRun& run : runs) {
        const std::string want = telvtest::ReadFile(dir.File(run.file));
        EXPECT_EQ(std::string(run.got.begin(), run.got.end()), want) << run.file;
    }
}

TEST(SphericalMorphology, Refusals) {
    telvtest::StreamCapture quiet(std::cout);
    // The image is valid, and each case has just one bad argument, so the message can be traced to
    // it. Operation names are case-sensitive.
    auto fine = telvtest::MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(5, 5, 5), {0, 1});
    const char* const function = "SphericalMorphologyPlugin";
    telvtest::ExpectExceptionTable({
        {"capital letter", [&] { zarn::RunSphericalMorphology(*fine, "Erosion", 1); },
         {telvtest::ExKind::Generic, "unknown spherical morphological operation 'Erosion'.", function}},
        {"empty operation", [&] { zarn::RunSphericalMorphology(*fine, "", 1); },
         {telvtest::ExKind::Generic, "unknown spherical morphological operation ''.", function}},
        {"radius 0", [&] { zarn::RunSphericalMorphology(*fine, "erosion", 0); },
         {telvtest::ExKind::Generic, "The radius must be at least 1 pixel, but is 0.", function}},
        {"negative radius", [&] { zarn::RunSphericalMorphology(*fine, "closing", -3); },
         {telvtest::ExKind::Generic, "The radius must be at least 1 pixel, but is -3.", function}},
    });
}

TEST(SphericalMorphology, AttributesAndHistory) {
    telvtest::StreamCapture quiet(std::cout);
    auto img = Blobs(CSize(9, 8, 7), 0.0);
    CZarnHeaderTools::AddToHistory(*img, "loaded");
    CZarnHeaderTools::SetSpacing(*img, 3e-6, 3e-6, 3e-6);
    auto out = zarn::RunSphericalMorphology(*img, "erosion", 1);
    EXPECT_EQ(History(*out), "loaded morph(spherical,op=erosion,r=1)");
    EXPECT_EQ(out->Type(), IMAGE_BINARY_FG);
    CValueVector range;
    // The result carries no value range, while the spacing is handed on unchanged.
    EXPECT_FALSE(CZarnHeaderTools::GetMetaInfo(*out, "MINMAX", range));
    double sx = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetSpacing(*out, sx));
    EXPECT_EQ(sx, 3e-6);
    // The text holds no trace of the erosion run before it, so that run wrote its entry to its own
    // result and not to the input.
    EXPECT_EQ(History(*zarn::RunSphericalMorphology(*img, "dilationrefl", 4)), "loaded morph(spherical,op=dilationrefl,r=4)");
    // An image without spacing is isotropic.
    auto plain = Blobs(CSize(6, 5), 0.0);
    // With no earlier history the entry stands alone, without a leading blank.
    EXPECT_EQ(History(*zarn::RunSphericalMorphology(*plain, "opening", 2)), "morph(spherical,op=opening,r=2)");
}

}  // namespace sphericalmorphologytest
