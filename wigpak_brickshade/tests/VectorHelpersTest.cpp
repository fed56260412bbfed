// Vector and cell helpers: snapping of tiny values, ties of the dominant axis,
// rotation about an axis against scipy, the corners of a cell.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "telvtest/TestUtil.h"
#include "wigpak_brickshade/Gl/VectorHelpers.h"

using namespace Kalo;

// Normalize works in place: it overwrites the vector with its unit form and returns the former
// length. EXPECT_DOUBLE_EQ against 0 tolerates just a few of the smallest doubles, so a leftover
// 1e-17 would fail here.
TEST(VectorHelpers, NormalizeAndDotSnapTinyValues) {
    struct Case {
        StVector3d in, out;
        double length;
    };
    // {3, 0, 4} has length sqrt(9 + 16) = 5 and becomes 3/5 and 4/5. The zero vector must come
    // back as zero with length 0, not as the NaN of a division by 0.
    for (const Case& c : {Case{{1e-17, 0, 0}, {0, 0, 0}, 0}, Case{{3, 0, 4}, {0.6, 0, 0.8}, 5},
                          Case{{0, 0, 0}, {0, 0, 0}, 0}, Case{{1e-17, -2, 0}, {0, -1, 0}, 2},
                          Case{{1, 1e-17, 1}, {std::sqrt(0.5), 0, std::sqrt(0.5)}, std::sqrt(2.0)}}) {
        StVector3d v = c.in;
        EXPECT_DOUBLE_EQ(Normalize(v), c.length);
        EXPECT_DOUBLE_EQ(v.x, c.out.x);
        EXPECT_DOUBLE_EQ(v.y, c.out.y);
        EXPECT_DOUBLE_EQ(v.z, c.out.z);
    }
    struct DotCase {
        StVector3d a, b;
        double dot;
    };
    // The last two cases bracket the snapping: 2 * 1e-16 = 2e-16 becomes 0, while 2 * 1.5e-16 =
    // 3e-16 is kept.
    for (const DotCase& c : {DotCase{{1, 0, 0}, {1e-17, 5, 5}, 0}, DotCase{{1, 2, 3}, {4, 5, 6}, 32},
                             DotCase{{1, 1, 0}, {1, -1, 0}, 0}, DotCase{{2, 0, 0}, {1e-16, 0, 0}, 0}, DotCase{{2, 0, 0}, {1.5e-16, 0, 0}, 3e-16}})
        EXPECT_DOUBLE_EQ(Dot(c.a, c.b), c.dot);
    EXPECT_DOUBLE_EQ(Distance(3, -4, 12), 13);
}

TEST(VectorHelpers, DominantAxisTiesGoToZ) {
    struct Case {
        StVector3f v;
        int axis;
    };
    // Magnitudes are compared, so -3 beats 2. A tie of x and y goes to z even where z is the
    // smallest, as in {1, 1, 0}.
    for (const Case& c : {Case{{-3, 2, 1}, 0}, Case{{1, 1, 0}, 2}, Case{{0, 2, 2}, 2}, Case{{0, -5, 1}, 1},
                          Case{{0, 0, 0}, 2}, Case{{2, 0, 2}, 2}, Case{{1, 2, -3}, 2}})
        EXPECT_EQ(DominantAxis(c.v), c.axis) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(VectorHelpers, RotationAboutAnAxisEqualsScipy) {
    float x = 1, y = 0, z = 0;
    // The axis (0, 0, 2) has length 2, so callers need not normalise it. The angle is in degrees
    // and the point is rewritten in place.
    RotateAboutAxis(x, y, z, 0, 0, 2, 90);
    // Only values below the smallest normal float are snapped: the cosine of
    // 90 degrees in float precision stays as it is.
    EXPECT_NEAR(x, 0.0f, 1e-7f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    EXPECT_EQ(z, 0.0f);

    TELV_REQUIRE_PYTHON("numpy, scipy");
    std::mt19937 random(5);
    std::uniform_real_distribution<float> u(-3, 3);
    std::ostringstream cases;
    // Nine significant digits bring a float back exactly, so scipy rotates the same numbers.
    cases.precision(9);
    std::vector<std::array<float, 3>> ours;
    for (int i = 0; i < 20; ++i) {
        const float p[3] = {u(random), u(random), u(random)}, a[3] = {u(random), u(random), u(random)};
        const float angle = u(random) * 120;
        float rx = p[0], ry = p[1], rz = p[2];
        RotateAboutAxis(rx, ry, rz, a[0], a[1], a[2], angle);
        ours.push_back({rx, ry, rz});
        // The closing ";" leaves an empty last piece after the split, which the script drops with
        // [:-1].
        cases << p[0] << " " << p[1] << " " << p[2] << " " << a[0] << " " << a[1] << " " << a[2] << " " << angle
              << ";";
    }
    const auto result = telvtest::RunPython(R"(
import sys
import numpy as np
from scipy.spatial.transform import Rotation
for c in sys.argv[1].split(";")[:-1]:
    v = [float(t) for t in c.split()]
    p, a, angle = np.array(v[0:3]), np.array(v[3:6]), v[6]
    r = Rotation.from_rotvec(a / np.linalg.norm(a) * np.radians(angle)).apply(p)
    print(" ".join(repr(float(t)) for t in r))
)",
                                            {cases.str()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(result.output);
    for (const auto& r : ours)
        for (float mine : r) {
            double theirs = 0;
            in >> theirs;
            EXPECT_NEAR(mine, theirs, 2e-5);
        }
}

TEST(VectorHelpers, CellCornersFollowTheStrideBits) {
    static unsigned char volume[20000];
    CellCorners cursor(TELV::CSize(1, 100, 10000));
    const unsigned char* b = volume + 3;
    const CellCorners copy = cursor.PointAt(b);
    // Bit 0 of the index adds the stride 1, bit 1 adds 100 and bit 2 adds 10000: corner 5 = 4 + 1
    // lies at 10001.
    const std::ptrdiff_t expect[8] = {0, 1, 100, 101, 10000, 10001, 10100, 10101};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(cursor[k] - b, expect[k]) << k;
        EXPECT_EQ(copy[k] - b, expect[k]) << k;
    }
}
