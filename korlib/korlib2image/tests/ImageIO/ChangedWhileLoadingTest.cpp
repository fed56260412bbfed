// Files that another program cuts, extends or rewrites while the FreeImage
// loader reads them: at each moment of a load that the loader's seam names
// (its headers walked, the header bitmap read, bytes of the file mapped or
// just used, a page of several read), over every format whose body the
// loader's own readers or the image library's readers take page by page, and
// every format the image library decodes whole.
// Each load is refused naming the cause, or comes in as one whole state of
// the file, never as a picture of parts of two or with rows the file lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../FormatTestUtil.h"
#include "korlib2core/FileIo/CInputFile.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIO.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/MappedBytes.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

namespace changedwhileloading {
namespace {

// The files, each listed in "files.txt", and of each one of the same format,
// extents and layout with another picture in "other/".
const char* const c_filesScript = R"PY(
import sys, os, struct, numpy as np, tifffile
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(140)
# (Large enough that 24- and 32-bit bodies are read through the mapping.)
h, w = 520, 640
yy, xx = np.mgrid[0:h, 0:w]
rgb = np.stack([(xx * 3 + yy) % 256, (yy * 5 + xx // 7) % 256, (xx + yy * 2 + 60) % 256], axis=2).astype(np.uint8)
rgb = np.clip(rgb.astype(int) + rng.integers(-9, 10, rgb.shape), 0, 255).astype(np.uint8)
colours = rng.integers(0, 256, (256, 3), dtype=np.uint8)
listing = open(os.path.join(out, "files.txt"), "w")
# Each file twice: in `out`, and in `out`/other of the same layout with
# another picture (the file another program writes in its place).
def make(folder, rgb, list_it):
    P = lambda n: os.path.join(folder, n)
    grey = rgb[..., 1].copy()
    def done(name, body):
        if list_it:
            listing.write(f"{name}\n")

    def bmp(name, bits, pixels, compression=0, palette=b"", masks=b""):
        off = 14 + 40 + len(masks) + len(palette)
        head = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, compression, len(pixels), 2835, 2835,
                           len(palette) // 4, 0)
        open(P(name), "wb").write(b"BM" + struct.pack("<IHHI", off + len(pixels), 0, 0, off) + head + masks + palette + pixels)
        done(name, off)
    def rows(a, bytes_per_row):
        pad = (-bytes_per_row) % 4
        return b"".join(a[y].tobytes() + b"\0" * pad for y in range(h - 1, -1, -1))
    greyPalette = b"".join(bytes([v, v, v, 0]) for v in range(256))
    colourPalette = b"".join(bytes([int(c[2]), int(c[1]), int(c[0]), 0]) for c in colours)
    bits1 = np.packbits(grey > 128, axis=1)
    bmp("bits1.bmp", 1, rows(bits1, bits1.shape[1]), palette=b"\0\0\0\0\xff\xff\xff\0")
    nibbles = (grey >> 4).astype(np.uint8)
    packed4 = (nibbles[:, 0::2] << 4 | nibbles[:, 1::2]).astype(np.uint8)
    bmp("bits4.bmp", 4, rows(packed4, packed4.shape[1]), palette=colourPalette[:64])
    bmp("grey8.bmp", 8, rows(grey, w), palette=greyPalette)
    bmp("palette8.bmp", 8, rows(grey, w), palette=colourPalette)
    bmp("rgb24.bmp", 24, rows(rgb[..., ::-1].copy(), 3 * w))
    bgrx = np.concatenate([rgb[..., ::-1], np.full((h, w, 1), 255, np.uint8)], axis=2)
    bmp("rgb32.bmp", 32, rows(bgrx, 4 * w))
    xrgb = np.concatenate([np.full((h, w, 1), 7, np.uint8), rgb], axis=2)  # red in the second byte
    bmp("fields32.bmp", 32, rows(xrgb, 4 * w), compression=3, masks=struct.pack("<III", 0xFF00, 0xFF0000, 0xFF000000))
    rle = b""
    for y in range(h - 1, -1, -1):
        r = grey[y]
        for x in range(0, w, 160):
            rle += bytes([0, 160]) + r[x:x + 160].tobytes()
        rle += b"\0\0" if y > 0 else b"\0\1"
    bmp("rle8.bmp", 8, rle, compression=1, palette=greyPalette)

    for name, a, maxval in (("grey.pgm", grey, 255), ("rgb.ppm", rgb, 255), ("grey16.pgm", grey.astype(">u2") * 257, 65535)):
        head = f"P{6 if a.ndim == 3 else 5}\n{w} {h}\n{maxval}\n".encode()
        open(P(name), "wb").write(head + a.tobytes())
        done(name, len(head))

    Image.fromarray(rgb).save(P("rgb.sgi"), "SGI"); done("rgb.sgi", 512)
    Image.fromarray(grey).save(P("grey.sgi"), "SGI"); done("grey.sgi", 512)
    def sgi_rle(name, a):
        a = a if a.ndim == 3 else a[..., None]
        rows_ = []
        for k in range(a.shape[2]):
            for y in range(a.shape[0] - 1, -1, -1):
                r = a[y, :, k].tobytes()
                rows_.append(b"".join(bytes([0x80 | len(r[i:i + 100])]) + r[i:i + 100] for i in range(0, len(r), 100)) + b"\0")
        head = struct.pack(">hbbHHHHii", 474, 1, 1, 3 if a.shape[2] > 1 else 2, a.shape[1], a.shape[0], a.shape[2], 0, 255)
        head += b"\0" * (512 - len(head))
        at = 512 + 8 * len(rows_)
        offsets = []
        for r in rows_:
            offsets.append(at); at += len(r)
        open(P(name), "wb").write(head + struct.pack(f">{len(rows_)}I", *offsets) +
                                  struct.pack(f">{len(rows_)}I", *[len(r) for r in rows_]) + b"".join(rows_))
        done(name, 512 + 8 * len(rows_))
    sgi_rle("rgb_rle.sgi", rgb)

    for name, im, kw in (("rgb.tga", Image.fromarray(rgb), {}), ("rgb_rle.tga", Image.fromarray(rgb), {"compression": "tga_rle"}),
                         ("grey.tga", Image.fromarray(grey), {})):
        im.save(P(name), "TGA", **kw)
        done(name, 18)

    for name, im in (("rgb.pcx", Image.fromarray(rgb)), ("grey.pcx", Image.fromarray(grey))):
        im.save(P(name), "PCX")
        done(name, 128)
    # Colour-mapped Targa and PCX of a colour palette: the image library's readers.
    indexed = Image.fromarray(grey).convert("P")
    indexed.putpalette(colours.flatten().tolist())
    indexed.save(P("palette.tga"), "TGA"); done("palette.tga", 18)
    indexed.save(P("palette_rle.tga"), "TGA", compression="tga_rle"); done("palette_rle.tga", 18)
    indexed.save(P("palette.pcx"), "PCX"); done("palette.pcx", 128)

    # PNG of 8-bit grey and RGB, which the loader decodes itself: larger
    # than its reader's block of the file (the body in several reads), in
    # PIL's image data chunks of 64 KiB.
    big = np.clip(np.tile(rgb, (2, 2, 1)).astype(int) + rng.integers(-40, 41, (2 * h, 2 * w, 3)), 0, 255).astype(np.uint8)
    Image.fromarray(big).save(P("rgb.png"), "PNG"); done("rgb.png", 0)
    Image.fromarray(np.concatenate([big[..., 0], big[..., 2]], axis=1)).save(P("grey.png"), "PNG"); done("grey.png", 0)
    # Photoshop files of raw 8-bit grey or RGB planes (no colour mode data,
    # image resources or layers).
    def psd(name, a, mode):
        planes = [a] if a.ndim == 2 else [a[..., k] for k in range(a.shape[2])]
        head = b"8BPS" + struct.pack(">H6xHIIHH", 1, len(planes), a.shape[0], a.shape[1], 8, mode)
        open(P(name), "wb").write(head + struct.pack(">III", 0, 0, 0) + struct.pack(">H", 0) +
                                  b"".join(p.tobytes() for p in planes))
        done(name, len(head) + 14)
    psd("grey.psd", grey, 1)
    psd("rgb.psd", rgb, 3)

    # Files the image library decodes whole, from the file held in memory:
    # PNG of a colour palette and with a gamma, GIF (one frame and an
    # animation), icons, CMYK JPEG, run-length Photoshop planes, PCX of 16
    # colours in 4 one-bit planes, Sun raster and X bitmaps; and PCX of 4
    # colours in 2 planes, which the loader decodes from that memory.
    indexed.save(P("palette.png"), "PNG"); done("palette.png", 0)
    from PIL import PngImagePlugin
    info = PngImagePlugin.PngInfo()
    info.add(b"gAMA", struct.pack(">I", 100000))
    Image.fromarray(rgb).save(P("gamma.png"), "PNG", pnginfo=info); done("gamma.png", 0)
    Image.fromarray(grey).convert("P").save(P("grey.gif")); done("grey.gif", 0)
    frames = [Image.fromarray(np.roll(rgb, 40 * k, axis=1)).convert("P", palette=Image.ADAPTIVE) for k in range(3)]
    frames[0].save(P("frames.gif"), save_all=True, append_images=frames[1:], optimize=False, disposal=1)
    done("frames.gif", 0)
    Image.fromarray(rgb[:128, :128]).save(P("rgb.ico"), sizes=[(128, 128)]); done("rgb.ico", 0)
    # (An icon of one plain 24-bit bitmap, whose rows the loader reads itself.)
    Image.fromarray(rgb[:256, :256]).save(P("bmp.ico"), sizes=[(256, 256)], bitmap_format="bmp"); done("bmp.ico", 0)
    Image.fromarray(rgb).convert("CMYK").save(P("cmyk.jpg"), quality=90); done("cmyk.jpg", 0)
    def packbits(row):
        out = bytearray()
        for i in range(0, len(row), 128):
            chunk = row[i:i + 128]
            if len(set(chunk)) == 1 and len(chunk) > 1:
                out += bytes([257 - len(chunk), chunk[0]])
            else:
                out += bytes([len(chunk) - 1]) + chunk
        return bytes(out)
    rle_rows = [packbits(grey[y].tobytes()) for y in range(h)]
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, 1, h, w, 8, 1) + struct.pack(">III", 0, 0, 0)
    open(P("rle.psd"), "wb").write(head + struct.pack(">H", 1) + struct.pack(f">{h}H", *[len(r) for r in rle_rows]) +
                                   b"".join(rle_rows))
    done("rle.psd", 0)
    def pcx_planes(name, planes):
        bpl = (w + 7) // 8
        bpl += bpl % 2
        pal = bytes(int(v) for v in colours[:16].flatten())
        head = struct.pack("<BBBBHHHHHH", 10, 5, 1, 1, 0, 0, w - 1, h - 1, 72, 72) + pal + bytes([0, planes])
        head += struct.pack("<HH", bpl, 1) + b"\0" * 58
        index = (grey >> (8 - planes)).astype(np.uint8)
        body = bytearray()
        for y in range(h):
            for p in range(planes):
                line = np.packbits((index[y] >> p) & 1).tobytes().ljust(bpl, b"\0")
                for b in line:
                    body += bytes([0xC1, b]) if b >= 0xC0 else bytes([b])
        open(P(name), "wb").write(head + bytes(body))
        done(name, 128)
    pcx_planes("planes4.pcx", 4)
    pcx_planes("planes2.pcx", 2)
    ras = struct.pack(">8I", 0x59A66A95, w, h, 8, w * h, 1, 0, 0) + grey.tobytes()
    open(P("grey.ras"), "wb").write(ras); done("grey.ras", 32)
    Image.fromarray(grey > 128).save(P("bits.xbm")); done("bits.xbm", 0)

    def tiff(name, a, **kw):
        tifffile.imwrite(P(name), a, metadata=None, **kw)
        with tifffile.TiffFile(P(name)) as t:
            done(name, min(t.pages[0].dataoffsets))
    tiff("strips.tif", rgb, photometric="rgb", rowsperstrip=16)
    tiff("strips_grey.tif", grey, photometric="minisblack", rowsperstrip=16)
    tiff("strips_zip.tif", rgb, photometric="rgb", rowsperstrip=16, compression="zlib")
    tiff("tiles.tif", rgb, photometric="rgb", tile=(64, 64))
    tiff("tiles_grey.tif", grey, photometric="minisblack", tile=(64, 64))
    tiff("stack.tif", np.stack([grey, grey[::-1], 255 - grey, grey[:, ::-1]]), photometric="minisblack", rowsperstrip=32)
os.makedirs(os.path.join(out, "other"), exist_ok=True)
make(out, rgb, True)
make(os.path.join(out, "other"), (255 - rgb)[::-1].copy(), False)
)PY";

// The time a load may take (a few milliseconds here).
constexpr unsigned c_deadlineSeconds = 10;

// What the seam does to the file, once, at the first time the load reaches
// its moment.
// (RewrittenTimeKept: rewritten, and the modification time put back.)
// (TimeTouched: its modification time moved a second on, its bytes kept.)
enum class EnChange { Cut, CutAndWrittenBack, Extended, Rewritten, RewrittenTimeKept, TimeTouched };

struct StSeamState {
    std::string path, whole, rewritten;
    Impl::EnLoadMoment moment = Impl::EnLoadMoment::HeaderWalked;
    EnChange change = EnChange::Cut;
    bool fired = false;
};
StSeamState g_seam;

void WriteAll(const std::string& path, const std::string& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0) << path;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void Change(Impl::EnLoadMoment moment) {
    StSeamState& s = g_seam;
    if (s.fired || moment != s.moment) return;
    s.fired = true;
    const off_t half = static_cast<off_t>(s.whole.size() / 2);
    switch (s.change) {
        case EnChange::Cut:
            ASSERT_EQ(::truncate(s.path.c_str(), half), 0);
            break;
        case EnChange::CutAndWrittenBack:
            // (As a program that truncates the file and writes it again.)
            ASSERT_EQ(::truncate(s.path.c_str(), half), 0);
            WriteAll(s.path, s.whole, O_TRUNC);
            break;
        case EnChange::Extended: {
            const int fd = ::open(s.path.c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(fd, 0);
            const std::string more(4096, '\xAB');
            ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
            ::close(fd);
            break;
        }
        case EnChange::Rewritten:
            WriteAll(s.path, s.rewritten, O_TRUNC);
            break;
        case EnChange::TimeTouched: {
            struct stat st {};
            ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
            const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 1, st.st_mtim.tv_nsec}};
            ASSERT_EQ(::utimensat(AT_FDCWD, s.path.c_str(), times, 0), 0);
            break;
        }
        case EnChange::RewrittenTimeKept: {
            struct stat st {};
            ASSERT_EQ(::stat(s.path.c_str(), &st), 0);
            WriteAll(s.path, s.rewritten, O_TRUNC);
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, s.path.c_str(), times, 0), 0);
            break;
        }
    }
}

