// Row and slice indices of filter buffers that reach beyond the image border.
//
// Algorithms that filter an image row by row or slice by slice keep buffers
// that reach a few rows or slices past the border. These functions tell which
// edge treatments such buffers support and, for a position outside the image,
// which row or slice of the image (0 .. n-1 for an extent of n) supplies its
// content. Only periodic (3), reflective (5) and reflective double edge (6)
// map outside positions to inside ones; every other id gives 0.
//
// Every result is checked: one outside 0 .. n-1 throws CException
// "Invalid slice index ".
#pragma once

#include <cstdint>

namespace TELV {

struct StEdgeTreatmentBuffer {
    // True for ids 0, 1, 2, 3, 5 and 6.
    static bool IsEdgeTreatmentSupported(int edgeTreatment);

    // Position p of a buffer whose first b entries lie before the image (the
    // image coordinate is p - b < 0): periodic p - b + n, reflective b - p,
    // reflective double edge b - p - 1.
    static std::int64_t CalcSliceIndex(std::int64_t p, std::int64_t b, std::int64_t n, int edgeTreatment);

    // Image coordinate q at or beyond the end (q >= n): periodic q mod n;
    // reflective mirrors about the last row without repeating it
    // (n - 1 - (q mod (n - 1)) while q < 2n - 2); reflective double edge
    // repeats it (n - (q mod (n - 1)) while q < 2n - 2). Farther coordinates
    // continue the mirror pattern (period 2n - 2 and 2n); an extent of 1
    // gives 0 for both reflective treatments.
    static std::int64_t CalcExtSliceIndex(std::int64_t q, std::int64_t n, int edgeTreatment);

    // Offset k after the end (0 is the first position after the last row):
    // periodic k, reflective n - k - 2, reflective double edge n - k - 1.
    static std::int64_t CalcExtraSliceIndex(std::int64_t k, std::int64_t n, int edgeTreatment);

    // The position 0 .. n-1 (n >= 1) of an axis that fills position q (any
    // integer) of the axis extended by a periodic (3), reflective (5) or
    // reflective double edge (6) treatment, by the rules of FillRowBuffer;
    // any other id counts as reflective double edge.
    static std::int64_t SourceIndex(std::int64_t q, std::int64_t n, int edgeTreatment);
    // The treatment check of FillRowBuffer and FillSlice: CException from
    // function for ids 0 and 1 ("EEdgeTreatment::NoEdgeTreatment not
    // supported ", "EEdgeTreatment::AdaptiveFilterMask not supported ") and
    // for 4 and every id outside 0 .. 6 ("Wrong edge treatment parameter:
    // edge treatment not supported").
    static void CheckFillTreatment(int edgeTreatment, const char* function);

    // Gathers a row of nSize samples, nStride bytes apart (negative strides
    // walk backward), into buffer cells nBuffStart .. nBuffStart + nSize - 1
    // and fills the cells before it and up to nRowSize - 1 by the edge
    // treatment: embedded (2) zeros, periodic (3) the row repeated, reflective
    // (5) mirrored about the edge sample without repeating it, reflective
    // double edge (6) mirrored with the edge sample repeated. Extensions wider
    // than the row continue the mirror pattern, so every cell reads the row.
    // T is unsigned char, unsigned short, unsigned int or float; the buffer
    // holds at least nRowSize cells. Refused (CException, buffer untouched):
    // nRowSize < nSize "Wrong parameter: nRowSize is smaller than nSize ",
    // nBuffStart + nSize > nRowSize "Wrong parameter: nBuffStart is too far
    // into row ", a negative nSize or nBuffStart, ids 0 and 1 ("...
    // not supported "), 4 and every id outside 0 .. 6.
    template <class T>
    static void FillRowBuffer(T* buffer, const void* row, int edgeTreatment, std::int64_t nSize,
                              std::int64_t nStride, std::int64_t nBuffStart, std::int64_t nRowSize);

    // The slice counterpart: block rows of nSize0 elements (nStride0 bytes
    // apart), nSize1 rows (nStride1 bytes apart), into buffer rows of
    // nSliceSize0 cells (nSliceSize1 rows) at column nBuffStart0 and row
    // nBuffStart1, framed by the same rules (left and right cells of each
    // block row first, then whole top and bottom rows). With the embedded
    // treatment and clearAll the whole buffer becomes 0 and nothing is
    // copied. Refused (CException, buffer untouched), in this order: slice
    // sizes below the block's, starts too far into the slice ("Wrong
    // parameter: nSliceSize0='%1' is smaller than nSize0='%2' ", ...,
    // "Wrong parameter: nBuffStart1='%1' is too far into slice (nSize1='%2',
    // nSliceSize1='%3'"), negative sizes or starts, then the ids as above.
    // Compiled for unsigned char by the measurement library.
    template <class T>
    static void FillSlice(T* buffer, const void* block, int edgeTreatment, std::int64_t nSize0, std::int64_t nSize1,
                          std::int64_t nStride0, std::int64_t nStride1, std::int64_t nBuffStart0,
                          std::int64_t nBuffStart1, std::int64_t nSliceSize0, std::int64_t nSliceSize1,
                          bool clearAll);
};

}  // namespace TELV
