// Metadata segments the image library parses itself: a damaged EXIF block
// (an IFD entry count of 0xFF01, an IFD offset of 0) once had its EXIF
// reader read far past the segment and crash the loader. Every one-byte
// change of every metadata segment of the fixtures (EXIF, XMP, ICC and IPTC
// in JPEG, eXIf, text and profile chunks in PNG, the EXIF and GPS IFDs of a
// TIFF file) is loaded in a forked child: it loads with the stored pixels or
// is refused, never a crash (a signal, a sanitizer's exit status); a change inside a JPEG segment's data always
// loads with the stored pixels (the segment is passed by). The fixtures are
// written by PIL; the checks of the EXIF structure are also tried on blocks
// made here, one fault each.
#include <gtest/gtest.h>

#include <FreeImage.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

#include "../FormatTestUtil.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/ImageIO/CImageIo2.h"
#include "korlib2image/ImageIO/MetadataSegments.h"
#include "telvtest/KillMidWrite.h"
#include "telvtest/TestUtil.h"

using namespace TELV;

// (A named namespace: the test files are compiled in batches.)
namespace metadatasegments {
namespace {

// Writes the fixtures into the folder given, each with "<name>.pixels" (the
// grey samples PIL reads from it), and "segments.txt": a line
// "segment <file> <first byte> <end> <data> <data end>" for every metadata
// segment to change (the bytes from <data> to <data end>, a JPEG segment's
// data after its marker and length, must load with the stored pixels when
// changed), and "variant <label> <file> <byte> <hex bytes> <patches>
// <fault>" for named damages: the bytes put in place from <byte> on, the
// patches of the check ("offset:value", comma-separated), the start of its
// fault.
const char* const c_script = R"PY(
import io, struct, sys, zlib
from PIL import Image, ImageCms, PngImagePlugin

out = sys.argv[1]
W, H = 64, 40
grey = Image.new('L', (W, H))
grey.putdata([(x * 4 + y * 3) % 256 for y in range(H) for x in range(W)])

def tiff_block(bo, ifds):
    """A TIFF structure: ifds is a list of (name, entries, next_name) where
    entries are (tag, type, count, payload bytes or ('ifd', name) or
    ('blob', name, bytes)); IFD offsets are laid out in order."""
    e = '<' if bo == 'II' else '>'
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1, 9: 4, 10: 8}
    # layout: header, then each IFD followed by its out-of-line values
    offs, at = {}, 8
    for name, entries, _ in ifds:
        offs[name] = at
        at += 2 + 12 * len(entries) + 4
        for tag, typ, count, val in entries:
            if isinstance(val, tuple) and val[0] == 'blob':
                offs[val[1]] = at
                at += len(val[2]) + (len(val[2]) & 1)
            elif not isinstance(val, tuple) and len(val) > 4:
                at += len(val) + (len(val) & 1)
    b = bytearray(bo.encode() + struct.pack(e + 'HI', 42, 8))
    for name, entries, nxt in ifds:
        assert len(b) == offs[name]
        ext = bytearray()
        base = offs[name] + 2 + 12 * len(entries) + 4
        b += struct.pack(e + 'H', len(entries))
        for tag, typ, count, val in entries:
            if isinstance(val, tuple) and val[0] == 'ifd':
                field = struct.pack(e + 'I', offs[val[1]])
            elif isinstance(val, tuple) and val[0] == 'blob':
                field = struct.pack(e + 'I', base + len(ext)); ext += val[2] + b'\0' * (len(val[2]) & 1)
            elif len(val) > 4:
                field = struct.pack(e + 'I', base + len(ext)); ext += val + b'\0' * (len(val) & 1)
            else:
                field = val + b'\0' * (4 - len(val))
            b += struct.pack(e + 'HHI', tag, typ, count) + field
        b += struct.pack(e + 'I', offs[nxt] if nxt else 0)
        b += ext
    return bytes(b), offs

def u16(e, *v): return struct.pack(e + 'H' * len(v), *v)
def u32(e, *v): return struct.pack(e + 'I' * len(v), *v)

def segment(marker, payload): return b'\xff' + bytes([marker]) + struct.pack('>H', len(payload) + 2) + payload

segments = []  # (file, first byte, end) of every metadata segment to vary

def jpeg_bytes(im, **kw):
    b = io.BytesIO(); im.save(b, 'JPEG', quality=90, **kw); return b.getvalue()

def note(name, data, start, length, payload=(0, 0)):
    # payload: the bytes whose change must leave the pixels loading as
    # stored (a JPEG segment's data, after its marker and length)
    segments.append((name, start, start + length) + payload)

variants = []  # (label, file, first byte, new bytes, the bytes patched, the fault's start)


# 1. PIL's own 34-byte EXIF block: one entry, Orientation 6.
ex = Image.Exif(); ex[0x0112] = 6
d = jpeg_bytes(grey, exif=ex.tobytes())
open(out + '/orientation.jpg', 'wb').write(d)
at = d.find(b'\xff\xe1')
note('orientation.jpg', d, at, 4 + len(ex.tobytes()) + 2, (at + 4, at + 4 + len(ex.tobytes())))  # and the next marker
tiff = at + 10
first = ('%d:239' % (at + 1),), 'EXIF segment at byte %d: ' % at
variants += [('entry_count_FF01', 'orientation.jpg', tiff + 8, b'\xff') + first,
             ('entry_count_8001', 'orientation.jpg', tiff + 8, b'\x80') + first,
             ('IFD_offset_0', 'orientation.jpg', tiff + 7, b'\x00') + first]
# (the same progressive: the header of a file of several scans is read from
# a copy of its segments)
d = jpeg_bytes(grey, exif=ex.tobytes(), progressive=True)
open(out + '/progressive.jpg', 'wb').write(d)
at = d.find(b'\xff\xe1')
note('progressive.jpg', d, at, 4 + len(ex.tobytes()), (at + 4, at + 4 + len(ex.tobytes())))
variants += [('progressive_entry_count_FF01', 'progressive.jpg', at + 18, b'\xff', ('%d:239' % (at + 1),),
              'EXIF segment at byte %d: ' % at)]

# 2. EXIF of every IFD the image library walks, both byte orders: IFD0, its
# EXIF, GPS and interoperability IFDs, IFD1 with a thumbnail.
thumb = jpeg_bytes(grey.resize((8, 5)))
def rich_exif(bo):
    e = '<' if bo == 'II' else '>'
    ifds = [
        ('ifd0', [(0x010F, 2, 6, b'Maker\0'), (0x0112, 3, 1, u16(e, 1)), (0x011A, 5, 1, u32(e, 72, 1)),
                  (0x0128, 3, 1, u16(e, 2)), (0x8769, 4, 1, ('ifd', 'exif')), (0x8825, 4, 1, ('ifd', 'gps'))], 'ifd1'),
        ('exif', [(0x9003, 2, 20, b'2020:01:02 03:04:05\0'), (0xA002, 4, 1, u32(e, W)),
                  (0xA005, 4, 1, ('ifd', 'interop'))], None),
        ('interop', [(0x0001, 2, 4, b'R98\0')], None),
        ('gps', [(0x0000, 1, 4, b'\x02\x02\x00\x00'), (0x0001, 2, 2, b'N\0'),
                 (0x0002, 5, 3, u32(e, 50, 1, 30, 1, 0, 1))], None),
        ('ifd1', [(0x0103, 3, 1, u16(e, 6)), (0x0201, 4, 1, ('ifd', 'thumb')), (0x0202, 4, 1, u32(e, len(thumb)))], None),
    ]
    # (the thumbnail's offset comes from a blob entry laid after IFD1)
    ifds[4] = ('ifd1', [(0x0103, 3, 1, u16(e, 6)), (0x0201, 4, 1, ('blob', 'thumb', thumb)),
                        (0x0202, 4, 1, u32(e, len(thumb)))], None)
    block, offs = tiff_block(bo, ifds)
    rich_offsets[bo] = offs
    return b'Exif\0\0' + block
rich_offsets = {}

icc = ImageCms.ImageCmsProfile(ImageCms.createProfile('sRGB')).tobytes()
def iptc_record(ds, data): return b'\x1c\x02' + bytes([ds]) + struct.pack('>H', len(data)) + data
iptc = iptc_record(0, b'\x00\x04') + iptc_record(120, b'A caption') + iptc_record(25, b'key')
app13 = b'Photoshop 3.0\0' + b'8BIM' + struct.pack('>H', 0x0404) + b'\0\0' + struct.pack('>I', len(iptc)) + iptc + b'\0' * (len(iptc) & 1)
xmp = (b'http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
       b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/></x:xmpmeta>')
for bo, name in (('II', 'rich-le.jpg'), ('MM', 'rich-be.jpg')):
    exif = rich_exif(bo)
    d = jpeg_bytes(grey, exif=exif, icc_profile=icc)
    # XMP and IPTC segments after the ones PIL wrote (before the tables)
    dqt = 2
    while d[dqt + 1] != 0xDB: dqt += 2 + (d[dqt + 2] << 8 | d[dqt + 3])
    d = d[:dqt] + segment(0xE1, xmp) + segment(0xED, app13) + d[dqt:]
    open(out + '/' + name, 'wb').write(d)
    at = 2
    while d[at + 1] != 0xDB:
        length = d[at + 2] << 8 | d[at + 3]
        if d[at + 1] in (0xE1, 0xE2, 0xED): note(name, d, at, 2 + length, (at + 4, at + 2 + length))
        at += 2 + length
    # damaged in the IFDs IFD 0 leads to (the TIFF header 10 bytes into the segment)
    tiff, offs, e = d.find(b'Exif\0\0') + 6, rich_offsets[bo], '<' if bo == 'II' else '>'
    entry = lambda ifd, i: tiff + offs[ifd] + 2 + 12 * i
    tag = bo.lower()
    first = ('%d:239' % (d.find(b'Exif\0\0') - 3),), 'EXIF segment at byte %d: ' % (d.find(b'Exif\0\0') - 4)
    variants += [
        ('exif_pointer_past_the_block_' + tag, name, entry('ifd0', 4) + 8, struct.pack(e + 'I', 0x7000)) + first,
        ('gps_pointer_to_IFD_0_' + tag, name, entry('ifd0', 5) + 8, struct.pack(e + 'I', 8)) + first,
        ('interop_pointer_to_the_exif_IFD_' + tag, name, entry('exif', 2) + 8, struct.pack(e + 'I', offs['exif'])) + first,
        ('gps_values_past_the_block_' + tag, name, entry('gps', 2) + 4, struct.pack(e + 'I', 0x1000)) + first,
        ('IFD_1_linked_to_IFD_0_' + tag, name, tiff + offs['ifd1'] + 2 + 12 * 3, struct.pack(e + 'I', 8)) + first,
        ('thumbnail_past_the_block_' + tag, name, entry('ifd1', 2) + 8, struct.pack(e + 'I', 0x8000)) + first,
        ('entry_of_type_0_' + tag, name, entry('exif', 0) + 2, struct.pack(e + 'H', 0)) + first,
    ]

# (a CMYK progressive file, which the image library decodes itself, with the
# orientation block between its first two scans, and with that block's IFD
# offset 0 there)
d = jpeg_bytes(grey.convert('CMYK'), progressive=True)
second = d.find(b'\xff\xda', d.find(b'\xff\xda') + 2)
block = segment(0xE1, ex.tobytes())
open(out + '/cmyk-scans.jpg', 'wb').write(d[:second] + block + d[second:])
damaged = bytearray(block); damaged[4 + 6 + 7] = 0
open(out + '/cmyk-scans-damaged.jpg', 'wb').write(d[:second] + bytes(damaged) + d[second:])

# 2b. EXIF of a camera maker's note that the image library reads as an IFD
# of its own: Canon's (an IFD, its values' offsets from the TIFF header) and
# Olympus's (after a signature, the same).
def maker_exif(make, note):
    b = bytearray(b'II' + struct.pack('<HI', 42, 8))
    make_at = 8 + 2 + 12 * 2 + 4
    exif_at = make_at + len(make) + (len(make) & 1)
    note_at = exif_at + 2 + 12 + 4
    data = note(note_at)
    b += struct.pack('<H', 2) + struct.pack('<HHII', 0x010F, 2, len(make), make_at)
    b += struct.pack('<HHII', 0x8769, 4, 1, exif_at) + struct.pack('<I', 0) + make + b'\0' * (len(make) & 1)
    b += struct.pack('<H', 1) + struct.pack('<HHII', 0x927C, 7, len(data), note_at) + struct.pack('<I', 0) + data
    return b'Exif\0\0' + bytes(b)
def canon(at):
    return (struct.pack('<H', 2) + struct.pack('<HHII', 0x0006, 2, 8, at + 2 + 24 + 4) +
            struct.pack('<HHII', 0x0008, 4, 1, 1234) + struct.pack('<I', 0) + b'Canon!!\0')
def olympus(at):
    return (b'OLYMP\0\x01\0' + struct.pack('<H', 1) + struct.pack('<HHII', 0x0200, 4, 3, at + 8 + 2 + 12 + 4) +
            struct.pack('<I', 0) + struct.pack('<III', 0, 0, 0))
for name, make, note_of in (('canon.jpg', b'Canon\0', canon), ('olympus.jpg', b'OLYMPUS IMAGING CORP.\0', olympus)):
    exif = maker_exif(make, note_of)
    d = jpeg_bytes(grey, exif=exif)
    open(out + '/' + name, 'wb').write(d)
    at = d.find(b'\xff\xe1')
    note(name, d, at, 4 + len(exif), (at + 4, at + 4 + len(exif)))
    if name == 'canon.jpg':
        # the note's first entry (ASCII, 8 bytes) made tag 1, whose value the
        # image library reads as 16-bit fields (the note at 62 in the block)
        variants += [('canon_note_camera_settings_of_ASCII', name, at + 10 + 62 + 2, b'\x01', ('%d:239' % (at + 1),),
                      "EXIF segment at byte %d: the EXIF IFD at offset 44, entry 0 (tag 0x927C): Canon's maker note, "
                      "entry 0 (tag 0x0001), holds 8 values of type 2" % at)]

# 3. PNG with eXIf and the text and profile chunks.
info = PngImagePlugin.PngInfo()
info.add_text('Comment', 'a comment'); info.add_text('Author', 'someone', zip=True); info.add_itxt('Title', 'a title', 'en', 'Titel')
b = io.BytesIO(); grey.save(b, 'PNG', pnginfo=info, exif=rich_exif('II')[6:], icc_profile=icc); d = b.getvalue()
open(out + '/meta.png', 'wb').write(d)
at = 8
while at < len(d):
    length = struct.unpack('>I', d[at:at + 4])[0]; kind = d[at + 4:at + 8]
    if kind in (b'eXIf', b'tEXt', b'zTXt', b'iTXt', b'iCCP'): note('meta.png', d, at, 12 + length)
    at += 12 + length

# 4. TIFF with EXIF and GPS IFDs (uncompressed grey strips).
def tiff_file(bo):
    e = '<' if bo == 'II' else '>'
    pixels = grey.tobytes()
    ifds = [('ifd0', [(0x0100, 3, 1, u16(e, W)), (0x0101, 3, 1, u16(e, H)), (0x0102, 3, 1, u16(e, 8)),
                      (0x0103, 3, 1, u16(e, 1)), (0x0106, 3, 1, u16(e, 1)), (0x0111, 4, 1, ('blob', 'px', pixels)),
                      (0x0115, 3, 1, u16(e, 1)), (0x0116, 3, 1, u16(e, H)), (0x0117, 4, 1, u32(e, len(pixels))),
                      (0x8769, 4, 1, ('ifd', 'exif')), (0x8825, 4, 1, ('ifd', 'gps'))], None),
            ('exif', [(0x9003, 2, 20, b'2020:01:02 03:04:05\0'), (0xA002, 4, 1, u32(e, W))], None),
            ('gps', [(0x0000, 1, 4, b'\x02\x02\x00\x00'), (0x0001, 2, 2, b'N\0'),
                     (0x0002, 5, 3, u32(e, 50, 1, 30, 1, 0, 1))], None)]
    block, offs = tiff_block(bo, ifds)
    return block, offs
for bo, name in (('II', 'exif-le.tif'), ('MM', 'exif-be.tif')):
    d, offs = tiff_file(bo)
    open(out + '/' + name, 'wb').write(d)
    assert Image.open(out + '/' + name).tobytes() == grey.tobytes()
    # the EXIF and GPS IFDs with their values (laid out before the pixels)
    note(name, d, offs['exif'], len(d) - offs['exif'])
    # and IFD0's pointers to them
    note(name, d, offs['ifd0'] + 2 + 12 * 9, 24)
    # DateTimeOriginal (the EXIF IFD's entry 0) with a NUL before its last
    # byte: in its string, or at the bytes its value's offset is moved to
    e, entry = '<' if bo == 'II' else '>', offs['exif'] + 2
    value = struct.unpack(e + 'I', d[entry + 8:entry + 12])[0]
    damages = [('NUL_at_%d' % k, value + k, b'\0', k) for k in (0, 4, 18)]
    low = entry + 8 if bo == 'II' else entry + 11
    for v in (128, 160, 177, 240):
        moved = (value & ~0xFF) | v
        if 0 <= d[moved:moved + 20].find(b'\0') < 19:
            damages.append(('offset_%d' % v, low, bytes([v]), d[moved:moved + 20].find(b'\0')))
    for label, at, data, length in damages:
        variants.append(('tiff_DateTimeOriginal_%s_%s' % (label, bo), name, at, data,
                         ('%d:0' % (entry + 2), '%d:0' % (entry + 3)),
                         'the EXIF IFD at offset %d, entry 0 (tag 0x9003): its ASCII value of 20 bytes ends at byte %d'
                         % (offs['exif'], length)))

# 5. A Photoshop file (grey, raw) with the image resources the image library
# parses: EXIF (1058), a JPEG thumbnail (1036) with an EXIF block of its
# own, IPTC (1028), XMP (1060), ICC (1039).
def resource(rid, data):
    return b'8BIM' + struct.pack('>H', rid) + b'\0\0' + struct.pack('>I', len(data)) + data + b'\0' * (len(data) & 1)
small = jpeg_bytes(grey.resize((16, 10)).convert('RGB'), exif=ex.tobytes())
thumbnail = struct.pack('>IIIIIIHH', 1, 16, 10, 48, 480, len(small), 24, 1) + small
resources = [(1058, rich_exif('MM')[6:]), (1036, thumbnail), (1028, iptc), (1060, xmp[29:]), (1039, icc)]
body = b''.join(resource(r, data) for r, data in resources)
head = b'8BPS' + struct.pack('>H', 1) + b'\0' * 6 + struct.pack('>HIIHH', 1, H, W, 8, 1) + struct.pack('>I', 0)
d = head + struct.pack('>I', len(body)) + body + struct.pack('>I', 0) + struct.pack('>H', 0) + grey.tobytes()
open(out + '/resources.psd', 'wb').write(d)
at = len(head) + 4
for rid, data in resources:
    n = 12 + len(data) + (len(data) & 1)
    # (the ICC profile as in the JPEG files, which sweep it already)
    if rid != 1039: note('resources.psd', d, at, n, (at + 12, at + 12 + len(data)))
    if rid == 1058:
        variants += [('psd_EXIF_IFD_offset_0', 'resources.psd', at + 12 + 7, b'\x00', ('%d:127' % (at + 4), '%d:255' % (at + 5)),
                      'image resource 1058 at byte %d: IFD 0 at offset 0' % at),
                     ('psd_EXIF_data_3', 'resources.psd', at + 5, b'\x23', ('%d:127' % (at + 4), '%d:255' % (at + 5)),
                      'image resource 1059 at byte %d: ' % at)]
    if rid == 1036:
        variants += [('psd_thumbnail_entry_count_FF01', 'resources.psd', at + 12 + 28 + 38, b'\xff', ('%d:127' % (at + 4), '%d:255' % (at + 5)),
                      'image resource 1036 at byte %d: its thumbnail\'s EXIF segment at byte 20: IFD 0' % at)]
    at += n

for name in ('orientation.jpg', 'progressive.jpg', 'rich-le.jpg', 'rich-be.jpg', 'canon.jpg', 'olympus.jpg', 'meta.png', 'exif-le.tif',
             'exif-be.tif', 'resources.psd'):
    open(out + '/' + name + '.pixels', 'wb').write(Image.open(out + '/' + name).convert('L').tobytes())
with open(out + '/segments.txt', 'w') as f:
    for name, start, end, data, data_end in segments:
        print('segment', name, start, end, data, data_end, file=f)
    for label, name, at, data, patched, fault in variants:
        print('variant', label, name, at, data.hex(), ','.join(patched), fault, file=f)
)PY";

constexpr int c_width = 64, c_height = 40;

struct StSegment {
    std::string file;
    std::size_t start = 0, end = 0, data = 0, dataEnd = 0;
};

struct StNamed {
    std::string label, file;
    std::size_t at = 0;
    std::string bytes;
    std::vector<std::string> patched;
    std::string fault;
};

struct StFixtures {
    std::unique_ptr<telvtest::TempDir> dir;
    std::vector<StSegment> segments;
    std::vector<StNamed> named;
    std::string failed;  // python's output where it failed
};

std::string FromHex(const std::string& hex) {
    std::string s;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        s += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}

// Made once for every test of this file.
StFixtures& Fixtures() {
    static StFixtures f = [] {
        StFixtures made;
        made.dir = std::make_unique<telvtest::TempDir>();
        const auto run = telvtest::RunPython(c_script, {made.dir->Path()});
        if (run.exitCode != 0) {
            made.failed = run.output.empty() ? "python failed" : run.output;
            return made;
        }
        std::istringstream lines(telvtest::ReadFile(made.dir->File("segments.txt")));
        for (std::string kind; lines >> kind;) {
            if (kind == "segment") {
                StSegment s;
                lines >> s.file >> s.start >> s.end >> s.data >> s.dataEnd;
                made.segments.push_back(s);
            } else {
                StNamed n;
                std::string hex, patched;
                lines >> n.label >> n.file >> n.at >> hex >> patched;
                n.bytes = FromHex(hex);
                std::istringstream offsets(patched);
                for (std::string o; std::getline(offsets, o, ',');) n.patched.push_back(o);
                std::getline(lines >> std::ws, n.fault);
                made.named.push_back(n);
            }
        }
        return made;
    }();
    return f;
}

#define REQUIRE_FIXTURES()                                       \
    TELV_REQUIRE_PYTHON("PIL, PIL.ImageCms");                    \
    ASSERT_TRUE(Fixtures().failed.empty()) << Fixtures().failed; \
    ASSERT_FALSE(Fixtures().segments.empty())

// How the load of a file went: 'S' the stored pixels, 'O' an image of other
// pixels or extents, 'R' refused (the library's exception, its text into
// *text), 'E' another exception.
char LoadOutcome(const std::string& path, const std::string& stored, std::string* text = nullptr) {
    try {
        std::unique_ptr<CImage> image(CImageIo2::Load(path.c_str()));
        const formattest::StExtent e = formattest::ExtentOf(*image);
        if (e.w != c_width || e.h != c_height || e.d != 1 || image->Type().BytesPerChannel() != 1) return 'O';
        std::unique_ptr<const IImage::IAccess> a(image->CreateAccess(true));
        for (std::int64_t y = 0; y < e.h; ++y)
            for (std::int64_t x = 0; x < e.w; ++x)
                if (*formattest::SampleAt(*a, 0, x, y, 0) != static_cast<unsigned char>(stored[y * c_width + x]))
                    return 'O';
        return 'S';
    } catch (CException& e) {
        if (text) *text = e.what();
        return 'R';
    } catch (...) {
        return 'E';
    }
}

struct StVariant {
    std::size_t at;
    std::string bytes;  // put in place from `at` on
};

// Loads every variant of the file (its bytes with the variant's in place),
// each from a file of the same extension, in forked children that go
// through the list one after the other: a child ended by a signal or with
// a non-zero exit status (a sanitizer's report; under memcheck, the child
// ends so at its first error) names the variant it was loading, and the next
// child goes on after it. One outcome a variant: those
// of LoadOutcome, or 'C' for such a child (`ended` then says how it ended;
// signal SIGALRM for a load that did not end).
std::string SweepInChildren(const std::string& original, const std::string& stored, const std::string& extension,
                            const std::vector<StVariant>& variants, const std::string& dir,
                            std::map<std::size_t, std::string>& ended) {
    std::string outcomes;
    const std::string path = dir + "/variant of the file" + extension;
    while (outcomes.size() < variants.size()) {
        int fds[2];
        if (::pipe(fds) != 0) return outcomes;
        const std::size_t from = outcomes.size();
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(fds[0]);
            // (The readers' warnings of some ten thousand damaged files.)
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 2);
            for (std::size_t i = from; i < variants.size(); ++i) {
                std::string bytes = original;
                bytes.replace(variants[i].at, variants[i].bytes.size(), variants[i].bytes);
                telvtest::WriteFile(path, bytes);
                ::alarm(20);
                // (Each load in a thread of its own, whose allocations come
                // from an arena of that thread, mapped no further than it
                // needs: a read far past a segment faults as in a process of
                // its own, instead of landing in the test's large heap.)
                char outcome = 0;
#if defined(VALGRIND_COUNT_ERRORS)
                const unsigned before = RUNNING_ON_VALGRIND ? VALGRIND_COUNT_ERRORS : 0;
#endif
                std::thread([&] { outcome = LoadOutcome(path, stored); }).join();
#if defined(VALGRIND_COUNT_ERRORS)
                // (Under memcheck, which lets the load go on past a bad read,
                // the child ends as a sanitizer's report ends it.)
                if (RUNNING_ON_VALGRIND && VALGRIND_COUNT_ERRORS > before) ::_exit(1);
#endif
                if (::write(fds[1], &outcome, 1) != 1) ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(fds[1]);
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) outcomes.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (outcomes.size() < variants.size()) {
            if (WIFSIGNALED(status)) ended[outcomes.size()] = "ended by signal " + std::to_string(WTERMSIG(status));
            else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
                ended[outcomes.size()] = "ended with exit status " + std::to_string(WEXITSTATUS(status));
            else return outcomes;  // (told by the missing outcomes)
            outcomes += 'C';
        }
    }
    return outcomes;
}

