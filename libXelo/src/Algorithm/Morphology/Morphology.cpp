/*
 * Implements grey and binary morphology on an image in place, as sequences of line passes over the
 * directions of a structuring element. Each public operation first checks its parameters. The
 * basic ones go through ErodeDilate and RunPasses, which choose the line operation by pixel type;
 * the composed ones work on compact copies, call the basic ones on them and combine the results
 * pixel by pixel. Progress goes to the sink in m_pProgress, which a composed operation points at a
 * part of its own bar while a basic one runs inside it. The description is set last, so it names
 * the outer operation and not the inner ones.
 */
#include "Xelo/Algorithm/Morphology/Morphology.h"

#include <cfloat>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <vector>

#include "Xelo/Algorithm/Morphology/LinePass.h"
#include "Xelo/Algorithm/Morphology/PieceSteps.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace Xelo {

namespace {

const char* const c_szSource = "Algorithm/Morphology/Morphology";

// A macro, because __LINE__ has to expand where the exception is thrown. The object it makes is
// then called with a printf-style format and its arguments.
#define XELO_MORPH_EXCEPTION(function) ::Xelo::CException(c_szSource, (function), __LINE__)

struct StGeometry {
    std::int64_t size[3];
    std::int64_t stride[3];
};

// Strides count bytes. An axis the image lacks gets size 1 and stride 0, so loops over z, y and x
// work for any dimension.
StGeometry Geometry(const TELV::CImage& image) {
    const auto& s = image.Size();
    const auto& st = image.Stride();
    const std::uint64_t dim = s.Dim();
    StGeometry g{{s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1}, {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0}};
    // A depth of 0 is treated as one slice too, and its stride is cleared as it is not needed.
    if (g.size[2] <= 1) {
        g.size[2] = 1;
        g.stride[2] = 0;
    }
    return g;
}

std::int64_t Slices(const TELV::CImage& image) { return image.Size().Dim() >= 3 ? image.Size().z : 1; }

// Calls f(pixel address of a, of b, of c) for every pixel of three images of
// one size (each with its own strides).
template <class F>
void ForEachPixel(TELV::CImage& a, const TELV::CImage& b, const TELV::CImage& c, F f) {
    // The loop bounds come from the first image alone, so b and c must be at least as large. The
    // same image may be passed more than once, as each call of f gets the addresses of one
    // position only.
    const StGeometry ga = Geometry(a), gb = Geometry(b), gc = Geometry(c);
    unsigned char* pa0 = a.Buffer().Ptr();
    const unsigned char* pb0 = b.Buffer().Ptr();
    const unsigned char* pc0 = c.Buffer().Ptr();
    for (std::int64_t z = 0; z < ga.size[2]; ++z)
        for (std::int64_t y = 0; y < ga.size[1]; ++y) {
            unsigned char* pa = pa0 + z * ga.stride[2] + y * ga.stride[1];
            const unsigned char* pb = pb0 + z * gb.stride[2] + y * gb.stride[1];
            const unsigned char* pc = pc0 + z * gc.stride[2] + y * gc.stride[1];
            for (std::int64_t x = 0; x < ga.size[0]; ++x, pa += ga.stride[0], pb += gb.stride[0], pc += gc.stride[0])
                f(pa, pb, pc);
        }
}

// Copying the bytes avoids any demand on alignment, since strides may place a pixel at an address
// that does not suit T.
template <class T>
inline T Get(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
inline void Put(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Pointwise combinations of two images of the pixel type T into a target.
enum class ECombine { Difference, Maximum, Minimum };

// Bool pixels as values 0 and 1: the difference is A and not B, the
// maximum A or B, the minimum A and B.
inline bool CombineBool(bool a, bool b, ECombine how) {
    switch (how) {
    case ECombine::Difference: return a && !b;
    case ECombine::Maximum: return a || b;
    case ECombine::Minimum: return a && b;
    }
    // Reached only with a value outside the enumeration.
    return a;
}

// Target = a (op) b through the point-operation engine; bool images, which
// the engine does not serve, are combined here as values 0 and 1.
template <class T>
void CombineImages(TELV::CImage& target, const TELV::CImage& a, const TELV::CImage& b, ECombine how) {
    // The target may also be one of the operands, as in CombineSingleDirections, where the image
    // collects the results.
    if constexpr (std::is_same_v<T, bool>) {
        ForEachPixel(target, a, b, [how](unsigned char* t, const unsigned char* pa, const unsigned char* pb) {
            Put<bool>(t, CombineBool(Get<bool>(pa), Get<bool>(pb), how));
        });
    } else {
        switch (how) {
        case ECombine::Difference: {
            visitors::COperationSub<T> op;
            CPointOperations::Combine<T, T, T>(target, a, b, op);
            break;
        }
        case ECombine::Maximum: {
            visitors::COperationMax<T> op;
            CPointOperations::Combine<T, T, T>(target, a, b, op);
            break;
        }
        case ECombine::Minimum: {
            visitors::COperationMin<T> op;
            CPointOperations::Combine<T, T, T>(target, a, b, op);
            break;
        }
        }
    }
}

// A copy of the image's pixels in the compact layout (whatever the strides
// of the source), for the working copies of the composed operations.
template <class T>
TELV::CImage CompactCopy(const TELV::CImage& source) {
    // Only type and size are handed to the copy, not the spacing. Code that needs the spacing
    // reads it from the original image, as CombineSingleDirections does.
    TELV::CImage copy(source.Type(), source.Size());
    ForEachPixel(copy, source, source, [](unsigned char* t, const unsigned char* s, const unsigned char*) {
        Put<T>(t, Get<T>(s));
    });
    return copy;
}

// The image is passed three times because ForEachPixel expects three; only the first address is
// used.
template <class T>
void InitializeImage(TELV::CImage& image, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        ForEachPixel(image, image, image, [value](unsigned char* t, const unsigned char*, const unsigned char*) {
            Put<T>(t, value);
        });
    } else {
        CPointOperations::Initialize<T>(image, value);
    }
}

enum class ELineOp { Erode, Dilate, Mean, Binomial };

// Runs the passes of an element with the line operation of the image's pixel
// type; false for a pixel type that has none.
bool RunPasses(TELV::CImage& image, const CStructElement& element, int placement, int edge, ELineOp op,
               CLineSteps* steps) {
    const auto& type = image.Type();
    if (type == TELV::IMAGE_BOOL || type == TELV::IMAGE_BINARY_FG) {
        // Both binary types hold one value per pixel and differ only in the sample type. Erosion
        // and dilation count set pixels here, unlike the grey types, which use minimum and
        // maximum.
        const bool isBool = type == TELV::IMAGE_BOOL;
        switch (op) {
        case ELineOp::Erode:
            if (isBool) RunLinePasses<bool>(image, element, placement, edge, &LineOps::ErodeLineBinary<bool>, steps);
            else RunLinePasses<std::uint8_t>(image, element, placement, edge, &LineOps::ErodeLineBinary<std::uint8_t>, steps);
            return true;
        case ELineOp::Dilate:
            if (isBool) RunLinePasses<bool>(image, element, placement, edge, &LineOps::DilateLineBinary<bool>, steps);
            else RunLinePasses<std::uint8_t>(image, element, placement, edge, &LineOps::DilateLineBinary<std::uint8_t>, steps);
            return true;
        case ELineOp::Mean:
            // Bool pixels are read as bytes here, as MeanLine has no bool instance. The division
            // drops the fraction, so values of 0 and 1 give 1 only where the whole window is set:
            // 1, 1, 0 gives 2 / 3 = 0. The same holds for the binomial weights below.
            RunLinePasses<std::uint8_t>(image, element, placement, edge, &LineOps::MeanLine<std::uint8_t>, steps);
            return true;
        case ELineOp::Binomial:
            RunLinePasses<std::uint8_t>(image, element, placement, edge, &LineOps::BinomialLine<std::uint8_t>, steps);
            return true;
        }
        // Reached only with an operation outside the enumeration.
        return false;
    }
    return TELV::DispatchPixelTypeOr<TELV::PixelTypes::Grey>(
        type,
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The erosion and dilation pointers chosen here are the very addresses RunLinePasses
            // looks for when it tries its sweep over all directions, so wrapping them in another
            // function would lose that route.
            LineOperation<T> f = nullptr;
            switch (op) {
            case ELineOp::Erode: f = &LineOps::ErodeLine<T>; break;
            case ELineOp::Dilate: f = &LineOps::DilateLine<T>; break;
            case ELineOp::Mean: f = &LineOps::MeanLine<T>; break;
            case ELineOp::Binomial: f = &LineOps::BinomialLine<T>; break;
            }
            RunLinePasses<T>(image, element, placement, edge, f, steps);
            return true;
        },
        [] { return false; });
}

// Calls f(type tag) with the sample type of a morphology pixel type (bool
// images as bool); throws "Image type %1 not supported." from function
// otherwise.
using MorphTypes =
    TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_BOOL, bool>, TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
                       TELV::StPixelCase<TELV::IMAGE_GREY_F, float>>;

// A two-dimensional element acts in the x-y plane, on a single slice and on
// every slice of a volume alike.
CStructElement WorkingElement(const TELV::CImage&, const CStructElement& element) {
    // Works on a copy, so the caller's element keeps its two-dimensional form. The passes index
    // lengths by the three-dimensional direction numbers, hence the conversion must come before
    // LinePassCount and RunPasses.
    CStructElement working(element);
    if (working.m_b2d) working.StructEl2dToStructEl3d();
    return working;
}

// Must give the same number of pixels as the passes visit, as the progress total is derived from
// it.
std::int64_t Pixels(const TELV::CImage& image) {
    const auto& s = image.Size();
    const std::uint64_t dim = s.Dim();
    return s.x * (dim >= 2 ? s.y : 1) * (dim >= 3 ? s.z : 1);
}

// Erosions and dilations in the given order with the working element; the
// message (from function) when the pixel type has no line operations.
void ErodeDilate(TELV::CImage& image, const CStructElement& element, int edge, std::initializer_list<ELineOp> ops,
                 const char* function, const char* message, TELV::IProgress* progress) {
    // The planned total is operations times passes times steps per pass. An opening with three
    // directions on 2000 x 1000 pixels plans 2 * 3 * 2 = 12 steps, since 2,000,000 pixels take two
    // steps of 2^20 each.
    const CStructElement working = WorkingElement(image, element);
    CRunSteps run(progress,
                  static_cast<std::int64_t>(ops.size()) * LinePassCount(working) * CLineSteps::StepsOfPass(Pixels(image)),
                  "Filtering ...", function);
    CLineSteps steps(&run);
    bool first = true;
    for (const ELineOp op : ops) {
        // Erosion and dilation get opposite placements so that even windows mirror each other.
        // With length 4 the erosion at j reads j - 2 to j + 1 and the dilation j - 1 to j + 2;
        // with equal placements an opening or closure would shift the image by a pixel.
        const bool known = RunPasses(image, working, op == ELineOp::Erode ? 1 : 0, edge, op, &steps);
        // Testing the first operation is enough, as the pixel type stays the same for the others.
        // The message goes in as an argument, so a percent sign in it would not be taken as a
        // format.
        if (first && !known) throw XELO_MORPH_EXCEPTION(function)("%s", message);
        first = false;
    }
    run.Finish();
}

// The weights of the pieces of a composed operation: a line pass costs
// about four copies of the image.
constexpr std::int64_t c_nPassWeight = 4;

std::int64_t PassWeight(const TELV::CImage& image, const CStructElement& element, int operations) {
    // The lower bound of 1 keeps a valid weight for an element without any segment above 1. An
    // opening with three directions weighs 4 * 2 * 3 = 24 against 1 for a copy.
    return std::max<std::int64_t>(1, c_nPassWeight * operations * LinePassCount(WorkingElement(image, element)));
}

// Runs f with the morphology's sink set to the next piece's, and restores
// it on every way out.
template <class F>
void InPiece(TELV::IProgress*& sink, CPieceSteps& pieces, F f) {
    // The sink is a reference to the member that the inner operation reads, which is how that
    // operation reports into its piece. Next is called before the guard exists and before the sink
    // changes, so a throw from it leaves nothing to restore.
    TELV::IProgress* const run = sink;
    TELV::IProgress* const piece = pieces.Next();
    // The destructor also runs when f throws, for instance on a cancel, so the morphology object
    // is not left pointing at a piece of a finished bar.
    struct StRestore {
        TELV::IProgress*& s;
        TELV::IProgress* r;
        ~StRestore() { s = r; }
    } restore{sink, run};
    sink = piece;
    f();
}

// Image = minuend - subtrahend, each a copy of the image that "prepare"
// changes first (prepare(minuend, subtrahend)); each copy and the
// difference are pieces of their own.
template <class Prepare>
void DifferenceOfCopies(TELV::CImage& image, const char* what, CPieceSteps& pieces, Prepare prepare) {
    TELV::DispatchPixelType<MorphTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // The order of the Next calls has to match the weights the caller gave to pieces:
            // copy, copy, the operations inside prepare, difference. The returned sink is not used
            // here, because a copy reports nothing from within.
            pieces.Next();
            TELV::CImage a = CompactCopy<T>(image);
            pieces.Next();
            TELV::CImage b = CompactCopy<T>(image);
            prepare(a, b);
            pieces.Next();
            // This is the first write to the image. If a copy or an inner operation throws, its
            // pixels are still the original ones.
            CombineImages<T>(image, a, b, ECombine::Difference);
        },
        what);
}

}  // namespace

