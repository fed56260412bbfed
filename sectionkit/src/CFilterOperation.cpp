/*
 * Rewrites the raw pixel bytes of an image slice as display bytes, one filter class per kind of
 * picture: windowed floats, binarized values, inverted values, coloured labels, grey levels,
 * complex parts and a cylinder mask. The work is done by the buffer form of ApplyFilter, which
 * changes the caller's vector; filters that change the pixel width build a second vector and swap
 * it in. The iterator forms either run the buffer form over each slice, store the iterator or do
 * nothing. A drawer needs GlPixelFormat to read the result. Palettes, windows and the cylinder's
 * iterator have to be set before slices are filtered.
 */
#include "sectionkit/CFilterOperation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRandom.h"
#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "sectionkit/CChangeColorTableFilter.h"
#include "sectionkit/CSliceIterator.h"

namespace SectionKit {

using TELV::CException;

namespace {

// Copies the bytes instead of casting the pointer, because a pixel inside a byte vector need not
// be aligned for T and a cast read would break the aliasing rules.
template <class T>
T LoadAt(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <class T>
void StoreAt(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// The display level of a windowed float: the low 8 bits of trunc(scale * (f
// - minimum)) in single precision. A zero range shows 0; products that are
// not numbers or lie beyond the 64-bit range show 0 too (the value the
// processor's truncating conversion gives them).
inline unsigned char WindowLevel(float f, float minimum, float range, float scale) {
    if (range == 0.0f) return 0;
    const float v = scale * (f - minimum);
    // The test is written in the negative so that NaN, which fails every comparison, is caught as
    // well. It has to come before the cast, since converting a float outside the 64-bit range to
    // an integer is undefined.
    if (!(v > -9.2233720e18f && v < 9.2233720e18f)) return 0;
    // With minimum 0 and range 1 the scale is 255: 0.5 gives 127, 1.5 gives 382 and wraps to 126,
    // and -0.5 gives -127 and wraps to 129.
    return static_cast<unsigned char>(static_cast<std::int64_t>(v) & 0xFF);
}

// How many whole values of `width` bytes at a pitch of `pitch` bytes fit.
inline std::size_t FittingValues(std::size_t size, std::size_t pitch, std::size_t width, std::size_t offset) {
    // The size test also keeps the unsigned subtraction in the next line from wrapping around.
    if (pitch == 0 || size < offset + width) return 0;
    // The first term counts whole pixels, the second the positions where the value still ends
    // inside the buffer, and the smaller one holds. With 12 bytes, pitch 8 and width 4 they are 1
    // and 2, so the half pixel at the end is not counted; with 8 bytes, pitch 2 and width 4 they
    // are 4 and 3, so no read passes the end.
    return std::min(size / pitch, (size - offset - width) / pitch + 1);
}

// Works on unsigned elements in place and compares them as doubles, which hold every value of up
// to 32 bits exactly. Bytes after the last whole element stay as they are.
template <class T>
void Binarize(std::vector<unsigned char>& slice, double low, double high, bool threshold, bool inverse) {
    const T max = std::numeric_limits<T>::max();
    const std::size_t n = slice.size() / sizeof(T);
    unsigned char* p = slice.data();
    if (!threshold) {
        const T inside = inverse ? T(0) : max;
        const T outside = inverse ? max : T(0);
        // The interval is half open: with bounds 10 and 20, 10 is inside and 20 is outside. Equal
        // bounds therefore make every pixel outside.
        for (std::size_t i = 0; i < n; ++i) {
            const double v = LoadAt<T>(p + i * sizeof(T));
            StoreAt<T>(p + i * sizeof(T), (low <= v && v < high) ? inside : outside);
        }
        return;
    }
    const T below = inverse ? max : T(0);
    const T above = inverse ? T(0) : max;
    // Here both bounds belong to the kept range: with 10 and 20, the values 10 to 20 pass through
    // unchanged, unlike in the two-valued mode above.
    for (std::size_t i = 0; i < n; ++i) {
        T v = LoadAt<T>(p + i * sizeof(T));
        if (double(v) < low) v = below;
        if (double(v) > high) v = above;
        StoreAt<T>(p + i * sizeof(T), v);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CFilterOperation

CFilterOperation::CFilterOperation() = default;
CFilterOperation::CFilterOperation(const CFilterOperation&) = default;
CFilterOperation& CFilterOperation::operator=(const CFilterOperation&) = default;
CFilterOperation::~CFilterOperation() = default;

// An empty default lets a caller hand its iterator to any filter without knowing the kind; the
// cylinder filter uses it and the combined filter passes it on.
void CFilterOperation::SetIterator(const CSliceIterator*) {}

// Suits filters that write three components per pixel, such as the label filters, which inherit
// it. A filter with one component per pixel has to override it.
int CFilterOperation::GlPixelFormat() const {
    return c_nGlRgb;
}

// Indexing the iterator yields the buffer that the virtual buffer form then changes, so a derived
// class needs only that form to support whole iterators. A null iterator is ignored.
void CFilterOperation::ApplyToEverySlice(CSliceIterator* iterator) {
    if (iterator == nullptr) return;
    for (unsigned int i = 0; i < iterator->Size(); ++i) ApplyFilter((*iterator)[i], iterator->GetBytesPerPixel());
}

// ---------------------------------------------------------------------------
// CBinarizationFilter

CBinarizationFilter::CBinarizationFilter(bool floatInput) : m_bFloatInput(floatInput) {}
CBinarizationFilter::CBinarizationFilter(const CBinarizationFilter& other) = default;
CBinarizationFilter::~CBinarizationFilter() = default;

void CBinarizationFilter::SetBounds(double low, double high) {
    m_dLow = low;
    m_dHigh = high;
}

// The float flag matters only for 4-byte pixels; widths 1 and 2 are treated as unsigned integers
// either way, and other widths leave the slice unchanged.
void CBinarizationFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    if (m_bFloatInput && bytesPerPixel == 4) {
        // Threshold mode leaves a float slice as it is.
        if (m_bThreshold) return;
        // The vector keeps its size: for four floats the results take bytes 0 to 3, and the 12
        // bytes after them keep their input.
        const std::size_t n = slice.size() / 4;
        const unsigned char inside = m_bInverse ? 0 : 255;
        const unsigned char outside = m_bInverse ? 255 : 0;
        unsigned char* p = slice.data();
        // Byte i is written after float i has been read, so in place is safe.
        for (std::size_t i = 0; i < n; ++i) {
            const double v = LoadAt<float>(p + 4 * i);
            // NaN fails both comparisons and so counts as outside.
            p[i] = (m_dLow <= v && v < m_dHigh) ? inside : outside;
        }
        return;
    }
    switch (bytesPerPixel) {
        case 1: Binarize<std::uint8_t>(slice, m_dLow, m_dHigh, m_bThreshold, m_bInverse); break;
        case 2: Binarize<std::uint16_t>(slice, m_dLow, m_dHigh, m_bThreshold, m_bInverse); break;
        case 4: Binarize<std::uint32_t>(slice, m_dLow, m_dHigh, m_bThreshold, m_bInverse); break;
        default: break;
    }
}

void CBinarizationFilter::ApplyFilter(CSliceIterator*) {}

void CBinarizationFilter::ApplyFilter(unsigned char*, unsigned int, unsigned short) {
    throw CException(TELV_EXLOC0("BinarizationFilter"), "call of deperecated ApplyFilter()");
}

int CBinarizationFilter::GlPixelFormat() const {
    return c_nGlLuminance;
}

// The copy constructor is private, so this is how other code gets a copy. The object comes from
// new and belongs to the caller, as with the other Clone methods.
CFilterOperation* CBinarizationFilter::Clone() const {
    return new CBinarizationFilter(*this);
}

// ---------------------------------------------------------------------------
// CInversionFilter

CInversionFilter::CInversionFilter() = default;
CInversionFilter::CInversionFilter(const CInversionFilter& other) = default;
CInversionFilter::~CInversionFilter() = default;

// Complementing single bytes equals max - v for every accepted width and either byte order,
// because that subtraction never borrows between bytes: the 16-bit value 4660 (0x1234) becomes
// 60875 (0xEDCB). The width is needed only for the check.
void CInversionFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)
        throw CException(TELV_EXLOC0("CInversionFilter::ApplyFilter"), "Wrong pixeltype");
    for (unsigned char& b : slice) b = static_cast<unsigned char>(~b);
}

void CInversionFilter::ApplyFilter(CSliceIterator*) {}

CFilterOperation* CInversionFilter::Clone() const {
    return new CInversionFilter(*this);
}

// ---------------------------------------------------------------------------
// CGrey32ImageFilter

CGrey32ImageFilter::CGrey32ImageFilter() = default;
CGrey32ImageFilter::CGrey32ImageFilter(const CGrey32ImageFilter& other) = default;
CGrey32ImageFilter::~CGrey32ImageFilter() = default;

void CGrey32ImageFilter::SetPalette(unsigned short n) {
    if (n == 0 || n > 256) throw CException(TELV_EXLOC0("CGrey32ImageFilter::SetPalette"), "Invalid palette size");
    // The step between component levels. For n = 1 the product is 2^32 and the cast makes it 0,
    // which does no harm since the only level is then the maximum itself.
    const std::uint32_t a = static_cast<std::uint32_t>((65536u / n) * 65536ull);
    std::vector<std::uint32_t> v(n);
    // Levels count down from the 32-bit maximum, so the brightest is always full and the darkest
    // stays above 0. For n = 4 the step is 1073741824 and the levels run from 1073741823 to
    // 4294967295. The product stays below 2^32, so nothing wraps.
    for (std::uint32_t k = 0; k < n; ++k) v[k] = 4294967295u - (n - 1 - k) * a;
    const std::size_t colours = std::size_t(n) * n * n;
    // The size grows with the cube of n: n = 256 means 16777216 colours and about 201 million
    // bytes.
    m_palette.assign(colours * 3, 0);
    std::size_t c = 0;
    // Colour c = i * n * n + j * n + l, so the first component changes fastest. For n = 2, colour
    // 1 is (v[1], v[0], v[0]).
    for (std::uint32_t i = 0; i < n; ++i)
        for (std::uint32_t j = 0; j < n; ++j)
            for (std::uint32_t l = 0; l < n; ++l, ++c) {
                m_palette[3 * c] = v[l];
                m_palette[3 * c + 1] = v[j];
                m_palette[3 * c + 2] = v[i];
            }
}

void CGrey32ImageFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    // This return comes before the palette check, so slices of other widths pass even when no
    // palette has been set.
    if (bytesPerPixel != 4) return;
    if (m_palette.empty()) throw CException(TELV_EXLOC0("CGrey32ImageFilter::ApplyFilter"), "No palette set");
    const std::size_t n = slice.size() / 4;
    const std::uint32_t k = static_cast<std::uint32_t>(m_palette.size() / 3);
    // One 4-byte label becomes three 4-byte components, hence three times the size. The zero fill
    // matters: the loop skips label 0 and relies on it for black.
    std::vector<unsigned char> out(slice.size() * 3, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = LoadAt<std::uint32_t>(slice.data() + 4 * i);
        if (v == 0) continue;
        // Labels repeat after k colours: with k = 8, labels 1 and 9 look alike. Label 8 takes
        // colour 0, which is dark but not black, so it still differs from label 0.
        const std::uint32_t* c = &m_palette[3 * (v % k)];
        std::memcpy(out.data() + 12 * i, c, 12);
    }
    slice.swap(out);
}

void CGrey32ImageFilter::ApplyFilter(CSliceIterator*) {}

CFilterOperation* CGrey32ImageFilter::Clone() const {
    return new CGrey32ImageFilter(*this);
}

// ---------------------------------------------------------------------------
// CFloatImageFilter

CFloatImageFilter::CFloatImageFilter() = default;
// The order of the bounds is not checked here; a minimum above the maximum gives a negative range,
// which ApplyFilter refuses with an exception.
CFloatImageFilter::CFloatImageFilter(float minimum, float maximum) : m_fMin(minimum), m_fRange(maximum - minimum) {}
CFloatImageFilter::CFloatImageFilter(const CFloatImageFilter& other) = default;
CFloatImageFilter& CFloatImageFilter::operator=(const CFloatImageFilter& other) = default;
CFloatImageFilter::~CFloatImageFilter() = default;

void CFloatImageFilter::SetMinMax(float minimum, float maximum) {
    // Checked before anything is stored, so a refused call leaves the previous window in force.
    if (minimum > maximum)
        throw CException(TELV_EXLOC0("CComplexFImageFilter"),
                         "Miniumum value in real channel must not exceed maximum value. Cannot display this image.");
    m_fMin = minimum;
    m_fRange = maximum - minimum;
}

void CFloatImageFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    if (m_fRange < 0.0f)
        throw CException(TELV_EXLOC0("CFloatImageFilter"),
                         "Miniumum value must not exceed maximum value. Cannot display this image.");
    // The pixel width serves as the pitch: wider pixels contribute their first four bytes, and a
    // width of 0 leaves an empty slice.
    const std::size_t n = FittingValues(slice.size(), bytesPerPixel, 4, 0);
    // A constant image has range 0; the scale is then set to 0 to avoid the division, and
    // WindowLevel returns 0 for it anyway.
    const float scale = m_fRange == 0.0f ? 0.0f : 255.0f / m_fRange;
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = WindowLevel(LoadAt<float>(slice.data() + i * bytesPerPixel), m_fMin, m_fRange, scale);
    slice.swap(out);
}

void CFloatImageFilter::ApplyFilter(CSliceIterator* iterator) {
    ApplyToEverySlice(iterator);
}

int CFloatImageFilter::GlPixelFormat() const {
    return c_nGlLuminance;
}

CFilterOperation* CFloatImageFilter::Clone() const {
    return new CFloatImageFilter(*this);
}

// ---------------------------------------------------------------------------
// CGreyLevelsFilter

CGreyLevelsFilter::CGreyLevelsFilter(double low, double high, std::vector<double> levels, bool floatInput)
    : m_dLow(low), m_dHigh(high), m_levels(std::move(levels)), m_bFloat(floatInput) {}
CGreyLevelsFilter::CGreyLevelsFilter(const CGreyLevelsFilter& other) = default;
CGreyLevelsFilter::~CGreyLevelsFilter() = default;

// The binary search needs ascending levels and a value that can be ordered, so NaN is sorted out
// first. With low 0, high 40 and levels 10, 20, 30, the value 25 has two levels below it and gives
// 2; 20 gives 1, since an equal level does not count. The value 5 has none below it and is raised
// to 1, which keeps 0 and 255 for the two ends. If low equals high, that value itself is black.
unsigned char CGreyLevelsFilter::Grey(double v) const {
    if (std::isnan(v) || v <= m_dLow) return 0;
    if (v >= m_dHigh) return 255;
    const std::ptrdiff_t below = std::lower_bound(m_levels.begin(), m_levels.end(), v) - m_levels.begin();
    return static_cast<unsigned char>(std::clamp<std::ptrdiff_t>(below, 1, 254));
}

// Float input shrinks to one byte per pixel, while unsigned input keeps its element width; both go
// through a second vector that replaces the slice at the end.
template <class T>
void CGreyLevelsFilter::Apply(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) const {
    const std::size_t n = FittingValues(slice.size(), bytesPerPixel, sizeof(T), 0);
    if constexpr (std::is_floating_point_v<T>) {
        std::vector<unsigned char> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = Grey(LoadAt<T>(slice.data() + i * bytesPerPixel));
        slice.swap(out);
    } else {
        // 255 divides the maximum of each unsigned width used here without remainder, giving 1,
        // 257 and 16843009, so grey 255 reaches exactly the maximum. In 16 bits, grey 100 becomes
        // 25700.
        const T unit = std::numeric_limits<T>::max() / 255;
        std::vector<unsigned char> out(n * sizeof(T));
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned grey = Grey(static_cast<double>(LoadAt<T>(slice.data() + i * bytesPerPixel)));
            StoreAt<T>(out.data() + i * sizeof(T), static_cast<T>(grey * unit));
        }
        slice.swap(out);
    }
}

void CGreyLevelsFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    if (m_bFloat) {
        // Float pixels wider than four bytes are read by their first float; narrower ones leave
        // the slice unchanged, as do integer widths other than 1, 2 and 4.
        if (bytesPerPixel >= 4) Apply<float>(slice, bytesPerPixel);
    } else if (bytesPerPixel == 1) {
        Apply<std::uint8_t>(slice, bytesPerPixel);
    } else if (bytesPerPixel == 2) {
        Apply<std::uint16_t>(slice, bytesPerPixel);
    } else if (bytesPerPixel == 4) {
        Apply<std::uint32_t>(slice, bytesPerPixel);
    }
}

void CGreyLevelsFilter::ApplyFilter(CSliceIterator* iterator) {
    ApplyToEverySlice(iterator);
}

int CGreyLevelsFilter::GlPixelFormat() const {
    return c_nGlLuminance;
}

CFilterOperation* CGreyLevelsFilter::Clone() const {
    return new CGreyLevelsFilter(*this);
}

// ---------------------------------------------------------------------------
// CComplexFImageFilter

CComplexFImageFilter::CComplexFImageFilter() = default;

CComplexFImageFilter::CComplexFImageFilter(float minRe, float minIm, float maxRe, float maxIm, eDisplayMode mode)
    : m_fMinRe(minRe), m_fMinIm(minIm), m_fRangeRe(maxRe - minRe), m_fRangeIm(maxIm - minIm), m_eMode(mode) {
    // Prints minimum and range of the real part, then of the imaginary part. Copies, and so Clone,
    // do not print.
    std::cout << m_fMinRe << " " << m_fRangeRe << " " << m_fMinIm << " " << m_fRangeIm << std::endl;
}

