// Compiled as its own translation unit, not in a batch of test files: its
// zarn::Copy of LabelPointOperations.h would meet the other zarn::Copy of
// MeasurementTools/FilterDrivers.h, and the calls would be ambiguous.
// Per-object convexification and the label point operations: hulls per label
// against scikit-image's convex_hull_image in 2-D and 3-D and over the label
// pixel types, the overlap rules of both modes, label data stored or
// extracted, failing hulls, histories, and the refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ZarnMeasurement/LabelingData.h"
#include "algpak_zarnlib/Topology/ConvexifyObjects.h"
#include "algpak_zarnlib/Topology/LabelPointOperations.h"
#include "algpak_zarnlib/Topology/TopologyRuns.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/StreamCapture.h"
#include "telvtest/TestUtil.h"

namespace convexifytest {

using namespace TELV;
using telvtest::At;
using telvtest::MakeImage;
using telvtest::Pixels;

namespace {

// Expected output per label file: every label painted over its hull
// (hulls of different labels do not meet in these images).
const char* const c_hullOracle = R"PY(
import sys, os, numpy as np
from skimage.morphology import convex_hull_image
d = sys.argv[1]
for line in open(os.path.join(d, 'labels.txt')):
    f, dtype, shape = line.split()
    shape = tuple(int(s) for s in shape.split(','))
    a = np.fromfile(os.path.join(d, f), dtype).reshape(shape)
    out = a.copy()
    for v in np.unique(a):
        if v == 0: continue
        out[convex_hull_image(a == v, offset_coordinates=False)] = v
    out.tofile(os.path.join(d, f + '.hull'))
)PY";

// Random blobs, one label per cell of a grid, each inside an ellipse of its
// cell (so hulls of different labels never meet).
template <class T>
std::unique_ptr<CImage> Blobs(const IImage::CType& type, const CSize& size, int cells, unsigned seed,
                              std::uint32_t firstLabel, std::uint32_t labelStep) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto img = MakeImage<T>(type, size, {T(0)});
    const std::int64_t cz = size.Dim() == 3 ? cells : 1;
    const double wx = double(size.x) / cells, wy = double(size.y) / cells, wz = double(size.z) / double(cz);
    std::uint32_t label = firstLabel;
    for (std::int64_t k = 0; k < cz; ++k)
        for (int j = 0; j < cells; ++j)
            for (int i = 0; i < cells; ++i, label += labelStep) {
                const double mx = (i + 0.5) * wx, my = (j + 0.5) * wy, mz = (double(k) + 0.5) * wz;
                const double rx = 0.45 * wx * (0.5 + 0.5 * u(rng)), ry = 0.45 * wy * (0.5 + 0.5 * u(rng)),
                             rz = size.Dim() == 3 ? 0.45 * wz * (0.5 + 0.5 * u(rng)) : 1.0;
                const double density = 0.1 + 0.5 * u(rng);
                for (std::int64_t z = 0; z < size.z; ++z)
                    for (std::int64_t y = 0; y < size.y; ++y)
                        for (std::int64_t x = 0; x < size.x; ++x) {
                            const double dx = (x - mx) / rx, dy = (y - my) / ry,
                                         dz = size.Dim() == 3 ? (double(z) - mz) / rz : 0.0;
                            if (dx * dx + dy * dy + dz * dz < 1.0 && u(rng) < density)
                                At<T>(*img, x, y, z) = static_cast<T>(label);
                        }
            }
    return img;
}

template <class T>
std::string Bytes(const CImage& img) {
    const auto p = Pixels<T>(img);
    return std::string(reinterpret_cast<const char*>(p.data()), p.size() * sizeof(T));
}

std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

std::uint64_t Labels(const CImage& image) {
    std::uint64_t n = 0;
    EXPECT_TRUE(CZarnHeaderTools::GetNumberOfLabels(image, n));
    return n;
}

// An 8-bit image from rows of text: '.' is 0, a digit its value.
std::unique_ptr<CImage> Picture(const std::vector<std::string>& rows, const IImage::CType& type = IMAGE_GREY_8) {
    const CSize size(std::int64_t(rows[0].size()), std::int64_t(rows.size()));
    auto img = MakeImage<std::uint8_t>(type, size, {0});
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x)
            if (rows[y][x] != '.') At<std::uint8_t>(*img, std::int64_t(x), std::int64_t(y)) = std::uint8_t(rows[y][x] - '0');
    return img;
}