CMorphology::CMorphology() = default;
CMorphology::CMorphology(const CMorphology& other) = default;
CMorphology& CMorphology::operator=(const CMorphology& other) = default;
CMorphology::~CMorphology() = default;

void CMorphology::CheckMorphologyParameters(TELV::CImage& image, const CStructElement& element,
                                            int edgeTreatment) const {
    static const char* const function = "Xelo::CMorphology::CheckMorphologyParameters";
    // Comes before the other checks, so a missing buffer is reported first whatever the element
    // looks like.
    if (image.Buffer().Ptr() == nullptr)
        throw XELO_MORPH_EXCEPTION(function)("Invalid input image (Image.Buffer().Ptr() == NULL)");
    std::string listing;
    // Built ahead of the checks because each message about the element quotes it.
    element.GetStructElementString(listing);
    // A single slice accepts a valid element of either kind. A volume needs lengths that pass the
    // three-dimensional check, and a two-dimensional element must pass its own check in addition.
    if (Slices(image) <= 1) {
        if (!element.m_b2d && !element.IsValidStructElement3d())
            throw XELO_MORPH_EXCEPTION(function)("Invalid 3d struct element for 2d images: %s", listing.c_str());
        if (element.m_b2d && !element.IsValidStructElement2d())
            throw XELO_MORPH_EXCEPTION(function)("Invalid struct element for 2d images: %s", listing.c_str());
    } else if (!element.IsValidStructElement3d() || (element.m_b2d && !element.IsValidStructElement2d())) {
        throw XELO_MORPH_EXCEPTION(function)("Invalid struct element for 3d images: %s", listing.c_str());
    }
    // The id is validated first, so the next message asks IdToString only for the name of a valid
    // one.
    if (!EEdgeTreatment::IsValidId(edgeTreatment)) throw XELO_MORPH_EXCEPTION(function)("Invalid edge condition");
    // Both accepted treatments give the same result, because LinePass leaves the parameter unused
    // and extends lines by reflection with the end pixel repeated.
    if (edgeTreatment != PlusSampling && edgeTreatment != ReflectiveDoubledEdge)
        throw XELO_MORPH_EXCEPTION(function)("Edge condition '%s' is not supported, use ::ReflectiveDoubledEdge instead ",
                                             EEdgeTreatment::IdToString(edgeTreatment));
}

