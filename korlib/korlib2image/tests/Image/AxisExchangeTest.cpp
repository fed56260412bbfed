// The axis exchanger: in-place cube transpositions and conversions of
// non-cubes into z-fastest images compared with numpy, stacking of slices,
// the exchanger's steps and its refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CAxisExchanger.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using telvtest::BufferBytes;
using telvtest::ExKind;
using AX = CAxisExchanger;

namespace {

void Pattern(CImage& img, unsigned seed) {
    unsigned char* p = img.Buffer().Ptr();
    for (size_t i = 0; i < img.Buffer().Size(); ++i)
        p[i] = static_cast<unsigned char>((i * 131 + seed * 17 + i / 253) & 0xFF);
}

// The expected bytes, computed by numpy from the stored bytes.
//   cube:     the storage array a[slow][mid][fast] of every block; bit 1
//             swaps fast and mid, bit 2 fast and slow, bit 4 mid and slow,
//             in the order 1, 2, 4
//   convert:  each block read as a[i][j][k] with the source extents
//             (nx, ny, nz) = (X, Y, Z); element (i, j, k) goes to
//             i * px + j * py + k * pz of its block, where (px, py, pz) are
//             the new strides (Z'Y', Z', 1) exchanged: y-z for bit 4, then
//             x-z for bit 2, then x-y for bit 1
const char* c_script = R"PY(
import os
import sys
import numpy as np

def expected(mode, path, elem, X, Y, Z, blocks, bits):
    raw = np.fromfile(path, dtype=np.uint8).reshape(blocks, X * Y * Z, elem)
    res = []
    for b in range(blocks):
        if mode == 'cube':
            a = raw[b].reshape(Z, Y, X, elem)
            if bits & 1: a = a.swapaxes(1, 2)
            if bits & 2: a = a.swapaxes(0, 2)
            if bits & 4: a = a.swapaxes(0, 1)
            res.append(np.ascontiguousarray(a).tobytes())
        else:
            n = [X, Y, Z]
            if bits & 1: n[0], n[1] = n[1], n[0]
            if bits & 2: n[0], n[2] = n[2], n[0]
            if bits & 4: n[1], n[2] = n[2], n[1]
            p = [n[2] * n[1], n[2], 1]
            if bits & 4: p[1], p[2] = p[2], p[1]
            if bits & 2: p[0], p[2] = p[2], p[0]
            if bits & 1: p[0], p[1] = p[1], p[0]
            a = raw[b].reshape(X, Y, Z, elem)
            i, j, k = np.indices((X, Y, Z))
            dest = np.zeros((X * Y * Z, elem), dtype=np.uint8)
            dest[(i * p[0] + j * p[1] + k * p[2]).ravel()] = a.reshape(-1, elem)
            res.append(dest.tobytes())
    return b''.join(res)

# (The files are named beside the list of jobs: the folder's path may hold blanks.)
folder = os.path.dirname(sys.argv[1])
for line in open(sys.argv[1]):
    mode, path, elem, X, Y, Z, blocks, bits, out = line.split()
    data = expected(mode, os.path.join(folder, path), int(elem), int(X), int(Y), int(Z), int(blocks), int(bits))
    open(os.path.join(folder, out), 'wb').write(data)
)PY";

// Collects inputs, runs numpy once for all of them, and hands out the
// expected bytes in the order the jobs were added.
class GoldenBatch {
public:
    void Add(const char* mode, const CImage& img, int bits) {
        const size_t n = m_count++;
        const std::string in = "in" + std::to_string(n) + ".raw";
        telvtest::WriteFile(m_dir.File(in), BufferBytes(img));
        const bool inter = img.Type() == IMAGE_RGB_8I || img.Type() == IMAGE_RGBA_8I || img.Type() == IMAGE_BGRA_8I;
        const int elem = inter ? img.Type().BytesPerPixel() : img.Type().BytesPerChannel();
        const int blocks = inter ? 1 : img.Type().ColorChannels();
        const CSize& s = img.Size();
        m_manifest << mode << ' ' << in << ' ' << elem << ' ' << s.x << ' ' << s.y << ' ' << s.z << ' ' << blocks
                   << ' ' << bits << ' ' << "out" + std::to_string(n) + ".raw" << '\n';
    }
    bool Run() {
        telvtest::WriteFile(m_dir.File("jobs.txt"), m_manifest.str());
        const auto r = telvtest::RunPython(c_script, {m_dir.File("jobs.txt")});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.exitCode == 0;
    }
    std::string Result(size_t n) const { return telvtest::ReadFile(m_dir.File("out" + std::to_string(n) + ".raw")); }

private:
    telvtest::TempDir m_dir;
    std::ostringstream m_manifest;
    size_t m_count = 0;
};

}  // namespace

