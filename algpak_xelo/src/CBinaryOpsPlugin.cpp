/*
 * Combines two images of equal extents pixel by pixel and publishes the outcome as a new image.
 * OnParameters keeps borrowed pointers to the focused document and the second image, and Run
 * consumes them. Run checks the pair, chooses the output's pixel type, copies the attributes, lets
 * ApplyMask or Combine fill the pixels and finally renews the value range of float and complex
 * results. Combine picks the visitor by pixel type and operation, and RunOperation applies it.
 * ImageRefusal repeats these checks without computing, so a new rule in Combine or PairRefusal
 * must show up there too.
 */
#include "algpak_xelo/CBinaryOpsPlugin.h"
#include "algpak_xelo/XeloPixelTypes.h"

#include <complex>
#include <iostream>
#include <memory>
#include <string>
#include <typeinfo>

#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/PointOperationOperators.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;

namespace {
constexpr const char* c_sName = "BinaryOpsPlugin";

// Binary and complex are left out on purpose: ImageRefusal and Combine give each of them a branch
// of its own.
bool IsGrey(const TELV::IImage::CType& t) {
    return t == TELV::IMAGE_GREY_F || t == TELV::IMAGE_GREY_32 || t == TELV::IMAGE_GREY_16 || t == TELV::IMAGE_GREY_8;
}

// The pixel types that a mask applies to, in the order they are tested.
using CMaskTypes = XeloPixelTypes::MonoGreyAndComplex;

// The caller owns the returned vector; the callers here put it into a unique_ptr at once.
TELV::CValueVector* Pair(double first, double second) {
    return new TELV::CValueVector(new TELV::CValueDouble(first), new TELV::CValueDouble(second));
}
}  // namespace

CBinaryOpsPlugin::CBinaryOpsPlugin() : CXeloToolFrame(c_sName) {}

CBinaryOpsPlugin::~CBinaryOpsPlugin() = default;

void CBinaryOpsPlugin::Init(const void*, const TELV::CValueMap&) { m_pImage2 = nullptr; }

// Only forgets the two pointers. The document and the image belong to others, so nothing is freed
// despite the name.
void CBinaryOpsPlugin::DeleteData() {
    m_pDocument = nullptr;
    m_pImage2 = nullptr;
}

// Looks at image A alone; whether B fits is answered by ImageRefusal and again by Run. With no
// operation chosen yet, Operation() is OP_NONE and the binary rule for "Mask" does not apply.
bool CBinaryOpsPlugin::AcceptsParameters(const TELV::CValueMap& params) {
    const CImage* image = FocusedImageForTest(params);
    if (image == nullptr) return false;
    const auto dim = image->Size().Dim();
    if (dim != 2 && dim != 3) return false;
    const TELV::IImage::CType& type = image->Type();
    if (Operation() == OP_MASK && type != TELV::IMAGE_BINARY_FG) return false;
    return type == TELV::IMAGE_BINARY_FG || IsGrey(type) || type == TELV::IMAGE_COMPLEX_F;
}

void CBinaryOpsPlugin::OnRefusal() {
    // The bare rethrow brings back the exception being handled so that it can be sorted by type.
    // It therefore has to be called from inside a catch block; with no exception active, the
    // language ends the program here.
    try {
        throw;
    } catch (const TELV::CException& e) {
        std::cerr << e.what() << std::endl;
    } catch (...) {
    }
}

std::int32_t CBinaryOpsPlugin::Operation() const {
    // The index in m_operationNames is the enum value, so both lists must keep the same order and
    // length, and the bound 10 must follow them. "Sub" stands at index 1 and gives OP_SUB; "sub"
    // matches nothing and gives OP_NONE.
    for (std::int32_t id = 0; id < 10; ++id)
        if (m_operation() == m_operationNames[id]) return id;
    return OP_NONE;
}

