/*
 * Runs one morphology function, chosen by name, on a copy of the focused image and adds the result
 * as a new document. Init stores the name, OnParameters reads the structuring element, and Run
 * looks the name up in a table whose rows point either to a CMorphology method or to a function
 * composed here. Most composed functions keep temporary copies of the input, run dilations and
 * erosions on them and join the results pixel by pixel; the label-wise erosion runs its own line
 * passes. Run then gives the result its attributes and history and, for some functions, the label
 * data of the input.
 */
#include "algpak_xelo/CMorphologyPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <typeinfo>

#include "algpak_xelo/PointOps/LabelOperators.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Algorithm/Morphology/LinePass.h"
#include "Xelo/Algorithm/Morphology/Morphology.h"
#include "Xelo/Algorithm/Morphology/PieceSteps.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;

namespace {
constexpr const char* c_sName = "MorphologyPlugin";
constexpr float c_fMax = std::numeric_limits<float>::max();

// The pixel types of the composed operations (binary images as 8-bit).
using CMorphTypes = TELV::PixelTypeSet<TELV::StPixelCase<TELV::IMAGE_GREY_F, float>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_32, std::uint32_t>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_16, std::uint16_t>,
                                       TELV::StPixelCase<TELV::IMAGE_GREY_8, std::uint8_t>,
                                       TELV::StPixelCase<TELV::IMAGE_BINARY_FG, std::uint8_t>>;

// Puts the tool name before the operation, so that "Copy()" is reported as
// "MorphologyPlugin:Copy()".
[[noreturn]] void RefuseType(const TELV::IImage::CType& type, const char* operation) {
    TELV::CString function("%1:%2");
    function.Arg(c_sName).Arg(operation);
    TELV::RefusePixelType(type, function.c_str());
}

// Calls f with a tag whose nested type is the C++ pixel type. The type is tested before the
// dispatch so that a refusal carries the name of the operation.
template <class F>
void ForType(const CImage& image, const char* operation, F f) {
    if (!TELV::IsPixelTypeIn<CMorphTypes>(image.Type())) RefuseType(image.Type(), operation);
    TELV::DispatchPixelType<CMorphTypes>(image.Type(), f);
}

// The Laplacian t + b - 2a (t the dilation, a the input, b the erosion):
// float in single precision as ((t - a) + b) - a, the unsigned types wrapped
// to their width.
template <class T>
struct CLaplacian {
    // With t = 9, a = 5 and b = 2 the result is 1. In 8 bits t = 5, a = 5 and b = 1 give 6 - 10 =
    // -4, stored as 252. The factor 2u keeps the doubling in unsigned arithmetic, where an
    // overflow is defined, and the outer casts bring each partial result back to the width of T.
    void operator()(T& t, T a, T b) const {
        if constexpr (std::is_floating_point_v<T>) {
            t = ((t - a) + b) - a;
        } else {
            t = static_cast<T>(static_cast<T>(t + b) - static_cast<T>(2u * a));
        }
    }
};

// The weight of `operations` erosions or dilations among the pieces of a
// composed operation: a line pass costs about four copies of the image.
std::int64_t PassWeight(const CStructElement& element, int operations) {
    // Works on a copy because the conversion to a 3-D element changes the element, and the
    // caller's must stay as it is. Three line passes and one operation weigh 4 * 1 * 3 = 12, two
    // operations 24; an element without passes still weighs 1.
    CStructElement working(element);
    if (working.m_b2d) working.StructEl2dToStructEl3d();
    return std::max<std::int64_t>(1, 4 * operations * LinePassCount(working));
}

// A morphology whose steps are those of the next piece.
CMorphology Piece(CPieceSteps& pieces) {
    // Each call moves on to the next weight of the list, so the calls must come in the order in
    // which the weights were given.
    CMorphology m;
    m.SetProgress(pieces.Next());
    return m;
}

// The copy has the type and size of the image, as the later point-wise combination needs. An
// unsupported pixel type is already refused here, under the name "Copy()".
std::unique_ptr<CImage> TempCopy(const CImage& image) {
    auto copy = std::make_unique<CImage>(image.Type(), image.Size());
    Copy(*copy, image);
    return copy;
}

// image = rule(image, other) over the image's pixel type (the library's
// point rules: the clipped difference, the mean).
template <template <class> class V>
void CombineInPlace(CImage& image, const CImage& other, const char* operation) {
    // The image is both the first operand and the target. The type is taken from it alone, so the
    // other image must have the same pixel type and size; the callers ensure this by making it
    // with TempCopy.
    ForType(image, operation, [&](auto tag) {
        using T = typename decltype(tag)::type;
        V<T> v;
        CPointOperations::Transform<T, T>(image, other, v);
    });
}

// The label-wise erosion of one line (see MorphLabelwiseErosion).
template <class T>
int LabelwiseErosionLine(const T* b, unsigned char* data, std::uint64_t offset, std::int64_t n, std::uint64_t step,
                         std::int64_t L) {
    // Pixel j looks at the window b[j] to b[j + L - 1], so b must hold n + L - 1 values. The
    // window holds one value exactly when no change lies inside it, which one running position of
    // the last change can tell. With L = 3 and b = 5 5 5 7 7 the first window keeps its pixel; the
    // windows 5 5 7 and 5 7 7 see the change at k = 3 and give 0.
    auto differs = [](T x, T y) { return !(x == y); };
    std::int64_t last = 0;  // the largest k so far with b[k] differing from b[k - 1]
    // Finds the changes among the first L - 1 values; the main loop then adds just one new value
    // per pixel.
    for (std::int64_t k = 1; k <= L - 2; ++k)
        if (differs(b[k], b[k - 1])) last = k;
    for (std::int64_t j = 0; j < n; ++j) {
        // Index of the newest value in the window. A change recorded at j itself lies between b[j
        // - 1] and b[j], outside the window, which is why the test below allows last == j. The
        // guard k >= 1 keeps b[-1] from being read when L is 1.
        const std::int64_t k = j + L - 1;
        if (k >= 1 && differs(b[k], b[k - 1])) last = k;
        // A NaN differs from itself too: its window never holds a single value.
        bool single = last <= j;
        if constexpr (std::is_floating_point_v<T>) {
            if (single)
                for (std::int64_t i = j; i < j + L && single; ++i) single = !std::isnan(b[i]);
        }
        // A kept pixel needs no write, as the image still holds its value. Offset and step count
        // bytes, since they are added to a byte pointer before the cast.
        if (!single) *reinterpret_cast<T*>(data + offset + static_cast<std::uint64_t>(j) * step) = T(0);
    }
    return 0;
}
}  // namespace

