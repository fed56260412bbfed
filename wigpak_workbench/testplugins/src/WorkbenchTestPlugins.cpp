/*
 * Scripted plug-ins that play the tools, configuration dialogs and view factories of the
 * workbench, with settings that make them accept, fail, cancel or deliver on demand. They write
 * their calls to a shared, locked journal, from which the order of calls can be read back even
 * across threads. The tools that work on the focused document remember it in UpdateParameters and
 * use it in GetData, so the calls must come in that order; results are collected under
 * "output/documents/add". A second lock with a condition variable holds CBlockingTool inside
 * GetData until it is released, while atomics count the calls that arrive meanwhile.
 */
#include "wigpak_workbench_testplugins/WorkbenchTestPlugins.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <typeinfo>

#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::WorkbenchTest {
using TELV::Workbench::AsMap;
using TELV::Workbench::AsVector;
using TELV::Workbench::FindPath;

namespace {

std::mutex g_journalLock;
std::vector<std::string> g_journal;

// Guards g_released, on which g_blockWake waits. The two atomics below are also read and written
// without this lock, from whichever thread calls the tool.
std::mutex g_blockLock;
std::condition_variable g_blockWake;
bool g_released = false;
std::atomic<bool> g_blockingRunning{false};
std::atomic<int> g_overlapping{0};

// Fills grey 8-bit images only; for other types the pixels stay as the constructor leaves them.
// Values count up from start and wrap at 256: a 4 x 3 x 2 image with start 1 holds 1 to 24, and
// with start 250 the seventh pixel is 0.
CImage* MakeImage(const IImage::CType& type, std::int64_t nx, std::int64_t ny, std::int64_t nz, int start) {
    auto* image = new CImage(type, CSize(nx, ny, nz));
    if (type == IMAGE_GREY_8) {
        std::vector<unsigned char> pixels(static_cast<std::size_t>(nx * ny * nz));
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(start + i);
        // The second corner is inclusive, hence the - 1 on each axis: 4 x 3 x 2 pixels end at (3,
        // 2, 1).
        image->Import(CSize(0, 0, 0), CSize(nx - 1, ny - 1, nz - 1), 0, pixels.data());
    }
    return image;
}

CValueMap* NewDocument(CImage* image, const char* label) {
    auto* document = new CValueMap();
    document->SetEntry(CValue_Key("label"), new CValueString(label));
    // The document owns the image from here on; the document itself belongs to the caller.
    document->SetEntry(CValue_Key("content"), new CValueOwnedPointer<CImage>(image));
    return document;
}

// The first call creates the vector and later calls append to it, so three calls leave one vector
// with three entries.
void AddDocumentTo(CValueMap& data, CValueMap* document) {
    CValue* added = FindPath(data, "output/documents/add");
    if (!added) {
        added = new CValueVector();
        data.SetEntry(CValue_Path("output/documents/add"), added);
        // Looked up again, so that the append goes to the object the map now holds, whatever
        // SetEntry did with the one passed in.
        added = data.Entry(CValue_Path("output/documents/add"), true);
    }
    // This pointer value does not own the document; whoever reads the output has to take it over.
    AsVector(added)->PushBack(new CValuePointer<CValueMap>(document));
}

CValueMap* FocusedOf(const CValueMap& params) {
    const CValue* focused = FindPath(params, "input/documents/focused");
    if (!focused) return nullptr;
    return const_cast<CValueMap*>(UnwrapPointer<CValueMap>(focused));
}

const CImage* ImageOf(const CValueMap* document) {
    // Accepting null lets callers chain ImageOf(FocusedOf(params)) without a check in between.
    if (!document) return nullptr;
    const CValue* content = document->Entry(CValue_Key("content"), false);
    return content ? UnwrapPointer<CImage>(content) : nullptr;
}

std::string Text(const CValueMap& map, const char* key, const std::string& fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : fallback;
}

}  // namespace

// Shows whether the object that CLongTool attaches to its document was freed: the count goes up by
// one with the document and comes back down once the object is destroyed.
std::atomic<int> StCounted::live{0};
StCounted::StCounted() { ++live; }
StCounted::~StCounted() { --live; }

void Journal(const std::string& line) {
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_journal.push_back(line);
}

std::vector<std::string> JournalLines() {
    std::lock_guard<std::mutex> guard(g_journalLock);
    // The copy is made while the lock is held, so the caller can walk it while other threads go on
    // writing.
    return g_journal;
}

