// The header walks before FreeImage's readers, fed the second forms of each
// format (SecondFormFixtures.h): each whole file loads, the walk counts the
// bytes its reader reads, and each cut or shortened copy is refused for the
// one cause its bytes call for (and each copy on the other side of a
// boundary loads).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "korlib2image/ImageIO/FreeImageHeaders.h"
#include "../LoadInChild.h"
#include "SecondFormFixtures.h"
#include "telvtest/TestUtil.h"

namespace {

using secondform::StFixture;

// The load's refusal of a file shorter than what the walk counts, and of a
// damaged one; "%1" stands for the path.
std::string Short(const std::string& what, std::uint64_t needed, std::uint64_t holds) {
    return "The image size in the header exceeds the data in the file! (" + what + ": " + std::to_string(needed) +
           " bytes needed, the file holds " + std::to_string(holds) + ")";
}
std::string Corrupt(const std::string& cause) {
    return "Could not load image: '%1'. Possible data corruption." + (cause.empty() ? "" : " (" + cause + ")");
}
const std::string c_cutRuns = "the file ends inside the run-length pixels";

std::string Cut(const StFixture& f, std::uint64_t n) { return f.bytes.substr(0, static_cast<std::size_t>(n)); }

struct StRow {
    StFixture whole;
    // Copies of it (cut, or with a field changed) and the load's answer to
    // each: a refusal, or "loaded W x H".
    std::vector<std::pair<std::string, std::string>> refused;
};

std::vector<StRow> Rows() {
    using namespace secondform;
    std::vector<StRow> rows;

    // EXR, 16 lines a chunk: two chunks, the second of the 17th line. Its
    // offset table holds two entries of 8 bytes; an offset into the table's
    // second entry is refused, as is a cut inside that entry or inside the
    // last chunk.
    {
        const StExr e = ExrScanLines(2, 17, 3);
        const StFixture f = ExrSixteenLinesAChunk();
        std::string intoTable = f.bytes;
        intoTable.replace(e.tableAt, 8, Le(e.tableAt + 8, 8));
        rows.push_back({f,
                        {{intoTable, Corrupt("an offset of the EXR chunk table points outside the chunks")},
                         {Cut(f, e.tableAt + 12), Short("the EXR header and offset tables", e.tableAt + 16, e.tableAt + 12)},
                         {Cut(f, e.chunkAt[1] + 8), Short("the EXR pixel chunks", f.bytes.size(), e.chunkAt[1] + 8)}}});
    }
    // EXR, a float whose size field says 12: the attribute after its 4 bytes
    // is read where the reader reads it (a cut inside its value names it).
    {
        const StFixture f = ExrFixedSizeAttribute();
        const std::size_t owner = f.bytes.find(std::string("owner\0string\0", 13)) + 13 + 4;
        rows.push_back({f,
                        {{Cut(f, owner + 2), Corrupt("the EXR attribute 'owner' runs past the end of the file")},
                         {Cut(f, f.bytes.size() - 1), Short("the EXR pixel chunks", f.bytes.size(), f.bytes.size() - 1)}}});
    }
    // BMP run-length rows: the codes must reach the last pixel; a file that
    // ends before it is refused naming the row it ends in (the top one, the
    // last stored), one that ends after it (without the closing code) is
    // left to the reader, which refuses it with its own cause.
    for (const auto& [f, height] : {std::pair(BmpEndOfRowCodes(), 3), std::pair(BmpOddAbsoluteRuns(), 2)})
        rows.push_back({f,
                        {{Cut(f, f.pixelsEnd - 1), Corrupt(c_cutRuns + " of row 0 of " + std::to_string(height))},
                         {Cut(f, f.pixelsEnd),
                          Corrupt("the image library: Error encountered while decoding RLE8 BMP data")}}});
    // Files whose pixels are stored as they are, cut by a byte.
    for (const StFixture& f : {BmpPixelOffsetPastTheHeaders(), RasOddRows(), TgaImageId(), TgaGreyImageId(), SgiThreeChannels()})
        rows.push_back({f, {{Cut(f, f.storedBytes - 1), Short(c_headerAndPixels, f.storedBytes, f.storedBytes - 1)}}});
    // Run-length pixels cut by a byte (a PCX names the row: the last).
    rows.push_back({RasRuns(), {{Cut(RasRuns(), RasRuns().pixelsEnd - 1), Corrupt(c_cutRuns)}}});
    {
        const StFixture f = PcxLiteralsWithTheTopBitSet();
        rows.push_back({f, {{Cut(f, f.pixelsEnd - 1), Corrupt(c_cutRuns + " of row 1 of 2")}}});
    }
    // ILBM with a mask plane: a BODY (and FORM) shorter than its rows of 5
    // planes is refused for the rows, also when the masking is a lasso's 3
    // (the reader reads a mask plane for it too).
    {
        const StFixture f = IlbmMaskPlane();
        rows.push_back({f,
                        {{Cut(f, f.storedBytes - 1), Short("the IFF FORM chunk", f.storedBytes, f.storedBytes - 1)},
                         {IlbmMaskPlane(6).bytes, Short(c_headerAndPixels, f.storedBytes, f.storedBytes - 6)},
                         {IlbmMaskPlane(6, 3).bytes, Short(c_headerAndPixels, f.storedBytes, f.storedBytes - 6)}}});
    }
    // An icon whose used-colours field says 2: its reader reads 256 colours
    // and then the rows, so the short table is refused.
    {
        const StFixture f = IcoUsedColours();
        const std::string shortTable = IcoUsedColours(false).bytes;
        rows.push_back({f,
                        {{Cut(f, f.pixelsEnd - 1), Short(c_headerAndPixels, f.pixelsEnd, f.pixelsEnd - 1)},
                         {shortTable, Short(c_headerAndPixels, f.pixelsEnd, shortTable.size())}}});
    }
    // IFF PBM ByteRun1: the reader writes each packet into its row whole, so
    // a literal or a run that ends past the row's end (by one byte or more)
    // is refused.
    {
        const StFixture f = IffPbmByteRun1();
        const std::string past = Corrupt("a ByteRun1 packet of the IFF body runs past its row");
        rows.push_back({f,
                        {{IffPbmByteRun1(secondform::Bytes({0x03, 0x10, 0x20, 0x30, 0x40, 0xFC, 0x77})).bytes, past},
                         {IffPbmByteRun1(secondform::Bytes({0x04, 0x10, 0x20, 0x30, 0x40, 0x50, 0xFD, 0x77})).bytes, past},
                         {IffPbmByteRun1(secondform::Bytes({0x01, 0x10, 0x20, 0xFF, 0x30, 0xFD, 0x77})).bytes,
                          "loaded 4 x 2"}}});
    }
    // XPM of two characters a pixel: a row is the width's pixels of two
    // characters each; one a character short, or of as many characters as
    // the width, the first row or the last, is refused; one a character
    // longer loads.
    {
        const StFixture f = XpmTwoCharactersAPixel();
        const std::string shortRow = Corrupt("a row of the XPM pixels is shorter than its width");
        rows.push_back({f,
                        {{Cut(f, f.storedBytes - 1), Short(f.stored, f.storedBytes, f.storedBytes - 1)},
                         {XpmTwoCharactersAPixel("aabba").bytes, shortRow},
                         {XpmTwoCharactersAPixel("aabbaa", "bbaab").bytes, shortRow},
                         {XpmTwoCharactersAPixel("aab").bytes, shortRow},
                         {XpmTwoCharactersAPixel("aabbaa", "bba").bytes, shortRow},
                         {XpmTwoCharactersAPixel("aabbaab").bytes, "loaded 3 x 2"},
                         {XpmTwoCharactersAPixel("aabbaa", "bbaabba").bytes, "loaded 3 x 2"}}});
        // The reader reads the header's numbers into ints, wrapping round (a
        // width of 2^32 + 3 is 3 to it): a number an int cannot hold is
        // refused, whole rows or short ones, at either end of the range.
        const std::string wrapped = Corrupt("a number of the XPM header does not fit the reader's int");
        for (const char* info : {"4294967299 2 2 2", "3 4294967298 2 2", "3 2 4294967298 2", "3 2 2 4294967298",
                                 "3 2 2 -4294967294", "2147483648 2 2 2", "-2147483649 2 2 2",
                                 "18446744073709551619 2 2 2"}) {
            rows.back().refused.push_back({XpmTwoCharactersAPixel("aabbaa", "bbaabb", info).bytes, wrapped});
            rows.back().refused.push_back({XpmTwoCharactersAPixel("a", "b", info).bytes, wrapped});
        }
        // (The largest int is taken, and refused for the size it announces.)
        const StFixture widest = XpmTwoCharactersAPixel("aabbaa", "bbaabb", "2147483647 2 2 2");
        const std::uint64_t quote = widest.bytes.find('"');
        rows.back().refused.push_back(
            {widest.bytes, Short(widest.stored, quote + 2147483647ull * 2 * 2, widest.bytes.size())});
    }
    // ILBM ByteRun1: a literal that runs past its row leaves the rest of its
    // bytes to the next row's packets. Where those packets end with the
    // file, the file is refused. A row of several planes is one run of
    // packets: a literal runs on from one plane into the next.
    {
        const StFixture f = IlbmLiteralPastTheRowEnd();
        rows.push_back({f,
                        {{IlbmByteRun1(16, 3, 1, secondform::Bytes({0x01, 0xAA, 0x55, 0x02, 0xF0, 0x0F, 0x03, 0x00})),
                          Corrupt(c_cutRuns)},
                         {IlbmByteRun1(16, 3, 1, secondform::Bytes({0x01, 0xAA, 0x55, 0x01, 0xF0, 0x0F, 0x01, 0x00, 0x5A})),
                          "loaded 16 x 3"},
                         {IlbmByteRun1(16, 1, 2, secondform::Bytes({0x03, 0xFF, 0x00, 0x00, 0xFF})), "loaded 16 x 1"}}});
    }
    // TIFF in separate planes and in tiles: the last strip or tile of the
    // file cut by a byte, or with its byte count short of its rows or its
    // tile and the file ending there.
    {
        const StFixture planes = TiffSeparatePlanes(), tiles = TiffTiles();
        const std::uint64_t n = planes.storedBytes, m = tiles.storedBytes;
        rows.push_back({planes,
                        {{Cut(planes, n - 1), Short(c_headerAndPixels, n, n - 1)},
                         {TiffSeparatePlanes(3).bytes, Short(c_headerAndPixels, n, n - 3)}}});
        rows.push_back({tiles,
                        {{Cut(tiles, m - 1), Short(c_headerAndPixels, m, m - 1)},
                         {TiffTiles(100).bytes, Short(c_headerAndPixels, m, m - 100)}}});
    }
    // TIFF tiles of interleaved samples load; tiles of more than one sample
    // in separate planes are refused before the image library sees them,
    // those of one sample by the library itself, with its cause.
    {
        const StFixture rgb = TiffTilesOfSamples(3, false);
        const std::string separate = "The TIFF file '%1' cannot be read: page 1 holds tiles in separate planes!";
        rows.push_back({rgb,
                        {{Cut(rgb, rgb.storedBytes - 1), Short(c_headerAndPixels, rgb.storedBytes, rgb.storedBytes - 1)},
                         {TiffTilesOfSamples(3, true).bytes, separate},
                         {TiffTilesOfSamples(2, true).bytes, separate},
                         {TiffTilesOfSamples(4, true).bytes, separate},
                         {TiffTilesOfSamples(1, true).bytes,
                          "Could not open file at: '%1'. (the image library: Separated tiled TIFF images are not "
                          "supported)"},
                         {TiffTilesOfSamples(4, false).bytes, "loaded 20 x 18"}}});
    }
    return rows;
}

std::string Substituted(std::string text, const std::string& path) {
    const std::size_t at = text.find("%1");
    if (at != std::string::npos) text.replace(at, 2, path);
    return text;
}

}  // namespace