CComplexFImageFilter::CComplexFImageFilter(const CComplexFImageFilter& other) = default;
CComplexFImageFilter& CComplexFImageFilter::operator=(const CComplexFImageFilter& other) = default;
CComplexFImageFilter::~CComplexFImageFilter() = default;

// Only the real pair is tested here; a reversed imaginary pair is stored as a negative range and
// refused by ApplyFilter.
void CComplexFImageFilter::SetMinMax(float minRe, float minIm, float maxRe, float maxIm) {
    if (minRe > maxRe)
        throw CException(TELV_EXLOC0("CComplexFImageFilter"),
                         "Miniumum value in real channel must not exceed maximum value. Cannot display this image.");
    m_fMinRe = minRe;
    m_fMinIm = minIm;
    m_fRangeRe = maxRe - minRe;
    m_fRangeIm = maxIm - minIm;
}

void CComplexFImageFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    // Both ranges are tested whatever the mode, so a bad imaginary range also stops the display of
    // the real part.
    if (m_fRangeRe < 0.0f)
        throw CException(TELV_EXLOC0("CComplexFImageFilter"),
                         "Miniumum value in real channel must not exceed maximum value. Cannot display this image.");
    if (m_fRangeIm < 0.0f)
        throw CException(TELV_EXLOC0("CComplexFImageFilter"),
                         "Miniumum value in imaginary channel must not exceed maximum value. Cannot display this image.");
    if (m_eMode == eLogMagnitude) return ApplyLogMagnitude(slice, bytesPerPixel);
    // An unknown mode leaves the slice at its full complex width.
    if (m_eMode != eRealPart && m_eMode != eImaginaryPart) return;
    const bool re = m_eMode == eRealPart;
    // Each pixel holds the real float followed by the imaginary one. For a 16-byte slice with
    // 8-byte pixels, the imaginary parts are read at bytes 4 and 12 and two grey bytes come out.
    const std::size_t offset = re ? 0 : 4;
    const float minimum = re ? m_fMinRe : m_fMinIm;
    const float range = re ? m_fRangeRe : m_fRangeIm;
    const float scale = range == 0.0f ? 0.0f : 255.0f / range;
    const std::size_t n = FittingValues(slice.size(), bytesPerPixel, 4, offset);
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = WindowLevel(LoadAt<float>(slice.data() + i * bytesPerPixel + offset), minimum, range, scale);
    slice.swap(out);
}

