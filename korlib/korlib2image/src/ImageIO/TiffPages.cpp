/*
 * Reads the tags of a TIFF file's pages, refuses damaged or changed files, and decodes some kinds
 * of pages without FreeImage's reader. TiffTagsOfFile walks the directories and gives a vector of
 * StTiffTags indexed by page; the palette repair, the check for lost data and both page readers
 * work from it. Messages of the libraries gather in thread-local reports, so the reset, the read
 * and the check of a page must run in that order on one thread. Refusals end in RefuseCorruptPage,
 * which throws. TiffPagesInFile follows the directory chain with plain reads, so that a file
 * changed during the load is noticed.
 */
#include "korlib2image/ImageIO/TiffPages.h"

#include <tiffio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/FreeImageDecoders.h"
#include "korlib2image/ImageIO/DirectRows.h"
#include "korlib2image/ImageIO/MappedBytes.h"

namespace TELV::Impl {

namespace {

constexpr const char* c_fnLoad = "TELV::CImageIo2::Load";

// What the libraries report on this thread: while one page is decoded (from
// CTiffPageReports::Start on), and libtiff's warnings about strip and tile
// tables while TiffTagsOfFile reads one directory.
struct StLibraryReports {
    // Repeats are counted too, but only two texts are kept, so a badly damaged page that draws
    // thousands of messages costs no more memory than one with two.
    std::uint64_t count = 0;
    std::string first, last;
    // With a single report first and last are equal; the places that print a report compare them
    // so as not to give the same text twice.
    void Add(const std::string& text) {
        if (count++ == 0) first = text;
        last = text;
    }
};
thread_local StLibraryReports t_pageReports;
thread_local StLibraryReports t_tiffWarnings;
// libtiff's warnings that it dropped a tag the pages' pixels or colours
// need (the data of a tag the file lacks, a count or size it cannot take)
// while TiffTagsOfFile reads one directory: libtiff reads on without it,
// a palette page as grey, say.
thread_local StLibraryReports t_droppedTags;

// Goes by the wording of libtiff's messages, so it has to be checked against a libtiff that words
// them differently. A count that was "trimmed" passes, as libtiff then keeps the tag and drops
// only its surplus values.
bool DropsANeededTag(const std::string& text) {
    const bool dropped = text.find("tag ignored") != std::string::npos ||
                         (text.find("Incorrect count") != std::string::npos && text.find("trimmed") == std::string::npos) ||
                         text.find("Sanity check") != std::string::npos;
    if (!dropped) return false;
    static const char* const c_needed[] = {
        "ImageWidth",    "ImageLength",  "BitsPerSample", "Compression",    "PhotometricInterpretation",
        "StripOffsets",  "SamplesPerPixel", "RowsPerStrip", "StripByteCounts", "PlanarConfiguration",
        "ColorMap",      "TileWidth",    "TileLength",    "TileOffsets",    "TileByteCounts",
        "ExtraSamples",  "SampleFormat", "Predictor",     "FillOrder",      "Orientation"};
    // The name is looked for with its quotes, so that a longer tag name which merely contains
    // "Compression" or "Orientation" does not match.
    for (const char* tag : c_needed)
        if (text.find('"' + std::string(tag) + '"') != std::string::npos) return true;
    return false;
}

// The colour map of the current directory for a palette page of `bits`
// bits, in 8-bit entries; empty when it has none.
std::vector<RGBQUAD> FilePalette(TIFF* tif, int bits) {
    std::vector<RGBQUAD> palette;
    // TIFFGetField gives pointers into libtiff's own data of the current directory, which end with
    // it; the entries are therefore copied into the palette here.
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    // The range of bits is tested first, because 1 << bits is both the palette's size and the
    // number of entries read from each of libtiff's three arrays.
    if (bits < 1 || bits > 8 || !TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || red == nullptr ||
        green == nullptr || blue == nullptr)
        return palette;
    const int n = 1 << bits;
    // A colour map's entries are 16 bits wide, but some files hold 8-bit values in them. This can
    // only be told from the map as a whole: a single entry of 200 may be nearly black in a 16-bit
    // map (200 >> 8 = 0) or bright in an 8-bit one, and one entry of 256 or more in any channel
    // settles it for all.
    bool wide = false;
    for (int i = 0; i < n; ++i) wide = wide || red[i] >= 256 || green[i] >= 256 || blue[i] >= 256;
    palette.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        RGBQUAD& q = palette[static_cast<std::size_t>(i)];
        q.rgbRed = TiffPaletteEntry(red[i], wide);
        q.rgbGreen = TiffPaletteEntry(green[i], wide);
        q.rgbBlue = TiffPaletteEntry(blue[i], wide);
        q.rgbReserved = 0;
    }
    return palette;
}

// Why the strips or tiles of the current directory have no data in the
// file (empty when all have): libtiff drops a strip table shorter than the
// page's rows need with a warning and then reads the missing strips from
// offset 0, the file's header, without an error (FreeImage's reader keeps
// what comes). libtiff's warning about the table when it gave one.
std::string LostData(TIFF* tif, std::int64_t page) {
    const bool tiled = TIFFIsTiled(tif) != 0;
    const std::uint32_t chunks = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    for (std::uint32_t k = 0; k < chunks; ++k) {
        // Only an offset of 0 counts as lost. A strip that begins inside the file and ends beyond
        // it passes here and is refused by CTiffDirectPages::Read when its bytes run out.
        if (TIFFGetStrileOffset(tif, k) != 0) continue;
        // The warnings were emptied before this directory was read, so the first one belongs to
        // this page.
        if (t_tiffWarnings.count > 0) return t_tiffWarnings.first;
        // Counts from 1 for the reader: k = 4 of 10 strips on page 0 gives "strip 5 of 10 of page
        // 1 is not in the file". CheckNoDataLost knows this text from libtiff's by its first word,
        // so the two must be changed together.
        return std::string(tiled ? "tile " : "strip ") + std::to_string(k + 1) + " of " + std::to_string(chunks) +
               " of page " + std::to_string(page + 1) + " is not in the file";
    }
    return std::string();
}

// Rows split from the bytes of a mapping (CMappedSpan::Use).
struct StSpanRows {
    // Goes through CMappedSpan::Use as its untyped argument. It holds bare pointers, so the rows
    // and their source must outlive that call.
    const StImageRows* to;
    const StRowSource* from;
    std::size_t pitch;
};

// The bytes begin at the first row of the run, not of the page, so the rows are counted from 0 to
// the run's own height.
void PutSpanRows(const unsigned char* bytes, void* arg) {
    const auto& m = *static_cast<const StSpanRows*>(arg);
    PutRows(*m.to, *m.from, bytes, m.pitch, 0, m.to->height);
}

// The cause of refusing page i of `pages`: what the image library said (or
// a text of ours), with the page where the file has several.
std::string PageCause(const std::string& text, bool library, std::int64_t i, std::int64_t pages) {
    // For i = 2 of 5 pages a library's text becomes " (the image library on page 3: text)", and
    // for a file of one page " (the image library: text)". The leading blank lets the result be
    // appended straight to the refusal's sentence.
    const std::string page = pages > 1 ? "page " + std::to_string(i + 1) : std::string();
    if (library) return " (the image library" + (page.empty() ? std::string() : " on " + page) + ": " + text + ")";
    return " (" + (page.empty() ? std::string() : page + ": ") + text + ")";
}

}  // namespace

