// Geometric tortuosity (see the header).
#include "Xelo/Algorithm/Measurement/GeometricTortuosity.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "korlib2core/System/Moments.h"
#include "korlib2algo/Measurement/GeodesicSteps.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "Xelo/Utils/CException.h"
#include "Xelo/Utils/RunSteps.h"

namespace Xelo {

namespace {

// Measures how much longer the shortest pore paths through an image are than the straight way. For
// each axis the pores of the first slice become the marker, MeasureGeodetic spreads weighted step
// distances from them through the pores, and the distances found on the opposite face are reduced
// to minimum, maximum, mean, deviation and occurrence. CGetTortuosityData runs this per axis and
// stores either a map of results or a text. Progress steps are planned in MeasureTortuosity but
// partly consumed in MeasureGeodetic, so the two have to agree on their number.
constexpr double c_dMinNormal = 2.2250738585072014e-308;

// Turns NaN, infinities and magnitudes up to the smallest normal double into 0, so the reported
// mean and deviation are plain numbers.
double Clean(double v) { return std::isfinite(v) && std::fabs(v) > c_dMinNormal ? v : 0.0; }

// Extents and byte strides of an image with a 2-D image's z as 1.
void Geometry(const TELV::CImage& image, std::int64_t n[3], std::int64_t s[3]) {
    const TELV::CSize& size = image.Size();
    const bool flat = size.Dim() == 2;
    n[0] = size.x;
    n[1] = size.y;
    n[2] = flat ? 1 : size.z;
    s[0] = image.Stride().x;
    s[1] = image.Stride().y;
    // With one slice and stride 0 the three nested loops handle 2-D images without a special case.
    s[2] = flat ? 0 : image.Stride().z;
}

}  // namespace

CGeometricTortuosity::CGeometricTortuosity()
    : m_nOutside(TELV::Algo::CPaddedDistances::Outside), m_nUnreached(TELV::Algo::CPaddedDistances::Unreached) {}

// Fills distances with the shortest weighted path length from the marker through the mask; weights
// x, y and z belong to face, edge and corner steps. Pixels outside the mask and pores without a
// connection keep their two state values. blocks is the number of progress steps the caller has
// reserved for the propagation.
void CGeometricTortuosity::MeasureGeodetic(TELV::CImage& distances, TELV::CImage& marker, TELV::CImage& mask,
                                           CTriple<int> weights, CRunSteps& steps, std::int64_t blocks) {
    static const char* const function = "Xelo::CGeometricTortuosity::MeasureGeodetic";
    if (!(distances.Type() == TELV::IMAGE_GREY_32)) throw XELO_EXCEPTION(function)("output image type does not match");
    if (!(marker.Type() == TELV::IMAGE_BINARY_FG)) throw XELO_EXCEPTION(function)("marker image type does not match");
    if (!(mask.Type() == TELV::IMAGE_BINARY_FG)) throw XELO_EXCEPTION(function)("mask image type does not match");
    if (!(distances.Size() == mask.Size()) || !(distances.Size() == marker.Size()))
        throw XELO_EXCEPTION(function)("image sizes are not equal");
    // The queue holds distances as 32-bit numbers below the two states.
    if (weights.x <= 0 || weights.y <= 0 || weights.z <= 0)
        throw XELO_EXCEPTION(function)("step weights must be positive (face %d, edge %d, corner %d)", weights.x,
                                       weights.y, weights.z);
    std::int64_t n[3], s[3], ds[3];
    Geometry(mask, n, s);
    Geometry(distances, n, ds);
    const int largest = std::max(weights.x, std::max(weights.y, weights.z));
    // A shortest path visits a pixel at most once, so the largest weight times the pixel count
    // bounds its length. With weights 3, 4, 5 and 1000 x 1000 x 1000 voxels the bound is 5e9,
    // beyond 32 bits, and the call is refused.
    if (static_cast<double>(largest) * static_cast<double>(n[0] * n[1] * n[2]) >= double(m_nUnreached))
        throw XELO_EXCEPTION(function)("step weights too large for the image: path lengths would exceed 32 bits");
    TELV::Algo::CPaddedDistances d(n[0], n[1], n[2]);
    const unsigned char* mk = marker.Access().Ptr();
    const unsigned char* ms = mask.Access().Ptr();
    unsigned char* out = distances.Access().Ptr();
    auto write = [&](std::int64_t x, std::int64_t y, std::int64_t z, std::uint32_t v) {
        *reinterpret_cast<std::uint32_t*>(out + x * ds[0] + y * ds[1] + z * ds[2]) = v;
    };
    for (std::int64_t z = 0; z < n[2]; ++z) {
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                // The marker is read at the offset of the mask, so both images must have the same
                // strides; distances has strides of its own.
                const std::int64_t o = x * s[0] + y * s[1] + z * s[2];
                const bool pore = ms[o] == 1;
                if (mk[o] == 1) {
                    // A start pixel outside the pores would let paths begin in solid material.
                    if (!pore) throw XELO_EXCEPTION(function)("mask image has to be greater than marker image");
                    d.At(x, y, z) = 0;
                    write(x, y, z, 0);
                } else {
                    // Unreached pores can still receive a distance, while pixels marked outside
                    // act as walls for the propagation.
                    d.At(x, y, z) = pore ? m_nUnreached : m_nOutside;
                    write(x, y, z, d.At(x, y, z));
                }
            }
        steps.Step();
    }
    // Every settled cell is a pore, so at most `blocks` blocks are reported.
    std::int64_t done = 0;
    TELV::Algo::PropagateGeodesicSteps(d,
                                       {static_cast<std::uint32_t>(weights.x), static_cast<std::uint32_t>(weights.y),
                                        static_cast<std::uint32_t>(weights.z)},
                                       [&] {
                                           ++done;
                                           steps.Step();
                                       });
    // Pores without a connection to the marker are not settled, so fewer blocks may be reported
    // than planned. The difference is made up here to let the progress reach its total.
    if (done < blocks) steps.Step(static_cast<int>(blocks - done));
    for (std::int64_t z = 0; z < n[2]; ++z) {
        // Only looks for cancellation; this copy is not part of the planned step count.
        steps.Check();
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) write(x, y, z, d.At(x, y, z));
    }
}