// The values tried at a byte: all 256 where `every`; else those that damage
// counts, offsets and lengths most (0, 1, the sign bits, 0xFF) and the byte
// with one bit or a step changed.
std::vector<unsigned char> ValuesAt(unsigned char original, bool every) {
    std::vector<unsigned char> v;
    auto add = [&](unsigned value) {
        const auto b = static_cast<unsigned char>(value);
        if (b != original && std::find(v.begin(), v.end(), b) == v.end()) v.push_back(b);
    };
    if (every) {
        for (unsigned b = 0; b < 256; ++b) add(b);
        return v;
    }
    for (unsigned b : {0x00u, 0x01u, 0x7Fu, 0x80u, 0xFFu}) add(b);
    add(original ^ 0x01u);
    add(original ^ 0x10u);
    add(original + 0x40u);
    return v;
}

// Sweeps every metadata segment of the file: each variant loads with the
// stored pixels or is refused; never a crash, never other pixels; a change
// in a JPEG segment's data loads with the stored pixels.
void SweepFile(const std::string& name, bool every) {
    const StFixtures& f = Fixtures();
    const std::string original = telvtest::ReadFile(f.dir->File(name));
    const std::string stored = telvtest::ReadFile(f.dir->File(name + ".pixels"));
    ASSERT_EQ(stored.size(), std::size_t(c_width * c_height));
    ASSERT_EQ(LoadOutcome(f.dir->File(name), stored), 'S') << "the undamaged file";
    std::vector<StVariant> variants;
    std::vector<bool> inData;
    for (const StSegment& s : f.segments) {
        if (s.file != name) continue;
        ASSERT_LE(s.end, original.size());
        for (std::size_t at = s.start; at < s.end; ++at)
            for (unsigned char v : ValuesAt(static_cast<unsigned char>(original[at]), every)) {
                variants.push_back({at, std::string(1, static_cast<char>(v))});
                inData.push_back(at >= s.data && at < s.dataEnd);
            }
    }
    ASSERT_FALSE(variants.empty());
    std::map<std::size_t, std::string> ended;
    const std::string outcomes =
        SweepInChildren(original, stored, name.substr(name.rfind('.')), variants, f.dir->Path(), ended);
    ASSERT_EQ(outcomes.size(), variants.size()) << "a child ended with exit status 0 before its last variant";
    std::map<char, std::size_t> counts;
    int failed = 0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        const char o = outcomes[i];
        ++counts[o];
        if (o == 'S' || (o == 'R' && !inData[i])) continue;
        if (++failed <= 20)
            ADD_FAILURE() << name << " with byte " << variants[i].at << " set to "
                          << static_cast<unsigned>(static_cast<unsigned char>(variants[i].bytes[0])) << ": "
                          << (o == 'C'   ? ended[i]
                              : o == 'O' ? std::string("other pixels")
                              : o == 'E' ? std::string("an exception of no known kind")
                                         : std::string("refused, though only a metadata segment's data changed"));
    }
    EXPECT_EQ(failed, 0) << "of " << variants.size() << " variants of " << name;
    std::cout << name << ": " << variants.size() << " variants, " << counts['S'] << " with the stored pixels, "
              << counts['R'] << " refused\n";
}

