/*
 * Computes the step distance of every pixel of one phase to the nearest pixel outside it, and
 * derives the ultimate sets from these distances. DoTransform checks its images, then hands N26
 * and N8 to the shared core if the output layout allows it; otherwise Pass drives a sweep with the
 * backward half and then one in the opposite direction with the forward half. The second sweep
 * refines the values of the first, so their order is fixed. The ultimate sets are the regional
 * maxima of the distances, and the returned largest distance tells an empty set apart.
 */
#include "Xelo/Algorithm/Geodesic/DiscreteDistanceTransformation.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "korlib2algo/Distance/ChessboardDistanceCore.h"
#include "korlib2image/Image/CImage.h"
#include "Xelo/Algorithm/Geodesic/ExtremaTransformation.h"
#include "Xelo/Utils/PointOperations.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace {

// One raster pass (forward or backward) over the half H: at every pixel of
// the set, the value becomes min(own, 1 + smallest value among the half's
// neighbours inside the image).
// One step of steps after every slice.
template <class H, bool Reverse, class Visit>
void Pass(std::int64_t X, std::int64_t Y, std::int64_t Z, CRunSteps& steps, Visit&& visit) {
    // Reverse runs z, y and x backwards, so that the neighbours of the half in use have been
    // visited before the current pixel. Z slices make Z steps: one before each slice but the
    // first, and one after the loop.
    for (std::int64_t zi = 0; zi < Z; ++zi) {
        if (zi > 0) steps.Step();
        const std::int64_t z = Reverse ? Z - 1 - zi : zi;
        for (std::int64_t yi = 0; yi < Y; ++yi) {
            const std::int64_t y = Reverse ? Y - 1 - yi : yi;
            // The y and z offsets are tested once per row. If they all stay inside, only the first
            // and the last pixel get the bounds test, which relies on x offsets of at most 1.
            // Narrow rows take the fully checked loop; with X = 1 the first and the last visit
            // would hit the same pixel.
            bool rowInside = X >= 3;
            for (std::size_t i = 0; i < H::c_nNeighbors; ++i) {
                const std::int64_t qy = y + H::dy[i], qz = z + H::dz[i];
                if (qy < 0 || qy >= Y || qz < 0 || qz >= Z) rowInside = false;
            }
            if (!rowInside) {
                for (std::int64_t xi = 0; xi < X; ++xi) visit(Reverse ? X - 1 - xi : xi, y, z, std::true_type{});
                continue;
            }
            const std::int64_t first = Reverse ? X - 1 : 0, last = Reverse ? 0 : X - 1;
            // The tag is a type and not a run-time flag, so the bounds test is compiled out of the
            // visits in the inner loop.
            visit(first, y, z, std::true_type{});
            if constexpr (Reverse) {
                for (std::int64_t x = X - 2; x >= 1; --x) visit(x, y, z, std::false_type{});
            } else {
                for (std::int64_t x = 1; x <= X - 2; ++x) visit(x, y, z, std::false_type{});
            }
            visit(last, y, z, std::true_type{});
        }
    }
    steps.Step();
}

template <class N>
constexpr bool c_bChessboard = std::is_same_v<N, CNeighborhood3dDiffN26> || std::is_same_v<N, CNeighborhood2dDiffN8>;

// A step after every slice of rows of a pass (the steps throw once the run
// is cancelled).
struct StSliceHooks {
    CRunSteps& steps;
    std::int64_t rowsPerSlice;
    // The count runs on through both passes of the core: with 4 rows per slice, a step falls after
    // rows 4, 8, 12 and so on.
    std::int64_t rows = 0;
    // The result is true each time; a cancel leaves through the exception of Step.
    bool RowDone() {
        if (++rows % rowsPerSlice == 0) steps.Step();
        return true;
    }
};

