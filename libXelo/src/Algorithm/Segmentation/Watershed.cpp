/*
 * Floods a grey-value image from the lowest level to the highest and writes basin numbers and
 * watershed values into a 32-bit label image. DoWatershed drives the run: it checks both images,
 * presets the labels, has SortVoxelsByGreyValue list the positions by level, then marks, drains
 * and searches level after level through the flooding core. With a constraint, GrowRegion grows a
 * new region and decides whether it stays. The extents, the current level, the label counter and
 * the refused voxels are members shared by these methods, so one object can serve one run at a
 * time.
 */
#include "Xelo/Algorithm/Segmentation/Watershed.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

// Counting sort in two passes over the image: the first counts the grey values, the second places
// the positions. Afterwards the voxels of grey value g are voxels[levelStart[g]] up to, but not
// including, voxels[levelStart[g + 1]]. For a row with the values 2, 0, 2, levelStart begins 0, 1,
// 1, 3 and the list holds x = 1, 0, 2. The extents must already be set in the members.
template <class N>
template <class T>
void CWatershed<N>::SortVoxelsByGreyValue(const TELV::CImage& input, std::vector<Pos>& voxels,
                                          std::vector<std::uint64_t>& levelStart, CRunSteps& steps) {
    constexpr std::size_t B = std::size_t(1) << (8 * sizeof(T));
    // DoWatershed accepts 8-bit and 16-bit input whatever T is; this check ties T to the real
    // element type before pixels are read through a T pointer.
    if (input.Type().CppTypeInfo() != typeid(T) || input.Type().IsInterleaved())
        throw XELO_EXCEPTION("Xelo::CPointOperations::Analyse")("image type '%s' does not match",
                                                                input.Type().ToString());
    const int dim = input.Size().Dim();
    // A missing axis has extent 1 and stride 0, so the same three loops serve 2-D and 3-D images.
    const std::int64_t sx = input.Stride().x, sy = dim >= 2 ? input.Stride().y : 0, sz = dim >= 3 ? input.Stride().z : 0;
    const unsigned char* base = input.Buffer().Ptr();
    const std::int64_t X = m_nExtentX, Y = m_nExtentY, Z = m_nExtentZ;
    std::vector<std::uint64_t> count(B + 1, 0);
    for (std::int64_t z = 0; z < Z; ++z) {
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* row = base + y * sy + z * sz;
            for (std::int64_t x = 0; x < X; ++x) ++count[*reinterpret_cast<const T*>(row + x * sx)];
        }
        steps.Step();
    }
    levelStart.assign(B + 1, 0);
    for (std::size_t g = 0; g < B; ++g) levelStart[g + 1] = levelStart[g] + count[g];
    voxels.resize(levelStart[B]);
    // A write cursor per grey value, starting at that level's first slot. It is a copy because the
    // caller still needs levelStart unchanged as the level bounds.
    std::vector<std::uint64_t> fill(levelStart.begin(), levelStart.end() - 1);
    for (std::int64_t z = 0; z < Z; ++z) {
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* row = base + y * sy + z * sz;
            for (std::int64_t x = 0; x < X; ++x)
                voxels[fill[*reinterpret_cast<const T*>(row + x * sx)]++] =
                    Pos{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
        }
        steps.Step();
    }
}

