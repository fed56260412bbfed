#include "ZarnBase/StEdgeTreatmentBuffer.h"

#include "ZarnBase/EEdgeTreatment.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

std::int64_t Checked(std::int64_t index, std::int64_t n, const char* function) {
    if (index < 0 || index >= n) throw CException(TELV_EXLOC0(function), "Invalid slice index ");
    return index;
}

// The mirror image of q >= 0 in 0 .. n-1; the edge is repeated (double edge)
// or not.
std::int64_t Mirror(std::int64_t q, std::int64_t n, bool doubleEdge) {
    if (n == 1) return 0;
    const std::int64_t period = doubleEdge ? 2 * n : 2 * n - 2;
    const std::int64_t r = q % period;
    if (r < n) return r;
    return doubleEdge ? period - 1 - r : period - r;
}

}  // namespace

bool StEdgeTreatmentBuffer::IsEdgeTreatmentSupported(int edgeTreatment) {
    switch (edgeTreatment) {
        case EEdgeTreatment::NoEdgeTreatment:
        case EEdgeTreatment::AdaptiveFilterMask:
        case EEdgeTreatment::Embedded:
        case EEdgeTreatment::Periodic:
        case EEdgeTreatment::Reflective:
        case EEdgeTreatment::ReflectiveDoubledEdge:
            return true;
        default:
            return false;
    }
}

std::int64_t StEdgeTreatmentBuffer::CalcSliceIndex(std::int64_t p, std::int64_t b, std::int64_t n,
                                                   int edgeTreatment) {
    static const char* const fn = "TELV::StEdgeTreatmentBuffer::CalcSliceIndex";
    std::int64_t r = 0;
    switch (edgeTreatment) {
        case EEdgeTreatment::Periodic: r = p - b + n; break;
        case EEdgeTreatment::Reflective: r = b - p; break;
        case EEdgeTreatment::ReflectiveDoubledEdge: r = b - p - 1; break;
        default: break;
    }
    return Checked(r, n, fn);
}

std::int64_t StEdgeTreatmentBuffer::CalcExtSliceIndex(std::int64_t q, std::int64_t n, int edgeTreatment) {
    static const char* const fn = "TELV::StEdgeTreatmentBuffer::CalcExtSliceIndex";
    std::int64_t r = 0;
    switch (edgeTreatment) {
        case EEdgeTreatment::Periodic:
            if (n <= 0) return Checked(0, n, fn);
            r = q % n;
            break;
        case EEdgeTreatment::Reflective:
        case EEdgeTreatment::ReflectiveDoubledEdge:
            if (n <= 0 || q < 0) return Checked(-1, n, fn);
            r = Mirror(q, n, edgeTreatment == EEdgeTreatment::ReflectiveDoubledEdge);
            break;
        default: break;
    }
    return Checked(r, n, fn);
}

std::int64_t StEdgeTreatmentBuffer::CalcExtraSliceIndex(std::int64_t k, std::int64_t n, int edgeTreatment) {
    static const char* const fn = "TELV::StEdgeTreatmentBuffer::CalcExtraSliceIndex";
    std::int64_t r = 0;
    switch (edgeTreatment) {
        case EEdgeTreatment::Periodic: r = k; break;
        case EEdgeTreatment::Reflective: r = n - k - 2; break;
        case EEdgeTreatment::ReflectiveDoubledEdge: r = n - k - 1; break;
        default: break;
    }
    return Checked(r, n, fn);
}

}  // namespace TELV