void CBinaryOpsPlugin::OnParameters(const TELV::CValueMap& params) {
    // Only a text that was given is refused here. When the parameter is absent the update passes,
    // and Combine throws for OP_NONE once a run gets that far.
    if (m_operation.Given() && Operation() == OP_NONE) ThrowWithLine("Unkown operation selected");
    // A run without "Image2" keeps the image given before.
    if (m_image2.Given()) m_pImage2 = m_image2();
    // An update without "input" leaves the document pointer as it is, so parameters can arrive
    // separately from the image.
    if (params.HasEntry("input")) m_pDocument = FocusedDocumentOf(params);
}

std::string CBinaryOpsPlugin::PairRefusal(const CImage& a, const CImage& b) const {
    const bool mask = Operation() == OP_MASK;
    // The type rule comes before the size rule, so a pair that breaks both is reported by type.
    // For "Mask" the types may differ because A supplies only the mask and B the values.
    if (!mask && b.Type() != a.Type()) return "Images must be of the same type";
    if (mask && a.Type() != TELV::IMAGE_BINARY_FG) return "First mask input must be binary, second type is arbitrary.";
    // Extents are compared but strides are not, so images with different memory layouts pass as a
    // pair.
    if (a.Size().x != b.Size().x || a.Size().y != b.Size().y || a.Size().z != b.Size().z)
        return "Images must be of the same size";
    return {};
}

std::string CBinaryOpsPlugin::ImageRefusal(const std::string& key, const CImage& a, const CImage& b) const {
    // This tool has a say only about its second image; an empty answer for another key means no
    // objection.
    if (key != m_image2.Key()) return {};
    if (std::string pair = PairRefusal(a, b); !pair.empty()) return pair;
    const TELV::IImage::CType& type = a.Type();
    // "Mask" returns within its case because its result depends on B's type: a complex B is fine
    // there, while the check below the switch refuses complex for the other operations. The
    // remaining operations leave the switch and share the type checks on A.
    switch (Operation()) {
        case OP_MASK:
            if (!TELV::IsPixelTypeIn<CMaskTypes>(b.Type()))
                return "Mask not implemented for this datatype (" + ElementTypeName(b.Type().CppTypeInfo()) + ").";
            return {};
        // Combine has no binary case for division. Binary "Mult" does have one, so it needs no
        // refusal here.
        case OP_DIV:
            if (type == TELV::IMAGE_BINARY_FG) return "Only AND, OR and MASK implemented for binary images.";
            break;
        case OP_NONE:
            return type == TELV::IMAGE_BINARY_FG ? "Only AND, OR and MASK implemented for binary images."
                                                 : "Unknown operation selected.";
        default: break;
    }
    if (type == TELV::IMAGE_COMPLEX_F) return std::string("Image type ") + type.ToString() + " not supported.";
    if (type != TELV::IMAGE_BINARY_FG && !IsGrey(type)) return "Data type not implemented";
    return {};
}

void CBinaryOpsPlugin::CopyHeaderAttributes(const CImage& source, CImage& target) {
    // Each value is written only if the source has it; otherwise the target keeps what it already
    // holds.
    std::uint64_t labels = 0;
    if (CZarnHeaderTools::GetNumberOfLabels(source, labels)) CZarnHeaderTools::SetNumberOfLabels(target, labels);
    double distance = 0;
    if (CZarnHeaderTools::GetMaxDistance(source, distance)) CZarnHeaderTools::SetMaxDistance(target, distance);
}

// Reads the pixels as float, so it is meant for IMAGE_GREY_F images; Run tests the type before
// calling.
void CBinaryOpsPlugin::SetMinMaxMetaInfo(CImage& image) {
    visitors::CAnalyzerMinMax<float> minmax;
    CPointOperations::Analyse<float>(image, minmax);
    std::unique_ptr<TELV::CValueVector> v(Pair(minmax.m_min, minmax.m_max));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax, *v);
}

void CBinaryOpsPlugin::SetComplexMinMaxMetaInfo(CImage& image) {
    visitors::CAnalyzerMinMaxComplex minmax;
    CPointOperations::Analyse<std::complex<float>>(image, minmax);
    // The smallest and largest real parts go under one key and those of the imaginary part under
    // another, as two separate ranges.
    std::unique_ptr<TELV::CValueVector> re(Pair(minmax.m_min.real(), minmax.m_max.real()));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMax, *re);
    std::unique_ptr<TELV::CValueVector> im(Pair(minmax.m_min.imag(), minmax.m_max.imag()));
    CZarnHeaderTools::SetMetaInfo(image, CZarnHeaderTools::c_sMetaMinMaxImag, *im);
}

