// Helpers of the file plug-in tests: plug-ins created by name through the
// library's export, documents and context maps as the tool runner builds
// them, loader and saver runs in the runner's call order, scripted file
// choosers and dialog answers, and exception texts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QtWidgets/QDialog>
#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CFileDialog.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CZarnHeaderTools.h"
#include "telvtest/TestUtil.h"

extern "C" TELV::IPluginObject* CreatePluginInstanceEx(const char* name);

namespace filestest {

using namespace TELV;

// The volume savers of the Save dialogs and the files each writes: the
// target's name, what it writes beside it, a pixel type it takes. The tests
// of what a killed or repeated save leaves behind walk them all.
struct StVolumeSaver {
    const char* saver;
    const char* file;
    std::vector<std::string> companions;  // files written beside it
    const IImage::CType* type;
};

inline const std::vector<StVolumeSaver>& VolumeSavers() {
    static const std::vector<StVolumeSaver> savers = {
        {"PexaSaver", "v.pexa", {}, &IMAGE_GREY_8},
        {"PexaSaver", "v.pexa.gz", {}, &IMAGE_GREY_8},
        {"PexaSaver", "v.tif", {}, &IMAGE_GREY_16},
        {"RawImageSaver", "v.raw", {}, &IMAGE_GREY_16},
        {"RawImageSaver", "v.rec", {"v.fld"}, &IMAGE_GREY_8},
        {"RekSaver", "v.rek", {}, &IMAGE_GREY_16},
        {"RekSaver", "v.rek.gz", {}, &IMAGE_GREY_16},
        {"SvifSaver", "v.svif", {}, &IMAGE_GREY_8},
        {"SvifSaver", "v.svif.gz", {}, &IMAGE_GREY_8},
        {"GVKSaver", "v.gvk", {}, &IMAGE_GREY_8},
    };
    return savers;
}

inline std::unique_ptr<CPluginBase> Create(const char* name) {
    IPluginObject* object = CreatePluginInstanceEx(name);
    auto* plugin = dynamic_cast<CPluginBase*>(object);
    if (object != nullptr && plugin == nullptr) delete object;
    return std::unique_ptr<CPluginBase>(plugin);
}

// A document that owns its image, as the repository keeps it.
struct Doc {
    CValueMap map;
    explicit Doc(CImage* image, const char* label = "probe") {
        map.SetEntry(CValue_Key("label"), new CValueString(label));
        map.SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image));
    }
    CImage& Image() { return *UnwrapPointer<CImage>(map.Entry(CValue_Key("content"))); }
    std::string Label() const { return map.Entry(CValue_Key("label"))->String().Str(); }
    bool Flag(const char* path) const { return map.Entry(CValue_Path(path), true)->Bool(); }
};

inline CValueMap Context(CValueMap* document) {
    CValueMap data;
    data.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
    return data;
}

inline CValueMap Params(const std::string& path, const char* key = "filepath") {
    CValueMap data;
    data.SetEntry(CValue_Path((std::string("parameters/") + key).c_str()), new CValueString(path));
    return data;
}

// A loaded document taken over from an answer.
struct Loaded {
    std::unique_ptr<CValueMap> document;
    CImage* image = nullptr;
    std::string label;
    explicit operator bool() const { return document != nullptr; }
};

inline Loaded TakeAdded(CValueMap& result, int index = 0) {
    Loaded loaded;
    const CValue_Path path(("output/documents/add/" + std::to_string(index)).c_str());
    if (!result.HasEntry(path)) return loaded;
    CValue* entry = result.Entry(path);
    loaded.document.reset(UnwrapPointer<CValueMap>(entry));
    loaded.image = UnwrapPointer<CImage>(loaded.document->Entry(CValue_Key("content")));
    loaded.label = loaded.document->Entry(CValue_Key("label"))->String().Str();
    return loaded;
}