// The source alone selects the pixel type and nothing is allocated, so the target must already
// have the same type and size.
void Copy(CImage& target, const CImage& source) {
    ForType(source, "Copy()", [&](auto tag) {
        using T = typename decltype(tag)::type;
        visitors::CTransformCopy2<T> v;
        CPointOperations::Transform<T, T>(target, source, v);
    });
}

// Input minus its erosion: a pixel of 9 whose window minimum is 4 becomes 5. The erosion runs on
// the copy, so that the image still holds the input when the difference is taken.
void MorphGradientInner(CImage& image, const CStructElement& element, int edgeTreatment, TELV::IProgress* progress) {
    // The weights stand for the copy, the erosion and the combination. Every step must be preceded
    // by exactly one Next(), which Piece calls itself; a step added below needs its own weight
    // here.
    CPieceSteps pieces(progress, {1, PassWeight(element, 1), 1}, "Filtering ...",
                       "MorphologyPlugin:MorphGradientInner()");
    pieces.Next();
    auto b = TempCopy(image);
    Piece(pieces).Erosion(*b, element, edgeTreatment);
    pieces.Next();
    CombineInPlace<visitors::CTransformClippedDifference>(image, *b, "MorphGradientInner()");
    pieces.Finish();
}

// Dilation minus input: a pixel of 4 whose window maximum is 9 becomes 5. Here the image itself is
// dilated and the copy keeps the input, which puts the dilation first in the difference.
void MorphGradientOuter(CImage& image, const CStructElement& element, int edgeTreatment, TELV::IProgress* progress) {
    CPieceSteps pieces(progress, {1, PassWeight(element, 1), 1}, "Filtering ...",
                       "MorphologyPlugin:MorphGradientOuter()");
    pieces.Next();
    auto b = TempCopy(image);
    Piece(pieces).Dilation(image, element, edgeTreatment);
    pieces.Next();
    CombineInPlace<visitors::CTransformClippedDifference>(image, *b, "MorphGradientOuter()");
    pieces.Finish();
}

