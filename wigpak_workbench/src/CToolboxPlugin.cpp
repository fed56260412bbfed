/*
 * Loads tool plug-ins, binds them to action names and runs them when ON_ACTION arrives, either
 * directly or in a CToolThread. Messages about documents and views are mirrored in m_context, and
 * UpdatePlugins hands a copy of it to the tools as "input" to find out which actions are possible.
 * Both kinds of run end in an ACTIVITY_STOP message that carries the result, and ProcessOutput
 * turns its "output" into messages that add, remove or update documents and views. Tools,
 * configuration plug-ins and threads are owned here, while documents and views are borrowed and
 * dropped on their INVALID_ messages. After an exception a tool can be replaced by a new instance
 * built from its stored settings.
 */
#include "wigpak_workbench/CToolboxPlugin.h"

#include <cxxabi.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <new>
#include <typeinfo>

#include <QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/CToolPlugin.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/PluginSdk/ToolDialog.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CStringTools.h"
#include "korlib2core/System/FaultTranslation.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"
#include "korlib2image/Image/CImageToolPlugin.h"
#include "wigpak_workbench/PluginGuard.h"
#include "wigpak_workbench/WorkbenchCommon.h"

namespace TELV::Workbench {

namespace {

// What the current thread is doing, for the origin text of a machine fault. Because it is kept per
// thread, a tool thread can set its own text without changing that of the window's thread.
thread_local std::string t_context;

// Guards g_runningThreads: tool threads enter and leave the set themselves while CancelAll and
// RunningNames walk it.
std::mutex g_threadsLock;
std::set<CToolThread*> g_runningThreads;
// Counts CToolThread objects, not runs. A thread that has finished but still waits for its
// ACTIVITY_STOP to be handled has left g_runningThreads and is counted here all the same.
std::atomic<int> g_liveThreads{0};

// Takes the text whole as one key, since a '/' in an action name must not be read as a path.
CValue_Key TextKey(const std::string& text) { return CValue_Key(text.c_str(), true, true); }

// These three give an empty string for a missing field, so an error text can also be built from an
// exception without an origin or instance.
std::string FunctionOf(const CException& e) {
    return e.HasEntry("Function") ? std::string(e.Entry("Function")->String().Str()) : std::string();
}
std::string InstanceOf(const CException& e) {
    return e.HasEntry("Instance") ? std::string(e.Entry("Instance")->String().Str()) : std::string();
}
std::string MessageOf(const CException& e) {
    return e.HasEntry("What") ? std::string(e.Entry("What")->String().Str()) : std::string();
}

// A new plug-in of the name; null after the line "<kind> <name> not loaded..."
// on the error stream when none can be made.
CPluginBase* NewPluginOrLine(const std::string& name, const char* kind) {
    try {
        CPluginBase* plugin = GetNewPluginInstance(name.c_str());
        // A null result is turned into an exception, so that it is reported through the same
        // handler as a factory that throws.
        if (!plugin) throw CException("CToolboxPlugin::LoadTool", "No plugin created.", nullptr);
        return plugin;
    } catch (const CException& e) {
        std::cerr << kind << " " << name << " not loaded... '\n\t" << MessageOf(e) << "'" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << kind << " " << name << " not loaded... '\n\t" << e.what() << "'" << std::endl;
    } catch (...) {
        std::cerr << kind << " " << name << " not loaded." << std::endl;
    }
    return nullptr;
}

// One error text from the exception being handled.
std::string ErrorText(const char* during, const char* internalDuring, const char* fatal) {
    // Rethrows the exception being handled in order to sort it by type, so this works only when
    // called from a catch block; outside one, a bare throw ends the program. bad_alloc is itself a
    // std::exception and has to be caught before it.
    try {
        throw;
    } catch (const CException& e) {
        return CStringTools::Printf("An error occurred %s.\nThe error message was:\n\"%s\".\nThe exception origin is:\n%s",
                                    during, MessageOf(e).c_str(), FunctionOf(e).c_str());
    } catch (const std::bad_alloc&) {
        return "Out of memory.";
    } catch (const std::exception& e) {
        return CStringTools::Printf("An internal error occurred %s.\nThe error message was:\n\"%s\".", internalDuring,
                                    e.what());
    } catch (...) {
        return fatal;
    }
}

void WriteDeprecationBanner() {
    const std::string stars(84, '*');
    // One star, 82 spaces and one star make 84 columns, as wide as the rows of stars.
    const std::string blank = "*" + std::string(82, ' ') + "*";
    std::cerr << "\n"
              << stars << "\n"
              << blank << "\n"
              << "* WARNING ! Native view creation by tools is deprecated and will be removed soon ! *\n"
              << blank << "\n"
              << "*           Please use the create vector instead. See documentation for details.   *\n"
              << blank << "\n"
              << stars << "\n"
              << std::endl;
}

// Sends one message per element of the vector at `key` of `part`.
void SendEach(const CValueMap& part, const char* key, const char* message) {
    // A missing entry, or one that is no vector, sends nothing. Each message gets its own clone,
    // because the output still belongs to the ACTIVITY_STOP envelope.
    const CValue* entry = part.Entry(CValue_Key(key), false);
    if (!entry || !AsVector(entry)) return;
    const CValueVector* vector = AsVector(entry);
    for (unsigned i = 0; i < vector->Size(); ++i)
        if (const CValue* element = vector->Entry(CValue_Key(static_cast<int>(i)), false))
            SendMessage(message, element->Clone(CValue::TF_NONE));
}

// Frees the new documents of an output that nobody will adopt.
void FreeUnadoptedDocuments(CValueMap& data) {
    CValue* added = FindPath(data, "output/documents/add");
    if (!added || !AsVector(added)) return;
    CValueVector* vector = AsVector(added);
    for (unsigned i = 0; i < vector->Size(); ++i) {
        CValue* element = vector->Entry(CValue_Key(static_cast<int>(i)), false);
        // Only pointers to document maps are deleted; elements of other types are left alone.
        if (element && element->GenericType() == CValue::VALTYPE_POINTER && element->ElementType() == typeid(CValueMap))
            delete UnwrapPointer<CValueMap>(element);
    }
    // Takes the list out as well, so that the output keeps no pointers to the documents just
    // deleted.
    RemovePath(data, "output/documents/add");
}

// For an entry that asks for a dialog written from the tool's declaration
// ("dialogtitle", optionally "dialogentries": the keys to ask, in order)
// and gives none of its own ("dialog"): a copy of the settings with that
// description under "dialog". Null when the entry asks for none or the tool
// declares no parameters; a dialog of the file's own wins.
CValueMap* SettingsWithToolDialog(const CValueMap& settings, const CPluginBase& tool) {
    const CValue* title = settings.Entry(CValue_Key("dialogtitle"), false);
    if (!title || title->GenericType() != CValue::VALTYPE_STRING || settings.HasEntry(CValue_Key("dialog"))) return nullptr;
    const auto* declared = dynamic_cast<const CToolPlugin*>(&tool);
    if (!declared || declared->Parameters().empty()) return nullptr;
    std::vector<std::string> keys;
    // Without "dialogentries" the key list stays empty. Elements that are no strings are skipped.
    if (const CValue* entries = settings.Entry(CValue_Key("dialogentries"), false); entries && AsVector(entries)) {
        const CValueVector* list = AsVector(entries);
        for (unsigned i = 0; i < list->Size(); ++i)
            if (const CValue* key = list->Entry(CValue_Key(static_cast<int>(i)), false);
                key && key->GenericType() == CValue::VALTYPE_STRING)
                keys.emplace_back(key->String().Str());
    }
    // Held by a unique_ptr until the description is finished, so that an exception in between
    // frees the copy. The caller owns the returned map.
    auto out = std::make_unique<CValueMap>(settings);
    out->SetEntry(CValue_Key("dialog"), NewToolDialogDescription(*declared, title->String().Str(), keys));
    return out.release();
}

// The origin of a machine fault in a thread of the tool box: what the thread
// was doing when it happened.
std::string FaultOrigin() { return "Plugin '" + t_context + "'"; }

}  // namespace

const std::string& ToolContext() { return t_context; }
void SetToolContext(const std::string& text) { t_context = text; }

// Like RunErrorText, to be called from a catch block, because ErrorText rethrows the current
// exception.
std::string ConfigurationErrorText() {
    return ErrorText("during plugin configuration", "during plugin configuration",
                     "An fatal error occurred during plugin configuration.");
}

std::string RunErrorText() {
    return ErrorText("while running the plugin", "while running the plugin",
                     "An fatal error occurred while running the plugin.");
}

// ---------------------------------------------------------------------------
// CToolThread

CToolThread::CToolThread(CPluginBase* tool, const std::string& action)
    : CThread(TP_NORMAL, nullptr),
      m_pTool(tool),
      m_pException(std::make_unique<CException>("CToolThread", "No exception", nullptr)),
      m_action(action) {
    ++g_liveThreads;
}

CToolThread::~CToolThread() {
    {
        // The object leaves the set before it goes, so that CancelAll and RunningNames cannot
        // reach it any more. If _Run has already taken it out, this erase does nothing.
        std::lock_guard<std::mutex> guard(g_threadsLock);
        g_runningThreads.erase(this);
    }
    // A run still going on uses the members of this object, so it has to end before they are
    // destroyed.
    if (IsRunning()) Wait();
    m_pException.reset();
    --g_liveThreads;
}

// Throws a copy, as the stored exception dies with the thread. ProcessOutput catches it and makes
// its own copy before it calls FinishThread. Without a failed run this would be the "No exception"
// set in the constructor.
void CToolThread::RethrowException() const { throw CException(*m_pException); }

void CToolThread::Report(const char* caption, bool always) {
    const bool text = caption && *caption;
    const int steps = m_nSteps.load();
    // 3 of 8 steps give 37, and a count beyond the steps reads as 100. Without a step count the
    // value is -1, and the message gets no "progress". 100LL keeps the product from overflowing an
    // int. With 10000 steps, a hundred single steps lead to one report.
    const int percent = steps > 0 ? static_cast<int>(100LL * std::clamp(m_nDone.load(), 0, steps) / steps) : -1;
    // Work that steps per row would flood the window's thread with messages:
    // only a new caption or a new whole percent is reported.
    if (!always && !text && percent == m_nReported) return;
    m_nReported = percent;
    // The report is this frame's until the message takes it.
    auto payload = std::make_unique<CValueMap>();
    if (text) payload->SetEntry(CValue_Key("message"), new CValueString(caption));
    if (percent >= 0) payload->SetEntry(CValue_Key("progress"), new CValueLong(static_cast<std::int32_t>(percent)));
    SendMessage(ACTIVITY_UPDATE, payload.release());
}

void CToolThread::Start(int steps, const char* caption) {
    m_nSteps = steps;
    m_nDone = 0;
    // Forced, so that a new phase is reported even if it has no caption and its percent equals the
    // last one sent.
    Report(caption, true);
}
void CToolThread::SetCaption(const char* caption) { Report(caption, true); }
// Adds to the steps done, while Set replaces them. Both report only a caption or a change of the
// whole percent.
void CToolThread::Step(int steps, const char* caption) {
    m_nDone += steps;
    Report(caption);
}
void CToolThread::Set(int step, const char* caption) {
    m_nDone = step;
    Report(caption);
}
// Brings the count to the full number of steps, which reads as 100 if there is a step count and is
// sent unless 100 was the last report.
void CToolThread::Finish() {
    m_nDone = m_nSteps.load();
    Report(nullptr);
}
// Only raises a flag; the thread is not stopped. A tool ends early if it asks IsCanceled through
// its "progress" entry, and ProcessOutput throws away the output of a cancelled run in either
// case.
void CToolThread::Cancel() { m_bCanceled = true; }
bool CToolThread::IsCanceled() { return m_bCanceled.load(); }

void CToolThread::CancelAll() {
    {
        // The destructor takes itself out of the set under this same lock, so the pointers stay
        // valid throughout the loop.
        std::lock_guard<std::mutex> guard(g_threadsLock);
        for (CToolThread* thread : g_runningThreads) thread->Cancel();
    }
    // Work of the GUI thread watches the count instead.
    CountActivityCancel();
}

std::vector<std::string> CToolThread::RunningNames() {
    std::lock_guard<std::mutex> guard(g_threadsLock);
    std::vector<std::string> names;
    for (const CToolThread* thread : g_runningThreads) names.push_back(thread->m_name);
    return names;
}

int CToolThread::LiveCount() { return g_liveThreads.load(); }

// Runs the tool in its own thread and reports the end with ACTIVITY_STOP, after a failure as well.
// An exception is not let out of the thread but kept in m_pException with m_bFailed set;
// ProcessOutput throws it again when it handles the message.
bool CToolThread::_Run() {
    {
        std::lock_guard<std::mutex> guard(g_threadsLock);
        g_runningThreads.insert(this);
    }
    Faults::InstallTranslator(&FaultOrigin);
    SetToolContext(m_name);
    auto* data = new CValueMap();
    // By this pointer ProcessOutput recognises the run. The "progress" entry next to it is the
    // same object seen as IProgress, through which the tool reports its steps and learns of a
    // cancellation.
    data->SetEntry(CValue_Key("toolthread"), new CValuePointer<CToolThread>(this));
    data->SetEntry(CValue_Key("progress"), new CValuePointer<IProgress>(this));
    // Made in advance, because building this exception could itself fail once memory has run out.
    auto outOfMemory = std::make_unique<CException>(m_name.c_str(), "Out of Memory", nullptr);
    // One MiB held back while the tool runs (0x100000 is 1048576 bytes). It is released after the
    // run, so that the stop message can still be built if the tool has used up the memory. If the
    // reserve cannot be had, the run goes on without it.
    std::unique_ptr<char[]> reserve(new (std::nothrow) char[0x100000]);
    try {
        Faults::RunGuarded([&] { m_pTool->GetData(*data); });
    } catch (const abi::__forced_unwind&) {
        // The C library unwinds a cancelled thread with this exception. It has to be passed on: a
        // handler that swallowed it would end the program.
        throw;
    } catch (...) {
        m_bFailed = true;
        try {
            // Throws the tool's exception again to sort it by type. The try around it catches a
            // bad_alloc raised while the exception is being copied, and the one made in advance is
            // then used.
            try {
                throw;
            } catch (const CException& e) {
                m_pException = std::make_unique<CException>(e);
            } catch (const std::bad_alloc&) {
                m_pException = std::move(outOfMemory);
            } catch (const std::exception& e) {
                m_pException = std::make_unique<CException>(m_name.c_str(), e.what(), nullptr);
            } catch (...) {
                m_pException = std::make_unique<CException>(m_name.c_str(), "Unknown exception", nullptr);
            }
        } catch (const std::bad_alloc&) {
            if (outOfMemory) m_pException = std::move(outOfMemory);
        }
    }
    reserve.reset();
    {
        std::lock_guard<std::mutex> guard(g_threadsLock);
        g_runningThreads.erase(this);
    }
    // The run data map carries no pointer to the progress sink any more once
    // it has left the thread.
    data->RemoveEntry(CValue_Key("progress"));
    try {
        SendMessage(ACTIVITY_STOP, data);
    } catch (const CException& e) {
        // The program is ending (no communication thread any more): the run
        // ends without being reported.
        std::cerr << "Tool thread " << m_name << " could not report its end: " << e.what() << std::endl;
    }
    // The stop message may already have been handled by now, but m_bFailed can still be read,
    // since FinishThread waits for this thread before it deletes the object.
    return !m_bFailed;
}

// ---------------------------------------------------------------------------
// CToolboxPlugin

CToolboxPlugin::StToolEntry::~StToolEntry() {
    // Called while the tool still exists; the unique_ptr deletes it afterwards.
    if (tool) tool->DeleteData();
}

// The previous configuration plug-in gets its DeleteData before it is replaced. hasConfig becomes
// true even for a null plug-in, which is why users of the entry check both hasConfig and config.
void CToolboxPlugin::StToolEntry::SetConfig(std::unique_ptr<CPluginBase> plugin) {
    if (config) config->DeleteData();
    config = std::move(plugin);
    hasConfig = true;
}

CToolboxPlugin::CToolboxPlugin() = default;

CToolboxPlugin::~CToolboxPlugin() = default;

void CToolboxPlugin::GetPluginSetup(CValueMap& setup) {
    SetToolContext("CToolboxPlugin::GetPluginSetup()");
    setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
    setup.SetEntry(CValue_Key("PluginName"), new CValueString(m_name.c_str()));
}

void CToolboxPlugin::Init(const void*, const CValueMap& params) {
    SetToolContext("CToolboxPlugin::Init()");
    CRegistry& registry = CRegistry::Obj();
    // These three have to be registered, or Init fails before a tool is loaded. The values are not
    // used here.
    registry.Entry(CValue_Path("tmp/messageidfactory"), true);
    registry.Entry(CValue_Path("tmp/commthread"), true);
    registry.Entry(CValue_Path("tmp/logger"), true);
    m_name = StringEntry(params, "name", "CToolBoxPlugin");
    if (const CValue* tools = params.Entry(CValue_Key("tool plugins"), false); tools && AsVector(tools)) {
        const CValueVector* entries = AsVector(tools);
        for (unsigned i = 0; i < entries->Size(); ++i) {
            const CValue* element = entries->Entry(CValue_Key(static_cast<int>(i)), false);
            if (element && AsMap(element)) LoadTool(*AsMap(element), true);
        }
        // The first test of the tools, made while the context is still empty: the actions of tools
        // that accept this are reported as enabled.
        UpdatePlugins();
    }
    m_context.SetEntry(CValue_Key("documents"), new CValueMap());
    m_context.SetEntry(CValue_Key("views"), new CValueMap());
    // UPDATE_CONTEXT stores its payload in here.
    m_context.SetEntry(CValue_Key("context"), new CValueMap());
}

void CToolboxPlugin::DeleteData() {
    SetToolContext("CToolboxPlugin::DeleteData()");
    for (auto& [action, entry] : m_callActions) {
        // A tool still running in its thread is waited for before it goes.
        if (entry->running) {
            entry->running->Wait();
            m_threads.erase(entry->running);
            entry->running = nullptr;
        }
    }
    // Holds plain pointers to the entries that m_callActions owns, so it is emptied first.
    m_configActions.clear();
    m_callActions.clear();
}

void CToolboxPlugin::GetData(CValueMap&) {}

// Finds a tool by its call action. Null stands for an unknown action, and a configuration action
// is looked up in m_configActions instead.
CToolboxPlugin::StToolEntry* CToolboxPlugin::ToolEntry(const std::string& callAction) const {
    auto it = m_callActions.find(callAction);
    return it == m_callActions.end() ? nullptr : it->second.get();
}

// Builds a complete entry before it touches the bindings. An early return (no plug-in, no
// "callaction" string, no configuration plug-in) leaves the maps as they were, and the unique_ptrs
// free what was made so far.
void CToolboxPlugin::LoadTool(const CValueMap& settings, bool store) {
    const std::string name = StringEntry(settings, "plugin", "");
    SetToolContext(name);
    std::unique_ptr<CPluginBase> tool(NewPluginOrLine(name, "Tool plugin"));
    if (!tool) return;
    const CValue* call = settings.Entry(CValue_Key("callaction"), false);
    if (!call || call->Type() != typeid(CValueString)) return;
    const std::string callAction = call->String().Str();
    std::cerr << "Tool plugin " << name << " loaded." << std::endl;
    auto entry = std::make_unique<StToolEntry>();
    entry->tool = std::move(tool);
    entry->tool->Init(nullptr, settings);
    entry->tool->UpdateParameters(settings);
    entry->threaded = BoolEntry(settings, "threaded", false);
    std::string configAction;
    if (settings.HasEntry(CValue_Key("configplugin"))) {
        const std::string configName = StringEntry(settings, "configplugin", "");
        std::unique_ptr<CPluginBase> config(NewPluginOrLine(configName, "Tool's config plugin"));
        if (!config) return;
        entry->SetConfig(std::move(config));
        // The copy with the generated dialog, or null if the entry's own settings are to be used.
        // It is freed at the end of this block.
        const std::unique_ptr<CValueMap> configSettings(SettingsWithToolDialog(settings, *entry->tool));
        entry->config->Init(nullptr, configSettings ? *configSettings : settings);
        std::clog << "Tool's config plugin " << configName << " loaded." << std::endl;
        configAction = StringEntry(settings, "configaction", "");
    }
    // The settings are kept for ReloadTool, which passes store = false because it works from this
    // very record.
    if (store) m_storedSettings[callAction] = std::make_unique<CValueMap>(settings);
    // The part after the last slash or backslash: "tools/filter/CBlur" gives "CBlur". RunTool uses
    // it as the thread's name.
    const auto slash = name.find_last_of("\\/");
    m_shortNames[callAction] = slash == std::string::npos ? name : name.substr(slash + 1);
    // A later entry with the same action takes the binding.
    DropEntry(callAction);
    // Bound after DropEntry and before the move. The pointer stays valid, as moving the unique_ptr
    // changes the owner but not the object.
    if (!configAction.empty()) m_configActions[configAction] = entry.get();
    m_callActions[callAction] = std::move(entry);
}

// Unbinds and destroys the entry bound to the call action (and its
// configuration action).
void CToolboxPlugin::DropEntry(const std::string& callAction) {
    auto it = m_callActions.find(callAction);
    if (it == m_callActions.end()) return;
    const StToolEntry* entry = it->second.get();
    // The configuration actions go first, since their pointers would dangle once the entry is
    // erased. erase returns the next position, so the loop goes on from there.
    for (auto c = m_configActions.begin(); c != m_configActions.end();)
        c = c->second == entry ? m_configActions.erase(c) : std::next(c);
    m_callActions.erase(it);
}

// Replaces a tool by a new instance made from its stored settings, for use after an error.
// Pointers to the old entry are invalid afterwards. If loading fails, the action stays unbound.
void CToolboxPlugin::ReloadTool(const std::string& action) {
    DropEntry(action);
    auto stored = m_storedSettings.find(action);
    if (stored != m_storedSettings.end() && stored->second) {
        const CValueMap settings(*stored->second);
        LoadTool(settings, false);
    }
}

// Gives the current context to the configuration plug-ins and then asks the tools whether they can
// run with it. Called after changes to the context and after runs, so that the enabled actions
// follow the state of the workbench.
void CToolboxPlugin::UpdatePlugins() {
    CValueMap params;
    params.SetEntry(CValue_Key("input"), m_context.Clone(CValue::TF_NONE));
    CValueMap controls;
    bool changed = false;
    // Configuration actions are entered as enabled each time, but they are sent only along with a
    // change in some tool's own state.
    for (const auto& [action, entry] : m_configActions) controls.SetEntry(TextKey(action), new CValueBool(true));
    for (const auto& [action, entry] : m_callActions)
        if (entry->hasConfig && entry->config) entry->config->UpdateParameters(params);
    for (const auto& [action, entry] : m_callActions) {
        // A tool whose thread runs is left alone until its run has ended.
        if (entry->running) continue;
        try {
            // The context goes on to UpdateParameters only if the tool accepts it here, so a
            // refused input does not reach the tool's parameters.
            const bool enabled = entry->tool->TestParameters(params);
            if (enabled != entry->enabled) {
                controls.SetEntry(TextKey(action), new CValueBool(enabled));
                entry->enabled = enabled;
                changed = true;
            }
            if (enabled) entry->tool->UpdateParameters(params);
        } catch (...) {
            // The plug-in's name serves as the instance if the exception carries none. A
            // GetPluginSetup that fails as well leaves "<unnamed>".
            std::string pluginName = "<unnamed>";
            try {
                CValueMap setup;
                entry->tool->GetPluginSetup(setup);
                pluginName = StringEntry(setup, "PluginName", "<unnamed>");
            } catch (...) {
            }
            try {
                // The handlers for the name lookup have ended, so this throws the tool's original
                // exception again and not one from GetPluginSetup.
                throw;
            } catch (const CException& e) {
                const std::string instance = InstanceOf(e);
                // Puts this method in front of the origin: a fault in "CBlur::TestParameters" is
                // reported as "CToolboxPlugin::UpdatePlugins -> CBlur::TestParameters".
                throw CException(
                    CStringTools::Printf("CToolboxPlugin::UpdatePlugins -> %s", FunctionOf(e).c_str()).c_str(),
                    MessageOf(e).c_str(),
                    CStringTools::Printf("GUICommunicationThread -> %s", instance.empty() ? pluginName.c_str() : instance.c_str()).c_str());
            } catch (const std::exception& e) {
                throw CException("CToolboxPlugin::UpdatePlugins", CStringTools::Printf("STL-EXCEPTION %s", e.what()).c_str(),
                                 pluginName.c_str());
            } catch (...) {
                throw CException("CToolboxPlugin::UpdatePlugins", "UNKNOWN EXCEPTION! Someone has done mischief!",
                                 pluginName.c_str());
            }
        }
    }
    if (changed) SendMessage(UPDATE_CONTROLS, controls.Clone());
}

void CToolboxPlugin::UpdateParameters(const CValueMap& params) {
    // From here on a machine fault in this thread names what the tool box
    // was doing.
    Faults::InstallTranslator(&FaultOrigin);
    if (!params.HasEntry(CValue_Key("id")) || !params.HasEntry(CValue_Key("data"))) return;
    const std::int32_t id = EnvelopeId(params);
    const CValue* data = params.Entry(CValue_Key("data"), true);
    if (id == MessageId(ACTIVE_VIEW)) {
        CPluginBase* view = DataView(params);
        m_pActiveView = view;
        if (view) {
            CValueMap viewData;
            view->GetData(viewData);
            if (const CValue* d = viewData.Entry(CValue_Key("document"), false)) {
                CValueMap* document = const_cast<CValueMap*>(UnwrapPointer<CValueMap>(d));
                const CValue* active = document ? document->Entry(CValue_Key("active_view"), false) : nullptr;
                // The focused document changes only if the view is the one its document names as
                // active. The repository writes that entry before it sends ACTIVE_VIEW.
                if (active && active->GenericType() == CValue::VALTYPE_POINTER &&
                    active->ElementType() == typeid(CPluginBase) && UnwrapPointer<CPluginBase>(active) == view &&
                    document != m_pFocusedDocument) {
                    m_pFocusedDocument = document;
                    m_context.SetEntry(CValue_Path("documents/focused"), DocumentPayload(document));
                }
            }
            m_context.SetEntry(CValue_Path("views/active"), data->Clone(CValue::TF_NONE));
        } else {
            // Only the active view goes. "documents/focused" stays until its document is
            // invalidated or another one takes the focus.
            RemovePath(m_context, "views/active");
        }
        UpdatePlugins();
    } else if (id == MessageId(NEW_DOCUMENT)) {
        SetToolContext("CToolboxPlugin::AddNewDocument()");
        AddNewDocument(DataDocument(params));
        UpdatePlugins();
    } else if (id == MessageId(INVALID_DOCUMENT)) {
        SetToolContext("CToolboxPlugin::InvalidateDocument()");
        InvalidateDocument(DataDocument(params));
        UpdatePlugins();
    } else if (id == MessageId(NEW_VIEW)) {
        SetToolContext("CToolboxPlugin::NewView()");
        NewView(DataView(params));
        UpdatePlugins();
    } else if (id == MessageId(INVALID_VIEW)) {
        SetToolContext("CToolboxPlugin::InvalidateView()");
        InvalidateView(DataView(params));
        UpdatePlugins();
    } else if (id == MessageId(CHANGED_DOCUMENT) || id == MessageId(CHANGED_VIEW)) {
        UpdatePlugins();
    } else if (id == MessageId(UPDATE_CONTEXT)) {
        CValueMap* context = AsMap(m_context.Entry(CValue_Key("context"), true));
        if (!context) throw CException("CToolboxPlugin::UpdateParameters", "The tools' context is no map.", nullptr);
        // The payload lands one level down, at "context/context" seen from m_context, and replaces
        // the previous one as a whole.
        context->SetEntry(CValue_Key("context"), data->Clone(CValue::TF_NONE));
        UpdatePlugins();
    } else if (id == MessageId(ON_ACTION)) {
        if (data->GenericType() == CValue::VALTYPE_NULL)
            throw CException("ON_ACTION", "Invalid message data!", nullptr);
        HandleAction(data->String().Str());
    } else if (id == MessageId(ACTIVITY_STOP)) {
        HandleActivityStop(params);
    } else if (id == MessageId(ON_CONFIGURE)) {
        if (data->GenericType() == CValue::VALTYPE_NULL)
            throw CException("ON_CONFIGURE", "Invalid message data!", nullptr);
        const std::string action = data->String().Str();
        // The message names the call action, not the configuration action. The tool is configured
        // without asking the user, and an unknown action leads only to the update below.
        if (StToolEntry* entry = ToolEntry(action)) {
            SetToolContext(action);
            if (entry->running)
                std::clog << "Tool " << action << " is still running; configuration skipped." << std::endl;
            else
                ConfigureTool(*entry, false);
        }
        UpdatePlugins();
    }
}

void CToolboxPlugin::AddNewDocument(CValueMap* document) {
    if (!document) return;
    m_documents.push_back(document);
    RebuildDocuments();
}

void CToolboxPlugin::InvalidateDocument(CValueMap* document) {
    if (!document) return;
    // The pointer has to go now, because the repository deletes the document once INVALID_DOCUMENT
    // has reached it. InvalidateView does the same for views.
    m_documents.erase(std::remove(m_documents.begin(), m_documents.end(), document), m_documents.end());
    if (document == m_pFocusedDocument) {
        m_pFocusedDocument = nullptr;
        RemovePath(m_context, "documents/focused");
    }
    RebuildDocuments();
}

void CToolboxPlugin::NewView(CPluginBase* view) {
    if (!view) return;
    m_views.insert(view);
    RebuildViews();
}

void CToolboxPlugin::InvalidateView(CPluginBase* view) {
    if (!view) return;
    m_views.erase(view);
    if (view == m_pActiveView) {
        m_pActiveView = nullptr;
        RemovePath(m_context, "views/active");
    }
    RebuildViews();
}

// Writes the list anew from m_documents, in the order of arrival. With no document left the entry
// is removed, so a tool finds it missing and not empty. RebuildViews does the same for the views.
void CToolboxPlugin::RebuildDocuments() {
    if (m_documents.empty()) {
        RemovePath(m_context, "documents/available");
        return;
    }
    auto* vector = new CValueVector();
    for (CValueMap* document : m_documents) vector->PushBack(DocumentPayload(document));
    m_context.SetEntry(CValue_Path("documents/available"), vector);
}

void CToolboxPlugin::RebuildViews() {
    if (m_views.empty()) {
        RemovePath(m_context, "views/available");
        return;
    }
    auto* vector = new CValueVector();
    for (CPluginBase* view : m_views) vector->PushBack(ViewPayload(view));
    m_context.SetEntry(CValue_Path("views/available"), vector);
}

void CToolboxPlugin::ShowError(const char* title, const std::string& text) {
    CDialogHook::Message(CMainWidget::Get(), QMessageBox::Critical, QString::fromUtf8(title), QString::fromStdString(text),
                         QMessageBox::Ok, QMessageBox::Ok);
}

namespace {

// Why the tool would refuse the configuration's answer on the focused
// document: its parameter check, then each image the answer names (empty:
// it takes them). Tools of other frames refuse nothing here.
std::string AnswerRefusal(CPluginBase& tool, const CValueMap* focusedDocument, const CValue& answer) {
    auto* imageTool = dynamic_cast<CImageToolPlugin*>(&tool);
    const CValue* content = focusedDocument ? focusedDocument->Entry(CValue_Key("content"), false) : nullptr;
    // The check needs an image tool, an image as the document's content and a map as the answer;
    // otherwise nothing is refused.
    if (!imageTool || !content || content->GenericType() != CValue::VALTYPE_POINTER ||
        !AreTypesEqual(content->ElementType(), typeid(CImage)) || answer.GenericType() != CValue::VALTYPE_MAP)
        return {};
    const CImage* focused = UnwrapPointer<CImage>(content);
    if (!focused) return {};
    const CValueMap& parameters = *answer.Map();
    std::string refusal = imageTool->ParametersRefusal(parameters, *focused);
    // Stops at the first refusal, so the user is shown one reason at a time. Values that are not
    // pointers to images are skipped.
    for (auto it = parameters.begin(); refusal.empty() && it != parameters.end(); ++it) {
        const CValue* value = it->second;
        if (!value || value->GenericType() != CValue::VALTYPE_POINTER || !AreTypesEqual(value->ElementType(), typeid(CImage)))
            continue;
        if (const CImage* image = UnwrapPointer<CImage>(value))
            refusal = imageTool->ImageRefusal(it.Key().ToString(), *focused, *image);
    }
    return refusal;
}

}  // namespace

bool CToolboxPlugin::ConfigureTool(StToolEntry& entry, bool askUser) {
    // True means that the tool has taken the answer and may run. False stands for no configuration
    // plug-in, a cancelled question or a refusal that stood, and HandleAction then starts nothing.
    if (!entry.hasConfig || !entry.config) return false;
    // An answer the tool would refuse does not run: the refusal is shown
    // and, while a user answers, the dialog is asked again (with what was
    // typed), until the tool takes the answer, the user cancels, or the
    // same answer comes back refused.
    std::unique_ptr<CValue> refused;
    for (;;) {
        CValueMap settings;
        settings.SetEntry(CValue_Key("config user"), new CValueBool(askUser));
        // The tool the answer is for (not owned), so that a question offers
        // only what the tool takes (CImageQuestionPlugin).
        settings.SetEntry(CValue_Key("tool"), new CValuePointer<CPluginBase>(entry.tool.get()));
        entry.config->GetData(settings);
        const CValue* answer = settings.Entry(CValue_Key("parameters"), false);
        // No "parameters" entry means that no answer was given, as after a cancelled dialog.
        if (!answer) return false;
        const std::string refusal = AnswerRefusal(*entry.tool, m_pFocusedDocument, *answer);
        if (refusal.empty()) {
            entry.tool->UpdateParameters(settings);
            return true;
        }
        std::clog << "Tool's answer refused: " << refusal << std::endl;
        // The refusal of the generated parameter dialogs: one "&Ok" button.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Invalid Input"), QString::fromStdString(refusal),
                        QMessageBox::NoButton, CMainWidget::Get());
        box.setDefaultButton(box.addButton(QStringLiteral("&Ok"), QMessageBox::AcceptRole));
        CDialogHook::Exec(box);
        // Without a user there is one attempt. With one, the loop ends when an answer equal to the
        // one just refused comes back, which keeps a configuration that repeats itself from
        // looping forever.
        if (!askUser || (refused && *refused == *answer)) return false;
        // Keeps a clone, because the answer belongs to settings, which is destroyed at the end of
        // this round.
        refused.reset(answer->Clone(CValue::TF_NONE));
    }
}