CGeometricTortuosityData CGeometricTortuosity::MeasureTortuosity(TELV::CImage& pores, CTriple<int> weights,
                                                                 int direction, bool last) {
    static const char* const function = "Xelo::CGeometricTortuosity::MeasureTortuosity";
    if (!(pores.Type() == TELV::IMAGE_BINARY_FG)) throw XELO_EXCEPTION(function)("marker image type does not match");
    std::int64_t n[3], s[3];
    Geometry(pores, n, s);
    if (direction < 0 || direction > 2) throw XELO_EXCEPTION(function)("unknown direction");
    // The direction has been checked before it serves as an index. N is the number of slices along
    // it, and area the pixel count of one slice, pores or not.
    const std::int64_t N = n[direction];
    const std::int64_t area = n[0] * n[1] * n[2] / N;

    // Taking over the strides of pores is required, since MeasureGeodetic uses one offset for
    // marker and mask.
    TELV::CImage marker(pores.Type(), pores.Size(), pores.Stride());
    const unsigned char* in = pores.Access().Ptr();
    unsigned char* mk = marker.Access().Ptr();
    std::int64_t poreCount = 0;
    for (std::int64_t z = 0; z < n[2]; ++z) {
        // Asked once per slice, before the bar of this direction starts.
        if (m_pProgress && m_pProgress->IsCanceled()) throw TELV::CException(function, "The run was cancelled.", nullptr);
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                const std::int64_t c[3] = {x, y, z};
                const std::int64_t o = x * s[0] + y * s[1] + z * s[2];
                // Only pores in the first slice along the direction are starting points.
                mk[o] = c[direction] == 0 ? in[o] : 0;
                // Uses the same test for a pore as MeasureGeodetic, so the number of blocks
                // derived from it is an upper limit for the settled pixels.
                poreCount += in[o] == 1;
            }
    }
    static const char* const captions[3] = {"Geometric tortuosity along x ...", "Geometric tortuosity along y ...",
                                            "Geometric tortuosity along z ..."};
    const std::int64_t blocks = poreCount / static_cast<std::int64_t>(TELV::Algo::c_nSettledBlock);
    // The total consists of one step per slice during initialisation, the settled blocks, and one
    // step after the exit face has been evaluated.
    CRunSteps steps(m_pProgress, n[2] + blocks + 1, captions[direction], function);
    TELV::CImage distances(TELV::IMAGE_GREY_32, pores.Size());
    MeasureGeodetic(distances, marker, pores, weights, steps, blocks);

    std::int64_t ds[3];
    Geometry(distances, n, ds);
    const unsigned char* dist = distances.Access().Ptr();
    // Shifted by the first value, so that a small spread of tortuosities
    // keeps its digits in the deviation.
    TELV::Moments::CShifted moments;
    double lowest = std::numeric_limits<double>::max(), highest = -std::numeric_limits<double>::max();
    // Only the exit face is read, in the order of the whole image's walk.
    std::int64_t lo[3] = {0, 0, 0}, hi[3] = {n[0], n[1], n[2]};
    // Narrowing one axis to its last index turns the walk over the image into a walk over the exit
    // face.
    lo[direction] = N - 1;
    hi[direction] = N;
    for (std::int64_t z = lo[2]; z < hi[2]; ++z)
        for (std::int64_t y = lo[1]; y < hi[1]; ++y)
            for (std::int64_t x = lo[0]; x < hi[0]; ++x) {
                const std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(dist + x * ds[0] + y * ds[1] + z * ds[2]);
                // One comparison drops both unreached pores and outside pixels; it relies on the
                // outside state not being smaller than the unreached one.
                if (v >= m_nUnreached) continue;
                // Dividing by the face weight gives the length in pixel steps, and the 1 counts
                // the starting pixel. With N = 100 and face weight 3 a straight path has v = 297,
                // hence (99 + 1) / 100 = 1; v = 330 gives 1.11.
                const double t = (double(v) / double(weights.x) + 1.0) / double(N);
                moments.Add(t);
                if (t < lowest) lowest = t;
                if (t > highest) highest = t;
            }
    steps.Step();
    // Each direction has its own progress run, and only the final one is closed as finished.
    if (last) steps.Finish();
    const std::uint64_t count = moments.n;
    CGeometricTortuosityData r;
    // No pore of the exit face was reached. The caller recognises this by an absolute occurrence
    // of 0, which the default record must therefore hold.
    if (count == 0) return r;
    r.dMinimum = lowest;
    r.dMaximum = highest;
    r.dMean = moments.Mean();
    // The sample deviation divides by count - 1, so a single path is handled separately.
    r.dStandardDeviation = count == 1 ? 0.0 : std::sqrt(moments.CentredSquares() / double(count - 1));
    r.dMean = Clean(r.dMean);
    r.dStandardDeviation = Clean(r.dStandardDeviation);
    // Relates to the entire face, not just its pores: 250 reached pixels on a face of 1000 give
    // 0.25.
    r.dRelativeOccurrence = double(count) / double(area);
    r.uAbsoluteOccurrence = count;
    return r;
}