// ---------------------------------------------------------------------------
// Tags, palettes, reports

std::vector<StTiffTags> TiffTagsOfFile(const CInputFile& file, const std::string& name, std::string* stopped) {
    std::vector<StTiffTags> pages;
    if (stopped != nullptr) stopped->clear();
    // Opening the file already reads its first directory, so both reports are emptied before the
    // open; emptied after it, the warnings about the first page would be gone.
    t_tiffWarnings = StLibraryReports();
    t_droppedTags = StLibraryReports();
    // "c": the strips as stored (not cut into smaller ones), as CTiffDirectPages reads them.
    const CTiffOnDescriptor tiff(file.Descriptor(), name.c_str(), "rmc");
    TIFF* tif = tiff.Get();
    // A file that libtiff cannot open gives an empty vector while stopped stays empty: the missing
    // pages are the only sign of it.
    if (tif == nullptr) return pages;
    do {
        StTiffTags t;
        // The page is not in the vector yet, so the vector's size is its index.
        t.lostData = LostData(tif, static_cast<std::int64_t>(pages.size()));
        // A lost strip takes precedence; a dropped tag is given only where every strip or tile has
        // its offset.
        if (t.lostData.empty() && t_droppedTags.count > 0) t.lostData = t_droppedTags.first;
        t.layout = CTiffDirectPages::LayoutOf(tif);
        // One variable serves several tags. It may be used only where TIFFGetField succeeded, as
        // it otherwise still holds the value of an earlier tag.
        std::uint16_t v = 0;
        t.bits = TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &v) ? v : 1;
        // A missing tag and a stored 1 both give samples = 1, but only the missing one makes
        // CTiffPagesDecodedHere take the page, so the difference is kept.
        t.samplesTag = TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &v) != 0;
        t.samples = t.samplesTag ? v : 1;
        t.tiled = TIFFIsTiled(tif) != 0;
        // A missing tag is marked by -1 because 0 is a real photometric value
        // (PHOTOMETRIC_MINISWHITE).
        t.photometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &v) ? v : -1;
        t.unit = TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &v) ? v : -1;
        t.format = TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &v) ? v : SAMPLEFORMAT_UINT;
        float r = 0.0f;
        // libtiff gives the resolution as one number, which is kept as a fraction over 1.
        if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &r)) t.hasX = true, t.xn = r, t.xd = 1;
        if (TIFFGetField(tif, TIFFTAG_YRESOLUTION, &r)) t.hasY = true, t.yn = r, t.yd = 1;
        if (t.photometric == PHOTOMETRIC_PALETTE) t.palette = FilePalette(tif, t.bits);
        pages.push_back(t);
        // Emptied before the next directory is read, so that its warnings are charged to that page
        // and not to the one just stored.
        t_tiffWarnings = StLibraryReports();
        t_droppedTags = StLibraryReports();
        // The walk ends here in either case. A chain that breaks off is told through stopped, and
        // the pages read so far are still returned.
        if (TIFFLastDirectory(tif)) {
            if (!TiffChainEndsHere(tif) && stopped != nullptr)
                *stopped = "the link to page " + std::to_string(pages.size() + 1) + " is not in the file";
            break;
        }
        // (What libtiff says of a directory it cannot read.)
        const StLibraryReports before = t_pageReports;
        // What was reported on this thread before is put aside while the directory is read and put
        // back afterwards, so that a message about the directory does not make a later
        // CTiffPageReports::Check refuse a page.
        t_pageReports = StLibraryReports();
        const bool read = TIFFReadDirectory(tif) != 0;
        if (!read && stopped != nullptr) {
            *stopped = t_pageReports.count == 0 ? "libtiff cannot read its directory"
                       : t_pageReports.last == t_pageReports.first
                           ? t_pageReports.first
                           : t_pageReports.first + "; " + t_pageReports.last;
            // (Without the file's name, which the refusal gives.)
            for (std::size_t at; !name.empty() && (at = stopped->find(name + ": ")) != std::string::npos;)
                stopped->erase(at, name.size() + 2);
        }
        t_pageReports = before;
        // The pages collected before the unreadable directory are kept; the caller learns from
        // stopped that there should have been more.
        if (!read) break;
    } while (true);
    return pages;
}