void CComplexFImageFilter::ApplyLogMagnitude(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) const {
    // The largest magnitude the parts' ranges allow.
    const double re = std::max(std::fabs(double(m_fMinRe)), std::fabs(double(m_fMinRe) + m_fRangeRe));
    const double im = std::max(std::fabs(double(m_fMinIm)), std::fabs(double(m_fMinIm) + m_fRangeIm));
    // The bound joins the largest real and imaginary parts, even if no pixel has both. With parts
    // in -3..3 and -4..4 it is 5, so the top is ln 6; a pixel of magnitude 3 gets 255 * ln 4 / ln
    // 6, which is 197.
    const double top = std::log1p(std::sqrt(re * re + im * im));
    // An all-zero or non-finite bound gives scale 0 and thus a black picture instead of a division
    // by zero.
    const double scale = top > 0 && std::isfinite(top) ? 255.0 / top : 0.0;
    const std::size_t n = FittingValues(slice.size(), bytesPerPixel, 8, 0);
    std::vector<unsigned char> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = slice.data() + i * bytesPerPixel;
        const double a = LoadAt<float>(p), b = LoadAt<float>(p + 4);
        // The largest magnitude gives 255 despite the rounding of the scale.
        const double grey = std::log1p(std::sqrt(a * a + b * b)) * scale + 1e-9;
        // NaN fails both tests: black.
        out[i] = grey >= 255.0 ? 255 : grey > 0.0 ? static_cast<unsigned char>(grey) : 0;
    }
    slice.swap(out);
}