// Grows one region from the seed that the caller has labelled and queued, and returns whether the
// constraint accepts it. The queue must hold nothing but that seed, since everything in it is
// grown under the current label. On false the caller takes the label number back.
template <class N>
template <class W, class Stop>
bool CWatershed<N>::GrowRegion(Flooding& flood, W& wrapper, Stop& stop) {
    TELV::Algo::CPosQueue& queue = flood.Queue();
    const std::uint32_t label = m_nLabelCounter;
    wrapper.init(m_nLevel);
    const Pos seed = queue.take();
    wrapper.addPoint({seed.x, seed.y, seed.z});
    // A refusal here costs one voxel: the seed is already off the queue, and reset turns its label
    // back into LabelMask. With CHeightConstraint and n = 10, levels 0 to 10 end here and level 11
    // goes on.
    if (!wrapper.precheck(m_nLevel)) {
        wrapper.reset();
        return false;
    }
    queue.push_back(seed);
    // Starts the count afresh, because the seed is handed over again when the queue reaches it.
    // Whatever the first addPoint left in the constraint is dropped, while the reference level
    // that precheck stored in CDepthConstraint survives, as its init does not touch it.
    wrapper.init(m_nLevel);
    flood.ForQueued(stop, [&](const Pos& p) {
        wrapper.addPoint({p.x, p.y, p.z});
        flood.ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
            // The label is written as soon as a voxel is queued, so a second neighbour no longer
            // sees LabelMask and cannot queue it again. A region of three voxels gives 1 + 2 * 2 =
            // 5 additions, so an area limit of 5 accepts it and 6 refuses it.
            if (v == LabelMask) {
                queue.push_back(q);
                v = label;
                wrapper.addPoint({q.x, q.y, q.z});
            }
            return true;
        });
        return true;
    });
    if (!wrapper.postcheck()) {
        // The region keeps its tentative label until the level's search for
        // new minima is done, so that its other voxels do not grow it again
        // (the same voxels, the same refusal, once per voxel otherwise).
        for (const auto& q : wrapper.m_Points) m_Refused.push_back(Pos{q.x, q.y, q.z});
        // Emptied by hand rather than with reset, which would write LabelMask at once.
        wrapper.m_Points.clear();
        return false;
    }
    return true;
}

