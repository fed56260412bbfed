/*
 * Copies pixels between in-memory images: whole images, one channel, a rectangle, a box or a slice
 * of a volume. The copying operations check their arguments, give the destination its size with
 * automatic strides, then turn strides and channel offsets into byte addresses for memcpy,
 * Impl::CopySamples or Impl::CopyRun. Functions that fill a new image hold it in a unique_ptr
 * until the last line, so an exception frees it, and then release it to the caller. No state is
 * kept between calls. Clone and Copy run the pixel copy first and add the attributes afterwards.
 */
#include "korlib2image/Image/CImageExtraction.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "korlib2image/Image/ImageLayout.h"
#include "korlib2image/Image/StridedCopy.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV {

namespace {

void CheckSameType(const CImage& dst, const CImage& src, const char* function) {
    if (dst.Type() != src.Type()) {
        CString msg("Cannot copy: Different image types ('%1' and '%2')!");
        msg.Arg(dst.Type().ToString()).Arg(src.Type().ToString());
        throw CException(TELV_EXLOC0(function), msg.c_str());
    }
}

// Describes a sample's place as a byte distance: x * sx + y * sy + z * sz plus the channel's
// offset. An image that is not 3-D gets a plane step of 0, so its z stride is not used.
Impl::StSampleLayout LayoutOf(const CImage& img) {
    Impl::StSampleLayout l;
    l.sx = img.Stride().x;
    l.sy = img.Stride().y;
    l.sz = img.Size().Dim() == 3 ? img.Stride().z : 0;
    for (int k = 0; k < img.Type().ColorChannels(); ++k) l.chan.push_back(static_cast<std::int64_t>(img.ChannelOffset(k)));
    return l;
}

// The units that the cut operations copy: one per channel for planar types
// (the channel's bytes), a single unit of whole pixels for interleaved ones.
struct StUnits {
    int count;
    std::int64_t bytes;
};

// RGB_8, with three planes of one byte per sample, gives {3, 1}; RGBA_8I, with four bytes per
// pixel, gives {1, 4}. Slice uses this to move interleaved pixels whole.
StUnits UnitsOf(const IImage::CType& type) {
    if (Impl::IsInterleavedLayout(type)) return {1, type.BytesPerPixel()};
    return {type.ColorChannels(), type.BytesPerChannel()};
}

// Preconditions shared by Rect and Box. Both call it before they resize the destination, so a
// refused pair leaves that image as it was.
void CheckCutPair(const CImage& dst, const CImage& src, const char* function) {
    if (&dst == &src) throw CException(TELV_EXLOC0(function), "Cannot crop into same image (yet).");
    // Two distinct CImage objects can still refer to the same memory, where writing the cut would
    // overwrite source pixels.
    if (dst.Buffer().Ptr() == src.Buffer().Ptr())
        throw CException(TELV_EXLOC0(function), "Image buffer pointers are identical.");
    // The cut loops take the channel count and sample size from the source and apply them to both
    // images, so the types have to agree.
    if (dst.Type() != src.Type()) {
        CString msg("Extraction requires equal image types (Dst: '%1', Src: '%2')!");
        msg.Arg(dst.Type().ToString()).Arg(src.Type().ToString());
        throw CException(TELV_EXLOC0(function), msg.c_str());
    }
    if (src.Type().IsInterleaved())
        throw CException(TELV_EXLOC0(function), "interleaved images not supported (yet).");
}

}  // namespace

CImage* CImageExtraction::CloneType(const CImage& source) {
    return new CImage(source.Type(), CSize(0, 0), CSize(0, 0, 0));
}

CImage* CImageExtraction::CloneData(const CImage& source) {
    auto img = std::make_unique<CImage>(source.Type(), source.Size(), CSize(0, 0, 0));
    // The new image has the source's type, so the type check in CopyData cannot fail here.
    CopyData(*img, source);
    return img.release();
}

CImage* CImageExtraction::Clone(const CImage& source) {
    std::unique_ptr<CImage> img(CloneData(source));
    img->Attributes().Copy(source.Attributes(), CValue::TF_NONE, true);
    return img.release();
}

