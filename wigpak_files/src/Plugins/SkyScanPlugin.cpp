/*
 * Turns a SkyScan log chosen by the user into the three parameters that the stack loader plugin
 * reads: the slice names, the spacing and the text that heads its history entry. The answer stays
 * untouched when the dialog yields no file.
 */
#include "wigpak_files/Plugins/SkyScanPlugin.h"

#include <memory>

#include "korgui/CFileDialog.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"
#include "wigpak_files/Common/FileFrame.h"
#include "wigpak_files/Formats/SkyScanLog.h"

namespace TELV {

void CSkyScanLoaderDlg::GetData(CValueMap& result) {
    CFileDialog dialog(CMainWidget::Get());
    if (!dialog.GetOpenFileName("SkyScan log file (*.log);;(*.*)", CFileDialog::UseWorkingDir)) return;
    const std::string path = dialog.FilePath();
    CWaitCursor cursor;
    CStatusMessageGuard guard(false, "SkyScanLogFile", path.c_str());
    const SkyScanLogFile log(path);
    // Held by a unique_ptr while it is filled, so that an exception in between frees it; release
    // hands it over at the end.
    auto names = std::make_unique<CValueVector>();
    for (const std::string& name : log.SliceFileNames()) names->PushBack(new CValueString(name));
    result.SetEntry(CValue_Path("parameters/filepaths"), names.release());
    auto spacing = std::make_unique<CValueVector>();
    for (double s : log.VoxelSpacing()) spacing->PushBack(new CValueDouble(s));
    result.SetEntry(CValue_Path("parameters/spacing"), spacing.release());
    result.SetEntry(CValue_Path("parameters/format"), new CValueString("SkyScan Image Stack"));
    guard.SetSuccess();
}

}  // namespace TELV
