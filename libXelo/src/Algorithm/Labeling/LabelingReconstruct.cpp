#include "Xelo/Algorithm/Labeling/LabelingReconstruct.h"

#include <cstdint>
#include <string>
#include <vector>

#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2image/Image/CImage.h"

namespace Xelo {

namespace {

constexpr std::uint32_t c_nMaxLabel = 0xFFFFFFFFu;

// Root of a label, halving the path on the way.
inline std::uint32_t FindRoot(std::uint32_t* t, std::uint32_t l) {
    while (t[l] != l) {
        t[l] = t[t[l]];
        l = t[l];
    }
    return l;
}

// Joins the sets of two labels; the smaller root stays the root.
inline void Join(std::uint32_t* t, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t ra = FindRoot(t, a), rb = FindRoot(t, b);
    if (ra < rb) t[rb] = ra;
    else if (rb < ra) t[ra] = rb;
}

struct StGeometry {
    std::int64_t X, Y, Z;
    std::int64_t isx, isy, isz, osx, osy, osz;
};

StGeometry GeometryOf(const TELV::CImage& output, const TELV::CImage& input) {
    const auto& s = input.Size();
    const int dim = s.Dim();
    StGeometry g;
    g.X = s.x;
    g.Y = dim >= 2 ? s.y : 1;
    g.Z = dim >= 3 ? s.z : 1;
    g.isx = input.Stride().x;
    g.isy = dim >= 2 ? input.Stride().y : 0;
    g.isz = dim >= 3 ? input.Stride().z : 0;
    g.osx = output.Stride().x;
    g.osy = dim >= 2 ? output.Stride().y : 0;
    g.osz = dim >= 3 ? output.Stride().z : 0;
    return g;
}

}  // namespace

template <class N>
std::uint32_t CLabelingReconstruct<N>::DoLabeling(TELV::CImage& output, const TELV::CImage& input, bool onForeground) {
    const std::string function = TemplateFunctionText<N>("Xelo::CLabelingReconstruct", "DoLabeling");
    const CException at(Impl::SourceName(__FILE__), function, __LINE__);
    const int inDim = input.Size().Dim(), outDim = output.Size().Dim();
    if (inDim != c_nDimension)
        throw at("input image dimension and neighborhood dimension do not match ")("(")(inDim)(" vs ")(c_nDimension)(").");
    if (outDim != c_nDimension)
        throw at("output image dimension and neighborhood dimension do not match ")("(")(outDim)(" vs ")(c_nDimension)(
            ").");
    if (!(output.Size() == input.Size())) throw at("image sizes are not equal");
    if (!(input.Type() == TELV::IMAGE_BINARY_FG))
        throw at("input image type must be MONO type, but is %s.", input.Type().ToString());
    if (!(output.Type() == TELV::IMAGE_GREY_32))
        throw at("output image type must be 32bit integer GREY type, but is %s.", output.Type().ToString());

    std::uint32_t counter = 0;
    std::vector<std::uint32_t> table;
    if (onForeground) SetLabels<1>(output, input, counter, table);
    else SetLabels<0>(output, input, counter, table);
    if (counter == 0) return 0;

    // Dense numbering of the roots in ascending order. Every entry points to
    // a label not above itself, so one ascending pass turns each entry into
    // its final number: a root takes the next number, any other label the
    // (already final) number of its parent.
    std::uint32_t* t = table.data();
    std::uint32_t n = 0;
    for (std::uint64_t l = 1; l <= counter; ++l) t[l] = t[l] == l ? ++n : t[t[l]];

    const StGeometry g = GeometryOf(output, input);
    unsigned char* const obase = output.Buffer().Ptr();
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            unsigned char* row = obase + y * g.osy + z * g.osz;
            for (std::int64_t x = 0; x < g.X; ++x) {
                auto* o = reinterpret_cast<std::uint32_t*>(row + x * g.osx);
                if (*o != 0) *o = t[*o];
            }
        }
    return n;
}

