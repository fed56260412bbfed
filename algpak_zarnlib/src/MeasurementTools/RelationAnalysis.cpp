/*
 * Compares two images and describes the outcome as text. PointwiseRelationMessage first has
 * GetRelationStringProperties compare pixel type, size and spacing. Only if all extents match does
 * GetRelationStringGrayvalues turn the two run-time pixel types into template arguments for
 * AppendRelation, which runs AnalyzeRelation over the pixels and formats its flags and counts.
 * PointwiseRelationRefusal uses the same size test but looks at the pixel types without reading
 * pixels.
 */
#include "algpak_zarnlib/MeasurementTools/RelationAnalysis.h"

#include <cmath>
#include <cstdint>
#include <locale>
#include <sstream>

#include "algpak_zarnlib/MeasurementTools/RelationReport.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "algpak_zarnlib/Utils/PointOperationsImpl.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"

namespace zarn {

using namespace TELV;

// T1 and T2 must match the pixel types of a and b. Nothing is derived from the images here; the
// dispatch in GetRelationStringGrayvalues makes the choice.
template <class T1, class T2>
bool AnalyzeRelation(const CImage& a, const CImage& b, COperationAnalyzeRelation<T1, T2>& relation,
                     IProgress& progress) {
    return Impl::VisitorHelper<0>::VisitImageData<const T1, const T2>(a, b, relation, progress);
}

// The template body is in this source file, so other sources can link only to the pairs
// instantiated here: four types for a times four for b, 16 in all.
#define ZARN_RELATION_PAIR(T1, T2)                                                                    \
    template bool AnalyzeRelation<T1, T2>(const CImage&, const CImage&, COperationAnalyzeRelation<T1, T2>&, \
                                          IProgress&);
#define ZARN_RELATION_ROW(T1)                                                                          \
    ZARN_RELATION_PAIR(T1, float)                                                                      \
    ZARN_RELATION_PAIR(T1, unsigned int) ZARN_RELATION_PAIR(T1, unsigned short) ZARN_RELATION_PAIR(T1, unsigned char)
ZARN_RELATION_ROW(float)
ZARN_RELATION_ROW(unsigned int)
ZARN_RELATION_ROW(unsigned short)
ZARN_RELATION_ROW(unsigned char)
#undef ZARN_RELATION_ROW
#undef ZARN_RELATION_PAIR

namespace {

// An absolute limit, not scaled to the values compared. Doubles of 2 or more lie further apart
// than this and pass only when identical, while spacings near 1e-6 may still differ from about the
// tenth digit on.
constexpr double c_dTolerance = 2.220446049250313e-16;

// The pixel types of the analysis, in the order they are tested; a binary
// image reads as 8-bit grey values.
using RelationTypes = PixelTypeSet<StPixelCase<IMAGE_GREY_F, float>, StPixelCase<IMAGE_GREY_32, unsigned int>,
                                   StPixelCase<IMAGE_GREY_16, unsigned short>, StPixelCase<IMAGE_GREY_8, unsigned char>,
                                   StPixelCase<IMAGE_BINARY_FG, unsigned char>>;

// The classic locale keeps the decimal point and leaves out digit grouping, so the commas in a
// tuple separate only its values. Numbers print with the default six significant digits, so two
// sizes reported as different can look alike.
std::ostringstream Stream() {
    std::ostringstream s;
    s.imbue(std::locale::classic());
    return s;
}

struct StTriple {
    double v[3];
};

StTriple Spacing(const CImage& image) {
    StTriple s{{1.0, 1.0, 1.0}};
    if (!CZarnHeaderTools::GetSpacing(image, s.v[0], s.v[1], s.v[2])) s = StTriple{{1.0, 1.0, 1.0}};
    return s;
}

std::int64_t Extent(const CImage& image, int axis) {
    const CSize& size = image.Size();
    return axis == 0 ? size.x : axis == 1 ? size.y : size.z;
}

// "(x,y)" or "(x,y,z)".
std::string Tuple(const StTriple& t, int dim) {
    std::ostringstream s = Stream();
    s << "(" << t.v[0] << "," << t.v[1];
    if (dim == 3) s << "," << t.v[2];
    s << ")";
    return s.str();
}

template <class T1, class T2>
void AppendRelation(const CImage& a, const CImage& b, std::string& text) {
    COperationAnalyzeRelation<T1, T2> r;
    {
        // ops is needed only for its progress object and has to live until the analysis returns.
        CPointOperations ops;
        AnalyzeRelation(a, b, r, ops.Progress());
    }
    // The strongest statement is tested first: equal images are also greater/equal and
    // lower/equal, so asking for those earlier would hide the equality.
    if (r.m_bEqual)
        text += " - image a is pointwise equal to image b\n";
    else if (r.m_bGreater)
        text += " - image a is pointwise greater then image b\n";
    else if (r.m_bLower)
        text += " - image a is pointwise lower then image b\n";
    else if (r.m_bGreaterEqual)
        text += " - image a is pointwise greater/equal then image b\n";
    else if (r.m_bLowerEqual)
        text += " - image a is pointwise lower/equal then image b\n";
    else
        text += " - images have no pointwise relation\n";
    std::ostringstream s = Stream();
    s << "# a == b : " << r.m_nEqual << "\n"
      << "# a >  b : " << r.m_nGreater << "\n"
      << "# a <  b : " << r.m_nLower << "\n"
      << "# a <= b : " << r.m_nLowerEqual << "\n"
      << "# a >= b : " << r.m_nGreaterEqual << "\n"
      << "# a nan b: " << r.m_nOneNan << "\n"
      << "# nan(a) : " << r.m_nNanA << "\n"
      << "# nan(b) : " << r.m_nNanB << "\n"
      << "mindiff  : " << r.m_dMinDiff << "\n"
      << "maxdiff  : " << r.m_dMaxDiff << "\n";
    text += s.str();
}

}  // namespace

bool GetRelationStringProperties(const CImage& a, const CImage& b, std::string& text) {
    const IImage::CType& ta = a.Type();
    const IImage::CType& tb = b.Type();
    if (ta == tb)
        text += " - same pixel types '" + std::string(ta.ToString()) + "'";
    else
        text += " - different pixel types '" + std::string(ta.ToString()) + "' and '" + std::string(tb.ToString()) + "'";
    text += "\n";

    const int dim = static_cast<int>(a.Size().Dim());
    const bool sameDim = a.Size().Dim() == b.Size().Dim();
    bool sameSize = sameDim;
    for (int i = 0; sameSize && i < dim; ++i) sameSize = Extent(a, i) == Extent(b, i);
    if (sameSize)
        text += " - same image sizes " + a.Size().ToString();
    else
        text += " - different image sizes " + a.Size().ToString() + " and " + b.Size().ToString();
    text += "\n";
    // Spacings and extensions are compared axis by axis, which needs a common dimension.
    if (!sameDim) return false;

    const StTriple sa = Spacing(a), sb = Spacing(b);
    StTriple ea{}, eb{};
    bool samePixel = true, sameExtension = true;
    for (int i = 0; i < 3; ++i) {
        // Extent times spacing: 100 pixels of size 1 and 50 pixels of size 2 both give 100, so
        // such images differ in size and pixel size but share the physical extension. For 2-D
        // images the third value is computed but neither compared nor printed.
        ea.v[i] = static_cast<double>(Extent(a, i)) * sa.v[i];
        eb.v[i] = static_cast<double>(Extent(b, i)) * sb.v[i];
        if (i >= dim) continue;
        samePixel = samePixel && std::fabs(sa.v[i] - sb.v[i]) <= c_dTolerance;
        sameExtension = sameExtension && std::fabs(ea.v[i] - eb.v[i]) <= c_dTolerance;
    }
    if (samePixel)
        text += " - same pixel sizes " + Tuple(sa, dim);
    else
        text += " - different pixel sizes " + Tuple(sa, dim) + " and " + Tuple(sb, dim);
    text += "\n";
    if (sameExtension)
        text += " - same physical extension " + Tuple(ea, dim);
    else
        text += " - different physical extension " + Tuple(ea, dim) + " and " + Tuple(eb, dim);
    text += " m^" + std::to_string(dim) + "\n";
    // Only the extents decide whether pixels can be paired; different types or spacings are
    // reported but do not prevent the comparison.
    return sameSize;
}

void GetRelationStringGrayvalues(const CImage& a, const CImage& b, std::string& text) {
    const char* const function = "GetRelationStringGrayvalues";
    text += "\n";
    // Both types are checked before anything is read: a's first.
    if (!IsPixelTypeIn<RelationTypes>(a.Type())) RefusePixelType(a.Type(), function);
    if (!IsPixelTypeIn<RelationTypes>(b.Type())) RefusePixelType(b.Type(), function);
    // The nested dispatch fixes T1 outside and T2 inside: a binary image against a 16-bit one runs
    // AppendRelation<unsigned char, unsigned short>.
    DispatchPixelType<RelationTypes>(
        a.Type(),
        [&](auto tagA) {
            using T1 = typename decltype(tagA)::type;
            DispatchPixelType<RelationTypes>(
                b.Type(),
                [&](auto tagB) {
                    using T2 = typename decltype(tagB)::type;
                    AppendRelation<T1, T2>(a, b, text);
                },
                function);
        },
        function);
}

std::string PointwiseRelationRefusal(const CImage& a, const CImage& b) {
    std::string properties;
    // Images of different size are not refused: the message can still report their properties, as
    // it reads no pixels in that case. The text collected here is dropped.
    if (!GetRelationStringProperties(a, b, properties)) return {};
    for (const CImage* image : {&a, &b})
        if (!IsPixelTypeIn<RelationTypes>(image->Type()))
            return std::string("Image type ") + image->Type().ToString() + " not supported.";
    return {};
}

std::string PointwiseRelationMessage(const CImage& a, const CImage& b) {
    std::string relation, properties;
    // The properties are built first because they decide whether the grey values are compared, yet
    // they stand last in the report. With different extents relation stays empty.
    if (GetRelationStringProperties(a, b, properties)) GetRelationStringGrayvalues(a, b, relation);
    return relation + properties;
}

}  // namespace zarn
