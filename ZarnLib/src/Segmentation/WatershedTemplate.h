// The flooding of the watershed over one neighbourhood offset table N
// (ZarnBase/NeighborhoodTables.h): the hierarchical-queue immersion of
// korlib2algo/Watershed/Flooding.h, which the Xelo watershed shares, with
// the pre-flooding constraints of the watershed tool.
//
//   TELV::CWatershedTemplate<TELV::CNeighborhood3dDiffN26> flood;
//   TELV::CNoConstraint none;                       // or StAreaParameter{limit}, ...
//   std::uint32_t n = flood.DoWatershed<unsigned char>(labels32, grey, nullptr, none, &progress);
//
// The pixels (without seeds all, with seeds those whose seed is 0) are sorted
// into ascending grey levels, scan order within a level: one level per value
// for 8- and 16-bit input, one per distinct value for 32-bit and float input.
// Level by level the pixels next to a region or a watershed are flooded from
// the regions through a first-in first-out queue; without seeds every pixel
// then still unreached opens a new region, which the mode's constraint may
// refuse (its pixels stay masked and join a region of a later level). Result:
// without seeds the number of regions, with seeds the largest seed value.
// The progress sink gets a step per level and is asked for cancellation
// before and after the initial labels, in the sort (before every row of its
// walks and between its passes) and after it, before every level,
// every 65536 pixels a level's flooding visits and after the last level; a
// cancelled run returns 0 with the labels partly flooded.
//
// The parameter record chooses the mode: CNoConstraint (every minimum is a
// region), StAreaParameter (a lake of n pixels is kept when 2n - 1 reaches the
// limit: its first pixel is counted once, every other one twice),
// StHeightParameter (a minimum whose level index is above the limit),
// StDepthParameter (a lake holding a pixel more than limit + 1 levels below
// the lake's level) and StVolumeParameter (a lake whose sum of level
// differences plus one, the first pixel once and the others twice, reaches
// the limit). Levels are level indices (ranks for 32-bit and float input).
//
// Checks, in this order, before anything is written (CException, function
// "TELV::CWatershedTemplate<struct TELV::CNeighborhood3dDiffN6>::DoWatershed"
// with N's own name): the input's dimension against N's, an extent of 32767 or
// more, unequal sizes, the input type (8-, 16-, 32-bit unsigned or float), the
// output type (32-bit), and with seeds their size, their element type, their
// pixel type (function "Init") and a seed value above the largest label.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <vector>

#include "korlib2algo/Watershed/Flooding.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "ZarnBase/CTriple.h"
#include "ZarnSegmentation/Watershed.h"

namespace TELV {

// Parameter records of the constrained modes; the caller sets the limit,
// the flooding keeps its working values in the other fields.
struct StAreaParameter {
    std::uint32_t limit = 0;
    std::uint32_t count = 0;
};
struct StHeightParameter {
    std::uint32_t limit = 0;
};
struct StDepthParameter {
    std::uint32_t limit = 0;
    std::uint32_t level = 0;
    std::uint8_t reached = 0;
};
struct StVolumeParameter {
    double limit = 0.0;
    std::uint32_t level = 0;
    double volume = 0.0;
};

// The pixels of the lake being flooded, so that a refused lake can be given
// back: every listed label becomes masked again.
template <class P>
struct StFloodRegion {
    std::vector<CTriple<short>> m_vRegion;
    std::uint32_t m_nLevel = 0;
    unsigned char* m_pLabels = nullptr;
    std::int64_t m_nStrideX = 0, m_nStrideY = 0, m_nStrideZ = 0;
    P* m_pParameter = nullptr;

    StFloodRegion() = default;
    StFloodRegion(unsigned char* labels, std::int64_t sx, std::int64_t sy, std::int64_t sz, P* parameter)
        : m_pLabels(labels), m_nStrideX(sx), m_nStrideY(sy), m_nStrideZ(sz), m_pParameter(parameter) {}