template <class N>
template <std::uint8_t Phase>
void CLabelingReconstruct<N>::SetLabels(TELV::CImage& output, const TELV::CImage& input, std::uint32_t& counter,
                                        std::vector<std::uint32_t>& table) {
    using B = typename NeighborhoodHalves<N>::Backward;
    constexpr std::size_t nb = B::c_nNeighbors;
    const StGeometry g = GeometryOf(output, input);
    if (g.X <= 0 || g.Y <= 0 || g.Z <= 0) return;

    std::int64_t ioff[nb], ooff[nb];
    // The earlier neighbours that the left neighbour does not have among its
    // own earlier neighbours: when the left pixel is labelled, the others
    // already share its set.
    std::size_t extra[nb];
    std::size_t nExtra = 0;
    for (std::size_t i = 0; i < nb; ++i) {
        ioff[i] = B::dx[i] * g.isx + B::dy[i] * g.isy + B::dz[i] * g.isz;
        ooff[i] = B::dx[i] * g.osx + B::dy[i] * g.osy + B::dz[i] * g.osz;
        if (B::dx[i] == -1 && B::dy[i] == 0 && B::dz[i] == 0) continue;
        bool seen = false;
        for (std::size_t j = 0; j < nb; ++j)
            if (B::dx[j] == B::dx[i] + 1 && B::dy[j] == B::dy[i] && B::dz[j] == B::dz[i]) seen = true;
        if (!seen) extra[nExtra++] = i;
    }

    if (table.empty()) table.push_back(0);
    table.reserve(table.size() + (1u << 16));
    const std::string overflowFunction = TemplateFunctionText<N>("Xelo::CLabelingReconstruct", "SetLabels");
    auto newLabel = [&]() -> std::uint32_t {
        if (counter == c_nMaxLabel)
            throw TELV::CException(TELV_EXLOC0(overflowFunction.c_str()),
                                   TELV::CString("Label number overflow - more than %1 (temporary) labels found.")
                                       .Arg(static_cast<std::int64_t>(c_nMaxLabel)));
        ++counter;
        table.push_back(counter);
        return counter;
    };

    const unsigned char* const ibase = input.Buffer().Ptr();
    unsigned char* const obase = output.Buffer().Ptr();
    for (std::int64_t z = 0; z < g.Z; ++z)
        for (std::int64_t y = 0; y < g.Y; ++y) {
            const unsigned char* in = ibase + y * g.isy + z * g.isz;
            unsigned char* out = obase + y * g.osy + z * g.osz;
            // Whether every earlier neighbour lies inside along y and z.
            bool rowInside = true;
            for (std::size_t i = 0; i < nb; ++i) {
                const std::int64_t qy = y + B::dy[i], qz = z + B::dz[i];
                if (qy < 0 || qy >= g.Y || qz < 0 || qz >= g.Z) rowInside = false;
            }
            auto label = [&](auto checked, std::int64_t x) {
                const unsigned char* ip = in + x * g.isx;
                auto* op = reinterpret_cast<std::uint32_t*>(out + x * g.osx);
                if (*ip != Phase) {
                    *op = 0;
                    return;
                }
                auto inside = [&](std::size_t i) {
                    if constexpr (!decltype(checked)::value) return true;
                    const std::int64_t qx = x + B::dx[i], qy = y + B::dy[i], qz = z + B::dz[i];
                    return qx >= 0 && qx < g.X && qy >= 0 && qy < g.Y && qz >= 0 && qz < g.Z;
                };
                auto at = [&](std::size_t i) {
                    return *reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(op) +
                                                                  ooff[i]);
                };
                std::uint32_t f = 0;
                if (x > 0 && ip[-g.isx] == Phase) {
                    f = *reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const unsigned char*>(op) - g.osx);
                    for (std::size_t k = 0; k < nExtra; ++k) {
                        const std::size_t i = extra[k];
                        if (!inside(i)) continue;
                        const std::uint32_t o = at(i);
                        if (o != 0 && o != f) Join(table.data(), f, o);
                    }
                } else {
                    for (std::size_t i = 0; i < nb; ++i) {
                        if (!inside(i)) continue;
                        const std::uint32_t o = at(i);
                        if (o == 0) continue;
                        if (f == 0) f = o;
                        else if (o != f) Join(table.data(), f, o);
                    }
                    if (f == 0) f = newLabel();
                }
                *op = f;
                (void)ioff;
            };
            if (!rowInside || g.X < 3) {
                for (std::int64_t x = 0; x < g.X; ++x) label(std::true_type{}, x);
                continue;
            }
            label(std::true_type{}, 0);
            for (std::int64_t x = 1; x < g.X - 1; ++x) label(std::false_type{}, x);
            label(std::true_type{}, g.X - 1);
        }
}

template class CLabelingReconstruct<CNeighborhood3dDiffN6>;
template class CLabelingReconstruct<CNeighborhood3dDiffN14_1>;
template class CLabelingReconstruct<CNeighborhood3dDiffN14_2>;
template class CLabelingReconstruct<CNeighborhood3dDiffN26>;
template class CLabelingReconstruct<CNeighborhood2dDiffN4>;
template class CLabelingReconstruct<CNeighborhood2dDiffN6_1>;
template class CLabelingReconstruct<CNeighborhood2dDiffN6_2>;
template class CLabelingReconstruct<CNeighborhood2dDiffN8>;

}  // namespace Xelo
