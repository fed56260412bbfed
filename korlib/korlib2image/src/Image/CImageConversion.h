// Conversions between pixel types and linear range mappings.
#pragma once

#include <cstdint>

#include "korlib2image/Image/CImage.h"

namespace TELV {

// Static operations; the class has no instances.
//
// FastConvert copies a source into a destination of another type for a fixed
// table of pairs. A pair widens when the source has no more channels and no
// more bytes per channel than the destination; the destination then takes
// the source's size. Widening pairs:
//
//   any             -> the same type       bytes copied
//   BINARY_FG <-> BOOL                     1 where the source is not 0, else 0
//   GREY_8 -> GREY_16, GREY_32, GREY_F, GREY_D   the value
//   GREY_8 -> RGB_8                        the grey plane into all three planes
//   GREY_8 -> RGBA_8I, BGRA_8I             (g, g, g, 0)
//   RGB_8  -> RGBA_8I (R, G, B, 0); RGB_8I (R, G, B); BGRA_8I (B, G, R, 0)
//   RGB_8I -> RGB_8                        bytes 0, 1, 2 into the three planes
//
// Narrowing needs the force flag and a destination of the source's size:
// GREY_F and GREY_D -> GREY_8 store the low 8 bits of the value truncated
// toward zero, RGBA_8I -> GREY_8 the third byte; the other narrowing pairs
// are refused with their own texts.
//
// The range mappings work in single precision: value v becomes
// min(maxOut, int(v * s + minOut)) with s = (maxOut - minOut) / (maxIn -
// minIn) (0 when minOut = maxOut); the input minimum is not subtracted.
// When minIn = maxIn (and minOut < maxOut) the mapping is the limit of that
// formula: 0 gives minOut, every other value maxOut.
class CImageConversion {
public:
    // Nothing when both are the same object. CException "This conversion is
    // not implemented! feel free to do it now.." for a widening pair not in
    // the table (after the destination was resized), "(Non-forced) Conversion
    // failed. (possible data loss)" for narrowing without force, "Forced
    // conversion failed. types are incompatible - try ConvertTo()" for a
    // narrowing pair not in the table, and the "(yet) only available on
    // MMX-enabled machines" texts of the refused narrowing pairs.
    static void FastConvert(CImage& destination, const CImage& source, bool force);
    // Maps an IMAGE_GREY_8 image in place (CExBadParam "Image must be
    // GREY_8!" otherwise). Argument checks, each CExBadParam: "Min values
    // must not exceed max values!", "Min values must be greater or equal
    // zero!", "Max values must not exceed image data range!" (255).
    static void NormalizeGs8(CImage& image, int minOut, int maxOut, int minIn, int maxIn);
    // Maps an IMAGE_GREY_16 source ("Source image must be GREY_16!") into an
    // IMAGE_GREY_8 target ("Target image must be GREY_8!"), element i to
    // element i over the target's buffer (at most the source's elements); the
    // target is not resized. Ranges 255 (out) and 65535 (in).
    static void NormalizeGs16ToGs8(CImage& target, int minOut, int maxOut, const CImage& source, int minIn,
                                   int maxIn);
    // Raw arrays in place; note the order: input range first. CExBadParam
    // "Invalid data Pointer!" for null data. Ranges 255 (8-bit) and 65535.
    static void NormalizeInPlace(std::uint8_t* data, std::uint32_t count, int minIn, int maxIn, int minOut,
                                 int maxOut);
    static void NormalizeInPlace(std::uint16_t* data, std::uint32_t count, int minIn, int maxIn, int minOut,
                                 int maxOut);
    // Always CException "At the moment, in-place conversions require a
    // MMX-capable processor!".
    static void ConvertInPlace(CImage& image, const IImage::CType& from, const IImage::CType& to);

private:
    CImageConversion() = default;
};

}  // namespace TELV
