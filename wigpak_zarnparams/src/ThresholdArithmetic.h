// The arithmetic of the threshold dialog, apart from its widgets: slider
// positions to grey values, the marks on the 256-column histogram, the area
// fraction between the thresholds and where the Otsu button puts the lower
// slider.
//
//   zarn::StThresholdScale s{0, 255, false, 0, 0, 1, 1};   // an 8-bit image
//   s.Threshold(128, false) == 128;  zarn::AreaFraction(hist, 0, 256, 256) == 100.0
#pragma once

#include <cstdint>
#include <vector>

namespace zarn {

struct StThresholdScale {
    int sliderMin = 0;
    int sliderMax = 255;
    bool rangeSet = false;  // a grey-value range was given (float and 32-bit images)
    float rangeMin = 0;
    float rangeMax = 0;
    std::uint16_t bytesPerPixel = 1;
    std::uint32_t divisor = 1;  // grey values per histogram class: 1, 256, 2^24; 0 for float

    // The grey value of a slider position. With a range: the position's
    // share of the range, and one 256th of the range beyond the maximum at
    // the slider's end; without one: the position, times 2^24 for 4-byte
    // pixels (at most 4294967295).
    double Threshold(int position) const {
        if (rangeSet) {
            const double lo = rangeMin, hi = rangeMax;
            if (position == sliderMax) return hi + (hi - lo) * 0.00390625;
            if (sliderMax == sliderMin) return lo;
            return lo + (hi - lo) * double(position - sliderMin) / double(sliderMax - sliderMin);
        }
        if (bytesPerPixel == 4) {
            const double v = double(position) * 16777216.0;
            return v > 4294967295.0 ? 4294967295.0 : v;
        }
        return position;
    }

    // The histogram column (0..255) that marks a threshold: the slider
    // position with a range, else the grey value over the divisor. A float
    // image without a range (divisor 0) marks the last column.
    int Mark(int position, double threshold) const {
        if (rangeSet) return position < 0 ? 0 : (position > 255 ? 255 : position);
        if (divisor == 0) return 255;
        const double q = threshold / double(divisor);
        if (!(q < 255.0)) return 255;
        return q < 0 ? 0 : static_cast<int>(q);
    }

    // Where the Otsu button puts the lower slider for Otsu class t of a
    // histogram of n classes: at the first grey value of class t, so that
    // the foreground (lower threshold <= v) is exactly the upper class.
    // With 4-byte pixels the 0..256 slider stands at the class's share.
    int OtsuLowerPosition(std::uint64_t t, std::size_t n) const {
        double pos;
        if (bytesPerPixel == 4 || rangeSet)
            pos = float(sliderMax) * (float(t) / float(n));
        else
            pos = double(t) * double(divisor);
        if (pos > sliderMax) pos = sliderMax;
        if (pos < sliderMin) pos = sliderMin;
        return static_cast<int>(pos);
    }
};

// The share, in per cent, of the counted pixels whose class i satisfies
// lower * scale <= i < upper * scale with scale = classes / upperMax
// (lower 0 in the single-threshold form). An empty histogram gives 0.
inline double AreaFraction(const std::vector<std::uint32_t>& histogram, int lower, int upper, int upperMax) {
    const double n = double(histogram.size());
    const double scale = upperMax > 0 ? n / double(upperMax) : 0.0;
    double total = 0, counted = 0;
    for (std::size_t i = 0; i < histogram.size(); ++i) {
        total += histogram[i];
        if (double(i) >= lower * scale && double(i) < upper * scale) counted += histogram[i];
    }
    return total > 0 ? counted / total * 100.0 : 0.0;
}

// Otsu's threshold of integer data given by the count of every grey value
// (index = value): the classes are the image's own grey values from its
// smallest to its largest, merged into at most 4096 classes of equal width
// when there are more; the answer is the first grey value of the upper
// class, so that v >= answer is the brighter phase. Data of one grey value
// (or none) answers that value (or 0).
std::uint32_t OtsuLevel(const std::vector<std::uint64_t>& counts);

}  // namespace zarn
