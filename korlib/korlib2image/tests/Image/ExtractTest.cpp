// Image extraction: clones and copies with and without attributes, channels,
// rectangles and boxes with their checks in order, and slices in the four
// orientations compared byte for byte with numpy (planar, interleaved and
// 2-D sources).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "telvtest/ExceptionMatchers.h"
#include "telvtest/PixelImages.h"
#include "telvtest/TestUtil.h"

namespace extracttest {

using namespace TELV;
using telvtest::BufferBytes;
using telvtest::ExKind;
using X = CImageExtraction;

namespace {

// Bytes that differ at every position of the buffer.
void Pattern(CImage& img, unsigned seed = 1) {
    unsigned char* p = img.Buffer().Ptr();
    // The term i / 251 breaks the period of 256 that i * 37 alone would have: with seed 1, byte 0
    // is 11 and byte 256 is 12. Rows or slices lying 256 bytes apart therefore still differ, and
    // the seed gives each test volume its own start value.
    for (size_t i = 0; i < img.Buffer().Size(); ++i) p[i] = static_cast<unsigned char>((i * 37 + seed * 11 + i / 251) & 0xFF);
}

// Element (x, y, z) of channel c as a byte string (planar or interleaved).
std::string ElementAt(const CImage& img, std::int64_t x, std::int64_t y, std::int64_t z, int c) {
    // A 2-D image has no z step to rely on, so z is left out of the address there.
    const std::int64_t sz = img.Size().Dim() == 3 ? img.Stride().z : 0;
    // Strides and channel offset both count bytes. In an interleaved image the x stride spans a
    // whole pixel, so the same sum works for both layouts.
    const std::uint64_t at = static_cast<std::uint64_t>(x * img.Stride().x + y * img.Stride().y + z * sz) +
                             img.ChannelOffset(c);
    // Returns all bytes of the sample, so that types of any width are compared bit for bit; float
    // patterns that happen to be NaN still compare equal to themselves.
    return std::string(reinterpret_cast<const char*>(img.Buffer().Ptr() + at), img.Type().BytesPerChannel());
}

// Slices cut by numpy from the raw bytes of a volume, following the
// orientation table: XY v[i], XZ v[::-1, i, :], ZY v[::-1, :, i].T, YZ v[:, :, i].
const char* c_sliceScript = R"PY(
import sys
import numpy as np
path, dtype, X, Y, Z, C, inter, requests, out = sys.argv[1:]
X, Y, Z, C = int(X), int(Y), int(Z), int(C)
raw = np.fromfile(path, dtype=np.dtype(dtype))
if inter == '1':
    v = raw.reshape(Z, Y, X, C)           # channels side by side
    planes = [v[..., c] for c in range(C)]
else:
    v = raw.reshape(C, Z, Y, X)           # one block per channel
    planes = [v[c] for c in range(C)]
res = []
for req in requests.split(','):
    plane, i = req.split(':')
    i = int(i)
    cut = []
    for p in planes:
        if plane == 'XY': s = p[i, :, :]
        elif plane == 'XZ': s = p[::-1, i, :]
        elif plane == 'ZY': s = p[::-1, :, i].T
        elif plane == 'YZ': s = p[:, :, i]
        cut.append(np.ascontiguousarray(s))
    if inter == '1':
        res.append(np.ascontiguousarray(np.stack(cut, axis=-1)).tobytes())
    else:
        res.append(b''.join(c.tobytes() for c in cut))
with open(out, 'wb') as f:
    for r in res:
        f.write(len(r).to_bytes(8, 'little'))
        f.write(r)
)PY";

// One cut to make, passed to the script as text such as XZ:4.
struct SliceRequest {
    X::EnPlane plane;
    int index;
};

// The names must match the branches of the script. The switch has no default, so a compiler can
// warn when a plane is added to the enum but not here.
const char* PlaneName(X::EnPlane p) {
    switch (p) {
        case X::SLICE_XY: return "XY";
        case X::SLICE_XZ: return "XZ";
        case X::SLICE_ZY: return "ZY";
        case X::SLICE_YZ: return "YZ";
    }
    return "?";
}

// Cuts the same slices with numpy and with Slice and compares the raw bytes. dtype must describe
// one sample of the volume's type, as the script derives the element count from it; the buffer
// must be packed, since it is reshaped without strides.
void CompareSlicesWithNumpy(const CImage& vol, const char* dtype, const std::vector<SliceRequest>& requests) {
    telvtest::TempDir dir;
    telvtest::WriteFile(dir.File("vol.raw"), BufferBytes(vol));
    std::ostringstream req;
    for (size_t i = 0; i < requests.size(); ++i)
        req << (i ? "," : "") << PlaneName(requests[i].plane) << ":" << requests[i].index;
    const CSize& s = vol.Size();
    // Tells the script whether channels lie side by side or in blocks. Another interleaved type
    // has to be added here, or its bytes would be split as planar.
    const bool inter = vol.Type() == IMAGE_RGB_8I || vol.Type() == IMAGE_RGBA_8I || vol.Type() == IMAGE_BGRA_8I;
    // A 2-D source is sent with Z = 1, so the script can treat it as a volume of one slice.
    const auto r = telvtest::RunPython(
        c_sliceScript, {dir.File("vol.raw"), dtype, std::to_string(s.x), std::to_string(s.y),
                        std::to_string(s.Dim() == 3 ? s.z : 1), std::to_string(vol.Type().ColorChannels()),
                        inter ? "1" : "0", req.str(), dir.File("golden.bin")});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const std::string golden = telvtest::ReadFile(dir.File("golden.bin"));
    size_t at = 0;
    // golden.bin holds one record per request, in request order: an 8-byte little-endian length,
    // then the pixels. An XZ cut of a 7 x 5 x 4 GREY_16 volume has 7 * 4 * 2 = 56 bytes, so the
    // next record starts 64 bytes further on.
    for (const SliceRequest& q : requests) {
        SCOPED_TRACE(std::string(PlaneName(q.plane)) + " " + std::to_string(q.index));
        std::uint64_t n = 0;
        // Makes sure that the length field is there before it is copied out. If the pixels are cut
        // short, substr returns fewer bytes and the comparison fails.
        ASSERT_LE(at + 8, golden.size());
        std::memcpy(&n, golden.data() + at, 8);
        const std::string expected = golden.substr(at + 8, n);
        at += 8 + n;
        // Slice returns a new image that the caller owns.
        std::unique_ptr<CImage> cut(X::Slice(vol, q.plane, q.index));
        EXPECT_EQ(cut->Type(), vol.Type());
        EXPECT_EQ(cut->Size().Dim(), 2u);
        // Compared inside EXPECT_TRUE so that a mismatch does not print the binary contents of
        // both strings.
        EXPECT_TRUE(BufferBytes(*cut) == expected);
        EXPECT_EQ(cut->Attributes().Size(), 0u);
    }
}

}  // namespace