void ClearJournal() {
    std::lock_guard<std::mutex> guard(g_journalLock);
    g_journal.clear();
}

void ReleaseBlockingTools() {
    std::lock_guard<std::mutex> guard(g_blockLock);
    // Stays set, so a blocking tool started after the release does not wait either, until
    // ResetBlockingTools clears it.
    g_released = true;
    g_blockWake.notify_all();
}

// Needed before a blocking tool can hold again. It leaves g_blockingRunning alone, since GetData
// sets and clears that itself.
void ResetBlockingTools() {
    std::lock_guard<std::mutex> guard(g_blockLock);
    g_released = false;
    g_overlapping = 0;
}

int OverlappingCalls() { return g_overlapping.load(); }
bool BlockingToolRunning() { return g_blockingRunning.load(); }

// ---------------------------------------------------------------------------

void CScriptTool::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str())); }

void CScriptTool::Init(const void*, const CValueMap& params) {
    // Kept whole, because TestParameters and GetData look up their scripted behaviour in it at
    // each call.
    m_settings = params;
    m_name = Text(params, "name", "tool");
    Journal(m_name + " Init");
}

// Without "accept" the answer is true, a bool is the answer itself, and a string, whatever its
// text, accepts only when a document is focused.
bool CScriptTool::TestParameters(const CValueMap& params) {
    const CValue* accept = m_settings.Entry(CValue_Key("accept"), false);
    bool answer = true;
    if (accept && accept->Type() == typeid(CValueBool)) answer = accept->Bool();
    if (accept && accept->Type() == typeid(CValueString)) answer = FocusedOf(params) != nullptr;
    // Fails only for maps that list available documents; other calls still get an answer. The
    // throw comes before the journal line, so a failed test leaves none.
    if (Text(m_settings, "fail", "") == "test" && FindPath(params, "input/documents/available"))
        throw CException("CScriptTool::TestParameters", "test failed", "");
    Journal(m_name + " TestParameters " + (answer ? "true" : "false"));
    return answer;
}

void CScriptTool::UpdateParameters(const CValueMap& params) {
    // The keys tell the kinds of call apart, and "input" wins when both are present. Only an input
    // call changes the focused document that GetData may report as updated.
    if (params.HasEntry(CValue_Key("input"))) {
        m_pFocused = FocusedOf(params);
        Journal(m_name + " UpdateParameters input");
    } else if (params.HasEntry(CValue_Key("parameters"))) {
        const CValue* value = FindPath(params, "parameters/value");
        Journal(m_name + " UpdateParameters parameters" + (value ? " value=" + std::to_string(value->Long()) : ""));
    } else {
        Journal(m_name + " UpdateParameters settings");
    }
}

void CScriptTool::GetData(CValueMap& data) {
    // Written before any scripted failure, so that a failing run shows in the journal too. An
    // "action" entry in the map decides which caller is noted.
    Journal(m_name + " GetData " + (data.HasEntry(CValue_Key("action")) ? "action" : "toolthread"));
    const std::string fail = Text(m_settings, "fail", "");
    // The variants throw this library's exception, a standard one, a plain int and an allocation
    // failure, so that each kind of handler in the caller can be reached.
    if (fail == "throw") throw CException("CScriptTool::GetData", "scripted failure", "");
    if (fail == "std") throw std::runtime_error("scripted std failure");
    if (fail == "unknown") throw 42;
    if (fail == "bad alloc") throw std::bad_alloc();
    if (fail == "null write") {
        volatile int* volatile target = nullptr;
        *target = 42;
    }
    // Reports the failure through the output map and returns normally, without an exception and
    // without documents. The "exit" value is cloned because the settings keep their own.
    if (fail == "error") {
        data.SetEntry(CValue_Path("output/error/message"), new CValueString("scripted error"));
        if (m_settings.HasEntry(CValue_Key("exit")))
            data.SetEntry(CValue_Path("output/error/exit"), m_settings.Entry(CValue_Key("exit"), true)->Clone());
        return;
    }
    const int count = m_settings.GetLong(CValue_Key("documents"), 1);
    // The index is also the first pixel value, which makes the documents distinguishable: the
    // first holds 0 to 23, the second 1 to 24. A count of 0 delivers none.
    for (int i = 0; i < count; ++i) AddDocumentTo(data, NewDocument(MakeImage(IMAGE_GREY_8, 4, 3, 2, i), "made"));
    // Takes effect only after an input call that had a focused document.
    if (m_settings.GetBool(CValue_Key("update focused"), false) && m_pFocused) {
        auto* update = new CValueVector();
        update->PushBack(new CValuePointer<CValueMap>(m_pFocused));
        data.SetEntry(CValue_Path("output/documents/update"), update);
    }
}