// An EXIF TIFF structure, little-endian: the header, IFD 0 at 8 with the
// entries given (tag, type, count, value field), its next-IFD link, then the
// bytes of `tail` (from TailAt(entries) on).
std::string Exif(const std::vector<std::array<std::uint32_t, 4>>& entries, std::uint32_t next = 0,
                 const std::string& tail = "") {
    using formattest::Le;
    std::string b = "II" + Le(42, 2) + Le(8, 4) + Le(entries.size(), 2);
    for (const auto& e : entries) b += Le(e[0], 2) + Le(e[1], 2) + Le(e[2], 4) + Le(e[3], 4);
    return b + Le(next, 4) + tail;
}

std::uint32_t TailAt(std::size_t entries) { return static_cast<std::uint32_t>(8 + 2 + 12 * entries + 4); }

std::string EmptyIfd() { return formattest::Le(0, 2) + formattest::Le(0, 4); }

// A JPEG stream of SOI, the segments given and the start of a scan.
std::string Jpeg(const std::string& segments) { return "\xFF\xD8" + segments + "\xFF\xDA" + formattest::Be(8, 2); }

std::string Segment(unsigned char code, const std::string& data) {
    return std::string("\xFF") + static_cast<char>(code) + formattest::Be(data.size() + 2, 2) + data;
}