// A 16-bit entry keeps its high byte: 0xFFFF gives 255 and 0x8000 gives 128. Without wide the
// entry must be below 256, which FilePalette's scan of the map makes sure of, since the cast would
// cut off higher bits.
BYTE TiffPaletteEntry(std::uint16_t c, bool wide) {
    return static_cast<BYTE>(wide ? c >> 8 : c);
}

void NoteLibraryError(const std::string& text) {
    t_pageReports.Add(text);
}

void NoteTiffWarning(const std::string& text) {
    // One warning can enter both reports: one that says "StripOffsets" is ignored speaks of strips
    // and names a needed tag. A warning that fits neither test is dropped.
    if (text.find("Strip") != std::string::npos || text.find("Tile") != std::string::npos) t_tiffWarnings.Add(text);
    if (DropsANeededTag(text)) t_droppedTags.Add(text);
}

std::string TiffMessage(const char* module, const char* format, va_list arguments) {
    // A longer message is cut to 511 characters; vsnprintf ends the text with a zero within the
    // size it is given.
    char text[512];
    va_list copy;
    // vsnprintf uses up the list it is given, so it works on a copy and the caller can still use
    // its own arguments.
    va_copy(copy, arguments);
    const int n = std::vsnprintf(text, sizeof text, format ? format : "", copy);
    va_end(copy);
    // When the formatting itself fails, the buffer's content cannot be relied on and the bare
    // format string is given instead.
    std::string message = n < 0 ? std::string(format ? format : "") : std::string(text);
    while (!message.empty() && message.back() == '.') message.pop_back();
    // (Not the file's name, which libtiff gives as the module of some messages.)
    const std::string m = module ? module : "";
    // A module made up of letters, digits and underscores is taken for a function's name. A path
    // such as /data/a.tif fails at its slash and is left out.
    const bool function = !m.empty() && std::all_of(m.begin(), m.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
    // rfind from position 0 looks at the start of the message only; a message that already begins
    // with the function's name does not get it twice.
    return function && message.rfind(m + ":", 0) != 0 ? m + ": " + message : message;
}

// Has to run before each page: a report left from an earlier page would make Check refuse this
// one.
void CTiffPageReports::Start() {
    t_pageReports = StLibraryReports();
}

// One report is enough to refuse the page, even where the library went on and delivered all its
// rows.
void CTiffPageReports::Check(const std::string& name, std::int64_t i, std::int64_t pages) {
    if (t_pageReports.count == 0) return;
    // The first report says what failed; FreeImage's reader ends with one of its own.
    std::string text = t_pageReports.first;
    if (t_pageReports.last != t_pageReports.first) text += "; " + t_pageReports.last;
    RefuseCorruptPage(name, PageCause(text, true, i, pages));
}

// Does not return, and its callers rely on that. The cause is joined on after Arg has filled in
// the name, so that a "%1" within a library's message stays as it is; it has to bring its own
// leading blank.
void RefuseCorruptPage(const std::string& name, const std::string& cause) {
    throw CExIo(TELV_EXLOC0(c_fnLoad),
                (std::string(CString("Could not load image: '%1'. Possible data corruption.").Arg(name).Str()) +
                 cause)
                    .c_str());
}

// For a read that failed without a message. CTiffPageReports::Check must come first, as it gives
// the library's own words where there are some.
void RefuseUndecodedPage(const std::string& name, std::int64_t i, std::int64_t pages) {
    RefuseCorruptPage(name, PageCause("libtiff cannot decode its strips", false, i, pages));
}

void CheckNoDataLost(const std::string& name, const std::vector<StTiffTags>& fileTags) {
    const std::int64_t pages = static_cast<std::int64_t>(fileTags.size());
    for (std::int64_t i = 0; i < pages; ++i) {
        const std::string& lost = fileTags[static_cast<std::size_t>(i)].lostData;
        if (lost.empty()) continue;
        // libtiff's warning, or a text of ours naming the strip.
        const bool ours = lost.rfind("strip ", 0) == 0 || lost.rfind("tile ", 0) == 0;
        // Throws at the first page with a loss, so later ones are not named. The library gets the
        // blame only for texts that are not LostData's own.
        RefuseCorruptPage(name, PageCause(lost, !ours, i, pages));
    }
}

void CheckTiffUnchanged(const CInputFile& file, const std::string& name, const StFileStamp& opened,
                        std::int64_t walked, std::int64_t pages, const std::string& stopped) {
    // The page count is compared first, then the size, then the rest of the stamp, and the first
    // difference found gives the message. With walked = 10 and pages = 7 it reads "page 8 of 10
    // cannot be read now". An empty cause at the end means no change was found.
    std::string cause;
    if (pages < walked || !stopped.empty())
        cause = "page " + std::to_string(pages + 1) + " of " + std::to_string(walked) + " cannot be read now" +
                (stopped.empty() ? std::string() : " (" + stopped + ")");
    else if (pages > walked)
        cause = std::to_string(pages) + " pages now, " + std::to_string(walked) + " when it was opened";
    if (cause.empty()) {
        const StFileStamp now = FileStampOf(file.Descriptor());
        // Sizes are compared only when the stamp could be taken; otherwise FileStampChange decides
        // from the two stamps.
        if (now.taken && static_cast<std::uint64_t>(now.size) != file.Size())
            cause = std::to_string(now.size) + " bytes now, " + std::to_string(file.Size()) + " when it was opened";
        else
            cause = FileStampChange(opened, now);
    }
    if (!cause.empty()) RefuseCorruptPage(name, " (the file changed while it was read: " + cause + ")");
}

// Follows the links without libtiff: of each directory only the number of entries and the link
// behind them are read, never the entries. Returns the directories reached; stopped tells where
// the chain broke and stays empty when it did not.
std::int64_t TiffPagesInFile(int fd, std::string& stopped) {
    stopped.clear();
    // The bytes come a block at a time: directories that follow each other
    // (python's writers put them all at the end) in one read.
    constexpr std::size_t c_block = 4096;
    unsigned char block[c_block];
    // The block holds the file's bytes from blockAt up to blockAt + blockBytes. With blockBytes at
    // 0 the first request goes to the file whatever its offset.
    std::uint64_t blockAt = 0, blockBytes = 0;
    unsigned char b[16] = {};
    auto readAt = [&](std::uint64_t at, std::size_t n) {
        if (at < blockAt || at + n > blockAt + blockBytes) {
            blockAt = at, blockBytes = 0;
            // pread may deliver less than asked for, so it is repeated until the n wanted bytes
            // are there, though not until the block is full. An interrupted call is repeated; the
            // end of the file or another error leaves the loop, and the test after it decides.
            for (;;) {
                const ssize_t r = ::pread(fd, block + blockBytes, c_block - blockBytes,
                                          static_cast<off_t>(at + blockBytes));
                if (r < 0 && errno == EINTR) continue;
                if (r <= 0) break;
                blockBytes += static_cast<std::uint64_t>(r);
                if (blockBytes >= n) break;
            }
            if (n > blockBytes) return false;
        }
        // Each successful call overwrites b, so a value has to be taken out of it before the next
        // call.
        std::memcpy(b, block + (at - blockAt), n);
        return true;
    };
    // A BigTIFF header has 16 bytes, a classic one 8. The second try lets a classic file of fewer
    // than 16 bytes through.
    if (!readAt(0, 16) && !readAt(0, 8)) {
        stopped = "the header is not in the file";
        return 0;
    }
    const bool bigEndian = b[0] == 'M';
    // Puts n bytes of b together in the file's byte order. For the big-endian bytes 00 2A, i = 0
    // takes 2A and i = 1 takes 00 shifted by 8, which gives 42.
    auto value = [&](std::size_t from, std::size_t n) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t(b[from + (bigEndian ? n - 1 - i : i)]) << 8 * i;
        return v;
    };
    // The version number is 42 in a classic TIFF and 43 in a BigTIFF, whose counts, entries and
    // links are wider.
    const bool big = value(2, 2) == 43;
    const std::size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, linkBytes = big ? 8 : 4;
    std::uint64_t at = big ? value(8, 8) : value(4, 4);
    std::int64_t pages = 0;
    // (A chain that comes back on itself ends where libtiff refuses it.)
    constexpr std::int64_t c_mostPages = 1 << 20;
    while (at != 0 && pages < c_mostPages) {
        const bool counted = readAt(at, countBytes);
        const std::uint64_t entries = counted ? value(0, countBytes) : 0;
        // In a classic file a directory at 8 with 10 entries has its link at 8 + 2 + 12 * 10 =
        // 130. Only a BigTIFF's 8-byte count can pass 0xFFFF; the limit also keeps the product
        // small when the count is garbage.
        if (!counted || entries > 0xFFFF || !readAt(at + countBytes + entryBytes * entries, linkBytes)) {
            stopped = "the directory of page " + std::to_string(pages + 1) + " is not in the file";
            return pages;
        }
        // A directory counts only once its link has been read, so one that is cut off before its
        // end is not included.
        ++pages;
        at = value(0, linkBytes);
    }
    return pages;
}