// Clone carries samples and attributes, CloneData samples without attributes, and CloneType just
// the type with an empty 2-D size. Copy and CopyData write into an existing image and demand equal
// types.
TEST(Extract, ClonesAndCopies) {
    CImage src(IMAGE_GREY_16, CSize(5, 4, 3));
    Pattern(src);
    src.Attributes().SetEntry("Image/Creator", new CValueString("test", CString::NPOS));
    src.Attributes().SetEntry("shared", new CValueLong(1));

    std::unique_ptr<CImage> clone(X::Clone(src));
    EXPECT_EQ(clone->Type(), IMAGE_GREY_16);
    EXPECT_EQ(clone->Size(), src.Size());
    EXPECT_EQ(BufferBytes(*clone), BufferBytes(src));
    EXPECT_TRUE(clone->Attributes().Equal(src.Attributes()));

    std::unique_ptr<CImage> data(X::CloneData(src));
    EXPECT_EQ(BufferBytes(*data), BufferBytes(src));
    EXPECT_EQ(data->Attributes().Size(), 0u);

    std::unique_ptr<CImage> type(X::CloneType(src));
    EXPECT_EQ(type->Type(), IMAGE_GREY_16);
    EXPECT_EQ(type->Size(), CSize(0, 0));
    EXPECT_EQ(type->Size().Dim(), 2u);

    // Copy merges: keys only in the destination stay.
    CImage dst(IMAGE_GREY_16, CSize(2, 2));
    dst.Attributes().SetEntry("own", new CValueLong(5));
    // This key exists on both sides with different values, 9 here and 1 in the source; after the
    // copy the source's value has to win.
    dst.Attributes().SetEntry("shared", new CValueLong(9));
    X::Copy(dst, src);
    EXPECT_EQ(dst.Size(), src.Size());
    EXPECT_EQ(BufferBytes(dst), BufferBytes(src));
    EXPECT_EQ(dst.Attributes().EntryLong("own"), 5);
    EXPECT_EQ(dst.Attributes().EntryLong("shared"), 1);
    EXPECT_TRUE(dst.Attributes().HasEntry(CValue_Path("Image/Creator")));

    // Onto itself nothing happens; other types are refused with both names.
    X::CopyData(src, src);
    X::Copy(src, src);
    // dst still holds the earlier copy, so it serves as the reference for src being unchanged.
    EXPECT_EQ(BufferBytes(src), BufferBytes(dst));
    CImage g8(IMAGE_GREY_8, CSize(5, 4, 3));
    CImage g16(IMAGE_GREY_16, CSize(1, 1));
    // The text names the destination type first and the source type second. g16 keeps its 1 x 1
    // size, so the refusal comes before any resizing.
    EXPECT_TELV_THROW(X::CopyData(g16, g8), Generic, "Cannot copy: Different image types ('IMAGE_GREY_16' and 'IMAGE_GREY_8')!");
    EXPECT_TELV_THROW(X::Copy(g8, g16), Generic, "Cannot copy: Different image types ('IMAGE_GREY_8' and 'IMAGE_GREY_16')!");
    EXPECT_EQ(g16.Size(), CSize(1, 1));

    // A destination with strides of its own gets the samples, not the bytes.
    CImage padded(IMAGE_GREY_16, CSize(5, 4, 3), CSize(24, 6, 2));  // z fastest
    // With strides 24, 6 and 2 the sample (1, 2, 1) lies at byte 24 + 12 + 2 = 38, while in the
    // packed source it lies at 2 + 20 + 40 = 62. Both buffers need 120 bytes, so a plain memcpy
    // would fit and still put the samples in the wrong places.
    X::CopyData(padded, src);
    for (std::int64_t z = 0; z < 3; ++z)
        for (std::int64_t y = 0; y < 4; ++y)
            for (std::int64_t x = 0; x < 5; ++x) ASSERT_EQ(ElementAt(padded, x, y, z, 0), ElementAt(src, x, y, z, 0));
}

