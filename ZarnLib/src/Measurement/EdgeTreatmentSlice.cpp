// StEdgeTreatmentBuffer::FillSlice, compiled for the filters of the
// measurement library (see ZarnBase/StEdgeTreatmentBuffer.h).
#include <cstring>

#include "ZarnBase/EEdgeTreatment.h"
#include "ZarnBase/StEdgeTreatmentBuffer.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"

namespace TELV {

// Lays a block of nSize0 x nSize1 pixels into the slice at (nBuffStart0, nBuffStart1) and fills
// the margin around it: zeros for Embedded, otherwise repeated block pixels picked by SourceIndex.
// Pixel (i, j) of the slice is at buffer[i + j * nSliceSize0], and the caller has to provide
// nSliceSize0 * nSliceSize1 elements, as the length of the buffer is not passed in.
template <class T>
void StEdgeTreatmentBuffer::FillSlice(T* buffer, const void* block, int edgeTreatment, std::int64_t nSize0,
                                      std::int64_t nSize1, std::int64_t nStride0, std::int64_t nStride1,
                                      std::int64_t nBuffStart0, std::int64_t nBuffStart1, std::int64_t nSliceSize0,
                                      std::int64_t nSliceSize1, bool clearAll) {
    const char* const function = "TELV::StEdgeTreatmentBuffer::FillSlice";
    if (nSliceSize0 < nSize0)
        throw CException(TELV_EXLOC0(function), CString("Wrong parameter: nSliceSize0='%1' is smaller than nSize0='%2' ")
                                                    .Arg(static_cast<long long>(nSliceSize0))
                                                    .Arg(static_cast<long long>(nSize0))
                                                    .c_str());
    if (nSliceSize1 < nSize1)
        throw CException(TELV_EXLOC0(function), CString("Wrong parameter: nSliceSize1='%1' is smaller than nSize1='%2' ")
                                                    .Arg(static_cast<long long>(nSliceSize1))
                                                    .Arg(static_cast<long long>(nSize1))
                                                    .c_str());
    if (nBuffStart0 + nSize0 > nSliceSize0)
        throw CException(TELV_EXLOC0(function),
                         CString("Wrong parameter: nBuffStart0='%1' is too far into slice (nSize0='%2', nSliceSize0='%3'")
                             .Arg(static_cast<long long>(nBuffStart0))
                             .Arg(static_cast<long long>(nSize0))
                             .Arg(static_cast<long long>(nSliceSize0))
                             .c_str());
    if (nBuffStart1 + nSize1 > nSliceSize1)
        throw CException(TELV_EXLOC0(function),
                         CString("Wrong parameter: nBuffStart1='%1' is too far into slice (nSize1='%2', nSliceSize1='%3'")
                             .Arg(static_cast<long long>(nBuffStart1))
                             .Arg(static_cast<long long>(nSize1))
                             .Arg(static_cast<long long>(nSliceSize1))
                             .c_str());
    // A negative value can slip through the comparisons above: nSize0=-1 is smaller than a slice
    // size of 0. Once this test has passed too, the block lies wholly inside the slice.
    if (nSize0 < 0 || nSize1 < 0 || nBuffStart0 < 0 || nBuffStart1 < 0)
        throw CException(TELV_EXLOC0(function), "Wrong parameter: sizes and starts must not be negative ");
    CheckFillTreatment(edgeTreatment, function);
    const std::int64_t N0 = nSliceSize0, N1 = nSliceSize1, s0 = nBuffStart0, s1 = nBuffStart1;
    const bool embedded = edgeTreatment == EEdgeTreatment::Embedded;
    // An empty block has no pixel that a margin could repeat, so the slice becomes zero whatever
    // the treatment.
    if ((embedded && clearAll) || nSize0 == 0 || nSize1 == 0) {
        std::memset(buffer, 0, static_cast<std::size_t>(N0 * N1) * sizeof(T));
        if (embedded && clearAll) return;
        if (nSize0 == 0 || nSize1 == 0) return;
    }
    const unsigned char* src = static_cast<const unsigned char*>(block);
    for (std::int64_t j = 0; j < nSize1; ++j) {
        T* row = buffer + (s1 + j) * N0;
        // The strides count bytes, not elements: with nStride0=2, pixel i=3 is read 6 bytes after
        // the start of its row.
        for (std::int64_t i = 0; i < nSize0; ++i)
            row[s0 + i] = *reinterpret_cast<const T*>(src + j * nStride1 + i * nStride0);
        // The margins read the centre of the same row, so the copy above must run first. With
        // s0=2, nSize0=3 and N0=7, row[0] asks SourceIndex for -2 and row[5] for 3; the answer has
        // to lie in 0 .. 2, as it is used unchecked.
        for (std::int64_t i = 0; i < s0; ++i) row[i] = embedded ? T(0) : row[s0 + SourceIndex(i - s0, nSize0, edgeTreatment)];
        for (std::int64_t i = s0 + nSize0; i < N0; ++i)
            row[i] = embedded ? T(0) : row[s0 + SourceIndex(i - s0, nSize0, edgeTreatment)];
    }
    for (std::int64_t r = 0; r < N1; ++r) {
        if (r >= s1 && r < s1 + nSize1) continue;
        T* row = buffer + r * N0;
        if (embedded) {
            std::memset(row, 0, static_cast<std::size_t>(N0) * sizeof(T));
            continue;
        }
        // The source is a finished row with its side margins, so the corners get the treatment of
        // both axes. This is why the block's own rows are completed first.
        const T* from = buffer + (s1 + SourceIndex(r - s1, nSize1, edgeTreatment)) * N0;
        std::memcpy(row, from, static_cast<std::size_t>(N0) * sizeof(T));
    }
}

// The template body is visible in this source file only, so another pixel type needs its own
// instantiation here before other sources can link to it.
template void StEdgeTreatmentBuffer::FillSlice<unsigned char>(unsigned char*, const void*, int, std::int64_t,
                                                              std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                                                              std::int64_t, std::int64_t, std::int64_t, bool);

}  // namespace TELV