void CGeometricTortuosity::CGetTortuosityData(TELV::CImage& pores, CTriple<int> weights, TELV::CValueMap& result) {
    static const char* const keys[3] = {"x-Direction", "y-Direction", "z-Direction"};
    // A 2-D image has no z direction to measure, so y is its last axis and ends the progress.
    const int axes = pores.Size().Dim() == 2 ? 2 : 3;
    for (int a = 0; a < axes; ++a) {
        const CGeometricTortuosityData t = MeasureTortuosity(pores, weights, a, a == axes - 1);
        if (t.uAbsoluteOccurrence == 0) {
            // The entry for an unconnected axis is a string instead of a map, so readers of the
            // result have to distinguish the two types.
            const std::string text = std::string("no connection in ") + keys[a];
            result.SetEntry(TELV::CValue_Key(keys[a]), new TELV::CValueString(text.c_str(), text.size()));
            continue;
        }
        auto map = std::make_unique<TELV::CValueMap>();
        map->SetEntry(TELV::CValue_Key("average geometric tortuosity"), new TELV::CValueDouble(t.dMean));
        // A single path has no spread; the key is left out rather than stored as 0.
        if (t.uAbsoluteOccurrence > 1)
            map->SetEntry(TELV::CValue_Key("standard deviation"), new TELV::CValueDouble(t.dStandardDeviation));
        map->SetEntry(TELV::CValue_Key("minimal geometric tortuosity"), new TELV::CValueDouble(t.dMinimum));
        map->SetEntry(TELV::CValue_Key("maximal geometric tortuosity"), new TELV::CValueDouble(t.dMaximum));
        map->SetEntry(TELV::CValue_Key("relativ occurence of path pixels"), new TELV::CValueDouble(t.dRelativeOccurrence));
        map->SetEntry(TELV::CValue_Key("absolute occurence of path pixels"),
                      new TELV::CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(t.uAbsoluteOccurrence))));
        // Until this point the unique_ptr frees the map if adding an entry throws; release() then
        // hands it over to result.
        result.SetEntry(TELV::CValue_Key(keys[a]), map.release());
    }
}

}  // namespace Xelo
