/*
 * Works out which row or slice inside an image stands in for a position beyond its border, and
 * builds extended row buffers from the same rules. The three Calc functions take the outside
 * position in different forms and send their result through Checked, so an index outside the image
 * becomes an exception. FillRowBuffer instead validates its arguments first, with
 * CheckFillTreatment for the id, and then uses the unchecked SourceIndex for the cells it has to
 * repeat. CalcExtSliceIndex and SourceIndex share Mirror for the reflective patterns. Nothing is
 * kept between calls.
 */
#include "ZarnBase/StEdgeTreatmentBuffer.h"

#include "ZarnBase/EEdgeTreatment.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {

// An extent of zero or less rejects every index, which is how the Calc functions report an empty
// image. The function argument names the caller in the exception.
std::int64_t Checked(std::int64_t index, std::int64_t n, const char* function) {
    if (index < 0 || index >= n) throw CException(TELV_EXLOC0(function), "Invalid slice index ");
    return index;
}

// The mirror image of q >= 0 in 0 .. n-1; the edge is repeated (double edge)
// or not.
std::int64_t Mirror(std::int64_t q, std::int64_t n, bool doubleEdge) {
    // With n = 1 the period without a doubled edge would be 0, and the modulo below would divide
    // by zero.
    if (n == 1) return 0;
    const std::int64_t period = doubleEdge ? 2 * n : 2 * n - 2;
    const std::int64_t r = q % period;
    // For n = 4 and q = 5 the doubled edge has period 8 and gives 8 - 1 - 5 = 2; without it the
    // period is 6 and the result is 6 - 5 = 1.
    if (r < n) return r;
    return doubleEdge ? period - 1 - r : period - r;
}

}  // namespace

// True does not mean that FillRowBuffer takes the id: CheckFillTreatment throws for
// NoEdgeTreatment and AdaptiveFilterMask, which pass here.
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

// Folds once and does not continue the pattern, so a position too far before the image throws.
// With b = 3, n = 10 and p = 1 (image coordinate -2) the result is 8 for periodic, 2 for
// reflective and 1 for the doubled edge.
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
            // Checked cannot return for n <= 0; the call throws before the modulo could divide by
            // zero.
            if (n <= 0) return Checked(0, n, fn);
            r = q % n;
            break;
        case EEdgeTreatment::Reflective:
        case EEdgeTreatment::ReflectiveDoubledEdge:
            // Index -1 fails for every n, so this always throws; Mirror needs q >= 0 and n >= 1.
            if (n <= 0 || q < 0) return Checked(-1, n, fn);
            r = Mirror(q, n, edgeTreatment == EEdgeTreatment::ReflectiveDoubledEdge);
            break;
        default: break;
    }
    return Checked(r, n, fn);
}

// Unlike CalcExtSliceIndex this folds only once: with n = 4 the reflective offsets 0, 1 and 2 give
// 2, 1 and 0, and offset 3 throws.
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

std::int64_t StEdgeTreatmentBuffer::SourceIndex(std::int64_t q, std::int64_t n, int edgeTreatment) {
    switch (edgeTreatment) {
        case EEdgeTreatment::Periodic: {
            const std::int64_t r = q % n;
            // The C++ remainder takes the sign of q, so q = -1 with n = 4 leaves -1, which becomes
            // 3.
            return r < 0 ? r + n : r;
        }
        case EEdgeTreatment::Reflective:
            return Mirror(q < 0 ? -q : q, n, false);
        default:
            // Position -1 has to read sample 0 when the edge is doubled, hence -q - 1; the
            // reflective case above maps it to 1 before mirroring.
            return Mirror(q < 0 ? -q - 1 : q, n, true);
    }
}

