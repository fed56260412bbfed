// The colour-table display filter: every pixel of a grey or label slice
// becomes a red, green and blue triple of the pixel's own width (8, 16 or
// 32 bits per component) taken from one of ten colour tables.
//
//   | type | table                                         |
//   | 0    | grey (v, v, v)                                |
//   | 1    | 12 colours (labels; 0 black, v mod 12)        |
//   | 2    | 125 colours (labels; 0 black, v mod 125)      |
//   | 3, 4 | power spectrum blue->red / red->blue (ramps)  |
//   | 5    | rainbow (6 ramps)                             |
//   | 6-8  | the value in red, green or blue only          |
//   | 9    | 12-bit grey stretched to the full width       |
//
//   SectionKit::CChangeColorTableFilter f(5, 2);   // rainbow for 16-bit slices
//   f.ApplyFilter(slice, 2);                        // slice is 3x as long now
//
// Palette entries are 32-bit numbers on the scale of the pixel width; the low
// w bytes of each entry reach the display. Types 10 and above are refused
// when filtering ("Color table not yet supported").
#pragma once

#include <cstdint>
#include <vector>

#include "sectionkit/CFilterOperation.h"

namespace SectionKit {

class CChangeColorTableFilter : public CFilterOperation {
public:
    CChangeColorTableFilter();
    // "invalid bpp" for types 1 to 5 with a width other than 1, 2, 4.
    CChangeColorTableFilter(unsigned char type, unsigned char bytesPerPixel);
    ~CChangeColorTableFilter() override;

    // Width 1, 2 or 4; other widths leave the slice unchanged.
    void ApplyFilter(std::vector<unsigned char>& slice, unsigned short bytesPerPixel) override;
    // Every slice of the iterator in turn.
    void ApplyFilter(CSliceIterator* iterator) override;
    CFilterOperation* Clone() const override;

    int GetFilterType() const { return m_nType; }
    // Three entries (red, green, blue) per colour.
    const std::vector<std::uint32_t>& Palette() const { return m_palette; }

private:
    CChangeColorTableFilter(const CChangeColorTableFilter& other);
    void SetFilterType(unsigned char type) { m_nType = type; }
    void SetPalette(unsigned short type, unsigned char bytesPerPixel);

    static void ApplyColorTableFilter8(std::vector<unsigned char>& slice, std::vector<unsigned char>& scratch,
                                       unsigned short bytesPerPixel, const std::vector<std::uint32_t>& palette,
                                       unsigned char type);
    static void ApplyColorTableFilter16(std::vector<unsigned char>& slice, std::vector<unsigned char>& scratch,
                                        unsigned short bytesPerPixel, const std::vector<std::uint32_t>& palette,
                                        unsigned char type);
    static void ApplyColorTableFilter32(std::vector<unsigned char>& slice, std::vector<unsigned char>& scratch,
                                        unsigned short bytesPerPixel, const std::vector<std::uint32_t>& palette,
                                        unsigned char type);

    std::vector<unsigned char> m_scratch;
    unsigned char m_nType = 0;
    std::vector<std::uint32_t> m_palette;
};

}  // namespace SectionKit