void MorphLaplace(CImage& image, const CStructElement& element, int edgeTreatment, TELV::IProgress* progress) {
    const std::int64_t pass = PassWeight(element, 1);
    CPieceSteps pieces(progress, {1, 1, pass, pass, 1}, "Filtering ...", "MorphologyPlugin:MorphLaplace()");
    pieces.Next();
    auto a = TempCopy(image);
    pieces.Next();
    // The second copy is taken before the dilation overwrites the image. From then on the image
    // holds the dilation, a the unchanged input and b the erosion, the three operands of
    // CLaplacian.
    auto b = TempCopy(image);
    Piece(pieces).Dilation(image, element, edgeTreatment);
    Piece(pieces).Erosion(*b, element, edgeTreatment);
    pieces.Next();
    ForType(image, "MorphLaplace()", [&](auto tag) {
        using T = typename decltype(tag)::type;
        CLaplacian<T> v;
        CPointOperations::Combine<T, T, T>(image, *a, *b, v);
    });
    pieces.Finish();
}

// Mean of the dilation and the erosion: a window maximum of 10 and a minimum of 4 give 7. The
// input does not enter the mean, so one copy is enough.
void MorphMidRange(CImage& image, const CStructElement& element, int edgeTreatment, TELV::IProgress* progress) {
    const std::int64_t pass = PassWeight(element, 1);
    CPieceSteps pieces(progress, {1, pass, pass, 1}, "Filtering ...", "MorphologyPlugin:MorphMidRange()");
    pieces.Next();
    auto b = TempCopy(image);
    Piece(pieces).Dilation(image, element, edgeTreatment);
    Piece(pieces).Erosion(*b, element, edgeTreatment);
    pieces.Next();
    CombineInPlace<visitors::CTransformMean>(image, *b, "MorphMidRange()");
    pieces.Finish();
}

void MorphHalfOpening(CImage& image, const CStructElement& element, int edgeTreatment, TELV::IProgress* progress) {
    // An opening and a closure are each made of one erosion and one dilation, hence two operations
    // per piece.
    const std::int64_t pass = PassWeight(element, 2);
    CPieceSteps pieces(progress, {1, pass, pass, 1}, "Filtering ...", "MorphologyPlugin:MorphHalfOpening()");
    pieces.Next();
    auto b = TempCopy(image);
    // The opening may overwrite the image because b, taken before it, still holds the input for
    // the closure.
    Piece(pieces).Opening(image, element, edgeTreatment);
    Piece(pieces).Closure(*b, element, edgeTreatment);
    pieces.Next();
    CombineInPlace<visitors::CTransformMean>(image, *b, "MorphHalfOpening()");
    pieces.Finish();
}

void MorphLabelwiseErosion(CImage& image, const CStructElement& element, int edgeTreatment, TELV::IProgress* progress) {
    if (!TELV::IsPixelTypeIn<CMorphTypes>(image.Type())) RefuseType(image.Type(), "MorphLabelwiseErosion()");
    // The temporary object only lends its parameter check. The pixel type is tested before it, so
    // an unsupported type is refused under the name of this function.
    CMorphology().CheckMorphologyParameters(image, element, edgeTreatment);
    const auto& s = image.Size();
    const auto& st = image.Stride();
    const std::uint64_t dim = s.Dim();
    // Missing dimensions get size 1 and stride 0, so the line passes can treat every image as a
    // volume: a 2-D image of 100 x 50 becomes 100 x 50 x 1.
    std::int64_t size[3] = {s.x, dim >= 2 ? s.y : 1, dim >= 3 ? s.z : 1};
    std::int64_t stride[3] = {st.x, dim >= 2 ? st.y : 0, dim >= 3 ? st.z : 0};
    CStructElement e(element);
    if (e.m_b2d) e.StructEl2dToStructEl3d();
    // The number of steps is the passes times the steps of one pass over all pixels. The passes
    // are counted on e after its conversion, the same element the loop below walks through; with
    // different elements the progress would not fit the work.
    CRunSteps run(progress, LinePassCount(e) * CLineSteps::StepsOfPass(size[0] * size[1] * size[2]), "Filtering ...",
                  "MorphologyPlugin:MorphLabelwiseErosion()");
    CLineSteps steps(&run);
    TELV::DispatchPixelType<CMorphTypes>(image.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        // Each pass works on the result of the one before. A pixel set to 0 in one direction
        // therefore breaks up the windows of its nonzero neighbours in the next. Directions of
        // length 0 or 1 have no neighbour to compare and are left out.
        for (int d = 0; d < CStructElement::c_nDirections; ++d)
            if (e.m_nLength[d] > 1)
                LinePass<T>(size, stride, image.Buffer().Ptr(), static_cast<std::uint64_t>(d), e.m_nLength[d], 1,
                            edgeTreatment, &LabelwiseErosionLine<T>, &steps);
    });
    run.Finish();
}

