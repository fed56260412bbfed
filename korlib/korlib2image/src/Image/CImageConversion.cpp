/*
 * Converts pixels from one image type to another and rescales grey values. A type conversion picks
 * a kernel for the pair of types and feeds it runs of pixels described by channel addresses and
 * byte steps, so one kernel serves planar and interleaved images alike. Rescaling checks its
 * limits first, then builds a table with one entry per possible input value and sends the raw data
 * through it, without looking at rows or strides. Pixel memory is reached directly through the
 * buffer, with no access object acquired here. Unsupported requests end in an exception.
 */
#include "korlib2image/Image/CImageConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "korlib2image/Image/CImageExtraction.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "korlib2image/Image/ImageLayout.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

// GCC function attribute that asks for O3 on the pixel loops, whatever level the rest is built
// with.
#define TELV_HOT __attribute__((optimize("O3")))

// Channel addresses and byte strides of an image.
struct StView {
    // Entries past the image's channel count stay null, so a channel map may name only channels
    // the type has.
    unsigned char* ch[4] = {nullptr, nullptr, nullptr, nullptr};
    // Steps in bytes, not pixels, and common to all channels of the image.
    std::int64_t sx = 0, sy = 0, sz = 0;
};

// Source and destination share this one view type, which is why const is cast away; callers must
// not write through the view of a const image.
StView ViewOf(const CImage& img) {
    StView v;
    unsigned char* base = const_cast<unsigned char*>(img.Buffer().Ptr());
    const int n = std::min<int>(img.Type().ColorChannels(), 4);
    for (int k = 0; k < n; ++k) v.ch[k] = base + img.ChannelOffset(k);
    v.sx = img.Stride().x;
    v.sy = img.Stride().y;
    // A 2-D image gets a z step of 0, so its z stride record is never used.
    v.sz = img.Size().Dim() == 3 ? img.Stride().z : 0;
    return v;
}

// True when the X * Y * Z block can be walked with the x step alone. With X = 100, Y = 50 and sx =
// 2, sy must be 200 and, for Z > 1, sz must be 10000. X is the common extent, so an image wider
// than that fails the test and is walked by rows. A stride along an axis of length 1 does not
// matter.
bool Dense(const StView& v, std::int64_t X, std::int64_t Y, std::int64_t Z) {
    return (Y == 1 || v.sy == X * v.sx) && (Z == 1 || v.sz == X * Y * v.sx);
}

// Calls f(destination offset, source offset, n) for every run of pixels of
// the common extent: once for the whole block when both sides are dense,
// else once per row.
template <class F>
void ForRuns(const CImage& dst, const CImage& src, F f) {
    const CSize& a = dst.Size();
    const CSize& b = src.Size();
    const std::int64_t X = std::min(a.x, b.x), Y = std::min(a.y, b.y), Z = std::min(a.z, b.z);
    // An empty common extent is no error: f is not called at all.
    if (X <= 0 || Y <= 0 || Z <= 0) return;
    const StView d = ViewOf(dst), s = ViewOf(src);
    // Both sides must be dense, because the kernel gets a single count and one fixed step per
    // side; a gap on either side would shift all later pixels.
    if (Dense(d, X, Y, Z) && Dense(s, X, Y, Z)) {
        f(d, std::int64_t(0), s, std::int64_t(0), X * Y * Z);
        return;
    }
    // The offsets count from a channel's start, so f adds them to ch[k]. Padding behind the X
    // pixels of a row is neither read nor written.
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y) f(d, y * d.sy + z * d.sz, s, y * s.sy + z * s.sz, X);
}

// ---- element kernels (steps in bytes) ------------------------------------