void CheckTiffStillWhole(const CInputFile& file, const std::string& name, const StFileStamp& opened,
                         std::int64_t walked) {
    // The text of a broken chain goes along with the count, so that a break is refused even when
    // the number of pages is still right.
    std::string stopped;
    const std::int64_t pages = TiffPagesInFile(file.Descriptor(), stopped);
    CheckTiffUnchanged(file, name, opened, walked, pages, stopped);
}

namespace {
// Atomic because one thread may set the seam while others load; null means that none is set.
std::atomic<TiffChangeSeam> g_tiffChangeSeam{nullptr};
}  // namespace

void SetTiffChangeSeam(TiffChangeSeam seam) {
    g_tiffChangeSeam.store(seam);
}

void RunTiffChangeSeam(const std::string& name, EnTiffMoment moment, std::int64_t page) {
    RunTiffChangeSeam(name.c_str(), moment, page);
}

void RunTiffChangeSeam(const char* name, EnTiffMoment moment, std::int64_t page) {
    if (SeamsQuiet()) return;
    // Loaded once into a local, so that the pointer tested is the pointer called even if
    // SetTiffChangeSeam runs in between.
    if (const TiffChangeSeam seam = g_tiffChangeSeam.load()) seam(name != nullptr ? name : "", moment, page);
}