// Channel comes in two forms: one fills a destination supplied by the caller, whose type stays as
// chosen, the other returns a new image that the caller owns and whose type is derived from the
// source.
TEST(Extract, Channels) {
    CImage rgb(IMAGE_RGB_8, CSize(4, 3, 2));
    Pattern(rgb);
    CImage red(IMAGE_GREY_8, CSize(1, 1));
    X::Channel(red, rgb, 0);
    EXPECT_EQ(red.Size(), rgb.Size());
    // A plane has 4 * 3 * 2 = 24 bytes, so channel 0 is bytes 0 to 23 and channel 2, checked
    // below, starts at byte 48.
    EXPECT_EQ(BufferBytes(red), BufferBytes(rgb).substr(0, 24));
    std::unique_ptr<CImage> blue(X::Channel(rgb, 2));
    EXPECT_EQ(blue->Type().ColorChannels(), 1);
    EXPECT_EQ(blue->Type().PredefinedType(), 0);
    // The new image keeps the colour model of its source although it has a single channel.
    EXPECT_EQ(blue->Type().ColorModel(), rgb.Type().ColorModel());
    EXPECT_EQ(BufferBytes(*blue), BufferBytes(rgb).substr(48, 24));

    // A 2-D source is copied whole; an interleaved source keeps its samples.
    CImage flat(IMAGE_RGB_16, CSize(3, 2));
    Pattern(flat);
    CImage g16(IMAGE_GREY_16, CSize(0, 0));
    X::Channel(g16, flat, 1);
    // Six samples of 2 bytes make a plane of 12 bytes, so channel 1 starts at byte 12.
    EXPECT_EQ(BufferBytes(g16), BufferBytes(flat).substr(12, 12));
    CImage inter(IMAGE_RGBA_8I, CSize(3, 2));
    Pattern(inter);
    CImage g(IMAGE_GREY_8, CSize(0, 0));
    X::Channel(g, inter, 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.Buffer().Ptr()[i], inter.Buffer().Ptr()[4 * i + 3]);

    CImage three(IMAGE_RGB_8, CSize(1, 1));
    // The two forms word the index error differently, and both texts are fixed here. The delete
    // frees the image in case the call returns one instead of throwing.
    telvtest::ExpectExceptionTable({
        {"channel beyond", [&] { X::Channel(red, rgb, 3); }, {ExKind::Generic, "Safety check of channel index failed!"}},
        {"new image of channel beyond", [&] { delete X::Channel(rgb, 3); },
         {ExKind::Generic, "safety check of channel index failed."}},
        {"destination with channels", [&] { X::Channel(three, rgb, 1); },
         {ExKind::Generic, "Destinations with only one color channel supported!"}},
    });
}

