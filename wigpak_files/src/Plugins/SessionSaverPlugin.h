// Sessions: every available document of the workbench saved into a session
// folder (one image file and one attributes file per document) and listed in
// a session file, and read back as a whole. In shut-down mode the saver
// records the session and a start-up action in the registry and ends the
// program; in restore mode the loader offers the recorded session.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV {

namespace Session {
// The lock call of session saves (flock's arguments and result): a save
// holds its journal locked with it while it runs, and a clean-up takes a
// journal for a killed save's, or removes a file that a journal lists, only
// when this call grants it an exclusive lock. flock unless another call is
// set (an empty one puts flock back); tests set one of their own to show
// what a save does where locks are refused or cannot be had.
using LockCall = std::function<int(int fd, int operation)>;
void SetLockCall(LockCall call);
// Called as each file of a save has got its name in the session folder
// (its path); none unless set (an empty one removes it). Tests end the
// process there to show what a save killed at that moment leaves.
using PlacedCall = std::function<void(const std::string& path)>;
void SetPlacedCall(PlacedCall call);
// The rename that moves each file of a save from its staging folder to its
// name in the session folder (renameat2's paths, taken from the working
// folder, its flags, RENAME_NOREPLACE, and its result with errno);
// renameat2 unless another call is set (an empty one puts it back). Tests
// set one to show a file system that refuses the exclusive rename (EINVAL),
// where a save links the file to its name instead.
using RenameCall = std::function<int(const char* from, const char* to, unsigned flags)>;
void SetRenameCall(RenameCall call);
}  // namespace Session

class CSessionSaverPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    bool TestParameters(const CValueMap& data) override;
    void UpdateParameters(const CValueMap& data) override;
    void GetData(CValueMap& data) override;

    const std::string& FileName() const { return m_fileName; }
    bool ShutDownMode() const { return m_bShutDown; }
    const std::string& RestoringAction() const { return m_restoringAction; }

private:
    std::unique_ptr<CValueVector> m_documents;
    std::string m_fileName;
    std::string m_extension;
    bool m_bOverwrite = false;
    bool m_bShutDown = false;
    std::string m_restoringAction = "load_zarn_session";
};

class CSessionLoaderPlugin : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override;
    using CPluginBase::Init;
    void Init(const void* data, const CValueMap& params) override;
    void DeleteData() override;
    bool TestParameters(const CValueMap&) override { return true; }
    void UpdateParameters(const CValueMap& data) override;
    void GetData(CValueMap& data) override;

private:
    std::string m_fileName;
    bool m_bRestore = false;
};

// The file dialogs of the session tools: the session file's name under
// "parameters/filename" (saving: a save-file dialog that offers to replace an
// existing file).
class CSessionFileDlg : public CPluginBase {
public:
    explicit CSessionFileDlg(bool saving) : m_bSaving(saving) {}
    void GetPluginSetup(CValueMap&) override {}
    using CPluginBase::Init;
    void Init(const void*, const CValueMap&) override {}
    void UpdateParameters(const CValueMap&) override {}
    bool TestParameters(const CValueMap&) override { return true; }
    void GetData(CValueMap& result) override;

private:
    bool m_bSaving;
};

class CSessionSaverDlg : public CSessionFileDlg {
public:
    CSessionSaverDlg() : CSessionFileDlg(true) {}
};

class CSessionLoaderDlg : public CSessionFileDlg {
public:
    CSessionLoaderDlg() : CSessionFileDlg(false) {}
};

}  // namespace TELV