std::vector<std::string> Rows(const CImage& img) {
    std::vector<std::string> rows;
    for (std::int64_t y = 0; y < img.Size().y; ++y) {
        std::string r;
        for (std::int64_t x = 0; x < img.Size().x; ++x) {
            const std::uint8_t v = At<std::uint8_t>(img, x, y);
            r += v == 0 ? '.' : char('0' + v);
        }
        rows.push_back(r);
    }
    return rows;
}

}  // namespace

TEST(Convexify, EveryLabelBecomesItsScikitImageHull) {
    TELV_REQUIRE_PYTHON("numpy, skimage");
    telvtest::StreamCapture quiet(std::cout);
    std::string err;
    telvtest::TempDir dir;
    struct StRun {
        std::string file;
        std::unique_ptr<CImage> input, output;
        std::string got;
    };
    std::vector<StRun> runs;
    std::string list;
    auto add = [&](const std::string& file, const char* dtype, std::unique_ptr<CImage> in, auto bytes) {
        const CSize& s = in->Size();
        const std::string shape = s.Dim() == 3 ? std::to_string(s.z) + "," + std::to_string(s.y) + "," + std::to_string(s.x)
                                               : std::to_string(s.y) + "," + std::to_string(s.x);
        telvtest::WriteFile(dir.File(file), bytes(*in));
        list += file + " " + dtype + " " + shape + "\n";
        err += telvtest::CaptureStderr([&] {
            auto out = zarn::RunConvexifyObjects(*in, "");
            runs.push_back({file, std::move(in), nullptr, bytes(*out)});
        });
    };
    add("a8", "uint8", Blobs<std::uint8_t>(IMAGE_GREY_8, CSize(64, 57), 3, 1, 1, 1), Bytes<std::uint8_t>);
    add("b16", "uint16", Blobs<std::uint16_t>(IMAGE_GREY_16, CSize(50, 61), 4, 2, 300, 1000), Bytes<std::uint16_t>);
    add("c32", "uint32", Blobs<std::uint32_t>(IMAGE_GREY_32, CSize(30, 28, 26), 2, 3, 70000, 3), Bytes<std::uint32_t>);
    add("d8", "uint8", Blobs<std::uint8_t>(IMAGE_GREY_8, CSize(27, 24, 22), 2, 4, 9, 7), Bytes<std::uint8_t>);
    add("e1", "uint8", Blobs<std::uint8_t>(IMAGE_BINARY_FG, CSize(21, 19, 17), 1, 5, 1, 1), Bytes<std::uint8_t>);
    telvtest::WriteFile(dir.File("labels.txt"), list);
    const auto r = telvtest::RunPython(c_hullOracle, {dir.Path()});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    for (const StRun& run : runs) {
        const std::string want = telvtest::ReadFile(dir.File(run.file + ".hull"));
        ASSERT_EQ(run.got.size(), want.size()) << run.file;
        EXPECT_TRUE(run.got == want) << run.file;
        EXPECT_NE(want, telvtest::ReadFile(dir.File(run.file))) << run.file << ": the hulls add nothing";
    }
    EXPECT_EQ(err, "");
}