// Runs the whole transform. m_nResult is zeroed before the labels are touched and set again at the
// very end, so a run that ends in an exception after that point leaves 0.
template <class N>
template <class T, class K>
std::uint32_t CWatershed<N>::DoWatershed(TELV::CImage& labels, const TELV::CImage& input, K& constraint) {
    const std::string function = TemplateFunctionText<N>("Xelo::CWatershed", "DoWatershed");
    const std::string file = Impl::SourceName(__FILE__);
    const auto& in = input.Size();
    const auto& out = labels.Size();
    const int dim = in.Dim();
    if (dim != c_nDimension)
        throw CException(file, function, 213)("image dimension of input image and neighborhood does not match ")("(")(
            static_cast<unsigned long long>(dim))(" vs ")(c_nDimension)(").");
    const std::int64_t inExt[3] = {in.x, dim >= 2 ? std::int64_t(in.y) : 1, dim >= 3 ? std::int64_t(in.z) : 1};
    const int odim = out.Dim();
    const std::int64_t outExt[3] = {out.x, odim >= 2 ? std::int64_t(out.y) : 1, odim >= 3 ? std::int64_t(out.z) : 1};
    // Positions are stored as signed 16-bit values. The largest extent admitted is 32766 with
    // 32765 as its last coordinate, so a neighbour one step further still fits, and the casts to
    // the extent members below lose nothing.
    for (int a = 0; a < 3; ++a)
        if (static_cast<double>(inExt[a]) >= 32767.0)
            throw CException(file, function, 220)("one image size is too big (max is ")(32767.0)(")");
    // Extents are compared with missing axes taken as 1; a 2-D input may therefore go with a 3-D
    // label image of one slice.
    for (int a = 0; a < 3; ++a)
        if (inExt[a] != outExt[a]) throw CException(file, function, 223)("image sizes are not equal");
    const std::type_info& element = input.Type().CppTypeInfo();
    if (element != typeid(std::uint8_t) && element != typeid(std::uint16_t))
        throw CException(file, function, 228)("input image type does not match");
    if (labels.Type().CppTypeInfo() != typeid(std::uint32_t))
        throw CException(file, function, 231)("output image type does not match");

    m_nExtentX = static_cast<std::int16_t>(outExt[0]);
    m_nExtentY = static_cast<std::int16_t>(outExt[1]);
    m_nExtentZ = static_cast<std::int16_t>(outExt[2]);
    const std::int64_t lsx = labels.Stride().x, lsy = odim >= 2 ? labels.Stride().y : 0,
                       lsz = odim >= 3 ? labels.Stride().z : 0;
    unsigned char* const labelPtr = labels.Buffer().Ptr();
    Flooding flood(labelPtr, lsx, lsy, lsz, outExt[0], outExt[1], outExt[2]);
    m_nResult = 0;
    // A run that was cancelled within a level can leave entries here, and they are positions in
    // another run's image.
    m_Refused.clear();

    // Steps: a slice of the initialisation and of each sorting pass, and one
    // per c_nFloodUnit units of the flooding, which counts three units for
    // each voxel of a level (its marking, its growth or drain, its turn in
    // the search for new minima). The flooding's sink is asked at the end of
    // every level that holds voxels and every 65536 voxels that a level's
    // steps visit (Flooding.h); within a level the position follows the
    // visits, up to the level's three units per voxel (the voxels of a
    // region refused at an earlier level are grown again with the region
    // that takes them), and jumps to the level's end with it.
    const std::uint64_t voxels = static_cast<std::uint64_t>(outExt[0] * outExt[1] * outExt[2]);
    // Integer division drops the remainder: 100 x 100 x 100 voxels make 3000000 units and 45
    // steps, which with 3 * 100 slice steps gives 345 in total.
    const std::uint64_t floodSteps = 3 * voxels / c_nFloodUnit;
    CRunSteps steps(m_pProgress, 3 * outExt[2] + static_cast<std::int64_t>(floodSteps), "Watershed ...",
                    function.c_str());
    for (std::int64_t z = 0; z < outExt[2]; ++z) {
        for (std::int64_t y = 0; y < outExt[1]; ++y)
            for (std::int64_t x = 0; x < outExt[0]; ++x)
                *reinterpret_cast<std::uint32_t*>(labelPtr + x * lsx + y * lsy + z * lsz) = LabelInit;
        steps.Step();
    }
    std::vector<Pos> voxelList;
    std::vector<std::uint64_t> levelStart;
    SortVoxelsByGreyValue<T>(input, voxelList, levelStart, steps);
    m_nLabelCounter = 0;

    const std::int64_t isx = input.Stride().x, isy = dim >= 2 ? input.Stride().y : 0,
                       isz = dim >= 3 ? input.Stride().z : 0;
    CPreFloodingConstraint<K, T> wrapper(labelPtr, lsx, lsy, lsz, input.Buffer().Ptr(), isx, isy, isz, &constraint);
    const auto at = [&](std::uint64_t j) -> const Pos& { return voxelList[j]; };
    std::uint64_t reported = 0;  // flooding steps reported
    // Reports the flooding's position (in units), then asks the sink (a
    // cancel throws here).
    const auto advance = [&](std::uint64_t position) {
        // The position is turned into whole steps and just the difference is reported. At position
        // 200000 three steps are due; if one was reported before, Step gets 2. A position that
        // brings no new step still asks the sink, through Check.
        const std::uint64_t due = std::min(position / c_nFloodUnit, floodSteps);
        if (due > reported) {
            const std::uint64_t n = due - reported;
            reported = due;
            steps.Step(static_cast<int>(n));
        } else {
            steps.Check();
        }
    };
    std::uint64_t levelBegin = 0, levelUnits = 0, levelVisits = 0;
    // Handed to the flooding core as its stop question. It answers false because a cancel leaves
    // through the exception from advance. The visits are capped since regrown voxels can exceed
    // three visits per voxel: a level of 500 voxels that begins at index 1000 stays between 3000
    // and 4500.
    const auto stop = [&] {
        advance(3 * levelBegin + std::min(flood.Visited() - levelVisits, levelUnits));
        return false;
    };
    const std::size_t B = levelStart.size() - 1;
    for (std::size_t h = 0; h < B; ++h) {
        const std::uint64_t begin = levelStart[h], end = levelStart[h + 1];
        if (begin == end) continue;
        m_nLevel = static_cast<std::uint32_t>(h);
        levelBegin = begin;
        levelUnits = 3 * (end - begin);
        levelVisits = flood.Visited();
        // Existing basins must spread through the level before the search below; otherwise voxels
        // they can reach would start basins of their own.
        flood.MarkLevel(begin, end, at, stop);
        flood.DrainQueue(stop);
        // The search for new minima: the flooding's walk over the level
        // (ForRange) as a plain loop over its blocks, the body in place.
        for (std::uint64_t j = begin; j < end;) {
            for (const std::uint64_t last = flood.template Block<decltype(stop)>(j, end); j < last; ++j) {
                const Pos& p = voxelList[j];
                std::uint32_t& l = flood.Label(p);
                // Skips voxels that a basin, a watershed or a region grown earlier in this loop
                // has taken, including refused regions with their tentative label.
                if (l != LabelMask) continue;
                // Tested before the increment, so the counter cannot run into the reserved values
                // just above LabelMax.
                if (m_nLabelCounter == LabelMax)
                    throw CException(file, function, __LINE__)("more than %u basins: the label values are exhausted",
                                                               static_cast<unsigned>(LabelMax));
                ++m_nLabelCounter;
                flood.Queue().push_back(p);
                // The seed needs its label before the growth, or its neighbours would find
                // LabelMask there and queue it a second time.
                l = m_nLabelCounter;
                bool accepted = true;
                // Without a constraint no voxel list is needed, as no region has to be undone.
                if constexpr (std::is_same_v<K, CNoConstraint>) flood.GrowFree(m_nLabelCounter, stop);
                else accepted = GrowRegion(flood, wrapper, stop);
                // The number is reused, which keeps the basins consecutive: after 4 basins a
                // refused region holds 5 and the next one gets 5 too. The two do not mix, because
                // growth takes LabelMask voxels alone and the refused ones are restored from their
                // list.
                if (!accepted) --m_nLabelCounter;
            }
            if (flood.Asked(stop)) break;
        }
        // Has to happen before the next level is marked, where a tentative label would pass for a
        // real basin. Voxels listed twice are simply written twice.
        for (const Pos& q : m_Refused) flood.Label(q) = LabelMask;
        m_Refused.clear();
        advance(3 * end);
    }
    steps.Finish();
    m_nResult = m_nLabelCounter;
    return m_nResult;
}