// The runner's order for a loader: Init(null, entry), UpdateParameters(entry),
// TestParameters(context), UpdateParameters(parameters), GetData.
inline Loaded RunLoader(const char* name, const CValueMap& parameters) {
    std::unique_ptr<CPluginBase> tool = Create(name);
    if (!tool) throw std::runtime_error(std::string("no plug-in ") + name);
    CValueMap entry;
    tool->Init(nullptr, entry);
    tool->UpdateParameters(entry);
    CValueMap context;
    EXPECT_TRUE(tool->TestParameters(context));
    tool->UpdateParameters(parameters);
    CValueMap result;
    result.SetEntry(CValue_Key("action"), new CValueString(name));
    tool->GetData(result);
    return TakeAdded(result);
}
inline Loaded RunLoader(const char* name, const std::string& path) { return RunLoader(name, Params(path)); }

// The runner's order for a saver; returns whether it answered the update.
// With force the context is taken even when TestParameters refuses it (a
// host that runs the tool anyway).
inline bool RunSaver(const char* name, Doc& doc, const std::string& path, bool force = false) {
    std::unique_ptr<CPluginBase> tool = Create(name);
    if (!tool) throw std::runtime_error(std::string("no plug-in ") + name);
    CValueMap entry;
    tool->Init(nullptr, entry);
    tool->UpdateParameters(entry);
    CValueMap context = Context(&doc.map);
    if (tool->TestParameters(context) || force) tool->UpdateParameters(context);
    tool->UpdateParameters(Params(path));
    CValueMap result;
    tool->GetData(result);
    if (!result.HasEntry(CValue_Path("output/documents/update/0"))) return false;
    CValue* update = result.Entry(CValue_Path("output/documents/update/0"));
    EXPECT_EQ(UnwrapPointer<CValueMap>(update), &doc.map);
    return true;
}

inline bool Accepts(const char* name, Doc& doc) {
    std::unique_ptr<CPluginBase> tool = Create(name);
    CValueMap context = Context(&doc.map);
    return tool->TestParameters(context);
}

// What a call raised: function text and message ("" when nothing).
struct Raised {
    std::string function, what, kind;
};
inline Raised Catch(const std::function<void()>& call) {
    Raised r;
    try {
        call();
    } catch (CException& e) {
        r.kind = "CException";
        r.function = e.Entry(CValue_Key("Function"))->String().Str();
        r.what = e.what();
    } catch (const std::exception& e) {
        r.kind = "std";
        r.what = e.what();
    }
    return r;
}

// Answers every modal dialog: records its text and presses OK.
class CBoxes {
public:
    CBoxes() {
        CDialogHook::SetHandler([this](QDialog& dlg) {
            auto* box = qobject_cast<QMessageBox*>(&dlg);
            seen.push_back(box ? (box->windowTitle() + "|" + box->text()).toStdString() : std::string("dialog"));
            return box ? static_cast<int>(QMessageBox::Ok) : static_cast<int>(QDialog::Accepted);
        });
    }
    ~CBoxes() { CDialogHook::ClearHandler(); }
    std::vector<std::string> seen;
};