void ApplyFilePalette(FIBITMAP* page, const std::vector<StTiffTags>& fileTags, std::int64_t i) {
    if (page == nullptr || i < 0 || static_cast<std::size_t>(i) >= fileTags.size()) return;
    // An empty palette is what TiffTagsOfFile leaves for pages that are not palette pages or have
    // no colour map; such a page keeps the colours it has.
    const std::vector<RGBQUAD>& palette = fileTags[static_cast<std::size_t>(i)].palette;
    RGBQUAD* target = FreeImage_GetPalette(page);
    if (palette.empty() || target == nullptr || FreeImage_GetBPP(page) > 8) return;
    // The smaller count keeps both arrays within bounds: 16 colours from the file in a bitmap of
    // 256 change the first 16 entries and leave the others.
    const std::size_t n = std::min<std::size_t>(FreeImage_GetColorsUsed(page), palette.size());
    for (std::size_t k = 0; k < n; ++k) {
        target[k].rgbRed = palette[k].rgbRed;
        target[k].rgbGreen = palette[k].rgbGreen;
        target[k].rgbBlue = palette[k].rgbBlue;
    }
}

// ---------------------------------------------------------------------------
// Pages without a SamplesPerPixel tag

bool CTiffPagesDecodedHere::Takes(const StTiffTags& t) {
    // All the conditions must hold; a page that is tiled, has another depth or does carry the tag
    // is not taken.
    return !t.samplesTag && !t.tiled && t.bits == 8 &&
           (t.photometric == PHOTOMETRIC_MINISBLACK || t.photometric == PHOTOMETRIC_MINISWHITE ||
            t.photometric == PHOTOMETRIC_PALETTE);
}

bool CTiffPagesDecodedHere::AnyOf(const std::vector<StTiffTags>& fileTags) {
    return std::any_of(fileTags.begin(), fileTags.end(), &Takes);
}

CTiffPagesDecodedHere::CTiffPagesDecodedHere(const CInputFile& file, const std::string& name,
                                             const std::vector<StTiffTags>& fileTags)
    : m_tiff(file.Descriptor(), name.c_str(), "rm") {
    for (const StTiffTags& t : fileTags) m_takes.push_back(Takes(t));
}

