// VGI volumes: blocks and case-insensitive keys, the data file beside the VGI
// file (Windows names included), the alternative and compressed data files,
// pixel types, units and spacing, and the refusals.
#include <zlib.h>

#include <cstring>
#include <fstream>

#include "FilesTestUtil.h"
#include "korlib2core/Value/CValueLong.h"
#include "wigpak_files/Formats/VgiFile.h"

namespace vgitest {

using namespace filestest;
using namespace TELV;

namespace {

// Fixes the loader name for the whole file. The result holds the document, the caught exception
// and the captured output together, so one call serves the accepting and the refusing tests alike.
StLoad Load(const std::string& path) { return LoadCapturing("VgiLoader", path); }


// Writes bytes as a gzip file of one member. Mode "wb" replaces a file of the same name, which the
// compressed case uses to put a shorter stream where the whole one was.
void WriteGz(const std::string& path, const std::string& bytes) {
    gzFile f = gzopen(path.c_str(), "wb");
    gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
    gzclose(f);
}

// n bytes with a pattern.
std::string Pattern(std::size_t n) {
    std::string bytes(n, '\0');
    // Byte 0 is 3, byte 1 is 10, byte 36 is 255 and byte 37 wraps to 6. As 7 shares no factor with
    // 256, 256 bytes in a row all differ, so voxels read from a slightly wrong offset do not
    // compare equal.
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) & 0xff);
    return bytes;
}

// Puts file1 into the block that is looked up as volume1/file1. The block name is in capitals and
// its two lines end in CR LF while the rest end in LF, so each use also covers mixed case and
// mixed line ends. file1 must come without its last line end, which is added here.
std::string Vgi(const std::string& file1, const std::string& rest = "{scene}\n[resolution]\nunit = mm\nresolution = 0.05\n") {
    return "{VOLUME1}\r\n[File1]\r\n" + file1 + "\n" + rest;
}

// 4 x 3 x 2 voxels of 16 bits, which makes 48 bytes of data. The name has a drive and backslashes,
// so a test finds vol.raw only if the loader drops the folder and looks beside the VGI file.
const char* const c_szFile16 =
    "FileFormat = raw\nName = D:\\scans\\vol.raw\nSize = 4 3 2\nDatatype = unsigned integer\nBitsPerElement = 16";

// Copies the voxels as one unbroken run of x * y * z * bytes per pixel. The depth is taken as 1
// unless the image has three dimensions, so a flat image gives its single slice.
std::string Bytes(const CImage& image) {
    const std::size_t bpp = image.Type().BytesPerPixel();
    const std::int64_t nz = image.Size().Dim() == 3 ? image.Size().z : 1;
    return std::string(reinterpret_cast<const char*>(image.Access().Ptr()),
                       static_cast<std::size_t>(image.Size().x * image.Size().y * nz) * bpp);
}

// The values start at 0, which no test expects as a spacing, so an axis that is left unset shows
// up as a mismatch.
std::vector<double> Spacing(const CImage& image) {
    double s[3] = {0, 0, 0};
    CZarnHeaderTools::GetSpacing(image, s[0], s[1], s[2]);
    return {s[0], s[1], s[2]};
}

}  // namespace