// The image's type, extents and every sample as `load` gives them; or
// "refused: <message>".
std::string LoadedBy(CImage* (*load)(const char*), const std::string& path) {
    std::unique_ptr<CImage> image;
    const telvtest::ThrownEx e = telvtest::Capture([&] { image.reset(load(path.c_str())); });
    if (image == nullptr) return "refused: " + e.what;
    const CSize s = image->Size();
    std::string text = std::to_string(image->Type().ColorChannels()) + " " + std::to_string(image->Type().BytesPerPixel()) +
                       " " + std::to_string(s.x) + " x " + std::to_string(s.y) + " x " + std::to_string(s.z) + ":";
    const formattest::StExtent extent = formattest::ExtentOf(*image);
    const std::size_t bytes = image->Type().BytesPerChannel();
    const std::unique_ptr<const IImage::IAccess> access(image->CreateAccess(true));
    std::uint64_t hash = 1469598103934665603ull;
    const std::int64_t step = access->Stride().x;
    for (int k = 0; k < image->Type().ColorChannels(); ++k)
        for (std::int64_t z = 0; z < extent.d; ++z)
            for (std::int64_t y = 0; y < extent.h; ++y) {
                const unsigned char* row = formattest::SampleAt(*access, k, 0, y, z);
                for (std::int64_t x = 0; x < extent.w; ++x)
                    for (std::size_t b = 0; b < bytes; ++b) hash = (hash ^ row[x * step + b]) * 1099511628211ull;
            }
    return text + std::to_string(hash);
}