void CComplexFImageFilter::ApplyFilter(CSliceIterator* iterator) {
    ApplyToEverySlice(iterator);
}

int CComplexFImageFilter::GlPixelFormat() const {
    return c_nGlLuminance;
}

CFilterOperation* CComplexFImageFilter::Clone() const {
    return new CComplexFImageFilter(*this);
}

// ---------------------------------------------------------------------------
// CLabelFilter

CLabelFilter::CLabelFilter() = default;
CLabelFilter::CLabelFilter(const CLabelFilter& other) = default;
CLabelFilter::~CLabelFilter() = default;

void CLabelFilter::SetPalette(unsigned long n, EnPalette palette) {
    if (n >= 65536) throw CException(TELV_EXLOC0("CLabelFilter::SetPalette"), "Palette too big");
    m_palette.resize(n);
    if (palette != PALETTE_RANDOM) throw CException(TELV_EXLOC0("CLabelFilter::SetPalette"), "Unknown palette");
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // The seed is the time in whole seconds, so two calls within the same second pass the same
    // seed.
    TELV::kor_srand15(static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()));
    for (unsigned long i = 0; i < n; ++i) {
        const float r = static_cast<float>(TELV::kor_rand15());
        // Maps a draw to an entry by proportion: 16384 with n = 1000 gives 500. Draws below 32768
        // give entries below n.
        const double scaled = static_cast<double>(r * static_cast<float>(n)) * (1.0 / 32768.0);
        m_palette[i] = static_cast<std::uint16_t>(scaled);
    }
}

