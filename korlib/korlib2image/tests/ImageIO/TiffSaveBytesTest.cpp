// The TIFF saver's files, byte for byte, against the same volume written
// through libtiff's scan-line writer with the same fields: every writable
// pixel type, one strip and many strips per page (strip byte counts stored
// as SHORT or LONG), widths and rows per strip beyond 16 bits, pages of an
// odd number of bytes (the directory after them starts on an even offset),
// each kind of attribute (resolution rationals, descriptions stored in the
// entry or after the directory, values libtiff refuses), and images whose
// rows or pixels are not packed.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/TestUtil.h"

using namespace TELV;
using formattest::CountDifferences;
using formattest::ExtentOf;
using formattest::SampleAt;
using telvtest::ReadFile;
using telvtest::TempDir;

namespace {

// The volume through libtiff: per page the fields the saver documents, rows
// per strip as libtiff's default for a request of one row's byte count, and
// every row through TIFFWriteScanline.
void WriteWithLibtiff(const std::string& path, const CImage& img) {
    const IImage::CType& t = img.Type();
    const bool rgb = t.ColorChannels() == 3;
    const std::uint16_t bits = static_cast<std::uint16_t>(8 * t.BytesPerChannel());
    const std::uint16_t format = t.CppTypeInfo() == typeid(float) ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT;
    const formattest::StExtent e = ExtentOf(img);
    const std::int64_t rowBytes = e.w * t.ColorChannels() * t.BytesPerChannel();

    double sx = 0, sy = 0, sz = 0;
    const bool spacing = CZarnHeaderTools::GetSpacing(img, sx, sy, sz);
    std::string description;
    const bool described =
        CZarnHeaderTools::GetDescription(img, description) && !description.empty() && description[0] != 0;

    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    std::unique_ptr<const IImage::IAccess> a(img.CreateAccess(true));
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes));
    for (std::int64_t z = 0; z < e.d; ++z) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(e.w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(e.h));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, static_cast<std::uint16_t>(t.ColorChannels()));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, rgb ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, format);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, static_cast<std::uint32_t>(rowBytes)));
        if (spacing) {
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(sx * 100.0));
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(sy * 100.0));
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, static_cast<std::uint16_t>(RESUNIT_CENTIMETER));
        }
        if (described) TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
        for (std::int64_t y = 0; y < e.h; ++y) {
            size_t n = 0;
            for (std::int64_t x = 0; x < e.w; ++x)
                for (int k = 0; k < t.ColorChannels(); ++k) {
                    std::memcpy(row.data() + n, SampleAt(*a, k, x, y, z), static_cast<size_t>(t.BytesPerChannel()));
                    n += static_cast<size_t>(t.BytesPerChannel());
                }
            ASSERT_EQ(TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0), 1);
        }
        ASSERT_EQ(TIFFWriteDirectory(tif), 1);
    }
    TIFFClose(tif);
}

struct StAttributes {
    const char* name;
    double sx, sy;  // 0: no spacing
    const char* description;
};

}  // namespace