TEST(AxisExchange, CubeTranspositionsMatchNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    struct Case {
        const IImage::CType* type;
        std::int64_t n;
    };
    // Edges above the tile size of the blocked transposition included.
    const Case cases[] = {{&IMAGE_GREY_16, 5}, {&IMAGE_RGB_8, 4}, {&IMAGE_RGBA_8I, 3}, {&IMAGE_GREY_8, 70},
                          {&IMAGE_GREY_D, 33}};
    GoldenBatch golden;
    std::vector<std::unique_ptr<CImage>> images;
    for (const Case& c : cases)
        for (int bits = 1; bits <= 7; ++bits) {
            images.push_back(std::make_unique<CImage>(*c.type, CSize(c.n, c.n, c.n)));
            Pattern(*images.back(), static_cast<unsigned>(bits));
            golden.Add("cube", *images.back(), bits);
        }
    ASSERT_TRUE(golden.Run());
    size_t n = 0;
    for (const Case& c : cases)
        for (int bits = 1; bits <= 7; ++bits, ++n) {
            SCOPED_TRACE(std::string(c.type->ToString()) + " edge " + std::to_string(c.n) + " bits " +
                         std::to_string(bits));
            CImage& img = *images[n];
            CImage* same = AX::ConvertToLocality(&img, static_cast<AX::LocalitySwap>(bits));
            EXPECT_EQ(same, &img);
            EXPECT_TRUE(BufferBytes(img) == golden.Result(n));
        }
}

TEST(AxisExchange, TranspositionTwiceRestores) {
    CImage img(IMAGE_GREY_F, CSize(9, 9, 9));
    Pattern(img, 1);
    const std::string before = BufferBytes(img);
    AX::ChangeLocalityDirectly(&img, AX::SWAP_XY);
    EXPECT_NE(BufferBytes(img), before);
    AX::ChangeLocality(&img, AX::SWAP_XY);
    EXPECT_EQ(BufferBytes(img), before);
    // x-y first, then x-z: undone by x-z first, then x-y.
    AX::ChangeLocalityDirectly(&img, AX::SWAP_XY | AX::SWAP_XZ);
    AX::ChangeLocalityDirectly(&img, AX::SWAP_XZ);
    AX::ChangeLocalityDirectly(&img, AX::SWAP_XY);
    EXPECT_EQ(BufferBytes(img), before);
}

TEST(AxisExchange, ConversionOfNonCubesMatchesNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    struct Case {
        const IImage::CType* type;
        CSize size;
        int bits;
    };
    std::vector<Case> cases = {{&IMAGE_GREY_16, CSize(2, 3, 4), AX::SWAP_XY}};
    for (const Case& c : {Case{&IMAGE_GREY_8, CSize(5, 3, 7), 0}, Case{&IMAGE_GREY_F, CSize(6, 4, 2), 0},
                          Case{&IMAGE_RGB_16, CSize(3, 4, 5), 0}, Case{&IMAGE_BGRA_8I, CSize(4, 2, 3), 0},
                          Case{&IMAGE_GREY_8, CSize(6, 5), 0}})
        for (int bits = 1; bits <= 7; ++bits) cases.push_back({c.type, c.size, bits});
    GoldenBatch golden;
    std::vector<CImage*> inputs;
    for (size_t n = 0; n < cases.size(); ++n) {
        inputs.push_back(new CImage(*cases[n].type, cases[n].size));
        Pattern(*inputs.back(), static_cast<unsigned>(n + 20));
        golden.Add("convert", *inputs.back(), cases[n].bits);
    }
    if (!golden.Run()) {
        for (CImage* img : inputs) delete img;
        return;
    }
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string(c.type->ToString()) + " " + c.size.ToString() + " bits " + std::to_string(c.bits));
        std::unique_ptr<CImage> out(AX::ConvertToLocality(inputs[n], static_cast<AX::LocalitySwap>(c.bits)));
        ASSERT_NE(out.get(), inputs[n]);
        EXPECT_EQ(out->Type(), *c.type);
        EXPECT_EQ(out->Size().Volume(), c.size.Volume());
        EXPECT_TRUE(BufferBytes(*out) == golden.Result(n));
        if (n == 0) {
            // 2 x 3 x 4 with SWAP_XY: a new 3 x 2 x 4 image with strides (8, 4, 1) * e.
            EXPECT_EQ(out->Size(), CSize(3, 2, 4));
            EXPECT_EQ(out->Stride(), CSize(16, 8, 2));
        }
    }
}