std::string App1Exif(const std::string& tiff) { return Segment(0xE1, std::string("Exif\0\0", 6) + tiff); }

// The patches as "offset:value" (a JPEG segment's code made APP15, 239; a
// Photoshop resource's identifier made 0x7FFF, 127 and 255).
std::vector<std::string> PatchedAt(const Impl::StMetadataPatches& found) {
    std::vector<std::string> at;
    for (const auto& p : found.patches) at.push_back(std::to_string(p.at) + ":" + std::to_string(p.value));
    return at;
}

std::vector<std::string> App15At(const std::vector<std::size_t>& codes) {
    std::vector<std::string> at;
    for (std::size_t c : codes) at.push_back(std::to_string(c) + ":239");
    return at;
}

Impl::StMetadataPatches InMemory(const std::string& file) {
    const auto* b = reinterpret_cast<const unsigned char*>(file.data());
    return file.rfind("8BPS", 0) == 0 ? Impl::PsdMetadataPatches(b, file.size())
                                      : Impl::JpegMetadataPatches(b, file.size());
}

// The checks of a TIFF file, which read it from its descriptor.
Impl::StMetadataPatches OfTiffFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const Impl::StMetadataPatches found =
        Impl::MetadataPatches(FIF_TIFF, fd, static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END)));
    ::close(fd);
    return found;
}

}  // namespace
}  // namespace metadatasegments