// A null result with failed still false means that the page is not taken here; only the decoder
// called below can set failed. The handle moves forward through the directories, so pages must be
// asked for in rising order, and one before m_page gives null.
FIBITMAP* CTiffPagesDecodedHere::Page(std::int64_t i, FIBITMAP* header, bool& failed) {
    failed = false;
    TIFF* tif = m_tiff.Get();
    if (tif == nullptr || i < m_page || i >= static_cast<std::int64_t>(m_takes.size()) ||
        !m_takes[static_cast<std::size_t>(i)])
        return nullptr;
    // m_page is the handle's current directory. Pages not taken are passed over here as well:
    // going from page 0 to page 3 reads three directories.
    for (; m_page < i; ++m_page)
        if (!TIFFReadDirectory(tif)) {
            // With the vector empty, the range test above turns away every later call too.
            m_takes.clear();  // the rest is FreeImage's
            return nullptr;
        }
    FIBITMAP* dib = DecodeTiffPageWithoutSampleCount(tif, failed);
    if (dib != nullptr && header != nullptr) {
        // The bitmap decoded here is a new one, so the metadata, the colour profile and the
        // thumbnail are carried over from the header bitmap.
        FreeImage_CloneMetadata(dib, header);
        const FIICCPROFILE* icc = FreeImage_GetICCProfile(header);
        if (icc != nullptr && icc->data != nullptr && icc->size > 0)
            FreeImage_CreateICCProfile(dib, icc->data, static_cast<long>(icc->size));
        if (FIBITMAP* thumbnail = FreeImage_GetThumbnail(header)) FreeImage_SetThumbnail(dib, thumbnail);
    }
    return dib;
}

// ---------------------------------------------------------------------------
// Pages read straight into the image

StTiffPageLayout CTiffDirectPages::LayoutOf(TIFF* tif) {
    // Only the last step sets readable. An early return may leave other fields filled, so readable
    // has to be tested before they are used.
    StTiffPageLayout l;
    std::uint16_t planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT, fill = FILLORDER_MSB2LSB;
    std::uint32_t rowsPerStrip = 0;
    if (TIFFIsTiled(tif) || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height) || !TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) ||
        l.width == 0 || l.height == 0)
        return l;
    // Tags that the file lacks take TIFF's defaults from here on: a page without a SampleFormat
    // counts as unsigned, for example.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fill);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // The rows are taken in the order and form in which they are stored, so separate planes,
    // turned pages and reversed bits are ruled out.
    if (planar != PLANARCONFIG_CONTIG || orientation != ORIENTATION_TOPLEFT || fill != FILLORDER_MSB2LSB) return l;
    const bool grey = l.samples == 1 && l.photometric == PHOTOMETRIC_MINISBLACK &&
                      ((l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16 || l.bits == 32)) ||
                       (l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32));
    // RGB pages of a lossless codec only, which the image library's reader
    // decodes with the same call (it may decode others through libtiff's
    // RGBA reader).
    const bool lossless = l.compression == COMPRESSION_NONE || l.compression == COMPRESSION_LZW ||
                          l.compression == COMPRESSION_ADOBE_DEFLATE || l.compression == COMPRESSION_DEFLATE ||
                          l.compression == COMPRESSION_PACKBITS;
    const bool rgb = l.samples == 3 && l.photometric == PHOTOMETRIC_RGB && l.format == SAMPLEFORMAT_UINT &&
                     l.bits == 8 && lossless;
    if (!grey && !rgb) return l;
    const std::uint64_t rowBytes = std::uint64_t(l.width) * l.samples * (l.bits / 8);
    // RowsPerStrip may be 2^32 - 1, TIFF's default for a page in one strip; it is brought down to
    // the height, and 0 is raised to 1 for the division. A height of 100 at 32 rows a strip gives
    // (100 + 31) / 32 = 4 strips, the last one of 4 rows.
    l.rowsPerStrip = std::min<std::int64_t>(std::max<std::uint32_t>(rowsPerStrip, 1), l.height);
    const std::int64_t strips = (l.height + l.rowsPerStrip - 1) / l.rowsPerStrip;
    // libtiff's row size must equal the packed size computed here, as every offset and buffer size
    // of the direct readers is built on it.
    if (static_cast<std::int64_t>(TIFFNumberOfStrips(tif)) < strips || TIFFScanlineSize64(tif) != rowBytes) return l;
    // libtiff reads an uncompressed strip as the bytes its rows hold from
    // where it begins, whatever its byte count says.
    if (l.compression == COMPRESSION_NONE)
        for (std::int64_t k = 0; k < strips; ++k) l.offsets.push_back(TIFFGetStrileOffset(tif, static_cast<std::uint32_t>(k)));
    // Stored bytes read without libtiff have to be swapped by the reader itself; samples of 8 bits
    // have no byte order.
    l.swapped = TIFFIsByteSwapped(tif) != 0 && l.bits > 8;
    l.readable = true;
    return l;
}

