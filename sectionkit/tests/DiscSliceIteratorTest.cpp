// Disc iterators: PEXA volumes read slice by slice (against numpy and against
// the in-memory iterators of the loaded volume), the refusals of what they
// cannot read, and the list of 2-D image files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <memory>

#include "FixtureUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CDiscSliceIterator.h"
#include "sectionkit/CSliceIterator.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace SectionKit;
using TELV::CImage;
using TELV::CSize;

namespace {

// Builds small PEXA volumes in a temporary folder, or takes them from fixtures, and compares what
// the disc iterators read with slices known beforehand. Disc picks an iterator by the axis the
// slices are stacked along, and WritePexa puts the format line in front of a header and a body. A
// body from Counting gives each byte its own offset as value, so an expected slice reads as a list
// of positions in the body. Later tests turn to refused files, a file cut while it is open, and a
// list of pictures served as slices.
std::unique_ptr<CSliceIterator> Disc(char axis, const std::string& file) {
    switch (axis) {
        case 'Z': return std::make_unique<CDiscSliceIteratorXY>(file.c_str());
        case 'Y': return std::make_unique<CDiscSliceIteratorXZ>(file.c_str());
        default: return std::make_unique<CDiscSliceIteratorYZ>(file.c_str());
    }
}

// A PEXA file with the given header lines and body bytes.
std::string WritePexa(const telvtest::TempDir& dir, const std::string& name, const std::string& header,
                      const std::string& body) {
    const std::string path = dir.File(name);
    // The header must bring its own line ends, the last one included: the body follows it
    // directly, and its first byte is the first voxel.
    telvtest::WriteFile(path, "Xelo, Version 2.0, TELV::ImageFormatPexa3d\n" + header + body);
    return path;
}

std::string Counting(size_t n) {
    std::string s(n, '\0');
    // Values repeat from byte 256 on; the bodies made here stay far below that, so a value names
    // one offset.
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i);
    return s;
}

}  // namespace

// Every slice of non-cubic files of every pixel type equals the numpy slice
// of the body read as a[x, y, z] with the size line "Nx Ny Nz", and the
// slice the in-memory iterator cuts from the loaded volume.
TEST(DiscSliceIterator, SlicesEqualNumpyAndTheLoadedVolume) {
    SK_REQUIRE_NUMPY();
    const std::string dir = sktest::Fixtures("pexa");
    ASSERT_FALSE(dir.empty());
    const auto rows = sktest::Manifest(dir);
    // Pins the number of files, so that an empty or shortened manifest can't let the loop pass
    // without comparing anything.
    ASSERT_EQ(rows.size(), 8u);
    for (const auto& row : rows) {
        const std::string& name = row[0];
        SCOPED_TRACE(name);
        const std::string file = dir + "/" + name + ".pexa";
        const std::int64_t nx = std::stoll(row[2]), ny = std::stoll(row[3]), nz = std::stoll(row[4]);
        std::unique_ptr<CImage> loaded(TELV::CImageIO::Load(file.c_str()));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(loaded->Size(), CSize(nx, ny, nz));
        for (const auto& o : sktest::Orientations(nx, ny, nz)) {
            auto disc = Disc(o.axis, file);
            auto mem = sktest::MemIterator(o.axis, loaded.get());
            // Stops here on a wrong count, since the slice loop below runs up to disc->Size() and
            // indexes the in-memory iterator and the fixtures with it.
            ASSERT_EQ(disc->Size(), o.count) << o.plane;
            EXPECT_EQ(disc->SliceDims(), CSize(o.width, o.height)) << o.plane;
            EXPECT_EQ(disc->SliceSize(), std::uint64_t(o.width * o.height));
            EXPECT_EQ(std::string(disc->Plane()), o.plane);
            EXPECT_EQ(disc->GetAxis(), o.axis);
            // The pixel type of the file is known (the viewer needs it).
            ASSERT_TRUE(disc->HasType());
            EXPECT_EQ(disc->GetType(), sktest::TypeOfCode(row[1]));
            EXPECT_EQ(disc->GetBytesPerPixel(), sktest::TypeOfCode(row[1]).BytesPerPixel());
            EXPECT_EQ(disc->GetPositionPtr(0), nullptr);
            for (unsigned k = 0; k < disc->Size(); ++k) {
                const auto expected = sktest::SliceBytes(dir, name, o.plane, k);
                // Indexing moves the iterator and reads the slice. The position checked below must
                // follow the index.
                ASSERT_EQ((*disc)[k], expected) << o.plane << " slice " << k;
                ASSERT_EQ((*mem)[k], expected) << o.plane << " slice " << k << " (in memory)";
                EXPECT_EQ(disc->GetPosition(), k);
            }
        }
    }
}

