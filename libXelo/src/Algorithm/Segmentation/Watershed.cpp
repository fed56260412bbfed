#include "Xelo/Algorithm/Segmentation/Watershed.h"

#include <cstdint>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "korlib2image/Image/CImage.h"
#include "Xelo/Utils/PointOperations.h"

namespace Xelo {

template <class N>
bool CWatershed<N>::Interior(const Pos& p) const {
    if (p.x <= 0 || p.x >= m_nLastX || p.y <= 0 || p.y >= m_nLastY) return false;
    if constexpr (c_nDimension == 3) return p.z > 0 && p.z < m_nLastZ;
    return true;
}

template <class N>
template <class F>
void CWatershed<N>::ForNeighbors(const Pos& p, F&& f) const {
    unsigned char* const at = m_pLabels + p.x * m_nStrideX + p.y * m_nStrideY + p.z * m_nStrideZ;
    if (Interior(p)) {
        for (std::size_t i = 0; i < N::c_nNeighbors; ++i) {
            if (!f(*reinterpret_cast<std::uint32_t*>(at + m_Offsets[i]),
                   Pos{static_cast<std::int16_t>(p.x + N::dx[i]), static_cast<std::int16_t>(p.y + N::dy[i]),
                       static_cast<std::int16_t>(p.z + N::dz[i])}))
                return;
        }
        return;
    }
    for (std::size_t i = 0; i < N::c_nNeighbors; ++i) {
        const int qx = p.x + N::dx[i], qy = p.y + N::dy[i], qz = p.z + N::dz[i];
        if (qx < 0 || qx > m_nLastX || qy < 0 || qy > m_nLastY || qz < 0 || qz > m_nLastZ) continue;
        if (!f(*reinterpret_cast<std::uint32_t*>(at + m_Offsets[i]),
               Pos{static_cast<std::int16_t>(qx), static_cast<std::int16_t>(qy), static_cast<std::int16_t>(qz)}))
            return;
    }
}

template <class N>
template <class T>
void CWatershed<N>::SortVoxelsByGreyValue(const TELV::CImage& input, std::vector<Pos>& voxels,
                                          std::vector<std::uint64_t>& levelStart) {
    constexpr std::size_t B = std::size_t(1) << (8 * sizeof(T));
    if (input.Type().CppTypeInfo() != typeid(T) || input.Type().IsInterleaved())
        throw XELO_EXCEPTION("Xelo::CPointOperations::Analyse")("image type '%s' does not match",
                                                                input.Type().ToString());
    const int dim = input.Size().Dim();
    const std::int64_t sx = input.Stride().x, sy = dim >= 2 ? input.Stride().y : 0, sz = dim >= 3 ? input.Stride().z : 0;
    const unsigned char* base = input.Buffer().Ptr();
    const std::int64_t X = m_nExtentX, Y = m_nExtentY, Z = m_nExtentZ;
    std::vector<std::uint64_t> count(B + 1, 0);
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* row = base + y * sy + z * sz;
            for (std::int64_t x = 0; x < X; ++x) ++count[*reinterpret_cast<const T*>(row + x * sx)];
        }
    levelStart.assign(B + 1, 0);
    for (std::size_t g = 0; g < B; ++g) levelStart[g + 1] = levelStart[g] + count[g];
    voxels.resize(levelStart[B]);
    std::vector<std::uint64_t> fill(levelStart.begin(), levelStart.end() - 1);
    for (std::int64_t z = 0; z < Z; ++z)
        for (std::int64_t y = 0; y < Y; ++y) {
            const unsigned char* row = base + y * sy + z * sz;
            for (std::int64_t x = 0; x < X; ++x)
                voxels[fill[*reinterpret_cast<const T*>(row + x * sx)]++] =
                    Pos{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::int16_t>(z)};
        }
}

template <class N>
bool CWatershed<N>::HasLabelOrWatershedNeighbor(const Pos& p) const {
    bool found = false;
    ForNeighbors(p, [&](std::uint32_t v, const Pos&) {
        if (v < LabelInQueue) {
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

template <class N>
void CWatershed<N>::ProcessQueuedVoxel(const Pos& p) {
    std::uint32_t& lp = Label(p.x, p.y, p.z);
    bool flag = false;  // p became a watershed voxel through a watershed neighbour
    ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
        if (IsLabel(v)) {
            if (lp == LabelInQueue) {
                lp = v;
            } else if (lp == LabelWatershed && flag) {
                lp = v;
            } else if (IsLabel(lp) && lp != v) {
                lp = LabelWatershed;
                flag = false;
            }
        } else if (v == LabelWatershed) {
            if (lp == LabelInQueue) {
                lp = LabelWatershed;
                flag = true;
            }
        } else if (v == LabelMask) {
            v = LabelInQueue;
            m_Queue.push_back(q);
        }
        return true;
    });
}

template <class N>
template <class W>
bool CWatershed<N>::GrowRegion(W& wrapper) {
    const std::uint32_t label = m_nLabelCounter;
    wrapper.init(m_nLevel);
    const Pos seed = m_Queue.front();
    m_Queue.pop_front();
    wrapper.addPoint({seed.x, seed.y, seed.z});
    if (!wrapper.precheck(m_nLevel)) {
        wrapper.reset();
        return false;
    }
    m_Queue.push_back(seed);
    wrapper.init(m_nLevel);
    while (!m_Queue.empty()) {
        const Pos p = m_Queue.front();
        m_Queue.pop_front();
        wrapper.addPoint({p.x, p.y, p.z});
        ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
            if (v == LabelMask) {
                m_Queue.push_back(q);
                v = label;
                wrapper.addPoint({q.x, q.y, q.z});
            }
            return true;
        });
    }
    if (!wrapper.postcheck()) {
        wrapper.reset();
        return false;
    }
    return true;
}