void StEdgeTreatmentBuffer::CheckFillTreatment(int edgeTreatment, const char* function) {
    switch (edgeTreatment) {
        case EEdgeTreatment::NoEdgeTreatment:
            throw CException(TELV_EXLOC0(function), "EEdgeTreatment::NoEdgeTreatment not supported ");
        case EEdgeTreatment::AdaptiveFilterMask:
            throw CException(TELV_EXLOC0(function), "EEdgeTreatment::AdaptiveFilterMask not supported ");
        case EEdgeTreatment::Embedded:
        case EEdgeTreatment::Periodic:
        case EEdgeTreatment::Reflective:
        case EEdgeTreatment::ReflectiveDoubledEdge:
            break;
        default:
            throw CException(TELV_EXLOC0(function), "Wrong edge treatment parameter: edge treatment not supported");
    }
}

template <class T>
void StEdgeTreatmentBuffer::FillRowBuffer(T* buffer, const void* row, int edgeTreatment, std::int64_t nSize,
                                          std::int64_t nStride, std::int64_t nBuffStart, std::int64_t nRowSize) {
    const char* const function = "TELV::StEdgeTreatmentBuffer::FillRowBuffer";
    if (nRowSize < nSize) throw CException(TELV_EXLOC0(function), "Wrong parameter: nRowSize is smaller than nSize ");
    if (nBuffStart + nSize > nRowSize)
        throw CException(TELV_EXLOC0(function), "Wrong parameter: nBuffStart is too far into row ");
    if (nSize < 0 || nBuffStart < 0)
        throw CException(TELV_EXLOC0(function), "Wrong parameter: nSize and nBuffStart must not be negative ");
    CheckFillTreatment(edgeTreatment, function);
    const unsigned char* src = static_cast<const unsigned char*>(row);
    T* const line = buffer + nBuffStart;
    for (std::int64_t k = 0; k < nSize; ++k) line[k] = *reinterpret_cast<const T*>(src + k * nStride);
    const std::int64_t after = nRowSize - nBuffStart - nSize;
    // SourceIndex needs an extent of at least 1, so an empty row has to leave before the loops
    // that call it.
    if (nSize == 0) {
        // Nothing to repeat: every treatment leaves zeros around an empty row.
        for (std::int64_t p = 0; p < nBuffStart; ++p) buffer[p] = T(0);
        for (std::int64_t p = 0; p < after; ++p) line[p] = T(0);
        return;
    }
    if (edgeTreatment == EEdgeTreatment::Embedded) {
        for (std::int64_t p = 0; p < nBuffStart; ++p) buffer[p] = T(0);
        for (std::int64_t p = nSize; p < nSize + after; ++p) line[p] = T(0);
        return;
    }
    // Both loops read only the nSize cells copied above, so their order does not matter. Samples 7
    // 8 9 with nBuffStart 2 and nRowSize 7 become 9 8 7 8 9 8 7 (reflective), 8 7 7 8 9 9 8
    // (doubled edge) or 8 9 7 8 9 7 8 (periodic).
    for (std::int64_t p = 0; p < nBuffStart; ++p) buffer[p] = line[SourceIndex(p - nBuffStart, nSize, edgeTreatment)];
    for (std::int64_t p = nSize; p < nSize + after; ++p) line[p] = line[SourceIndex(p, nSize, edgeTreatment)];
}

// The template body is visible only in this source file, so each sample type that callers use
// needs its own instantiation here.
template void StEdgeTreatmentBuffer::FillRowBuffer<unsigned char>(unsigned char*, const void*, int, std::int64_t,
                                                                  std::int64_t, std::int64_t, std::int64_t);
template void StEdgeTreatmentBuffer::FillRowBuffer<unsigned short>(unsigned short*, const void*, int, std::int64_t,
                                                                   std::int64_t, std::int64_t, std::int64_t);
template void StEdgeTreatmentBuffer::FillRowBuffer<unsigned int>(unsigned int*, const void*, int, std::int64_t,
                                                                 std::int64_t, std::int64_t, std::int64_t);
template void StEdgeTreatmentBuffer::FillRowBuffer<float>(float*, const void*, int, std::int64_t, std::int64_t,
                                                          std::int64_t, std::int64_t);

}  // namespace TELV