void CBinaryOpsPlugin::ApplyMask(const CImage& a, const CImage& b, CImage& target) const {
    if (!TELV::IsPixelTypeIn<CMaskTypes>(b.Type()))
        ThrowWithLine("Mask not implemented for this datatype (" + ElementTypeName(b.Type().CppTypeInfo()) + ").");
    // The type is taken from B because the target has B's type, while A is always read as bytes.
    // The template arguments follow the order target, A, B.
    TELV::DispatchPixelType<CMaskTypes>(b.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        visitors::COperationMask<T> visitor;
        CPointOperations::Combine<T, std::uint8_t, T>(target, a, b, visitor);
    });
    // Labels and distance come from B, whose pixels the target carries; the binary A has only
    // selected among them.
    CZarnHeaderTools::AddToHistory(target, TELV::CValueString(m_operationNames[OP_MASK]));
    CopyHeaderAttributes(b, target);
}

// TT is the pixel type of the output and TS that of both inputs. TT must match the type Run gave
// the output, since Combine writes through it.
template <class TT, class TS, class V>
void CBinaryOpsPlugin::RunOperation(CImage& output, const CImage& a, const CImage& b, const V& visitor) const {
    // The parameter is const, so the steps work on a local copy. The header step gets the same
    // object that went through the pixels and must stay after the pixel step.
    V v = visitor;
    GuardedStep([&] { CPointOperations::Combine<TT, TS, TS>(output, a, b, v); });
    GuardedStep([&] { CZarnHeaderTools::AddToHistory(output, TELV::CValueString(HistoryText("{operation}", {}))); });
    GuardedStep([&] { CombineHeaderAttributes(a, b, output, v); });
}

template <class T>
void CBinaryOpsPlugin::CombineGrey(CImage& output, const CImage& a, const CImage& b) const {
    // "And" and "Or" share the visitors of "Min" and "Max" and are not bitwise on grey values: 12
    // And 10 gives 10, where a bitwise operation would give 8.
    switch (Operation()) {
        case OP_ADD: return RunOperation<T, T>(output, a, b, visitors::COperationAdd<T>());
        case OP_SUB: return RunOperation<T, T>(output, a, b, visitors::COperationSub<T>());
        case OP_AND:
        case OP_MIN: return RunOperation<T, T>(output, a, b, visitors::COperationMin<T>());
        case OP_OR:
        case OP_MAX: return RunOperation<T, T>(output, a, b, visitors::COperationMax<T>());
        // Float is the target type here and for "Div" because Run creates an IMAGE_GREY_F output
        // for exactly these two; change both places together.
        case OP_MULT: return RunOperation<float, T>(output, a, b, visitors::COperationMult<T>());
        case OP_DIFF: return RunOperation<T, T>(output, a, b, visitors::COperationDiff<T>());
        case OP_DIV: return RunOperation<float, T>(output, a, b, visitors::COperationDiv<T>());
        default: ThrowWithLine("Unknown operation selected.");
    }
}