// The same of the FreeImage loader.
std::string Loaded(const std::string& path) {
    return LoadedBy([](const char* p) { return CImageIo2::Load(p); }, path);
}

const char* MomentName(Impl::EnLoadMoment m) {
    switch (m) {
        case Impl::EnLoadMoment::HeaderWalked: return "headers walked";
        case Impl::EnLoadMoment::BodyStarts: return "body starts";
        case Impl::EnLoadMoment::BytesMapped: return "bytes mapped";
        case Impl::EnLoadMoment::BytesUsed: return "bytes used";
        case Impl::EnLoadMoment::PageRead: return "page read";
    }
    return "?";
}

const char* ChangeName(EnChange c) {
    switch (c) {
        case EnChange::Cut: return "cut to half";
        case EnChange::CutAndWrittenBack: return "cut and written back";
        case EnChange::Extended: return "extended";
        case EnChange::Rewritten: return "body rewritten";
        case EnChange::RewrittenTimeKept: return "body rewritten, its modification time put back";
        case EnChange::TimeTouched: return "modification time touched";
    }
    return "?";
}

struct SeamGuard {
    SeamGuard() { Impl::SetLoadMomentSeam(&Change); }
    ~SeamGuard() { Impl::SetLoadMomentSeam(nullptr); }
};

}  // namespace
}  // namespace changedwhileloading