// PIL's EXIF block of one entry (Orientation 6): every value of each of its
// bytes, of the APP1 marker and length before it and of the next marker.
TEST(MetadataSegmentsSweep, EveryValueOfEveryByteOfTheOrientationBlock) {
    using namespace metadatasegments;
    REQUIRE_FIXTURES();
    SweepFile("orientation.jpg", true);
}

// Table: the orientation block in a progressive file; the JPEG files of
// EXIF in both byte orders (IFD 0, its EXIF, GPS and interoperability IFDs,
// IFD 1 with a thumbnail), ICC, XMP and IPTC, and of the maker's notes of
// two cameras.
TEST(MetadataSegmentsSweep, EveryByteOfEverySegmentOfJpegFiles) {
    using namespace metadatasegments;
    REQUIRE_FIXTURES();
    for (const char* name : {"progressive.jpg", "rich-le.jpg", "rich-be.jpg", "canon.jpg", "olympus.jpg"}) {
        SCOPED_TRACE(name);
        SweepFile(name, false);
    }
}

// Table: the PNG file of eXIf, text and profile chunks; the TIFF files of
// EXIF and GPS IFDs (and IFD 0's pointers to them); the Photoshop file of
// EXIF, thumbnail, IPTC and XMP resources.
TEST(MetadataSegmentsSweep, EveryByteOfEverySegmentOfPngTiffAndPhotoshopFiles) {
    using namespace metadatasegments;
    REQUIRE_FIXTURES();
    for (const char* name : {"meta.png", "exif-le.tif", "exif-be.tif", "resources.psd"}) {
        SCOPED_TRACE(name);
        SweepFile(name, false);
    }
}

