// Helpers of the session tests: the documents of a save as the tool runner
// hands them to the session saver, the saver set up for a run, a save whose
// outcome is one text, what a session file loads back as and the files it
// names, and the answer to the "Overwrite File" question.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FilesTestUtil.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CXmlSerializer2.h"

namespace filestest {

using namespace TELV;

// Clears the failed state of the standard streams. A file size limit holds
// for the file that a capture of stdout or stderr writes too: a line that
// passes it (the longer the temporary folder's path in it, the sooner) fails
// the stream, and a failed stream writes nothing more, in the next case as
// in this one. Called as soon as a limit or a full disk has ended.
inline void ClearStdStreams() {
    std::cout.clear();
    std::cerr.clear();
    std::clog.clear();
}

// The documents of a session save: each owned, and the list of them that
// the tool runner hands the saver as "input/documents/available".
struct StSessionDocs {
    std::vector<std::unique_ptr<Doc>> docs;
    CValueVector available;
    void Add(CImage* image, const char* label) {
        docs.push_back(std::make_unique<Doc>(image, label));
        available.PushBack(new CValuePointer<CValueMap>(&docs.back()->map));
    }
};

// The value of voxel (x, y, z) in the documents of set `variant`: the sets
// of a test differ in every voxel.
inline std::int64_t VariantRamp(int variant, std::int64_t x, std::int64_t y, std::int64_t z) {
    return x + 3 * y + 7 * z + 40 * variant;
}

// A complex 2x2x2 volume (a session stores it in a PEXA file) whose floats
// count up from variant - 0.5.
inline CImage* VariantFft(int variant) {
    auto* fft = new CImage(IMAGE_COMPLEX_F, CSize(2, 2, 2));
    float* p = reinterpret_cast<float*>(fft->Access().Ptr());
    for (int i = 0; i < 16; ++i) p[i] = static_cast<float>(i + variant) - 0.5f;
    return fft;
}

// The session saver set up as the tool runner sets it up for a run of the
// set: its entry `init`, the available documents (which it must take), then
// the name, the extension of the volumes' files and whether an existing
// session may be replaced.
inline std::unique_ptr<CPluginBase> SessionSaverFor(StSessionDocs& set, const std::string& file,
                                                    const std::string& extension = ".svif.gz", bool overwrite = true,
                                                    const CValueMap& init = CValueMap()) {
    std::unique_ptr<CPluginBase> saver = Create("SessionSaver");
    saver->Init(nullptr, init);
    CValueMap context;
    context.SetEntry(CValue_Path("input/documents/available"), set.available.Clone(CValue::TF_NONE));
    EXPECT_TRUE(saver->TestParameters(context));
    saver->UpdateParameters(context);
    CValueMap parameters;
    parameters.SetEntry(CValue_Path("parameters/filename"), new CValueString(file));
    parameters.SetEntry(CValue_Path("parameters/extension"), new CValueString(extension));
    parameters.SetEntry(CValue_Path("parameters/overwrite existing"), new CValueBool(overwrite));
    saver->UpdateParameters(parameters);
    return saver;
}

// A save of the set: "" when it went through and said so ("... ok"), else
// what it raised, or the first box it showed and what went to stderr.
inline std::string SaveSession(StSessionDocs& set, const std::string& file, const std::string& extension = ".svif.gz",
                               bool overwrite = true) {
    CBoxes boxes;
    std::unique_ptr<CPluginBase> saver = SessionSaverFor(set, file, extension, overwrite);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CValueMap data;
    const Raised raised = Catch([&] { saver->GetData(data); });
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (!raised.what.empty()) return raised.what;
    if (!boxes.seen.empty()) return boxes.seen.front() + "\n" + err;
    return out.find("... ok\n") == std::string::npos ? "no '... ok' in: " + out : "";
}

// The save of a forked child (its output thrown away: a child hands nothing
// back but its status); whether it went through without raising or showing
// a box.
inline bool SaveSessionInChild(StSessionDocs& set, const std::string& file) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    CBoxes boxes;
    std::unique_ptr<CPluginBase> saver = SessionSaverFor(set, file);
    CValueMap data;
    const Raised raised = Catch([&] { saver->GetData(data); });
    return raised.what.empty() && boxes.seen.empty();
}

