// How the grey values of two images of equal size relate, position by
// position: one walk of the point-operation engine with a visitor that
// tallies the pairs.
//
//   zarn::COperationAnalyzeRelation<float, unsigned short> relation;
//   TELV::CPointOperations ops;
//   zarn::AnalyzeRelation(a, b, relation, ops.Progress());   // a float, b 16-bit
//   if (relation.m_bGreaterEqual) ...
//
// T1 and T2 are float, unsigned int, unsigned short or unsigned char (the
// 16 pairs are compiled in RelationAnalysis.cpp). A float value may be NaN:
// a pair with both values NaN counts as equal (only m_nEqual), a pair with
// one NaN only in m_nOneNan; each NaN also counts in m_nNanA or m_nNanB.
// Other pairs count in each relation that holds (a > b also counts as
// a >= b, a == b as a <= b and a >= b). With a float and an integer the
// comparison is made in single precision (the integer converted to float),
// with two integers exactly; the absolute difference of an unequal pair is
// taken in double from the values as they are, and m_dMinDiff and m_dMaxDiff
// keep the smallest and largest. The tallies are 64-bit, so that volumes of
// more than 2^32 voxels keep correct flags.
//
// After the walk (also a cancelled one, over the pairs seen): each flag says
// that its relation holds at every visited position, m_bNoRelation that none
// of the five holds, and m_dMinDiff is 0 when all pairs are equal.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "korlib2core/PluginSdk/IProgress.h"

namespace TELV {
class CImage;
}

namespace zarn {

template <class T1, class T2>
struct COperationAnalyzeRelation {
    static_assert(std::is_same_v<T1, float> || std::is_same_v<T1, unsigned int> ||
                  std::is_same_v<T1, unsigned short> || std::is_same_v<T1, unsigned char>);
    static_assert(std::is_same_v<T2, float> || std::is_same_v<T2, unsigned int> ||
                  std::is_same_v<T2, unsigned short> || std::is_same_v<T2, unsigned char>);
    static constexpr bool c_floatA = std::is_floating_point_v<T1>;
    static constexpr bool c_floatB = std::is_floating_point_v<T2>;
    // Single precision as soon as one side is float, else exact integers.
    using Compare = std::conditional_t<c_floatA || c_floatB, float, std::uint64_t>;

    std::uint64_t m_nPairs = 0;
    std::uint64_t m_nGreater = 0;
    std::uint64_t m_nEqual = 0;
    std::uint64_t m_nLower = 0;
    std::uint64_t m_nLowerEqual = 0;
    std::uint64_t m_nGreaterEqual = 0;
    std::uint64_t m_nOneNan = 0;
    std::uint64_t m_nNanA = 0;
    std::uint64_t m_nNanB = 0;
    double m_dMinDiff = std::numeric_limits<double>::max();
    double m_dMaxDiff = 0;
    bool m_bGreater = false;
    bool m_bEqual = false;
    bool m_bLower = false;
    bool m_bLowerEqual = false;
    bool m_bGreaterEqual = false;
    bool m_bNoRelation = false;

    void preprocess() {
        m_nPairs = m_nGreater = m_nEqual = m_nLower = m_nLowerEqual = m_nGreaterEqual = 0;
        m_nOneNan = m_nNanA = m_nNanB = 0;
        m_dMinDiff = std::numeric_limits<double>::max();
        m_dMaxDiff = 0;
    }

    void operator()(T1 a, T2 b) {
        ++m_nPairs;
        if constexpr (c_floatA || c_floatB) {
            const bool nanA = c_floatA && std::isnan(static_cast<double>(a));
            const bool nanB = c_floatB && std::isnan(static_cast<double>(b));
            if (nanA || nanB) [[unlikely]] {
                m_nNanA += nanA;
                m_nNanB += nanB;
                if (nanA && nanB)
                    ++m_nEqual;
                else
                    ++m_nOneNan;
                return;
            }
        }
        const Compare ca = static_cast<Compare>(a);
        const Compare cb = static_cast<Compare>(b);
        const bool greater = ca > cb;
        const bool equal = ca == cb;
        const bool lower = ca < cb;
        m_nGreater += greater;
        m_nEqual += equal;
        m_nLower += lower;
        m_nGreaterEqual += greater | equal;
        m_nLowerEqual += lower | equal;
        // Without a difference (equal pairs) neither extreme may move.
        const double da = static_cast<double>(a), db = static_cast<double>(b);
        const double d = greater ? da - db : db - da;
        const double forMax = equal ? 0.0 : d;
        const double forMin = equal ? std::numeric_limits<double>::max() : d;
        if (forMax > m_dMaxDiff) m_dMaxDiff = forMax;
        if (forMin < m_dMinDiff) m_dMinDiff = forMin;
    }

    void postprocess() {
        m_bLower = m_nLower == m_nPairs;
        m_bLowerEqual = m_nLowerEqual == m_nPairs;
        m_bEqual = m_nEqual == m_nPairs;
        m_bGreaterEqual = m_nGreaterEqual == m_nPairs;
        m_bGreater = m_nGreater == m_nPairs;
        m_bNoRelation = !(m_bLower || m_bLowerEqual || m_bEqual || m_bGreaterEqual || m_bGreater);
        if (m_bEqual) m_dMinDiff = 0;
    }
};

// The engine's two-image walk with a as the first and b as the second image
// (read-only): refusals of the engine ("first image", "second image") before
// the visitor is touched; true unless the progress sink cancelled the walk.
template <class T1, class T2>
bool AnalyzeRelation(const TELV::CImage& a, const TELV::CImage& b, COperationAnalyzeRelation<T1, T2>& relation,
                     TELV::IProgress& progress);

}  // namespace zarn