TEST(Vgi, AVolumeWithAWindowsNameLoadsFromBesideTheVgiFile) {
    telvtest::TempDir dir;
    const std::string vgi = dir.File("scan.vgi");
    telvtest::WriteFile(vgi, Vgi(c_szFile16));
    // 4 * 3 * 2 voxels of 2 bytes: exactly the 48 bytes the header asks for, with nothing to
    // spare.
    const std::string voxels = Pattern(4 * 3 * 2 * 2);
    telvtest::WriteFile(dir.File("vol.raw"), voxels);
    StLoad r = Load(vgi);
    ASSERT_TRUE(r.loaded) << r.raised.what << r.err;
    const CImage& image = *r.loaded.image;
    EXPECT_TRUE(image.Type() == IMAGE_GREY_16);
    EXPECT_EQ(image.Size().Dim(), 3);
    EXPECT_EQ(image.Size().x, 4);
    EXPECT_EQ(image.Size().z, 2);
    EXPECT_EQ(Bytes(image), voxels);
    // Comparing vectors compares the doubles exactly. The expected value is therefore written as
    // the product 0.05 * 0.001, since the literal 5e-05 may differ from it in the last bit.
    EXPECT_EQ(Spacing(image), (std::vector<double>{0.05 * 0.001, 0.05 * 0.001, 0.05 * 0.001}));
    EXPECT_EQ(r.loaded.label, "scan.vgi");
    EXPECT_EQ(Attribute(image, "FILENAME"), "scan.vgi");
    EXPECT_NE(History(image).find("VGI volume file name: scan.vgi"), std::string::npos);
    EXPECT_NE(r.out.find("VolumeGraphicsVgiLoader: Loading '" + vgi + "' ... ok\n"), std::string::npos) << r.out;
    // The report is matched as one piece, so the order of its lines and the blank after the last
    // size count too. Both file names are the same here because the name taken from the header
    // exists.
    EXPECT_NE(r.out.find("file (from VGI): " + dir.File("vol.raw") + "\nfile (used): " + dir.File("vol.raw") +
                         "\niscompressed: 0\nsize: 4 3 2 \nresolution: 5e-05 5e-05 5e-05 [m^3]\nskip: 0\nformat: raw\n"
                         "israw: 1\nisstack: 0\nisunsign: 1\nbpp : 16\ntype: IMAGE_GREY_16\n\n"),
              std::string::npos)
        << r.out;
}

TEST(Vgi, AlternativeAndCompressedDataFilesAndTheSkippedHeader) {
    telvtest::TempDir dir;
    const std::string voxels = Pattern(4 * 3 * 2 * 2);
    {
        // The data file carries the VGI file's name.
        telvtest::WriteFile(dir.File("a.vgi"), Vgi(c_szFile16));
        // No vol.raw and no vol.raw.gz lie in this directory, so the header's name leads nowhere
        // and the data must come from a.raw, named after a.vgi.
        telvtest::WriteFile(dir.File("a.raw"), voxels);
        StLoad r = Load(dir.File("a.vgi"));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_EQ(Bytes(*r.loaded.image), voxels);
        EXPECT_NE(r.out.find("file (used): " + dir.File("a.raw") + "\n"), std::string::npos);
    }
    {
        // Only vol.raw.gz: read through gzip; a short one is refused when its
        // stream ends.
        telvtest::TempDir gz;
        telvtest::WriteFile(gz.File("b.vgi"), Vgi(c_szFile16));
        // Only the .gz name exists in this fresh directory. The header still says vol.raw, so the
        // loader has to add the ending itself and report the file as compressed.
        WriteGz(gz.File("vol.raw.gz"), voxels);
        StLoad r = Load(gz.File("b.vgi"));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_EQ(Bytes(*r.loaded.image), voxels);
        EXPECT_NE(r.out.find("iscompressed: 1\n"), std::string::npos);
        // 30 of the 48 bytes in an intact gzip stream: the stream ends properly but too early. The
        // 30 in the message is the count after unpacking, not the length of the file.
        WriteGz(gz.File("vol.raw.gz"), voxels.substr(0, 30));
        StLoad cut = Load(gz.File("b.vgi"));
        EXPECT_FALSE(cut.loaded);
        EXPECT_EQ(cut.raised.what, "Compressed data file too small, should hold at least 48 bytes, but holds 30 bytes.");
    }
    {
        // skipheader 1024 at the top level; the size check asks only for the voxels.
        telvtest::TempDir skip;
        // The key stands in front of the first block, which makes it a top-level key; after
        // {VOLUME1} it would belong to that block.
        telvtest::WriteFile(skip.File("c.vgi"), "SkipHeader = 1024\n" + Vgi(c_szFile16));
        // The filler is a run of the letter h, so a loader that did not skip it would return 48
        // equal bytes and not the pattern.
        telvtest::WriteFile(skip.File("vol.raw"), std::string(1024, 'h') + voxels);
        StLoad r = Load(skip.File("c.vgi"));
        ASSERT_TRUE(r.loaded) << r.raised.what;
        EXPECT_EQ(Bytes(*r.loaded.image), voxels);
        // 1040 >= 48 passes the check, but the file ends before the voxels do.
        telvtest::WriteFile(skip.File("vol.raw"), std::string(1000, 'h') + voxels.substr(0, 40));
        StLoad shortFile = Load(skip.File("c.vgi"));
        EXPECT_FALSE(shortFile.loaded);
        // The 1072 bytes asked for are the 1024 skipped ones and the 48 of the voxels; the file
        // has 1000 + 40.
        EXPECT_EQ(shortFile.raised.what, "Data file size too small, should be at least 1072 bytes, but is 1040 bytes long.");
    }
}