void CImageExtraction::CopyData(CImage& destination, const CImage& source) {
    if (&destination == &source) return;
    CheckSameType(destination, source, "TELV::CImageExtraction::CopyData");
    // Resizing comes before the buffers and strides are looked at, because the choice below has to
    // see the destination's final layout.
    destination.Resize(source.Size(), CSize(0, 0, 0));
    const CBuffer& sb = source.Buffer();
    CBuffer& db = destination.Buffer();
    // Equal byte counts do not prove equal layouts, so the strides must match too before the
    // buffer goes over as one block, padding included. An empty buffer skips memcpy, which does
    // not permit null pointers even for zero bytes.
    if (sb.Size() == db.Size() && source.Stride() == destination.Stride()) {
        if (sb.Size() > 0) std::memcpy(db.Ptr(), sb.Ptr(), sb.Size());
        return;
    }
    // Layouts that differ (caller strides): sample by sample.
    const CSize& s = source.Size();
    if (s.x <= 0 || s.y <= 0 || s.z <= 0) return;
    Impl::CopySamples(db.Ptr(), LayoutOf(destination), sb.Ptr(), LayoutOf(source), CSize(s.x, s.y, s.z),
                      source.Type().ColorChannels(), source.Type().BytesPerChannel());
}

void CImageExtraction::Copy(CImage& destination, const CImage& source) {
    if (&destination == &source) return;
    // CopyData makes the same check; making it here first reports a mismatch under Copy's name.
    CheckSameType(destination, source, "TELV::CImageExtraction::Copy");
    CopyData(destination, source);
    destination.Attributes().Copy(source.Attributes(), CValue::TF_NONE, true);
}

void CImageExtraction::Channel(CImage& destination, const CImage& source, std::uint16_t channel) {
    const char* function = "TELV::CImageExtraction::Channel";
    // The index is unsigned, so only its upper bound needs a test.
    if (channel >= source.Type().ColorChannels())
        throw CException(TELV_EXLOC0(function), "Safety check of channel index failed!");
    if (destination.Type().ColorChannels() != 1)
        throw CException(TELV_EXLOC0(function), "Destinations with only one color channel supported!");
    destination.Resize(source.Size(), CSize(0, 0, 0));
    const CSize& s = source.Size();
    if (s.x <= 0 || s.y <= 0 || s.z <= 0) return;
    // Element by element through both layouts, so that interleaved sources and
    // differing element sizes stay inside both buffers.
    const std::int64_t e = std::min(source.Type().BytesPerChannel(), destination.Type().BytesPerChannel());
    Impl::StSampleLayout sl = LayoutOf(source);
    // With a single entry in the list, the one channel that CopySamples is asked for is the
    // requested one. For channel 2 of an RGB_8 image the entry is the offset of the third plane.
    sl.chan = {static_cast<std::int64_t>(source.ChannelOffset(channel))};
    Impl::StSampleLayout dl = LayoutOf(destination);
    dl.chan = {0};
    // Samples move as raw bytes, without value conversion. From 2-byte to 1-byte elements, e is 1
    // and the first byte of each sample is taken.
    Impl::CopySamples(destination.Buffer().Ptr(), dl, source.Buffer().Ptr(), sl, CSize(s.x, s.y, s.z), 1,
                      static_cast<int>(e));
}

CImage* CImageExtraction::Channel(const CImage& source, std::uint16_t channel) {
    if (channel >= source.Type().ColorChannels())
        throw CException(TELV_EXLOC0("TELV::CImageExtraction::Channel"), "safety check of channel index failed.");
    const IImage::CType& t = source.Type();
    // Keeps the source's sample type and width but has one channel, so the overload called below
    // accepts the image and copies whole samples.
    const IImage::CType one(&t.CppTypeInfo(), t.ColorModel(), 1, t.BytesPerChannel(), t.IsInterleaved(),
                            t.Alignment(), 0);
    auto img = std::make_unique<CImage>(one, source.Size(), CSize(0, 0, 0));
    Channel(*img, source, channel);
    return img.release();
}

