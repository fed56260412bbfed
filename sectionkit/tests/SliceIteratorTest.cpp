// In-memory slice iterators: slices of every pixel type and orientation
// against numpy, the layout rules, stepping, spacing, failures, DumpSlice.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>

#include "FixtureUtil.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace SectionKit;
using TELV::CImage;
using TELV::CSize;
using sktest::MemIterator;

namespace {

// An 8-bit image whose pixel (x, y, z) holds 100 z + 10 y + x.
std::unique_ptr<CImage> Counting(std::int64_t nx, std::int64_t ny, std::int64_t nz) {
    // An nz of 0 asks for a two-dimensional image rather than an empty volume, and the pixel loop
    // then runs once with no z offset. The strides serve directly as byte offsets because a pixel
    // is one byte. Values stay distinct and within a byte for the sizes used here: the last pixel
    // of 4 x 3 x 2 holds 100 + 20 + 3 = 123.
    auto img = std::make_unique<CImage>(TELV::IMAGE_GREY_8, nz > 0 ? CSize(nx, ny, nz) : CSize(nx, ny));
    const CSize& s = img->Stride();
    for (std::int64_t z = 0; z < std::max<std::int64_t>(nz, 1); ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x)
                img->Buffer().Ptr()[x * s.x + y * s.y + (nz > 0 ? z * s.z : 0)] =
                    static_cast<unsigned char>(100 * z + 10 * y + x);
    return img;
}

}  // namespace

// Every slice of every orientation of volumes of every pixel type equals the
// numpy slice of the same data.
TEST(MemSliceIterator, SlicesEqualNumpyForEveryTypeAndOrientation) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("slices");
    // Fixtures has already recorded the script's failure and returned an empty folder name, so
    // stopping here avoids a trail of follow-up errors from files that cannot be opened.
    ASSERT_FALSE(dir.empty());
    const auto rows = sktest::Manifest(dir);
    // Without this count an empty or shortened manifest would let the loop below pass while
    // checking little or nothing.
    ASSERT_EQ(rows.size(), 10u);
    for (const auto& row : rows) {
        const std::string& name = row[0];
        SCOPED_TRACE(name);
        // A manifest row holds the name, the dtype code, nx, ny, nz and the number of dimensions.
        // A two-dimensional row still needs nz = 1, because Orientations takes the count of XY
        // slices from it.
        const std::int64_t nx = std::stoll(row[2]), ny = std::stoll(row[3]), nz = std::stoll(row[4]);
        const CSize size = row[5] == "2" ? CSize(nx, ny) : CSize(nx, ny, nz);
        auto img = sktest::ImageFromBytes(sktest::TypeOfCode(row[1]), size, sktest::ReadBytes(dir + "/" + name + ".vol.bin"));
        for (const auto& o : sktest::Orientations(nx, ny, nz)) {
            auto it = MemIterator(o.axis, img.get());
            // The loop below runs to Size() and opens one fixture file per index, so a wrong count
            // has to end the test before files are looked up.
            ASSERT_EQ(it->Size(), o.count) << o.plane;
            EXPECT_EQ(it->SliceDims().x, o.width) << o.plane;
            EXPECT_EQ(it->SliceDims().y, o.height) << o.plane;
            EXPECT_EQ(it->SliceDims().Dim(), 2) << o.plane;
            EXPECT_EQ(it->GetAxis(), o.axis);
            EXPECT_EQ(std::string(it->Plane()), o.plane);
            EXPECT_EQ(it->GetBytesPerPixel(), sktest::TypeOfCode(row[1]).BytesPerPixel());
            for (unsigned k = 0; k < it->Size(); ++k) {
                ASSERT_EQ((*it)[k], sktest::SliceBytes(dir, name, o.plane, k)) << o.plane << " slice " << k;
            }
        }
    }
}