TEST(TiffSaveBytes, FilesEqualThoseOfLibtiffsScanlineWriter) {
    struct Case {
        const char* name;
        const IImage::CType* type;
        CSize size, stride;
    };
    const Case cases[] = {
        {"grey 8 line", &IMAGE_GREY_8, CSize(7), CSize(0, 0, 0)},
        {"grey 8 image", &IMAGE_GREY_8, CSize(37, 23), CSize(0, 0, 0)},
        {"grey 16 volume", &IMAGE_GREY_16, CSize(64, 48, 3), CSize(0, 0, 0)},
        {"grey 32 volume", &IMAGE_GREY_32, CSize(9, 7, 2), CSize(0, 0, 0)},
        {"float volume", &IMAGE_GREY_F, CSize(11, 5, 2), CSize(0, 0, 0)},
        {"interleaved RGB volume", &IMAGE_RGB_8I, CSize(10, 6, 2), CSize(0, 0, 0)},
        {"planar RGB volume", &IMAGE_RGB_8, CSize(10, 6, 3), CSize(0, 0, 0)},
        {"pages of an odd number of bytes", &IMAGE_GREY_8, CSize(5, 3, 4), CSize(0, 0, 0)},
        {"many strips, short byte counts", &IMAGE_GREY_8, CSize(5, 3000, 2), CSize(0, 0, 0)},
        {"many strips, long byte counts", &IMAGE_GREY_8, CSize(300, 700, 2), CSize(0, 0, 0)},
        {"many strips of RGB", &IMAGE_RGB_8I, CSize(3, 40, 2), CSize(0, 0, 0)},
        {"width beyond 16 bits", &IMAGE_GREY_8, CSize(70001, 2, 2), CSize(0, 0, 0)},
        {"padded rows", &IMAGE_GREY_16, CSize(9, 7, 2), CSize(2, 24, 24 * 7)},
        {"padded pixels", &IMAGE_GREY_16, CSize(9, 7, 2), CSize(4, 36, 36 * 7)},
        {"padded tall narrow", &IMAGE_GREY_8, CSize(4, 900), CSize(1, 6)},
    };
    const StAttributes attributes[] = {
        {"none", 0, 0, nullptr},
        {"spacing", 1e-6, 2.5e-6, nullptr},
        {"description in the entry", 0, 0, "abc"},
        {"description of four characters", 0, 0, "abcd"},
        {"spacing and a long description", 0.37, 1234.5, "a description of some length\nwith two lines"},
        {"negative and zero spacing", -2.0, 0.0, "x"},
        {"huge and tiny spacing", 1e30, 1e-40, nullptr},
        {"whole-number spacing", 3.0, 70000.0, nullptr},
        {"spacing beyond a float", 1e37, 1e-300, nullptr},
    };
    TempDir dir;
    int compared = 0;
    for (const Case& c : cases) {
        for (const StAttributes& at : attributes) {
            // Every attribute kind on a few layouts; the others without.
            if (at.description != nullptr || at.sx != 0) {
                const std::string n = c.name;
                if (n != "grey 16 volume" && n != "planar RGB volume" && n != "pages of an odd number of bytes" &&
                    n != "many strips, short byte counts" && n != "many strips, long byte counts")
                    continue;
            }
            SCOPED_TRACE(std::string(c.name) + ", " + at.name);
            CImage img(*c.type, c.size, c.stride);
            formattest::Fill(img, 31);
            if (at.sx != 0 || at.sy != 0) CZarnHeaderTools::SetSpacing(img, at.sx, at.sy, 1.0);
            if (at.description != nullptr) CZarnHeaderTools::SetDescription(img, at.description);
            const std::string ours = dir.File("ours.tif"), theirs = dir.File("theirs.tif");
            CImageIO::SaveTif(ours.c_str(), img);
            WriteWithLibtiff(theirs, img);
            const std::string a = ReadFile(ours), b = ReadFile(theirs);
            ASSERT_EQ(a.size(), b.size());
            size_t first = 0;
            while (first < a.size() && a[first] == b[first]) ++first;
            EXPECT_EQ(first, a.size()) << "first differing byte";
            std::unique_ptr<CImage> back(CImageIO::LoadTif(ours.c_str()));
            EXPECT_EQ(CountDifferences(*back, img), 0);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 15 + 5 * 8);
}

// A classic TIFF file ends below 4 GiB: a volume beyond is refused before
// the file is made, with the message of the strip (or the directory) that
// would have crossed the limit, and an existing file stays. The images are
// never touched, so their memory is only reserved.
TEST(TiffSaveBytes, VolumesBeyondFourGibibytesAreRefusedBeforeWriting) {
    struct Case {
        const char* name;
        CSize size;
        telvtest::ExpectEx expected;
    };
    const Case cases[] = {
        // Strips of 1000 rows of 1000 bytes after the 8-byte header: strip
        // 4294 reaches beyond; its last row is row 4295000.
        {"a strip inside the first page", CSize(1000, 4300000),
         {telvtest::ExKind::Generic, "Unable to write TIFF scanline at y=4295000", "TELV::Impl::WriteTiffImage"}},
        // One strip per page: the third page's strip goes out with its
        // directory.
        {"the last strip of a page", CSize(65536, 24000, 3),
         {telvtest::ExKind::Io, "Unable to write the TIFF directory!", "TELV::CImageIO::SaveTif"}},
    };
    TempDir dir;
    const std::string path = dir.File("big.tif");
    CImage small(IMAGE_GREY_8, CSize(4, 4));
    formattest::Fill(small, 3);
    CImageIO::SaveTif(path.c_str(), small);
    const std::string before = ReadFile(path);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CImage> big;
        try {
            big = std::make_unique<CImage>(IMAGE_GREY_8, c.size);
        } catch (const std::bad_alloc&) {
            GTEST_SKIP() << "no room to reserve the image";
        }
        EXPECT_TRUE(telvtest::Raises([&] { CImageIO::SaveTif(path.c_str(), *big); }, c.expected));
        EXPECT_EQ(ReadFile(path), before);
        EXPECT_EQ(telvtest::NamesIn(dir.Path()), std::vector<std::string>{"big.tif"});
    }
}