void CToolboxPlugin::HandleAction(const std::string& action) {
    SetToolContext(action);
    StToolEntry* entry = ToolEntry(action);
    if (!entry) {
        // An action that starts no tool may still be one that only configures a tool: the question
        // is asked, but nothing is run.
        auto config = m_configActions.find(action);
        if (config == m_configActions.end()) return;  // another plug-in's action
        StToolEntry* configured = config->second;
        if (configured->running) {
            std::clog << "Tool of " << action << " is still running; configuration skipped." << std::endl;
            return;
        }
        // The text is made inside the handler, where the exception is still current, and the
        // message box opens after the handler has been left.
        std::string error;
        try {
            ConfigureTool(*configured, true);
        } catch (...) {
            error = ConfigurationErrorText();
        }
        if (!error.empty()) {
            ShowError("Error During Configuration", error);
            for (const auto& [callAction, e] : m_callActions)
                if (e.get() == configured) {
                    ReloadTool(callAction);
                    break;
                }
        }
        UpdatePlugins();
        return;
    }
    // The tool object belongs to its running thread: no second start.
    if (entry->running) {
        std::clog << "Tool " << action << " is still running; the action is ignored." << std::endl;
        return;
    }
    if (entry->hasConfig) {
        std::string error;
        bool ok = false;
        try {
            ok = ConfigureTool(*entry, true);
        } catch (...) {
            error = ConfigurationErrorText();
        }
        if (!error.empty()) {
            ShowError("Error During Configuration", error);
            // Destroys the old entry, so the pointer above must not be used any more; the method
            // returns after the update.
            ReloadTool(action);
            UpdatePlugins();
            return;
        }
        if (!ok) return;
    }
    std::string error;
    try {
        // For a threaded tool only a failed start is caught here. Errors of the run itself arrive
        // later with ACTIVITY_STOP.
        RunTool(action);
    } catch (...) {
        error = RunErrorText();
    }
    if (!error.empty()) {
        ShowError("Plugin Error", error);
        ReloadTool(action);
    }
    UpdatePlugins();
}