// Takes every byte as a label and ignores the pixel width, so the slice always grows to three
// times its size.
void CLabelFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short) {
    if (slice.empty()) return;
    const unsigned char top = *std::max_element(slice.begin(), slice.end());
    // The largest label reads up to two entries past its own, so a slice containing 255 needs at
    // least 258 entries. Testing the maximum once, before the loop, means a failure leaves the
    // slice untouched.
    if (std::size_t(top) + 2 >= m_palette.size()) throw std::out_of_range("invalid vector<T> subscript");
    std::vector<unsigned char> out(slice.size() * 3);
    for (std::size_t j = 0; j < slice.size(); ++j) {
        const unsigned v = slice[j];
        // The cast keeps the low byte of the entry: 300 becomes 44.
        out[3 * j] = static_cast<unsigned char>(m_palette[v]);
        out[3 * j + 1] = static_cast<unsigned char>(m_palette[v + 1]);
        out[3 * j + 2] = static_cast<unsigned char>(m_palette[v + 2]);
    }
    slice.swap(out);
}

void CLabelFilter::ApplyFilter(CSliceIterator*) {}

CFilterOperation* CLabelFilter::Clone() const {
    return new CLabelFilter(*this);
}

// ---------------------------------------------------------------------------
// CCombinedFilter

CCombinedFilter::CCombinedFilter() = default;
CCombinedFilter::CCombinedFilter(const CCombinedFilter& other) = default;
CCombinedFilter& CCombinedFilter::operator=(const CCombinedFilter& other) = default;
CCombinedFilter::~CCombinedFilter() = default;

// Order matters: each filter works on what the one before it left in the buffer, while all of them
// receive the same bytesPerPixel.
void CCombinedFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    for (CFilterOperation* f : m_filters) f->ApplyFilter(slice, bytesPerPixel);
}

void CCombinedFilter::ApplyFilter(CSliceIterator* iterator) {
    for (CFilterOperation* f : m_filters) f->ApplyFilter(iterator);
}