TEST(Vgi, PixelTypesUnitsAndSpacing) {
    telvtest::TempDir dir;
    // One row is one VGI file. 12 bits load as 16-bit grey, and unit "units" without a resolution
    // gives a spacing of 1. The row with a [Geometry] block shows that this block wins over the
    // scene's 7 m: "2 3" in um gives 2e-6 and 3e-6, and the missing third number counts as 1,
    // hence 1e-6.
    struct StCase {
        std::string file1, rest;
        const IImage::CType* type;  // null: refused
        std::string message;
        std::vector<double> spacing;
        // Stays 3 except in the float row, whose depth of 1 makes a flat image.
        int dim = 3;
    } cases[] = {
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = unsigned integer\nBitsPerElement = 12", "{scene}\n[resolution]\nunit = units\n",
         &IMAGE_GREY_16, "", {1, 1, 1}},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = int\nBitsPerElement = 8", "{scene}\n[resolution]\nunit = um\nresolution = 5\n",
         &IMAGE_GREY_8, "", {5e-6, 5e-6, 5e-6}},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = unsigned integer\nBitsPerElement = 32",
         "{VolumePrimitive12}\n[Geometry]\nUnit = um\nResolution = 2 3\n{scene}\n[resolution]\nunit = m\nresolution = 7\n",
         &IMAGE_GREY_32, "", {2e-6, 3e-6, 1e-6}},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 1\nDatatype = float\nBitsPerElement = 32", "{scene}\n[resolution]\nunit = m\nresolution = 2.5\n",
         &IMAGE_GREY_F, "", {2.5, 2.5, 2.5}, 2},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = unsigned integer\nBitsPerElement = 24", "{scene}\n[resolution]\nunit = m\nresolution = 1\n", nullptr,
         "Unkown VGI file image format 'unsigned integer', bpp=24 found."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = float\nBitsPerElement = 64", "{scene}\n[resolution]\nunit = m\nresolution = 1\n",
         nullptr, "Format 'float' with bpp=64 not supported."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = signed integer\nBitsPerElement = 16", "{scene}\n[resolution]\nunit = m\nresolution = 1\n",
         nullptr, "Only integer data of type unsigned supported yet."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = complex\nBitsPerElement = 16", "{scene}\n[resolution]\nunit = m\nresolution = 1\n",
         nullptr, "Format 'complex' not supported yet."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = int\nBitsPerElement = 8", "{scene}\n[resolution]\nunit = cm\nresolution = 1\n",
         nullptr, "Unit 'cm' not supported yet."},
        {"FileFormat = RAW\nName = v.raw\nSize = 4 3 2\nDatatype = int\nBitsPerElement = 8", "", nullptr,
         "unsupported file format 'RAW'.\nReason: Only format 'raw' supported yet."},
        {"FileFormat = raw\nName = v.raw\nSize = 4\nDatatype = int\nBitsPerElement = 8", "", nullptr,
         "File key 'volume1/file1/size' has improper type."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = int", "{scene}\n[resolution]\nunit = m\nresolution = 1\n", nullptr,
         "File key 'volume1/file1/bitsperelement' not found."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = int\nBitsPerElement = 8", "", nullptr,
         "File key 'scene/resolution/unit' not found."},
        {"FileFormat = raw\nName = v.raw\nSize = 400 3 2\nDatatype = int\nBitsPerElement = 8", "{scene}\n[resolution]\nunit = m\nresolution = 1\n",
         nullptr, "Data file size too small, should be at least 2400 bytes, but is 96 bytes long."},
        {"FileFormat = raw\nName = v.raw\nSize = 4 3 2\nDatatype = int\nBitsPerElement = 8", "{scene}\n[resolution]\nunit = m\nresolution = 1\n",
         nullptr, "negative skipheader -5."},
    };
    // 96 bytes serve every row: the 32-bit volume needs all of them, smaller volumes read only the
    // front, and the row with 400 voxels a line needs 2400 and is refused.
    telvtest::WriteFile(dir.File("v.raw"), Pattern(4 * 3 * 2 * 4));
    int n = 0;
    for (const StCase& c : cases) {
        const std::string vgi = dir.File("case" + std::to_string(n++) + ".vgi");
        // The negative skipheader is not part of the row's own text. It is added for the one row
        // whose message says "negative", and in front of the blocks so that it is a top-level key.
        telvtest::WriteFile(vgi, (c.message.find("negative") != std::string::npos ? "skipheader = -5\n" : "") + Vgi(c.file1, c.rest));
        StLoad r = Load(vgi);
        if (c.type == nullptr) {
            EXPECT_FALSE(r.loaded) << vgi;
            // Only a part is compared, since some causes come wrapped in a longer message that
            // holds the path.
            EXPECT_NE(r.raised.what.find(c.message), std::string::npos) << r.raised.what << " / " << c.message;
            // This beginning fits both names an exception can carry here, VolumeGraphicsVgiFile
            // and VolumeGraphicsVgiLoader, so it does not matter which of the two refuses the row.
            EXPECT_NE(r.err.find("Exception: VolumeGraphicsVgi"), std::string::npos) << r.err;
            EXPECT_NE(r.out.find("... failed\n"), std::string::npos);
            continue;
        }
        ASSERT_TRUE(r.loaded) << c.file1 << ": " << r.raised.what;
        EXPECT_TRUE(r.loaded.image->Type() == *c.type) << c.file1;
        EXPECT_EQ(r.loaded.image->Size().Dim(), c.dim) << c.file1;
        const std::vector<double> s = Spacing(*r.loaded.image);
        // Only the axes the image has are compared. A flat image's third spacing is left out
        // although the row lists one.
        for (int a = 0; a < c.dim; ++a) EXPECT_DOUBLE_EQ(s[a], c.spacing[a]) << c.file1 << " axis " << a;
        // Float volumes must also carry their value range in the meta data; the integer rows are
        // not asked for it.
        if (*c.type == IMAGE_GREY_F) {
            CValueVector range;
            EXPECT_TRUE(CZarnHeaderTools::GetMetaInfo(*r.loaded.image, CZarnHeaderTools::c_sMetaMinMax.c_str(), range));
        }
    }
}