template <class N>
bool CWatershed<N>::GrowRegionFree() {
    const std::uint32_t label = m_nLabelCounter;
    while (!m_Queue.empty()) {
        const Pos p = m_Queue.front();
        m_Queue.pop_front();
        ForNeighbors(p, [&](std::uint32_t& v, const Pos& q) {
            if (v == LabelMask) {
                m_Queue.push_back(q);
                v = label;
            }
            return true;
        });
    }
    return true;
}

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
    for (int a = 0; a < 3; ++a)
        if (static_cast<double>(inExt[a]) >= 32767.0)
            throw CException(file, function, 220)("one image size is too big (max is ")(32767.0)(")");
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
    m_nStrideX = labels.Stride().x;
    m_nStrideY = odim >= 2 ? labels.Stride().y : 0;
    m_nStrideZ = odim >= 3 ? labels.Stride().z : 0;
    m_nLastX = static_cast<std::int16_t>(m_nExtentX - 1);
    m_nLastY = static_cast<std::int16_t>(m_nExtentY - 1);
    m_nLastZ = static_cast<std::int16_t>(m_nExtentZ - 1);
    m_pLabels = labels.Buffer().Ptr();
    for (std::size_t i = 0; i < N::c_nNeighbors; ++i)
        m_Offsets[i] = N::dx[i] * m_nStrideX + N::dy[i] * m_nStrideY + N::dz[i] * m_nStrideZ;
    m_Queue.clear();
    m_nResult = 0;

    CPointOperations::Initialize<std::uint32_t>(labels, LabelInit);
    std::vector<Pos> voxels;
    std::vector<std::uint64_t> levelStart;
    SortVoxelsByGreyValue<T>(input, voxels, levelStart);
    m_nLabelCounter = 0;

    const std::int64_t isx = input.Stride().x, isy = dim >= 2 ? input.Stride().y : 0,
                       isz = dim >= 3 ? input.Stride().z : 0;
    CPreFloodingConstraint<K, T> wrapper(m_pLabels, m_nStrideX, m_nStrideY, m_nStrideZ, input.Buffer().Ptr(), isx,
                                         isy, isz, &constraint);
    const std::size_t B = levelStart.size() - 1;
    for (std::size_t h = 0; h < B; ++h) {
        const std::uint64_t begin = levelStart[h], end = levelStart[h + 1];
        if (begin == end) continue;
        m_nLevel = static_cast<std::uint32_t>(h);
        for (std::uint64_t j = begin; j < end; ++j) {
            const Pos& p = voxels[j];
            std::uint32_t& l = Label(p.x, p.y, p.z);
            if (HasLabelOrWatershedNeighbor(p)) {
                l = LabelInQueue;
                m_Queue.push_back(p);
            } else {
                l = LabelMask;
            }
        }
        while (!m_Queue.empty()) {
            const Pos p = m_Queue.front();
            m_Queue.pop_front();
            m_nCurrentX = p.x;
            m_nCurrentY = p.y;
            m_nCurrentZ = p.z;
            ProcessQueuedVoxel(p);
        }
        for (std::uint64_t j = begin; j < end; ++j) {
            const Pos& p = voxels[j];
            std::uint32_t& l = Label(p.x, p.y, p.z);
            if (l != LabelMask) continue;
            if (m_nLabelCounter == LabelMax)
                throw CException(file, function, __LINE__)("more than %u basins: the label values are exhausted",
                                                           static_cast<unsigned>(LabelMax));
            ++m_nLabelCounter;
            m_Queue.push_back(p);
            l = m_nLabelCounter;
            bool accepted;
            if constexpr (std::is_same_v<K, CNoConstraint>) accepted = GrowRegionFree();
            else accepted = GrowRegion(wrapper);
            if (!accepted) --m_nLabelCounter;
        }
    }
    m_nResult = m_nLabelCounter;
    return m_nResult;
}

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