// The damages named in the fixtures' list (the three that crashed the
// loader, one of each kind in the IFDs that IFD 0 leads to, and in a
// Photoshop file's EXIF and thumbnail resources, and its EXIF data 3, and a
// TIFF file's ASCII value whose NUL comes early, in its string or where its
// offset was moved to), each loaded in a child (under valgrind's memcheck
// also without an error): the stored pixels, the file's faulty segment or
// entry found and the file on disk unchanged; the undamaged files pass.
TEST(MetadataSegmentsNamed, EachDamageLoadsTheStoredPixels) {
    using namespace metadatasegments;
    REQUIRE_FIXTURES();
    const StFixtures& f = Fixtures();
    ASSERT_FALSE(f.named.empty());
    for (const char* name :
         {"orientation.jpg", "progressive.jpg", "rich-le.jpg", "rich-be.jpg", "canon.jpg", "olympus.jpg", "resources.psd",
          "exif-le.tif", "exif-be.tif"}) {
        const bool tiff = std::string(name).find(".tif") != std::string::npos;
        const Impl::StMetadataPatches found =
            tiff ? OfTiffFile(f.dir->File(name)) : InMemory(telvtest::ReadFile(f.dir->File(name)));
        EXPECT_TRUE(found.Empty()) << name << ": " << (found.faults.empty() ? "" : found.faults.front());
    }
    for (const StNamed& n : f.named) {
        SCOPED_TRACE(n.label);
        std::string bytes = telvtest::ReadFile(f.dir->File(n.file));
        bytes.replace(n.at, n.bytes.size(), n.bytes);
        const std::string path = f.dir->File("damaged " + n.label + n.file.substr(n.file.rfind('.')));
        telvtest::WriteFile(path, bytes);
        const Impl::StMetadataPatches found = n.file.find(".tif") != std::string::npos ? OfTiffFile(path) : InMemory(bytes);
        EXPECT_EQ(PatchedAt(found), n.patched);
        ASSERT_EQ(found.faults.size(), 1u);
        EXPECT_EQ(found.faults[0].rfind(n.fault, 0), 0u) << found.faults[0];
        // (The file on disk keeps its bytes.)
        EXPECT_EQ(telvtest::ReadFile(path), bytes);
        const std::string stored = telvtest::ReadFile(f.dir->File(n.file + ".pixels"));
        const std::string report = telvtest::ReportOfChild([&]() -> std::string {
#if defined(VALGRIND_COUNT_ERRORS)
            const unsigned before = RUNNING_ON_VALGRIND ? VALGRIND_COUNT_ERRORS : 0;
#endif
            std::string text;
            std::string outcome;
            std::thread([&] { outcome = std::string(1, LoadOutcome(path, stored, &text)); }).join();
#if defined(VALGRIND_COUNT_ERRORS)
            if (RUNNING_ON_VALGRIND && VALGRIND_COUNT_ERRORS > before)
                outcome += " with memcheck errors: " + std::to_string(VALGRIND_COUNT_ERRORS - before);
#endif
            return outcome + (text.empty() ? "" : " " + text);
        });
        EXPECT_EQ(report, "S");
    }
}

// Table: EXIF structures of one fault each are found naming it, also inside
// a JPEG file (whose segment is then made APP15); sound ones (sub-IFDs, a
// thumbnail, an IFD chain, either byte order) pass.
TEST(MetadataSegmentsExif, EachFaultOfTheStructureIsFound) {
    using namespace metadatasegments;
    using formattest::Le;
    const std::uint32_t t1 = TailAt(1), t2 = TailAt(2);
    const std::string goodThumb = Jpeg(App1Exif(Exif({})));
    // A thumbnail whose own EXIF block puts IFD 0 in its header.
    const std::string badThumb = Jpeg(App1Exif("II" + Le(42, 2) + Le(0, 4)));
    struct StCase {
        const char* what;
        std::string tiff;
        const char* fault;  // a part of the fault's text; "" for none
    };
    const StCase cases[] = {
        {"no IFD entries", Exif({}), ""},
        {"an inline value", Exif({{0x0112, 3, 1, 6}}), ""},
        {"a value after the IFD", Exif({{0x010F, 2, 8, t1}}, 0, std::string("Camera!\0", 8)), ""},
        {"an EXIF IFD", Exif({{0x8769, 4, 1, t1}}, 0, EmptyIfd()), ""},
        {"a GPS IFD of type IFD", Exif({{0x8825, 13, 1, t1}}, 0, EmptyIfd()), ""},
        {"IFD 1 after IFD 0", Exif({}, TailAt(0), EmptyIfd()), ""},
        {"a thumbnail", Exif({{0x0201, 4, 1, t2}, {0x0202, 4, 1, std::uint32_t(goodThumb.size())}}, 0, goodThumb), ""},
        {"big-endian", "MM" + formattest::Be(42, 2) + formattest::Be(8, 4) + formattest::Be(0, 2) + formattest::Be(0, 4),
         ""},
        {"a short block", "II*", "it holds 3 bytes, no TIFF header"},
        {"no byte-order mark", "IM" + Le(42, 2) + Le(8, 4) + EmptyIfd(), "no byte-order mark"},
        {"another number than 42", "II" + Le(43, 2) + Le(8, 4) + EmptyIfd(), "is 43, not 42"},
        {"IFD 0 at offset 0", "II" + Le(42, 2) + Le(0, 4) + EmptyIfd(), "IFD 0 at offset 0 lies in the TIFF header"},
        {"IFD 0 past the block", "II" + Le(42, 2) + Le(100, 4) + EmptyIfd(),
         "IFD 0 at offset 100 lies, past the block's 14 bytes"},
        {"0xFF01 entries", "II" + Le(42, 2) + Le(8, 4) + Le(0xFF01, 2) + std::string(16, '\0'),
         "IFD 0 at offset 8 holds 65281 entries: its end at byte 783386 lies, past the block's 26 bytes"},
        {"no next-IFD link", "II" + Le(42, 2) + Le(8, 4) + Le(0, 2), "holds 0 entries: its end at byte 14"},
        {"a value past the block", Exif({{0x010F, 2, 8, t1}}, 0, "Cam"),
         "IFD 0 at offset 8, entry 0 (tag 0x010F) holds 8 bytes at offset 26, past the block's 29 bytes"},
        {"a count that overflows 32 bits", Exif({{0x010F, 5, 0x40000000, t1}}), "holds 8589934592 bytes"},
        {"an unknown type", Exif({{0x0112, 14, 1, 6}}), "(tag 0x0112) is of type 14, which no reader knows"},
        {"an EXIF IFD in the header", Exif({{0x8769, 4, 1, 2}}), "the EXIF IFD at offset 2 lies in the TIFF header"},
        {"a GPS IFD past the block", Exif({{0x8825, 4, 1, 4000}}), "the GPS IFD at offset 4000 lies, past"},
        {"an interoperability IFD past the block",
         Exif({{0x8769, 4, 1, t1}}, 0, Le(1, 2) + Le(0xA005, 2) + Le(4, 2) + Le(1, 4) + Le(999, 4) + Le(0, 4)),
         "the interoperability IFD at offset 999 lies, past"},
        {"a sub-IFD that is IFD 0", Exif({{0x8769, 4, 1, 8}}), "the EXIF IFD at offset 8 is reached twice"},
        {"IFD 0 linked to itself", Exif({}, 8), "IFD 1 at offset 8 is reached twice"},
        {"a thumbnail past the block", Exif({{0x0201, 4, 1, t2}, {0x0202, 4, 1, 5000}}, 0, goodThumb),
         "names a thumbnail of 5000 bytes at offset 38, past"},
        {"a thumbnail with a damaged EXIF block",
         Exif({{0x0201, 4, 1, t2}, {0x0202, 4, 1, std::uint32_t(badThumb.size())}}, 0, badThumb),
         "its thumbnail's EXIF segment at byte 2: IFD 0 at offset 0 lies in the TIFF header"},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fault =
            Impl::ExifStructureFault(reinterpret_cast<const unsigned char*>(c.tiff.data()), c.tiff.size());
        if (*c.fault == '\0') EXPECT_EQ(fault, "");
        else EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        // (After SOI and an APP0 segment of 8 bytes, the APP1 code at 11.)
        const Impl::StMetadataPatches found = InMemory(Jpeg(Segment(0xE0, "JFIF") + App1Exif(c.tiff)));
        EXPECT_EQ(PatchedAt(found), App15At(*c.fault == '\0' ? std::vector<std::size_t>{} : std::vector<std::size_t>{11}));
    }
}