TEST(Vgi, MissingFilesLongLinesAndTextThatIsNoVgiFile) {
    telvtest::TempDir dir;
    {
        telvtest::WriteFile(dir.File("m.vgi"), Vgi(c_szFile16));
        StLoad r = Load(dir.File("m.vgi"));
        // d is the header's name moved beside the VGI file, a is the VGI file's own name with the
        // extension of d. The message lists each of them plain and then with .gz.
        const std::string d = dir.File("vol.raw"), a = dir.File("m.raw");
        EXPECT_EQ(r.raised.function, "VolumeGraphicsVgiLoader");
        EXPECT_EQ(r.raised.what, "Error while loading VGI file '" + dir.File("m.vgi") + "'.\nReason: File does not exists:\n neither '" +
                                     d + "'\n nor '" + d + ".gz'\n nor '" + a + "'\n nor '" + a + ".gz'.");
    }
    {
        // Builds the reader without the loader around it, so the exception carries the reader's
        // name and its message comes unwrapped.
        const Raised r = Catch([&] { VolumeGraphicsVgiFile v(dir.File("none.vgi")); });
        EXPECT_EQ(r.function, "VolumeGraphicsVgiFile");
        EXPECT_EQ(r.what, "Error while opening VGI file '" + dir.File("none.vgi") + "', file not existant?");
        // The length 5 is needed because the text holds a zero byte; without it the string would
        // end after three characters. The last text has blocks but not a single key, and is
        // refused like the empty one.
        for (const std::string& text : {std::string(), std::string("\x01\x02\x03\x00\xff", 5), std::string("{a}\n{b}\n")}) {
            telvtest::WriteFile(dir.File("bad.vgi"), text);
            const Raised bad = Catch([&] { VolumeGraphicsVgiFile v(dir.File("bad.vgi")); });
            EXPECT_EQ(bad.what, "Error while opening '" + dir.File("bad.vgi") + "' -- not a valid VGI file?");
        }
    }
    {
        // A line of 1024 or more characters ends the reading: the scene block
        // after it is never read.
        telvtest::WriteFile(dir.File("vol.raw"), Pattern(48));
        // The comment line is 2 + 1100 characters long. Reading stops there without a complaint of
        // its own, so the loss shows only later, as a missing scene key.
        telvtest::WriteFile(dir.File("long.vgi"), Vgi(c_szFile16, "# " + std::string(1100, 'x') + "\n{scene}\n[resolution]\nunit = mm\nresolution = 1\n"));
        StLoad r = Load(dir.File("long.vgi"));
        EXPECT_NE(r.raised.what.find("File key 'scene/resolution/unit' not found."), std::string::npos) << r.raised.what;
        // The same file with a comment line of 1002 characters, below the limit: the scene block
        // behind it is read and the volume loads.
        telvtest::WriteFile(dir.File("fits.vgi"), Vgi(c_szFile16, "# " + std::string(1000, 'x') + "\n{scene}\n[resolution]\nunit = mm\nresolution = 1\n"));
        EXPECT_TRUE(Load(dir.File("fits.vgi")).loaded);
    }
    {
        // Keys are found whatever their case; a second volume marks a stack.
        telvtest::WriteFile(dir.File("k.vgi"), Vgi(c_szFile16) + "{Volume2}\n[FILE1]\nname = x\n");
        VolumeGraphicsVgiFile v(dir.File("k.vgi"));
        EXPECT_TRUE(v.IsRaw());
        EXPECT_TRUE(v.IsStack());
        // Written as {Volume2} and [FILE1], asked for in small letters. The block needs no
        // complete file entry to count as a second volume.
        EXPECT_EQ(v.Tree().RequireString("volume2/file1/name"), "x");
        EXPECT_EQ(v.DataFileName(), dir.File("vol.raw"));
    }
}