// Every file, every moment, every change: the load is refused naming why
// (not the loader's bare words), or it gives the whole file's picture as it
// was or (rewritten) as it is now.
TEST(ChangedWhileLoading, ALoadIsRefusedOrGivesOneWholeStateOfTheFile) {
    using namespace changedwhileloading;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_filesScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const Impl::EnLoadMoment moments[] = {Impl::EnLoadMoment::HeaderWalked, Impl::EnLoadMoment::BodyStarts,
                                          Impl::EnLoadMoment::BytesMapped, Impl::EnLoadMoment::BytesUsed,
                                          Impl::EnLoadMoment::PageRead};
    const EnChange changes[] = {EnChange::Cut, EnChange::CutAndWrittenBack, EnChange::Extended, EnChange::Rewritten};
    std::map<std::string, int> firedAt, ownFiredAt;
    std::set<std::string> names;
    std::istringstream listing(telvtest::ReadFile(dir.File("files.txt")));
    for (std::string name; std::getline(listing, name);) {
        names.insert(name);
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const std::string whole = telvtest::ReadFile(path);
        // The rewrite: the other picture's file in its place.
        const std::string rewritten = telvtest::ReadFile(dir.File("other/" + name));
        const std::string wholeLoad = Loaded(path), rewrittenLoad = Loaded(dir.File("other/" + name));
        ASSERT_EQ(wholeLoad.rfind("refused: ", 0), std::string::npos) << wholeLoad;
        ASSERT_EQ(rewrittenLoad.rfind("refused: ", 0), std::string::npos) << rewrittenLoad;
        ASSERT_NE(wholeLoad, rewrittenLoad);
        // PNG and PSD files whose bodies the loader's own readers take.
        const bool ownReader = name.size() > 4 && (name.compare(name.size() - 4, 4, ".png") == 0 ||
                                                   name.compare(name.size() - 4, 4, ".psd") == 0);
        for (const Impl::EnLoadMoment moment : moments)
            for (const EnChange change : changes) {
                SCOPED_TRACE(std::string(ChangeName(change)) + " at \"" + MomentName(moment) + "\"");
                telvtest::WriteFile(path, whole);
                // A file written back or over at its size shows in its times:
                // the change must not fall in the clock tick of this write.
                if (change == EnChange::CutAndWrittenBack || change == EnChange::Rewritten) formattest::LetTheClockPass(path);
                g_seam = StSeamState{path, whole, rewritten, moment, change, false};
                // (In a child, which a crash or a load that does not end
                // within its deadline reports in place of the load.)
                std::string got;
                bool fired = false;
                {
                    const SeamGuard seam;
                    got = telvtest::ReportOfChild([&] {
                        ::alarm(c_deadlineSeconds);
                        const std::string loaded = Loaded(path);
                        return std::string(g_seam.fired ? "fired " : "quiet ") + loaded;
                    });
                    fired = got.rfind("fired ", 0) == 0;
                    if (fired || got.rfind("quiet ", 0) == 0) got = got.substr(6);
                }
                if (!fired) {
                    EXPECT_EQ(got, wholeLoad) << "the file did not change";
                    continue;
                }
                ++firedAt[MomentName(moment)];
                if (ownReader) ++ownFiredAt[name + " at " + MomentName(moment)];
                if (got.rfind("refused: ", 0) == 0) {
                    const std::string message = got.substr(9);
                    EXPECT_NE(message, "Could not load image: '" + path + "'. Possible data corruption.");
                    EXPECT_NE(message, "Could not open file at: '" + path + "'.");
                    EXPECT_NE(message.find(path), std::string::npos) << message;
                    // (Once the loader's own reader has the body, what the
                    // file's bytes became is no cause.)
                    if (ownReader && moment != Impl::EnLoadMoment::HeaderWalked) {
                        EXPECT_NE(message.find("Possible data corruption. (the file changed while it was read: "),
                                  std::string::npos)
                            << message;
                    }
                    continue;
                }
                if (change == EnChange::Rewritten && got == rewrittenLoad) continue;
                EXPECT_EQ(got, wholeLoad) << "loaded with pixels of no whole state of the file";
            }
        telvtest::WriteFile(path, whole);
    }
    // Each moment is reached by some files (the page read by the stack).
    for (const Impl::EnLoadMoment moment : moments) EXPECT_GT(firedAt[MomentName(moment)], 0) << MomentName(moment);
    // The loader's own readers (their reads, not the image library's) took
    // the bodies of the PNG and PSD files.
    for (const char* name : {"grey.png", "rgb.png", "grey.psd", "rgb.psd"}) {
        EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_GT(ownFiredAt[std::string(name) + " at bytes used"], 0) << name;
    }
    EXPECT_GE(names.size(), 41u);
}