// The chessboard distances (N26, N8) by the shared two-pass core, when the
// output's strides are whole pixels (any layout otherwise: padded rows, z
// fastest); false (nothing written) otherwise. maximum: the largest distance.
bool ChessboardTransform(TELV::CImage& output, const TELV::CImage& input, unsigned char phase, int dim,
                         CRunSteps& steps, std::uint16_t& maximum) {
    const auto& s = input.Size();
    const auto& is = input.Stride();
    const auto& os = output.Stride();
    const std::int64_t osy = dim >= 2 ? os.y : 0, osz = dim >= 3 ? os.z : 0;
    // Strides are in bytes and an output pixel takes two, so an odd stride is no whole number of
    // pixels. Empty rows are turned away too, which gives std::max_element below at least one
    // element. No step has been taken yet, so the caller's general passes still have their full
    // number of steps.
    if (os.x % 2 != 0 || osy % 2 != 0 || osz % 2 != 0 || s.x < 1) return false;
    TELV::Algo::Chessboard::StLayout l{};
    l.sx = s.x;
    // Output strides are halved to count 16-bit pixels; the input has one byte per pixel, so its
    // byte strides are used unchanged.
    l.outX = os.x / 2;
    l.inX = is.x;
    l.sy = dim >= 2 ? s.y : 1;
    l.sz = dim >= 3 ? s.z : 1;
    l.outY = osy / 2;
    l.outZ = osz / 2;
    l.inY = dim >= 2 ? is.y : 0;
    l.inZ = dim >= 3 ? is.z : 0;
    auto* out = reinterpret_cast<std::uint16_t*>(output.Buffer().Ptr());
    std::vector<std::uint16_t> row(static_cast<std::size_t>(l.sx));
    StSliceHooks hooks{steps, l.sy};
    TELV::Algo::Chessboard::Forward(out, input.Buffer().Ptr(), phase, l, row.data(), hooks);
    TELV::Algo::Chessboard::Backward(out, l, row.data(), hooks);
    // The maximum is collected in a scan of its own over the finished distances.
    maximum = 0;
    for (std::int64_t z = 0; z < l.sz; ++z)
        for (std::int64_t y = 0; y < l.sy; ++y) {
            const std::uint16_t* o = out + y * l.outY + z * l.outZ;
            if (l.outX == 1)
                maximum = std::max(maximum, *std::max_element(o, o + l.sx));
            else
                for (std::int64_t x = 0; x < l.sx; ++x) maximum = std::max(maximum, o[x * l.outX]);
        }
    return true;
}

}  // namespace

// On the foreground row 0 1 1 1 0 with N4, the first sweep leaves 0 1 2 3 0, the second 0 1 2 1 0,
// and 2 is returned.
template <class N>
std::uint16_t CDiscreteDistanceTransformation<N>::DoTransform(TELV::CImage& output, const TELV::CImage& input,
                                                             bool computeOnForeground, TELV::IProgress* progress) {
    const CException at(Impl::SourceName(__FILE__),
                        TemplateFunctionText<N>("Xelo::CDiscreteDistanceTransformation", "DoTransform"), __LINE__);
    if (output.Type().CppTypeInfo() != typeid(std::uint16_t)) throw at("output image type does not match");
    if (!(input.Type() == TELV::IMAGE_BINARY_FG)) throw at("input image type does not match");
    if (!(output.Size() == input.Size())) throw at("image sizes are not equal");
    const int dim = output.Size().Dim();
    if (dim != c_nDimension)
        throw at("image dimension does not match neighborhood dimension (")(dim)(" vs ")(c_nDimension)(".");

    // Pixels are compared with this exact byte, so one holding any other value counts as outside
    // the set.
    const unsigned char phase = computeOnForeground ? 1 : 0;
    // Two passes of a step per slice.
    CRunSteps steps(progress, 2 * (dim >= 3 ? input.Size().z : 1), "Computing the discrete distances ...",
                    "Xelo::CDiscreteDistanceTransformation::DoTransform");
    // A false result falls through to the general passes, which accept any byte strides.
    if constexpr (c_bChessboard<N>) {
        std::uint16_t maximum = 0;
        if (ChessboardTransform(output, input, phase, dim, steps, maximum)) {
            steps.Finish();
            return maximum;
        }
    }

    using Backward = typename NeighborhoodHalves<N>::Backward;
    using Forward = typename NeighborhoodHalves<N>::Forward;
    const auto& s = input.Size();
    const std::int64_t X = s.x, Y = dim >= 2 ? s.y : 1, Z = dim >= 3 ? s.z : 1;
    const std::int64_t isx = input.Stride().x, isy = dim >= 2 ? input.Stride().y : 0,
                       isz = dim >= 3 ? input.Stride().z : 0;
    const std::int64_t osx = output.Stride().x, osy = dim >= 2 ? output.Stride().y : 0,
                       osz = dim >= 3 ? output.Stride().z : 0;
    const unsigned char* ibase = input.Buffer().Ptr();
    unsigned char* obase = output.Buffer().Ptr();
    auto out = [&](std::int64_t x, std::int64_t y, std::int64_t z) -> std::uint16_t& {
        return *reinterpret_cast<std::uint16_t*>(obase + x * osx + y * osy + z * osz);
    };

    // Byte offsets from an output pixel to its neighbours, worked out once so that the sweeps only
    // add them to the pixel's address.
    std::int64_t boff[Backward::c_nNeighbors], foff[Forward::c_nNeighbors];
    for (std::size_t i = 0; i < Backward::c_nNeighbors; ++i)
        boff[i] = Backward::dx[i] * osx + Backward::dy[i] * osy + Backward::dz[i] * osz;
    for (std::size_t i = 0; i < Forward::c_nNeighbors; ++i)
        foff[i] = Forward::dx[i] * osx + Forward::dy[i] * osy + Forward::dz[i] * osz;

    Pass<Backward, false>(X, Y, Z, steps, [&](std::int64_t x, std::int64_t y, std::int64_t z, auto checked) {
        std::uint16_t& o = out(x, y, z);
        // Pixels outside the set are written without looking at the output, and the neighbours
        // read below were written earlier in this sweep. The previous contents of the output
        // therefore have no influence.
        if (ibase[x * isx + y * isy + z * isz] != phase) {
            o = 0;
            return;
        }
        // Starting at the cap makes overflow impossible: m < v means that m + 1 is at most v. The
        // foreground row 1 1 0 stays 65533 65533 0 in this sweep, and the second turns it into 2 1
        // 0.
        std::uint16_t v = c_nUnreached;
        for (std::size_t i = 0; i < Backward::c_nNeighbors; ++i) {
            if constexpr (decltype(checked)::value) {
                const std::int64_t qx = x + Backward::dx[i], qy = y + Backward::dy[i], qz = z + Backward::dz[i];
                if (qx < 0 || qx >= X || qy < 0 || qy >= Y || qz < 0 || qz >= Z) continue;
            }
            const std::uint16_t m = *reinterpret_cast<const std::uint16_t*>(reinterpret_cast<unsigned char*>(&o) + boff[i]);
            if (m < v) v = static_cast<std::uint16_t>(m + 1);
        }
        o = v;
    });
    std::uint16_t maximum = 0;
    Pass<Forward, true>(X, Y, Z, steps, [&](std::int64_t x, std::int64_t y, std::int64_t z, auto checked) {
        std::uint16_t& o = out(x, y, z);
        // Every pixel of the set holds at least 1 after the first sweep, so 0 identifies the
        // outside and the input is not needed again.
        if (o == 0) return;
        std::uint16_t v = o;
        for (std::size_t i = 0; i < Forward::c_nNeighbors; ++i) {
            if constexpr (decltype(checked)::value) {
                const std::int64_t qx = x + Forward::dx[i], qy = y + Forward::dy[i], qz = z + Forward::dz[i];
                if (qx < 0 || qx >= X || qy < 0 || qy >= Y || qz < 0 || qz >= Z) continue;
            }
            const std::uint16_t l = *reinterpret_cast<const std::uint16_t*>(reinterpret_cast<unsigned char*>(&o) + foff[i]);
            if (l < v) v = static_cast<std::uint16_t>(l + 1);
        }
        o = v;
        // A value is final once this sweep has passed it, so the maximum can be taken along the
        // way.
        if (v > maximum) maximum = v;
    });
    steps.Finish();
    return maximum;
}

