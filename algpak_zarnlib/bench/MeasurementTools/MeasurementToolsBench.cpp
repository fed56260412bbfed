// Timings of the measurement tools' work on raw volumes, one run per call,
// for bench/MeasurementTools/measurement_tools_peer.py, which runs the numpy
// and scipy peers on the same files and prints the ratios.
//
//   bench_algpak_zarnlib_MeasurementToolsBench configs <uint8|uint16> <n> <in.raw>
//       seconds of ConfigurationsHistograms, of the whole feature map, and
//       the peak resident memory in MiB
//   bench_algpak_zarnlib_MeasurementToolsBench features <uint8|uint16> <n> <in.raw>
//       the same for the tool's way (MeasureFieldFeaturesOverGrayvalue: the
//       rows of the grey values held only, copies between): 0, the seconds
//       of the whole feature map, the peak resident memory in MiB
//   bench_algpak_zarnlib_MeasurementToolsBench relation <n> <a.raw> <b.raw>
//       seconds of the relation analysis of two float volumes (best of three:
//       the first walk over freshly read pages pays for mapping them)
//   bench_algpak_zarnlib_MeasurementToolsBench gauss <n> <in.raw> <sigma>
//       seconds of the filter alone, then of the tool's work (filter,
//       attributes, MINMAX), alternating
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ZarnFilter/CYoungVanVliet.h"
#include "algpak_zarnlib/MeasurementTools/FilterDrivers.h"
#include "algpak_zarnlib/MeasurementTools/GreyValueFieldFeatures.h"
#include "algpak_zarnlib/MeasurementTools/RelationAnalysis.h"
#include "algpak_zarnlib/Utils/PointOperations.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2image/Image/CImage.h"

using namespace TELV;

namespace {

std::unique_ptr<CImage> Load(const IImage::CType& type, std::int64_t n, const std::string& path) {
    auto img = std::make_unique<CImage>(type, CSize(n, n, n));
    std::ifstream f(path, std::ios::binary);
    f.read(reinterpret_cast<char*>(img->Buffer().Ptr()), static_cast<std::streamsize>(img->Buffer().Size()));
    if (!f) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    return img;
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double PeakMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: see the file comment\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::streambuf* trace = std::cout.rdbuf(nullptr);  // the engine's trace lines
    if (mode == "configs" && argc == 5) {
        const bool wide = std::string(argv[2]) == "uint16";
        auto img = Load(wide ? IMAGE_GREY_16 : IMAGE_GREY_8, std::atoll(argv[3]), argv[4]);
        std::vector<std::uint64_t> h;
        const double counts = Seconds([&] { zarn::ConfigurationsHistograms(*img, h); });
        std::unique_ptr<CValueMap> map;
        const double features = Seconds([&] { map = zarn::FieldFeaturesOverGrayvalue(*img, h); });
        std::cout.rdbuf(trace);
        std::cout << counts << " " << counts + features << " " << PeakMiB() << std::endl;
    } else if (mode == "features" && argc == 5) {
        const bool wide = std::string(argv[2]) == "uint16";
        auto img = Load(wide ? IMAGE_GREY_16 : IMAGE_GREY_8, std::atoll(argv[3]), argv[4]);
        std::unique_ptr<CValueMap> map;
        const double features = Seconds([&] { map = zarn::MeasureFieldFeaturesOverGrayvalue(*img); });
        std::cout.rdbuf(trace);
        std::cout << 0 << " " << features << " " << PeakMiB() << std::endl;
    } else if (mode == "relation" && argc == 5) {
        const std::int64_t n = std::atoll(argv[2]);
        auto a = Load(IMAGE_GREY_F, n, argv[3]);
        auto b = Load(IMAGE_GREY_F, n, argv[4]);
        zarn::COperationAnalyzeRelation<float, float> r;
        double t = 1e300;
        for (int run = 0; run < 3; ++run)
            t = std::min(t, Seconds([&] {
                             CPointOperations ops;
                             zarn::AnalyzeRelation(*a, *b, r, ops.Progress());
                         }));
        std::cout.rdbuf(trace);
        std::cout << t << " " << r.m_nEqual << " " << r.m_nGreater << std::endl;
    } else if (mode == "gauss" && argc == 5) {
        auto img = Load(IMAGE_GREY_16, std::atoll(argv[2]), argv[3]);
        const double sigma = std::atof(argv[4]);
        double filter = 1e300, tool = 1e300;
        for (int run = 0; run < 3; ++run) {
            filter = std::min(filter, Seconds([&] {
                                  CImage out(IMAGE_GREY_F, img->Size());
                                  CYoungVanVliet g(sigma);
                                  g.gauss(out, *img);
                              }));
            tool = std::min(tool, Seconds([&] { zarn::GaussFiltered(*img, sigma); }));
        }
        std::cout.rdbuf(trace);
        std::cout << filter << " " << tool << std::endl;
    } else {
        std::cout.rdbuf(trace);
        std::fprintf(stderr, "usage: see the file comment\n");
        return 2;
    }
    return 0;
}