void CMorphology::Erosion(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    ErodeDilate(image, element, edgeTreatment, {ELineOp::Erode}, "Xelo::CMorphology::Erosion",
                "Invalid image type for erosion", m_pProgress);
    // Set only after success; when the run throws, the former description stays.
    m_sDescription = "Erosion " + element.m_sDescription;
}

void CMorphology::Dilation(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    ErodeDilate(image, element, edgeTreatment, {ELineOp::Dilate}, "Xelo::CMorphology::Dilation",
                "Invalid image type for dilation", m_pProgress);
    m_sDescription = "Dilation " + element.m_sDescription;
}

// Erosion followed by dilation removes bright parts that the element does not fit into and
// restores the others. With a segment of 3, the row 0 0 9 0 0 becomes all 0, while 0 9 9 9 0 comes
// back unchanged. Both operations share one run, so the bar goes through once.
void CMorphology::Opening(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    ErodeDilate(image, element, edgeTreatment, {ELineOp::Erode, ELineOp::Dilate}, "Xelo::CMorphology::Opening",
                "Invalid image type for opening", m_pProgress);
    m_sDescription = "Opening " + element.m_sDescription;
}

// The reverse order fills dark gaps narrower than the element: with a segment of 3, the row 9 9 0
// 9 9 becomes all 9.
void CMorphology::Closure(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    ErodeDilate(image, element, edgeTreatment, {ELineOp::Dilate, ELineOp::Erode}, "Xelo::CMorphology::Closure",
                "Invalid image type for closure", m_pProgress);
    m_sDescription = "Closure " + element.m_sDescription;
}

