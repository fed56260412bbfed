/*
 * Measures, axis by axis, how much longer the shortest foreground paths of a binary image are than
 * the straight line. GetTortuosityData calls MeasureTortuosity for each axis, which runs two
 * passes: InitBoundaries stores the start and end faces in member boxes, MeasureGeodetic fills a
 * distance image from the start face, and the end face is then read from it. The boxes and
 * sizeImage are shared state of the object, so sizeImage has to be set before InitBoundaries and
 * InitBoundaries has to run before MeasureGeodetic.
 */
#include "ZarnMeasurement/GeometricTortuosity.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "korlib2algo/Measurement/GeodesicSteps.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"

namespace TELV {

namespace {

// Treats a 2-D image as one plane with z stride 0, so the callers' triple loops serve both
// dimensions. Strides count bytes, as callers add them to unsigned char pointers.
void Extents(const CImage& image, std::int64_t n[3], std::int64_t s[3]) {
    const CSize& size = image.Size();
    const bool flat = size.Dim() == 2;
    n[0] = size[0];
    n[1] = size[1];
    n[2] = flat ? 1 : size[2];
    s[0] = image.Stride()[0];
    s[1] = image.Stride()[1];
    s[2] = flat ? 0 : image.Stride()[2];
}

// Turns NaN, infinities and magnitudes up to the smallest normal double into 0 before they reach
// the result record.
double Clean(double v) { return std::isfinite(v) && std::fabs(v) > 2.2250738585072014e-308 ? v : 0.0; }

}  // namespace

// Read as unsigned 32-bit numbers these are 4294967295 and 4294967294, the two largest values,
// which MeasureGeodetic keeps path lengths below.
CGeometricTortuosity::CGeometricTortuosity() : nBackgroundValue(-1), nUnreachedValue(-2) {}

// Stores the two faces as half-open boxes one pixel thick and returns the pixel count of a face
// and the axis length. For sizes 10, 20, 30 and direction 0 the backward pass starts at x in [9,
// 10), ends at x in [0, 1), with area 600 and length 10.
void CGeometricTortuosity::InitBoundaries(int direction, bool forward, double& area, double& length) {
    if (direction < 0 || direction > 2)
        throw CException(TELV_EXLOC0("TELV::CGeometricTortuosity::InitBoundaries"), "unknown direction");
    const std::int64_t n[3] = {sizeImage[0], sizeImage[1], sizeImage.Dim() == 3 ? sizeImage[2] : 1};
    const std::int64_t s = forward ? 0 : n[direction] - 1;
    const std::int64_t e = n[direction] - 1 - s;
    std::int64_t from[3] = {0, 0, 0}, to[3] = {n[0], n[1], n[2]};
    from[direction] = s;
    to[direction] = s + 1;
    startFrom = CSize(from[0], from[1], from[2]);
    startTo = CSize(to[0], to[1], to[2]);
    from[direction] = e;
    to[direction] = e + 1;
    endFrom = CSize(from[0], from[1], from[2]);
    endTo = CSize(to[0], to[1], to[2]);
    area = double(n[0] * n[1] * n[2] / n[direction]);
    length = double(n[direction]);
}

// Needs startFrom and startTo from InitBoundaries. Foreground on the start face is seeded with 0
// and other foreground as unreached; after the propagation every output pixel is written, so an
// image reused from an earlier pass needs no clearing.
void CGeometricTortuosity::MeasureGeodetic(CImage& output, const CImage& input, CTriple<long long> w) {
    const char* const function = "TELV::CGeometricTortuosity::MeasureGeodetic";
    if (!(output.Type() == IMAGE_GREY_32))
        throw CException(TELV_EXLOC0(function), "output image type does not match. IMAGE_GREY_32 needed");
    if (!(input.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC0(function), "image type does not match. IMAGE_MONO_BINARY needed");
    if (!(output.Size() == input.Size())) throw CException(TELV_EXLOC0(function), "image sizes are not equal");
    if (w.x <= 0 || w.y <= 0 || w.z <= 0)
        throw CException(TELV_EXLOC0(function), CString("chamfer weights must be positive (face %1, edge %2, corner %3)")
                                                    .Arg(w.x)
                                                    .Arg(w.y)
                                                    .Arg(w.z)
                                                    .c_str());
    std::int64_t n[3], s[3], ds[3];
    Extents(input, n, s);
    Extents(output, n, ds);
    const double largest = double(std::max({w.x, w.y, w.z}));
    // A shortest path visits no pixel twice, so its length stays below the largest weight times
    // the pixel count. Weights 3, 4, 5 on 1000 x 1000 x 1000 pixels give 5000000000 and are
    // refused. This check also lets the weights be cast to 32 bits below.
    if (largest >= 4294967294.0 || largest * double(n[0] * n[1] * n[2]) >= 4294967294.0)
        throw CException(TELV_EXLOC0(function), "chamfer weights too large for the image: path lengths would exceed 32 bits");
    Algo::CPaddedDistances d(n[0], n[1], n[2]);
    const unsigned char* in = input.Access().Ptr();
    for (std::int64_t z = 0; z < n[2]; ++z)
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x) {
                if (in[x * s[0] + y * s[1] + z * s[2]] != 1) continue;  // stays background
                const bool start = x >= startFrom[0] && x < startTo[0] && y >= startFrom[1] && y < startTo[1] &&
                                   z >= startFrom[2] && z < startTo[2];
                d.At(x, y, z) = start ? 0 : Algo::CPaddedDistances::Unreached;
            }
    Algo::PropagateGeodesicSteps(d, {static_cast<std::uint32_t>(w.x), static_cast<std::uint32_t>(w.y),
                                     static_cast<std::uint32_t>(w.z)});
    unsigned char* out = output.Access().Ptr();
    for (std::int64_t z = 0; z < n[2]; ++z)
        for (std::int64_t y = 0; y < n[1]; ++y)
            for (std::int64_t x = 0; x < n[0]; ++x)
                *reinterpret_cast<std::uint32_t*>(out + x * ds[0] + y * ds[1] + z * ds[2]) = d.At(x, y, z);
}

// Gathers the squared ratios of both passes, each tagged with its pass. If no end pixel is
// reached, the record keeps its zeros, which GetTortuosityData reports as no connection.
CGeometricTortuosityData CGeometricTortuosity::MeasureTortuosity(const CImage& image, CTriple<long long> w,
                                                                 int direction) {
    const char* const function = "TELV::CGeometricTortuosity::MeasureTortuosity";
    if (!(image.Type() == IMAGE_BINARY_FG))
        throw CException(TELV_EXLOC0(function), "image type does not match: MONO_BINARY needed");
    CImage distances(IMAGE_GREY_32, image.Size());
    const CSize& size = image.Size();
    sizeImage = size.Dim() == 2 ? CSize(size[0], size[1], 1) : size;
    std::vector<std::pair<double, int>> entries;
    std::int64_t occurrence = 0;
    double area = 0, length = 0;
    for (int pass = 0; pass < 2; ++pass) {
        InitBoundaries(direction, pass == 0, area, length);
        MeasureGeodetic(distances, image, w);
        std::int64_t n[3], ds[3];
        Extents(distances, n, ds);
        const unsigned char* p = distances.Access().Ptr();
        std::int64_t count = 0;
        for (std::int64_t z = endFrom[2]; z < endTo[2]; ++z)
            for (std::int64_t y = endFrom[1]; y < endTo[1]; ++y)
                for (std::int64_t x = endFrom[0]; x < endTo[0]; ++x) {
                    const std::uint32_t f = *reinterpret_cast<const std::uint32_t*>(p + x * ds[0] + y * ds[1] + z * ds[2]);
                    // Values from 4294967294 up are markers, not lengths, so they must not enter
                    // the statistics.
                    if (f >= static_cast<std::uint32_t>(nUnreachedValue)) continue;
                    // f / w.x expresses the path in face steps, and the + 1 turns steps between
                    // pixels into pixels covered. With w.x 3 and length 10 a straight path has f
                    // 27 and gives (9 + 1) / 10 = 1; f 30 gives 1.1, stored as 1.21.
                    const double t = (double(f) / double(w.x) + 1) / length;
                    entries.emplace_back(t * t, pass);
                    ++count;
                }
        // Takes the larger pass, not the sum, so the relative occurrence cannot exceed 1.
        occurrence = std::max(occurrence, count);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::pair<double, int>& a, const std::pair<double, int>& b) { return a.first < b.first; });
    // Each distinct positive value with its weight.
    auto eachValue = [&](auto&& f) {
        // Sorting has put equal values side by side. Exact comparison of doubles works because
        // equal lengths go through the same arithmetic with the same w.x and axis length in both
        // passes. A value met 5 times forward and 3 times backward weighs 3; one met 4 times in a
        // single pass weighs 4.
        for (std::size_t i = 0; i < entries.size();) {
            std::size_t j = i;
            std::int64_t counts[2] = {0, 0};
            while (j < entries.size() && entries[j].first == entries[i].first) ++counts[entries[j++].second];
            const double v = entries[i].first;
            const double weight = double(counts[0] != 0 && counts[1] != 0 ? std::min(counts[0], counts[1])
                                                                          : std::max(counts[0], counts[1]));
            if (v > 0) f(v, weight);
            i = j;
        }
    };
    double total = 0, s1 = 0;
    eachValue([&](double v, double weight) {
        total += weight;
        s1 += weight * v;
    });
    CGeometricTortuosityData r;
    // Has to come before the division by total and before front() and back(), which need a
    // non-empty vector.
    if (total == 0) return r;
    const double mean = s1 / total;
    // The weighted squares of the differences from the mean (the sum of
    // squares less mean * sum would lose the digits of a small spread).
    double centred = 0;
    eachValue([&](double v, double weight) { centred += weight * (v - mean) * (v - mean); });
    const double deviation = total > 1 ? std::sqrt(centred / (total - 1)) : 0.0;
    r.dMinTortuosity = entries.front().first;
    r.dMaxTortuosity = entries.back().first;
    r.dMeanTortuosity = Clean(mean);
    r.dStdDevTortuosity = occurrence == 1 ? 0.0 : Clean(deviation);
    r.dRelativeOccurrence = double(occurrence) / area;
    r.nAbsoluteOccurrence = occurrence;
    return r;
}

