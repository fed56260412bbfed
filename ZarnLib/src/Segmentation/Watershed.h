// The watershed segmentation front end and the label states of every
// watershed result.
//
//   TELV::CWatershed ws(labels32, grey, TELV::ENeighborhood::N26);       // seeds found automatically
//   std::uint64_t regions = ws.Labels();
//   TELV::CWatershed seeded(labels32, grey, markers, TELV::ENeighborhood::N6);
//   std::uint64_t largestMarker = seeded.Labels();
//
// The constructors run the whole flooding (WatershedTemplate.h) for one of
// the eight full neighbourhoods (ids 0, 3, 6, 9 in 2-D; 12, 15, 18, 21 in
// 3-D) on an IMAGE_BINARY_FG, GREY_8, 16, 32 or F input, with the
// CNoConstraint policy. Without markers the result holds 0 on watersheds and
// the regions 1, 2, ... in the order their minima are met (lowest level
// first, scan order within a level), and Labels() is their number; with
// markers (8-, 16- or 32-bit, or binary) every marker keeps its value, the
// rest takes the value of the region that reaches it first or 0 where
// regions meet, and Labels() is the largest marker value.
//
// Refusals (CException) before anything is written: "Invalid neighborhood id
// '%1'=>'%2'." (an id outside 0 .. 34, or a valid one that is not among the
// eight), "Dimension of input image ('%1') and neighborhood '%2' ('%3') do not
// match.", "Invalid image type '%1'.", then the flooding's own checks (output
// IMAGE_GREY_32 of the input's size, every extent below 32767, markers).
// The run reports no progress to anybody: its sink is the object's own.
#pragma once

#include <cstdint>

#include "korlib2algo/Watershed/Flooding.h"
#include "ZarnBase/CAlgorithm.h"
#include "ZarnBase/CTriple.h"

namespace TELV {

class IImage;

// The encoding of the 32-bit label image of the flooding and its result
// (0xFFFFFFFF initial, 0xFFFFFFFE masked, 0xFFFFFFFD in queue, 0 watershed,
// 1 .. 0xFFFFFFFC labels).
struct CWatershedInterface {
    static constexpr std::uint32_t c_nInit = Algo::WatershedLabel::Init;
    static constexpr std::uint32_t c_nMasked = Algo::WatershedLabel::Mask;
    static constexpr std::uint32_t c_nInqueue = Algo::WatershedLabel::InQueue;
    static constexpr std::uint32_t c_nWatershed = Algo::WatershedLabel::Watershed;
    static constexpr std::uint32_t c_nMaxLabel = Algo::WatershedLabel::Max;

    static void SetInit(std::uint32_t* p) { *p = c_nInit; }
    static void SetMasked(std::uint32_t* p) { *p = c_nMasked; }
    static void SetInqueue(std::uint32_t* p) { *p = c_nInqueue; }
    static void SetWatershed(std::uint32_t* p) { *p = c_nWatershed; }
    static bool IsMasked(const std::uint32_t* p) { return *p == c_nMasked; }
    static bool IsInqueue(const std::uint32_t* p) { return *p == c_nInqueue; }
    static bool IsWatershed(const std::uint32_t* p) { return *p == c_nWatershed; }
    static bool IsLabeled(const std::uint32_t* p) { return *p >= 1 && *p <= c_nMaxLabel; }
    static bool IsLabeledOrWatershed(const std::uint32_t* p) { return *p <= c_nMaxLabel; }
    CWatershedInterface& operator=(const CWatershedInterface&) { return *this; }
};

// The flooding constraint that never restricts a region.
struct CNoConstraint {
    void init() const {}
    bool precheck(std::uint32_t) const { return true; }
    void addPoint(const CTriple<short>&, std::uint32_t) const {}
    bool postcheck(std::uint32_t) const { return true; }
    CNoConstraint& operator=(const CNoConstraint&) { return *this; }
};

struct CWatershed : public CAlgorithm {
    explicit CWatershed(const char* name = nullptr, const IObject* parent = nullptr);
    CWatershed(IImage& out, const IImage& in, int neighborhood, const char* name = nullptr,
               const IObject* parent = nullptr);
    CWatershed(IImage& out, const IImage& in, const IImage& markers, int neighborhood, const char* name = nullptr,
               const IObject* parent = nullptr);
    ~CWatershed() override;

    std::uint64_t Labels() const { return m_nLabels; }

    // One flooding run over the neighbourhood N and the input type T, free
    // (R = const CNoConstraint) or under the constraint of a parameter record
    // (WatershedTemplate.h), on this object's own progress sink: sets and
    // returns the label count (WatershedImpl.h; the caller compiles it).
    template <class N, class T, class R>
    std::uint32_t Flood(IImage& labels, const IImage& input, const IImage* markers, R& record);

private:
    void Run(IImage& out, const IImage& in, const IImage* markers, int neighborhood);
    template <class N>
    void Segment(IImage& out, const IImage& in, const IImage* markers);

    std::uint64_t m_nLabels = 0;
};

}  // namespace TELV