void CScriptTool::DeleteData() { Journal(m_name + " DeleteData"); }

// ---------------------------------------------------------------------------

void CConfigPlugin::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("config")); }

void CConfigPlugin::Init(const void*, const CValueMap& params) {
    m_settings = params;
    Journal("config Init");
}

void CConfigPlugin::UpdateParameters(const CValueMap& params) {
    Journal(std::string("config UpdateParameters") + (params.HasEntry(CValue_Key("input")) ? " input" : ""));
}

// The settings are tried in a fixed order: failure, cancel, the "values" list, the fixed "answer",
// and finally the value 1. An empty list falls through to "answer".
void CConfigPlugin::GetData(CValueMap& data) {
    const bool user = data.GetBool(CValue_Key("config user"), false);
    Journal(std::string("config GetData user=") + (user ? "true" : "false"));
    if (Text(m_settings, "config fail", "") == "throw") throw CException("CConfigPlugin::GetData", "config failure", "");
    if (m_settings.GetBool(CValue_Key("cancel"), false)) {
        data.SetEntry(CValue_Key("cancelled"), new CValueBool(true));
        return;
    }
    if (const CValue* values = m_settings.Entry(CValue_Key("values"), false);
        values && values->Vector() && values->Vector()->Size() > 0) {
        const CValueVector& v = *values->Vector();
        // Each call takes the next value and the last one repeats. With the values 5, 7, -1 the
        // calls give 5, then 7, and from the third on a cancel, since a negative value stands for
        // one.
        const std::size_t n = std::min<std::size_t>(m_nAsked++, v.Size() - 1);
        const std::int64_t value = v.Entry(CValue_Key(n))->Long();
        if (value < 0) data.SetEntry(CValue_Key("cancelled"), new CValueBool(true));
        else data.SetEntry(CValue_Path("parameters/value"), new CValueLong(value));
    } else if (const CValue* answer = m_settings.Entry(CValue_Key("answer"), false))
        data.SetEntry(CValue_Key("parameters"), answer->Clone());
    else
        data.SetEntry(CValue_Path("parameters/value"), new CValueLong(1));
}

// ---------------------------------------------------------------------------

void CBlockingTool::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("blocking")); }

bool CBlockingTool::TestParameters(const CValueMap&) {
    // Counts a call that comes in while GetData is still running, possibly in another thread;
    // OverlappingCalls returns the sum.
    if (g_blockingRunning) ++g_overlapping;
    return true;
}

void CBlockingTool::UpdateParameters(const CValueMap&) {
    if (g_blockingRunning) ++g_overlapping;
}

void CBlockingTool::GetData(CValueMap& data) {
    // Set before the journal line, so a test that waits for the line does not look at the flag too
    // early.
    g_blockingRunning = true;
    Journal("blocking GetData");
    {
        std::unique_lock<std::mutex> lock(g_blockLock);
        // The predicate covers a release that came before the wait as well as spurious wake-ups.
        // After 20 seconds the tool goes on unreleased and still delivers its document, so a
        // forgotten release cannot hang it for good.
        g_blockWake.wait_for(lock, std::chrono::seconds(20), [] { return g_released; });
    }
    // Linger a little, so that calls arriving right after the release are
    // still seen as overlapping.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    AddDocumentTo(data, NewDocument(MakeImage(IMAGE_GREY_8, 2, 2, 1, 0), "blocked"));
    // Cleared last, so calls arriving while the result is being built still count as overlapping.
    g_blockingRunning = false;
}

// ---------------------------------------------------------------------------

void CLongTool::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("long")); }

void CLongTool::Init(const void*, const CValueMap& params) {
    // The defaults give 200 steps of 10 ms, a run of at least two seconds.
    m_steps = params.GetLong(CValue_Key("steps"), 200);
    m_stepMs = params.GetLong(CValue_Key("step ms"), 10);
    const CValue* throws = params.Entry(CValue_Key("cancel throws"), false);
    m_bCancelThrows = throws && throws->Type() == typeid(CValueBool) && throws->Bool();
}

void CLongTool::UpdateParameters(const CValueMap&) {}

