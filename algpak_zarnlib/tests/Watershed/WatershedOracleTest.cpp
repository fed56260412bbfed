// The flooding against scikit-image and scipy on smooth, plateau-free
// images: one region per regional minimum, label k for the k-th minimum by
// (grey value, raster index), and the partition of
// skimage.segmentation.watershed(watershed_line=True) away from the lines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "../../../ZarnLib/tests/Filter/NumpyPeer.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PixelImages.h"
#include "telvtest/RecordingProgress.h"
#include "telvtest/TestUtil.h"
#include "ZarnBase/NeighborhoodTables.h"
#include "ZarnSegmentation/WatershedImpl.h"

using namespace TELV;
using telvtest::At;

namespace {

// Dips of random depth and width on a gentle slope, with a trace of noise
// that leaves no two neighbours equal.
std::unique_ptr<CImage> Dips(const CSize& size, std::uint32_t seed) {
    // The generator starts from the given seed, so the same size and seed give the same image on
    // each run and a failure can be repeated.
    zarntest::CLcg rng(seed);
    const bool three = size.Dim() == 3;
    const std::int64_t nz = three ? size.z : 1;
    struct Dip {
        double x, y, z, depth, width;
    };
    std::vector<Dip> dips;
    // Braced initialisers are evaluated left to right, so the draws come as x, y, z, depth, width.
    // A 2-D image skips the z draw and stays at z 0, which makes the z term of the distance
    // vanish.
    for (int i = 0; i < 14; ++i)
        dips.push_back({rng.Next() * double(size.x), rng.Next() * double(size.y), three ? rng.Next() * double(nz) : 0.0,
                        0.5 + rng.Next(), 2.5 + 3.0 * rng.Next()});
    auto img = std::make_unique<CImage>(IMAGE_GREY_F, size);
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < size.y; ++y)
            for (std::int64_t x = 0; x < size.x; ++x) {
                // The slope adds 0.004 per step in x, 0.0028 in y and 0.0012 in z. The noise is
                // far smaller, but it breaks ties where slope and dips cancel, and it is still
                // coarse enough to survive the cast to float.
                double v = 0.004 * (double(x) + 0.7 * double(y) + 0.3 * double(z)) + 1e-5 * rng.Next();
                for (const Dip& d : dips) {
                    const double r2 = (x - d.x) * (x - d.x) + (y - d.y) * (y - d.y) + (z - d.z) * (z - d.z);
                    v -= d.depth * std::exp(-r2 / (2.0 * d.width * d.width));
                }
                At<float>(*img, x, y, z) = float(v);
            }
    return img;
}

// numpy wants the slowest axis first, while the pixels are listed with x running fastest:
// CSize(29, 23, 19) becomes {19, 23, 29}.
std::vector<int> Shape(const CSize& s) {
    if (s.Dim() == 3) return {int(s.z), int(s.y), int(s.x)};
    return {int(s.y), int(s.x)};
}

// a0 is the grey image and a1 our labels. np.minimum.at finds the first raster index of each
// minimum, and lexsort, whose last key ranks highest, orders them by grey value and then by index.
// Pixels within two steps of either side's lines are left out, since the two floodings may place a
// line differently. The answer is the count, the adjusted Rand index, the pixels compared, then
// the ordered indices.
const char* const c_sOracle = R"(import skimage.segmentation
fp = FOOTPRINT
lm = skimage.morphology.local_minima(a0, footprint=fp, allow_borders=True)
lab, n = scipy.ndimage.label(lm, structure=fp)
flat = lab.ravel()
first = np.full(n + 1, flat.size)
np.minimum.at(first, flat, np.arange(flat.size))
first = first[1:]
order = np.lexsort((first, a0.ravel()[first]))
ws = skimage.segmentation.watershed(a0, connectivity=CONNECTIVITY, watershed_line=True)
lines = (ws == 0) | (a1 == 0)
far = ~scipy.ndimage.binary_dilation(lines, iterations=2)
a, b = a1[far], ws[far]
_, ai = np.unique(a, return_inverse=True)
_, bi = np.unique(b, return_inverse=True)
c = np.zeros((ai.max() + 1, bi.max() + 1))
np.add.at(c, (ai, bi), 1)
pairs = lambda m: (m * (m - 1) / 2).sum()
sij, sa, sb, tot = pairs(c), pairs(c.sum(1)), pairs(c.sum(0)), pairs(np.array([float(a.size)]))
expected = sa * sb / tot
ari = (sij - expected) / ((sa + sb) / 2 - expected)
out = [n, ari, far.sum()] + list(first[order]))";