template <class S, class D>
TELV_HOT void CastRun(unsigned char* d, std::int64_t ds, const unsigned char* s, std::int64_t ss, std::int64_t n) {
    // Same result as the general loop below, but with steps known at compile time, which lets the
    // compiler vectorise. Samples move through memcpy because an arbitrary stride need not keep
    // them aligned for S or D.
    if (ds == static_cast<std::int64_t>(sizeof(D)) && ss == static_cast<std::int64_t>(sizeof(S))) {
        for (std::int64_t i = 0; i < n; ++i) {
            S v;
            std::memcpy(&v, s + i * sizeof(S), sizeof(S));
            const D r = static_cast<D>(v);
            std::memcpy(d + i * sizeof(D), &r, sizeof(D));
        }
        return;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        S v;
        std::memcpy(&v, s + i * ss, sizeof(S));
        const D r = static_cast<D>(v);
        std::memcpy(d + i * ds, &r, sizeof(D));
    }
}

// Any non-zero byte becomes exactly 1, so 255 and 7 both give 1 and the target holds only 0 and 1.
TELV_HOT void NonZeroRun(unsigned char* d, std::int64_t ds, const unsigned char* s, std::int64_t ss, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) d[i * ds] = s[i * ss] != 0 ? 1 : 0;
}

TELV_HOT void ByteRun(unsigned char* d, std::int64_t ds, const unsigned char* s, std::int64_t ss, std::int64_t n) {
    // Steps of 1 on both sides mean planar bytes, copied as a block; the two ranges must not
    // overlap. Interleaved data has a larger step and takes the loop.
    if (ds == 1 && ss == 1) {
        std::memcpy(d, s, static_cast<size_t>(n));
        return;
    }
    for (std::int64_t i = 0; i < n; ++i) d[i * ds] = s[i * ss];
}

TELV_HOT void ZeroRun(unsigned char* d, std::int64_t ds, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) d[i * ds] = 0;
}

// The low 8 bits of a value truncated toward zero to a 64-bit integer. Values
// that no 64-bit integer holds (and NaN) give the processor's indefinite
// integer, whose low byte is 0.
template <class S>
inline std::uint8_t TruncLow8(S v) {
    // The limits are -2^63 and 2^63. The test must come before the cast, since converting an
    // out-of-range floating value to an integer is undefined in C++. It is written as a negated
    // "inside" test because NaN fails both comparisons and so lands here too.
    if (!(v > -9.2233720368547758e18 && v < 9.2233720368547758e18)) return 0;
    // Going through the unsigned type keeps the value modulo 256 instead of saturating: 300.7
    // becomes 300 and then 44, -1.5 becomes -1 and then 255.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

template <class S>
TELV_HOT void TruncRun(unsigned char* d, std::int64_t ds, const unsigned char* s, std::int64_t ss, std::int64_t n) {
    for (std::int64_t i = 0; i < n; ++i) {
        S v;
        std::memcpy(&v, s + i * ss, sizeof(S));
        d[i * ds] = TruncLow8(v);
    }
}

// ---- range mapping -------------------------------------------------------

void CheckRanges(int minOut, int maxOut, int minIn, int maxIn, int rangeOut, int rangeIn, const char* function) {
    // Together the three tests give 0 <= min <= max <= range on both sides. The mapping code
    // relies on this for its 16-bit table entries, so the check has to run before a table is
    // built.
    if (minOut > maxOut || minIn > maxIn)
        throw CExBadParam(TELV_EXLOC0(function), "Min values must not exceed max values!");
    if (minOut < 0 || minIn < 0) throw CExBadParam(TELV_EXLOC0(function), "Min values must be greater or equal zero!");
    if (maxOut > rangeOut || maxIn > rangeIn)
        throw CExBadParam(TELV_EXLOC0(function), "Max values must not exceed image data range!");
}

// The mapping of every input value 0 .. n - 1 (pure per value, so a table).
std::vector<std::uint16_t> MappingTable(int n, int minOut, int maxOut, int minIn, int maxIn) {
    std::vector<std::uint16_t> table(static_cast<size_t>(n));
    // After CheckRanges this means equal output limits. Every input then maps to minOut, even when
    // the input limits are equal as well.
    const bool flat = minOut >= maxOut;
    // Equal input limits would divide by zero in the scale, so they get a two-valued mapping
    // instead: 0 gives minOut, everything else maxOut.
    const bool step = !flat && maxIn == minIn;
    const float s = flat || step ? 0.0f : static_cast<float>(maxOut - minOut) / static_cast<float>(maxIn - minIn);
    for (int v = 0; v < n; ++v) {
        std::int64_t t;
        if (step)
            t = v == 0 ? minOut : maxOut;
        else
            t = static_cast<std::int64_t>(static_cast<float>(v) * s + static_cast<float>(minOut));
        // Results are truncated, then capped at maxOut. For input 0..100 and output 0..255 the
        // scale is 2.55: 50 gives 127, while 200 would give 510 and is stored as 255.
        table[static_cast<size_t>(v)] = static_cast<std::uint16_t>(std::min<std::int64_t>(maxOut, t));
    }
    return table;
}

// The sample itself is the index and is not checked, so the table needs an entry for every value
// of T: 256 for bytes, 65536 for 16-bit samples.
template <class T>
TELV_HOT void MapInPlace(T* data, std::uint64_t count, const std::vector<std::uint16_t>& table) {
    const std::uint16_t* t = table.data();
    for (std::uint64_t i = 0; i < count; ++i) data[i] = static_cast<T>(t[data[i]]);
}

TELV_HOT void Map16To8(unsigned char* d, const unsigned char* s, std::uint64_t count,
                       const std::vector<std::uint16_t>& table) {
    const std::uint16_t* t = table.data();
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint16_t v;
        std::memcpy(&v, s + 2 * i, 2);
        // The narrowing loses nothing as long as the table was built with maxOut <= 255, which the
        // caller's range check ensures.
        d[i] = static_cast<unsigned char>(t[v]);
    }
}