namespace changedwhileloading {
namespace {

// Writes the bytes over the file from its start (flags: O_TRUNC first, or
// none); false where it could not (for a thread, which cannot assert).
bool Overwrite(const std::string& path, const std::string& bytes, int flags) {
    const int fd = ::open(path.c_str(), O_WRONLY | flags);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return done == bytes.size();
}

// What the sweep appends to a file to extend it.
const std::string c_extension(4096, '\xAB');

// Whether a load's outcome is one the loader may give for a file whose
// whole states load as `states`: one of them, or a refusal that names the
// file and says more than the loader's bare words (or says that what was
// opened is of no known type, a file cut to a few bytes or none, or holds
// less than its header announces).
bool Acceptable(const std::string& got, const std::string& path, const std::vector<std::string>& states) {
    for (const std::string& s : states)
        if (got == s) return true;
    if (got.rfind("refused: ", 0) != 0) return false;
    const std::string message = got.substr(9);
    if (message == "Could not determine image type! (Is the path correct?)") return true;
    // (A file opened short of what its header announces.)
    if (message.rfind("The image size in the header exceeds the data in the file!", 0) == 0) return true;
    return message.find(path) != std::string::npos &&
           message != "Could not load image: '" + path + "'. Possible data corruption." &&
           message != "Could not open file at: '" + path + "'.";
}

struct StSweep {
    // The file's whole states: as written, rewritten with the other
    // picture, and extended (a PCX takes its colours from its end).
    std::string path, whole, rewritten, wholeLoad, rewrittenLoad, extendedLoad;
    // A file no one changes, loaded by other threads meanwhile.
    std::string steadyPath, steadyLoad;
};

// In a child (a crash or a load that does not end is its report): while a
// thread cuts the file at a random length, cuts it and writes it back,
// extends it or rewrites it with the other picture, and writes it whole
// again, again and again, the child loads it `loads` times in a row and two
// threads load the steady file. "ok" or the first outcome that is not
// acceptable.
std::string SweepInChild(const StSweep& s, int loads) {
    return telvtest::ReportOfChild([&]() -> std::string {
        ::alarm(60);
        std::atomic<bool> stop{false};
        std::mutex m;
        std::string bad;
        auto note = [&](const std::string& what) {
            const std::lock_guard<std::mutex> lock(m);
            if (bad.empty()) bad = what;
        };
        std::thread changer([&] {
            std::mt19937 rng(7);
            while (!stop) {
                bool written = true;
                switch (rng() % 4) {
                    case 0:
                        written = ::truncate(s.path.c_str(), static_cast<off_t>(rng() % s.whole.size())) == 0;
                        break;
                    case 1:
                        written = ::truncate(s.path.c_str(), static_cast<off_t>(s.whole.size() / 2)) == 0 &&
                                  Overwrite(s.path, s.whole, O_TRUNC);
                        break;
                    case 2:
                        written = Overwrite(s.path, s.whole + c_extension, 0);
                        break;
                    case 3:
                        written = Overwrite(s.path, s.rewritten, O_TRUNC);
                        break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 800));
                written = Overwrite(s.path, s.whole, O_TRUNC) && written;
                if (!written) note("the file could not be changed");
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 800));
            }
        });
        std::vector<std::thread> steady;
        for (int t = 0; t < 2; ++t)
            steady.emplace_back([&] {
                while (!stop) {
                    const std::string got = Loaded(s.steadyPath);
                    if (got != s.steadyLoad) note("the steady file: " + got);
                }
            });
        for (int i = 0; i < loads; ++i) {
            const std::string got = Loaded(s.path);
            if (!Acceptable(got, s.path, {s.wholeLoad, s.rewrittenLoad, s.extendedLoad}))
                note("load " + std::to_string(i + 1) + ": " + got);
        }
        stop = true;
        changer.join();
        for (std::thread& t : steady) t.join();
        return bad.empty() ? "ok" : bad;
    });
}

}  // namespace
}  // namespace changedwhileloading

