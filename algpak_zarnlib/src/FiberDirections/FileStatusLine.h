// One line on the main window's status bar about a file being saved or
// loaded, completed with "ok" or "failed" when the object ends:
//
//   CFileStatusLine status(true, "LocalFiberDirectionsExportPlugin( field )", path);
//   ...                                // write
//   status.SetSuccess();
//   // "LocalFiberDirectionsExportPlugin( field ): Saving '<path>' ... ok"
//
// The finished line also goes to the standard output and stays on the status
// bar for 5 seconds.
#pragma once

#include <string>

class CFileStatusLine {
public:
    CFileStatusLine(bool saving, const std::string& action, const std::string& path);
    ~CFileStatusLine();
    CFileStatusLine(const CFileStatusLine&) = delete;
    CFileStatusLine& operator=(const CFileStatusLine&) = delete;

    void SetSuccess(bool success = true) { m_bSuccess = success; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
    bool m_bSuccess = false;
};