void CImageExtraction::Rect(CImage& destination, const CImage& source, const CRect& rect) {
    const char* function = "TELV::CImageExtraction::Rect";
    CheckCutPair(destination, source, function);
    const CSize& s = source.Size();
    // Right may equal the width and Bottom the height. For a reversed rectangle these tests miss a
    // Left beyond the width; the test on the sorted corner catches it.
    if (rect.Left() < 0 || rect.Right() > s.x || rect.Top() < 0 || rect.Bottom() > s.y)
        throw CException(TELV_EXLOC0(function), "inconsistent boundary parameters");
    const std::int64_t w = rect.Width();
    const std::int64_t h = rect.Height();
    if (w == 0 || h == 0) throw CException(TELV_EXLOC0(function), "inconsistent boundary parameters");
    // A reversed rectangle is cut from its smaller corner.
    const std::int64_t x0 = std::min(rect.Left(), rect.Right());
    const std::int64_t y0 = std::min(rect.Top(), rect.Bottom());
    // With a width of 8, Left 10 and Right 4 pass the first test. Here x0 is 4 and, for a w of 6,
    // x0 + w is 10, which exceeds 8 and is refused.
    if (x0 < 0 || y0 < 0 || x0 + w > s.x || y0 + h > s.y)
        throw CException(TELV_EXLOC0(function), "inconsistent boundary parameters");

    // Follows all checks, so a refused rectangle leaves the destination unchanged. The
    // destination's strides and buffer pointer are read only after this call, since it can change
    // them.
    destination.Resize(CSize(w, h), CSize(0, 0, 0));
    const std::int64_t e = source.Type().BytesPerChannel();
    const CSize& ss = source.Stride();
    const CSize& ds = destination.Stride();
    for (int c = 0; c < source.Type().ColorChannels(); ++c) {
        // Byte address of the cut's first sample in this channel. With strides x = 1 and y = 100,
        // corner (10, 5) lies 10 + 500 = 510 bytes after the channel's start. No z term is added,
        // so a volume is cut in its first plane.
        const unsigned char* sp = source.Buffer().Ptr() + source.ChannelOffset(c) + x0 * ss.x + y0 * ss.y;
        unsigned char* dp = destination.Buffer().Ptr() + destination.ChannelOffset(c);
        for (std::int64_t r = 0; r < h; ++r) Impl::CopyRun(dp + r * ds.y, ds.x, sp + r * ss.y, ss.x, w, e);
    }
}

// Works like Rect with a third axis: check the bounds, sort the corners, check again, resize, then
// copy row by row.
void CImageExtraction::Box(const CImage& source, CImage& destination, const CBox& box) {
    const char* function = "TELV::CImageExtraction::Box";
    CheckCutPair(destination, source, function);
    const CSize& s = source.Size();
    if (s.Dim() != 3) throw CException(TELV_EXLOC0(function), "only 3d supported (yet).");
    if (box.left() < 0 || box.right() > s.x || box.top() < 0 || box.bottom() > s.y || box.front() < 0 ||
        box.back() > s.z) {
        CString msg("Inconsistent boundary parameters ( (%1,%2,%3,%4)->(%5,%6), Image is %8)!");
        msg.Arg(static_cast<long long>(box.left()))
            .Arg(static_cast<long long>(box.top()))
            .Arg(static_cast<long long>(box.front()))
            .Arg(static_cast<long long>(box.right()))
            .Arg(static_cast<long long>(box.bottom()))
            .Arg(static_cast<long long>(box.back()))
            .Arg(s.ToString());
        throw CException(TELV_EXLOC0(function), msg.c_str());
    }
    const std::int64_t w = box.Width();
    const std::int64_t h = box.Height();
    const std::int64_t d = box.Depth();
    if (w == 0 || h == 0 || d == 0) throw CException(TELV_EXLOC0(function), "inconsistent boundary parameters");
    const std::int64_t x0 = std::min(box.left(), box.right());
    const std::int64_t y0 = std::min(box.top(), box.bottom());
    const std::int64_t z0 = std::min(box.front(), box.back());
    // Repeats the bounds test on the sorted corner, for boxes whose corners are reversed along
    // some axis.
    if (x0 < 0 || y0 < 0 || z0 < 0 || x0 + w > s.x || y0 + h > s.y || z0 + d > s.z)
        throw CException(TELV_EXLOC0(function), "inconsistent boundary parameters");

    destination.Resize(CSize(w, h, d), CSize(0, 0, 0));
    const std::int64_t e = source.Type().BytesPerChannel();
    const CSize& ss = source.Stride();
    const CSize& ds = destination.Stride();
    for (int c = 0; c < source.Type().ColorChannels(); ++c) {
        // With strides (1, 100, 8000), corner (10, 5, 2) lies 10 + 500 + 16000 = 16510 bytes after
        // the channel's start.
        const unsigned char* sp =
            source.Buffer().Ptr() + source.ChannelOffset(c) + x0 * ss.x + y0 * ss.y + z0 * ss.z;
        unsigned char* dp = destination.Buffer().Ptr() + destination.ChannelOffset(c);
        for (std::int64_t p = 0; p < d; ++p)
            for (std::int64_t r = 0; r < h; ++r)
                Impl::CopyRun(dp + p * ds.z + r * ds.y, ds.x, sp + p * ss.z + r * ss.y, ss.x, w, e);
    }
}

