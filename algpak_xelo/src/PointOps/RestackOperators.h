// Restacking: the distinct grey values of an image numbered in ascending
// order 0, 1, 2, ... and each pixel replaced by its number (its level).
// Float values are ordered with +0 and -0 as one value and every NaN as one
// value after all numbers (+infinity included), so the order is total and
// every pixel gets a level.
//
//   Xelo::visitors::CLevelCensus<float> census;            // engine form
//   Xelo::CPointOperations::Analyse<float>(image, census);
//   census.Keys();                                          // distinct values, ascending
//   Xelo::visitors::CLevelLookup<std::uint16_t, float> lookup(census.Keys());
//   Xelo::CPointOperations::Transform<std::uint16_t, float>(target, image, lookup);
//
//   std::uint64_t n = Xelo::RestackLevels(image, levels32);  // whole image at once
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace TELV {
class CImage;
}

namespace Xelo {

namespace Impl {
// The strict weak order of the restack: NaN after every number, all NaN equal.
template <class T>
inline bool LevelLess(T a, T b) {
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a)) return false;
        if (std::isnan(b)) return true;
    }
    return a < b;
}
}  // namespace Impl

namespace visitors {

// The distinct values of an image and their pixel counts. 8- and 16-bit
// images are counted in a table; wider ones are collected, then sorted and
// made unique when Keys or Counts is first asked for.
template <class T>
class CLevelCensus {
    static constexpr bool c_table = sizeof(T) <= 2 && !std::is_floating_point_v<T>;

public:
    void Reset() {
        m_values.clear();
        m_keys.clear();
        m_counts.clear();
        m_table.assign(c_table ? std::size_t(std::numeric_limits<T>::max()) + 1 : 0, 0u);
        m_bDone = false;
    }
    void operator()(T v) {
        if constexpr (c_table)
            ++m_table[v];
        else
            m_values.push_back(v);
    }
    const std::vector<T>& Keys() {
        Finish();
        return m_keys;
    }
    const std::vector<std::uint64_t>& Counts() {
        Finish();
        return m_counts;
    }

private:
    void Finish() {
        if (m_bDone) return;
        m_bDone = true;
        if constexpr (c_table) {
            for (std::size_t v = 0; v < m_table.size(); ++v)
                if (m_table[v]) m_keys.push_back(static_cast<T>(v)), m_counts.push_back(m_table[v]);
        } else {
            std::sort(m_values.begin(), m_values.end(), Impl::LevelLess<T>);
            for (std::size_t i = 0; i < m_values.size();) {
                std::size_t j = i + 1;
                while (j < m_values.size() && !Impl::LevelLess(m_values[i], m_values[j])) ++j;
                m_keys.push_back(m_values[i]);
                m_counts.push_back(j - i);
                i = j;
            }
            std::vector<T>().swap(m_values);
        }
    }

    std::vector<T> m_values;
    std::vector<std::uint64_t> m_table;
    std::vector<T> m_keys;
    std::vector<std::uint64_t> m_counts;
    bool m_bDone = false;
};

// Writes the level of each source value (its position among the ascending
// distinct keys), keeping the low bits of levels wider than the target. A
// value that is not among the keys gets the level of the next larger key (the
// number of keys when there is none): the lookup never reads past the keys.
template <class TT, class TS>
class CLevelLookup {
public:
    explicit CLevelLookup(const std::vector<TS>& keys) : m_keys(keys) {}
    void operator()(TT& t, TS v) const {
        t = static_cast<TT>(
            std::lower_bound(m_keys.begin(), m_keys.end(), v, Impl::LevelLess<TS>) - m_keys.begin());
    }

private:
    std::vector<TS> m_keys;
};

}  // namespace visitors

// The levels of the whole source (8-, 16-, 32-bit unsigned or float pixels)
// written into `levels`, a 32-bit image of the same size; returns the number
// of distinct values. Beside the two images, 32-bit and float sources take
// work memory of about an eighth of the source (bit sets of the keys
// present, at least 4 MiB) and two passes over the source per batch of key
// groups; one batch covers most images.
std::uint64_t RestackLevels(const TELV::CImage& source, TELV::CImage& levels);

namespace Impl {
// RestackLevels with batches of at most `groups` key groups (values that
// share the top 16 bits of their key; 0: the default). The same levels for
// every batch size; small ones let tests reach the many-batch path on small
// images.
std::uint64_t RestackLevelsInBatches(const TELV::CImage& source, TELV::CImage& levels, std::uint64_t groups);
}  // namespace Impl

}  // namespace Xelo
