// The image process: a tool that runs a whole chain of other tool plug-ins
// (with dialog steps, loops, conditions, image slots and attribute
// operations) on a copy of the focused image and answers one new document
// with the result.
#pragma once

#include <memory>
#include <map>
#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2image/Image/CImage.h"

namespace TELV::Workbench {

// Runs one plug-in synchronously.
namespace PluginExecutor {
// Runs the named plug-in once on the map (Init, TestParameters,
// UpdateParameters, GetData); the results are copied back into the map.
void RunPlugin(const std::string& name, CValueMap& map);
// Runs the named tool plug-in on the image and returns the image of its
// first output document. The document map the tool made
// is freed (the image is taken out of it first), and so are further output
// documents.
std::unique_ptr<CImage> RunImageToolPlugin(const std::string& name, CImage* image, const CValueMap& parameters,
                                           CValueMap& output, const std::string& title);
}  // namespace PluginExecutor

// The interpreter of a process description.
class CImageProcessBatcher {
public:
    explicit CImageProcessBatcher(const CValueVector& process);
    ~CImageProcessBatcher();
    CImageProcessBatcher(const CImageProcessBatcher&) = delete;
    CImageProcessBatcher& operator=(const CImageProcessBatcher&) = delete;

    // Runs the process on a clone of the image; the result, or null when the
    // process was aborted.
    std::unique_ptr<CImage> Execute(const CImage& image, IProgress* progress = nullptr);

    const CValueVector& Process() const { return *m_pProcess; }
    // The first "plugin" step of a process (null when there is none).
    static const CValueMap* FindFirstPlugin(const CValueVector& process);

    // What the last run logged of its configuration results.
    const std::string& LastLog() const { return m_lastLog; }

private:
    void RunProcess(const CValueVector& process);
    void RunStep(const CValueMap& step);
    void RunPlugin(const CValueMap& step);
    void RunConfigPlugin(const CValueMap& step);
    void RunLoop(const CValueMap& step);
    bool EvalLoopCondition(const CValueMap& step);
    void RunCondition(const CValueMap& step);
    const CValue* FindConditionValue(const std::string& key);
    void RunSaveImage(const CValueMap& step);
    void RunDeleteImage(const CValueMap& step);
    void RunSwapImage(const CValueMap& step);
    void RunCopyImage(const CValueMap& step);
    void RunPexaHeaderTools(const CValueMap& step);
    CValueMap BuildStepParameters(const CValueMap& step) const;
    CImage* SlotImage(const std::string& position);
    void StoreSlot(const std::string& position, std::unique_ptr<CImage> image);
    void ReleaseSlots();
    bool Aborted();

    std::unique_ptr<CValueVector> m_pProcess;
    CValueMap m_parameters;
    std::string m_log;
    std::string m_lastLog;
    std::unique_ptr<CImage> m_pCurrent;
    bool m_bAbort = false;
    // The images the slots of m_parameters point at, by address.
    std::map<const CImage*, std::unique_ptr<CImage>> m_slotImages;
    IProgress* m_pProgress = nullptr;
};

class CImageProcessPlugin : public CPluginBase {
public:
    CImageProcessPlugin();
    ~CImageProcessPlugin() override;

    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    void GetData(CValueMap& data) override;
    bool TestParameters(const CValueMap& params) override;
    void UpdateParameters(const CValueMap& params) override;

    CImageProcessBatcher* Batcher() const { return m_pBatcher.get(); }

private:
    CValueMap* m_pFocusedDocument = nullptr;
    std::unique_ptr<CImageProcessBatcher> m_pBatcher;
    std::unique_ptr<CPluginBase> m_pFirstPlugin;
};

}  // namespace TELV::Workbench
