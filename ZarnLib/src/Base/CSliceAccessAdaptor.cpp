/*
 * Presents a flat block of an image as a 2-D compact block. Acquire checks the requested block,
 * finds the two axes that span it, acquires it on the adaptee and only then hands the axes and
 * lengths to SetBlock.
 */
#include "ZarnBase/CSliceAccessAdaptor.h"

#include "ZarnBase/AccessHelpers.h"
#include "korlib2core/System/CException.h"

namespace TELV {

namespace {
const char c_szClass[] = "TELV::CSliceAccessAdaptor";
const char c_szNull[] = "Null Pointer Exception%1.";
}  // namespace

CSliceAccessAdaptor::CSliceAccessAdaptor(IImage::IAccess* adaptee)
    : CCompactBlockAdaptor(adaptee, c_szClass, c_szNull) {}

CSliceAccessAdaptor::CSliceAccessAdaptor(const IImage::IAccess* adaptee)
    : CCompactBlockAdaptor(adaptee, c_szClass, c_szNull) {}

CSliceAccessAdaptor::~CSliceAccessAdaptor() = default;

void CSliceAccessAdaptor::Acquire(const CPos& start, const CPos& end, EnMode mode) const {
    static const char* const fn = "TELV::CSliceAccessAdaptor::Acquire";
    const int d = static_cast<int>(m_pAdaptee->Size().Dim());
    if (d == 1) throw CException(TELV_EXLOC0(fn), "One dimensional image cannot have a slice access.");
    Impl::CheckAdaptorDims(d, start, end, fn);

    const int e = Impl::CountEqualAxes(start, end, d == 2 ? 2 : 3);
    switch (e) {
        case 0:
            if (d != 2)
                throw CException(TELV_EXLOC0(fn), CString("invalid number '%1' of equal directions").Arg(e));
            break;
        // One equal axis is a plane only in 3-D. In 2-D it is a single row or column, which is
        // refused here.
        case 1:
            if (d != 3)
                throw CException(TELV_EXLOC0(fn), CString("invalid number '%1' of equal directions").Arg(e));
            break;
        case 2:
            throw CException(TELV_EXLOC0(fn),
                             "two coordinate entries equal, use CLineAccessAdaptor if you want to access a line");
        case 3:
            throw CException(TELV_EXLOC0(fn), "three coordinate entries equal");
        default:
            throw CException(TELV_EXLOC0(fn), CString("invalid number '%1' of equal directions").Arg(e));
    }

    // The defaults x and y serve 2-D images and 3-D planes of constant z. Example in 3-D: start
    // (2,5,0), end (2,9,3) has equal x, so the axes become y and z with lengths 5 and 4.
    int a1 = 0;
    int a2 = 1;
    if (d == 3 && start.x == end.x) {
        a1 = 1;
        a2 = 2;
    } else if (d == 3 && start.y == end.y) {
        a1 = 0;
        a2 = 2;
    }
    if (start[a1] > end[a1] || start[a2] > end[a2])
        throw CException(TELV_EXLOC0(fn), "from > to, mirrored slice acccess not supported (yet).");

    // The adaptee goes first: if it throws, SetBlock is not reached and the previous block
    // description stays.
    m_pAdaptee->Acquire(start, end, mode);
    SetBlock(a1, a2, end[a1] - start[a1] + 1, end[a2] - start[a2] + 1);
}

}  // namespace TELV
