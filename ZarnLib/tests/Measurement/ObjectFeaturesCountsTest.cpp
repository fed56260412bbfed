// The configuration counts, hull counts and diagonal diameters of 3-D object
// features against the definition, cell by cell: every 2x2x2 cell of each
// object's box plus its one-voxel frame with one comparison per corner
// (outside the box nothing belongs to the object), the bounds from every run
// of object voxels in the box, and the hull voxel by voxel. The cases cover
// the pixel widths, anisotropic spacing, objects touching the image border,
// scattered single voxels, the background, labeling data whose box misses
// voxels of its label, a label the pixel type cannot hold, and a label
// without any voxel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../Filter/NumpyPeer.h"
#include "ZarnMeasurement/ObjectFeatures.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/PixelImages.h"

using namespace TELV;

namespace {

struct StReference {
    std::uint64_t counts[256] = {};
    std::uint64_t hull[256] = {};
    double diameters[10] = {};
};

template <class In>
void CountCells(const In& in, const std::int64_t b0[3], const std::int64_t b1[3], std::uint64_t h[256]) {
    for (std::int64_t z = b0[2] - 1; z <= b1[2] - 1; ++z)
        for (std::int64_t y = b0[1] - 1; y <= b1[1] - 1; ++y)
            for (std::int64_t x = b0[0] - 1; x <= b1[0] - 1; ++x) {
                unsigned c = 0;
                for (int k = 0; k < 8; ++k)
                    if (in(x + (k & 1), y + (k >> 1 & 1), z + (k >> 2))) c |= 1u << k;
                ++h[c];
            }
    h[0] = 0;
}

// r: the relative spacing, m the mean spacing (the diameters are compared
// after the rescaling).
template <class T>
StReference Reference(const CImage& img, std::uint64_t label, const std::int64_t b0[3], const std::int64_t b1[3],
                      const double r[3], double m) {
    StReference out;
    auto in = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        if (x < b0[0] || x >= b1[0] || y < b0[1] || y >= b1[1] || z < b0[2] || z >= b1[2]) return false;
        return telvtest::At<T>(img, x, y, z) == static_cast<T>(label);
    };
    CountCells(in, b0, b1, out.counts);
    double e = std::min({r[0], r[1], r[2]});
    double s[3] = {1, 1, 1};
    if (e > 0)
        for (int a = 0; a < 3; ++a) s[a] = r[a] / e;
    else
        e = 1;
    const double qx = s[0] * s[0], qy = s[1] * s[1], qz = s[2] * s[2];
    auto proj = [&](int d, double x, double y, double z) {
        const double p[10] = {qy * y + qz * z,          qz * z - qy * y,          qx * x + qz * z,
                              qx * x - qz * z,          qx * x + qy * y,          qx * x - qy * y,
                              qx * x + qy * y + qz * z, qx * x + qy * y - qz * z, qx * x - qy * y + qz * z,
                              qx * x - qy * y - qz * z};
        return p[d];
    };
    double lo[10], hi[10];
    for (int d = 0; d < 10; ++d) lo[d] = std::numeric_limits<double>::max(), hi[d] = -std::numeric_limits<double>::max();
    for (std::int64_t z = b0[2]; z < b1[2]; ++z)
        for (std::int64_t y = b0[1]; y < b1[1]; ++y) {
            bool inside = false;
            for (std::int64_t x = b0[0]; x <= b1[0]; ++x) {
                const bool v = x < b1[0] && in(x, y, z);
                for (int d = 0; d < 10; ++d) {
                    if (v && !inside) lo[d] = std::min(lo[d], proj(d, double(x), double(y), double(z)));
                    if (!v && inside) hi[d] = std::max(hi[d], proj(d, double(x), double(y), double(z)) + (d < 2 ? qx : 0.0));
                }
                inside = v;
            }
        }
    for (int d = 0; d < 10; ++d) {
        if (std::fabs(lo[d]) <= 2.220446049250313e-16) lo[d] = 0;
        if (std::fabs(hi[d]) <= 2.220446049250313e-16) hi[d] = 0;
    }
    auto hull = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
        if (x < b0[0] || x >= b1[0] || y < b0[1] || y >= b1[1] || z < b0[2] || z >= b1[2]) return false;
        for (int d = 0; d < 10; ++d) {
            const double p = proj(d, double(x), double(y), double(z));
            if (!(lo[d] <= p && p < hi[d])) return false;
        }
        return true;
    };
    CountCells(hull, b0, b1, out.hull);
    // x+y, x-y, x+z, x-z, y+z, z-y, x+y+z, x-y-z, x-y+z, x+y-z
    const int order[10] = {4, 5, 2, 3, 0, 1, 6, 9, 8, 7};
    const double dxy = std::hypot(s[0], s[1]), dxz = std::hypot(s[0], s[2]), dyz = std::hypot(s[1], s[2]);
    const double dxyz = std::sqrt(qx + qy + qz);
    const double norms[10] = {dxy, dxy, dxz, dxz, dyz, dyz, dxyz, dxyz, dxyz, dxyz};
    for (int k = 0; k < 10; ++k) {
        double d = (hi[order[k]] - lo[order[k]]) / norms[k];
        d *= e;
        d *= m;
        out.diameters[k] = d;
    }
    return out;
}

template <class T>
void Fill(CImage& img, const std::function<std::uint64_t(std::int64_t, std::int64_t, std::int64_t)>& f) {
    const CSize& n = img.Size();
    for (std::int64_t z = 0; z < n.z; ++z)
        for (std::int64_t y = 0; y < n.y; ++y)
            for (std::int64_t x = 0; x < n.x; ++x) telvtest::At<T>(img, x, y, z) = static_cast<T>(f(x, y, z));
}