// Starts a threaded tool and returns at once, or runs another one to its end in the calling
// thread. The result goes into ACTIVITY_STOP either way, so both kinds are evaluated in
// HandleActivityStop.
void CToolboxPlugin::RunTool(const std::string& action) {
    SetToolContext(action);
    StToolEntry* entry = ToolEntry(action);
    if (!entry) return;
    if (entry->threaded) {
        auto* payload = new CValueMap();
        payload->SetEntry(CValue_Key("action"), new CValueString(action.c_str()));
        SendMessage(ACTIVITY_START, payload);
        auto made = std::make_unique<CToolThread>(entry->tool.get(), action);
        CToolThread* thread = made.get();
        // Has to be set before Create, because _Run takes the name for its context and for its
        // error texts.
        thread->SetName(m_shortNames[action]);
        // While this is set, HandleAction starts no second run, configuration is skipped and
        // UpdatePlugins passes the tool over.
        entry->running = thread;
        // Stored before the thread starts: ProcessOutput ignores a run whose thread is not in this
        // map.
        m_threads[thread] = std::move(made);  // deleted on this run's ACTIVITY_STOP
        if (!thread->Create()) {
            entry->running = nullptr;
            m_threads.erase(thread);
            throw CException("CToolboxPlugin::RunTool", "Thread creation failed!", nullptr);
        }
        return;
    }
    // Without a "toolthread" entry, ProcessOutput treats this as a direct run and has no thread to
    // clean up. The action lets HandleActivityStop find the tool for a reload.
    auto* data = new CValueMap();
    data->SetEntry(CValue_Key("action"), new CValueString(action.c_str()));
    try {
        Faults::RunGuarded([&] { entry->tool->GetData(*data); });
    } catch (...) {
        // The stop message is sent after a failure too; then the exception goes on to
        // HandleAction, which shows it and reloads the tool.
        SendMessage(ACTIVITY_STOP, data);
        throw;
    }
    SendMessage(ACTIVITY_STOP, data);
}