CTiffDirectPages::CTiffDirectPages(const CInputFile& file, const std::string& name, FIBITMAP* header,
                                   FREE_IMAGE_COLOR_TYPE colourType, std::int64_t w, std::int64_t h,
                                   const std::vector<StTiffTags>& fileTags)
    : m_file(file), m_name(name), m_tags(fileTags), m_width(w), m_height(h),
      m_pages(static_cast<std::int64_t>(fileTags.size())) {
    // The constructor only decides whether direct reading fits. One page that differs from the
    // first in layout, or from the image in size, rules it out for the whole file.
    if (header == nullptr || fileTags.empty()) return;
    const StTiffPageLayout& first = fileTags.front().layout;
    for (const StTiffTags& t : fileTags)
        if (!t.layout.readable || !t.layout.SameAs(first) || t.layout.width != w || t.layout.height != h) return;
    // The pixel type that FreeImage's bitmap of these pages gives.
    const FREE_IMAGE_TYPE fit = FreeImage_GetImageType(header);
    const unsigned bpp = FreeImage_GetBPP(header);
    const IImage::CType* type = nullptr;
    // A type is chosen only where FreeImage's bitmap has the matching one: 16-bit grey pages need
    // FIT_UINT16, for example. Where no pair matches, m_type is set to null.
    if (first.samples == 3) {
        if (colourType == FIC_RGB && fit == FIT_BITMAP && bpp == 24) type = &IMAGE_RGB_8;
    } else if (colourType == FIC_MINISBLACK) {
        if (first.bits == 8 && fit == FIT_BITMAP && bpp == 8) type = &IMAGE_GREY_8;
        else if (first.bits == 16 && fit == FIT_UINT16) type = &IMAGE_GREY_16;
        else if (first.bits == 32 && first.format == SAMPLEFORMAT_UINT && fit == FIT_UINT32) type = &IMAGE_GREY_32;
        else if (first.bits == 32 && first.format == SAMPLEFORMAT_IEEEFP && fit == FIT_FLOAT) type = &IMAGE_GREY_F;
    }
    m_rgb = first.samples == 3;
    m_sampleBytes = first.bits / 8;
    m_type = type;
}

CTiffDirectPages::~CTiffDirectPages() = default;

StRowSource CTiffDirectPages::Source(bool swap) const {
    StRowSource from;
    // Goes by the sample's size alone, so 32-bit unsigned and 32-bit float pages share Grey32.
    from.layout = m_rgb ? EnRowLayout::Rgb8 : m_sampleBytes == 1 ? EnRowLayout::Grey8
                                          : m_sampleBytes == 2 ? EnRowLayout::Grey16
                                                               : EnRowLayout::Grey32;
    from.pixelBytes = 3;
    from.swapBytes = swap;
    return from;
}

bool CTiffDirectPages::ReadCompressed(std::int64_t z, const StImageRows& page) {
    // Opened at the first compressed page and kept for the later ones. The mode is the one
    // TiffTagsOfFile used, so that the strips counted here are those of the stored layout.
    if (!m_tiff) m_tiff = std::make_unique<CTiffOnDescriptor>(m_file.Descriptor(), m_name.c_str(), "rmc");
    TIFF* tif = m_tiff->Get();
    if (tif == nullptr) return false;
    for (; m_directory < z; ++m_directory)
        if (!TIFFReadDirectory(tif)) return false;
    // The handle cannot go back, so a page before the current directory ends here, and Read then
    // refuses it as undecodable. Compressed pages must be read in rising order.
    if (m_directory != z) return false;
    const StTiffPageLayout& strips = m_tags[static_cast<std::size_t>(z)].layout;
    // (libtiff puts the samples into this machine's byte order.)
    const StRowSource from = Source(false);
    const std::int64_t rowBytes = static_cast<std::int64_t>(from.RowBytes(m_width));
    const std::int64_t count = (m_height + strips.rowsPerStrip - 1) / strips.rowsPerStrip;
    for (std::int64_t k = 0; k < count; ++k) {
        // With 100 rows at 32 a strip, strip 3 begins at row 96 and has min(32, 4) = 4 rows.
        const std::int64_t y = k * strips.rowsPerStrip, rows = std::min(strips.rowsPerStrip, m_height - y);
        const auto bytes = static_cast<tmsize_t>(rows * rowBytes);
        // Where the strip's rows have a fitting place in the image, libtiff decodes right into it;
        // a null place sends them through the buffer and PutRows.
        unsigned char* place = RowsInPlace(page, from, y);
        // The buffer only grows and is used again for later strips and pages.
        if (place == nullptr && m_buffer.size() < static_cast<std::size_t>(bytes))
            m_buffer.resize(static_cast<std::size_t>(bytes));
        unsigned char* into = place != nullptr ? place : m_buffer.data();
        // Anything but the exact number of bytes is a failure, as a short strip would leave rows
        // of the image unfilled.
        if (TIFFReadEncodedStrip(tif, static_cast<std::uint32_t>(k), into, bytes) != bytes) return false;
        if (place == nullptr) PutRows(page, from, m_buffer.data(), static_cast<std::size_t>(rowBytes), y, rows);
    }
    return true;
}