// Table: a camera's maker note in the EXIF IFD, of one entry. Canon's (a
// Make of IFD 0 that begins "Canon" in any case, before or after the EXIF
// IFD's pointer) is found faulty where an entry whose values the image
// library reads as 16-bit fields holds one-byte values or values of type 0
// (tags 1, 4, 0xA0 and 0xE0 from their second field on, 2 and 0x12 from the
// first); entries of other tags, of wider types, of too few values to read
// and of types past 12, and the same notes of other makers, pass.
TEST(MetadataSegmentsExif, EntriesOfCanonsMakerNoteReadAsShortsAreChecked) {
    using namespace metadatasegments;
    using formattest::Le;
    // IFD 0: Make (its letters after the IFD) and the EXIF IFD's pointer,
    // in the order given; the EXIF IFD: the maker note; the note: one entry
    // whose values (16 bytes) follow it.
    auto exif = [](const std::string& make, bool makeFirst, std::uint32_t tag, std::uint32_t type, std::uint32_t count) {
        const std::uint32_t makeAt = TailAt(2);
        std::string letters = make + std::string(1, '\0');
        if (letters.size() % 2 != 0) letters += '\0';
        const std::uint32_t exifAt = makeAt + static_cast<std::uint32_t>(letters.size()), noteAt = exifAt + 18;
        const std::string note = Le(1, 2) + Le(tag, 2) + Le(type, 2) + Le(count, 4) + Le(noteAt + 18, 4) + Le(0, 4) +
                                 std::string(16, '\x01');
        const std::array<std::uint32_t, 4> makeEntry{0x010F, 2, std::uint32_t(make.size() + 1), makeAt},
            exifEntry{0x8769, 4, 1, exifAt};
        return Exif(makeFirst ? std::vector{makeEntry, exifEntry} : std::vector{exifEntry, makeEntry}, 0,
                    letters + Le(1, 2) + Le(0x927C, 2) + Le(7, 2) + Le(note.size(), 4) + Le(noteAt, 4) + Le(0, 4) + note);
    };
    struct StCase {
        const char* make;
        bool makeFirst;
        std::uint32_t tag, type, count;
        const char* fault;  // a part of the fault's text; "" for none
    };
    const StCase cases[] = {
        {"Canon", true, 0x0001, 3, 6, ""},
        {"Canon", true, 0x0001, 2, 8, "Canon's maker note, entry 0 (tag 0x0001), holds 8 values of type 2"},
        {"Canon", false, 0x0001, 2, 8, "(tag 0x0001), holds 8 values of type 2"},
        {"CANON EOS", true, 0x0002, 1, 4, "(tag 0x0002), holds 4 values of type 1"},
        {"canon", true, 0x0004, 0, 3, "(tag 0x0004), holds 3 values of type 0"},
        {"Canon", true, 0x0012, 7, 1, "(tag 0x0012), holds 1 values of type 7"},
        {"Canon", true, 0x00A0, 6, 2, "(tag 0x00A0), holds 2 values of type 6"},
        {"Canon", true, 0x00E0, 2, 5, "(tag 0x00E0), holds 5 values of type 2"},
        {"Canon", true, 0x0001, 1, 1, ""},
        {"Canon", true, 0x0002, 4, 4, ""},
        {"Canon", true, 0x0004, 5, 2, ""},
        {"Canon", true, 0x0006, 2, 8, ""},
        {"Canon", true, 0x0001, 14, 8, ""},
        {"NIKON", true, 0x0001, 2, 8, ""},
        {"XCanon", true, 0x0001, 2, 8, ""},
        {"Cano", true, 0x0001, 2, 8, ""},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(std::string(c.make) + ", tag " + std::to_string(c.tag) + ", type " + std::to_string(c.type) +
                     ", count " + std::to_string(c.count));
        const std::string tiff = exif(c.make, c.makeFirst, c.tag, c.type, c.count);
        const std::string fault =
            Impl::ExifStructureFault(reinterpret_cast<const unsigned char*>(tiff.data()), tiff.size());
        if (*c.fault == '\0') EXPECT_EQ(fault, "");
        else EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
        const Impl::StMetadataPatches found = InMemory(Jpeg(App1Exif(tiff)));
        EXPECT_EQ(PatchedAt(found), App15At(*c.fault == '\0' ? std::vector<std::size_t>{} : std::vector<std::size_t>{3}));
    }
}