// The layout of the toolkit, pinned on a counting image of 4 x 3 x 2.
TEST(MemSliceIterator, LayoutTable) {
    auto img = Counting(4, 3, 2);
    struct Row {
        char axis;
        unsigned slices;
        std::uint64_t pixels;
        std::int64_t width, height;
        unsigned index;
        size_t element;
        int value;  // 100 z + 10 y + x of the pixel at that element
    } const table[] = {
        {'Z', 2, 12, 3, 4, 1, 5, 100 + 21},  // XY: element x*Ny + y = 1*3 + 2 -> (1, 2, 1)
        {'Z', 2, 12, 3, 4, 0, 11, 23},       // (3, 2, 0)
        {'Y', 3, 8, 2, 4, 2, 5, 100 + 22},   // XZ: element x*Nz + z = 2*2 + 1 -> (2, 2, 1)
        {'X', 4, 6, 2, 3, 3, 3, 100 + 13},   // YZ: element y*Nz + z = 1*2 + 1 -> (3, 1, 1)
    };
    // The three orientations cut the same 24 pixels: 2 slices of 12, 3 of 8 and 4 of 6. SliceDims
    // gives the fastest running axis of the buffer first, so an XY slice is 3 wide (y) and 4 high
    // (x).
    for (const Row& r : table) {
        auto it = MemIterator(r.axis, img.get());
        SCOPED_TRACE(it->Plane());
        EXPECT_EQ(it->Size(), r.slices);
        EXPECT_EQ(it->SliceSize(), r.pixels);
        EXPECT_EQ(it->VolumeSize(), r.pixels * r.slices);
        EXPECT_EQ(it->SliceDims(), CSize(r.width, r.height));
        EXPECT_EQ((*it)[r.index][r.element], r.value);
        // Indexing also moves the iterator, so this has to be read after the access above.
        EXPECT_EQ(it->GetPosition(), r.index);
    }
}

// A two-dimensional image: XY has one slice, XZ one line per y and YZ one
// line per x, each holding the pixels of that line.
TEST(MemSliceIterator, TwoDimensionalImage) {
    auto img = Counting(4, 3, 0);
    CMemSliceIteratorXY xy(img.get());
    EXPECT_EQ(xy.Size(), 1u);
    // y runs fastest here too: the three pixels of column x = 0 come first, then those of x = 1.
    EXPECT_EQ(xy[0], (std::vector<unsigned char>{0, 10, 20, 1, 11, 21, 2, 12, 22, 3, 13, 23}));
    CMemSliceIteratorXZ xz(img.get());
    EXPECT_EQ(xz.Size(), 3u);
    // The missing z axis counts as one pixel, which makes the line along x a slice of width 1 and
    // height 4.
    EXPECT_EQ(xz.SliceDims(), CSize(1, 4));
    EXPECT_EQ(xz[2], (std::vector<unsigned char>{20, 21, 22, 23}));
    CMemSliceIteratorYZ yz(img.get());
    EXPECT_EQ(yz.Size(), 4u);
    EXPECT_EQ(yz[3], (std::vector<unsigned char>{3, 13, 23}));
}

// Images whose rows are padded: the slices follow the image's strides.
TEST(MemSliceIterator, PaddedRowsFollowTheStrides) {
    // A row uses 10 of its 16 bytes and a plane 48 of its 64, so two planes fill the 128 bytes.
    // The filler makes padding visible: a slice cut as if the rows were dense would pick up 0xEE
    // bytes or shifted pixels.
    std::vector<unsigned char> memory(128, 0xEE);
    for (std::int64_t z = 0; z < 2; ++z)
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x) {
                const std::uint16_t v = static_cast<std::uint16_t>(1000 * z + 10 * y + x);
                std::memcpy(memory.data() + 2 * x + 16 * y + 64 * z, &v, 2);
            }
    // The image works on this memory itself, as the pointer checks below show, so the vector has
    // to outlive the image and its iterators.
    CImage img(TELV::IMAGE_GREY_16, CSize(5, 3, 2), memory.data(), nullptr, nullptr, CSize(2, 16, 64));
    ASSERT_EQ(img.Stride(), CSize(2, 16, 64));
    CMemSliceIteratorYZ yz(&img);
    // The slice buffer is made of bytes, so it is copied into 16-bit values before comparing. At x
    // = 4 the order is z within y: (y 0, z 0) = 4, (y 0, z 1) = 1004, (y 1, z 0) = 14.
    const auto& s = yz[4];
    std::vector<std::uint16_t> v(s.size() / 2);
    std::memcpy(v.data(), s.data(), s.size());
    EXPECT_EQ(v, (std::vector<std::uint16_t>{4, 1004, 14, 1014, 24, 1024}));
    // The start of a slice is its index times the stride of the stepping axis: 4 * 2 bytes for x,
    // 2 * 16 for y and 1 * 64 for z.
    EXPECT_EQ(yz.GetPositionPtr(4), memory.data() + 8);
    CMemSliceIteratorXZ xz(&img);
    EXPECT_EQ(xz.GetPositionPtr(2), memory.data() + 32);
    CMemSliceIteratorXY xy(&img);
    EXPECT_EQ(xy.GetPositionPtr(1), memory.data() + 64);
    // Index 2 equals the slice count; here the result is a null pointer, whereas selecting such a
    // slice throws.
    EXPECT_EQ(xy.GetPositionPtr(2), nullptr);
}

