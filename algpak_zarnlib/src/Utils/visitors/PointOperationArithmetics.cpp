/*
 * Throws the exceptions of the arithmetic visitors, outside their templates. The specific helpers
 * format the offending numbers into a message and hand it to ThrowArithmetics, which adds the
 * source location; none of them returns.
 */
#include "algpak_zarnlib/Utils/visitors/PointOperationArithmetics.h"

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV::visitors::Impl {

namespace {
constexpr const char* c_szSource = "Utils/visitors/PointOperationArithmetics";
}

void ThrowArithmetics(const char* function, int line, const char* message) {
    // Date and time are those of compiling this file, but line is the caller's own __LINE__ in the
    // visitor header.
    const TELV::Impl::StExLocation location{__DATE__ "-" __TIME__, c_szSource, function,
                                            static_cast<std::int32_t>(line), nullptr};
    throw CException(location, message);
}

void ThrowRootNotFinite(int line, double x0, double x1, double y0, double y1) {
    const CString message =
        CString("Parameters for square root function must be finite (m_fX0=%1, m_fX1=%2, m_fY0=%3, m_fY1=%4).")
            .Arg(x0)
            .Arg(x1)
            .Arg(y0)
            .Arg(y1);
    // Fixed text: it reads <float,float> whatever D and S the visitor has.
    ThrowArithmetics("TELV::visitors::CRoot<float,float>::preprocess", line, message.c_str());
}

// CDivValue handles a zero divisor itself, so a NaN operand or infinity over infinity leads here.
void ThrowDivision(int line, double value, double divisor) {
    const CString message = CString("Invalid arguments for division (%1,%2)").Arg(value).Arg(divisor);
    ThrowArithmetics("TELV::visitors::CDivValue<float,float>::operator ()", line, message.c_str());
}

void ThrowLogNotFinite(int line, double inMin, double inMax, double outMin, double outMax) {
    const CString message =
        CString("Parameters for logarithmic function must be finite (InMin=%1, InMax=%2, OutMin=%3, OutMax=%4).")
            .Arg(inMin)
            .Arg(inMax)
            .Arg(outMin)
            .Arg(outMax);
    ThrowArithmetics("TELV::visitors::CLog<float,float>::preprocess", line, message.c_str());
}

}  // namespace TELV::visitors::Impl