// The reported function name is fixed, so this helper suits FastConvert only.
[[noreturn]] void Refuse(const char* text) {
    throw CException(TELV_EXLOC0("TELV::CImageConversion::FastConvert"), text);
}

}  // namespace

void CImageConversion::FastConvert(CImage& destination, const CImage& source, bool force) {
    // Converting an image to itself is a no-op, and the source is never resized as its own
    // destination.
    if (&destination == &source) return;
    const IImage::CType& st = source.Type();
    const IImage::CType& dt = destination.Type();
    // Neither the channel count nor the bytes per channel may shrink. GREY_8 to RGB_8 qualifies;
    // RGBA_8I to RGB_8 loses a channel and needs force.
    const bool widening = st.ColorChannels() <= dt.ColorChannels() && st.BytesPerChannel() <= dt.BytesPerChannel();

    if (widening) {
        // Zero strides ask for the automatic layout. When the size already matches, the
        // destination keeps its memory and strides, which the kernels then follow.
        if (destination.Size() != source.Size()) destination.Resize(source.Size(), CSize(0, 0, 0));
        if (dt == st) {
            CImageExtraction::CopyData(destination, source);
            return;
        }
        auto one = [&](void (*kernel)(unsigned char*, std::int64_t, const unsigned char*, std::int64_t, std::int64_t)) {
            ForRuns(destination, source,
                    [&](const StView& d, std::int64_t dOff, const StView& s, std::int64_t sOff, std::int64_t n) {
                        // Single-channel conversions: only channel 0 is read and written.
                        kernel(d.ch[0] + dOff, d.sx, s.ch[0] + sOff, s.sx, n);
                    });
        };
        // Copies source channel k (or zeros for k < 0) into destination channel c.
        auto channels = [&](std::initializer_list<int> map) {
            ForRuns(destination, source,
                    [&](const StView& d, std::int64_t dOff, const StView& s, std::int64_t sOff, std::int64_t n) {
                        // The list position is the destination channel, so a map needs one entry
                        // per destination channel; one left out would keep its old bytes.
                        int c = 0;
                        for (int k : map) {
                            if (k < 0)
                                ZeroRun(d.ch[c] + dOff, d.sx, n);
                            else
                                ByteRun(d.ch[c] + dOff, d.sx, s.ch[k] + sOff, s.sx, n);
                            ++c;
                        }
                    });
        };
        // The widening casts from 8-bit grey.
        using Wider = PixelTypeSet<StPixelCase<IMAGE_GREY_16, std::uint16_t>, StPixelCase<IMAGE_GREY_32, std::uint32_t>,
                                   StPixelCase<IMAGE_GREY_F, float>, StPixelCase<IMAGE_GREY_D, double>>;
        if ((st == IMAGE_BINARY_FG && dt == IMAGE_BOOL) || (st == IMAGE_BOOL && dt == IMAGE_BINARY_FG)) {
            one(NonZeroRun);
        } else if (st == IMAGE_GREY_8 && IsPixelTypeIn<Wider>(dt)) {
            // The tag carries the C++ sample type of dt, which selects the CastRun instance.
            // Values are cast, not rescaled: 200 becomes 200.0f.
            DispatchPixelType<Wider>(dt, [&](auto tag) { one(CastRun<std::uint8_t, typename decltype(tag)::type>); });
        } else if (st == IMAGE_GREY_8 && dt == IMAGE_RGB_8) {
            channels({0, 0, 0});
        } else if (st == IMAGE_GREY_8 && (dt == IMAGE_RGBA_8I || dt == IMAGE_BGRA_8I)) {
            // A grey value of 90 becomes 90, 90, 90 with a fourth channel of 0.
            channels({0, 0, 0, -1});
        } else if (st == IMAGE_RGB_8 && dt == IMAGE_RGBA_8I) {
            channels({0, 1, 2, -1});
        } else if (st == IMAGE_RGB_8I && dt == IMAGE_RGB_8) {
            channels({0, 1, 2});
        } else if (st == IMAGE_RGB_8 && dt == IMAGE_RGB_8I) {
            // The same map works in both directions, since the layouts differ only in channel
            // addresses and steps, which ViewOf has already worked out.
            channels({0, 1, 2});
        } else if (st == IMAGE_RGB_8 && dt == IMAGE_BGRA_8I) {
            // Destination channel 0 takes source channel 2 and the reverse, so the outer two are
            // swapped.
            channels({2, 1, 0, -1});
        } else {
            // Being wider is not enough: a pair without a branch above, such as RGB_8I to RGBA_8I,
            // is refused even with force set.
            Refuse("This conversion is not implemented! feel free to do it now..");
        }
        return;
    }

    if (!force) Refuse("(Non-forced) Conversion failed. (possible data loss)");

    const bool toByte = dt == IMAGE_GREY_8 || dt == IMAGE_BINARY_FG || dt == IMAGE_BOOL;
    if (st == IMAGE_GREY_16 && toByte)
        Refuse("Conversion from IMAGE_GREY_16 to IMAGE_GREY_8 (yet) only available on MMX-enabled machines");
    if (st == IMAGE_GREY_32 && dt == IMAGE_GREY_16)
        Refuse("Conversion from IMAGE_GREY_32 to IMAGE_GREY_16 (yet) only available on MMX-enabled machines");
    if (st == IMAGE_GREY_32 && toByte)
        Refuse("Conversion from IMAGE_GREY_32 to IMAGE_GREY_8 (yet) only available on MMX-enabled machines");
    // Unlike the widening path, this one never resizes the destination: only the extent common to
    // both images is written, and the rest keeps its content.
    auto run = [&](void (*kernel)(unsigned char*, std::int64_t, const unsigned char*, std::int64_t, std::int64_t),
                   int sourceChannel) {
        ForRuns(destination, source,
                [&](const StView& d, std::int64_t dOff, const StView& s, std::int64_t sOff, std::int64_t n) {
                    kernel(d.ch[0] + dOff, d.sx, s.ch[sourceChannel] + sOff, s.sx, n);
                });
    };
    // The truncating casts to 8-bit grey.
    using Floating = PixelTypeSet<StPixelCase<IMAGE_GREY_F, float>, StPixelCase<IMAGE_GREY_D, double>>;
    if (IsPixelTypeIn<Floating>(st) && dt == IMAGE_GREY_8) {
        // No scaling takes place, so floating data in 0..1 comes out almost entirely as 0; values
        // outside 0..255 wrap as in TruncLow8.
        DispatchPixelType<Floating>(st, [&](auto tag) { run(TruncRun<typename decltype(tag)::type>, 0); });
    } else if (st == IMAGE_RGBA_8I && dt == IMAGE_GREY_8) {
        run(ByteRun, 2);
    } else if (st == IMAGE_RGBA_8I && dt == IMAGE_RGB_8) {
        Refuse("Conversion from IMAGE_RGBA_8I to IMAGE_RGB_8 (yet) only available on MMX-enabled machines");
    } else {
        Refuse("Forced conversion failed. types are incompatible - try ConvertTo()");
    }
}

