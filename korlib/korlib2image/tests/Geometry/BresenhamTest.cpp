// The line iterator: visited positions on the documented lines, the closed
// form of the walk on random lines of every octant, a function object that
// moves the walk, and the 3-D refusal.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "korlib2image/Geometry/CBresenhamIterator.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

namespace {

using Points = std::vector<std::pair<std::int64_t, std::int64_t>>;

class Recorder : public CBresenhamIteratorFn {
public:
    void operator()(CPos& p) override {
        points.emplace_back(p.x, p.y);
        dims.push_back(p.Dim());
    }
    Points points;
    std::vector<std::uint64_t> dims;
};

Points Walk(CPos a, CPos b) {
    Recorder r;
    CBresenhamIterator it(&r);
    it.Go(a, b);
    return r.points;
}

// The walk in closed form: step i of the driving axis moves the other axis by
// i * m / M rounded to nearest, exact halves rounded toward the start.
Points ClosedForm(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    const std::int64_t dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const std::int64_t dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const std::int64_t sx = x0 > x1 ? -1 : 1, sy = y0 > y1 ? -1 : 1;
    const bool xDrives = dx >= dy;
    const std::int64_t M = xDrives ? dx : dy, m = xDrives ? dy : dx;
    Points out;
    for (std::int64_t i = 0; i < M; ++i) {
        // ceil((2 i m - M) / (2 M)) for a non-negative denominator.
        const std::int64_t num = 2 * i * m - M, den = 2 * M;
        const std::int64_t off = num >= 0 ? (num + den - 1) / den : -((-num) / den);
        if (xDrives)
            out.emplace_back(x0 + sx * i, y0 + sy * off);
        else
            out.emplace_back(x0 + sx * off, y0 + sy * i);
    }
    return out;
}

}  // namespace

TEST(Bresenham, DocumentedLines) {
    struct Case {
        const char* name;
        CPos a, b;
        Points expected;
    };
    const Case cases[] = {
        {"first side step after the second visit", CPos(0, 0), CPos(3, 1), {{0, 0}, {1, 0}, {2, 1}}},
        {"tie takes no side step", CPos(0, 0), CPos(4, 2), {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"start equals end", CPos(0, 0), CPos(0, 0), {}},
        {"vertical", CPos(5, 5), CPos(5, 8), {{5, 5}, {5, 6}, {5, 7}}},
        {"diagonal backwards", CPos(3, 3), CPos(0, 0), {{3, 3}, {2, 2}, {1, 1}}},
        {"y drives", CPos(0, 0), CPos(1, 3), {{0, 0}, {0, 1}, {1, 2}}},
        {"horizontal backwards", CPos(2, -1), CPos(-2, -1), {{2, -1}, {1, -1}, {0, -1}, {-1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(c.a, c.b), c.expected);
    }
}

TEST(Bresenham, RandomLinesMatchClosedFormAndStayConnected) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> coord(-40, 40);
    for (int n = 0; n < 3000; ++n) {
        const std::int64_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
        SCOPED_TRACE(testing::Message() << "(" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ")");
        const Points got = Walk(CPos(x0, y0), CPos(x1, y1));
        ASSERT_EQ(got, ClosedForm(x0, y0, x1, y1));
        for (size_t i = 1; i < got.size(); ++i) {
            ASSERT_LE(std::abs(got[i].first - got[i - 1].first), 1);
            ASSERT_LE(std::abs(got[i].second - got[i - 1].second), 1);
        }
    }
}

TEST(Bresenham, WalkUsesItsOwnCopyAndFollowsTheFunctionObject) {
    // The function object moves the position one row down after the first
    // visit: the walk continues from there; the caller's positions stay.
    struct Mover : CBresenhamIteratorFn {
        void operator()(CPos& p) override {
            seen.emplace_back(p.x, p.y);
            if (seen.size() == 1) p.y += 10;
        }
        Points seen;
    } mover;
    CPos a(0, 0), b(4, 0);
    CBresenhamIterator it;
    it.SetFunction(&mover);
    it.Go(a, b);
    EXPECT_EQ(mover.seen, (Points{{0, 0}, {1, 10}, {2, 10}, {3, 10}}));
    EXPECT_EQ(a, CPos(0, 0));
    EXPECT_EQ(b, CPos(4, 0));

    // The visited position is two-dimensional, and copies share the function.
    Recorder r;
    CBresenhamIterator first(&r);
    CBresenhamIterator second;
    second = first;
    second.Go(CPos(0, 0), CPos(2, 0, 7));
    EXPECT_EQ(r.points, (Points{{0, 0}, {1, 0}}));
    EXPECT_EQ(r.dims, (std::vector<std::uint64_t>{2, 2}));
}

TEST(Bresenham, ThreeDimensionalStartIsRefusedBeforeAnyVisit) {
    Recorder r;
    CBresenhamIterator it(&r);
    EXPECT_TELV_THROW(it.Go(CPos(0, 0, 0), CPos(3, 3, 3)), Generic, "Not yet implemented!");
    EXPECT_TRUE(r.points.empty());
    EXPECT_TRUE(telvtest::Raises([&] { it.Go(CPos(1), CPos(3)); },
                                 {telvtest::ExKind::Generic, "Not yet implemented!",
                                  "TELV::CBresenhamIterator::_Internal3D"}));
    EXPECT_TRUE(r.points.empty());
}

TEST(Bresenham, ExceptionOfTheFunctionObjectEndsTheWalk) {
    struct Thrower : CBresenhamIteratorFn {
        void operator()(CPos&) override {
            if (++calls == 2) throw std::runtime_error("stop");
        }
        int calls = 0;
    } thrower;
    CBresenhamIterator it(&thrower);
    EXPECT_THROW(it.Go(CPos(0, 0), CPos(10, 3)), std::runtime_error);
    EXPECT_EQ(thrower.calls, 2);
}
