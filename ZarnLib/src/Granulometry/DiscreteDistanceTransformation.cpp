/*
 * Computes a discrete distance transform of a binary image into a 16-bit image of equal size, in
 * two passes over the rows. DoTransform first checks types, sizes and dimension, then runs the
 * forward pass, which reads the input and writes the output, and then the backward pass, which
 * works on the output alone. The passes must run in this order and share one layout and one row
 * buffer. Each pass acquires the output anew and reaches it through a wrapper that hides byte
 * strides the core could not address as 16-bit elements. Cancelling ends the work early and leaves
 * the output incomplete.
 */
#include "ZarnGranulometry/DiscreteDistanceTransformation.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "ZarnBase/NeighborhoodTables.h"
#include "korlib2algo/Distance/ChessboardDistanceCore.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2image/Image/IImage.h"
#include "korlib2image/Image/LineWalk.h"

namespace TELV {

namespace {

const char* const c_szFunction = "TELV::CDiscreteDistanceTransformation::DoTransform";

// Any type other than the 26-neighbourhood counts as 2D, so a further 3D neighbourhood needs its
// own case here.
template <class Nb>
constexpr int DimensionOf() {
    return std::is_same_v<Nb, CNeighborhood3dDiffN26> ? 3 : 2;
}

struct StRowHooks {
    IProgress& progress;
    // On cancel it returns false without counting the row, and DoTransform gives up once the pass
    // reports false.
    bool RowDone() {
        if (progress.IsCanceled()) return false;
        progress.Step(1, nullptr);
        return true;
    }
};

// The output's pixels as the passes address them: the access's own when its
// strides are whole pixels, else a packed copy that goes back into the image
// when the pass ends (cancelled or not).
class COutputPixels {
public:
    COutputPixels(IImage::IAccess& access, const CSize& size, int dim) : m_access(access) {
        const CSize so = access.Stride();
        m_nX = size.x;
        m_nY = size.y;
        m_nZ = dim == 3 ? size.z : 1;
        m_st[0] = so.x;
        m_st[1] = so.y;
        m_st[2] = dim == 3 ? so.z : 0;
        // Strides are in bytes, the passes count in 16-bit elements: a stride of 6 becomes 3,
        // while 3 has no whole element stride and forces the copy.
        m_bDirect = m_st[0] % 2 == 0 && m_st[1] % 2 == 0 && m_st[2] % 2 == 0;
        if (m_bDirect) return;
        m_copy.resize(static_cast<std::size_t>(m_nX * m_nY * m_nZ));
        // The old pixels must be loaded because the backward pass starts from the forward results.
        // memcpy copes with pixels at odd addresses.
        Walk([](std::uint16_t& packed, unsigned char* pixel) { std::memcpy(&packed, pixel, 2); });
    }
    ~COutputPixels() {
        // Needs the access still to be held, so this object must be destroyed before the region it
        // was built on.
        if (!m_bDirect) Walk([](std::uint16_t& packed, unsigned char* pixel) { std::memcpy(pixel, &packed, 2); });
    }
    std::uint16_t* Data() {
        return m_bDirect ? reinterpret_cast<std::uint16_t*>(m_access.Ptr()) : m_copy.data();
    }
    // Element strides x, y, z.
    void Strides(std::int64_t& x, std::int64_t& y, std::int64_t& z) const {
        if (m_bDirect) {
            x = m_st[0] / 2;
            y = m_st[1] / 2;
            z = m_st[2] / 2;
        } else {
            // These match the order in which Walk fills the copy. For a 4 x 3 x 2 image they are
            // 1, 4 and 12, so pixel (1,2,1) is element 1 + 8 + 12 = 21.
            x = 1;
            y = m_nX;
            z = m_nX * m_nY;
        }
    }

private:
    template <class F>
    void Walk(F&& f) {
        auto* base = reinterpret_cast<unsigned char*>(m_access.Ptr());
        std::size_t i = 0;
        for (std::int64_t z = 0; z < m_nZ; ++z)
            for (std::int64_t y = 0; y < m_nY; ++y)
                for (std::int64_t x = 0; x < m_nX; ++x, ++i) f(m_copy[i], base + x * m_st[0] + y * m_st[1] + z * m_st[2]);
    }
    IImage::IAccess& m_access;
    std::int64_t m_nX = 0, m_nY = 0, m_nZ = 0;
    std::int64_t m_st[3] = {0, 0, 0};
    bool m_bDirect = true;
    // Stays empty when the pixels are addressed directly.
    std::vector<std::uint16_t> m_copy;
};

}  // namespace

CDiscreteDistanceTransformation::CDiscreteDistanceTransformation() : CAlgorithm(nullptr, nullptr) {}
CDiscreteDistanceTransformation::~CDiscreteDistanceTransformation() = default;

template <class Nb>
void CDiscreteDistanceTransformation::DoTransform(IImage& out, const IImage& in, bool foreground, Nb&,
                                                  IProgress& progress) {
    constexpr int D = DimensionOf<Nb>();
    progress.Start(3, "Doing DDT...");
    if (out.Type().CppTypeInfo() != typeid(std::uint16_t))
        throw CException(TELV_EXLOC0(c_szFunction), "output image type does not match");
    if (in.Type() != IMAGE_BINARY_FG) throw CException(TELV_EXLOC0(c_szFunction), "input image type does not match");
    if (!(out.Size() == in.Size())) throw CException(TELV_EXLOC0(c_szFunction), "image sizes are not equal");
    const std::uint64_t dim = out.Size().Dim();
    // A 2D image with the 26-neighbourhood, for example, is refused here.
    if (dim != static_cast<std::uint64_t>(D))
        throw CException(TELV_EXLOC0(c_szFunction),
                         CString("image dimension of out image and neighborhood does not match ('%1' vs '%2').")
                             .Arg(static_cast<std::int64_t>(dim), 0)
                             .Arg(static_cast<std::int64_t>(D), 0)
                             .c_str());

    const CSize size = out.Size();
    // The strides start at 0 and are filled in once the regions are acquired; a 2D image counts as
    // one slice.
    Algo::Chessboard::StLayout layout{size.x, size.y, D == 3 ? size.z : 1, 0, 0, 0, 0};
    const std::int64_t rows = layout.sy * layout.sz;
    std::vector<std::uint16_t> row(static_cast<std::size_t>(layout.sx));
    StRowHooks hooks{progress};

    // Forward pass.
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    {
        // Released on every way out, after the pixels went back.
        CAcquiredRegion o(out, IImage::IAccess::MODE_READWRITE);
        CAcquiredRegion i(in, IImage::IAccess::MODE_READ);
        const CSize si = i->Stride();
        // Declared after the regions so that it is destroyed first.
        COutputPixels pixels(o.Access(), size, D);
        pixels.Strides(layout.outX, layout.outY, layout.outZ);
        layout.inX = si.x;
        layout.inY = si.y;
        layout.inZ = D == 3 ? si.z : 0;
        progress.Start(static_cast<int>(rows), "Doing ScanForward..");
        const auto* inData = reinterpret_cast<const std::uint8_t*>(i->Ptr());
        if (!Algo::Chessboard::Forward(pixels.Data(), inData, foreground ? 1 : 0, layout, row.data(), hooks)) return;
    }
    // Backward pass.
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    {
        CAcquiredRegion o(out, IImage::IAccess::MODE_READWRITE);
        COutputPixels pixels(o.Access(), size, D);
        // Asked again, since they belong to this acquisition and not to the one of the forward
        // pass.
        pixels.Strides(layout.outX, layout.outY, layout.outZ);
        progress.Start(static_cast<int>(rows), "Doing ScanBackward..");
        if (!Algo::Chessboard::Backward(pixels.Data(), layout, row.data(), hooks)) return;
        progress.Finish();
    }
    if (progress.IsCanceled()) return;
    progress.Step(1, nullptr);
    progress.Finish();
}

// The template body is visible only in this source file, so each neighbourhood that callers use
// needs an instantiation here or linking fails.
template void CDiscreteDistanceTransformation::DoTransform<CNeighborhood3dDiffN26>(IImage&, const IImage&, bool,
                                                                                   CNeighborhood3dDiffN26&, IProgress&);
template void CDiscreteDistanceTransformation::DoTransform<CNeighborhood2dDiffN8>(IImage&, const IImage&, bool,
                                                                                  CNeighborhood2dDiffN8&, IProgress&);

}  // namespace TELV