    void Forget() {
        m_vRegion.clear();
        m_vRegion.shrink_to_fit();
    }
    void ResetToMasked() {
        for (const CTriple<short>& p : m_vRegion)
            *reinterpret_cast<std::uint32_t*>(m_pLabels + p.x * m_nStrideX + p.y * m_nStrideY + p.z * m_nStrideZ) =
                CWatershedInterface::c_nMasked;
        m_vRegion.clear();
    }
};

// The four constraints. addPoint receives a pixel of the lake and v, that
// pixel's own level index; precheck and postcheck the lake's level index.
struct CAreaConstraint : StFloodRegion<StAreaParameter> {
    using StFloodRegion::StFloodRegion;
    static constexpr bool c_bNeedsLevels = false;
    void init() {
        Forget();
        m_pParameter->count = 0;
    }
    void addPoint(const CTriple<short>& p, std::uint32_t) {
        m_vRegion.push_back(p);
        ++m_pParameter->count;
    }
    bool precheck(std::uint32_t) { return true; }
    bool postcheck(std::uint32_t) const { return m_pParameter->count >= m_pParameter->limit; }
};

struct CHeightConstraint : StFloodRegion<StHeightParameter> {
    using StFloodRegion::StFloodRegion;
    static constexpr bool c_bNeedsLevels = false;
    void init() { Forget(); }
    void addPoint(const CTriple<short>& p, std::uint32_t) { m_vRegion.push_back(p); }
    bool precheck(std::uint32_t) const { return m_nLevel > m_pParameter->limit; }
    bool postcheck(std::uint32_t) const { return true; }
};

struct CDepthConstraint : StFloodRegion<StDepthParameter> {
    using StFloodRegion::StFloodRegion;
    static constexpr bool c_bNeedsLevels = true;
    void init() {
        Forget();
        m_pParameter->reached = 0;
    }
    void addPoint(const CTriple<short>& p, std::uint32_t v) {
        m_vRegion.push_back(p);
        if (std::uint32_t(m_pParameter->level - v) > std::uint32_t(m_pParameter->limit + 1)) m_pParameter->reached = 1;
    }
    bool precheck(std::uint32_t) {
        m_pParameter->level = m_nLevel;
        return true;
    }
    bool postcheck(std::uint32_t) const { return m_pParameter->reached != 0; }
};

struct CVolumeConstraint : StFloodRegion<StVolumeParameter> {
    using StFloodRegion::StFloodRegion;
    static constexpr bool c_bNeedsLevels = true;
    void init() {
        Forget();
        m_pParameter->volume = 0.0;
    }
    void addPoint(const CTriple<short>& p, std::uint32_t v) {
        m_vRegion.push_back(p);
        m_pParameter->volume += double(std::uint32_t(m_pParameter->level - v + 1));
    }
    bool precheck(std::uint32_t) {
        m_pParameter->level = m_nLevel;
        return true;
    }
    bool postcheck(std::uint32_t) const { return m_pParameter->volume >= m_pParameter->limit; }
};

// The constraint of a parameter record.
template <class R>
struct StConstraintOf;
template <>
struct StConstraintOf<StAreaParameter> {
    using type = CAreaConstraint;
};
template <>
struct StConstraintOf<StHeightParameter> {
    using type = CHeightConstraint;
};
template <>
struct StConstraintOf<StDepthParameter> {
    using type = CDepthConstraint;
};
template <>
struct StConstraintOf<StVolumeParameter> {
    using type = CVolumeConstraint;
};

template <class N>
class CWatershedTemplate {
public:
    using Pos = Algo::StWatershedPos;

    // T: the input's element type. Without constraint, or with one of the
    // parameter records above (R).
    template <class T>
    std::uint32_t DoWatershed(IImage& labels, const IImage& input, const IImage* seeds, const CNoConstraint& none,
                              IProgress* progress);
    template <class T, class R>
        requires(!std::is_same_v<std::remove_const_t<R>, CNoConstraint>)
    std::uint32_t DoWatershed(IImage& labels, const IImage& input, const IImage* seeds, R& params,
                              IProgress* progress);

    // The pieces of a level, on a label image attached with Attach (the
    // flooding attaches its own): the neighbour test and the queued-pixel
    // step on m_oPos, the free flood of a new region with m_nLabel, and the
    // constrained one, which answers false when the constraint refuses the
    // lake (every pixel it labelled is masked again, or, while a level's new
    // minima are opened, listed for the end of the level).
    void Attach(unsigned char* labels, std::int64_t sx, std::int64_t sy, std::int64_t sz, std::int64_t ex,
                std::int64_t ey, std::int64_t ez);
    bool HasLabeledOrWatershedNeighbor() const { return m_oFlood->HasLabelOrWatershedNeighbor(Current()); }
    void ProcessQueuedPixel() { m_oFlood->ProcessQueued(Current()); }
    bool FloodFromQueue() {
        m_oFlood->GrowFree(m_nLabel);
        return true;
    }
    // stop: as the flooding core's (Flooding.h); a stopped flood answers true
    // with the lake half flooded (the caller's stop() has said so).
    template <class C, class Stop = Algo::StNeverStop>
    bool FloodNewMinimum(C& constraint, Stop&& stop = {});
    Algo::CPosQueue& Queue() { return m_oFlood->Queue(); }

    std::int64_t m_nStrideX = 0, m_nStrideY = 0, m_nStrideZ = 0;
    std::int16_t m_nSizeX = 0, m_nSizeY = 0, m_nSizeZ = 0;
    std::int16_t m_nLastX = 0, m_nLastY = 0, m_nLastZ = 0;
    unsigned char* m_pLabels = nullptr;
    CTriple<short> m_oPos;
    std::uint32_t m_nLabelCount = 0;
    std::uint32_t m_nLabel = 0;
    std::uint32_t m_nLevel = 0;

private:
    // C: void for the free flood, else the constraint over params.
    template <class T, class C, class R>
    std::uint32_t Run(IImage& labels, const IImage& input, const IImage* seeds, R* params, IProgress* progress);
    Pos Current() const { return Pos{m_oPos.x, m_oPos.y, m_oPos.z}; }
    std::uint32_t LevelOf(const Pos& p) const {
        return m_vLevels[std::size_t(p.x) + std::size_t(m_nSizeX) * (std::size_t(p.y) + std::size_t(m_nSizeY) * std::size_t(p.z))];
    }

    std::optional<Algo::CWatershedFlooding<N>> m_oFlood;  // holds the first-in first-out queue
    std::vector<std::uint32_t> m_vLevels;                  // level index per pixel (depth and volume only)
    std::vector<CTriple<short>>* m_pRefused = nullptr;     // lakes refused in the current level
};

}  // namespace TELV
