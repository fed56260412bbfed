// What the volume savers of the Save menu need: each saver's peak memory
// against the size of the volume it saves (noise, the worst case of the
// compressing ones), every save in a child process of its own that makes its
// volume first (the child's high-water mark is then the save's alone), the
// savers taken in turn in every round. The table gives, per saver, the
// process's peak over what the child started with (volume included), the
// peak above the volume, and the save's seconds: min, median and max of the
// rounds (TELV_BENCH_PAIRS, at least five). Files go to $TMPDIR.
//
//   bench_wigpak_files_SaveMemoryBench                          256 MiB and 1 GiB
//   bench_wigpak_files_SaveMemoryBench --benchmark_filter=/256
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QtWidgets/QApplication>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "telvtest/PeakMemory.h"

extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);

using namespace TELV;

namespace {

// A saver of the Save menu, the file it writes and the pixel type it is given.
struct StSaver {
    const char* what;
    const char* plugin;  // "SessionSaver": the session saver, the file its session file
    const char* file;
    const IImage::CType* type;
    const char* extension = "";  // the session saver's ending of the volume's file
};

const std::vector<StSaver>& Savers() {
    static const std::vector<StSaver> savers = {
        {"TIFF", "PexaSaver", "v.tif", &IMAGE_GREY_8},
        {"TIFF 16-bit", "PexaSaver", "v.tif", &IMAGE_GREY_16},
        {"PEXA", "PexaSaver", "v.pexa", &IMAGE_GREY_8},
        {"PEXA gz", "PexaSaver", "v.pexa.gz", &IMAGE_GREY_8},
        {"svif", "SvifSaver", "v.svif", &IMAGE_GREY_8},
        {"svif gz", "SvifSaver", "v.svif.gz", &IMAGE_GREY_8},
        {"REK", "RekSaver", "v.rek", &IMAGE_GREY_16},
        {"raw", "RawImageSaver", "v.raw", &IMAGE_GREY_16},
        {"AVS", "RawImageSaver", "v.rec", &IMAGE_GREY_8},
        {"Gravik", "GVKSaver", "v.gvk", &IMAGE_GREY_8},
        {"session (svif)", "SessionSaver", "s.xml", &IMAGE_GREY_8, ".svif"},
        {"session (PEXA gz)", "SessionSaver", "s.xml", &IMAGE_GREY_8, ""},
    };
    return savers;
}

std::unique_ptr<CPluginBase> Create(const char* name) {
    IPluginObject* object = CreatePluginInstanceEx(name);
    auto* plugin = dynamic_cast<CPluginBase*>(object);
    if (plugin == nullptr) {
        delete object;
        throw std::runtime_error(std::string("no plug-in ") + name);
    }
    return std::unique_ptr<CPluginBase>(plugin);
}

// A document that owns its volume of noise: 1024 x 1024 x (MiB / bytes per
// voxel) voxels.
struct StDocument {
    CValueMap map;
    CImage* image = nullptr;
    StDocument(const IImage::CType& type, std::int64_t mib) {
        const std::int64_t bytes = type.BytesPerChannel();
        image = new CImage(type, CSize(1024, 1024, mib / bytes));
        map.SetEntry(CValue_Key("label"), new CValueString("volume"));
        map.SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image));
        std::uint8_t* p = image->Buffer().Ptr();
        const std::int64_t n = static_cast<std::int64_t>(image->Buffer().Size());
        std::uint64_t x = 0x9E3779B97F4A7C15ull;
        for (std::int64_t i = 0; i + 8 <= n; i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(p + i, &x, 8);
        }
    }
};

// The tool runner's order for a saver; throws when it does not answer with
// the document saved.
void RunSaver(const StSaver& s, StDocument& doc, const std::string& path) {
    std::unique_ptr<CPluginBase> tool = Create(s.plugin);
    CValueMap entry;
    tool->Init(nullptr, entry);
    tool->UpdateParameters(entry);
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(&doc.map));
    if (!tool->TestParameters(context)) throw std::runtime_error("the saver refuses the volume");
    tool->UpdateParameters(context);
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/filepath"), new CValueString(path));
    tool->UpdateParameters(parameters);
    CValueMap result;
    tool->GetData(result);
    if (!result.HasEntry(CValue_Path("output/documents/update/0"))) throw std::runtime_error("not saved");
}

