/*
 * Applies one pointwise operation to a complex float image and derives the new real and imaginary
 * ranges by arithmetic on the old ones, without measuring the result's pixels. Both tools follow
 * the same path: ComplexRules decides on acceptance and supplies the result image, Transform fills
 * it, ReadRange and WriteRange carry the two ranges over, and PublishImage hands the image on. The
 * first tool has OnParameters check its constant before Run uses it; the second works without
 * settings.
 */
#include "algpak_xelo/CUnaryComplexOpsPlugin.h"

#include <iostream>
#include <string>

#include "algpak_xelo/CComplexToolRules.h"
#include "algpak_xelo/PointOps/ComplexOperators.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

using TELV::CImage;
using TELV::CZarnHeaderTools;
using cf = std::complex<float>;

namespace {
constexpr const char* c_sOps = "UnaryComplexOpsPlugin";
constexpr const char* c_sConjugate = "UnaryComplexConjugatePlugin";
// The position in this list is the code that Run switches on, for example 2 for "SubVal".
// Reordering the names would change which operation runs, and a longer list needs a higher loop
// limit in Operation.
const char* const c_operations[] = {"Complement", "AddVal", "SubVal", "MultVal", "DivVal", "Threshold",
                                    "TwoThresholds"};
}  // namespace

CUnaryComplexOpsPlugin::CUnaryComplexOpsPlugin() : CXeloToolFrame(c_sOps) {}
CUnaryComplexOpsPlugin::~CUnaryComplexOpsPlugin() = default;
bool CUnaryComplexOpsPlugin::AcceptsParameters(const TELV::CValueMap& data) { return ComplexRules::Accepts(data); }

// Absence is tested before type, so that a missing part is named by itself. The test does not
// depend on the operation: "Complement" needs both numbers present as well, although it does not
// use them.
void CUnaryComplexOpsPlugin::OnParameters(const TELV::CValueMap&) {
    if (!ParametersGiven()) return;
    if (!m_re.Given()) Throw("Real parameter value missing.");
    if (!m_im.Given()) Throw("Imaginary parameter value missing.");
    if (!m_re.Taken() || !m_im.Taken()) Throw("The parameters 'value' and 'value2' must be floating-point numbers.");
}

int CUnaryComplexOpsPlugin::Operation() const {
    for (int i = 0; i < 7; ++i)
        if (m_operation() == c_operations[i]) return i;
    // Run's switch has no case for -1, so an unknown text ends in the default branch, which
    // throws.
    return -1;
}

// Narrowed to float because the pixels are complex<float>; 1.5 and -2 give the constant 1.5 - 2i.
std::complex<float> CUnaryComplexOpsPlugin::Constant() const {
    return cf(static_cast<float>(m_re()), static_cast<float>(m_im()));
}

void CUnaryComplexOpsPlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    auto result = ComplexRules::CheckedResult(*this, *source);

    double rmin, rmax, imin, imax;
    ComplexRules::ReadRange(*source, CZarnHeaderTools::c_sMetaMinMax, "MetaMinMax", "testComplexVector", rmin, rmax);
    ComplexRules::ReadRange(*source, CZarnHeaderTools::c_sMetaMinMaxImag, "MetaMinMax", "testComplexVector", imin,
                            imax);
    // Narrowed to float so that the complement operator gets its limits in the precision of the
    // pixels.
    const float fr0 = static_cast<float>(rmin), fr1 = static_cast<float>(rmax);
    const float fi0 = static_cast<float>(imin), fi1 = static_cast<float>(imax);

    const cf value = Constant();
    // Left unset on purpose of the switch: each branch either assigns all four or throws, so
    // WriteRange below never sees an unset value.
    double r0, r1, i0, i1;
    switch (Operation()) {
        case 0: {
            visitors::COperationComplexComplement op(cf(fr0, fi0), cf(fr1, fi1));
            CPointOperations::Transform<cf, cf>(*result, *source, op);
            // Each end is the complement (max - v) + min of the opposite end. For the range 2 to
            // 10 this gives (10 - 10) + 2 = 2 and (10 - 2) + 2 = 10, so the range maps onto
            // itself, apart from float rounding.
            r0 = (fr1 - fr1) + fr0, r1 = (fr1 - fr0) + fr0;
            i0 = (fi1 - fi1) + fi0, i1 = (fi1 - fi0) + fi0;
            break;
        }
        case 1: {
            visitors::COperationComplexAddValue op(value);
            CPointOperations::Transform<cf, cf>(*result, *source, op);
            // Both ends move by the same amount and keep their order: -1 to 4 plus 2.5 becomes 1.5
            // to 6.5. The sum is formed in double, so it cannot overflow the float range.
            r0 = double(fr0) + value.real(), r1 = double(fr1) + value.real();
            i0 = double(fi0) + value.imag(), i1 = double(fi1) + value.imag();
            break;
        }
        case 2: {
            visitors::COperationComplexSubValue op(value);
            CPointOperations::Transform<cf, cf>(*result, *source, op);
            r0 = double(fr0) - value.real(), r1 = double(fr1) - value.real();
            i0 = double(fi0) - value.imag(), i1 = double(fi1) - value.imag();
            break;
        }
        case 5:
            throw XELO_EXCEPTION("CUnaryComplexOpsPlugin::GetData")("Complex threshold not yet implemented.");
        case 6:
            throw XELO_EXCEPTION("CUnaryComplexOpsPlugin::GetData")("Complex two-threshold not yet implemented.");
        default:
            throw XELO_EXCEPTION("CUnaryComplexOpsPlugin::GetData")("Unknown operation requested.");
    }
    ComplexRules::WriteRange(*result, CZarnHeaderTools::c_sMetaMinMax, r0, r1);
    ComplexRules::WriteRange(*result, CZarnHeaderTools::c_sMetaMinMaxImag, i0, i1);
    PublishImage(data, document, std::move(result), "UnaryComplexOp");
}

CUnaryComplexConjugatePlugin::CUnaryComplexConjugatePlugin() : CXeloToolFrame(c_sConjugate) {}
CUnaryComplexConjugatePlugin::~CUnaryComplexConjugatePlugin() = default;
bool CUnaryComplexConjugatePlugin::AcceptsParameters(const TELV::CValueMap& data) {
    return ComplexRules::Accepts(data);
}

// Given parameters are no error: the run goes on after the warning.
void CUnaryComplexConjugatePlugin::OnParameters(const TELV::CValueMap&) {
    if (ParametersGiven())
        std::cerr << "Warning: " << c_sConjugate << " takes no parameters. Ignoring parameters." << std::endl;
}

void CUnaryComplexConjugatePlugin::Run(TELV::CValueMap& data) {
    TELV::CValueMap* document = FocusedDocument();
    if (document == nullptr) Throw("No focused document.");
    const CImage* source = ContentOf(*document);
    if (source == nullptr) Throw("Document contained no image.");
    auto result = ComplexRules::CheckedResult(*this, *source);

    visitors::COperationComplexConjugate op;
    CPointOperations::Transform<cf, cf>(*result, *source, op);

    // The real range is carried over only when it is a complete pair.
    TELV::CValueVector probe;
    // Only the return value counts; the content of the probe is not used. A source without this
    // entry skips the block, whereas the imaginary range below is read in either case.
    if (CZarnHeaderTools::GetMetaInfo(*source, CZarnHeaderTools::c_sMetaMinMax, probe)) {
        double rmin, rmax;
        ComplexRules::ReadRange(*source, CZarnHeaderTools::c_sMetaMinMax, "MetaMinMax",
                                "CUnaryComplexConjugatePlugin::GetData", rmin, rmax);
        ComplexRules::WriteRange(*result, CZarnHeaderTools::c_sMetaMinMax, rmin, rmax);
    }
    double imin, imax;
    ComplexRules::ReadRange(*source, CZarnHeaderTools::c_sMetaMinMaxImag, "MetaMinMaxImag",
                            "CUnaryComplexConjugatePlugin::GetData", imin, imax);
    // Negation reverses the order, so the old maximum supplies the new minimum: -2 to 5 becomes -5
    // to 2.
    ComplexRules::WriteRange(*result, CZarnHeaderTools::c_sMetaMinMaxImag, imax * -1.0, imin * -1.0);
    PublishImage(data, document, std::move(result), "ComplexConjugate");
}

}  // namespace Xelo