const CMappedSpan* CTiffDirectPages::Span() {
    // The outcome of the first call is kept, a refusal included, so the offsets of all pages are
    // gone through only once.
    if (m_spanTried) return m_span && m_span->Mapped() ? m_span.get() : nullptr;
    m_spanTried = true;
    // Every page's strips, stored as they are (the pages are alike).
    const std::uint64_t rowBytes = Source(false).RowBytes(m_width);
    // These starting values leave from >= to when there is no strip at all, which the test further
    // down turns away.
    std::uint64_t from = UINT64_MAX, to = 0, bytes = 0;
    for (const StTiffTags& t : m_tags) {
        const StTiffPageLayout& l = t.layout;
        if (l.compression != COMPRESSION_NONE || l.rowsPerStrip <= 0) return nullptr;
        for (std::size_t k = 0; k < l.offsets.size(); ++k) {
            const std::int64_t y = static_cast<std::int64_t>(k) * l.rowsPerStrip;
            const auto n = static_cast<std::uint64_t>(std::min(l.rowsPerStrip, m_height - y)) * rowBytes;
            // Keeps the end of the strip from wrapping round past 2^64, which would make the span
            // look smaller than it is.
            if (l.offsets[k] > UINT64_MAX - n) return nullptr;
            from = std::min(from, l.offsets[k]);
            to = std::max(to, l.offsets[k] + n);
            bytes += n;
        }
    }
    // Where they lie close together in the file, and not so many that
    // populating their mapping ahead of the first page would hold the load
    // up (or the memory) long: larger stacks go through the buffer.
    constexpr std::uint64_t c_spanFrom = std::uint64_t(1) << 20, c_spanMost = std::uint64_t(1) << 30;
    // Ten pages of 1 MiB with small gaps are mapped; the same pages spread over 25 MiB are not, as
    // 25 is more than 2 * 10. Less than 1 MiB of strips is not mapped either.
    if (bytes < c_spanFrom || from >= to || to - from > c_spanMost || to - from > 2 * bytes) return nullptr;
    m_span = std::make_unique<CMappedSpan>(m_file.Descriptor(), from, to - from);
    return m_span->Mapped() ? m_span.get() : nullptr;
}

void CTiffDirectPages::Read(std::int64_t z, IImage::IAccess& access) {
    const StImageRows page = ImageRows(access, m_rgb ? 3 : 1, m_width, m_height, z);
    const StTiffPageLayout& strips = m_tags[static_cast<std::size_t>(z)].layout;
    CTiffPageReports::Start();
    if (strips.compression != COMPRESSION_NONE) {
        const bool read = ReadCompressed(z, page);
        // The check comes before the general refusal, so that the library's own message is given
        // when there is one.
        CTiffPageReports::Check(m_name, z, m_pages);
        if (!read) RefuseUndecodedPage(m_name, z, m_pages);
        return;
    }
    const StRowSource from = Source(strips.swapped);
    const auto rowBytes = static_cast<std::uint64_t>(from.RowBytes(m_width));
    const std::int64_t count = static_cast<std::int64_t>(strips.offsets.size());
    // Runs of strips that follow each other in the file: one read each, by
    // the loaders' reader of stored rows.
    auto rowsOf = [&](std::int64_t k) { return std::min(strips.rowsPerStrip, m_height - k * strips.rowsPerStrip); };
    // Strips of 1000 bytes at 8, 1008, 2008 and 5000 make two runs: the first ends with end = 3,
    // as 3008 is not 5000, and the second holds strip 3 alone.
    for (std::int64_t k = 0; k < count;) {
        std::int64_t end = k + 1;
        std::uint64_t next = strips.offsets[static_cast<std::size_t>(k)] + static_cast<std::uint64_t>(rowsOf(k)) * rowBytes;
        for (; end < count && strips.offsets[static_cast<std::size_t>(end)] == next; ++end)
            next += static_cast<std::uint64_t>(rowsOf(end)) * rowBytes;
        const std::int64_t y = k * strips.rowsPerStrip;
        // The end is cut to the page's height because the last strip may have fewer rows than the
        // others.
        const StImageRows run = RowsOf(page, y, std::min(end * strips.rowsPerStrip, m_height) - y);
        // RGB strips are split into the planes from the mapping of all pages'
        // strips (one pass over the page cache's bytes), else as they arrive,
        // a few rows at a time through a buffer that stays in the cache.
        const std::uint64_t at = strips.offsets[static_cast<std::size_t>(k)];
        // Stays Unavailable for grey pages and where there is no mapping, and the rows are then
        // read from the descriptor. Any other result but Done is a failure and is not tried again
        // by reading.
        EnMapped mapped = EnMapped::Unavailable;
        if (m_rgb) {
            FaultInRows(run);
            StSpanRows rows{&run, &from, static_cast<std::size_t>(rowBytes)};
            if (const CMappedSpan* span = Span())
                mapped = span->Use(at, static_cast<std::uint64_t>(run.height) * rowBytes, &PutSpanRows, &rows);
        }
        const bool read =
            mapped != EnMapped::Unavailable ? mapped == EnMapped::Done
            : m_rgb ? ReadRowsBuffered(m_file.Descriptor(), at, static_cast<std::size_t>(rowBytes), run, from, m_buffer)
                    : ReadRows(m_file.Descriptor(), at, static_cast<std::size_t>(rowBytes), run, from, m_buffer);
        if (!read)
            RefuseCorruptPage(m_name, PageCause("strip " + std::to_string(k + 1) + " of " + std::to_string(count) +
                                                    " ends past the end of the file",
                                                false, z, m_pages));
        // end is at least k + 1, so each round moves on and no strip is read twice.
        k = end;
    }
}

}  // namespace TELV::Impl