void RunSessionSaver(const StSaver& s, StDocument& doc, const std::string& path) {
    std::unique_ptr<CPluginBase> saver = Create(s.plugin);
    saver->Init(nullptr, CValueMap());
    CValueVector available;
    available.PushBack(new CValuePointer<CValueMap>(&doc.map));
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), available.Clone(CValue::TF_NONE));
    if (!saver->TestParameters(context)) throw std::runtime_error("the session saver refuses the volume");
    saver->UpdateParameters(context);
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/filename"), new CValueString(path));
    parameters.SetEntry(CValue_Path("parameters/extension"), new CValueString(s.extension));
    parameters.SetEntry(CValue_Path("parameters/overwrite existing"), new CValueBool(true));
    saver->UpdateParameters(parameters);
    CValueMap data;
    saver->GetData(data);
}

struct StFigures {
    std::vector<double> peak, over, seconds;
};

std::string Summary(std::vector<double> v, const char* format) {
    if (v.empty()) return "-";
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    char text[96];
    std::snprintf(text, sizeof text, format, v.front(), median, v.back());
    return text;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// TELV_BENCH_PAIRS from the environment, at least five.
int Rounds() {
    const char* v = std::getenv("TELV_BENCH_PAIRS");
    const int n = v ? std::atoi(v) : 0;
    return n > 5 ? n : 5;
}

// Arg: the volume's MiB.
void BM_VolumeSaverPeaks(benchmark::State& state) {
    const std::int64_t mib = state.range(0);
    constexpr double c_mib = 1 << 20;
    const char* tmp = std::getenv("TMPDIR");
    const std::string root =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/savememory-" + std::to_string(::getpid());
    std::vector<StFigures> figures(Savers().size());
    for (auto _ : state) {
        for (int round = 0; round < Rounds(); ++round) {
            for (size_t i = 0; i < Savers().size(); ++i) {
                const StSaver& s = Savers()[i];
                const std::string dir = root + "/" + std::to_string(i);
                std::filesystem::create_directories(dir);
                const std::string path = dir + "/" + s.file;
                const telvtest::StChildPeak r = telvtest::PeakInChild(
                    [&] {
                        // The savers' status lines would swamp the table.
                        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
                        if (null >= 0) ::dup2(null, 1);
                        return std::make_unique<StDocument>(*s.type, mib);
                    },
                    [&](const std::unique_ptr<StDocument>& doc) {
                        if (std::strcmp(s.plugin, "SessionSaver") == 0) RunSessionSaver(s, *doc, path);
                        else RunSaver(s, *doc, path);
                    });
                std::filesystem::remove_all(dir);
                if (!r.ok) {
                    state.SkipWithError((std::string("the saver failed: ") + s.what).c_str());
                    std::filesystem::remove_all(root);
                    return;
                }
                figures[i].peak.push_back(r.PeakOverStart() / c_mib);
                figures[i].over.push_back(r.PeakOverStart() / c_mib - double(mib));
                figures[i].seconds.push_back(r.seconds);
            }
        }
    }
    std::filesystem::remove_all(root);
    std::printf("\nVolume savers, %lld MiB of noise, %zu rounds (min / median / max)\n", static_cast<long long>(mib),
                figures[0].peak.size());
    std::printf("%-18s | %-24s | %-22s | %s\n", "saver", "peak MiB", "over the volume MiB", "seconds");
    for (size_t i = 0; i < Savers().size(); ++i) {
        std::printf("%-18s | %-24s | %-22s | %s\n", Savers()[i].what,
                    Summary(figures[i].peak, "%.0f / %.0f / %.0f").c_str(),
                    Summary(figures[i].over, "%.1f / %.1f / %.1f").c_str(),
                    Summary(figures[i].seconds, "%.2f / %.2f / %.2f").c_str());
        std::string key;
        for (const char* c = Savers()[i].what; *c; ++c)
            key += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        state.counters[key + "_over_MiB"] = Median(figures[i].over);
    }
    std::fflush(stdout);
    state.counters["volume_MiB"] = double(mib);
}
BENCHMARK(BM_VolumeSaverPeaks)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KorInit(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    KorExit();
    return 0;
}