void CLongTool::GetData(CValueMap& data) {
    IProgress* progress = nullptr;
    // Progress is optional: without the entry the tool runs through silently and cannot be
    // cancelled.
    if (const CValue* p = data.Entry(CValue_Key("progress"), false))
        progress = const_cast<IProgress*>(UnwrapPointer<IProgress>(p));
    if (progress) progress->Start(m_steps, "Working on the long tool");
    int done = 0;
    for (; done < m_steps; ++done) {
        // Asked before each step, so a cancel takes effect after at most one more step.
        if (progress && progress->IsCanceled()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(m_stepMs));
        // Reports every tenth step: done = 9 sets 10, done = 19 sets 20.
        if (progress && done % 10 == 9) progress->Set(done + 1, "Working on the long tool");
    }
    Journal("long GetData " + std::string(done < m_steps ? "cancelled" : "finished") + " after " + std::to_string(done));
    // A cancelled run throws only when told to; otherwise it delivers its document like a finished
    // one. Throwing here, before the document is created, leaves nothing to clean up.
    if (done < m_steps && m_bCancelThrows) throw CException("LongTool", "The run was cancelled.", nullptr);
    CValueMap* document = NewDocument(MakeImage(IMAGE_GREY_8, 2, 2, 1, 0), "long");
    document->SetEntry(CValue_Key("counted"), new CValueOwnedPointer<StCounted>(new StCounted()));
    AddDocumentTo(data, document);
}

// ---------------------------------------------------------------------------

void CAddValue::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("AddValue")); }

bool CAddValue::TestParameters(const CValueMap& params) {
    const CImage* image = ImageOf(FocusedOf(params));
    // GetData handles the pixels as single bytes, so only 8-bit grey images are accepted.
    return image && image->Type() == IMAGE_GREY_8;
}

void CAddValue::UpdateParameters(const CValueMap& params) {
    m_pFocused = FocusedOf(params);
    m_value = params.GetLong(CValue_Key("value"), 1);
    // "parameters/value" overrides a plain "value"; with neither, 1 is added.
    if (const CValue* v = FindPath(params, "parameters/value")) m_value = v->Long();
}

void CAddValue::GetData(CValueMap& data) {
    const CImage* image = ImageOf(m_pFocused);
    // Covers a missing document as well as a missing image, so m_pFocused can be dereferenced
    // further down.
    if (!image) throw CException("CAddValue::GetData", "no image", "");
    const CSize size = image->Size();
    std::vector<unsigned char> pixels(static_cast<std::size_t>(size.x * size.y * size.z));
    image->Export(CSize(0, 0, 0), CSize(size.x - 1, size.y - 1, size.z - 1), 0, pixels.data());
    // The sum wraps at 256: 250 + 10 becomes 4.
    for (auto& p : pixels) p = static_cast<unsigned char>(p + m_value);
    // The sum goes into a new image, so the focused document keeps its pixels.
    auto* result = new CImage(IMAGE_GREY_8, size);
    result->Import(CSize(0, 0, 0), CSize(size.x - 1, size.y - 1, size.z - 1), 0, pixels.data());
    Journal("AddValue " + std::to_string(m_value) + " title=" + Text(*m_pFocused, "label", ""));
    AddDocumentTo(data, NewDocument(result, "sum"));
}

void CToFloat::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("ToFloat")); }

void CToFloat::UpdateParameters(const CValueMap& params) { m_pFocused = FocusedOf(params); }

void CToFloat::GetData(CValueMap& data) {
    const CImage* image = ImageOf(m_pFocused);
    if (!image) throw CException("CToFloat::GetData", "no image", "");
    // Takes over the size only; no pixel values are converted.
    AddDocumentTo(data, NewDocument(new CImage(IMAGE_GREY_F, image->Size()), "float"));
}

void CCounter::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString("Counter")); }

// Keeps no count of its own: it reads the previous one from the map and writes the next one back,
// so it advances only if the caller passes the parameters in again. With the default limit of 3,
// "done" is false for counts 1 and 2 and true from 3 on.
void CCounter::GetData(CValueMap& data) {
    const CValue* previous = FindPath(data, "parameters/count");
    const int count = (previous ? previous->Long() : 0) + 1;
    const int limit = data.GetLong(CValue_Key("limit"), 3);
    data.SetEntry(CValue_Path("parameters/count"), new CValueLong(count));
    data.SetEntry(CValue_Path("parameters/done"), new CValueBool(count >= limit));
    Journal("Counter " + std::to_string(count));
}

// ---------------------------------------------------------------------------

void CTestViewFactory::GetPluginSetup(CValueMap& setup) { setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str())); }

