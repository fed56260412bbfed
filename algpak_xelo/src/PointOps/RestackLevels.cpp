#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "algpak_xelo/PointOps/RestackOperators.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/PixelDispatch.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/PointOperationsImpl.h"

namespace Xelo {

namespace {

// An unsigned key in the restack order: floats by their bits, made
// monotonic, -0 as +0 and every NaN as the largest key.
inline std::uint32_t Key(std::uint32_t v) { return v; }
inline std::uint32_t Key(float v) {
    if (std::isnan(v)) return 0xFFFFFFFFu;
    if (v == 0.0f) v = 0.0f;
    const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

template <class T>
bool IsContiguous(const TELV::CImage& image) {
    const auto& s = image.Size();
    const auto& st = image.Stride();
    std::int64_t expect = sizeof(T);
    for (std::uint64_t d = 0; d < s.Dim(); ++d) {
        if (s[int(d)] > 1 && st[int(d)] != expect) return false;
        expect *= s[int(d)];
    }
    return true;
}

std::uint64_t Count(const TELV::CImage& image) {
    std::uint64_t n = 1;
    for (std::uint64_t d = 0; d < image.Size().Dim(); ++d) n *= static_cast<std::uint64_t>(image.Size()[int(d)]);
    return n;
}

// 8- and 16-bit sources: a table of levels.
template <class T>
std::uint64_t ByTable(const TELV::CImage& source, TELV::CImage& levels) {
    visitors::CLevelCensus<T> census;
    CPointOperations::Analyse<T>(source, census);
    std::vector<std::uint32_t> table(std::size_t(std::numeric_limits<T>::max()) + 1, 0u);
    const auto& keys = census.Keys();
    for (std::size_t i = 0; i < keys.size(); ++i) table[keys[i]] = static_cast<std::uint32_t>(i);
    struct StLookup {
        const std::uint32_t* table;
        void operator()(std::uint32_t& t, T v) const { t = table[v]; }
    } lookup{table.data()};
    CPointOperations::Transform<std::uint32_t, T>(levels, source, lookup);
    return keys.size();
}

// 32-bit and float sources: pixels grouped by the top 16 bits of their key
// (one counting pass, one scatter of pixel numbers), then each group's keys
// sorted and made unique on their own, with the levels running on across the
// groups.
template <class T>
std::uint64_t ByBuckets(const T* src, std::uint32_t* dst, std::uint64_t n) {
    constexpr std::size_t c_buckets = 1u << 16;
    std::vector<std::uint64_t> start(c_buckets + 1, 0u);
    for (std::uint64_t i = 0; i < n; ++i) ++start[(Key(src[i]) >> 16) + 1];
    for (std::size_t b = 0; b < c_buckets; ++b) start[b + 1] += start[b];
    // The pixel numbers of the groups; a 32-bit number while the image allows.
    using Index = std::uint32_t;
    if (n > std::numeric_limits<Index>::max())
        throw XELO_EXCEPTION("Xelo::RestackLevels")("image too large to restack (%llu pixels)",
                                                    static_cast<unsigned long long>(n));
    std::vector<Index> order(n);
    {
        std::vector<std::uint64_t> fill(start.begin(), start.end() - 1);
        for (std::uint64_t i = 0; i < n; ++i) order[fill[Key(src[i]) >> 16]++] = static_cast<Index>(i);
    }
    // Within a group the top 16 bits agree: large groups are ordered by one
    // counting pass over the low 16 bits, small ones by a sort of (key, slot).
    std::uint64_t base = 0;
    std::vector<std::uint32_t> keys;
    std::vector<std::uint32_t> sorted;
    std::vector<std::uint64_t> pairs;
    std::vector<std::uint32_t> count(1u << 16);
    for (std::size_t b = 0; b < c_buckets; ++b) {
        const std::uint64_t s = start[b], e = start[b + 1];
        if (s == e) continue;
        const std::size_t m = static_cast<std::size_t>(e - s);
        const Index* idx = order.data() + s;
        keys.resize(m);
        for (std::size_t j = 0; j < m; ++j) keys[j] = Key(src[idx[j]]) & 0xFFFFu;
        std::uint64_t level = base;
        if (m >= 8192) {
            std::fill(count.begin(), count.end(), 0u);
            for (std::size_t j = 0; j < m; ++j) ++count[keys[j]];
            // Levels of the low keys present, in ascending order.
            std::uint32_t distinct = 0;
            for (std::size_t k = 0; k < count.size(); ++k) {
                const bool present = count[k] != 0;
                count[k] = distinct;
                distinct += present ? 1u : 0u;
            }
            for (std::size_t j = 0; j < m; ++j) dst[idx[j]] = static_cast<std::uint32_t>(base + count[keys[j]]);
            level = base + distinct;
        } else {
            pairs.resize(m);
            for (std::size_t j = 0; j < m; ++j) pairs[j] = (static_cast<std::uint64_t>(keys[j]) << 32) | j;
            std::sort(pairs.begin(), pairs.end());
            std::uint32_t previous = static_cast<std::uint32_t>(pairs[0] >> 32);
            for (std::size_t j = 0; j < m; ++j) {
                const auto key = static_cast<std::uint32_t>(pairs[j] >> 32);
                if (key != previous) ++level, previous = key;
                dst[idx[pairs[j] & 0xFFFFFFFFu]] = static_cast<std::uint32_t>(level);
            }
            ++level;
        }
        base = level;
    }
    return base;
}

template <class T>
std::uint64_t Wide(const TELV::CImage& source, TELV::CImage& levels) {
    const std::uint64_t n = Count(source);
    // The engine's checks first: types, sizes, dimension.
    struct StNone {
        void operator()(std::uint32_t&, T) const {}
    } none;
    CPointOperations::Transform<std::uint32_t, T>(levels, source, none);
    if (IsContiguous<T>(source) && IsContiguous<std::uint32_t>(levels))
        return ByBuckets<T>(reinterpret_cast<const T*>(source.Buffer().Ptr()),
                            reinterpret_cast<std::uint32_t*>(levels.Buffer().Ptr()), n);
    // Other layouts through contiguous copies.
    std::vector<T> copy;
    copy.reserve(n);
    struct StGather {
        std::vector<T>* out;
        void operator()(std::uint32_t&, T v) const { out->push_back(v); }
    } gather{&copy};
    TELV::CImage scratch(TELV::IMAGE_GREY_32, source.Size(), TELV::CSize(0, 0, 0));
    CPointOperations::Transform<std::uint32_t, T>(scratch, source, gather);
    std::vector<std::uint32_t> out(n);
    const std::uint64_t count = ByBuckets<T>(copy.data(), out.data(), n);
    std::size_t i = 0;
    struct StScatter {
        const std::uint32_t* in;
        std::size_t* i;
        void operator()(std::uint32_t& t, std::uint32_t) const { t = in[(*i)++]; }
    } scatter{out.data(), &i};
    CPointOperations::Transform<std::uint32_t, std::uint32_t>(levels, scratch, scatter);
    return count;
}

}  // namespace

std::uint64_t RestackLevels(const TELV::CImage& source, TELV::CImage& levels) {
    std::uint64_t count = 0;
    TELV::DispatchPixelType<TELV::PixelTypes::Grey>(source.Type(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        if constexpr (sizeof(T) <= 2 && !std::is_floating_point_v<T>)
            count = ByTable<T>(source, levels);
        else
            count = Wide<T>(source, levels);
    });
    return count;
}

}  // namespace Xelo
