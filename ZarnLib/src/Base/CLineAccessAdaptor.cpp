/*
 * Accepts a block only if its corners differ along exactly one axis, then acquires it and
 * describes it as a row running along that axis. Acquire first rejects wrong shapes by counting
 * equal coordinates, then finds the running axis and its direction, and only after that touches
 * the adaptee.
 */
#include "ZarnBase/CLineAccessAdaptor.h"

#include "ZarnBase/AccessHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {
const char c_szClass[] = "TELV::CLineAccessAdaptor";
const char c_szNull[] = "Null Pointer Exception%1.";
}  // namespace

CLineAccessAdaptor::CLineAccessAdaptor(IImage::IAccess* adaptee)
    : CCompactBlockAdaptor(adaptee, c_szClass, c_szNull) {}

CLineAccessAdaptor::CLineAccessAdaptor(const IImage::IAccess* adaptee)
    : CCompactBlockAdaptor(adaptee, c_szClass, c_szNull) {}

CLineAccessAdaptor::~CLineAccessAdaptor() = default;

void CLineAccessAdaptor::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    static const char* const fn = "TELV::CLineAccessAdaptor::Acquire";
    const int d = static_cast<int>(m_pAdaptee->Size().Dim());
    Impl::CheckAdaptorDims(d, start, end, fn);
    if (d < 1 || d > 3)
        throw CException(TELV_EXLOC0(fn), CString("Invalid image dimension '%1'.").Arg(d));

    // A line in d dimensions has d - 1 equal coordinates: (2,5,1) to (6,5,1) in 3d gives 2.
    const int e = Impl::CountEqualAxes(start, end, d);
    switch (e) {
        case 0:
            if (d != 1) throw CException(TELV_EXLOC0(fn), "invalid number of equal directions.");
            break;
        case 1:
            if (d == 3)
                throw CException(TELV_EXLOC0(fn),
                                 "one coordinate entry equal, use CSliceAccessAdaptor if you want to access a slice.");
            if (d == 1)
                throw CException(TELV_EXLOC0(fn), "line access on 1d image not possible when from.x == from.y");
            break;
        // Right for a 3d line, but a 2d block with identical corners also gets here; the count of
        // differing axes below refuses it.
        case 2:
            break;
        default:
            throw CException(TELV_EXLOC0(fn), "three coordinate entries equal.");
    }

    int axis = -1;
    int differing = 0;
    for (int i = 0; i < d; ++i)
        if (start[i] != end[i]) {
            axis = i;
            ++differing;
        }
    if (differing != 1) throw CException(TELV_EXLOC0(fn), "Error.");
    if (start[axis] > end[axis])
        throw CException(TELV_EXLOC0(fn), "from > to, mirrored line acccess not supported (yet).");

    m_pAdaptee->Acquire(start, end, mode);
    // Both corners are inclusive, hence the + 1: 2 to 6 is a length of 5. Set after the adaptee's
    // Acquire, so a throw there leaves the previous block description alone.
    SetBlock(axis, -1, end[axis] - start[axis] + 1, 1);
}

}  // namespace TELV