// The size line "4 3 2" after the format line and two '#' lines: the file's
// own reading (x first) gives Nx = 4, Ny = 3, Nz = 2.
TEST(DiscSliceIterator, SizeLineAndOffsets) {
    telvtest::TempDir dir;
    const std::string header = "# CREATOR: test\n# TYPE: GREY_8\n4 3 2\n";
    const std::string file = WritePexa(dir, "v.pexa", header, Counting(24));
    // The body starts right after the format line and the header, both counted with their line
    // ends.
    const std::uint64_t offset = std::string("Xelo, Version 2.0, TELV::ImageFormatPexa3d\n").size() + header.size();
    struct {
        char axis;
        unsigned slices;
        std::uint64_t pixels;
    } const table[] = {{'Z', 2, 12}, {'Y', 3, 8}, {'X', 4, 6}};
    // For 4 x 3 x 2 voxels, Z gives 2 slices of 4 * 3 pixels, Y gives 3 of 4 * 2 and X gives 4 of
    // 3 * 2. Slices times pixels is 24 in each row.
    for (const auto& r : table) {
        auto it = Disc(r.axis, file);
        EXPECT_EQ(it->Size(), r.slices);
        EXPECT_EQ(it->SliceSize(), r.pixels);
        EXPECT_EQ(dynamic_cast<CDiscSliceIteratorBase&>(*it).DataOffset(), offset);
    }
    // Slice 1 of the YZ iterator is the 6 bytes from offset + 6 on; XZ slice
    // 2 takes z-runs 2, 5, 8, 11; XY slice 1 every second byte from 1.
    CDiscSliceIteratorYZ yz(file.c_str());
    // In the body z runs fastest, then y, then x, so voxel (x, y, z) has the value z + 2 * (y + 3
    // * x). Here x = 1 gives 6 to 11, one unbroken run.
    EXPECT_EQ(yz[1], (std::vector<unsigned char>{6, 7, 8, 9, 10, 11}));
    CDiscSliceIteratorXZ xz(file.c_str());
    // With y = 2 the runs start at 4 + 6 * x, that is 4, 10, 16 and 22, and each holds the two
    // voxels z = 0 and z = 1.
    EXPECT_EQ(xz[2], (std::vector<unsigned char>{4, 5, 10, 11, 16, 17, 22, 23}));
    CDiscSliceIteratorXY xy(file.c_str());
    EXPECT_EQ(xy[1], (std::vector<unsigned char>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23}));
    // A display filter that triples the buffer in place does not disturb the
    // next slice.
    for (CSliceIterator* it : std::initializer_list<CSliceIterator*>{&yz, &xz, &xy}) {
        CChangeColorTableFilter grey(0, 1);
        // The filter gets a reference to the iterator's own buffer and makes three bytes of each
        // pixel. The next index has to bring the buffer back to SliceSize() bytes.
        grey.ApplyFilter((*it)[0], 1);
        EXPECT_EQ((*it)->size(), 3 * it->SliceSize());
        EXPECT_EQ((*it)[1].size(), it->SliceSize());
    }
    // Compares the contents too: the size check in the loop would not notice grey bytes left over
    // from the filter.
    EXPECT_EQ(yz[1], (std::vector<unsigned char>{6, 7, 8, 9, 10, 11}));
    // Index 0 reads plane 0 (not the last plane, not a failure).
    EXPECT_EQ(xy[0][0], 0);

    // The diagnostic lines on standard output.
    testing::internal::CaptureStdout();
    {
        // The iterator lives and dies inside the capture, so whatever its constructor, the read or
        // its destructor prints is part of the text compared below, which must match exactly.
        CDiscSliceIteratorYZ diag(file.c_str());
        diag[3];
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Slice 3 of the YZ iterator starts 3 * 6 = 18 bytes into the body.
    const std::string pos = std::to_string(offset + 18);
    EXPECT_EQ(out, "BPP: 1\nImageDims: 4\t3\t2\nOffset: " + std::to_string(offset) +
                       "\nIndex: 3\tMaxSlice: 4\nPos: " + pos + "\n");
}

