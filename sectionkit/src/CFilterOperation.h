// Display filters: they turn the raw bytes of one slice (the buffer a slice
// iterator returns) into the bytes the slice drawer hands to OpenGL, in
// place, and tell the drawer the OpenGL pixel format of the result.
//
//   std::vector<unsigned char>& s = it[5];
//   SectionKit::CFloatImageFilter window(0.0f, 1.0f);
//   window.ApplyFilter(s, it.GetBytesPerPixel());   // one byte per pixel now
//   draw(s, window.GlPixelFormat());                // GL_LUMINANCE
//
// Filters take no locks; one object may serve several drawers of the GUI
// thread. Combined and cylinder filters never own their members / iterator.
#pragma once

#include <cstdint>
#include <vector>

namespace TELV {
class CValueMap;
}

namespace SectionKit {

class CSliceIterator;

// The OpenGL pixel formats of the results (the values of GL_RGB and
// GL_LUMINANCE in the OpenGL headers).
constexpr int c_nGlRgb = 0x1907;
constexpr int c_nGlLuminance = 0x1909;

class CFilterOperation {
public:
    CFilterOperation();
    CFilterOperation(const CFilterOperation& other);
    CFilterOperation& operator=(const CFilterOperation& other);
    virtual ~CFilterOperation();

    // Filters the slice buffer in place; bytesPerPixel is the input's width.
    virtual void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) = 0;
    virtual void ApplyFilter(CSliceIterator* iterator) = 0;
    // Base: nothing.
    virtual void SetIterator(const CSliceIterator* iterator);
    // Base: GL_RGB.
    virtual int GlPixelFormat() const;
    virtual CFilterOperation* Clone() const = 0;

protected:
    // Cuts every slice of the iterator in turn and filters it with the buffer
    // form; the iterator's buffer ends up holding the last slice, filtered.
    void ApplyToEverySlice(CSliceIterator* iterator);
};

// Two-valued display: binarize mode maps [low, high) to the maximum of the
// element type (0 outside; swapped by inverse), threshold mode clears values
// below low and saturates those above high.
class CBinarizationFilter : public CFilterOperation {
public:
    explicit CBinarizationFilter(bool floatInput);
    ~CBinarizationFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    // Does nothing.
    void ApplyFilter(CSliceIterator* iterator) override;
    // Always throws "call of deperecated ApplyFilter()".
    void ApplyFilter(unsigned char* data, unsigned int size, unsigned short bytesPerPixel);
    int GlPixelFormat() const override;
    CFilterOperation* Clone() const override;

    void SetBounds(double low, double high);
    double GetLowBounds() const { return m_dLow; }
    double GetHighBounds() const { return m_dHigh; }
    void SetThreshold(bool on) { m_bThreshold = on; }
    void SetInverse(bool on) { m_bInverse = on; }
    void SetBoolImage(bool on) { m_bBoolImage = on; }
    bool IsThreshold() const { return m_bThreshold; }
    bool IsInverse() const { return m_bInverse; }
    bool IsBoolImage() const { return m_bBoolImage; }
    bool IsFloatInput() const { return m_bFloatInput; }

private:
    CBinarizationFilter(const CBinarizationFilter& other);

    double m_dLow = 0.0;
    double m_dHigh = 0.0;
    bool m_bThreshold = false;
    bool m_bBoolImage = false;
    bool m_bInverse = false;
    bool m_bFloatInput = false;
};

// Every byte complemented (every unsigned value v becomes max - v).
class CInversionFilter : public CFilterOperation {
public:
    CInversionFilter();
    ~CInversionFilter() override;
    // "Wrong pixeltype" for widths other than 1, 2, 4.
    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    CFilterOperation* Clone() const override;

private:
    CInversionFilter(const CInversionFilter& other);
};

// 32-bit labels in colour: value 0 black, any other v colour v mod K of a
// palette of K = n^3 colours, three 32-bit components per pixel.
class CGrey32ImageFilter : public CFilterOperation {
public:
    CGrey32ImageFilter();
    ~CGrey32ImageFilter() override;
    // For 4-byte pixels; other widths leave the slice unchanged. "No palette
    // set" before SetPalette.
    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    CFilterOperation* Clone() const override;
    // n^3 colours; "Invalid palette size" for n = 0 or n > 256.
    void SetPalette(unsigned short n);
    const std::vector<std::uint32_t>& Palette() const { return m_palette; }

private:
    CGrey32ImageFilter(const CGrey32ImageFilter& other);
    std::vector<std::uint32_t> m_palette;
};

// A float window: the low 8 bits of trunc((255 / range) * (f - minimum)),
// in single precision (values outside the window wrap around).
class CFloatImageFilter : public CFilterOperation {
public:
    CFloatImageFilter();
    CFloatImageFilter(float minimum, float maximum);
    CFloatImageFilter& operator=(const CFloatImageFilter& other);
    ~CFloatImageFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    int GlPixelFormat() const override;
    CFilterOperation* Clone() const override;
    void SetMinMax(float minimum, float maximum);
    float GetMinimum() const { return m_fMin; }
    float GetRange() const { return m_fRange; }

private:
    CFloatImageFilter(const CFloatImageFilter& other);
    float m_fMin = 0.0f;
    float m_fRange = 0.0f;
};