TEST(AxisExchange, StackingSlices) {
    // W x H slices into a W x H x N volume with SWAP_XZ: slice i is plane z = i.
    const std::int64_t W = 5, H = 4, N = 3;
    CImage vol(IMAGE_GREY_16, CSize(W, H, N));
    std::memset(vol.Buffer().Ptr(), 0, vol.Buffer().Size());
    AX stacker(&vol, AX::SWAP_XZ);
    EXPECT_EQ(stacker.Steps(), CSize(2 * W * H, 2 * W, 2));
    EXPECT_EQ(stacker.Swap(), AX::SWAP_XZ);
    std::vector<std::unique_ptr<CImage>> slices;
    for (std::int64_t i = 0; i < N; ++i) {
        auto s = std::make_unique<CImage>(IMAGE_GREY_16, CSize(W, H));
        auto* p = reinterpret_cast<std::uint16_t*>(s->Buffer().Ptr());
        for (std::int64_t k = 0; k < W * H; ++k) p[k] = static_cast<std::uint16_t>(1000 * i + k);
        stacker.AddSlice(s.get(), static_cast<std::uint32_t>(i));
        slices.push_back(std::move(s));
    }
    const auto* v = reinterpret_cast<const std::uint16_t*>(vol.Buffer().Ptr());
    for (std::int64_t z = 0; z < N; ++z)
        for (std::int64_t y = 0; y < H; ++y)
            for (std::int64_t x = 0; x < W; ++x) ASSERT_EQ(v[x + W * y + W * H * z], 1000 * z + x + W * y);

    // A slice of depth 1 (3-D size) and a slice of one column (1 x H x D)
    // proceed; the column slice's rows run along z, and all of it arrives.
    CImage deep(IMAGE_GREY_16, CSize(W, H, 1));
    std::memset(deep.Buffer().Ptr(), 0xAB, deep.Buffer().Size());
    stacker.AddSlice(&deep, 0);
    EXPECT_EQ(v[W * H - 1], 0xABAB);
    CImage target(IMAGE_GREY_8, CSize(4, 3, 2));
    std::memset(target.Buffer().Ptr(), 0, target.Buffer().Size());
    CImage column(IMAGE_GREY_8, CSize(1, 4, 3));
    for (int k = 0; k < 12; ++k) column.Buffer().Ptr()[k] = static_cast<unsigned char>(k + 1);
    AX(&target, AX::SWAP_XZ).AddSlice(&column, 1);
    const unsigned char* t = target.Buffer().Ptr();
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 4; ++y) EXPECT_EQ(t[12 + y + 4 * z], y + 4 * z + 1);  // (x = y, y = z) of plane 1
}

TEST(AxisExchange, StepsAndRefusals) {
    CImage cube(IMAGE_GREY_8, CSize(5, 5, 5));
    CImage box(IMAGE_GREY_8, CSize(2, 3, 4));
    EXPECT_EQ(AX(&box, AX::SWAP_YZ).Steps(), CSize(1, 6, 2));
    EXPECT_EQ(AX(&box, AX::SWAP_XY).Steps(), CSize(2, 1, 6));
    // y-z first, then x-z, then x-y.
    EXPECT_EQ(AX(&box, AX::SWAP_XY | AX::SWAP_XZ | AX::SWAP_YZ).Steps(), CSize(6, 2, 1));
    AX copy(&box, AX::SWAP_XZ);
    AX assigned = copy;
    EXPECT_EQ(assigned.Steps(), copy.Steps());

    CImage g16(IMAGE_GREY_16, CSize(2, 3, 4));
    CImage e25(IMAGE_GREY_8, CSize(5, 5));
    CImage e24(IMAGE_GREY_8, CSize(4, 6));
    CImage s16(IMAGE_GREY_16, CSize(5, 5));
    CImage flat(IMAGE_GREY_8, CSize(5, 5));
    AX into25(&e25, AX::SWAP_XZ);
    AX intoBox(&box, AX::SWAP_XZ);
    const char* tooSmall = "Cannot insert slice at given index! Image not large enough!";
    telvtest::ExpectExceptionTable({
        {"no target", [] { AX(nullptr, AX::SWAP_XY); }, {ExKind::Generic, "Parameter 'pResortImage' is missing!"}},
        {"no image", [&] { into25.SetImage(nullptr); }, {ExKind::BadParam, "Parameter 'pImage' is missing!"}},
        {"24 into 25", [&] { into25.SetImage(&e24); }, {ExKind::Generic, "Image does not fit into final image!"}},
        {"bytes per pixel", [&] { intoBox.SetImage(&g16); },
         {ExKind::Generic, "Given image and final image bytes per pixel do not match!"}},
        {"no slice", [&] { into25.AddSlice(nullptr, 0); }, {ExKind::BadParam, "Parameter 'pSliceImage' is missing!"}},
        {"volume as slice", [&] { into25.AddSlice(&cube, 0); }, {ExKind::Generic, "Image is not 2-dimensional!"}},
        {"slice bytes", [&] { into25.AddSlice(&s16, 0); },
         {ExKind::Generic, "Slice and image bytes per pixel do not match!"}},
        {"index beyond", [&] { intoBox.AddSlice(&flat, 100); }, {ExKind::Generic, tooSmall}},
        {"slice larger than the rest", [&] { intoBox.AddSlice(&flat, 2); }, {ExKind::Generic, tooSmall}},
        {"no image to transpose", [] { AX::ChangeLocalityDirectly(nullptr, AX::SWAP_XY); },
         {ExKind::Generic, "Parameter 'pImage' is missing!"}},
        {"no image to convert", [] { AX::ConvertToLocality(nullptr, AX::SWAP_XY); },
         {ExKind::Generic, "Parameter 'pImage' is missing!"}},
        {"not a cube", [&] { AX::ChangeLocalityDirectly(&box, AX::SWAP_XY); }, {ExKind::BadParam, "Image is not a cube!"}},
    });
}