void ReadStructElement(const TELV::CValueMap* map, CStructElement& element, const CXeloToolFrame& tool) {
    if (map == nullptr) tool.Throw("No valid data for morphology operations");
    const TELV::CValueMap& sem = *map;
    if (const TELV::CValue* lengths = sem.Entry("StructElement")) {
        const TELV::CValueVector* v = lengths->Vector();
        if (v == nullptr) tool.Throw("No valid data for morphology operations");
        // The element holds thirteen lengths: a longer vector is refused
        // before anything is stored.
        if (v->Size() > static_cast<std::size_t>(CStructElement::c_nDirections))
            tool.Throw("The structure element has more than 13 entries.");
        // All thirteen lengths are written, so nothing remains of an element read earlier: a
        // vector of 3, 3 gives two lengths of 3 and eleven of 0.
        for (int k = 0; k < CStructElement::c_nDirections; ++k)
            element.m_nLength[k] =
                static_cast<std::size_t>(k) < v->Size() ? v->Entry(TELV::CValue_Key(static_cast<std::size_t>(k)))->Long() : 0;
    } else {
        for (int k = 0; k < CStructElement::c_nDirections; ++k) element.m_nLength[k] = 1;
    }
    const TELV::CValue* description = sem.Entry("Description");
    element.m_sDescription = description ? description->String().String() : std::string("no description");
    const TELV::CValue* flat = sem.Entry("2dImage");
    element.m_b2d = flat != nullptr && flat->Long() > 0;
    // The check comes last because it needs both the lengths and the 2-D flag. When it fails, the
    // element already holds the new values.
    if (element.m_b2d) {
        if (!element.IsValidStructElement2d())
            tool.Throw("This is not a valid structure element for 2d images! \n Please set at least one element "
                       "greater than 1.");
    } else if (!element.IsValidStructElement3d()) {
        tool.Throw("This is not a valid structure element for 3d images! \n Please set at least one element "
                   "greater than 1.");
    }
}

// ---------------------------------------------------------------------------

CMorphologyPlugin::CMorphologyPlugin() : CXeloToolFrame(c_sName, REPORT_ALL_FAILURES | REPORT_REFUSALS) {}

CMorphologyPlugin::~CMorphologyPlugin() = default;

void CMorphologyPlugin::Init(const void*, const TELV::CValueMap& params) {
    // Without the entry the previous name stays, at first "erosion". The name is not checked here;
    // Run refuses an unknown one.
    const TELV::CValue* function = params.Entry("FunctionTypeS");
    if (function != nullptr) m_sFunction = function->String().String();
}

bool CMorphologyPlugin::AcceptsParameters(const TELV::CValueMap& data) {
    const CImage* image = FocusedImageForTest(data);
    if (image == nullptr) return false;
    // Only the pixel type is looked at. The function name and the element have no part in this
    // answer.
    const TELV::IImage::CType& t = image->Type();
    return t == TELV::IMAGE_BINARY_FG || t == TELV::IMAGE_BOOL || t == TELV::IMAGE_GREY_8 ||
           t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_32;
}

void CMorphologyPlugin::OnParameters(const TELV::CValueMap&) {
    // A call without parameters keeps the element that was read before.
    if (ParametersGiven()) ReadStructElement(m_element(), m_structElement, *this);
}

