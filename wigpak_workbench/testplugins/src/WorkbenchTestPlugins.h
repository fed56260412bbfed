// Test plug-ins of the workbench library. Every call they receive is
// recorded in one process-wide journal that tests read.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueMap.h"

namespace TELV::WorkbenchTest {

// The journal: "<instance> <operation>[ <detail>]" lines.
void Journal(const std::string& line);
std::vector<std::string> JournalLines();
void ClearJournal();

// Objects of this kind that are alive (the long tool's documents carry one,
// so tests see whether a document was freed).
struct StCounted {
    StCounted();
    ~StCounted();
    static std::atomic<int> live;
};

// The blocking tool waits in GetData until this is released.
void ReleaseBlockingTools();
void ResetBlockingTools();
// How often a blocking tool was called from another thread while its
// GetData ran.
int OverlappingCalls();
// Whether a blocking tool is inside GetData now.
bool BlockingToolRunning();

// A tool steered by its settings (and by "parameters" of a configuration):
//   "name"      the name used in the journal (default "tool")
//   "accept"    TestParameters' answer (default: true; "needs focus" = only
//               with "input/documents/focused")
//   "fail"      "test": TestParameters throws once documents are available;
//               GetData: "throw" (TELV exception "scripted failure" from
//               "CScriptTool::GetData"), "std", "unknown", "bad alloc",
//               "error" (answers "output/error/message" = "scripted error",
//               "output/error/exit" = the setting "exit"), "null write"
//               (a machine fault)
//   "documents" how many new documents GetData answers (default 1), each a
//               4x3x2 grey image labelled "made"
//   "update focused"  also answers the focused document under "documents/update"
class CScriptTool : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;
    void DeleteData() override;

private:
    CValueMap m_settings;
    std::string m_name = "tool";
    CValueMap* m_pFocused = nullptr;
};

// A configuration plug-in: GetData records "config user" and answers
// "parameters" = its setting "answer" (a map; default {"value": 1}), or, with
// "cancel" true, "cancelled" = true and no "parameters"; "fail" = "throw"
// makes it throw. With "values" (a vector of longs) the n-th GetData answers
// {"value": the n-th} (the last one again after the end; a negative one
// cancels).
class CConfigPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    CValueMap m_settings;
    std::size_t m_nAsked = 0;
};

// "RefusingImageTool": an image tool that takes only "parameters/value" 2
// (ParametersRefusal: "The value must be 2, not <n>.") and records its runs
// as "refusing Run value=<n>".

// A tool whose GetData blocks until ReleaseBlockingTools; TestParameters and
// UpdateParameters count the calls that arrive while GetData runs.
class CBlockingTool : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;
};

// A long tool: "steps" steps (default 200) of "step ms" (default 10), each
// reported to the run's progress sink; it stops when IsCanceled answers true.
// It answers one document (carrying a StCounted) in every case, unless
// "cancel throws" is set: then a cancelled run leaves with a CException, as
// an algorithm that stops half-way does.
class CLongTool : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    int m_steps = 200;
    int m_stepMs = 10;
    bool m_bCancelThrows = false;
};

// Image steps for the batch interpreter: "AddValue" adds "parameters/value"
// (default 1) to every pixel of the focused 8-bit image and answers the sum
// as a new document; "ToFloat" answers a float copy. "Counter" is a
// configuration step: it answers "parameters" {"count": count + 1, "done":
// count + 1 >= "limit"} from the "parameters/count" it was given.
class CAddValue : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    CValueMap* m_pFocused = nullptr;
    int m_value = 1;
};

class CToFloat : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    CValueMap* m_pFocused = nullptr;
};

class CCounter : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    void UpdateParameters(const CValueMap& params) override {}
    void GetData(CValueMap& data) override;
};

// A view factory for documents with an image "content"; its views answer
// "document", "caption" (label and index) and, with the setting "no
// document", no "document". Views record UpdateParameters and DeleteData.
class CTestViewFactory : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;

private:
    CValueMap* m_pDocument = nullptr;
    std::string m_name = "factory";
    bool m_bAccept = true;
    bool m_bNoView = false;
};

class CTestView : public CPluginBase {
public:
    explicit CTestView(const std::string& factory);
    ~CTestView() override;
    void GetPluginSetup(CValueMap& setup) override;
    void UpdateParameters(const CValueMap& params) override;
    void GetData(CValueMap& data) override;
    void DeleteData() override;

private:
    std::string m_factory;
    CValueMap* m_pDocument = nullptr;
    CValueMap m_settings;
};

}  // namespace TELV::WorkbenchTest