TEST(Vgi, ThePathParameterStaysWhenItIsNoString) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("p.vgi"), Vgi(c_szFile16));
    telvtest::WriteFile(dir.File("vol.raw"), Pattern(48));
    std::unique_ptr<CPluginBase> loader = Create("VgiLoader");
    ASSERT_TRUE(loader);
    loader->UpdateParameters(Params(dir.File("p.vgi")));
    CValueMap other;
    // Puts a number where the path was. The loader has to pass over the entry and neither fail nor
    // forget the path of the first update.
    other.SetEntry(CValue_Path("parameters/filepath"), new CValueLong(1));
    loader->UpdateParameters(other);
    CValueMap result;
    testing::internal::CaptureStdout();
    loader->GetData(result);
    // The text is dropped, but the call is needed: it ends the capture, and a second one cannot
    // start while this one is open.
    testing::internal::GetCapturedStdout();
    Loaded loaded = TakeAdded(result);
    // A document can only come from p.vgi, so loading proves that the first path is still in
    // place.
    EXPECT_TRUE(loaded);
}

TEST(Vgi, WithoutAStoredNameOnlyTheAlternativeNameIsLookedFor) {
    telvtest::TempDir dir;
    // There is no Name key, so neither a stored name nor an extension for the data file is known.
    telvtest::WriteFile(dir.File("n.vgi"), Vgi("FileFormat = raw\nSize = 4 3 2\nDatatype = int\nBitsPerElement = 8"));
    StLoad missing = Load(dir.File("n.vgi"));
    EXPECT_NE(missing.raised.what.find("File does not exists"), std::string::npos) << missing.raised.what;
    telvtest::WriteFile(dir.File("n."), Pattern(24));  // the alternative name: the VGI name with the data file's (empty) extension
    StLoad r = Load(dir.File("n.vgi"));
    ASSERT_TRUE(r.loaded) << r.raised.what;
    // 4 * 3 * 2 voxels of 8 bits take all 24 bytes of the file.
    EXPECT_EQ(Bytes(*r.loaded.image), Pattern(24));
}

}  // namespace vgitest
