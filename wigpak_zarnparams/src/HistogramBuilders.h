// The 256-class histograms of the threshold and statistics dialogs. Each
// builder does its whole work in its constructor and is then read through
// its fields:
//
//   zarn::CHistorizerSingleSlice slice(it[5], it.GetBytesPerPixel(), typeid(std::uint8_t).name(), 0, 0);
//   zarn::binarize::CHistorizerWholeImage whole(image);      // sample deviation
//   zarn::statistics::CHistorizerWholeImage stats(image);    // also min, max, texts
//
// The binarize dialog and the statistics dialog each have a whole-image
// builder of their own; they are different classes of one name, kept apart
// by their namespaces. The constructors show the wait cursor while they
// count (when an application exists) and restore it on every way out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TELV {
class CImage;
}

namespace zarn {

// The application's wait cursor for the lifetime of the guard; nests, and
// does nothing without a GUI application.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

private:
    bool m_bSet = false;
};

// The histogram of one slice: 8-bit values by value, 16-bit values in
// classes of 256, unsigned 32-bit values in classes of 2^24 and floats over
// [range minimum, range maximum] in 256 classes (values outside the range
// go to the end classes; a range of zero width and not-a-number values go to
// class 0). Mean and deviation are the population form, taken from the
// pixels for 1 and 2 bytes and from the classes for 4 bytes.
class CHistorizerSingleSlice {
public:
    CHistorizerSingleSlice(const std::vector<unsigned char>& slice, std::uint16_t bytesPerPixel,
                           const std::string& pixelTypeName, float rangeMin, float rangeMax);

    double m_dMean = 0;
    double m_dStdDev = 0;
    std::vector<std::uint32_t> m_histogram;
    std::vector<unsigned char> m_bytes;
    const unsigned char* m_pFirst = nullptr;
    std::uint16_t m_nBytesPerPixel = 0;
    std::uint32_t m_nPixels = 0;
    float m_fMin = 0;
    float m_fMax = 0;
};

namespace binarize {

// Whole-image histogram of the binarize dialog: binary-foreground, 8-bit and
// 16-bit images (a binary image's two counts spread over classes 0-127 and
// 128-255); the deviation is the sample form.
class CHistorizerWholeImage {
public:
    explicit CHistorizerWholeImage(const TELV::CImage& image);

    double m_dMean = 0;
    double m_dStdDev = 0;
    std::vector<std::uint32_t> m_histogram;
};

}  // namespace binarize

namespace statistics {

// Whole-image histogram and statistics of the statistics dialog, for
// binary-foreground, 8-, 16- and 32-bit and float images. 32-bit and float
// images are classed between their minimum and maximum. The figures of a
// float image are those of its finite values; the NaN and infinite ones are
// counted in m_nLeftOut.
class CHistorizerWholeImage {
public:
    explicit CHistorizerWholeImage(const TELV::CImage& image);

    double m_dMean = 0;
    double m_dStdDev = 0;
    double m_dMin = 0;
    double m_dMax = 0;
    std::string m_sInterval;
    std::string m_sType;
    std::vector<std::uint32_t> m_counts;
    // The width of one class in grey values (1 for binary and 8-bit images).
    double m_dClassWidth = 1;
    // The values the figures are taken over, and those left out.
    std::uint64_t m_nCount = 0;
    std::uint64_t m_nLeftOut = 0;
};

}  // namespace statistics

}  // namespace zarn