// Every file the image library decodes whole (and the PCX of 2 planes the
// loader decodes from the file in memory), while another thread cuts,
// extends, rewrites and restores it again and again, loaded again and again:
// no load crashes or goes on for ever (each file's loads run in a child
// under a deadline), each is refused naming the cause or gives one whole
// state of the file; and an unchanged PNG (the loader's own reader) and a
// PNG of a palette (the image library's), loaded by two more threads
// meanwhile, always come in whole.
TEST(ChangedWhileLoading, FilesTheImageLibraryDecodesWholeChangingUnderLoadsInALoop) {
    using namespace changedwhileloading;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_filesScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const char* const names[] = {"rle.psd",     "grey.gif",    "frames.gif",  "rgb.ico",       "cmyk.jpg",
                                 "palette.png", "gamma.png",   "planes4.pcx", "planes2.pcx",   "grey.ras",
                                 "bits.xbm",    "palette.tga", "palette.pcx", "palette_rle.tga"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        StSweep s;
        s.path = dir.File(name);
        s.whole = telvtest::ReadFile(s.path);
        s.rewritten = telvtest::ReadFile(dir.File(std::string("other/") + name));
        s.wholeLoad = Loaded(s.path);
        s.rewrittenLoad = Loaded(dir.File(std::string("other/") + name));
        telvtest::WriteFile(dir.File(std::string("extended-") + name), s.whole + c_extension);
        s.extendedLoad = Loaded(dir.File(std::string("extended-") + name));
        ASSERT_EQ(s.wholeLoad.rfind("refused: ", 0), std::string::npos) << s.wholeLoad;
        // The steady files: a grey PNG and a palette PNG by turns.
        s.steadyPath = dir.File(std::string(name).size() % 2 == 0 ? "other/grey.png" : "other/palette.png");
        s.steadyLoad = Loaded(s.steadyPath);
        EXPECT_EQ(SweepInChild(s, 25), "ok");
        telvtest::WriteFile(s.path, s.whole);
    }
}