// Rect cuts a 2-D piece and takes the destination first, then the source. Right and bottom are
// exclusive: 2 to 6 and 1 to 5 give 4 x 4 pixels.
TEST(Extract, Rectangles) {
    CImage src(IMAGE_RGB_16, CSize(6, 5, 2));
    Pattern(src);
    CImage dst(IMAGE_RGB_16, CSize(1, 1));
    X::Rect(dst, src, CRect(2, 1, 6, 5));  // up to the last column and row
    EXPECT_EQ(dst.Size(), CSize(4, 4));
    // The source has two slices, and the piece comes from z = 0 in each colour plane.
    for (int c = 0; c < 3; ++c)
        for (std::int64_t y = 0; y < 4; ++y)
            for (std::int64_t x = 0; x < 4; ++x) ASSERT_EQ(ElementAt(dst, x, y, 0, c), ElementAt(src, 2 + x, 1 + y, 0, c));

    CImage other(IMAGE_GREY_16, CSize(2, 2));
    CImage inter(IMAGE_RGB_8I, CSize(4, 4));
    CImage interDst(IMAGE_RGB_8I, CSize(1, 1));
    // A second image object over the buffer of src. It passes the test for the same object and so
    // reaches the separate check of the buffer pointers.
    CImage shared(IMAGE_RGB_16, CSize(6, 5, 2), src.Buffer().Ptr(), nullptr, nullptr, CSize(0, 0, 0));
    const char* bounds = "inconsistent boundary parameters";
    // The image is 6 x 5, so 6 and 5 are the largest right and bottom limits allowed; 7 and 6 are
    // refused, as are a negative start and equal limits.
    telvtest::ExpectExceptionTable({
        {"same image", [&] { X::Rect(src, src, CRect(0, 0, 1, 1)); },
         {ExKind::Generic, "Cannot crop into same image (yet).", "TELV::CImageExtraction::Rect"}},
        {"same buffer", [&] { X::Rect(shared, src, CRect(0, 0, 1, 1)); },
         {ExKind::Generic, "Image buffer pointers are identical."}},
        {"types differ", [&] { X::Rect(other, src, CRect(0, 0, 1, 1)); },
         {ExKind::Generic, "Extraction requires equal image types (Dst: 'IMAGE_GREY_16', Src: 'IMAGE_RGB_16')!"}},
        {"interleaved", [&] { X::Rect(interDst, inter, CRect(0, 0, 1, 1)); },
         {ExKind::Generic, "interleaved images not supported (yet)."}},
        {"right beyond", [&] { X::Rect(dst, src, CRect(0, 0, 7, 5)); }, {ExKind::Generic, bounds}},
        {"negative left", [&] { X::Rect(dst, src, CRect(-1, 0, 3, 5)); }, {ExKind::Generic, bounds}},
        {"bottom beyond", [&] { X::Rect(dst, src, CRect(0, 0, 6, 6)); }, {ExKind::Generic, bounds}},
        {"no width", [&] { X::Rect(dst, src, CRect(3, 0, 3, 5)); }, {ExKind::Generic, bounds}},
        {"no height", [&] { X::Rect(dst, src, CRect(0, 2, 3, 2)); }, {ExKind::Generic, bounds}},
        // The order: the type check comes before the bounds.
        {"order", [&] { X::Rect(other, src, CRect(0, 0, 70, 70)); },
         {ExKind::Generic, "Extraction requires equal image types (Dst: 'IMAGE_GREY_16', Src: 'IMAGE_RGB_16')!"}},
    });
    EXPECT_EQ(dst.Size(), CSize(4, 4));  // unchanged by the refusals

    // A reversed rectangle is cut from its smaller corner.
    X::Rect(dst, src, CRect(5, 3, 1, 0));
    // The corners (5, 3) and (1, 0) are put in order as 1 to 5 and 0 to 3, which gives 4 x 3.
    // Swapped limits are thus accepted, while equal ones are refused above.
    EXPECT_EQ(dst.Size(), CSize(4, 3));
    EXPECT_EQ(ElementAt(dst, 0, 0, 0, 1), ElementAt(src, 1, 0, 0, 1));
}

