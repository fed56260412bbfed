// The main program: turns one parameter file into a running workbench.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

namespace TELV {
class CException;
class CValueMap;
}

namespace TELV::Viewer {

// The banners written between two lines of 80 asterisks.
inline constexpr const char* kBannerDaemons = " LOADING THE DEAMON PLUGINS";
inline constexpr const char* kBannerGui = " CREATING GUI";
inline constexpr const char* kBannerJanitor = " LOADING THE JANITOR PLUGIN";
inline constexpr const char* kBannerCompleted = " INITIALIZATION COMPLETED";
inline constexpr const char* kBannerShutdown = " SHUTTING DOWN APPLICATION";

// The application object of the main program. Qt does not carry exceptions
// out of its event handlers, so a failure (a translated machine fault too)
// that escapes one is kept, the event loop ends with -1 and RethrowFailure
// raises it again after exec, where the main program's catch clauses see it.
class CViewerApplication : public QApplication {
public:
    CViewerApplication(int& argc, char** argv);
    ~CViewerApplication() override;
    bool notify(QObject* receiver, QEvent* event) override;
    void RethrowFailure();

private:
    std::unique_ptr<CException> m_pFailure;
    std::string m_strStdFailure;
    bool m_bStdFailure = false;
    bool m_bUnknownFailure = false;
};

// Whether a parameter tree names at least one top-level plug-in: a non-empty
// "daemon plugins" vector, a "gui" or a "janitor plugin" entry.
bool NamesAPlugin(const CValueMap& params);

// korviewer <parameter file> [installation directory]
int RunViewer(int argc, char** argv);

}  // namespace TELV::Viewer