void CImageConversion::NormalizeGs8(CImage& image, int minOut, int maxOut, int minIn, int maxIn) {
    const char* function = "TELV::CImageConversion::NormalizeGs8";
    if (image.Type() != IMAGE_GREY_8) throw CExBadParam(TELV_EXLOC0(function), "Image must be GREY_8!");
    CheckRanges(minOut, maxOut, minIn, maxIn, 255, 255, function);
    const auto table = MappingTable(256, minOut, maxOut, minIn, maxIn);
    // Runs over the whole buffer, row padding included, which spares any stride handling.
    MapInPlace(image.Buffer().Ptr(), image.Buffer().Size(), table);
}

void CImageConversion::NormalizeGs16ToGs8(CImage& target, int minOut, int maxOut, const CImage& source, int minIn,
                                          int maxIn) {
    const char* function = "TELV::CImageConversion::NormalizeGs16ToGs8";
    if (source.Type() != IMAGE_GREY_16) throw CExBadParam(TELV_EXLOC0(function), "Source image must be GREY_16!");
    if (target.Type() != IMAGE_GREY_8) throw CExBadParam(TELV_EXLOC0(function), "Target image must be GREY_8!");
    CheckRanges(minOut, maxOut, minIn, maxIn, 255, 65535, function);
    const auto table = MappingTable(65536, minOut, maxOut, minIn, maxIn);
    // Pixels are paired by their place in the buffers, not by x, y and z, so both images need the
    // same size and row layout. The target is not resized; taking the smaller count keeps both
    // accesses inside their buffers.
    const std::uint64_t n = std::min<std::uint64_t>(target.Buffer().Size(), source.Buffer().Size() / 2);
    Map16To8(target.Buffer().Ptr(), source.Buffer().Ptr(), n, table);
}