// The steps below build on each other's position, so their order matters. The failed step back
// leaves the iterator at 0, which is why the next increment reaches slice 1, whose first pixel is
// (0, 0, 1) = 100.
TEST(MemSliceIterator, SteppingAndBounds) {
    auto img = Counting(4, 3, 2);
    CMemSliceIteratorXY it(img.get());
    EXPECT_EQ(it.GetPosition(), 0u);
    EXPECT_TELV_THROW(--it, Generic, "Out of bounds");
    EXPECT_EQ((++it)[0], 100);
    EXPECT_EQ(it.GetPosition(), 1u);
    // Stepping past the last slice fails in Slice and leaves the position at
    // the slice count; a further step fails in next itself.
    const auto past = telvtest::Capture([&] { ++it; });
    EXPECT_EQ(past.what, "Out of bounds (@index '2', max is '2').");
    EXPECT_EQ(past.function, "CMemSliceIteratorXY::Slice");
    EXPECT_EQ(it.GetPosition(), 2u);
    const auto again = telvtest::Capture([&] { ++it; });
    EXPECT_EQ(again.what, "Out of bounds");
    EXPECT_EQ(again.function, "CSliceIterator::next");
    // This lands on slice 0 because the second failed step left the position at 2.
    EXPECT_EQ((it -= 2)[0], 0);
    EXPECT_EQ((it += 1)[0], 100);
    EXPECT_EQ((*it)[0], 100);
    // The arrow reaches the current slice's byte vector, not the iterator: 3 * 4 pixels of one
    // byte give 12.
    EXPECT_EQ(it->size(), 12u);

    // The "max" in these messages is the slice count, one more than the last valid index. The
    // casts on the null arguments choose between the constructor for an image and the one for a
    // file name.
    telvtest::ExpectExceptionTable({
        {"XZ out of bounds", [&] { CMemSliceIteratorXZ xz(img.get()); xz[3]; },
         {telvtest::ExKind::Generic, "Out of bounds (@index '3', max is '3').", "CMemSliceIteratorXZ::Slice"}},
        {"YZ out of bounds", [&] { CMemSliceIteratorYZ yz(img.get()); yz[7]; },
         {telvtest::ExKind::Generic, "Out of bounds (@index '7', max is '4').", "CMemSliceIteratorYZ::Slice"}},
        {"null image", [] { CMemSliceIteratorYZ yz(static_cast<CImage*>(nullptr)); },
         {telvtest::ExKind::Generic, "null ptr exception on var 'pImage'.", "SectionKit::CSliceIterator::CSliceIterator"}},
        {"null file name", [] { CMemSliceIteratorXY xy(static_cast<const char*>(nullptr)); },
         {telvtest::ExKind::Generic, "Invalid filename", "CSliceIterator::CSliceIterator"}},
    });
}