// The image minus its opening keeps the narrow bright details. With a segment of 3, the row 5 5 9
// 5 5 opens to all 5 and leaves 0 0 4 0 0.
void CMorphology::WhiteTopHat(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    // Four pieces: two copies, the opening and the difference. The 2 stands for the erosion and
    // the dilation inside the opening.
    CPieceSteps pieces(m_pProgress, {1, 1, PassWeight(image, element, 2), 1}, "Filtering ...",
                       "Xelo::CMorphology::WhiteTopHat");
    DifferenceOfCopies(image, "whitetophat", pieces, [&](TELV::CImage&, TELV::CImage& b) {
        InPiece(m_pProgress, pieces, [&] { Opening(b, element, edgeTreatment); });
    });
    pieces.Finish();
    m_sDescription = "WhiteTopHat " + element.m_sDescription;
}

// The closure minus the image keeps the narrow dark details, so here the minuend is the copy that
// changes. With a segment of 3, the row 9 9 5 9 9 closes to all 9 and leaves 0 0 4 0 0.
void CMorphology::BlackTopHat(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    CPieceSteps pieces(m_pProgress, {1, 1, PassWeight(image, element, 2), 1}, "Filtering ...",
                       "Xelo::CMorphology::BlackTopHat");
    DifferenceOfCopies(image, "blacktophat", pieces, [&](TELV::CImage& a, TELV::CImage&) {
        InPiece(m_pProgress, pieces, [&] { Closure(a, element, edgeTreatment); });
    });
    pieces.Finish();
    m_sDescription = "BlackTopHat " + element.m_sDescription;
}