TEST(Convexify, OverlapsAndModes) {
    telvtest::StreamCapture quiet(std::cout);
    // A C-shaped object 2 around a small object 1.
    const std::vector<std::string> c = {
        "22222..",
        "2......",
        "2..11..",
        "2..11..",
        "2......",
        "22222..",
    };
    auto in = Picture(c);
    auto plain = zarn::RunConvexifyObjects(*in, "");
    EXPECT_EQ(Rows(*plain), (std::vector<std::string>{"22222..", "22222..", "22222..", "22222..", "22222..", "22222.."}));
    auto keep = zarn::RunConvexifyObjects(*in, "OverwriteOnlyBackground");
    EXPECT_EQ(Rows(*keep), (std::vector<std::string>{"22222..", "22222..", "22211..", "22211..", "22222..", "22222.."}));
    EXPECT_EQ(Labels(*plain), 3u);
    EXPECT_EQ(History(*plain), "ConvexifyObjects<3>()");
    // A method in other case is the plain mode.
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*in, "overwriteonlybackground")), Rows(*plain));

    // Two hulls meeting on former background: the higher label takes the overlap in both modes.
    auto cross = Picture({
        "1...1..",
        ".......",
        "..3...3",
        "1...1..",
        "..3...3",
    });
    const std::vector<std::string> want = {"11111..", "11111..", "1133333", "1133333", "..33333"};
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*cross, "")), want);
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*cross, "OverwriteOnlyBackground")),
              (std::vector<std::string>{"11111..", "11111..", "1133333", "1133133", "..33333"}));

    // Binary: the hull of all foreground; the background-only mode changes nothing for it.
    auto binary = Picture({"1...", "....", "..1.", "1..."}, IMAGE_BINARY_FG);
    const std::vector<std::string> hull = {"1...", "11..", "111.", "1..."};
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*binary, "")), hull);
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*binary, "OverwriteOnlyBackground")), hull);
}

TEST(Convexify, CountsFailingHullsAndLabelData) {
    telvtest::StreamCapture quiet(std::cout);
    // Labels 1 and 5 only count 3; labels 1 to 5 in the background-only mode 6.
    auto gaps = Picture({"11..55", "11..55", "......"});
    EXPECT_EQ(Labels(*zarn::RunConvexifyObjects(*gaps, "")), 3u);
    auto five = Picture({"11.22.33", "1..2..3.", "........", "44.55...", "4..5...."});
    auto r = zarn::RunConvexifyObjects(*five, "OverwriteOnlyBackground");
    EXPECT_EQ(Labels(*r), 6u);
    EXPECT_EQ(History(*r), "ConvexifyObjects<6>(OverwriteOnlyBackground)");

    // A single pixel: one report on standard error naming it; it stays and counts.
    auto single = Picture({"11..", "1.1.", "...4"});
    std::unique_ptr<CImage> out;
    const std::string err = telvtest::CaptureStderr([&] { out = zarn::RunConvexifyObjects(*single, ""); });
    EXPECT_EQ(err.rfind("convex hull features failed for object #4\n\treason: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(Rows(*out), (std::vector<std::string>{"11..", "111.", "...4"}));
    EXPECT_EQ(Labels(*out), 3u);

    // All zero: the input and the count 1.
    auto zero = Picture({"....", "...."});
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*zero, "")), Rows(*zero));
    EXPECT_EQ(Labels(*zarn::RunConvexifyObjects(*zero, "")), 1u);

    // A volume of one slice: every hull fails, the output is the input.
    auto slab = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(5, 4, 1), {0, 1, 1, 0, 2, 1, 1, 0, 0, 2, 0, 0, 3, 0, 2});
    const std::string slabErr = telvtest::CaptureStderr([&] { out = zarn::RunConvexifyObjects(*slab, ""); });
    EXPECT_EQ(Pixels<std::uint8_t>(*out), Pixels<std::uint8_t>(*slab));
    EXPECT_EQ(Labels(*out), 4u);
    EXPECT_EQ(std::count(slabErr.begin(), slabErr.end(), '#'), 3) << slabErr;

    // Stored label data and no label count: only label 1 is convexified.
    auto stored = Picture({"1.1.2.2", ".......", "1.1.2.2"});
    CZarnHeaderTools::SetNumberOfLabels(*stored, 3);
    CExtractorLabelData::Extract(*stored);
    CZarnHeaderTools::SetNumberOfLabels(*stored, 2);
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*stored, "")), (std::vector<std::string>{"111.222", "111.222", "111.222"}));
    stored->Attributes().RemoveEntry(CValue_Key("Image/No. of Labels"));
    out = zarn::RunConvexifyObjects(*stored, "");
    EXPECT_EQ(Rows(*out), (std::vector<std::string>{"111.2.2", "111....", "111.2.2"}));
    EXPECT_EQ(Labels(*out), 2u);

    // An offset attribute without stored data: the same hulls.
    auto shifted = Picture({"1.1.2.2", ".......", "1.1.2.2"});
    CZarnHeaderTools::SetOffset(*shifted, 7, 3, 0);
    EXPECT_EQ(Rows(*zarn::RunConvexifyObjects(*shifted, "")), (std::vector<std::string>{"111.222", "111.222", "111.222"}));
}