namespace changedwhileloading {
namespace {

// What another program does to a file's metadata alone, again and again: each
// moves the file's status-change time and leaves its bytes (an indexer
// reading it, a snapshot tool linking it, a mode or an extended attribute
// set). False where the file system does not take it.
struct StMetadataChange {
    const char* name;
    bool (*apply)(const std::string& path, unsigned round);
};
const StMetadataChange c_metadataChanges[] = {
    {"access time set",
     [](const std::string& path, unsigned) {
         const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
     }},
    {"hard link made and removed",
     [](const std::string& path, unsigned) {
         const std::string link = path + ".link";
         return ::link(path.c_str(), link.c_str()) == 0 && ::unlink(link.c_str()) == 0;
     }},
    {"mode changed",
     [](const std::string& path, unsigned round) { return ::chmod(path.c_str(), round % 2 ? 0600 : 0644) == 0; }},
    {"extended attribute set",
     [](const std::string& path, unsigned round) {
         const std::string value = std::to_string(round);
         return ::setxattr(path.c_str(), "user.telv.test", value.data(), value.size(), 0) == 0;
     }},
};

std::pair<std::int64_t, std::int64_t> StatusChangeTime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {-1, -1};
    return {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

}  // namespace
}  // namespace changedwhileloading

// Every file of every format (TIFF pages and stacks through both loaders),
// loaded again and again while another thread changes only its metadata in a
// loop (its access time, a hard link made and removed, its mode, an extended
// attribute): no change of its bytes, so every load gives the whole picture,
// never a refusal of a file that "changed while it was read".
TEST(ChangedWhileLoading, AFileWhoseMetadataAloneChangesLoadsWholeEveryTime) {
    using namespace changedwhileloading;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_filesScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    using Load = CImage* (*)(const char*);
    const Load freeImage = [](const char* p) { return CImageIo2::Load(p); };
    const Load tiff = [](const char* p) { return CImageIO::LoadTif(p); };
    std::istringstream listing(telvtest::ReadFile(dir.File("files.txt")));
    std::vector<std::string> names;
    for (std::string name; std::getline(listing, name);) names.push_back(name);
    ASSERT_GE(names.size(), 41u);
    int tiffFiles = 0;  // loaded through the 3-D TIFF loader
    for (const StMetadataChange& change : c_metadataChanges) {
        SCOPED_TRACE(change.name);
        const std::string probe = dir.File("probe");
        telvtest::WriteFile(probe, "x");
        if (!change.apply(probe, 0)) {
            // (tmpfs before Linux 6.6 takes no user attributes.)
            std::printf("skipped \"%s\": the file system does not take it\n", change.name);
            continue;
        }
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            const std::string path = dir.File(name);
            const bool isTiff = name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0;
            std::vector<std::pair<const char*, Load>> loaders{{"CImageIo2::Load", freeImage}};
            if (isTiff) loaders.emplace_back("CImageIO::LoadTif", tiff);
            for (const auto& [loaderName, load] : loaders) {
                SCOPED_TRACE(loaderName);
                const std::string whole = LoadedBy(load, path);
                // (The 3-D TIFF loader reads no RGB tiles.)
                if (load == tiff && whole.rfind("refused: ", 0) == 0) continue;
                ASSERT_EQ(whole.rfind("refused: ", 0), std::string::npos) << whole;
                tiffFiles += load == tiff ? 1 : 0;
                std::atomic<bool> stop{false}, failed{false};
                std::thread changer([&] {
                    for (unsigned round = 1; !stop; ++round)
                        if (!change.apply(path, round)) failed = true;
                });
                // Loads until the status-change time moved while three of
                // them read (it moves with the clock's tick, a few ms).
                int during = 0, loads = 0;
                for (; loads < 400 && during < 3; ++loads) {
                    const auto before = StatusChangeTime(path);
                    EXPECT_EQ(LoadedBy(load, path), whole) << "load " << loads + 1;
                    during += StatusChangeTime(path) != before ? 1 : 0;
                }
                stop = true;
                changer.join();
                EXPECT_FALSE(failed);
                EXPECT_EQ(during, 3) << loads << " loads";
            }
        }
    }
    EXPECT_GT(tiffFiles, 0);
}

// A file rewritten with another picture of its size, and its modification
// time put back, while it loads: only the bytes tell. Where the load had read
// bytes of the file before (the memory copy once made, a body read) it is
// refused naming the status-change time; where it read none of the pixels'
// bytes before, the other picture comes in whole.
TEST(ChangedWhileLoading, ARewriteThatPutsTheModificationTimeBackIsToldByItsBytes) {
    using namespace changedwhileloading;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_filesScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const struct {
        const char* name;
        Impl::EnLoadMoment moment;
        bool refused;  // else the other picture whole
    } rows[] = {
        {"bits4.bmp", Impl::EnLoadMoment::BytesUsed, true},     // the memory copy
        {"palette8.bmp", Impl::EnLoadMoment::BytesUsed, true},  // the memory copy
        {"stack.tif", Impl::EnLoadMoment::PageRead, true},     // pages through the descriptor
        {"grey.pgm", Impl::EnLoadMoment::BodyStarts, false},   // the body read after the rewrite
        {"grey.ras", Impl::EnLoadMoment::HeaderWalked, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " at \"" + MomentName(row.moment) + "\"");
        const std::string path = dir.File(row.name);
        const std::string whole = telvtest::ReadFile(path);
        const std::string rewritten = telvtest::ReadFile(dir.File(std::string("other/") + row.name));
        const std::string rewrittenLoad = Loaded(dir.File(std::string("other/") + row.name));
        ASSERT_EQ(rewritten.size(), whole.size());
        formattest::LetTheClockPass(path);
        g_seam = StSeamState{path, whole, rewritten, row.moment, EnChange::RewrittenTimeKept, false};
        std::string got;
        {
            const SeamGuard seam;
            got = Loaded(path);
        }
        if (!g_seam.fired) {
            EXPECT_EQ(got, Loaded(path)) << "the file did not change";
            continue;
        }
        if (row.refused)
            EXPECT_EQ(got.rfind("refused: Could not load image: '" + path +
                                    "'. Possible data corruption. (the file changed while it was read: its "
                                    "status-change time is ",
                                0),
                      0u)
                << got;
        else
            EXPECT_EQ(got, rewrittenLoad);
        telvtest::WriteFile(path, whole);
    }
}