void CGeometricTortuosity::GetTortuosityData(const CImage& image, CTriple<long long> weights, CValueMap& result) {
    static const char* const keys[3] = {"x-Direction", "y-Direction", "z-Direction"};
    const int axes = image.Size().Dim() == 2 ? 2 : 3;
    for (int a = 0; a < axes; ++a) {
        const CGeometricTortuosityData t = MeasureTortuosity(image, weights, a);
        if (t.nAbsoluteOccurrence == 0) {
            const std::string text = std::string("no connection in ") + keys[a];
            result.SetEntry(CValue_Key(keys[a]), new CValueString(text.c_str(), text.size()));
            continue;
        }
        // Owned here until all entries are in, so an exception while filling frees the map.
        auto map = std::make_unique<CValueMap>();
        map->SetEntry(CValue_Key("average geometric tortuosity"), new CValueDouble(t.dMeanTortuosity));
        // One path has no spread, so the key is left out and readers must allow for that.
        if (t.nAbsoluteOccurrence > 1)
            map->SetEntry(CValue_Key("standard deviation"), new CValueDouble(t.dStdDevTortuosity));
        map->SetEntry(CValue_Key("minimal geometric tortuosity"), new CValueDouble(t.dMinTortuosity));
        map->SetEntry(CValue_Key("maximal geometric tortuosity"), new CValueDouble(t.dMaxTortuosity));
        map->SetEntry(CValue_Key("relativ occurence of path pixels"), new CValueDouble(t.dRelativeOccurrence));
        map->SetEntry(CValue_Key("absolute occurence of path pixels"),
                      new CValueLong(static_cast<std::int32_t>(static_cast<std::uint32_t>(t.nAbsoluteOccurrence))));
        result.SetEntry(CValue_Key(keys[a]), map.release());
    }
}

}  // namespace TELV