// Spacings are relative to sx and follow the slice's own width and height axes. For 2, 4, 8 the YZ
// slice has z across and y down: 8 / 2 = 4 and 4 / 2 = 2. A zero in sx or sz turns all three
// planes to 1, even XY, which does not use sz.
TEST(MemSliceIterator, SpacingTable) {
    struct Row {
        double sx, sy, sz;
        double xy[2], xz[2], yz[2];
    } const table[] = {
        {2, 4, 8, {2, 1}, {4, 1}, {4, 2}},
        {1, 1, 1, {1, 1}, {1, 1}, {1, 1}},
        {0, 4, 8, {1, 1}, {1, 1}, {1, 1}},
        {2, 4, 0, {1, 1}, {1, 1}, {1, 1}},
        {0.5, 0.25, 2, {0.5, 1}, {4, 1}, {4, 0.5}},
    };
    for (const Row& r : table) {
        auto img = Counting(4, 3, 2);
        TELV::CZarnHeaderTools::SetSpacing(*img, r.sx, r.sy, r.sz);
        // This order has to match the axes below: Z gives XY, Y gives XZ and X gives YZ.
        const double* expected[] = {r.xy, r.xz, r.yz};
        const char axes[] = {'Z', 'Y', 'X'};
        for (int i = 0; i < 3; ++i) {
            auto it = MemIterator(axes[i], img.get());
            EXPECT_DOUBLE_EQ(it->GetSpacingX(), expected[i][0]) << it->Plane() << " " << r.sx << "," << r.sy << "," << r.sz;
            EXPECT_DOUBLE_EQ(it->GetSpacingY(), expected[i][1]) << it->Plane();
        }
    }
    // An image whose spacing was never set reports 1 in both directions.
    auto plain = Counting(4, 3, 2);
    CMemSliceIteratorYZ it(plain.get());
    EXPECT_EQ(it.GetSpacingX(), 1.0);
    EXPECT_EQ(it.GetSpacingY(), 1.0);
}

// Clones and copies share the image; an image loaded by file name lives as
// long as the last iterator that uses it.
TEST(MemSliceIterator, ClonesAndLoadedImages) {
    telvtest::TempDir dir;
    auto img = Counting(4, 3, 2);
    const std::string file = dir.File("count.pexa");
    TELV::CImageIO::Save(file.c_str(), *img);

    // Declared outside the block so that the clone outlives the iterator that loaded the file.
    std::unique_ptr<CSliceIterator> clone;
    {
        CMemSliceIteratorYZ loaded(file.c_str());
        // The result is dropped on purpose; the access moves the iterator to slice 2, which the
        // clone must take over.
        loaded[2];
        clone.reset(loaded.Clone());
        EXPECT_EQ(clone->GetImagePtr(), loaded.GetImagePtr());
        EXPECT_EQ(clone->GetPosition(), 2u);
        EXPECT_EQ(*(*clone), *loaded);
    }
    // The loading iterator is gone by now. Asking for a slice other than the copied one needs the
    // image's pixels, so this shows that the clone keeps the image alive.
    EXPECT_EQ((*clone)[3], (std::vector<unsigned char>{3, 103, 13, 113, 23, 123}));
    EXPECT_EQ(dynamic_cast<CMemSliceIteratorYZ*>(clone.get()) != nullptr, true);
    EXPECT_EQ(clone->GetType(), TELV::IMAGE_GREY_8);

    CMemSliceIteratorXY a(img.get()), b(img.get());
    a[1];
    // Assignment carries over both the position and the slice contents.
    b = a;
    EXPECT_EQ(b.GetPosition(), 1u);
    EXPECT_EQ(*b, *a);
    EXPECT_TRUE(telvtest::Capture([] { CMemSliceIteratorXY("/nonexistent/nothing.pexa"); }).family);
}

