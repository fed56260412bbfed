// Exact local thresholds after Niblack and Sauvola: every pixel is compared
// with a threshold from the mean m and the standard deviation sd of the grey
// values in the box of half width W around it, clipped to the image (no
// padding, no reflection: near the border the window holds fewer pixels).
//
//   TELV::CNiblackThresholder<std::uint8_t> niblack(5, -0.2f);   // 11 x 11 (x 11) window
//   niblack.Threshold(grey8, binaryOut);                        // false: extents differ
//
// Rules (double precision, in this order): var = (n Q - S S) / n^2, formed
// exactly from the integer sums before it is rounded (Q / n - m m would lose
// the digits of a small spread near the top of the type, and could fall
// below 0 in a flat window);
// Niblack T' = sd k + m + 0.5, Sauvola T' = ((sd / R - 1) k + 1) m + 0.5 with
// R = 127 (8-bit) or 32767 (16-bit); T' not finite is an error; T' is clamped
// to [0, 255] or [0, 65535] and truncated to t; the output is 1 where the
// pixel is greater than t, else 0. Pixels equal to their rounded threshold are
// background.
//
// Method: the window sums S and Q are kept as unsigned 64-bit integers in
// three running stages (over z for every (x, y), over y for every x of the
// row, over x), so a pixel costs a few additions whatever W is, and S and Q
// are exact sums of integers (as double they are exact below 2^53, the same
// values as summing the window afresh). Working storage: two sums per pixel of
// one slice and per pixel of one row, allocated once per call.
//
// Instances: unsigned 8-bit (IMAGE_GREY_8) and 16-bit (IMAGE_GREY_16), 2-D and
// 3-D. Checks: extents of the output differing from the input's give false,
// nothing written; a negative half width, an input of another pixel type or an
// output that is not IMAGE_BINARY_FG throw CException before anything is
// written. A threshold that is not finite throws the precision message with the
// pixels before it (in scan order) written.
//
// Progress: with a sink, Threshold reports a step per block of rows of about
// 65536 pixels (per slice and block) and, once the sink asks it to stop,
// throws CException("The run was cancelled.") at the next block with the
// pixels before it written.
#pragma once

#include <cstdint>
#include <vector>

namespace TELV {

class IImage;
class IProgress;

namespace Impl {

enum class ELocalRule { Niblack, Sauvola };

template <class T, ELocalRule Rule>
class CExactLocalThresholder {
public:
    CExactLocalThresholder(std::int32_t window, float k) : m_nWindow(window), m_fK(k) {}
    bool Threshold(const IImage& input, IImage& output, IProgress* progress = nullptr);
    // The thresholds themselves, before rounding and clamping (m + k sd or
    // m (1 + k (sd / R - 1))), one per pixel in scan order (x fastest).
    void Thresholds(const IImage& input, std::vector<double>& thresholds);

    std::int32_t Window() const { return m_nWindow; }
    float Coefficient() const { return m_fK; }

private:
    // Checks the input and walks its windows in scan order, handing emit the
    // position, the pixel value, S, Q and n.
    template <class Emit>
    void Walk(const IImage& input, Emit&& emit, IProgress* progress = nullptr);

    std::int32_t m_nWindow;
    float m_fK;
    const IImage* m_pInput = nullptr;
};

extern template class CExactLocalThresholder<std::uint8_t, ELocalRule::Niblack>;
extern template class CExactLocalThresholder<std::uint16_t, ELocalRule::Niblack>;
extern template class CExactLocalThresholder<std::uint8_t, ELocalRule::Sauvola>;
extern template class CExactLocalThresholder<std::uint16_t, ELocalRule::Sauvola>;

}  // namespace Impl

template <class T>
class CNiblackThresholder : public Impl::CExactLocalThresholder<T, Impl::ELocalRule::Niblack> {
public:
    using Impl::CExactLocalThresholder<T, Impl::ELocalRule::Niblack>::CExactLocalThresholder;
};

template <class T>
class CSauvolaThresholder : public Impl::CExactLocalThresholder<T, Impl::ELocalRule::Sauvola> {
public:
    using Impl::CExactLocalThresholder<T, Impl::ELocalRule::Sauvola>::CExactLocalThresholder;
};

}  // namespace TELV