// The result is high where values change within reach of the element. For the row 1 1 5 5 and a
// segment of 3, the dilation is 1 5 5 5 and the erosion 1 1 1 5, which leaves 0 4 4 0.
void CMorphology::MorphGradient(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    const std::int64_t pass = PassWeight(image, element, 1);
    // The two operations have pieces of their own and equal weights, as each runs the same number
    // of passes.
    CPieceSteps pieces(m_pProgress, {1, 1, pass, pass, 1}, "Filtering ...", "Xelo::CMorphology::MorphGradient");
    // The dilated copy less the eroded one (the eroded copy is made first).
    DifferenceOfCopies(image, "morphgradient", pieces, [&](TELV::CImage& dilated, TELV::CImage& eroded) {
        InPiece(m_pProgress, pieces, [&] { Erosion(eroded, element, edgeTreatment); });
        InPiece(m_pProgress, pieces, [&] { Dilation(dilated, element, edgeTreatment); });
    });
    pieces.Finish();
    m_sDescription = "MorphGradient " + element.m_sDescription;
}

namespace {

// The start value for a running maximum, which any finite pixel replaces or equals. For float it
// has to be -FLT_MAX, as numeric_limits<float>::min() is a small positive number.
template <class T>
T LowestOf() {
    if constexpr (std::is_same_v<T, bool>) return false;
    else if constexpr (std::is_floating_point_v<T>) return -FLT_MAX;
    else return T(0);
}
// The counterpart for a running minimum.
template <class T>
T HighestOf() {
    if constexpr (std::is_same_v<T, bool>) return true;
    else if constexpr (std::is_floating_point_v<T>) return FLT_MAX;
    else return std::numeric_limits<T>::max();
}

// The algebraic opening (combined by maximum) or closure (by minimum): each
// direction of the element with a segment longer than 1, alone and made the
// nearest ball of the image's spacing, is applied (apply(copy, element)) to a
// copy of the image; the image becomes the combination of the results. The
// copy of the original, the start value, and each direction's copy,
// operation and combination are pieces of one bar on the sink that slot
// holds at the start; each direction's operation runs with slot holding its
// piece, and slot holds the run's sink again at the end (also on a throw).
template <class Apply>
void CombineSingleDirections(TELV::CImage& image, const CStructElement& element, ECombine how, const char* what,
                             const char* function, TELV::IProgress*& slot, Apply apply) {
    TELV::IProgress* const progress = slot;
    struct StRestore {
        TELV::IProgress*& s;
        TELV::IProgress* r;
        ~StRestore() { s = r; }
    } restore{slot, progress};
    double spacing[3] = {1.0, 1.0, 1.0};
    // When no spacing can be read, all three values are set again, so a partly filled result is
    // not used.
    if (!TELV::CZarnHeaderTools::GetSpacing(image, spacing[0], spacing[1], spacing[2]))
        spacing[0] = spacing[1] = spacing[2] = 1.0;
    std::vector<CStructElement> singles;
    for (int j = 0; j < CStructElement::c_nDirections; ++j) {
        if (element.m_nLength[j] <= 1) continue;
        CStructElement single;
        // Clears whatever the default constructor set, so that direction j alone remains.
        for (auto& l : single.m_nLength) l = 0;
        single.m_nLength[j] = element.m_nLength[j];
        single.m_b2d = element.m_b2d;
        // The flag is copied first, then the element is converted, so the ball step works with
        // three-dimensional directions and the later Opening or Closure gets a converted element.
        if (element.m_b2d) single.StructEl2dToStructEl3d();
        single.GetApproxBallByLateralResolution(spacing);
        singles.push_back(single);
    }
    // Two pieces for the copy and the start value, then three per direction; four directions make
    // 14. The operation's weight is taken from the finished element, after the ball step, so it
    // counts the passes that will really run.
    std::vector<std::int64_t> weights{1, 1};
    for (const CStructElement& single : singles) {
        weights.push_back(1);
        weights.push_back(PassWeight(image, single, 2));
        weights.push_back(1);
    }
    CPieceSteps pieces(progress, weights, "Filtering ...", function);
    TELV::DispatchPixelType<MorphTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            pieces.Next();
            // Needed because the image itself becomes the running result from the next piece on.
            const TELV::CImage original = CompactCopy<T>(image);
            pieces.Next();
            InitializeImage<T>(image, how == ECombine::Maximum ? LowestOf<T>() : HighestOf<T>());
            for (const CStructElement& single : singles) {
                pieces.Next();
                // Each direction starts from the original, not from the result of the direction
                // before; otherwise the operations would be chained and not combined.
                TELV::CImage t = CompactCopy<T>(original);
                // Opening and Closure read their sink from the member behind slot. It is put back
                // right after the call, since the copies and combinations belong to the outer bar;
                // the guard above covers a throw in between.
                slot = pieces.Next();
                apply(t, single);
                slot = progress;
                pieces.Next();
                // The image is both operand and target. For a maximum over uint8, results of 3, 7
                // and 5 at one pixel take it from 0 to 3, 7 and 7.
                CombineImages<T>(image, image, t, how);
            }
        },
        what);
    pieces.Finish();
}

}  // namespace

