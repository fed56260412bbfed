// The images of a skeleton thinning: the squared distances (32-bit), the
// mark (the medial axis or the constraint) and the binary image to thin, all
// 3-D and of one size. They are checked, acquired whole, and the working
// picture (one byte of state per voxel) is filled from them.
#pragma once

#include <cstdint>
#include <memory>

#include "ZarnTransformation/SkeletonThinning.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV::Impl::Thinning {

// Points a thinning takes from its queue between two cancel checks (the
// first check comes before the first point): some milliseconds of work.
constexpr std::uint64_t c_nPointsPerCheck = std::uint64_t(1) << 16;

class CThinningImages {
    struct StStrides {
        std::int64_t v[3];
    };

public:
    // `function` and `self` locate the exceptions; `name` starts their texts.
    CThinningImages(const char* function, const IObject* self, const char* name, const IImage& sedt,
                    const IImage& mark, IImage& output)
        : size(Checked(function, self, name, sedt, mark, output)),
          g(size.x, size.y, size.z),
          m_da(sedt, CPos(0, 0, 0), Last(size), IImage::IAccess::MODE_READ),
          m_ma(mark, CPos(0, 0, 0), Last(size), IImage::IAccess::MODE_READ),
          m_oa(output, CPos(0, 0, 0), Last(size), IImage::IAccess::MODE_READWRITE),
          m_ost(Strides(m_oa.Access())),
          dist(m_da->Ptr(), Strides(m_da.Access()).v, g),
          flagStore(NewWorkBlock<std::uint8_t>(g.Count())),
          flags(flagStore.get()),
          maxDist(FillPicture(flags, g, m_oa->Ptr(), m_ost.v, m_ma->Ptr(), Strides(m_ma.Access()).v, dist)) {}

    // The removed points (state 0 in the picture) become 0 in the output.
    void WriteRemoved() { Thinning::WriteRemoved(flags, g, m_oa->Ptr(), m_ost.v); }

    // Releases the three regions. A run that does not (a cancelled one)
    // leaves them unreleased: an output that copies back on release keeps
    // the pixels it had.
    void Release() {
        m_da.Commit();
        m_ma.Commit();
        m_oa.Commit();
    }

private:
    static StStrides Strides(const IImage::IAccess& a) { return {{a.Stride().x, a.Stride().y, a.Stride().z}}; }

    static CSize Checked(const char* function, const IObject* self, const char* name, const IImage& sedt,
                         const IImage& mark, const IImage& output) {
        const CString n(name);
        if (sedt.Size().Dim() != 3 || mark.Size().Dim() != 3)
            throw CException(TELV_EXLOC(function, self), (n + "(): Only 3D images are supported at present.").c_str());
        if (!(sedt.Type() == IMAGE_GREY_32))
            throw CException(TELV_EXLOC(function, self), (n + "(): SEDT image is not of type IMAGE_GREY_32.").c_str());
        if (!(output.Type() == IMAGE_BINARY_FG))
            throw CException(TELV_EXLOC(function, self),
                             (n + "(): Output image is not of type IMAGE_BINARY_FG.").c_str());
        if (!(output.Size() == sedt.Size()))
            throw CException(TELV_EXLOC(function, self),
                             (n + "(): Images differ in size. SEDT image size is %1, but output image size is %2.")
                                 .Arg(sedt.Size().ToString())
                                 .Arg(output.Size().ToString())
                                 .c_str());
        return sedt.Size();
    }

    static CPos Last(const CSize& s) { return CPos(s.x - 1, s.y - 1, s.z - 1); }

public:
    const CSize size;
    const CGrid g;

private:
    // Acquired whole, in this order.
    CCommittedRegion m_da, m_ma, m_oa;
    const StStrides m_ost;

public:
    const CDistances dist;
    const WorkBlock<std::uint8_t> flagStore;
    std::uint8_t* const flags;
    const std::uint32_t maxDist;
};

}  // namespace TELV::Impl::Thinning
