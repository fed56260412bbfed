// The tool box: loads the tool plug-ins named in its parameters (each with an
// optional configuration plug-in), keeps the tools' input context (documents,
// views, focused document, active view), reports which tool actions are
// enabled, runs a tool when its action arrives (in the GUI thread or in a tool
// thread of its own) and turns what the tool answers under "output" into
// workbench messages and error boxes.
//
// A tool object is never called from the GUI thread while its tool thread
// runs: the refresh skips it, and a second start of it is refused until its
// ACTIVITY_STOP has been handled.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Thread/CThread.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::Workbench {

// The calling thread's context text: what the thread is doing right now (an
// operation of the tool box, a plug-in being loaded, an action, a tool
// thread's short name). Each thread has its own.
const std::string& ToolContext();
void SetToolContext(const std::string& text);

// Runs one threaded tool: GetData in a thread of its own, then ACTIVITY_STOP
// with the run data map. The thread is also the run's progress sink: the
// tool finds it under "progress" of the run data map, reports its progress
// (sent as ACTIVITY_UPDATE) and polls IsCanceled, which the activity
// dialog's cancel button sets.
class CToolThread : public CThread, public IProgress {
public:
    CToolThread(CPluginBase* tool, const std::string& action);
    ~CToolThread() override;

    void SetName(const std::string& name) { m_name = name; }
    const std::string& Name() const { return m_name; }
    const std::string& Action() const { return m_action; }
    bool Failed() const { return m_bFailed.load(); }
    // Throws a copy of the stored exception.
    [[noreturn]] void RethrowException() const;

    // IProgress
    void Start(int steps, const char* caption) override;
    void SetCaption(const char* caption) override;
    void Step(int steps, const char* caption) override;
    void Set(int step, const char* caption) override;
    void Finish() override;
    void Cancel() override;
    bool IsCanceled() override;
    void Hide() override {}
    void Show() override {}
    void SetUserCancelMode(bool) override {}

    // Asks every running tool thread to stop (the activity dialog's cancel).
    static void CancelAll();
    // The names of the tools whose threads run now, in no particular order.
    static std::vector<std::string> RunningNames();
    // How many tool thread objects exist (for leak checks).
    static int LiveCount();

protected:
    bool _Run() override;

private:
    // Sends ACTIVITY_UPDATE with the caption and the percentage done;
    // without `always` only when either changed.
    void Report(const char* caption, bool always = false);

    std::atomic<bool> m_bFailed{false};
    CPluginBase* m_pTool;
    std::unique_ptr<CException> m_pException;
    std::string m_name;
    std::string m_action;
    std::atomic<bool> m_bCanceled{false};
    std::atomic<int> m_nSteps{0};
    std::atomic<int> m_nDone{0};
    int m_nReported = -2;  // the percentage last reported (-1: none known); the tool's thread only
};

class CToolboxPlugin : public CPluginBase {
public:
    struct StToolEntry {
        bool hasConfig = false;
        bool threaded = false;
        std::unique_ptr<CPluginBase> tool;
        std::unique_ptr<CPluginBase> config;
        bool enabled = false;
        CToolThread* running = nullptr;  // the tool's thread while it runs (the tool box owns it)
        StToolEntry() = default;
        StToolEntry(const StToolEntry&) = delete;
        StToolEntry& operator=(const StToolEntry&) = delete;
        // The tool's DeleteData, then both plug-ins go.
        ~StToolEntry();
        // The configuration plug-in; a former one gets DeleteData and goes.
        void SetConfig(std::unique_ptr<CPluginBase> plugin);
    };

    CToolboxPlugin();
    ~CToolboxPlugin() override;

    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& data) override;
    void UpdateParameters(const CValueMap& params) override;

    void AddNewDocument(CValueMap* document);
    void InvalidateDocument(CValueMap* document);
    void NewView(CPluginBase* view);
    void InvalidateView(CPluginBase* view);
    void UpdatePlugins();
    void LoadTool(const CValueMap& settings, bool store);
    void ProcessOutput(const CValueMap& envelope);
    bool ConfigureTool(StToolEntry& entry, bool askUser);
    void RunTool(const std::string& action);
    void ReloadTool(const std::string& action);

    const CValueMap& InputContext() const { return m_context; }
    StToolEntry* ToolEntry(const std::string& callAction) const;
    bool IsConfigAction(const std::string& action) const { return m_configActions.count(action) != 0; }

private:
    void HandleAction(const std::string& action);
    void HandleActivityStop(const CValueMap& envelope);
    void RebuildDocuments();
    void RebuildViews();
    void DropEntry(const std::string& callAction);
    void ShowError(const char* title, const std::string& text);
    void FinishThread(CToolThread* thread);

    std::string m_name = "CToolboxPlugin";
    std::vector<CValueMap*> m_documents;
    CValueMap* m_pFocusedDocument = nullptr;
    std::set<CPluginBase*> m_views;
    CPluginBase* m_pActiveView = nullptr;
    CValueMap m_context;
    // The entries by call action (one each) and, not owning, by configuration action.
    std::map<std::string, std::unique_ptr<StToolEntry>> m_callActions;
    std::map<std::string, StToolEntry*> m_configActions;
    std::map<std::string, std::unique_ptr<CValueMap>> m_storedSettings;
    std::map<std::string, std::string> m_shortNames;
    // Started and not yet cleaned up; declared last, so that the threads are
    // waited for before the entries and their tools go.
    std::map<const CToolThread*, std::unique_ptr<CToolThread>> m_threads;
};

// The error texts of a failed configuration or run, from the exception that
// is being handled (call inside a catch block).
std::string ConfigurationErrorText();
std::string RunErrorText();

}  // namespace TELV::Workbench