// A large flat-sided object: a slab of a thresholded ramp, 640 <= 4x + y +
// 8z <= 767 in 400 x 300 x 100, with pixels cleared inside some rows. Its
// lattice points lie on a few sides flat only within rounding; from some
// starts the hull used to miss most of its points (a new facet faced inward)
// or to leave out points beyond a facet seen only within rounding, and the
// object was counted done with its holes unfilled and nothing said; from
// start 10 the run used to fail and be tried again. From every start the slab
// gets its hull (the whole slab, every hole filled) and nothing is reported.
TEST(Convexify, AFlatSidedObjectIsFilledFromEveryStart) {
    const CSize size(400, 300, 100);
    auto in = std::make_unique<CImage>(IMAGE_GREY_8, size);
    auto slab = std::make_unique<CImage>(IMAGE_GREY_8, size);
    std::int64_t holes = 0;
    for (std::int64_t z = 0; z < size.z; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                const std::int64_t v = 4 * x + y + 8 * z;
                const bool on = v >= 640 && v <= 767;
                // The rows' first and last pixels stay, and with them the
                // points the hull is built from.
                const bool hole = on && z % 5 == 0 && y % 7 == 0 && v >= 680 && v < 684;
                At<std::uint8_t>(*slab, x, y, z) = on ? 1 : 0;
                At<std::uint8_t>(*in, x, y, z) = on && !hole ? 1 : 0;
                holes += hole;
            }
    ASSERT_EQ(holes, 598);
    CImage out(in->Type(), size);
    for (unsigned start = 1; start <= 70; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        kor_srand15(start);
        std::uint32_t count = 0;
        const std::string err = telvtest::CaptureStderr([&] { count = zarn::ConvexifyLabeledObjects(*in, out, ""); });
        EXPECT_EQ(err, "");
        EXPECT_EQ(count, 2u);
        std::int64_t unfilled = 0;
        const std::uint8_t* got = out.Buffer().Ptr();
        const std::uint8_t* want = slab->Buffer().Ptr();
        for (std::size_t i = 0; i < slab->Buffer().Size(); ++i) unfilled += got[i] != want[i];
        EXPECT_EQ(unfilled, 0) << "pixels differ from the whole slab";
    }
}

TEST(Convexify, Refusals) {
    telvtest::StreamCapture quiet(std::cout);
    auto floats = MakeImage<float>(IMAGE_GREY_F, CSize(4, 4), {0.0f, 1.0f});
    // Stored label data naming more labels than 8 bits hold.
    StLabelingData many;
    many.Resize(301);
    many.nDim = 2;
    for (std::size_t l = 0; l <= 300; ++l) {
        many.vNoOfVoxels[l] = 1;
        many.vBoxSizeX[l] = many.vBoxSizeY[l] = 1;
    }
    auto narrow = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3), {0, 1, 0, 2});
    CZarnHeaderTools::SetFeatures(*narrow, "Objects", static_cast<CValueMap>(many));
    CZarnHeaderTools::SetNumberOfLabels(*narrow, 3);
    auto malformed = MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3), {0, 1});
    CValueMap bad;
    bad.SetEntry(CValue_Key("maximum label"), new CValueLong(1));
    CZarnHeaderTools::SetFeatures(*malformed, "Objects", bad);
    telvtest::ExpectExceptionTable({
        {"float image", [&] { zarn::RunConvexifyObjects(*floats, ""); },
         {telvtest::ExKind::Generic, "Image type .* not supported\\.", "Copy", true}},
        {"label data beyond 8 bits", [&] { zarn::RunConvexifyObjects(*narrow, ""); },
         {telvtest::ExKind::Generic,
          "Stored label data name labels up to 300, but an image of type .* holds labels up to 255\\.",
          "ConvexifyLabeledObjects", true}},
        {"malformed label data", [&] { zarn::RunConvexifyObjects(*malformed, ""); },
         {telvtest::ExKind::Generic, "map labels entry 'no. of labels' not found / not of type integer!"}},
    });
}