// Box takes the source first and the destination second, the other way round than Rect.
TEST(Extract, Boxes) {
    CImage src(IMAGE_GREY_F, CSize(7, 6, 5));
    Pattern(src);
    CImage dst(IMAGE_GREY_F, CSize(1, 1));
    // The limits are left, top, front, right, bottom, back, with the last three exclusive: 7 - 1 =
    // 6, 6 - 2 = 4, 5 - 3 = 2. They end exactly at the edge of the source.
    X::Box(src, dst, CBox(1, 2, 3, 7, 6, 5));
    EXPECT_EQ(dst.Size(), CSize(6, 4, 2));
    for (std::int64_t z = 0; z < 2; ++z)
        for (std::int64_t y = 0; y < 4; ++y)
            for (std::int64_t x = 0; x < 6; ++x) ASSERT_EQ(ElementAt(dst, x, y, z, 0), ElementAt(src, 1 + x, 2 + y, 3 + z, 0));

    CImage flat(IMAGE_GREY_F, CSize(7, 6));
    // Limits outside the image are reported with their numbers and the image size, while a box
    // without depth gets the short text without numbers.
    telvtest::ExpectExceptionTable({
        {"2-D source", [&] { X::Box(flat, dst, CBox(0, 0, 0, 1, 1, 1)); },
         {ExKind::Generic, "only 3d supported (yet).", "TELV::CImageExtraction::Box"}},
        {"beyond", [&] { X::Box(src, dst, CBox(0, 0, 0, 8, 3, 4)); },
         {ExKind::Generic, "Inconsistent boundary parameters ( (0,0,0,8)->(3,4), Image is (7,6,5))!"}},
        {"negative front", [&] { X::Box(src, dst, CBox(1, 2, -3, 4, 5, 6)); },
         {ExKind::Generic, "Inconsistent boundary parameters ( (1,2,-3,4)->(5,6), Image is (7,6,5))!"}},
        {"no depth", [&] { X::Box(src, dst, CBox(0, 0, 2, 3, 3, 2)); },
         {ExKind::Generic, "inconsistent boundary parameters"}},
        {"same image", [&] { X::Box(src, src, CBox(0, 0, 0, 1, 1, 1)); },
         {ExKind::Generic, "Cannot crop into same image (yet)."}},
    });
}