// The memory copy the image library decodes from, with its file's
// modification time touched or the file extended right after the copy was
// read: refused naming what changed, never decoded from a copy of a file
// that is not the one opened.
TEST(ChangedWhileLoading, ACopyWhoseFileChangedAsItWasReadIsRefused) {
    using namespace changedwhileloading;
    TELV_REQUIRE_PYTHON("numpy, tifffile, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_filesScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const struct {
        const char* name;
        EnChange change;
        const char* cause;  // how the refusal's cause begins
    } rows[] = {
        {"bits4.bmp", EnChange::TimeTouched, "its modification time is "},
        {"palette.png", EnChange::TimeTouched, "its modification time is "},
        {"cmyk.jpg", EnChange::TimeTouched, "its modification time is "},
        {"frames.gif", EnChange::TimeTouched, "its modification time is "},
        {"palette8.bmp", EnChange::Extended, ""},
        {"rle.psd", EnChange::Extended, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ", " + ChangeName(row.change));
        const std::string path = dir.File(row.name);
        const std::string whole = telvtest::ReadFile(path);
        g_seam = StSeamState{path, whole, whole, Impl::EnLoadMoment::BytesUsed, row.change, false};
        std::string got;
        {
            const SeamGuard seam;
            got = Loaded(path);
        }
        EXPECT_TRUE(g_seam.fired);
        const std::string cause = row.change == EnChange::Extended
                                      ? std::to_string(whole.size() + 4096) + " bytes now, " +
                                            std::to_string(whole.size()) + " when it was opened)"
                                      : row.cause;
        EXPECT_EQ(got.rfind("refused: Could not load image: '" + path +
                                "'. Possible data corruption. (the file changed while it was read: " + cause,
                            0),
                  0u)
            << got;
        telvtest::WriteFile(path, whole);
    }
}

namespace changedwhileloading {
namespace {

// Files of more than the 1 MiB from which a buffer's size is checked
// against the memory available: a PNG of 16 colours (4 bits a pixel), a BMP
// of a colour palette and a CMYK JPEG, which the image library decodes
// whole.
const char* const c_largeFilesScript = R"PY(
import sys, os, struct, numpy as np
from PIL import Image
out = sys.argv[1]
rng = np.random.default_rng(156)
h, w = 1100, 1300
grey = rng.integers(0, 256, (h, w), dtype=np.uint8)
indexed = Image.fromarray(grey, "L").convert("P")
indexed.putpalette(rng.integers(0, 256, 768, dtype=np.uint8).tolist())
indexed.save(os.path.join(out, "large_palette.bmp"), "BMP")
nibbles = Image.fromarray(rng.integers(0, 256, (1700, 1400), dtype=np.uint8), "L").quantize(16)
nibbles.save(os.path.join(out, "large_16_colours.png"), "PNG", bits=4)
rgb = rng.integers(0, 256, (h, w, 3), dtype=np.uint8)
Image.fromarray(rgb).convert("CMYK").save(os.path.join(out, "large_cmyk.jpg"), quality=95)
)PY";

}  // namespace
}  // namespace changedwhileloading

// What the image library decodes comes from one copy of the file, read once
// (the bytes a load reads are the file's size, and a header's at most
// besides); where the memory available is less than the file, no copy is
// made and the library reads the file through the descriptor, once, to the
// same pixels.
TEST(ChangedWhileLoading, TheImageLibraryReadsTheFileOnceFromOneCopyOrWhereNoneFitsThroughTheDescriptor) {
    using namespace changedwhileloading;
    TELV_REQUIRE_PYTHON("numpy, PIL");
    telvtest::TempDir dir;
    const auto made = telvtest::RunPython(c_largeFilesScript, {dir.Path()});
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // (The header-only loads read a block at most.)
    constexpr std::uint64_t c_headerBytes = 64 * 1024;
    struct StRestoreMemory {
        ~StRestoreMemory() { CInputFile::SetAvailableKiBForTest(0); }
    } restore;
    for (const char* name : {"large_16_colours.png", "large_palette.bmp", "large_cmyk.jpg"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.File(name);
        const std::uint64_t size = telvtest::ReadFile(path).size();
        ASSERT_GT(size, std::uint64_t(1) << 20);
        const struct {
            const char* name;
            std::uint64_t availableKiB;  // 0: the system's figure
            bool copied;
        } rows[] = {{"memory enough", 0, true}, {"less memory available than the file's size", size / 1024 / 2, false}};
        std::string first;
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            CInputFile::SetAvailableKiBForTest(row.availableKiB);
            Impl::LoadReadsForTest() = {};
            const std::string got = Loaded(path);
            const Impl::StLoadReads reads = Impl::LoadReadsForTest();
            ASSERT_EQ(got.rfind("refused: ", 0), std::string::npos) << got;
            if (first.empty()) first = got;
            EXPECT_EQ(got, first);
            if (row.copied) {
                EXPECT_EQ(reads.copied, size);
                EXPECT_LE(reads.throughDescriptor, c_headerBytes);
            } else {
                EXPECT_EQ(reads.copied, 0u);
                EXPECT_GE(reads.throughDescriptor, size);
                EXPECT_LE(reads.throughDescriptor, size + c_headerBytes);
            }
        }
    }
}