// Answers file choosers from a script and records the requests.
class CChooser {
public:
    explicit CChooser(std::deque<QStringList> answers = {}) : m_answers(std::move(answers)) {
        CFileDialog::SetChooser([this](const CFileDialog::StRequest& r) {
            requests.push_back(r);
            if (m_answers.empty()) return QStringList();
            QStringList answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
    }
    ~CChooser() { CFileDialog::ClearChooser(); }
    std::vector<CFileDialog::StRequest> requests;

private:
    std::deque<QStringList> m_answers;
};

// A volume whose voxel (x, y, z) holds f(x, y, z).
template <class T>
CImage* Volume(const IImage::CType& type, std::int64_t nx, std::int64_t ny, std::int64_t nz,
               const std::function<T(std::int64_t, std::int64_t, std::int64_t)>& f) {
    auto* image = nz > 0 ? new CImage(type, CSize(nx, ny, nz)) : new CImage(type, CSize(nx, ny));
    const std::int64_t depth = nz > 0 ? nz : 1;
    for (std::int64_t z = 0; z < depth; ++z)
        for (std::int64_t y = 0; y < ny; ++y)
            for (std::int64_t x = 0; x < nx; ++x) {
                const T v = f(x, y, z);
                std::memcpy(image->Access().Ptr() + x * image->Stride().x + y * image->Stride().y +
                                (nz > 0 ? z * image->Stride().z : 0),
                            &v, sizeof v);
            }
    return image;
}

template <class T>
T At(const CImage& image, std::int64_t x, std::int64_t y, std::int64_t z) {
    T v;
    std::memcpy(&v,
                image.Access().Ptr() + x * image.Stride().x + y * image.Stride().y +
                    (image.Size().Dim() == 3 ? z * image.Stride().z : 0),
                sizeof v);
    return v;
}

inline bool SameBytes(const CImage& a, const CImage& b) {
    if (!(a.Type() == b.Type()) || a.Size().x != b.Size().x || a.Size().y != b.Size().y || a.Size().z != b.Size().z)
        return false;
    const std::size_t bpp = a.Type().BytesPerPixel();
    const std::int64_t nz = a.Size().Dim() == 3 ? a.Size().z : 1;
    for (std::int64_t z = 0; z < nz; ++z)
        for (std::int64_t y = 0; y < a.Size().y; ++y)
            for (std::int64_t x = 0; x < a.Size().x; ++x) {
                const unsigned char* pa = a.Access().Ptr() + x * a.Stride().x + y * a.Stride().y + (nz > 1 ? z * a.Stride().z : 0);
                const unsigned char* pb = b.Access().Ptr() + x * b.Stride().x + y * b.Stride().y + (nz > 1 ? z * b.Stride().z : 0);
                if (std::memcmp(pa, pb, bpp) != 0) return false;
            }
    return true;
}

// A loader run on a file, with what it raised and what it printed.
struct StLoad {
    Loaded loaded;
    Raised raised;
    std::string out, err;
};
inline StLoad LoadCapturing(const char* loader, const std::string& path) {
    StLoad r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.raised = Catch([&] { r.loaded = RunLoader(loader, path); });
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Loads, swallowing every failure the loader may report, and touches every
// byte of every loaded voxel: none may be undefined (the sanitizer build
// checks the accesses).
inline void LoadSafely(const char* loader, const CValueMap& params) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        Loaded loaded = RunLoader(loader, params);
        if (loaded) {
            const CImage& im = *loaded.image;
            const std::int64_t nz = im.Size().Dim() == 3 ? im.Size().z : 1;
            unsigned sum = 0;
            for (std::int64_t z = 0; z < nz; ++z)
                for (std::int64_t y = 0; y < im.Size().y; ++y)
                    for (std::int64_t x = 0; x < im.Size().x; ++x)
                        for (std::size_t b = 0; b < im.Type().BytesPerPixel(); ++b)
                            sum += im.Access().Ptr()[x * im.Stride().x + y * im.Stride().y +
                                                     (nz > 1 ? z * im.Stride().z : 0) + b];
            (void)sum;
        }
    } catch (const CException&) {
    } catch (const std::exception&) {
    }
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}
inline void LoadSafely(const char* loader, const std::string& path) { LoadSafely(loader, Params(path)); }

inline std::string History(const CImage& image) {
    std::string h;
    CZarnHeaderTools::GetHistory(image, h);
    return h;
}

inline std::string Attribute(const CImage& image, const char* key) {
    const CValue* v = image.Attributes().Entry(CValue_Key(key));
    return v ? std::string(v->String().Str()) : std::string("<none>");
}

// Whether the file starts with the gzip magic bytes.
inline bool IsGzip(const std::string& path) {
    const std::string b = telvtest::ReadFile(path);
    return b.size() > 2 && static_cast<unsigned char>(b[0]) == 0x1f && static_cast<unsigned char>(b[1]) == 0x8b;
}

}  // namespace filestest