// A bright structure survives when the segment of at least one direction fits into it, so a thin
// line along that direction is kept, where Opening with the whole element would remove it.
void CMorphology::OpeningAlgeb(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    CombineSingleDirections(image, element, ECombine::Maximum, "openingalgeb", "Xelo::CMorphology::OpeningAlgeb", m_pProgress,
                            [&](TELV::CImage& t, const CStructElement& single) { Opening(t, single, edgeTreatment); });
    m_sDescription = "OpeningAlgeb " + element.m_sDescription;
}

// The dual case: a dark structure stays when at least one direction's segment fits into it, as the
// minimum picks that closure's low value.
void CMorphology::ClosureAlgeb(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    CombineSingleDirections(image, element, ECombine::Minimum, "closurealgeb", "Xelo::CMorphology::ClosureAlgeb", m_pProgress,
                            [&](TELV::CImage& t, const CStructElement& single) { Closure(t, single, edgeTreatment); });
    m_sDescription = "ClosureAlgeb " + element.m_sDescription;
}

void CMorphology::Mean(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    // The dispatch serves to refuse other pixel types with an error; the tag is unused, as
    // RunPasses chooses the sample type itself.
    TELV::DispatchPixelType<MorphTypes>(
        image.Type(),
        [&](auto) {
            const CStructElement working = WorkingElement(image, element);
            CRunSteps run(m_pProgress, LinePassCount(working) * CLineSteps::StepsOfPass(Pixels(image)), "Filtering ...",
                          "Xelo::CMorphology::Mean");
            CLineSteps steps(&run);
            // Each direction averages the output of the one before, so an element with several
            // directions smooths repeatedly. Placement 0 makes an even window reach one pixel
            // further ahead.
            RunPasses(image, working, 0, edgeTreatment, ELineOp::Mean, &steps);
            run.Finish();
        },
        "morphmean");
    m_sDescription = "MeanMorph " + element.m_sDescription;
}