TEST(DiscSliceIterator, Failures) {
    telvtest::TempDir dir;
    const std::string file = WritePexa(dir, "v.pexa", "# TYPE: GREY_8\n4 3 2\n", Counting(24));
    const std::string mono = WritePexa(dir, "m.pexa", "# TYPE: MONO\n4 3 2\n", "2\n24\n");
    // GREY_16 needs 4 * 3 * 2 * 2 = 48 bytes, so this body is one byte short.
    const std::string shortFile = WritePexa(dir, "s.pexa", "# TYPE: GREY_16\n4 3 2\n", Counting(47));
    const std::string notPexa = dir.File("n.pexa");
    telvtest::WriteFile(notPexa, "P5\n4 3\n255\n" + Counting(12));
    const std::string gz = dir.File("g.pexa.gz");
    // The length 4 is given because the literal ends in a zero byte, at which a plain conversion
    // from a C string would stop.
    telvtest::WriteFile(gz, std::string("\x1f\x8b\x08\x00", 4) + Counting(40));
    // An extent of 0 announces an empty body, and the body is empty. The file is therefore not too
    // short, and the refusal has to come from the extent itself.
    const std::string zero = WritePexa(dir, "z.pexa", "# TYPE: GREY_8\n0 3 2\n", "");
    const std::string badType = WritePexa(dir, "t.pexa", "# TYPE: 17\n4 3 2\n", Counting(24));
    using telvtest::ExKind;
    // The bounds rows use the first index past the end: 3 for XZ, 4 for YZ and 2 for XY.
    telvtest::ExpectExceptionTable({
        {"missing file", [&] { CDiscSliceIteratorXZ it(dir.File("none.pexa").c_str()); },
         {ExKind::Generic, "Can't open File", "CDiscSliceIteratorXZ::CDiscSliceIteratorXZ"}},
        {"null name", [&] { CDiscSliceIteratorYZ it(nullptr); },
         {ExKind::Generic, "Can't open File", "CDiscSliceIteratorYZ::CDiscSliceIteratorYZ"}},
        {"a folder", [&] { CDiscSliceIteratorXY it(dir.Path().c_str()); },
         {ExKind::Generic, "Can't open File", "CDiscSliceIteratorXY::CDiscSliceIteratorXY"}},
        {"XY clone", [&] { CDiscSliceIteratorXY it(file.c_str()); delete it.Clone(); },
         {ExKind::Generic, "Cannot clone a disc iterator", "CDiscSliceIteratorXY::Clone"}},
        {"XZ clone", [&] { CDiscSliceIteratorXZ it(file.c_str()); delete it.Clone(); },
         {ExKind::Generic, "Cannot clone a disc iterator", "CDiscSliceIteratorXZ::Clone"}},
        {"YZ clone", [&] { CDiscSliceIteratorYZ it(file.c_str()); delete it.Clone(); },
         {ExKind::Generic, "Cannot clone a disc iterator", "CDiscSliceIteratorYZ::Clone"}},
        {"XZ bounds", [&] { CDiscSliceIteratorXZ it(file.c_str()); it[3]; },
         {ExKind::Generic, "Out of bounds!", "CMemSliceIteratorXZ::Slice"}},
        {"YZ bounds", [&] { CDiscSliceIteratorYZ it(file.c_str()); it[4]; },
         {ExKind::Generic, "Out of bounds!", "CMemSliceIteratorYZ::Slice"}},
        {"XY bounds", [&] { CDiscSliceIteratorXY it(file.c_str()); it[2]; },
         {ExKind::Generic, "Out of bounds!", "CDiscliceIteratorXY::Slice"}},
        {"run-length body", [&] { CDiscSliceIteratorXY it(mono.c_str()); },
         {ExKind::Generic,
          "Run-length encoded (MONO) PEXA files can't be read slice by slice; load the volume instead"}},
        {"body shorter than the header says", [&] { CDiscSliceIteratorYZ it(shortFile.c_str()); },
         {ExKind::Generic, "The file holds less data than its header announces"}},
        {"not a PEXA file", [&] { CDiscSliceIteratorXZ it(notPexa.c_str()); },
         {ExKind::Generic, "Can't read the PEXA header\nNot a PEXA volume file"}},
        {"gzip file", [&] { CDiscSliceIteratorXZ it(gz.c_str()); },
         {ExKind::Generic, "Can't read the PEXA header\nNot a PEXA volume file"}},
        {"zero extent", [&] { CDiscSliceIteratorXY it(zero.c_str()); },
         {ExKind::Generic, "Invalid volume size in the PEXA header"}},
        {"unknown type", [&] { CDiscSliceIteratorXY it(badType.c_str()); },
         {ExKind::Generic, "Unsupported PEXA pixel type"}},
    });
    // A failed Slice keeps the rejected index as the position.
    CDiscSliceIteratorXZ it(file.c_str());
    EXPECT_THROW(it[5], TELV::CException);
    // The position is taken over before the index is checked, so a caller that catches the
    // exception finds 5 here although the volume has 3 XZ slices.
    EXPECT_EQ(it.GetPosition(), 5u);
}