// The template bodies live in this source file while the header declares the instances extern, so
// a new neighbourhood, input type or constraint must be added in both places or its callers fail
// to link.
#define XELO_WATERSHED_INSTANCE_K(N, T)                                                                       \
    template std::uint32_t CWatershed<N>::DoWatershed<T, CNoConstraint>(TELV::CImage&, const TELV::CImage&,   \
                                                                        CNoConstraint&);                      \
    template std::uint32_t CWatershed<N>::DoWatershed<T, CAreaConstraint>(TELV::CImage&, const TELV::CImage&, \
                                                                          CAreaConstraint&);                  \
    template std::uint32_t CWatershed<N>::DoWatershed<T, CHeightConstraint>(TELV::CImage&,                    \
                                                                            const TELV::CImage&,              \
                                                                            CHeightConstraint&);              \
    template std::uint32_t CWatershed<N>::DoWatershed<T, CDepthConstraint>(TELV::CImage&, const TELV::CImage&, \
                                                                           CDepthConstraint&);
#define XELO_WATERSHED_INSTANCE(N) XELO_WATERSHED_INSTANCE_K(N, std::uint8_t) XELO_WATERSHED_INSTANCE_K(N, std::uint16_t)
XELO_WATERSHED_INSTANCE(CNeighborhood3dDiffN6)
XELO_WATERSHED_INSTANCE(CNeighborhood3dDiffN14_1)
XELO_WATERSHED_INSTANCE(CNeighborhood3dDiffN14_2)
XELO_WATERSHED_INSTANCE(CNeighborhood3dDiffN26)
XELO_WATERSHED_INSTANCE(CNeighborhood2dDiffN4)
XELO_WATERSHED_INSTANCE(CNeighborhood2dDiffN6_1)
XELO_WATERSHED_INSTANCE(CNeighborhood2dDiffN6_2)
XELO_WATERSHED_INSTANCE(CNeighborhood2dDiffN8)

}  // namespace Xelo