// Waits for the thread, releases the tool that was bound to it and deletes the thread object. The
// caller's pointer is invalid afterwards.
void CToolboxPlugin::FinishThread(CToolThread* thread) {
    std::clog << "Calling Wait() to clean up toolbox thread ..." << std::endl;
    if (!thread->Wait()) std::clog << "Toolbox thread already finished." << std::endl;
    std::clog << "Deleting toolbox thread ..." << std::endl;
    for (auto& [action, entry] : m_callActions)
        if (entry->running == thread) entry->running = nullptr;
    m_threads.erase(thread);
}

void CToolboxPlugin::ProcessOutput(const CValueMap& envelope) {
    // Made writable because the documents of a cancelled run are taken out of this map.
    CValueMap* data = const_cast<CValueMap*>(AsMap(envelope.Entry(CValue_Key("data"), true)));
    if (!data) return;
    CToolThread* thread = nullptr;
    if (const CValue* t = data->Entry(CValue_Key("toolthread"), false)) {
        thread = const_cast<CToolThread*>(UnwrapPointer<CToolThread>(t));
        // The pointer is only compared until the map confirms it, since DeleteData may have
        // deleted the thread while its message was still on the way.
        if (thread && !m_threads.count(thread)) {
            // A run whose thread this tool box no longer knows (it was
            // cleaned up when the tools were unloaded): nothing to process.
            std::clog << "Output of an unknown toolbox thread is ignored." << std::endl;
            return;
        }
        if (thread && thread->IsCanceled()) {
            // A cancelled run's output is not processed; its new documents
            // would be adopted by nobody and are freed here. A run that
            // stopped by an exception because it was cancelled is no failure.
            FreeUnadoptedDocuments(*data);
            std::clog << "Tool run " << thread->Action() << " was cancelled; its output is discarded." << std::endl;
            FinishThread(thread);
            return;
        }
        if (thread && thread->Failed()) {
            // The exception is copied out first, because FinishThread deletes the thread together
            // with the one it stores.
            std::unique_ptr<CException> copy;
            try {
                thread->RethrowException();
            } catch (const CException& e) {
                copy = std::make_unique<CException>(e);
            }
            FinishThread(thread);
            throw CException(*copy);
        }
    }
    // Runs FinishThread on each way out from here, including an exception while the output is
    // processed. For a direct run the thread is null and nothing happens.
    struct StThreadCleanUp {
        CToolboxPlugin* box;
        CToolThread* thread;
        ~StThreadCleanUp() {
            if (thread) box->FinishThread(thread);
        }
    } cleanUp{this, thread};

    const CValue* out = data->Entry(CValue_Key("output"), false);
    if (!out || !AsMap(out)) return;
    const CValueMap& output = *AsMap(out);
    if (const CValue* documents = output.Entry(CValue_Key("documents"), false); documents && AsMap(documents)) {
        // Documents go before views, so a CREATE_VIEW is sent after the ADD_DOCUMENT of the same
        // output.
        SendEach(*AsMap(documents), "add", ADD_DOCUMENT);
        SendEach(*AsMap(documents), "remove", REMOVE_DOCUMENT);
        SendEach(*AsMap(documents), "update", UPDATE_DOCUMENT);
    }
    if (const CValue* views = output.Entry(CValue_Key("views"), false); views && AsMap(views)) {
        const CValue* add = AsMap(views)->Entry(CValue_Key("add"), false);
        if (add && AsVector(add)) WriteDeprecationBanner();
        SendEach(*AsMap(views), "add", ADD_VIEW);
        SendEach(*AsMap(views), "create", CREATE_VIEW);
        SendEach(*AsMap(views), "remove", REMOVE_VIEW);
        SendEach(*AsMap(views), "update", UPDATE_VIEW);
    }
    // An error the tool reports itself is shown but not thrown, so the tool is not reloaded, and
    // the documents and views above have already been sent on.
    if (output.HasEntry(CValue_Key("error"))) {
        const std::string message = output.Entry(CValue_Path("error/message"), true)->String().Str();
        ShowError("Error while running plugin", message);
        // The program is asked to end only for a boolean true, and only after the message has been
        // shown.
        const CValue* exit = FindPath(output, "error/exit");
        if (exit && exit->Type() == typeid(CValueBool) && exit->Bool()) SendMessage(SHUTDOWN, nullptr);
    }
}

// Evaluates the end of a run. Exceptions become a message box here and do not travel on to the
// sender of the message.
void CToolboxPlugin::HandleActivityStop(const CValueMap& envelope) {
    std::string error;
    try {
        ProcessOutput(envelope);
    } catch (...) {
        error = RunErrorText();
    }
    if (!error.empty()) {
        ShowError("Plugin Error", error);
        const CValue* action = FindPath(envelope, "data/action");
        // The tool is renewed if the envelope names an action that is still bound; RunTool writes
        // that entry for direct runs.
        if (action && action->Type() == typeid(CValueString) && ToolEntry(action->String().Str()))
            ReloadTool(action->String().Str());
        return;
    }
    // The finished thread has been released by now, so its tool, which was passed over while it
    // ran, is tested again.
    UpdatePlugins();
}

}  // namespace TELV::Workbench