void CMorphology::Binomial(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    CheckMorphologyParameters(image, element, edgeTreatment);
    TELV::DispatchPixelType<MorphTypes>(
        image.Type(),
        [&](auto tag) {
            using T = typename decltype(tag)::type;
            // Longest window whose weighted sums stay exact in 64 bits.
            const std::int64_t longest = sizeof(T) == 1 ? 56 : (sizeof(T) == 2 ? 48 : 32);
            // The weights of a window w add up to 2^(w - 1), so a sum can reach the largest pixel
            // times that. For 8 bits and 56 it is 255 * 2^55, just below 2^63, and 57 would exceed
            // it; 48 and 32 follow in the same way for 16 and 32 bits. The check precedes the
            // first pass, so a refusal leaves the pixels alone.
            for (auto l : element.m_nLength)
                if (l > longest)
                    throw XELO_MORPH_EXCEPTION("Xelo::CMorphology::Binomial")(
                        "Segment length %lld too long for the binomial smoothing of this image type (at most %lld)",
                        static_cast<long long>(l), static_cast<long long>(longest));
            const CStructElement working = WorkingElement(image, element);
            CRunSteps run(m_pProgress, LinePassCount(working) * CLineSteps::StepsOfPass(Pixels(image)), "Filtering ...",
                          "Xelo::CMorphology::Binomial");
            CLineSteps steps(&run);
            RunPasses(image, working, 0, edgeTreatment, ELineOp::Binomial, &steps);
            run.Finish(); },
        "morphbinomial");
    m_sDescription = "BinomialMorph " + element.m_sDescription;
}