// What the session loader gave for a session file: what it raised and
// showed, and the documents it added, taken over.
struct StSessionLoad {
    std::string raised;  // "" when nothing
    std::vector<std::string> boxes;
    bool added = false;  // whether it answered with documents to add
    std::vector<std::unique_ptr<CValueMap>> documents;

    std::string Label(std::size_t i) const { return documents[i]->Entry(CValue_Key("label"))->String().Str(); }
    CImage& Image(std::size_t i) const { return *UnwrapPointer<CImage>(documents[i]->Entry(CValue_Key("content"))); }
};

inline StSessionLoad LoadSessionFile(const std::string& file) {
    StSessionLoad load;
    CBoxes boxes;
    std::unique_ptr<CPluginBase> loader = Create("SessionLoader");
    loader->Init(nullptr, CValueMap());
    loader->UpdateParameters(Params(file, "filename"));
    CValueMap data;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    load.raised = Catch([&] { loader->GetData(data); }).what;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    load.boxes = boxes.seen;
    load.added = data.HasEntry(CValue_Path("output/documents/add"));
    if (!load.added) return load;
    CValueVector* added = data.Entry(CValue_Path("output/documents/add"), true)->Vector();
    for (std::size_t i = 0; i < added->Size(); ++i)
        load.documents.emplace_back(UnwrapPointer<CValueMap>(added->Entry(CValue_Key(static_cast<int>(i)), true)));
    return load;
}

// Which of the sets the session file loads back as, quietly (labels,
// pixels and count), or -1 for none.
inline int SessionLoadsAsOneOf(const std::string& file, const std::vector<StSessionDocs*>& sets) {
    const StSessionLoad load = LoadSessionFile(file);
    if (!load.raised.empty() || !load.boxes.empty() || !load.added) return -1;
    for (std::size_t s = 0; s < sets.size(); ++s) {
        bool same = load.documents.size() == sets[s]->docs.size();
        for (std::size_t i = 0; same && i < load.documents.size(); ++i)
            same = load.Label(i) == sets[s]->docs[i]->Label() && SameBytes(load.Image(i), sets[s]->docs[i]->Image());
        if (same) return static_cast<int>(s);
    }
    return -1;
}

inline bool SessionLoadsAs(const std::string& file, StSessionDocs& set) { return SessionLoadsAsOneOf(file, {&set}) == 0; }

// The image and attributes files that a session file names, sorted.
inline std::vector<std::string> SessionFileNames(const std::string& file) {
    std::vector<std::string> names;
    std::unique_ptr<CValue> read(DeserializeFile(new CXmlSerializer2(false, false), file.c_str(), true));
    const CValueMap& session = *read->Map();
    for (auto it = session.begin(); it != session.end(); ++it)
        if (it->second->GenericType() == CValue::VALTYPE_MAP)
            for (const char* key : {"image file", "attributes file"})
                names.push_back(it->second->Map()->Entry(CValue_Key(key), true)->String().Str());
    std::sort(names.begin(), names.end());
    return names;
}

// Answers the "Overwrite File" question with `answer` and every other box
// with OK; records each as title "|" text.
class COverwriteAnswer {
public:
    explicit COverwriteAnswer(QMessageBox::StandardButton answer) {
        CDialogHook::SetHandler([this, answer](QDialog& dlg) {
            auto* box = qobject_cast<QMessageBox*>(&dlg);
            if (!box) return static_cast<int>(QDialog::Rejected);
            seen.push_back((box->windowTitle() + "|" + box->text()).toStdString());
            return static_cast<int>(box->windowTitle() == "Overwrite File" ? answer : QMessageBox::Ok);
        });
    }
    ~COverwriteAnswer() { CDialogHook::ClearHandler(); }
    COverwriteAnswer(const COverwriteAnswer&) = delete;
    COverwriteAnswer& operator=(const COverwriteAnswer&) = delete;
    std::vector<std::string> seen;
};

}  // namespace filestest
