// The pixel visitors of the sphere granulometry, run through the walk of the
// point-operation engine (algpak_zarnlib/Utils/PointOperationsImpl.h):
//
//   CollectNonZeroDistValues<T>        the distinct non-zero values, ascending
//   CountValues<T>                     pixels per value; postprocess drops the
//                                      four smallest keys on request and takes
//                                      the largest key left (0 when none)
//   CollectPointsByGreyValue<T>        positions of the pixels equal to searchValue
//   CollectPointsByGreyValueBinned<T>  positions and values of the pixels in
//                                      (lowerValue, upperValue]
//   RemoveIfNotIsSame<T>               second pixel := 0 where first != second
//   RemoveIfNotIsSameFromThird<S, T>   third pixel := 0 where first != second
//
// Comparisons are those of IEEE floats: NaN equals nothing, is in no
// interval and counts as non-zero; -0 equals 0. Positions are StPointU16
// records (the granulometry refuses images with an extent above 65536, so
// every coordinate fits).
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <vector>

namespace TELV::Impl {

struct StPointU16 {
    std::uint16_t x;
    std::uint16_t y;
    std::uint16_t z;
};

template <class T>
struct CollectNonZeroDistValues {
    std::set<T> values;
    void preprocess() { values.clear(); }
    void operator()(T value) {
        if (value != T(0)) values.insert(value);
    }
    void postprocess() {}
};

template <class T>
struct CountValues {
    std::map<T, std::uint64_t> counts;
    T maxValue = T(0);
    bool dropSmallest = false;
    void preprocess() {
        counts.clear();
        maxValue = std::numeric_limits<T>::lowest();
    }
    void operator()(T value) { ++counts[value]; }
    void postprocess() {
        for (int i = 0; i < 4 && dropSmallest && !counts.empty(); ++i) counts.erase(counts.begin());
        maxValue = counts.empty() ? T(0) : counts.rbegin()->first;
    }
};

template <class T>
struct CollectPointsByGreyValue {
    std::vector<StPointU16> c;
    T searchValue = T(0);
    void preprocess() { c.clear(); }
    void operator()(T value, std::int64_t x, std::int64_t y, std::int64_t z) {
        if (value == searchValue)
            c.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(z)});
    }
    void postprocess() {}
};

template <class T>
struct CollectPointsByGreyValueBinned {
    std::vector<StPointU16> c;
    std::vector<T> values;
    T lowerValue = T(0);
    T upperValue = T(0);
    void preprocess() {
        c.clear();
        values.clear();
    }
    void operator()(T value, std::int64_t x, std::int64_t y, std::int64_t z) {
        if (lowerValue < value && value <= upperValue) {
            c.push_back({static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(z)});
            values.push_back(value);
        }
    }
    void postprocess() {}
};

template <class T>
struct RemoveIfNotIsSame {
    void preprocess() {}
    void operator()(T first, T& second) const {
        if (!(first == second)) second = T(0);
    }
    void postprocess() {}
};

template <class S, class T>
struct RemoveIfNotIsSameFromThird {
    void preprocess() {}
    void operator()(S& first, S& second, T& third) const {
        if (first != second) third = T(0);
    }
    void postprocess() {}
};

}  // namespace TELV::Impl
