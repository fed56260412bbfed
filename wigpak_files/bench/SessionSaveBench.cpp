// What a session save costs on the disk and in time: a session of
// TELV_SESSION_DOCS documents (40 unless set) of 8-bit planes of 64 x 64
// (TELV_SESSION_WIDTH x TELV_SESSION_HEIGHT when set), saved again over
// itself into the session file given as the one argument, a number of times
// (TELV_BENCH_PAIRS, at least five). Prints the seconds of each save and,
// after the last, the bytes and 512-byte sectors (st_blocks) of every file of
// the session folder. Run it alternately against the build
// before (LD_LIBRARY_PATH to that build's lib folder) for a comparison; pin it
// to one core (taskset -c N).
//
//   bench_wigpak_files_SessionSaveBench /mnt/ext4/s.xml
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);

using namespace TELV;

namespace {

int FromEnvironment(const char* name, int fallback, int least) {
    const char* value = std::getenv(name);
    const int n = value ? std::atoi(value) : fallback;
    return n < least ? least : n;
}

// A document that owns its plane, told apart from the others by its values.
struct StDocument {
    CValueMap map;
    StDocument(int n) {
        auto* image = new CImage(IMAGE_GREY_8, CSize(FromEnvironment("TELV_SESSION_WIDTH", 64, 1),
                                                     FromEnvironment("TELV_SESSION_HEIGHT", 64, 1)));
        std::uint8_t* p = image->Buffer().Ptr();
        for (std::size_t i = 0; i < image->Buffer().Size(); ++i) p[i] = static_cast<std::uint8_t>(i * 7 + n);
        map.SetEntry(CValue_Key("label"), new CValueString(("plane" + std::to_string(n)).c_str()));
        map.SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image));
    }
};

void Save(std::vector<std::unique_ptr<StDocument>>& docs, const std::string& file) {
    IPluginObject* object = CreatePluginInstanceEx("SessionSaver");
    std::unique_ptr<CPluginBase> saver(dynamic_cast<CPluginBase*>(object));
    if (!saver) throw std::runtime_error("no session saver");
    saver->Init(nullptr, CValueMap());
    CValueVector available;
    for (auto& doc : docs) available.PushBack(new CValuePointer<CValueMap>(&doc->map));
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), available.Clone(CValue::TF_NONE));
    if (!saver->TestParameters(context)) throw std::runtime_error("the session saver refuses the documents");
    saver->UpdateParameters(context);
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/filename"), new CValueString(file));
    parameters.SetEntry(CValue_Path("parameters/extension"), new CValueString(".svif"));
    parameters.SetEntry(CValue_Path("parameters/overwrite existing"), new CValueBool(true));
    saver->UpdateParameters(parameters);
    CValueMap data;
    saver->GetData(data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <session file>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    KorInit(3);
    const std::string file = argv[1];
    std::vector<std::unique_ptr<StDocument>> docs;
    for (int n = 0, count = FromEnvironment("TELV_SESSION_DOCS", 40, 1); n < count; ++n)
        docs.push_back(std::make_unique<StDocument>(n));
    const int rounds = FromEnvironment("TELV_BENCH_PAIRS", 5, 5);
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        Save(docs, file);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("save %d: %.4f s\n", round, took.count());
    }
    const std::string folder = file.substr(0, file.find_last_of('.'));
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) != 0) continue;
        std::printf("%s: %lld bytes, %lld sectors\n", entry.path().filename().c_str(), static_cast<long long>(st.st_size),
                    static_cast<long long>(st.st_blocks));
    }
    KorExit();
    return 0;
}