// A noisy shell, a bar along the border, a slanted slab, scattered voxels of
// one label and single voxels of many labels, over the background.
std::uint64_t Scene(zarntest::CLcg& rng, std::int64_t x, std::int64_t y, std::int64_t z, std::uint64_t big) {
    const double u = rng.Next();
    const double d = std::sqrt(double((x - 9) * (x - 9) + (y - 8) * (y - 8) + (z - 7) * (z - 7)));
    if (u < 0.04) return 3;
    if (u < 0.06) return 12 + static_cast<std::uint64_t>(u * 1000) % 7;
    if (d > 3.2 && d < 5.5 && u > 0.1) return 7;
    if (y < 2 && z > 10) return 9;
    if (x + 2 * y - z > 30 && x + 2 * y - z < 34) return big;
    return 0;
}

template <class T>
void Compare(const CImage& img, const StLabelingData& labels, const std::string& name) {
    double sp[3] = {1, 1, 1};
    CZarnHeaderTools::GetSpacing(img, sp[0], sp[1], sp[2]);
    const double m = (sp[0] + sp[1] + sp[2]) / 3;
    const double r[3] = {sp[0] / m, sp[1] / m, sp[2] / m};
    StAllObjectFeaturesData3d t(labels.nNoOfLabels, labels.nMaxLabel);
    CObjectFeaturesCalculator(img, false, 15).Calculate(labels, t);
    int measured = 0;
    for (std::uint64_t L = 0; L <= labels.nMaxLabel; ++L) {
        if (labels.vNoOfVoxels[L] == 0) continue;
        ++measured;
        const std::int64_t b0[3] = {labels.vBoxOffsetX[L], labels.vBoxOffsetY[L], labels.vBoxOffsetZ[L]};
        const std::int64_t b1[3] = {b0[0] + labels.vBoxSizeX[L], b0[1] + labels.vBoxSizeY[L], b0[2] + labels.vBoxSizeZ[L]};
        const StReference want = Reference<T>(img, L, b0, b1, r, m);
        ASSERT_TRUE(t.vObjects[L]) << name << " label " << L;
        const StObjectFeaturesData3d& f = *t.vObjects[L];
        for (int c = 0; c < 318; ++c) {
            EXPECT_EQ(f.vConfigurations[c], c < 256 ? want.counts[c] : 0u) << name << " label " << L << " cell " << c;
            EXPECT_EQ(f.vConfigurationsConvexHull[c], c < 256 ? want.hull[c] : 0u) << name << " label " << L << " hull cell " << c;
        }
        // Bit for bit, so that the diameters of a label without voxels (infinite) compare too.
        EXPECT_EQ(std::memcmp(f.vDiameters + 3, want.diameters, sizeof want.diameters), 0) << name << " label " << L;
    }
    EXPECT_GT(measured, 5) << name;
}

}  // namespace

TEST(ObjectFeatures, CountsByRunsAgainstEveryCell) {
    struct StCase {
        const char* name;
        int bytes;
        double spacing[3];
        bool staleBox;  // label 3's box loses its first x and y layer; a label without voxels is added
    } cases[] = {
        {"32-bit isotropic", 4, {1, 1, 1}, false},
        {"16-bit anisotropic", 2, {0.8, 1.3, 2.1}, false},
        {"8-bit with a stale box", 1, {1, 1, 0.5}, true},
        {"32-bit with a stale box", 4, {2, 1, 1}, true},
    };
    for (const StCase& c : cases) {
        const CSize size(21, 17, 15);
        const IImage::CType& type = c.bytes == 1 ? IMAGE_GREY_8 : c.bytes == 2 ? IMAGE_GREY_16 : IMAGE_GREY_32;
        CImage img(type, size);
        zarntest::CLcg rng(5 + c.bytes);
        const std::uint64_t big = c.bytes == 1 ? 200 : c.bytes == 2 ? 60000 : 70000;
        auto f = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return Scene(rng, x, y, z, big); };
        if (c.bytes == 1) Fill<std::uint8_t>(img, f);
        if (c.bytes == 2) Fill<std::uint16_t>(img, f);
        if (c.bytes == 4) Fill<std::uint32_t>(img, f);
        CZarnHeaderTools::SetSpacing(img, c.spacing[0], c.spacing[1], c.spacing[2]);
        CZarnHeaderTools::SetNumberOfLabels(img, static_cast<std::uint32_t>(big + 1));
        StLabelingData labels;
        CExtractorLabelData::Extract(img, labels);
        if (c.staleBox) {
            ++labels.vBoxOffsetX[3], --labels.vBoxSizeX[3];
            ++labels.vBoxOffsetY[3], --labels.vBoxSizeY[3];
            // A label of no voxel with a box, and (8-bit) a label above 255
            // that reads the pixels of its value modulo 256 in its box.
            const std::uint32_t extra = c.bytes == 1 ? 256 + 7 : 70001;
            labels.Resize(extra + 1);
            labels.vNoOfVoxels[extra] = 1;
            labels.vBoxOffsetX[extra] = 2, labels.vBoxOffsetY[extra] = 3, labels.vBoxOffsetZ[extra] = 4;
            labels.vBoxSizeX[extra] = 9, labels.vBoxSizeY[extra] = 6, labels.vBoxSizeZ[extra] = 5;
        }
        if (c.bytes == 1) Compare<std::uint8_t>(img, labels, c.name);
        if (c.bytes == 2) Compare<std::uint16_t>(img, labels, c.name);
        if (c.bytes == 4) Compare<std::uint32_t>(img, labels, c.name);
    }
}