// Takes the input limits before the output limits, the reverse of NormalizeGs8 and of the helpers
// called here. All are plain ints, so the compiler will not notice a swap.
void CImageConversion::NormalizeInPlace(std::uint8_t* data, std::uint32_t count, int minIn, int maxIn, int minOut,
                                        int maxOut) {
    const char* function = "TELV::CImageConversion::NormalizeInPlace";
    // A null pointer is refused even when count is 0.
    if (data == nullptr) throw CExBadParam(TELV_EXLOC0(function), "Invalid data Pointer!");
    CheckRanges(minOut, maxOut, minIn, maxIn, 255, 255, function);
    MapInPlace(data, count, MappingTable(256, minOut, maxOut, minIn, maxIn));
}

void CImageConversion::NormalizeInPlace(std::uint16_t* data, std::uint32_t count, int minIn, int maxIn, int minOut,
                                        int maxOut) {
    const char* function = "TELV::CImageConversion::NormalizeInPlace";
    if (data == nullptr) throw CExBadParam(TELV_EXLOC0(function), "Invalid data Pointer!");
    CheckRanges(minOut, maxOut, minIn, maxIn, 65535, 65535, function);
    // count is in samples, not bytes. The table of 65536 entries is rebuilt on each call, which
    // dominates the cost for short data.
    MapInPlace(data, count, MappingTable(65536, minOut, maxOut, minIn, maxIn));
}

void CImageConversion::ConvertInPlace(CImage&, const IImage::CType&, const IImage::CType&) {
    throw CException(TELV_EXLOC0("TELV::CImageConversion::ConvertInPlace"),
                     "At the moment, in-place conversions require a MMX-capable processor!");
}

}  // namespace TELV