// Reaches a cylinder filter inside the chain, which masks the iterator's current buffer during
// this very call.
void CCombinedFilter::SetIterator(const CSliceIterator* iterator) {
    for (CFilterOperation* f : m_filters) f->SetIterator(iterator);
}

int CCombinedFilter::GlPixelFormat() const {
    if (m_filters.empty()) return c_nGlLuminance;
    // The last filter decides the format, and typeid compares exact classes, so a class derived
    // from one of these three is not matched. A new filter with three components must be added to
    // this test to be drawn as RGB from a chain.
    const std::type_info& last = typeid(*m_filters.back());
    if (last == typeid(CLabelFilter) || last == typeid(CGrey32ImageFilter) || last == typeid(CChangeColorTableFilter))
        return c_nGlRgb;
    return c_nGlLuminance;
}

// Copies the list of pointers, not the filters: both chains share them, and the filters must
// outlive both.
CFilterOperation* CCombinedFilter::Clone() const {
    return new CCombinedFilter(*this);
}

void CCombinedFilter::AddFilter(CFilterOperation* filter) {
    // Dropping null here is what lets the loops above call every entry without a test.
    if (filter != nullptr) m_filters.push_back(filter);
}

// ---------------------------------------------------------------------------
// CCylinderFilter

namespace {

// A coordinate as an integer, truncated toward zero; values beyond the int
// range are held at its ends instead of overflowing.
std::int64_t TruncCoordinate(double v) {
    // The limits are tested before the cast because converting a double beyond the integer's range
    // is undefined. NaN passes both tests, so callers check with std::isfinite first. Inside the
    // range, -2.7 becomes -2.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483648LL;
    return static_cast<std::int64_t>(v);
}

}  // namespace

// The infinite radius stands for no mask. If the image or its attribute is missing, the filter
// keeps that radius and no iterator, and slices pass unchanged. The iterator is not owned and must
// stay alive while the filter uses it.
CCylinderFilter::CCylinderFilter(const CSliceIterator* iterator)
    : m_dRadius(std::numeric_limits<double>::infinity()) {
    if (iterator == nullptr || iterator->GetImagePtr() == nullptr) return;
    TELV::CValueMap parameters;
    if (!TELV::CZarnHeaderTools::GetMetaInfo(*iterator->GetImagePtr(), "cylinderMaskParameters", parameters)) return;
    SetParameters(parameters);
    m_pIterator = iterator;
}

// No iterator is set here, so the filter masks nothing until it is given one.
CCylinderFilter::CCylinderFilter(char axis, int s0, int t0, int radius)
    : m_dS0(s0), m_dT0(t0), m_dRadius(radius), m_cAxis(axis) {}

CCylinderFilter::CCylinderFilter(const CCylinderFilter& other) = default;
CCylinderFilter& CCylinderFilter::operator=(const CCylinderFilter& other) = default;
CCylinderFilter::~CCylinderFilter() = default;

void CCylinderFilter::SetParameters(double s0, double t0, double radius) {
    m_dS0 = s0;
    m_dT0 = t0;
    m_dRadius = radius;
}

void CCylinderFilter::SetParameters(const TELV::CValueMap& parameters) {
    const TELV::CValue* s = parameters.Entry(TELV::CValue_Key("s"), false);
    const TELV::CValue* t = parameters.Entry(TELV::CValue_Key("t"), false);
    const TELV::CValue* r = parameters.Entry(TELV::CValue_Key("radius"), false);
    const TELV::CValue* a = parameters.Entry(TELV::CValue_Key("axis"), false);
    // A null entry and one of the wrong type both turn into null here. All four are tested before
    // any is used, so an incomplete map never leaves a mixture of old and new parameters.
    if (dynamic_cast<const TELV::CValueDouble*>(s) == nullptr || dynamic_cast<const TELV::CValueDouble*>(t) == nullptr ||
        dynamic_cast<const TELV::CValueDouble*>(r) == nullptr || dynamic_cast<const TELV::CValueString*>(a) == nullptr)
        return;
    const std::string& axis = a->String();
    if (axis.empty()) throw std::out_of_range("invalid string position");
    m_cAxis = axis[0];
    m_dS0 = s->Double();
    m_dT0 = t->Double();
    m_dRadius = r->Double();
}