namespace {

// The regional maxima of the distances of a measured set; an empty set (all
// distances 0, which as a constant image would be one regional maximum) has
// none.
template <class N>
void RegionalMaximaOfTheSet(TELV::CImage& output, const TELV::CImage& distances, std::uint16_t maximum,
                            TELV::IProgress* progress) {
    // Called for an empty set as well, since it checks the output's size and type before the bytes
    // are overwritten with 0. A set that fills the image also has constant distances, but its
    // maximum is 65533, so it stays marked throughout.
    CRegionalExtrema<N>::template GetRegionalMaxima<std::uint16_t>(output, distances, progress);
    if (maximum == 0) CPointOperations::Initialize<std::uint8_t>(output, std::uint8_t(0));
}

}  // namespace

template <class N>
void CDiscreteDistanceTransformation<N>::UltimateErodedSet(TELV::CImage& output, const TELV::CImage& input,
                                                           TELV::IProgress* progress) {
    TELV::CImage distances(TELV::IMAGE_GREY_16, input.Size());
    // The transform is an argument of the call, so it has filled distances before the helper reads
    // them. The output itself is examined only after that.
    RegionalMaximaOfTheSet<N>(output, distances, DoTransform(distances, input, true, progress), progress);
}

template <class N>
void CDiscreteDistanceTransformation<N>::UltimateDilatedSet(TELV::CImage& output, const TELV::CImage& input,
                                                            TELV::IProgress* progress) {
    TELV::CImage distances(TELV::IMAGE_GREY_16, input.Size());
    // Measures the pixels whose byte is 0; the rest is the same as for the eroded set.
    RegionalMaximaOfTheSet<N>(output, distances, DoTransform(distances, input, false, progress), progress);
}

// The member definitions are in this source, so a further neighbourhood needs a line here to link.
template class CDiscreteDistanceTransformation<CNeighborhood3dDiffN6>;
template class CDiscreteDistanceTransformation<CNeighborhood3dDiffN14_1>;
template class CDiscreteDistanceTransformation<CNeighborhood3dDiffN14_2>;
template class CDiscreteDistanceTransformation<CNeighborhood3dDiffN26>;
template class CDiscreteDistanceTransformation<CNeighborhood2dDiffN4>;
template class CDiscreteDistanceTransformation<CNeighborhood2dDiffN6_1>;
template class CDiscreteDistanceTransformation<CNeighborhood2dDiffN6_2>;
template class CDiscreteDistanceTransformation<CNeighborhood2dDiffN8>;

}  // namespace Xelo