namespace {

// The value before a visit, the value for the marked slices of the buffer round, and the value
// each pixel must have afterwards.
template <class T>
struct StProbeValues {
    T start, pattern, expected;
};

template <class T>
StProbeValues<T> ProbeValues() {
    if constexpr (std::is_same_v<T, bool>) {
        // With two values there is none left to mark a visit; ProbeLineVisit accordingly stores
        // bool pixels back as they are.
        return {false, false, false};
    } else if constexpr (std::is_floating_point_v<T>) {
        const std::uint32_t bits = 0x7EFFFFFFu;
        float half;
        std::memcpy(&half, &bits, sizeof half);
        return {-FLT_MAX, half, half};
    } else {
        // For uint8 this is 127 and for uint16 32767. It has to equal the half value that the
        // probe operations write, as the comparison is exact.
        const T half = static_cast<T>(std::numeric_limits<T>::max() / 2);
        return {T(0), half, half};
    }
}

// One self-test round over every tested direction; false per direction where
// a pixel differs from the expected value afterwards.
template <class T>
void ProbeRound(TELV::CImage& image, int edge, bool bufferProbe, bool ok[13], int directions) {
    const StProbeValues<T> v = ProbeValues<T>();
    const StGeometry g = Geometry(image);
    unsigned char* base = image.Buffer().Ptr();
    for (int i = 0; i < directions; ++i) {
        ok[i] = true;
        for (std::int64_t z = 0; z < g.size[2]; ++z)
            for (std::int64_t y = 0; y < g.size[1]; ++y)
                for (std::int64_t x = 0; x < g.size[0]; ++x) {
                    unsigned char* p = base + x * g.stride[0] + y * g.stride[1] + z * g.stride[2];
                    // The visit round fills everything with the start value. The buffer round puts
                    // the pattern on even slices and the start value on odd ones, so neighbouring
                    // slices differ.
                    Put<T>(p, bufferProbe && z % 2 == 0 ? v.pattern : v.start);
                }
        CStructElement single;
        for (auto& l : single.m_nLength) l = 0;
        // On lines of four or more pixels this gives a full window of 9 with four values on either
        // side; shorter lines get the reduced window.
        single.m_nLength[i] = 9;
        // No step counter is passed, so the probes report no progress and cannot be cancelled
        // through one.
        if (bufferProbe) RunLinePasses<T>(image, single, 1, edge, &LineOps::ProbeLineBuffer<T>);
        else RunLinePasses<T>(image, single, 1, edge, &LineOps::ProbeLineVisit<T>);
        for (std::int64_t z = 0; z < g.size[2]; ++z)
            for (std::int64_t y = 0; y < g.size[1]; ++y)
                for (std::int64_t x = 0; x < g.size[0]; ++x) {
                    const T got = Get<T>(base + x * g.stride[0] + y * g.stride[1] + z * g.stride[2]);
                    // Written as a negated equality, so a NaN would count as a failure too. One
                    // wrong pixel is enough to fail the direction.
                    if (!(got == v.expected)) ok[i] = false;
                }
    }
}

}  // namespace

// Overwrites the image with test values, so its content is lost. The element is only checked; the
// probes use elements of their own with one direction each. The outcome is printed to standard
// output and not returned.
void CMorphology::TestMorphology(TELV::CImage& image, const CStructElement& element, int edgeTreatment) {
    // Four directions lie within a slice; the other nine need neighbouring slices.
    const int directions = Slices(image) <= 1 ? 4 : 13;
    // Round 0 tests that each pixel is visited once, round 1 what the buffer holds.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) std::cout << "Test Morphology" << std::endl;
        try {
            if (round == 0) CheckMorphologyParameters(image, element, edgeTreatment);
            bool ok[13];
            // Entries beyond the tested directions keep this value, as ProbeRound sets only those
            // it tests.
            for (bool& b : ok) b = true;
            const bool known = TELV::DispatchPixelTypeOr<MorphTypes>(
                image.Type(),
                [&](auto tag) {
                    using T = typename decltype(tag)::type;
                    ProbeRound<T>(image, edgeTreatment, round == 1, ok, directions);
                    return true;
                },
                [] { return false; });
            if (!known)
                throw XELO_MORPH_EXCEPTION("Xelo::CMorphology::TestMorphology")("Invalid image type for testmorphology");
            // Directions a single slice does not test are reported as passed.
            for (int i = 0; i < 13; ++i)
                std::cout << "struktur element direction (" << i << "): " << (ok[i] ? "ok" : "false") << std::endl;
        } catch (const std::exception& e) {
            // The handlers sit inside the loop, so an error is printed and ends its own round, not
            // the whole test, and it does not reach the caller.
            std::cout << e.what() << std::endl;
        } catch (...) {
            std::cout << "error in Test Morphology " << std::endl;
        }
    }
}

}  // namespace Xelo