// Table: the EXIF segments are found as libjpeg's marker reader finds them,
// in memory and in a file read through its descriptor a block at a time:
// after segments larger than a block, after fill bytes and stray bytes,
// twice, between the scans of a file of several; none after the only scan
// of a file, none in a stream that is no JPEG file, none in XMP; one that
// runs past the end of the file; an APP1 segment of no bytes or of the start
// of the signature only.
TEST(MetadataSegmentsExif, SegmentsAreFoundAsTheMarkerReaderFindsThem) {
    using namespace metadatasegments;
    using formattest::Le;
    const std::string bad = App1Exif("II" + Le(42, 2) + Le(0, 4) + EmptyIfd());
    const std::string sound = App1Exif(Exif({}));
    const std::string big = Segment(0xEF, std::string(65000, 'x'));
    // SOI, a frame of the kind and component count, a scan of one component
    // and its data (with a stuffed zero and a restart marker).
    const std::string sos = Segment(0xDA, std::string("\x01\x01\x00\x00\x3F\x00", 6));
    auto prefix = [&](unsigned char frame, unsigned components) {
        std::string f = "\x08" + formattest::Be(2, 2) + formattest::Be(4, 2) + static_cast<char>(components);
        for (unsigned c = 1; c <= components; ++c) f += std::string(1, static_cast<char>(c)) + "\x11" + std::string(1, '\0');
        return "\xFF\xD8" + Segment(frame, f) + sos + std::string("ab\xFF\x00" "cd\xFF\xD0" "ef", 10);
    };
    struct StCase {
        const char* what;
        std::string file;
        std::vector<std::size_t> patched;  // the code bytes made APP15
    };
    const StCase cases[] = {
        {"first", Jpeg(bad), {3}},
        {"after three segments of 65 kB", Jpeg(big + big + big + bad), {2 + 3 * big.size() + 1}},
        {"after fill bytes", Jpeg(std::string(3, '\xFF') + bad), {6}},
        {"after stray bytes", Jpeg("ab" + bad), {5}},
        {"twice, a sound one between", Jpeg(bad + sound + bad), {3, 3 + bad.size() + sound.size()}},
        {"after the first scan", Jpeg("") + bad, {}},
        {"in a stream without SOI", bad + Jpeg(""), {}},
        {"an XMP segment", Jpeg(Segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33))), {}},
        {"past the end of the file", "\xFF\xD8" + bad.substr(0, bad.size() - 3), {3}},
        {"of no bytes", Jpeg(Segment(0xE1, "")), {3}},
        {"of the start of the signature", Jpeg(Segment(0xE1, "Exi")), {3}},
        {"of three other bytes", Jpeg(Segment(0xE1, "Exf")), {}},
        {"sound", Jpeg(sound + big), {}},
        {"between the scans of a progressive file", prefix(0xC2, 1) + bad + sos + "gh\xFF\xD9",
         {prefix(0xC2, 1).size() + 1}},
        {"after a first scan of one of three components", prefix(0xC0, 3) + bad + sos + "gh\xFF\xD9",
         {prefix(0xC0, 3).size() + 1}},
        {"after the one scan of a baseline file", prefix(0xC0, 1) + bad + "\xFF\xD9", {}},
    };
    telvtest::TempDir dir;
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Impl::StMetadataPatches inMemory = InMemory(c.file);
        EXPECT_EQ(PatchedAt(inMemory), App15At(c.patched));
        EXPECT_EQ(inMemory.faults.size(), c.patched.size());
        const std::string path = dir.File("segments of a file.jpg");
        telvtest::WriteFile(path, c.file);
        const int fd = ::open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        const Impl::StMetadataPatches read = Impl::MetadataPatches(FIF_JPEG, fd, c.file.size());
        ::close(fd);
        EXPECT_EQ(PatchedAt(read), App15At(c.patched));
        EXPECT_EQ(read.faults, inMemory.faults);
    }
}

// Table: the image resources of a Photoshop file are walked as the image
// library's reader walks them (names padded to an even length, data to an
// even size): a faulty EXIF resource, a thumbnail whose JPEG file holds a
// faulty EXIF block, EXIF data 3 that is not empty, and one that runs past
// the resources are given identifier 0x7FFF; sound ones, an empty EXIF data
// 3, and every other resource pass.
TEST(MetadataSegmentsPhotoshop, EachFaultyResourceIsFound) {
    using namespace metadatasegments;
    using formattest::Be;
    const std::string badExif = "II" + formattest::Le(42, 2) + formattest::Le(0, 4);
    auto resource = [](unsigned id, const std::string& name, const std::string& data) {
        std::string r = "8BIM" + Be(id, 2) + static_cast<char>(name.size()) + name;
        if (r.size() % 2 != 0) r += '\0';
        r += Be(data.size(), 4) + data;
        if (data.size() % 2 != 0) r += '\0';
        return r;
    };
    // The header of a grey file of 4 x 2 pixels, no colour mode data.
    const std::string head = "8BPS" + Be(1, 2) + std::string(6, '\0') + Be(1, 2) + Be(2, 4) + Be(4, 4) + Be(8, 2) +
                             Be(1, 2) + Be(0, 4);
    auto file = [&](const std::string& resources) {
        return head + Be(resources.size(), 4) + resources + Be(0, 4) + Be(0, 2) + std::string(8, 'p');
    };
    const std::string thumbHead = std::string(28, '\0');
    const std::string soundExif = Exif({{0x0112, 3, 1, 6}});
    const std::size_t first = head.size() + 4;  // where the first resource starts
    const std::string odd = resource(1000, "abc", "xyz");
    struct StCase {
        const char* what;
        std::string resources;
        std::vector<std::size_t> patched;  // the starts of the resources given 0x7FFF
    };
    const StCase cases[] = {
        {"sound EXIF", resource(1058, "", soundExif), {}},
        {"faulty EXIF", resource(1058, "", badExif), {first}},
        {"faulty EXIF after a resource of odd name and size", odd + resource(1058, "", badExif), {first + odd.size()}},
        {"a sound thumbnail", resource(1036, "", thumbHead + Jpeg(App1Exif(soundExif))), {}},
        {"a thumbnail of faulty EXIF", resource(1036, "", thumbHead + Jpeg(App1Exif(badExif))), {first}},
        {"an old thumbnail of faulty EXIF", resource(1033, "", thumbHead + Jpeg(App1Exif(badExif))), {first}},
        {"EXIF data 3", resource(1059, "", "data"), {first}},
        {"empty EXIF data 3", resource(1059, "", ""), {}},
        {"IPTC and XMP", resource(1028, "", badExif) + resource(1060, "", badExif), {}},
        {"EXIF past the resources", resource(1058, "", soundExif).substr(0, 20), {first}},
    };
    for (const StCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Impl::StMetadataPatches found = InMemory(file(c.resources));
        std::vector<std::string> expected;
        for (std::size_t at : c.patched) {
            expected.push_back(std::to_string(at + 4) + ":127");
            expected.push_back(std::to_string(at + 5) + ":255");
        }
        EXPECT_EQ(PatchedAt(found), expected);
        EXPECT_EQ(found.faults.size(), c.patched.size());
    }
}

// A CMYK progressive file, which the image library decodes whole in its own
// header-only load too, with an EXIF block between its scans whose IFD
// offset is 0 (the loader crashed): it loads, in a child, as the same file
// with the sound block does.
TEST(MetadataSegmentsNamed, ABlockBetweenTheScansIsPassedByToo) {
    using namespace metadatasegments;
    REQUIRE_FIXTURES();
    const StFixtures& f = Fixtures();
    const std::string sound = f.dir->File("cmyk-scans.jpg"), damaged = f.dir->File("cmyk-scans-damaged.jpg");
    EXPECT_TRUE(InMemory(telvtest::ReadFile(sound)).Empty());
    EXPECT_EQ(InMemory(telvtest::ReadFile(damaged)).faults.size(), 1u);
    const std::string report = telvtest::ReportOfChild([&]() -> std::string {
        std::string text;
        std::thread([&] {
            try {
                std::unique_ptr<CImage> a(CImageIo2::Load(sound.c_str()));
                std::unique_ptr<CImage> b(CImageIo2::Load(damaged.c_str()));
                const formattest::StExtent ea = formattest::ExtentOf(*a), eb = formattest::ExtentOf(*b);
                text = ea.w == eb.w && ea.h == eb.h && a->Type() == b->Type() &&
                               formattest::CountDifferences(*a, *b) == 0
                           ? "the same image"
                           : "another image";
            } catch (CException& e) {
                text = e.what();
            }
        }).join();
        return text;
    });
    EXPECT_EQ(report, "the same image");
}