// The largest label of each label type: stored label data naming one label
// more is refused with that number.
TEST(Convexify, StoredLabelDataBeyondTheLabelType) {
    telvtest::StreamCapture quiet(std::cout);
    struct Case {
        const IImage::CType* type;
        std::size_t largest;
        std::function<std::unique_ptr<CImage>()> make;
    } cases[] = {
        {&IMAGE_BINARY_FG, 1, [] { return MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4, 3), {0}); }},
        {&IMAGE_GREY_8, 255, [] { return MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(4, 3), {0}); }},
        {&IMAGE_GREY_16, 65535, [] { return MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4, 3), {0}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type->ToString());
        StLabelingData many;
        many.Resize(c.largest + 2);
        many.nDim = 2;
        for (std::size_t l = 0; l <= c.largest + 1; ++l) {
            many.vNoOfVoxels[l] = 1;
            many.vBoxSizeX[l] = many.vBoxSizeY[l] = 1;
        }
        auto image = c.make();
        CZarnHeaderTools::SetFeatures(*image, "Objects", static_cast<CValueMap>(many));
        CZarnHeaderTools::SetNumberOfLabels(*image, 1);
        EXPECT_EQ(telvtest::WhatOf([&] { zarn::RunConvexifyObjects(*image, ""); }),
                  "Stored label data name labels up to " + std::to_string(c.largest + 1) + ", but an image of type " +
                      c.type->ToString() + " holds labels up to " + std::to_string(c.largest) + ".");
    }
}

TEST(LabelPointOperations, Cases) {
    telvtest::StreamCapture quiet(std::cout);
    auto binaryEmpty = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(3, 2), {0});
    EXPECT_EQ(zarn::GetMaximum(*binaryEmpty), 1u);
    EXPECT_EQ(zarn::GetMaximum(*MakeImage<std::uint8_t>(IMAGE_GREY_8, CSize(3, 2), {0})), 0u);
    EXPECT_EQ(zarn::GetMaximum(*MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(3, 2, 2), {0})), 0u);
    EXPECT_EQ(zarn::GetMaximum(*MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3, 2), {0})), 0u);
    EXPECT_EQ(zarn::GetMaximum(*MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(3, 2), {7, 4000000000u, 3})), 4000000000u);
    EXPECT_EQ(zarn::GetMaximum(*MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(5), {2, 9, 65535, 1, 0})), 65535u);

    auto in = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4), {0, 3, 0, 7});
    auto out = MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(4), {5});
    zarn::RedoLabelIfWasNotBackground(*in, *out);
    EXPECT_EQ(Pixels<std::uint16_t>(*out), (std::vector<std::uint16_t>{5, 3, 5, 7}));
    auto binary = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4), {1, 0, 1, 1});
    auto kept = MakeImage<std::uint8_t>(IMAGE_BINARY_FG, CSize(4), {0});
    zarn::RedoLabelIfWasNotBackground(*binary, *kept);
    EXPECT_EQ(Pixels<std::uint8_t>(*kept), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    auto copy = MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2, 2), {0});
    auto source = MakeImage<std::uint32_t>(IMAGE_GREY_32, CSize(2, 2, 2), {1, 2, 3, 4000000000u});
    zarn::Copy(*source, *copy);
    EXPECT_EQ(Pixels<std::uint32_t>(*copy), Pixels<std::uint32_t>(*source));

    auto f = MakeImage<float>(IMAGE_GREY_F, CSize(4), {1.0f});
    auto g = MakeImage<float>(IMAGE_GREY_F, CSize(4), {1.0f});
    const std::string what = "Image type .* not supported\\.";
    telvtest::ExpectExceptionTable({
        {"maximum", [&] { zarn::GetMaximum(*f); }, {telvtest::ExKind::Generic, what, "GetMaximum", true}},
        {"copy", [&] { zarn::Copy(*f, *g); }, {telvtest::ExKind::Generic, what, "Copy", true}},
        {"redo", [&] { zarn::RedoLabelIfWasNotBackground(*f, *g); },
         {telvtest::ExKind::Generic, what, "RedoLabelIfWasNotBackground", true}},
        {"sizes differ", [&] { zarn::Copy(*in, *MakeImage<std::uint16_t>(IMAGE_GREY_16, CSize(5), {0})); },
         {telvtest::ExKind::Generic, "first image and second image: image sizes .* do not match\\.", "", true}},
    });
}

}  // namespace convexifytest
