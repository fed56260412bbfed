// Grey-value morphology with line structuring elements (CStructElement):
// erosion, dilation, a moving mean, opening, closing (Closure) and the white
// and black top-hat of 2-D and 3-D images. Each primitive runs one line pass
// per direction of the element whose length exceeds 1 (ProcessDirection),
// in place on the output after the input has been copied there, so the result
// is the minimum, maximum or mean over the Minkowski sum of the segments.
//
//   TELV::CMorphology m;
//   m.Erosion(out, in, TELV::CStructElementCube(5), TELV::EEdgeTreatment::ReflectiveDoubledEdge,
//             TELV::CMorphology::PLACE_CENTER_BACK);
//   m.Opening(image, TELV::CStructElementOctagon(7), TELV::EEdgeTreatment::Embedded);   // in place
//
// Pixel types: IMAGE_BINARY_FG and IMAGE_GREY_8 (worked as 8-bit grey
// values), IMAGE_GREY_16, IMAGE_GREY_32, IMAGE_GREY_F. Edge treatments of
// the line passes: 2 (embedded, zeros outside), 3 (periodic), 5 (reflective),
// 6 (reflective double edge); the others fail in the first pass. A window
// longer than its line is clamped (periodic 3n, reflective 2n - 2 + L % 2,
// double edge 2n + L % 2, at least 1: a one-pixel line keeps its value). Even
// lengths: PLACE_CENTER_BACK reaches L/2 pixels back and L/2 - 1 ahead in
// the walking sense, PLACE_CENTER_FRONT the reverse; the compositions erode
// with BACK and dilate with FRONT. The mean sums in double and truncates for
// the unsigned types.
//
// The minimum and maximum passes are the shared cores
// korlib2algo/Morphology/RowExtremes.h (treatments 2, 5 and 6, segments up
// to 32 pixels, contiguous rows: whole rows at once on the widest vector
// unit) and LinePasses.h (the line walk, for everything else), which the
// Xelo line passes run too (their case of treatment 6; Xelo's placement 1
// is BACK, 0 FRONT).
//
// Checks: "Morphology is implemented for 2d and 3d images, only.", "Size
// incompatibility between input and output image.", "Structuring element must
// have the same number of dimensions as the image that it should be applied
// to." (before progress starts), "Invalid image type '%1' (not implemented
// yet)." (TELV::CMorphology::Process), the walk's pixel-type message when out
// and in differ in element type, the row buffer's edge-treatment messages.
// Progress: Start(13, "Computing Erosion..."/"Computing Dilation..."/
// "Computing Mean..."), 26 for opening and closure, 27 for the top-hats, one
// Step per direction, cancellation asked before every pass; Finish always.
#pragma once

#include <cstdint>

#include "ZarnBase/CAlgorithm.h"
#include "ZarnTransformation/StructElement.h"

namespace TELV {

class IImage;

class CMorphology : public CAlgorithm {
public:
    enum EnPlaceCenter : std::int32_t { PLACE_CENTER_BACK = 0, PLACE_CENTER_FRONT = 1 };

    // The primitives, as operation tags of the line passes.
    struct CMinimum {};
    struct CMaximum {};
    struct CMean {};

    explicit CMorphology(const char* name = nullptr, const IObject* parent = nullptr);
    ~CMorphology() override;

    void Erosion(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment, int centre);
    void Erosion(IImage& image, const CStructElement& element, int edgeTreatment, int centre);
    void Dilation(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment, int centre);
    void Dilation(IImage& image, const CStructElement& element, int edgeTreatment, int centre);
    void Mean(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment, int centre);
    void Opening(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment);
    void Opening(IImage& image, const CStructElement& element, int edgeTreatment);
    void Closure(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment);
    void Closure(IImage& image, const CStructElement& element, int edgeTreatment);
    void WhiteTopHat(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment);
    void WhiteTopHat(IImage& image, const CStructElement& element, int edgeTreatment);
    void BlackTopHat(IImage& out, const IImage& in, const CStructElement& element, int edgeTreatment);
    void BlackTopHat(IImage& image, const CStructElement& element, int edgeTreatment);

    // One pass along direction 0 .. 12 with the segment length L, in place
    // on the output (a separate input of the same size and type is copied
    // there first).
    // T: unsigned char, unsigned short, unsigned int or float.
    template <class T, class Op>
    static void ProcessDirection(const IImage& in, IImage& out, int direction, std::uint64_t length, Op op,
                                 int centre, int edgeTreatment);

private:
    enum class EPrimitive { Minimum, Maximum, Mean };
    void Single(const char* function, const char* caption, EPrimitive p, IImage& out, const IImage& in,
                const CStructElement& element, int edgeTreatment, int centre);
    void Composition(const char* function, int kind, IImage& out, const IImage& in, const CStructElement& element,
                     int edgeTreatment);
    void InPlaceTopHat(const char* function, int kind, IImage& image, const CStructElement& element,
                       int edgeTreatment);
    void Process(const IImage& in, IImage& out, const CStructElement& element, EPrimitive p, int centre,
                 int edgeTreatment);
    template <class T>
    void ProcessAs(const IImage& in, IImage& out, const CStructElement& element, EPrimitive p, int centre,
                   int edgeTreatment);
};

// Algorithm shells of the library without operations of their own.
#define ZARN_ALGORITHM_SHELL(NAME)                                                                  \
    class NAME : public CAlgorithm {                                                                \
    public:                                                                                         \
        explicit NAME(const char* name = nullptr, const IObject* parent = nullptr);                 \
        ~NAME() override;                                                                           \
    };
ZARN_ALGORITHM_SHELL(CHExtrema)
ZARN_ALGORITHM_SHELL(CRegionalExtrema)
ZARN_ALGORITHM_SHELL(CExtremaImposition)
ZARN_ALGORITHM_SHELL(CReconstructionByDilation)
ZARN_ALGORITHM_SHELL(CReconstructionByErosion)
ZARN_ALGORITHM_SHELL(CReconstructionSelfDual)
#undef ZARN_ALGORITHM_SHELL

struct CReconstructionBase {
    CReconstructionBase& operator=(const CReconstructionBase&) { return *this; }
};

}  // namespace TELV
