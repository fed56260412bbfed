/*
 * Builds and throws the CException with which the float histogram's constructor refuses its
 * arguments. Each refusal formats its own message and hands it to Throw, which adds a fixed source
 * and function name.
 */
#include "algpak_zarnlib/Utils/visitors/PointOperationStatistics.h"

#include <string>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV::visitors::Impl {

namespace {
constexpr const char* c_szSource = "Utils/visitors/PointOperationStatistics";
constexpr const char* c_szFunction = "TELV::visitors::CAnalyzerHistogram<float,unsigned __int64>::CAnalyzerHistogram";

[[noreturn]] void Throw(int line, const CString& message) {
    const TELV::Impl::StExLocation location{__DATE__ "-" __TIME__, c_szSource, c_szFunction,
                                            static_cast<std::int32_t>(line), nullptr};
    throw CException(location, message.c_str());
}
}  // namespace

void ThrowHistogramSize(std::uint64_t maxSize, int bins) {
    // __LINE__ expands here and not inside Throw, so the two refusals report different lines.
    Throw(__LINE__, CString("vector size is insufficient (std::vector<T>::max_size() = %1 is lower than %2")
                        .Arg(std::to_string(maxSize))
                        .Arg(std::to_string(bins)));
}

void ThrowHistogramRange(double min, double max) {
    // Equal limits end up here too: min = max = 5 would make the divisor max - min zero.
    Throw(__LINE__, CString("Value range is invalid (min value = %1 larger or equal to max value %2").Arg(min).Arg(max));
}

}  // namespace TELV::visitors::Impl