// The footprint, the connectivity and the flood's template argument must describe the same
// neighbourhood, or the two sides count different minima.
struct StCase {
    const char* name;
    CSize size;
    const char* footprint;
    int connectivity;
    std::function<std::vector<std::uint32_t>(const CImage&, std::uint32_t*)> flood;
};

// Without seeds or limits each minimum keeps its own region, so the largest label written to n is
// also the number of regions.
template <class N>
std::vector<std::uint32_t> FloodFloat(const CImage& in, std::uint32_t* n) {
    CImage out(IMAGE_GREY_32, in.Size());
    CWatershedTemplate<N> t;
    telvtest::RecordingProgress progress;
    *n = t.template DoWatershed<float>(out, in, nullptr, CNoConstraint(), &progress);
    return telvtest::Pixels<std::uint32_t>(out);
}

}  // namespace

TEST(WatershedOracle, RegionsLabelOrderAndPartitionAgreeWithScikitImage) {
    if (!telvtest::PeerPresent(telvtest::PythonHas("numpy, scipy, skimage"),
                               "python3 modules " + telvtest::MissingPythonModules("numpy, scipy, skimage")))
        return;
    // The extents of a case all differ, so a swapped axis would show up as misplaced minima.
    const StCase cases[] = {
        {"N4", CSize(71, 53), "scipy.ndimage.generate_binary_structure(2, 1)", 1, &FloodFloat<CNeighborhood2dDiffN4>},
        {"N8", CSize(71, 53), "np.ones((3, 3), bool)", 2, &FloodFloat<CNeighborhood2dDiffN8>},
        {"N6", CSize(29, 23, 19), "scipy.ndimage.generate_binary_structure(3, 1)", 1, &FloodFloat<CNeighborhood3dDiffN6>},
        {"N26", CSize(29, 23, 19), "np.ones((3, 3, 3), bool)", 3, &FloodFloat<CNeighborhood3dDiffN26>},
    };
    // Jobs are collected first and run together; a result can be read only after Run, through the
    // index Add returned.
    zarntest::CNumpyBatch batch;
    struct Run {
        std::uint32_t n;
        std::vector<std::uint32_t> labels;
        std::size_t job;
    };
    std::vector<Run> runs;
    for (const StCase& c : cases) {
        // The seeds run 7, 8, 9, 10, so N4 and N8 are tried on different images of the same size.
        auto in = Dips(c.size, 7 + std::uint32_t(runs.size()));
        Run r;
        r.labels = c.flood(*in, &r.n);
        std::vector<double> grey, ours;
        for (float v : telvtest::Pixels<float>(*in)) grey.push_back(v);
        for (std::uint32_t v : r.labels) ours.push_back(double(v));
        std::string script = c_sOracle;
        // The search is case-sensitive and meets the capital placeholder, not the keyword argument
        // footprint=; the same holds for CONNECTIVITY. The counts 9 and 12 are the placeholder
        // lengths.
        script.replace(script.find("FOOTPRINT"), 9, c.footprint);
        script.replace(script.find("CONNECTIVITY"), 12, std::to_string(c.connectivity));
        r.job = batch.Add(script, {grey, ours}, Shape(c.size));
        runs.push_back(std::move(r));
    }
    batch.Run();
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::vector<double> out = batch.Result(runs[i].job);
        ASSERT_GE(out.size(), 3u) << cases[i].name;
        const std::size_t minima = std::size_t(out[0]);
        // At least three minima are asked for, so that agreement on a nearly empty image cannot
        // pass.
        EXPECT_GE(minima, 3u) << cases[i].name;
        EXPECT_EQ(runs[i].n, minima) << cases[i].name;
        // This must hold before the loop, which reads one index per minimum behind the three
        // leading numbers.
        ASSERT_EQ(out.size(), 3 + minima) << cases[i].name;
        for (std::size_t k = 0; k < minima; ++k)
            EXPECT_EQ(runs[i].labels[std::size_t(out[3 + k])], k + 1) << cases[i].name << " minimum " << k;
        std::cout << cases[i].name << " minima " << out[0] << " ari " << out[1] << " over " << out[2] << std::endl;
        // Label numbers may differ between the two sides, because the index compares only which
        // pixels are grouped together.
        EXPECT_GE(out[1], 0.99) << cases[i].name << ": adjusted Rand index over " << out[2] << " pixels";
    }
}