// Grey by levels: a slice shown through ascending levels within low..high;
// low and below are black, high and above white, a value between them gets
// the number of levels below it (1 to 254). Evenly spaced levels make a
// window that keeps the pixel's width; levels at the quantiles of an image's
// values make every grey about equally common, so that a table whose
// entries span orders of magnitude shows all of them. Float input (4 bytes)
// gives one byte per pixel, NaN black; unsigned input of 1, 2 or 4 bytes
// keeps its width, grey g becoming g / 255 of the width's largest value.
// Luminance.
class CGreyLevelsFilter : public CFilterOperation {
public:
    // levels: ascending, at most 254 of them.
    CGreyLevelsFilter(double low, double high, std::vector<double> levels, bool floatInput);
    ~CGreyLevelsFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    int GlPixelFormat() const override;
    CFilterOperation* Clone() const override;
    double Low() const { return m_dLow; }
    double High() const { return m_dHigh; }
    const std::vector<double>& Levels() const { return m_levels; }
    bool FloatInput() const { return m_bFloat; }

private:
    CGreyLevelsFilter(const CGreyLevelsFilter& other);
    template <class T>
    void Apply(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) const;
    unsigned char Grey(double v) const;

    double m_dLow;
    double m_dHigh;
    std::vector<double> m_levels;
    bool m_bFloat;
};

// The float window over the real (mode 0) or imaginary (mode 1) part of a
// complex float slice, or (mode 2) its magnitude on a log scale: grey
// 255 * ln(1 + |z|) / ln(1 + M), where M bounds the magnitude from the
// parts' ranges (a spectrum's strong centre would leave everything else
// black in a linear window); NaN black.
class CComplexFImageFilter : public CFilterOperation {
public:
    enum eDisplayMode : std::int32_t { eRealPart = 0, eImaginaryPart = 1, eLogMagnitude = 2 };

    CComplexFImageFilter();
    CComplexFImageFilter(float minRe, float minIm, float maxRe, float maxIm, eDisplayMode mode);
    CComplexFImageFilter& operator=(const CComplexFImageFilter& other);
    ~CComplexFImageFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    int GlPixelFormat() const override;
    CFilterOperation* Clone() const override;
    void SetMinMax(float minRe, float minIm, float maxRe, float maxIm);
    eDisplayMode GetMode() const { return m_eMode; }
    void SetMode(eDisplayMode mode) { m_eMode = mode; }

private:
    CComplexFImageFilter(const CComplexFImageFilter& other);
    void ApplyLogMagnitude(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) const;
    float m_fMinRe = 0.0f;
    float m_fMinIm = 0.0f;
    float m_fRangeRe = 0.0f;
    float m_fRangeIm = 0.0f;
    eDisplayMode m_eMode = eRealPart;
};

// Random colours for 8-bit labels: input byte v becomes the low bytes of the
// palette entries v, v + 1 and v + 2.
class CLabelFilter : public CFilterOperation {
public:
    enum EnPalette : std::int32_t { PALETTE_RANDOM = 0 };

    CLabelFilter();
    ~CLabelFilter() override;
    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    CFilterOperation* Clone() const override;
    // "Palette too big" for n >= 65536, "Unknown palette" for kinds other
    // than PALETTE_RANDOM (after the resize).
    void SetPalette(unsigned long n, EnPalette palette);
    const std::vector<std::uint16_t>& Palette() const { return m_palette; }

private:
    CLabelFilter(const CLabelFilter& other);
    std::vector<std::uint16_t> m_palette;
};

// Several filters in a row (shared, not owned).
class CCombinedFilter : public CFilterOperation {
public:
    CCombinedFilter();
    CCombinedFilter& operator=(const CCombinedFilter& other);
    ~CCombinedFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    void ApplyFilter(CSliceIterator* iterator) override;
    void SetIterator(const CSliceIterator* iterator) override;
    // GL_LUMINANCE when empty; GL_RGB when the last filter is exactly a
    // CLabelFilter, CGrey32ImageFilter or CChangeColorTableFilter.
    int GlPixelFormat() const override;
    CFilterOperation* Clone() const override;
    // Appends a non-null filter; null is ignored.
    virtual void AddFilter(CFilterOperation* filter);
    const std::vector<CFilterOperation*>& Filters() const { return m_filters; }

private:
    CCombinedFilter(const CCombinedFilter& other);
    std::vector<CFilterOperation*> m_filters;
};

// Clears the pixels outside a cylinder (the image attribute map
// "cylinderMaskParameters": "s", "t", "radius", "axis"). Without an iterator,
// or without finite parameters, slices stay as they are.
class CCylinderFilter : public CFilterOperation {
public:
    explicit CCylinderFilter(const CSliceIterator* iterator);
    CCylinderFilter(char axis, int s0, int t0, int radius);
    CCylinderFilter(const CCylinderFilter& other);
    CCylinderFilter& operator=(const CCylinderFilter& other);
    ~CCylinderFilter() override;

    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    // Stores the iterator only.
    void ApplyFilter(CSliceIterator* iterator) override;
    // Stores the iterator and filters its current buffer at once.
    void SetIterator(const CSliceIterator* iterator) override;
    CFilterOperation* Clone() const override;

    void SetParameters(double s0, double t0, double radius);
    // Only a map with "s", "t", "radius" (doubles) and "axis" (a text) changes
    // anything; an empty "axis" raises std::out_of_range.
    void SetParameters(const TELV::CValueMap& parameters);
    void SetS0(double s0) { m_dS0 = s0; }
    void SetT0(double t0) { m_dT0 = t0; }
    void setR(double radius) { m_dRadius = radius; }
    double GetS0() const { return m_dS0; }
    double GetT0() const { return m_dT0; }
    double GetRadius() const { return m_dRadius; }
    char GetCylinderAxis() const { return m_cAxis; }
    const CSliceIterator* GetIterator() const { return m_pIterator; }

private:
    double m_dS0 = 0.0;
    double m_dT0 = 0.0;
    double m_dRadius;
    char m_cAxis = 'Z';
    const CSliceIterator* m_pIterator = nullptr;
};

}  // namespace SectionKit
