// What the rectangle and the box have in common: a half-open region held by
// two corners, Point0 inside and Point1 just outside on every one of its N
// axes (x, y and, for N 3, z). TRegion is the region class itself; the
// operations that change the region return it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "korlib2image/Geometry/CPos.h"
#include "korlib2image/Geometry/RegionHelpers.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/IVectorizable.h"

namespace TELV {

template <class TRegion, int N>
class TCornerRegion : public IVectorizable {
    static_assert(N == 2 || N == 3, "a region has 2 or 3 axes");

public:
    // Half-open membership of p's coordinates on the region's axes.
    bool Contains(const CPos& p) const {
        for (int a = 0; a < N; ++a)
            if (!(At(m_p0, a) <= At(p, a) && At(p, a) < At(m_p1, a))) return false;
        return true;
    }
    // Both corners of the other region pass the point test.
    bool Contains(const TRegion& other) const { return Contains(Of(other).m_p0) && Contains(Of(other).m_p1); }
    // The regions overlap on every axis; touching is no overlap.
    bool Overlaps(const TRegion& other) const {
        for (int a = 0; a < N; ++a)
            if (!Impl::AxisOverlaps(At(m_p0, a), At(m_p1, a), At(Of(other).m_p0, a), At(Of(other).m_p1, a)))
                return false;
        return true;
    }
    // 0 .. N-1 the coordinates of Point0, then those of Point1; any other
    // index the last coordinate of Point1 (low 32 bits).
    std::int32_t operator[](int i) const {
        if (i >= 0 && i < N) return Impl::Low32(At(m_p0, i));
        if (i >= N && i < 2 * N - 1) return Impl::Low32(At(m_p1, i - N));
        return Impl::Low32(At(m_p1, N - 1));
    }

    // All coordinates 0; dimension counts unchanged.
    TRegion& Clear() {
        m_p0.x = m_p0.y = m_p0.z = 0;
        m_p1.x = m_p1.y = m_p1.z = 0;
        return Self();
    }
    TRegion& Inflate(std::int32_t n) {
        m_p0 -= n;
        m_p1 += n;
        return Self();
    }
    TRegion& Inflate(const CPos& d) {
        m_p0 -= d;
        m_p1 += d;
        return Self();
    }
    TRegion& Deflate(std::int32_t n) {
        m_p0 += n;
        m_p1 -= n;
        return Self();
    }
    TRegion& Deflate(const CPos& d) {
        m_p0 += d;
        m_p1 -= d;
        return Self();
    }
    TRegion& Move(const CPos& d) {
        m_p0 += d;
        m_p1 += d;
        return Self();
    }
    // Keeps the size; Point0 becomes p (whole).
    TRegion& MoveTo(const CPos& p) {
        m_p1 = m_p1 - m_p0 + p;
        m_p0 = p;
        return Self();
    }
    // Change this region (unless one of them is reversed) and return a copy.
    // Two valid regions that do not overlap give a reversed intersection.
    TRegion Intersect(const TRegion& other) {
        if (Of(other).IsReversed()) return TRegion(Self());
        if (IsReversed()) return TRegion(other);
        for (int a = 0; a < N; ++a) {
            At(m_p0, a) = std::max(At(m_p0, a), At(Of(other).m_p0, a));
            At(m_p1, a) = std::min(At(m_p1, a), At(Of(other).m_p1, a));
        }
        return TRegion(Self());
    }
    TRegion Unite(const TRegion& other) {
        if (Of(other).IsReversed()) return TRegion(Self());
        if (IsReversed()) return TRegion(other);
        for (int a = 0; a < N; ++a) {
            At(m_p0, a) = std::min(At(m_p0, a), At(Of(other).m_p0, a));
            At(m_p1, a) = std::max(At(m_p1, a), At(Of(other).m_p1, a));
        }
        return TRegion(Self());
    }

    // 2N longs in the order of operator[].
    CValueVector* Vectorize() const override {
        auto v = std::make_unique<CValueVector>();
        for (int i = 0; i < 2 * N; ++i) v->SetEntry(CValue_Key(i), new CValueLong((*this)[i]));
        return v.release();
    }
    // Reads the 2N entries in order, each required to be a long.
    void Devectorize(const CValueVector* vector) override {
        for (int a = 0; a < N; ++a) At(m_p0, a) = vector->EntryLong(CValue_Key(a));
        for (int a = 0; a < N; ++a) At(m_p1, a) = vector->EntryLong(CValue_Key(N + a));
    }
    using IVectorizable::Devectorize;

protected:
    TCornerRegion() = default;
    TCornerRegion(const CPos& p0, const CPos& p1) : m_p0(p0), m_p1(p1) {}
    TCornerRegion(const TCornerRegion&) = default;
    TCornerRegion& operator=(const TCornerRegion&) = default;
    ~TCornerRegion() override = default;

    // Point1 < Point0 on any of the axes.
    bool IsReversed() const {
        for (int a = 0; a < N; ++a)
            if (At(m_p1, a) < At(m_p0, a)) return true;
        return false;
    }
    // The coordinates of both corners on the region's axes are equal.
    bool SameCorners(const TCornerRegion& other) const {
        for (int a = 0; a < N; ++a)
            if (At(m_p0, a) != At(other.m_p0, a) || At(m_p1, a) != At(other.m_p1, a)) return false;
        return true;
    }

    static std::int64_t At(const CPos& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }
    static std::int64_t& At(CPos& p, int axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

    CPos m_p0;
    CPos m_p1;

private:
    TRegion& Self() { return static_cast<TRegion&>(*this); }
    static const TCornerRegion& Of(const TRegion& region) { return region; }
};

}  // namespace TELV