void CCylinderFilter::ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) {
    if (m_pIterator == nullptr) return;
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4) return;
    // Without finite parameters there is no cylinder to mask with (an
    // infinite radius holds every pixel).
    if (!std::isfinite(m_dS0) || !std::isfinite(m_dT0) || !std::isfinite(m_dRadius)) return;
    const std::int64_t s = TruncCoordinate(m_dS0), t = TruncCoordinate(m_dT0), r = TruncCoordinate(m_dRadius);
    // Squares are kept in 128 bits because a centre and an index can lie about 2^32 apart, and the
    // square of that no longer fits in 64 bits. Squaring also makes a negative radius act like a
    // positive one.
    const __int128 r2 = static_cast<__int128>(r) * r;
    const TELV::CSize dims = m_pIterator->SliceDims();
    const std::int64_t w = dims.x, h = dims.y;
    const char* plane = m_pIterator->Plane();
    const std::int64_t p = m_pIterator->GetPosition();
    const std::size_t b = bytesPerPixel;
    // Limits the loop to rows the buffer really holds, in case it is shorter than the iterator's
    // dimensions say. With w = 100, 2-byte pixels and 6000 bytes, 30 rows are visited even if h is
    // 50. A width of 0 would divide by zero and is caught first.
    const std::int64_t rowsHeld = w > 0 ? std::min<std::int64_t>(h, std::int64_t(slice.size() / (std::size_t(w) * b))) : 0;
    auto clear = [&](std::int64_t i, std::int64_t j0, std::int64_t j1) {
        std::memset(slice.data() + (std::size_t(i) * std::size_t(w) + std::size_t(j0)) * b, 0,
                    std::size_t(j1 - j0) * b);
    };
    auto sq = [](std::int64_t v) { return static_cast<__int128>(v) * v; };
    for (std::int64_t i = 0; i < rowsHeld; ++i) {
        // The cylinder runs along the viewing axis and shows as a disc, with rows measured from s
        // and columns from t. The rim itself is cleared: with radius 10, a pixel 10 columns from
        // the centre goes (100 >= 100) and one 9 columns away stays.
        if (m_cAxis == m_pIterator->GetAxis()) {
            for (std::int64_t j = 0; j < w; ++j)
                if (sq(j - t) + sq(i - s) >= r2) clear(i, j, j + 1);
        } else if (m_cAxis == plane[1]) {
            // Here the distance depends on the row and the slice position but not on the column,
            // so a row is kept or cleared as a whole.
            if (sq(i - s) + sq(p - t) >= r2) clear(i, 0, w);
        } else {
            // In the remaining case the column is measured from s and the slice position from t,
            // so every row loses the same columns.
            for (std::int64_t j = 0; j < w; ++j)
                if (sq(j - s) + sq(p - t) >= r2) clear(i, j, j + 1);
        }
    }
}

void CCylinderFilter::ApplyFilter(CSliceIterator* iterator) {
    m_pIterator = iterator;
}

void CCylinderFilter::SetIterator(const CSliceIterator* iterator) {
    // Stored before filtering, because ApplyFilter reads the dimensions, plane and position from
    // it. A null iterator switches the mask off for later slices.
    m_pIterator = iterator;
    if (iterator == nullptr) return;
    // The drawer hands its iterator over: its current slice is masked at once.
    auto& buffer = const_cast<std::vector<unsigned char>&>(**iterator);
    ApplyFilter(buffer, iterator->GetBytesPerPixel());
}

// Starts from zeros and sets the doubles afterwards, since the integer constructor cannot take an
// infinite radius. Finite values are truncated just as ApplyFilter does, so 12.7 becomes 12 and
// the mask stays the same. The iterator is not carried over, unlike with the copy constructor, so
// a clone masks nothing until it gets its own.
CFilterOperation* CCylinderFilter::Clone() const {
    auto* copy = new CCylinderFilter(m_cAxis, 0, 0, 0);
    copy->SetParameters(std::isfinite(m_dS0) ? double(TruncCoordinate(m_dS0)) : m_dS0,
                        std::isfinite(m_dT0) ? double(TruncCoordinate(m_dT0)) : m_dT0,
                        std::isfinite(m_dRadius) ? double(TruncCoordinate(m_dRadius)) : m_dRadius);
    return copy;
}

}  // namespace SectionKit