void CBinaryOpsPlugin::Combine(CImage& output, const CImage& a, const CImage& b) const {
    using u8 = std::uint8_t;
    const TELV::IImage::CType& type = a.Type();
    if (type == TELV::IMAGE_BINARY_FG) {
        switch (Operation()) {
            case OP_ADD: return RunOperation<u8, u8>(output, a, b, visitors::COperationAddBinary());
            case OP_SUB: return RunOperation<u8, u8>(output, a, b, visitors::COperationSubBinary());
            case OP_AND:
            case OP_MIN:
            case OP_MULT: return RunOperation<u8, u8>(output, a, b, visitors::COperationMin<u8>());
            case OP_OR:
            case OP_MAX: return RunOperation<u8, u8>(output, a, b, visitors::COperationMax<u8>());
            case OP_DIFF: return RunOperation<u8, u8>(output, a, b, visitors::COperationDiff<u8>());
            // Nothing is left to do: Run has already called ApplyMask, and PairRefusal made sure
            // that a masking A is binary, so a mask run ends here.
            case OP_MASK: return;
            default: ThrowWithLine("Only AND, OR and MASK implemented for binary images.");
        }
    }
    if (!IsGrey(type) && type != TELV::IMAGE_COMPLEX_F) ThrowWithLine("Data type not implemented");
    if (type == TELV::IMAGE_COMPLEX_F) {
        // A complex A is refused with a text that carries the operation's id, such as
        // "BinaryOpsPlugin:0" for "Add".
        TELV::CString function("%1:%2");
        function.Arg(c_sName).Arg(std::to_string(Operation()));
        TELV::RefusePixelType(type, function.c_str());
    }
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        CombineGrey<T>(output, a, b);
    });
}

void CBinaryOpsPlugin::Run(TELV::CValueMap& data) {
    if (m_pDocument == nullptr || m_pImage2 == nullptr) return;
    // Clears both pointers on every way out from here on, exceptions included, so they do not
    // outlive the run. The early return above happens before this guard exists and leaves them
    // set.
    struct CClear {
        CBinaryOpsPlugin* plugin;
        ~CClear() { plugin->DeleteData(); }
    } clear{this};
    {
        const CImage* a = ContentOf(*m_pDocument);
        if (a == nullptr) return;
        const CImage& b = *m_pImage2;
        const bool mask = Operation() == OP_MASK;
        // The pair's checks here; those of the combination where it runs
        // (ImageRefusal holds both, for the question that offers B).
        if (std::string refusal = PairRefusal(*a, b); !refusal.empty()) ThrowWithLine(refusal);

        std::unique_ptr<CImage> output;
        const CImage* attributesOf = a;
        if ((Operation() == OP_MULT && a->Type() != TELV::IMAGE_BINARY_FG) || Operation() == OP_DIV) {
            // Strides are in bytes for tightly packed 4-byte floats: 100 x 50 pixels give 4, 400
            // and 20000. A's own strides would be wrong for an 8-bit or 16-bit A.
            const TELV::CSize& s = a->Size();
            output = NewImage(TELV::IMAGE_GREY_F, s, TELV::CSize(4, 4 * s.x, 4 * s.x * s.y));
        } else if (mask) {
            // B sets type and layout here, since the result holds B's values.
            output = NewImage(b.Type(), b.Size(), b.Stride());
            attributesOf = &b;
        } else {
            output = NewImage(a->Type(), a->Size(), a->Stride());
        }
        // Has to precede the pixel steps: they add to the history and write labels, distance and
        // range on top of the copied attributes.
        CZarnHeaderTools::SetAttributes(*output, attributesOf->Attributes());

        if (mask) {
            ApplyMask(*a, b, *output);
            if (b.Type() == TELV::IMAGE_GREY_F)
                SetMinMaxMetaInfo(*output);
            else if (b.Type() == TELV::IMAGE_COMPLEX_F)
                SetComplexMinMaxMetaInfo(*output);
        }
        Combine(*output, *a, b);
        // Runs after Combine, so A's number of labels and maximum distance win over what the
        // header step left. Float results are excluded.
        if (a->Type() != TELV::IMAGE_BINARY_FG && Operation() == OP_SUB && output->Type() != TELV::IMAGE_GREY_F)
            CopyHeaderAttributes(*a, *output);
        // The copied attributes may hold the range of an input, so it is computed again from the
        // finished pixels.
        if (output->Type() == TELV::IMAGE_GREY_F)
            SetMinMaxMetaInfo(*output);
        else if (output->Type() == TELV::IMAGE_COMPLEX_F)
            SetComplexMinMaxMetaInfo(*output);
        // Comes last, so a failure in an earlier step leaves the caller's data without a half-made
        // image.
        PublishImage(data, m_pDocument, std::move(output), "BinaryOp");
    }
}

}  // namespace Xelo