void CMorphologyPlugin::Run(TELV::CValueMap& data) {
    if (FocusedDocument() == nullptr) Throw("No focused document.");
    const CImage* input = ContentOf(*FocusedDocument());
    if (input == nullptr) Throw("Document contained no image.");
    // All functions work in place, so they get a new image filled from the input, and the focused
    // document keeps its pixels.
    auto result = NewImage(input->Type(), input->Size(), TELV::CSize(0, 0, 0));
    Copy(*result, *input);

    CMorphology morphology;
    morphology.SetProgress(&Progress());
    const int edge = EEdgeTreatment::StringToId("reflective double edge");
    if (!EEdgeTreatment::IsValidId(edge))
        throw Xelo::CException("algpak_xelo/src/MorphologyPlugin", "CMorphologyPlugin::GetData", __LINE__)(
            "Invalid edge condition");
    using COp = void (CMorphology::*)(CImage&, const CStructElement&, int);
    using CFn = void (*)(CImage&, const CStructElement&, int, TELV::IProgress*);
    // Exactly one of op and fn is set in a row, and Run takes the call and the source of the
    // description from it. The flag carries tells whether the label count and the largest distance
    // of the input go over to the result.
    struct StRow {
        const char* name;
        COp op;
        CFn fn;
        bool carries;
    };
    // The names are compared exactly, case included, and the matching one also opens the history
    // entry. A new function needs a row here with just one of the two pointers.
    static const StRow rows[] = {
        {"erosion", &CMorphology::Erosion, nullptr, true},
        {"dilation", &CMorphology::Dilation, nullptr, true},
        {"opening", &CMorphology::Opening, nullptr, true},
        {"closure", &CMorphology::Closure, nullptr, true},
        {"morphmean", &CMorphology::Mean, nullptr, false},
        {"whitetophat", &CMorphology::WhiteTopHat, nullptr, false},
        {"blacktophat", &CMorphology::BlackTopHat, nullptr, false},
        {"openingalgeb", &CMorphology::OpeningAlgeb, nullptr, true},
        {"closurealgeb", &CMorphology::ClosureAlgeb, nullptr, true},
        {"morphgradient", &CMorphology::MorphGradient, nullptr, false},
        {"morphgradinner", nullptr, &MorphGradientInner, false},
        {"morphgradouter", nullptr, &MorphGradientOuter, false},
        {"morphlaplace", nullptr, &MorphLaplace, false},
        {"midrange", nullptr, &MorphMidRange, false},
        {"halfopening", nullptr, &MorphHalfOpening, false},
        {"labelw-erosion", nullptr, &MorphLabelwiseErosion, true},
    };
    const StRow* row = nullptr;
    for (const StRow& r : rows)
        if (m_sFunction == r.name) {
            row = &r;
            break;
        }
    if (row == nullptr)
        throw Xelo::CException("algpak_xelo/src/MorphologyPlugin", "CMorphologyPlugin::GetData", __LINE__)(
            "function '")("%s", m_sFunction.c_str())("' is not supported in CMorphologyPlugin!");
    std::string source;
    // A library operation leaves its description in the morphology object. The composed functions
    // have no such object to ask, so the element's own description is used.
    if (row->op != nullptr) {
        (morphology.*(row->op))(*result, m_structElement, edge);
        source = morphology.m_sDescription;
    } else {
        row->fn(*result, m_structElement, edge, &Progress());
        source = m_structElement.m_sDescription;
    }
    // The element's part of the description: from its first '(' on.
    const std::size_t open = source.find('(');
    // With the function "erosion" and a description "Erosion(abc)" the history entry reads
    // "erosion(abc)"; without a parenthesis it is the function name alone.
    const TELV::CString history =
        HistoryText("{function}{element}",
                    {{"function", row->name}, {"element", open != std::string::npos ? source.substr(open).c_str() : ""}});

    // The input's attributes go in first, so that the history entry, the value range and the label
    // data below are set on top of them.
    TELV::CZarnHeaderTools::SetAttributes(*result, input->Attributes());
    TELV::CZarnHeaderTools::AddToHistory(*result, history.c_str(), 0);
    // The attributes taken from the input may state its value range, so the range of a float
    // result is measured anew.
    if (input->Type() == TELV::IMAGE_GREY_F) {
        visitors::CAnalyzerMinMax<float> minmax;
        CPointOperations::Analyse<float>(*result, minmax);
        std::unique_ptr<TELV::CValueVector> v(
            new TELV::CValueVector(new TELV::CValueDouble(minmax.m_min), new TELV::CValueDouble(minmax.m_max)));
        TELV::CZarnHeaderTools::SetMetaInfo(*result, TELV::CZarnHeaderTools::c_sMetaMinMax, *v);
    }
    // Both values are set only if the input states them, so a plain grey image gains no label
    // count here.
    if (row->carries) {
        std::uint64_t labels = 0;
        if (TELV::CZarnHeaderTools::GetNumberOfLabels(*input, labels))
            TELV::CZarnHeaderTools::SetNumberOfLabels(*result, labels);
        double distance = 0;
        if (TELV::CZarnHeaderTools::GetMaxDistance(*input, distance))
            TELV::CZarnHeaderTools::SetMaxDistance(*result, distance);
    }
    // A label of another kind than a string is not converted; the new document then gets an empty
    // one.
    const TELV::CValue* label = FocusedDocument()->Entry("label");
    const bool isString = label != nullptr && label->Type() == typeid(TELV::CValueString);
    AddDocument(data, isString ? label->String() : TELV::CString(""), std::move(result));
}

}  // namespace Xelo