void CTestViewFactory::Init(const void*, const CValueMap& params) {
    m_name = Text(params, "name", "factory");
    m_bAccept = params.GetBool(CValue_Key("accept"), true);
    m_bNoView = params.GetBool(CValue_Key("no view"), false);
    // Notes whether a "parent" was passed, which makes the parent handling of CViewFactoryPlugin
    // visible in the journal.
    Journal(m_name + " Init" + (params.HasEntry(CValue_Key("parent")) ? " parent" : ""));
}

bool CTestViewFactory::TestParameters(const CValueMap& params) {
    const CValue* d = params.Entry(CValue_Key("document"), false);
    const CValueMap* document = d ? UnwrapPointer<CValueMap>(d) : nullptr;
    // A "document" entry that holds a null pointer is refused just like a missing one.
    return m_bAccept && document != nullptr;
}

void CTestViewFactory::UpdateParameters(const CValueMap& params) {
    m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(params.Entry(CValue_Key("document"), true)));
}

void CTestViewFactory::GetData(CValueMap& data) {
    // Leaving "view plugin" out is how a factory says it made no view; AddCreateView then sends no
    // ADD_VIEW.
    if (m_bNoView) return;
    // The factory keeps no pointer to the view, so the receiver has to delete it. The view knows
    // no document until its own UpdateParameters is called.
    data.SetEntry(CValue_Key("view plugin"), new CValuePointer<CPluginBase>(new CTestView(m_name)));
}

CTestView::CTestView(const std::string& factory) : m_factory(factory) {}

CTestView::~CTestView() = default;

void CTestView::GetPluginSetup(CValueMap& setup) {
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString("TestView"));
}

void CTestView::UpdateParameters(const CValueMap& params) {
    m_pDocument = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(params.Entry(CValue_Key("document"), true)));
    // Settings are replaced only when a map is given; otherwise the earlier ones stay. The journal
    // line below notes the entry in either case.
    if (const CValue* settings = params.Entry(CValue_Key("settings"), false); settings && AsMap(settings))
        m_settings = *AsMap(settings);
    Journal("view(" + m_factory + ") UpdateParameters" + (params.HasEntry(CValue_Key("settings")) ? " settings" : ""));
}

void CTestView::GetData(CValueMap& data) {
    if (m_pDocument) data.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(m_pDocument));
    // Label "scan" with index 3 gives "scan 3"; a document with neither gives "? 0".
    const std::string caption = m_pDocument ? Text(*m_pDocument, "label", "?") + " " +
                                                  std::to_string(m_pDocument->GetLong(CValue_Key("index"), 0))
                                            : std::string("no document");
    data.SetEntry(CValue_Key("caption"), new CValueString(caption.c_str()));
    data.SetEntry(CValue_Key("settings"), m_settings.Clone());
}

void CTestView::DeleteData() { Journal("view(" + m_factory + ") DeleteData"); }

// An image tool that accepts only the value 2, to show how a refusal with a reason travels back to
// the caller.
class CRefusingImageTool : public CImageToolPlugin {
public:
    CRefusingImageTool() : CImageToolPlugin("RefusingImageTool") {}
    std::string ParametersRefusal(const CValueMap& parameters, const CImage&) const override {
        const CValue* value = parameters.Entry(CValue_Key("value"), false);
        // An empty text means no objection, so a missing value passes as well.
        if (!value || value->Long() == 2) return {};
        return "The value must be 2, not " + std::to_string(value->Long()) + ".";
    }

private:
    TToolParam<std::int32_t> m_value{*this, "value", 0};
    // Journals the value it runs with, so a test can tell whether a refused one got this far.
    void Run(CValueMap&) override { Journal("refusing Run value=" + std::to_string(m_value())); }
};

}  // namespace TELV::WorkbenchTest

using namespace TELV::WorkbenchTest;

// CTestView has no entry, because CTestViewFactory creates it directly.
TELV_PLUGIN_TABLE("",
    TELV_PLUGIN("ScriptTool", CScriptTool),
    TELV_PLUGIN("Config", CConfigPlugin),
    TELV_PLUGIN("RefusingImageTool", CRefusingImageTool),
    TELV_PLUGIN("BlockingTool", CBlockingTool),
    TELV_PLUGIN("LongTool", CLongTool),
    TELV_PLUGIN("AddValue", CAddValue),
    TELV_PLUGIN("ToFloat", CToFloat),
    TELV_PLUGIN("Counter", CCounter),
    TELV_PLUGIN("TestViewFactory", CTestViewFactory))
