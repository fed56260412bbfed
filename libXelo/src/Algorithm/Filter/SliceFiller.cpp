/*
 * Works out which image element stands in for a position outside the image, and fills line and
 * plane buffers with margins accordingly. The three index functions answer for a single slot and
 * throw when the result lies outside the image, while MarginSource folds an index of any distance
 * back into range. Both fillers run the same course: check the sizes and the edge treatment, copy
 * the data to its offset, then derive the margins from the copied data. The margins therefore need
 * the data in the buffer first; no state is kept between calls.
 */
#include "Xelo/Algorithm/Filter/SliceFiller.h"

#include <cstring>

#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/EEdgeTreatment.h"

namespace Xelo {

namespace {

// Size 0 admits no index, so an empty image makes all three index functions throw, also for the
// ids whose rule gives 0.
bool IsInside(std::int64_t result, std::int64_t size) { return result >= 0 && result < size; }

}  // namespace

// With margin 2 and size 5, entries 0 and 1 map to slices 3 and 4 under Periodic, 2 and 1 under
// Reflective, 1 and 0 under ReflectiveDoubledEdge. The rule is applied once without wrapping:
// margin 6 with size 5 gives -1 for entry 0 under Periodic and throws.
std::int64_t sliceindex(std::int64_t index, std::int64_t margin, std::int64_t size, std::int32_t id) {
    std::int64_t result = 0;
    switch (id) {
        case Periodic: result = index - margin + size; break;
        case Reflective: result = margin - index; break;
        case ReflectiveDoubledEdge: result = margin - index - 1; break;
        default: result = 0; break;
    }
    if (!IsInside(result, size)) throw XELO_EXCEPTION("Xelo::sliceindex")("Invalid index ");
    return result;
}

// The index counts from the first image slice, so with size 5 the first one past the end is 5:
// Periodic gives 0, Reflective 5 - 1 - 1 = 3, ReflectiveDoubledEdge 5 - 1 = 4.
std::int64_t extsliceindex(std::int64_t index, std::int64_t size, std::int32_t id) {
    std::int64_t result = 0;
    switch (id) {
        case Periodic:
            // No slice can stand in for anything in an empty image.
            result = size != 0 ? index % size : -1;
            break;
        case Reflective:
            // A single slice would make the divisor size - 1 zero, hence the separate case.
            result = size == 1 ? 0 : size - (index % (size - 1)) - 1;
            break;
        case ReflectiveDoubledEdge:
            result = size == 1 ? 0 : size - (index % (size - 1));
            break;
        default: result = 0; break;
    }
    if (!IsInside(result, size)) throw XELO_EXCEPTION("Xelo::extsliceindex")("Invalid index ");
    return result;
}

// With size 5, index 0 gives 0, 3 and 4 for the three treatments. A single slice has no mirror
// partner under Reflective: 1 - 0 - 2 = -1 throws.
std::int64_t extrasliceindex(std::int64_t index, std::int64_t size, std::int32_t id) {
    std::int64_t result = 0;
    switch (id) {
        case Periodic: result = index; break;
        case Reflective: result = size - index - 2; break;
        case ReflectiveDoubledEdge: result = size - index - 1; break;
        default: result = 0; break;
    }
    if (!IsInside(result, size)) throw XELO_EXCEPTION("Xelo::extrasliceindex")("Invalid index ");
    return result;
}

std::int64_t MarginSource(std::int64_t index, std::int64_t size, std::int32_t id) {
    if (index >= 0 && index < size) return index;
    // Guards the modulo operations below, whose divisor would be 0 for size 0, and for size 1
    // under Reflective. Size 0 also returns 0 although no element exists, so callers have to deal
    // with empty data beforehand.
    if (size <= 1) return 0;
    switch (id) {
        // The remainder of a negative number is not positive in C++, so size is added before the
        // second modulo: index -1 with size 5 gives -1, then 4.
        case Periodic: return ((index % size) + size) % size;
        case Reflective: {
            // The border elements occur once per period: size 5 runs 0 1 2 3 4 3 2 1, so index -1
            // becomes 7 and then 8 - 7 = 1, and index 5 becomes 3.
            const std::int64_t period = 2 * size - 2;
            std::int64_t m = ((index % period) + period) % period;
            return m < size ? m : period - m;
        }
        default: {
            // Here the border elements occur twice per period: with size 5, index -1 becomes 9 and
            // then 10 - 1 - 9 = 0, and index 5 becomes 4.
            const std::int64_t period = 2 * size;
            std::int64_t m = ((index % period) + period) % period;
            return m < size ? m : period - 1 - m;
        }
    }
}

namespace {

// The edge-treatment checks shared by both fillers.
void CheckEdgeTreatment(int id, const char* function) {
    // A treatment newly admitted here also needs its rule in MarginSource, whose default branch is
    // the doubled-edge mirror.
    if (id == NoEdgeTreatment)
        throw XELO_EXCEPTION(function)("EEdgeTreatment::NoEdgeTreatment not supported ");
    if (id == AdaptiveFilterMask)
        throw XELO_EXCEPTION(function)("EEdgeTreatment::AdaptiveFilterMask not supported ");
    if (id != Embedded && id != Periodic && id != Reflective && id != ReflectiveDoubledEdge)
        throw XELO_EXCEPTION(function)("Wrong edge treatment parameter: edge treatment not supported");
}

// Fills the margins of one buffer row whose data (n elements) starts at b.
template <class T>
void FillRowMargins(T* row, int id, std::int64_t n, std::int64_t b, std::int64_t rowSize) {
    if (id == Embedded) {
        for (std::int64_t p = 0; p < b; ++p) row[p] = T(0);
        for (std::int64_t p = b + n; p < rowSize; ++p) row[p] = T(0);
        return;
    }
    // Every source is one of the n data elements and not another margin cell, so the order of
    // filling does not matter. n must be at least 1; both fillers return earlier for empty data.
    for (std::int64_t p = b - 1; p >= 0; --p) row[p] = row[b + MarginSource(p - b, n, id)];
    for (std::int64_t p = b + n; p < rowSize; ++p) row[p] = row[b + MarginSource(p - b, n, id)];
}

}  // namespace

// With data 1 2 3, nBuffStart 2 and nRowSize 7, Periodic yields 2 3 1 2 3 1 2 and Reflective 3 2 1
// 2 3 2 1.
template <class T>
void fillRowBuffer(T* pBuffer, const T* pSource, int eEdgeTreatment, std::int64_t nSize, std::uint64_t nStep,
                   std::int64_t nBuffStart, std::int64_t nRowSize) {
    constexpr const char* function = "Xelo::fillRowBuffer";
    if (nRowSize < nSize) throw XELO_EXCEPTION(function)("Wrong parameter: nRowSize is smaller than nSize ");
    if (nSize + nBuffStart > nRowSize)
        throw XELO_EXCEPTION(function)("Wrong parameter: nBuffStart is too far into row ");
    CheckEdgeTreatment(eEdgeTreatment, function);
    const unsigned char* src = reinterpret_cast<const unsigned char*>(pSource);
    T* line = pBuffer + nBuffStart;
    // Adjacent elements are copied in one block; others go one by one through memcpy, so the
    // source need not be aligned for T.
    if (nStep == sizeof(T)) {
        if (nSize > 0) std::memcpy(line, src, static_cast<std::size_t>(nSize) * sizeof(T));
    } else {
        for (std::int64_t i = 0; i < nSize; ++i) std::memcpy(line + i, src + i * nStep, sizeof(T));
    }
    if (nSize == 0) {
        for (std::int64_t p = 0; p < nRowSize; ++p) pBuffer[p] = T(0);
        return;
    }
    FillRowMargins(pBuffer, eEdgeTreatment, nSize, nBuffStart, nRowSize);
}

template <class T>
void fillSlice(T* pBuffer, const T* pSource, int eEdgeTreatment, std::int64_t nSize0, std::int64_t nSize1,
               std::uint64_t nStep0, std::uint64_t nStep1, std::int64_t nBuffStart0, std::int64_t nBuffStart1,
               std::int64_t nSliceSize0, std::int64_t nSliceSize1, bool bOutside) {
    constexpr const char* function = "Xelo::fillSlice";
    if (nSliceSize0 < nSize0) throw XELO_EXCEPTION(function)("Wrong parameter: nSliceSize0 is smaller than nSize0 ");
    if (nSliceSize1 < nSize1) throw XELO_EXCEPTION(function)("Wrong parameter: nSliceSize1 is smaller than nSize1 ");
    if (nSize0 + nBuffStart0 > nSliceSize0)
        throw XELO_EXCEPTION(function)("Wrong parameter: nBuffStart0 is too far into slice ");
    if (nSize1 + nBuffStart1 > nSliceSize1)
        throw XELO_EXCEPTION(function)("Wrong parameter: nBuffStart1 is too far into slice ");
    CheckEdgeTreatment(eEdgeTreatment, function);
    const std::size_t total = static_cast<std::size_t>(nSliceSize0) * static_cast<std::size_t>(nSliceSize1);
    // bOutside matters under Embedded alone, where the whole plane becomes 0 and pSource is not
    // read. Under the other treatments the flag changes nothing.
    if ((eEdgeTreatment == Embedded && bOutside) || nSize0 == 0 || nSize1 == 0) {
        std::memset(pBuffer, 0, total * sizeof(T));
        return;
    }
    const unsigned char* src = reinterpret_cast<const unsigned char*>(pSource);
    for (std::int64_t j = 0; j < nSize1; ++j) {
        T* row = pBuffer + (nBuffStart1 + j) * nSliceSize0;
        const unsigned char* s = src + j * nStep1;
        T* d = row + nBuffStart0;
        if (nStep0 == sizeof(T)) {
            std::memcpy(d, s, static_cast<std::size_t>(nSize0) * sizeof(T));
        } else {
            for (std::int64_t i = 0; i < nSize0; ++i) std::memcpy(d + i, s + i * nStep0, sizeof(T));
        }
        FillRowMargins(row, eEdgeTreatment, nSize0, nBuffStart0, nSliceSize0);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(nSliceSize0) * sizeof(T);
    // The rows before and after the data come last because they are copied whole from finished
    // data rows, side margins included. That way the corners follow the edge treatment along both
    // axes.
    for (std::int64_t r = 0; r < nSliceSize1; ++r) {
        if (r >= nBuffStart1 && r < nBuffStart1 + nSize1) continue;
        T* row = pBuffer + r * nSliceSize0;
        if (eEdgeTreatment == Embedded) {
            std::memset(row, 0, rowBytes);
        } else {
            const std::int64_t from = nBuffStart1 + MarginSource(r - nBuffStart1, nSize1, eEdgeTreatment);
            std::memcpy(row, pBuffer + from * nSliceSize0, rowBytes);
        }
    }
}

template void fillRowBuffer<unsigned char>(unsigned char*, const unsigned char*, int, std::int64_t, std::uint64_t,
                                           std::int64_t, std::int64_t);
template void fillRowBuffer<unsigned short>(unsigned short*, const unsigned short*, int, std::int64_t,
                                            std::uint64_t, std::int64_t, std::int64_t);
template void fillSlice<unsigned char>(unsigned char*, const unsigned char*, int, std::int64_t, std::int64_t,
                                       std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t,
                                       std::int64_t, bool);
template void fillSlice<unsigned short>(unsigned short*, const unsigned short*, int, std::int64_t, std::int64_t,
                                        std::uint64_t, std::uint64_t, std::int64_t, std::int64_t, std::int64_t,
                                        std::int64_t, bool);

}  // namespace Xelo