TEST(SecondFormWalks, EachFormCountsWhatItsReaderReadsAndEachCutGetsItsOwnRefusal) {
    telvtest::TempDir dir;
    for (const StRow& row : Rows()) {
        const StFixture& f = row.whole;
        SCOPED_TRACE(f.name);
        const std::string path = dir.File(std::string(f.name) + ".img");
        telvtest::WriteFile(path, f.bytes);
        const TELV::Impl::StAnnouncedPages a = TELV::Impl::AnnouncedPages(f.fif, path);
        EXPECT_EQ(a.storedBytes, f.storedBytes);
        EXPECT_EQ(a.stored, f.stored);
        EXPECT_FALSE(a.damaged) << a.cause;
        EXPECT_EQ(formattest::LoadInChild(path, 10, false),
                  "loaded " + std::to_string(f.width) + " x " + std::to_string(f.height));
        // Cut where its pixels end (before a trailer, a closing code or an
        // icon's mask), the walk still finds them all.
        if (f.pixelsEnd < f.bytes.size()) {
            telvtest::WriteFile(path, Cut(f, f.pixelsEnd));
            const TELV::Impl::StAnnouncedPages c = TELV::Impl::AnnouncedPages(f.fif, path);
            EXPECT_FALSE(c.damaged) << c.cause;
            EXPECT_LE(c.storedBytes, f.pixelsEnd);
        }
        for (const auto& [bytes, refusal] : row.refused) {
            SCOPED_TRACE(std::to_string(bytes.size()) + " bytes");
            telvtest::WriteFile(path, bytes);
            EXPECT_EQ(formattest::LoadInChild(path, 10, false), Substituted(refusal, path));
        }
    }
}