// DumpSlice writes the buffer as a grey picture that scikit-image reads back
// equal to the numpy slice.
TEST(MemSliceIterator, DumpSliceReadBackBySkimage) {
    SK_REQUIRE_NUMPY();
    TELV_REQUIRE_PYTHON("skimage");
    const std::string fx = sktest::Fixtures("slices");
    telvtest::TempDir dir;
    struct {
        const char* name;
        const char* code;
        std::int64_t nx, ny, nz;
        char axis;
        unsigned index;
    } const cases[] = {{"vol6_u2", "u2", 70, 45, 33, 'X', 17}, {"vol7_u1", "u1", 130, 3, 67, 'Y', 1},
                       {"vol6_u2", "u2", 70, 45, 33, 'Z', 32}};
    // The sizes repeat those of the fixture volumes; ImageFromBytes reports a failure if the byte
    // counts differ. Index 32 is the last of 33 XY slices.
    for (const auto& c : cases) {
        auto img = sktest::ImageFromBytes(sktest::TypeOfCode(c.code), CSize(c.nx, c.ny, c.nz),
                                          sktest::ReadBytes(fx + "/" + c.name + ".vol.bin"));
        auto it = MemIterator(c.axis, img.get());
        (*it)[c.index];
        // The plane is part of the name because one volume is dumped in two orientations.
        const std::string png = dir.File(std::string(c.name) + it->Plane() + ".png");
        it->DumpSlice(png.c_str(), static_cast<int>(it->SliceDims().x), static_cast<int>(it->SliceDims().y));
        const std::string expected = fx + "/" + c.name + "." + it->Plane() + "." + std::to_string(c.index) + ".bin";
        const auto r = telvtest::RunPython(
            "import sys, numpy as np, skimage.io\n"
            "a = skimage.io.imread(sys.argv[1])\n"
            "e = np.fromfile(sys.argv[2], dtype=np.dtype(sys.argv[3]).newbyteorder('<')).reshape(a.shape)\n"
            "print(a.dtype, a.shape, int(np.array_equal(a, e)))\n",
            {png, expected, c.code});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // numpy prints rows before columns, so the height comes first: the XZ slice of vol7_u1 is
        // 67 wide and 130 high and must print "(130, 67) 1". The trailing 1 is the result of the
        // pixel comparison.
        const std::string shape = "(" + std::to_string(it->SliceDims().y) + ", " + std::to_string(it->SliceDims().x) + ")";
        EXPECT_NE(r.output.find(shape + " 1"), std::string::npos) << c.name << " " << it->Plane() << ": " << r.output;
    }
}

TEST(MemSliceIterator, DumpSliceWidthsAndClipping) {
    telvtest::TempDir dir;
    auto img = Counting(4, 3, 2);
    CMemSliceIteratorXY it(img.get());
    it[0];
    // Larger than the slice: clipped to the rows the buffer holds.
    const std::string png = dir.File("clip.pgm");
    // 3 x 100 asks for 300 pixels while the slice holds 12, so 12 / 3 = 4 rows are written.
    it.DumpSlice(png.c_str(), 3, 100);
    std::unique_ptr<CImage> back(TELV::CImageIO::Load(png.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Size().x, 3);
    EXPECT_EQ(back->Size().y, 4);

    // Slicing complex pixels works, as the fixture test shows, but they have no grey picture, so
    // the error comes from DumpSlice and not from the constructor.
    CImage complexImg(TELV::IMAGE_COMPLEX_F, CSize(2, 2, 2));
    CMemSliceIteratorXY wide(&complexImg);
    EXPECT_TELV_THROW(wide.DumpSlice(dir.File("c.png").c_str(), 2, 2), Generic, "Unknown type");
}

// Pixel types with several channels: channel 0 is sliced with the channel's
// width as the element pitch; the rest of the buffer stays zero.
TEST(MemSliceIterator, MultiChannelTypesSliceChannelZero) {
    for (const TELV::IImage::CType* type : {&TELV::IMAGE_RGB_8I, &TELV::IMAGE_RGB_8}) {
        CImage img(*type, CSize(3, 2, 2));
        const CSize& s = img.Stride();
        // The distance in bytes from one channel to the next, taken from the image so that the
        // same loop fills both RGB layouts.
        const std::uint64_t channel = img.ChannelOffset(1);
        for (std::int64_t z = 0; z < 2; ++z)
            for (std::int64_t y = 0; y < 2; ++y)
                for (std::int64_t x = 0; x < 3; ++x)
                    for (int c = 0; c < 3; ++c)
                        img.Buffer().Ptr()[x * s.x + y * s.y + z * s.z + c * channel] =
                            static_cast<unsigned char>(100 * c + 10 * z + 3 * y + x);
        CMemSliceIteratorYZ it(&img);
        EXPECT_EQ(it.GetBytesPerPixel(), 3);
        // The buffer is sized for whole pixels: 2 * 2 pixels of 3 bytes are 12. Channel 0 fills
        // the first four, for instance y = 1, z = 1 gives 10 + 3 + 2 = 15. Values of the other
        // channels start at 100, so one that slipped in would stand out.
        EXPECT_EQ(it[2], (std::vector<unsigned char>{2, 12, 5, 15, 0, 0, 0, 0, 0, 0, 0, 0})) << type->ToString();
    }
}