// The first switch checks the index against the axis it runs along and sets the output size; the
// second copies. An unknown plane throws in the first, so the second needs no default.
CImage* CImageExtraction::Slice(const CImage& source, EnPlane plane, int index) {
    const char* function = "TELV::CImageExtraction::Slice";
    const CSize& s = source.Size();
    const std::int64_t X = s.x;
    const std::int64_t Y = s.y;
    // A 2-D image counts as a volume of one plane, so SLICE_XY accepts only index 0 for it and
    // SLICE_XZ gives an output one row high.
    const std::int64_t Z = s.Dim() == 3 ? s.z : 1;
    std::int64_t ox = 0, oy = 0;
    switch (plane) {
        case SLICE_XY:
            if (index < 0 || index >= Z) throw CException(TELV_EXLOC0(function), "Index out of range in Z direction");
            ox = X;
            oy = Y;
            break;
        case SLICE_XZ:
            if (index < 0 || index >= Y) throw CException(TELV_EXLOC0(function), "Index out of range in Y direction");
            ox = X;
            oy = Z;
            break;
        case SLICE_ZY:
            if (index < 0 || index >= X) throw CException(TELV_EXLOC0(function), "Index out of range in X direction");
            ox = Z;
            oy = Y;
            break;
        case SLICE_YZ:
            if (index < 0 || index >= X) throw CException(TELV_EXLOC0(function), "Index out of range in X direction");
            ox = Y;
            oy = Z;
            break;
        default:
            throw CException(TELV_EXLOC0(function), "Unknown plane to extract");
    }
    auto out = std::make_unique<CImage>(source.Type(), CSize(ox, oy), CSize(0, 0, 0));
    const StUnits units = UnitsOf(source.Type());
    const std::int64_t e = units.bytes;
    const std::int64_t sx = source.Stride().x;
    const std::int64_t sy = source.Stride().y;
    // The step is 0 for a 2-D image, which keeps the plane terms below at zero.
    const std::int64_t sz = s.Dim() == 3 ? source.Stride().z : 0;
    const std::int64_t dx = out->Stride().x;
    const std::int64_t dy = out->Stride().y;
    const std::int64_t i = index;
    for (int u = 0; u < units.count; ++u) {
        const unsigned char* sp = source.Buffer().Ptr() + source.ChannelOffset(u);
        unsigned char* dp = out->Buffer().Ptr() + out->ChannelOffset(u);
        switch (plane) {
            case SLICE_XY:
                for (std::int64_t y = 0; y < Y; ++y) Impl::CopyRun(dp + y * dy, dx, sp + y * sy + i * sz, sx, X, e);
                break;
            case SLICE_XZ:
                // Rows run through the planes from last to first: with Z = 4, output row 0 comes
                // from plane 3 and row 3 from plane 0.
                for (std::int64_t r = 0; r < Z; ++r)
                    Impl::CopyRun(dp + r * dy, dx, sp + i * sy + (Z - 1 - r) * sz, sx, X, e);
                break;
            case SLICE_ZY:
                // Each run starts in the last plane and steps back by sz, so with Z = 4 output
                // column 0 comes from plane 3 and column 3 from plane 0.
                for (std::int64_t y = 0; y < Y; ++y)
                    Impl::CopyRun(dp + y * dy, dx, sp + i * sx + y * sy + (Z - 1) * sz, -sz, Z, e);
                break;
            case SLICE_YZ:
                // Each run steps by sy, which lays a source column out as an output row. The
                // planes keep their order here, unlike in the two cases above.
                for (std::int64_t y = 0; y < Z; ++y) Impl::CopyRun(dp + y * dy, dx, sp + i * sx + y * sz, sy, Y, e);
                break;
        }
    }
    return out.release();
}

}  // namespace TELV