TEST(Extract, SliceOfTheDocumentedVolume) {
    // 4 x 3 x 2 bytes whose value is x + 10 y + 100 z.
    CImage vol(IMAGE_GREY_8, CSize(4, 3, 2));
    // The largest value is 3 + 20 + 100 = 123, so each voxel fits a byte and tells its own
    // position.
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) vol.Buffer().Ptr()[x + 4 * y + 12 * z] = static_cast<unsigned char>(x + 10 * y + 100 * z);
    // XZ turns z upside down: the first row is 110 to 113 (z = 1), the second 10 to 13 (z = 0).
    std::unique_ptr<CImage> xz(X::Slice(vol, X::SLICE_XZ, 1));
    EXPECT_EQ(xz->Size(), CSize(4, 2));
    EXPECT_EQ(BufferBytes(*xz), std::string("\x6e\x6f\x70\x71\x0a\x0b\x0c\x0d", 8));  // rows z = 1, z = 0 of y = 1
    std::unique_ptr<CImage> zy(X::Slice(vol, X::SLICE_ZY, 0));
    EXPECT_EQ(zy->Size(), CSize(2, 3));
    // The length is given because the data contains a zero byte, at which a string built from the
    // literal alone would end. Each row is one y with z falling from left to right: 100, 0, then
    // 110, 10, then 120, 20.
    EXPECT_EQ(BufferBytes(*zy), std::string("\x64\x00\x6e\x0a\x78\x14", 6));  // column 0 is z = 1
    std::unique_ptr<CImage> yz(X::Slice(vol, X::SLICE_YZ, 0));
    EXPECT_EQ(yz->Size(), CSize(3, 2));
    // Here y runs along the row and z downwards without a flip: 0, 10, 20, then 100, 110, 120.
    EXPECT_EQ(BufferBytes(*yz), std::string("\x00\x0a\x14\x64\x6e\x78", 6));  // row 0 is z = 0

    // An index equal to the extent is already out of range, and the text names the axis that the
    // plane is perpendicular to, so both ZY and YZ report X.
    telvtest::ExpectExceptionTable({
        {"z index", [&] { delete X::Slice(vol, X::SLICE_XY, 2); }, {ExKind::Generic, "Index out of range in Z direction"}},
        {"y index", [&] { delete X::Slice(vol, X::SLICE_XZ, -1); }, {ExKind::Generic, "Index out of range in Y direction"}},
        {"x index", [&] { delete X::Slice(vol, X::SLICE_ZY, 4); }, {ExKind::Generic, "Index out of range in X direction"}},
        {"x index yz", [&] { delete X::Slice(vol, X::SLICE_YZ, 4); }, {ExKind::Generic, "Index out of range in X direction"}},
        {"plane", [&] { delete X::Slice(vol, static_cast<X::EnPlane>(4), 0); },
         {ExKind::Generic, "Unknown plane to extract", "TELV::CImageExtraction::Slice"}},
    });
}

TEST(Extract, SlicesMatchNumpy) {
    TELV_REQUIRE_PYTHON("numpy");
    // For the 7 x 5 x 4 volumes these include the first and last index of XY, XZ and ZY, where an
    // off-by-one or a missing flip would show; YZ is cut at two inner columns.
    const std::vector<SliceRequest> all = {
        {X::SLICE_XY, 0}, {X::SLICE_XY, 3}, {X::SLICE_XZ, 0}, {X::SLICE_XZ, 4}, {X::SLICE_ZY, 0},
        {X::SLICE_ZY, 6}, {X::SLICE_YZ, 2}, {X::SLICE_YZ, 5}};
    // With a single slice, 0 is the one valid XY index, and the other planes shrink to one row or
    // one column.
    const std::vector<SliceRequest> flat = {{X::SLICE_XY, 0}, {X::SLICE_XZ, 2}, {X::SLICE_ZY, 6}, {X::SLICE_YZ, 1}};
    // type and requests are references, so the lists above must outlive the table.
    struct Case {
        const char* name;
        const IImage::CType& type;
        CSize size;
        unsigned seed;
        const char* dtype;
        const std::vector<SliceRequest>& requests;
    };
    // The three extents differ, so swapped axes change the size of a slice. Each dtype has to
    // agree with the sample type beside it: 2-byte integers, single bytes, 8-byte and 4-byte
    // floats.
    const Case cases[] = {
        {"grey 16", IMAGE_GREY_16, CSize(7, 5, 4), 3, "<u2", all},
        {"planar colour", IMAGE_RGB_8, CSize(7, 5, 4), 4, "u1", all},
        {"interleaved colour", IMAGE_RGBA_8I, CSize(7, 5, 4), 5, "u1", all},
        {"double", IMAGE_GREY_D, CSize(7, 5, 4), 6, "<f8", all},
        {"2-D source", IMAGE_GREY_F, CSize(7, 5), 7, "<f4", flat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImage vol(c.type, c.size);
        Pattern(vol, c.seed);
        CompareSlicesWithNumpy(vol, c.dtype, c.requests);
    }
}

}  // namespace extracttest