// A file that shrinks after the iterator was opened: every orientation
// reports the short read and leaves no pixels of an earlier slice behind.
TEST(DiscSliceIterator, TruncatedWhileOpenReportsShortReads) {
    telvtest::TempDir dir;
    // No body byte is 0, so pixels left from an earlier slice would stand out in the check for
    // zeros at the end.
    std::string body(24, '\x7f');
    const std::string file = WritePexa(dir, "v.pexa", "# TYPE: GREY_8\n4 3 2\n", body);
    // All three are opened while the file is whole, because the constructor refuses a body that is
    // too short. The first reads then fill each buffer with non-zero pixels.
    CDiscSliceIteratorXY xy(file.c_str());
    CDiscSliceIteratorXZ xz(file.c_str());
    CDiscSliceIteratorYZ yz(file.c_str());
    xy[0];
    xz[0];
    yz[0];
    // Leaves body bytes 0 to 16. YZ slice 3 (bytes 18 to 23) is gone entirely, while XY slice 1
    // and XZ slice 2 still find their first bytes and fail from byte 17 on.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) - 7);
    struct {
        CSliceIterator* it;
        unsigned index;
        const char* function;
    } const cases[] = {{&xy, 1, "CDiscSliceIteratorXY::Slice"},
                       {&xz, 2, "CDiscSliceIteratorXZ::Slice"},
                       {&yz, 3, "CDiscSliceIteratorYZ::Slice"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        EXPECT_TRUE(telvtest::Raises([&] { (*c.it)[c.index]; },
                                     {telvtest::ExKind::Generic, "Filestream failed", c.function}));
        // Dereferencing the iterator gives its buffer without a new read. Even the bytes that
        // could still be read before the failure must not remain in it.
        for (unsigned char b : **c.it) ASSERT_EQ(b, 0);
    }
}

TEST(DiscImage2dIterator, FilesAsSlices) {
    telvtest::TempDir dir;
    // Three 16-bit pictures of 5 x 3 pixels with known values.
    std::list<std::string> names;
    for (int k = 0; k < 3; ++k) {
        CImage img(TELV::IMAGE_GREY_16, CSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // The value spells out its place: 2012 is file 2, row 1, column 2.
                const std::uint16_t v = static_cast<std::uint16_t>(1000 * k + 10 * y + x);
                // The row offset comes from the image's stride in bytes, not from 5 * 2, so the
                // code also holds if rows are padded.
                std::memcpy(img.Buffer().Ptr() + 2 * x + img.Stride().y * y, &v, 2);
            }
        names.push_back(dir.File("p" + std::to_string(k) + ".pgm"));
        TELV::CImageIO::Save(names.back().c_str(), img);
    }
    CDiscImage2dIterator it(names);
    EXPECT_EQ(it.Size(), 3u);
    EXPECT_EQ(std::string(it.Plane()), "XY");
    EXPECT_EQ(it.SliceDims(), CSize(5, 3));
    EXPECT_EQ(it.GetBytesPerPixel(), 2);
    EXPECT_EQ(it.GetType(), TELV::IMAGE_GREY_16);
    const auto& s = it[2];
    // 5 * 3 pixels of 2 bytes. The check has to stop the test, as the copy below reads 30 bytes
    // from the slice.
    ASSERT_EQ(s.size(), 30u);
    std::vector<std::uint16_t> v(15);
    std::memcpy(v.data(), s.data(), 30);
    EXPECT_EQ(v[0], 2000);
    EXPECT_EQ(v[4], 2004);   // row y = 0, column x = 4
    EXPECT_EQ(v[7], 2012);   // row y = 1, column x = 2
    // Indexing loads picture 2 but leaves the position at 0, unlike the PEXA iterators, whose
    // position follows the index.
    EXPECT_EQ(it.LoadedIndex(), 2u);
    EXPECT_EQ(it.GetPosition(), 0u);

    CDiscImage2dIterator copy(it);
    // A copy has an image of its own with equal pixels. The same holds for Clone, which the PEXA
    // iterators refuse.
    EXPECT_NE(copy.GetImagePtr(), it.GetImagePtr());
    EXPECT_EQ(*copy, *it);
    std::unique_ptr<CSliceIterator> clone(it.Clone());
    EXPECT_EQ(*(*clone), *it);
    EXPECT_NE(clone->GetImagePtr(), it.GetImagePtr());

    using telvtest::ExKind;
    telvtest::ExpectExceptionTable({
        {"empty list", [] { CDiscImage2dIterator e(std::list<std::string>{}); },
         {ExKind::Generic, "empty file list", "CDiscImage2dIterator::CTor()"}},
        {"index 3 of 3", [&] { it[3]; },
         {ExKind::Generic, "out of bounds -- wrong image index", "CDiscImage2dIterator::Slice()"}},
    });
    std::list<std::string> bad = names;
    bad.push_back(dir.File("missing.pgm"));
    // Built outside Capture, so a missing fourth file must not make the constructor throw. The
    // error is due when slice 3 is asked for.
    CDiscImage2dIterator withMissing(bad);
    EXPECT_TRUE(telvtest::Capture([&] { withMissing[3]; }).family);
}
