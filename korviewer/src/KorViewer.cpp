#include "korviewer/KorViewer.h"

#include <GL/freeglut.h>
#include <dlfcn.h>

#include <clocale>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSplashScreen>

#include "korgui/CMainWidget.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CFileLogger.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/CStreamLogger.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CSerializer.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CXmlSerializer2.h"
#include "korlib2image/Image/CImage.h"
#include "korviewer/CCentralGuiCommThread.h"
#include "korviewer/CLogStreamBuf.h"
#include "korviewer/ExceptionText.h"
#include "korviewer/FaultTranslation.h"
#include "korviewer/PathResolution.h"
#include "korviewer/QuitOnSignals.h"
#include "korviewer/SessionBusThread.h"
#include "korviewer/SystemReport.h"
#include "korviewer/ViewerDialogs.h"
#include "wigpak_brickshade/GlExtHelper.h"

namespace TELV::Viewer {

namespace {

const std::string kStars(80, '*');

void Banner(CLogger& logger, const char* text) {
    CCriticalSectionGuard guard(logger.Lock());
    logger << kStars.c_str() << notype << std::endl;
    logger << text << notype << std::endl;
    logger << kStars.c_str() << notype << std::endl;
}

void Line(CLogger& logger, const std::string& text) {
    CCriticalSectionGuard guard(logger.Lock());
    logger << text << std::endl;
}

void ErrorEntry(CLogger& logger, const std::string& text) {
    CCriticalSectionGuard guard(logger.Lock());
    logger.SetDataType(CLogger::LDT_ERROR);
    logger << text << notype << std::endl;
}

// The built-in 48x48 application icon (256 colours): a grey volume slice in a
// blue frame.
QPixmap ApplicationIcon() {
    QImage image(48, 48, QImage::Format_Indexed8);
    image.setColorCount(256);
    for (int i = 0; i < 255; ++i) image.setColor(i, qRgb(i, i, i));
    image.setColor(255, qRgb(30, 70, 160));
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const bool frame = x < 3 || y < 3 || x > 44 || y > 44;
            image.setPixel(x, y, frame ? 255 : static_cast<uint>(((x * 5 + y * 3) % 200) + 40));
        }
    return QPixmap::fromImage(image);
}

#if defined(__SANITIZE_ADDRESS__)
// Mesa unloads its GLX library and its driver at exit, before the leak check
// runs; what they keep for the process's life then shows as leaks of unknown
// modules. Kept loaded, it stays reachable through their data.
void KeepGlLibrariesLoaded() {
    for (const char* file : {"libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(file, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
#endif

CPluginBase* CreatePlugin(const std::string& name, const CValueMap& setup) {
    std::unique_ptr<CPluginBase> plugin(GetNewPluginInstance(name.c_str()));
    plugin->Init(nullptr, setup);
    return plugin.release();
}

void AppendPlugin(CValueVector& plugins, CPluginBase* plugin) {
    plugins.PushBack(new CValueOwnedPointer<CPluginBase>(plugin));
}

// The registry sections "tmp", "System" and "Global", taken out of the
// registry at shut-down (so that neither storing nor stopping the registry
// reaches them) and freed by the main program itself, in the order their
// objects depend on each other.
struct CDetachedSections {
    std::unique_ptr<CValue> tmp;
    std::unique_ptr<CValue> system;
    std::unique_ptr<CValue> global;
};

std::unique_ptr<CValue> DetachSection(const char* name) {
    if (!CRegistry::Exists()) return nullptr;
    CRegistry& registry = CRegistry::Obj();
    if (!registry.HasEntry(name)) return nullptr;
    return std::unique_ptr<CValue>(registry.Detach(CValue_Key(name)));
}

void DetachSections(CDetachedSections& sections) {
    if (!sections.tmp) sections.tmp = DetachSection("tmp");
    if (!sections.system) sections.system = DetachSection("System");
    if (!sections.global) sections.global = DetachSection("Global");
}

// The top-level plug-ins of "tmp/plugins", last created first (the janitor,
// which owns the documents and views, before the GUI and the daemons), each
// after its DeleteData. They own widgets, so the application object must
// still exist. Each slot is emptied before its plug-in goes, and relayed
// messages not yet delivered are dropped first, so that no broadcast reaches
// a plug-in being freed. A plug-in that fails to free its data is still
// deleted; the failure is logged.
void FreePlugins(CValue* tmp, QObject* commThread, CLogger* logger) {
    if (commThread) QCoreApplication::removePostedEvents(commThread, CCommRelayEvent::kType);
    auto* section = dynamic_cast<CValueMap*>(tmp);
    auto* plugins = dynamic_cast<CValueVector*>(section ? section->Entry(CValue_Key("plugins"), false) : nullptr);
    if (!plugins) return;
    for (unsigned i = plugins->Size(); i-- > 0;) {
        std::unique_ptr<CValue> slot(plugins->Detach(CValue_Key(static_cast<std::int32_t>(i))));
        if (!slot) continue;
        try {
            if (CPluginBase* plugin = UnwrapPointer<CPluginBase>(slot.get())) plugin->DeleteData();
        } catch (const CException& e) {
            if (logger) ErrorEntry(*logger, "Error while freeing plugin: " + ExWhat(e));
        } catch (const std::exception& e) {
            if (logger) ErrorEntry(*logger, std::string("Error while freeing plugin: ") + e.what());
        }
        slot.reset();
    }
}

// The rest of the detached sections, once the standard streams have their own
// buffers back: the communication thread (stopped), the stream buffers, then
// the logger they write to, then everything else.
void FreeSections(CDetachedSections& sections) {
    if (auto* tmp = dynamic_cast<CValueMap*>(sections.tmp.get())) {
        for (const char* name : {"plugins", "commthread", "logstreambuffer", "logger"})
            if (tmp->HasEntry(CValue_Key(name))) tmp->RemoveEntry(CValue_Key(name));
    }
    sections.tmp.reset();
    sections.global.reset();
    sections.system.reset();
}

// 1-4: GLUT, the core library, the image library (its types bound once),
// the fault translator of the main thread.
void StartLibraries(int& argc, char** argv) {
#if defined(__SANITIZE_ADDRESS__)
    KeepGlLibrariesLoaded();
#endif
    glutInit(&argc, argv);
    KorInit(KOR_INIT_ALL);
    { CImage bind(IMAGE_GREY_8, CSize(1, 1, 1), CSize(0, 0, 0)); }
    InstallTranslator(kMainThreadFunction);
}

// 7: the OpenGL extension probe. Its readable lines go to the console; the
// two lines of capability and engine signs ("+-+-++++") are returned, for
// the log, which they reach once the streams are redirected.
std::string ProbeOpenGl() {
    std::string probeMasks;
    std::ostringstream report;
    std::cout.flush();
    std::streambuf* const console = std::cout.rdbuf(report.rdbuf());
    try {
        std::unique_ptr<Kalo::GlExtHelperWin> probe(new Kalo::GlExtHelperWin(nullptr, "dummy"));
        probe->show();
        QCoreApplication::processEvents();
        probe->hide();
        probe->EnsureInitialized();
    } catch (...) {
        std::cout.rdbuf(console);
        std::cout << report.str() << std::flush;
        throw;
    }
    std::cout.rdbuf(console);
    std::istringstream lines(report.str());
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.find_first_not_of("+-") == std::string::npos)
            probeMasks += (probeMasks.empty() ? "" : " ") + line;
        else
            std::cout << line << '\n';
    }
    std::cout << std::flush;
    return probeMasks;
}

// 9: the parameter file's value map (the caller owns it).
CValueMap* ReadParameterFile(const char* path) {
    CValueMap options;
    options.SetEntry("SkipWs", new CValueBool(true));
    options.SetEntry("Validate", new CValueBool(false));
    options.SetEntry("CompactVectors", new CValueBool(false));
    options.SetEntry("WrapBinary", new CValueBool(false));
    options.SetEntry("DoublePrecision", new CValueLong(6));
    std::unique_ptr<CValue> tree(DeserializeFile(new CXmlSerializer2(&options), path, true, nullptr));
    if (!tree || !dynamic_cast<CValueMap*>(tree.get()))
        throw CExBadType(TELV_EXLOC0("TELV::Viewer::RunViewer"), "The parameter file holds no value map.");
    return static_cast<CValueMap*>(tree.release());
}

// 8-10: the parameter file argv[1], its paths resolved (against argv[2] when
// given); null, after the message, when it cannot be read or names no
// plug-in. Without a file name the program ends.
CValueMap* LoadParameters(int argc, char** argv) {
    if (argc < 2) {
        ShowFatalBox(QStringLiteral("Missing parameter file"));
        std::exit(-1);
    }
    std::unique_ptr<CValueMap> params;
    try {
        params.reset(ReadParameterFile(argv[1]));
        ResolveParameterPaths(params.get(), argc > 2 ? argv[2] : "");
    } catch (const CException& e) {
        std::cerr << "TELV Exception: " << ExWhat(e) << std::endl;
        ShowFatalBox(QString("Can't open configuration file %1!").arg(QString::fromLocal8Bit(argv[1])));
        return nullptr;
    } catch (const std::exception& e) {
        std::cerr << "STL Exception: " << e.what() << std::endl;
        return nullptr;
    }
    // A parameter file without a daemon, GUI or janitor plug-in would run
    // an event loop with no window and nothing that could ever end it.
    if (!NamesAPlugin(*params)) {
        const QString text = QString("The parameter file %1 names no plug-in!").arg(QString::fromLocal8Bit(argv[1]));
        std::cerr << text.toLocal8Bit().constData() << std::endl;
        ShowFatalBox(text);
        return nullptr;
    }
    return params.release();
}

// 11: the file logger the parameters name, else one on the log stream; null
// (after the message) when it cannot be made or its file cannot be opened.
CLogger* MakeLogger(const CValueMap& params, bool hasLogfile) {
    try {
        if (!hasLogfile) return new CStreamLogger(std::clog);
        const std::string path = std::string(CRegistry::Obj().EntryString("System/User/AppData").Str()) + "/" +
                                 params.EntryString("logfile").Str();
        CValueMap settings;
        settings.SetEntry("LogFileName", new CValueString(path.c_str()));
        std::unique_ptr<CFileLogger> fileLogger(new CFileLogger(&settings));
        if (!fileLogger->IsStatusOk()) {
            ShowFatalBox(QString("Can't open log file %1 !").arg(QString::fromLocal8Bit(path.c_str())));
            return nullptr;
        }
        return fileLogger.release();
    } catch (const CException&) {
        ShowFatalBox(QStringLiteral("Error while creating logger!"));
        return nullptr;
    } catch (const std::exception& e) {
        std::cerr << "STL Exception: " << e.what() << std::endl;
        return nullptr;
    }
}

// 12: the splash screen of the parameters (a picture file or bytes in memory),
// shown; null when there is none or its picture does not load.
std::unique_ptr<QSplashScreen> ShowSplash(const CValueMap& params, CLogger& logger) {
    std::unique_ptr<QSplashScreen> splash;
    if (!params.HasEntry("splashscreen")) return splash;
    QPixmap picture;
    const CValue* entry = params.Entry("splashscreen", true);
    if (entry->GenericType() == CValue::VALTYPE_POINTER) {
        if (const unsigned char* bytes = UnwrapPointer<unsigned char>(entry))
            picture.loadFromData(bytes, static_cast<uint>(entry->Pointer()->Size()));
    } else {
        picture.load(QString::fromLocal8Bit(entry->String().Str()));
    }
    if (!picture.isNull()) {
        splash = std::make_unique<QSplashScreen>(picture);
        splash->show();
    } else {
        ErrorEntry(logger, "Pixmap for splashscreen not loaded!");
    }
    return splash;
}

// 13: the persistent registry; a failure is logged and the start goes on.
void RestoreRegistry(CRegistry& registry, const std::string& registryName, CLogger& logger) {
    Line(logger, "Restoring registry for [" + registryName + "].");
    try {
        registry.FromStorage(registryName.c_str());
    } catch (const CException& e) {
        ErrorEntry(logger, "Error while restoring registry: " + ExWhat(e));
        ErrorEntry(logger, "                        Origin: " + ExFunction(e));
        ErrorEntry(logger, "                      Instance: " + ExInstance(e));
    } catch (const std::exception& e) {
        ErrorEntry(logger, std::string("Error while restoring registry: ") + e.what());
    } catch (...) {
        ErrorEntry(logger, "Error while restoring registry. ");
    }
}

// 14, 15: the registry takes the logger over, and the standard output and
// error streams (the log stream too with a log file) write to it.
void RedirectStreams(CRegistry& registry, CLogger* logger, bool hasLogfile) {
    registry.SetEntry("tmp/logger", new CValueOwnedPointer<CLogger>(logger));
    auto* coutBuf = new CLogStreamBuf(logger, 0, 100);
    registry.SetEntry("tmp/logstreambuffer/cout", new CValueOwnedPointer<CLogStreamBuf>(coutBuf));
    std::cout.rdbuf(coutBuf);
    auto* cerrBuf = new CLogStreamBuf(logger, 0, 100);
    registry.SetEntry("tmp/logstreambuffer/cerr", new CValueOwnedPointer<CLogStreamBuf>(cerrBuf));
    std::cerr.rdbuf(cerrBuf);
    if (hasLogfile) {
        auto* clogBuf = new CLogStreamBuf(logger, 0, 100);
        registry.SetEntry("tmp/logstreambuffer/clog", new CValueOwnedPointer<CLogStreamBuf>(clogBuf));
        std::clog.rdbuf(clogBuf);
    }
}

// 16: the scalar entries of the parameter file under "main/".
void CopyScalarEntries(const CValueMap& params, CRegistry& registry) {
    for (auto it = params.begin(); it != params.end(); ++it) {
        const CValue* value = it.Value();
        if (!value || value->GenericType() == CValue::VALTYPE_MAP || value->GenericType() == CValue::VALTYPE_VECTOR)
            continue;
        const std::string key = std::string("main/") + it.Key().ToString();
        // A pointer value is copied without taking its data over.
        registry.SetEntry(CValue_Key(key.c_str()), value->Clone(CValue::TF_REFERENCE));
    }
}

// 13-16: the persistent registry (when named), the logger and the stream
// redirection, the probe's signs into the log, the scalar entries of the
// parameter file under "main/".
void PrepareRegistry(CRegistry& registry, const CValueMap& params, CLogger* logger, const std::string* registryName,
                     bool hasLogfile, const std::string& probeMasks) {
    if (registryName) RestoreRegistry(registry, *registryName, *logger);
    else Line(*logger, "NO persistent registry support! ");
    RedirectStreams(registry, logger, hasLogfile);
    if (!probeMasks.empty()) std::cout << "OpenGL capability and engine signs: " << probeMasks << std::endl;
    CopyScalarEntries(params, registry);
}

// 17-19: the shared objects in the registry: the plug-in list (returned,
// to be filled), the message ids, the communication thread (not started).
CValueVector* MakeSharedObjects(CRegistry& registry, CCentralGuiCommThread*& commThread) {
    auto* plugins = new CValueVector();
    plugins->reserve(100);
    registry.SetEntry("tmp/plugins", plugins);
    registry.SetEntry("tmp/messageidfactory", new CValuePointer<CMessageIdFactory>(&CMessageIdFactory::Obj()));
    commThread = new CCentralGuiCommThread();
    registry.SetEntry("tmp/commthread", new CValueOwnedPointer<CMessageThread>(static_cast<CMessageThread*>(commThread)));
    return plugins;
}

// 21-23: the daemons, the GUI and the janitor, in this order, into
// "tmp/plugins"; the GUI's main widget (null without one).
QWidget* LoadTopLevelPlugins(const CValueMap& params, CValueVector& plugins, CLogger& logger) {
    Banner(logger, kBannerDaemons);
    if (params.HasEntry("daemon plugins")) {
        CValueVector* daemons = params.Entry("daemon plugins", true)->Vector();
        for (unsigned i = 0; i < daemons->Size(); ++i) {
            const CValueMap* setup = daemons->Entry(CValue_Key(static_cast<std::int32_t>(i)), true)->Map();
            const std::string name = setup->EntryString("plugin").Str();
            AppendPlugin(plugins, CreatePlugin(name, *setup));
            Line(logger, "Daemon " + name + " loaded.");
        }
    }
    Banner(logger, kBannerGui);
    QWidget* mainWidget = nullptr;
    if (params.HasEntry("gui")) {
        const CValueMap* setup = params.Entry("gui", true)->Map();
        const std::string name = params.EntryString("gui/plugin", CString("")).Str();
        std::unique_ptr<CPluginBase> gui(CreatePlugin(name, *setup));
        CValueMap guiSetup;
        gui->GetPluginSetup(guiSetup);
        if (guiSetup.HasEntry("WidgetPtr")) mainWidget = UnwrapPointer<QWidget>(guiSetup.Entry("WidgetPtr"));
        AppendPlugin(plugins, gui.release());
    }
    Banner(logger, kBannerJanitor);
    if (params.HasEntry("janitor plugin")) {
        const CValueMap* setup = params.Entry("janitor plugin", true)->Map();
        const std::string name = setup->EntryString("plugin").Str();
        AppendPlugin(plugins, CreatePlugin(name, *setup));
        Line(logger, "Janitor plugin " + name + " loaded.");
    }
    return mainWidget;
}

// 24: the main widget, with the application's icon, maximized.
void ShowMainWidget(QWidget* mainWidget) {
    mainWidget->setWindowIcon(ApplicationIcon());
    CMainWidget::Set(mainWidget);
    // Without a window manager (a bare X server, a kiosk session) a request
    // to maximize is not honoured and the window would stay at its small
    // default size; take the screen's free area first so that it fills the
    // screen either way.
    if (QScreen* screen = mainWidget->screen()) mainWidget->setGeometry(screen->availableGeometry());
    mainWidget->showMaximized();
}

// 25: the splash screen goes with the main widget's showing (at once without one).
void FinishSplash(QSplashScreen& splash, QWidget* mainWidget) {
    if (mainWidget) splash.finish(mainWidget);
    else splash.close();
}

// 26: the start-up action of the registry, posted once and taken out, so
// that it is never stored with the registry.
void PostStartupAction(CRegistry& registry, CCentralGuiCommThread& commThread) {
    if (!registry.HasEntry("main/startupaction") ||
        registry.Entry("main/startupaction")->Type() != typeid(CValueString))
        return;
    const std::string action = registry.Entry("main/startupaction")->String().Str();
    registry.RemoveEntry(CValue_Key("main/startupaction"));
    commThread.TakeMessage(new CMessage(CMessageIdFactory::Obj().GetId("ON_ACTION"), new CValueString(action.c_str()),
                                        CMessage::MP_NORMAL),
                           CMessage::MM_ASYNC);
}

// Shut-down 3: the persistent registry; a failure is logged.
void StoreRegistry(CRegistry& registry, const std::string& registryName, CLogger& logger) {
    Line(logger, "Storing registry for [" + registryName + "].");
    try {
        if (!registry.ToStorage(registryName.c_str())) ErrorEntry(logger, "Storing registry failed! ");
    } catch (const CException& e) {
        ErrorEntry(logger, "Error while storing registry: " + ExWhat(e));
        ErrorEntry(logger, "                      Origin: " + ExFunction(e));
        ErrorEntry(logger, "                    Instance: " + ExInstance(e));
    }
}

// Shut-down 1-3: the banner, the communication thread stops, the persistent
// registry is stored (when named).
void EndSession(CRegistry& registry, CLogger& logger, CCentralGuiCommThread& commThread, const std::string* registryName) {
    Banner(logger, kBannerShutdown);
    commThread.Stop(true, true);
    if (registryName) StoreRegistry(registry, *registryName, logger);
}

// A failed start frees the parameters and the application object; -1.
int StartFailed(CValueMap*& params, std::unique_ptr<CViewerApplication>& app) {
    delete params;
    params = nullptr;
    app.reset();
    return -1;
}

// A run that failed with the exception, into the log.
void LogRunFailure(CLogger& logger, const CException& e) {
    CCriticalSectionGuard guard(logger.Lock());
    logger << "TELV Exception: " << ExWhat(e) << std::endl;
    logger << "     Origin:    " << ExFunction(e) << std::endl;
    logger << "     Instance:  " << ExInstance(e) << std::endl;
}

// The exception being handled (call it inside a catch clause), into the log
// when it exists, else to the standard error stream with its own buffer back.
void ReportEscapedException(CLogger* logger, std::streambuf* oldCerr) {
    std::string what;
    std::string function;
    std::string instance;
    std::string kind;
    try {
        throw;
    } catch (const CException& e) {
        kind = "TELV";
        what = ExWhat(e);
        function = ExFunction(e);
        instance = ExInstance(e);
    } catch (const std::exception& e) {
        kind = "STL";
        what = e.what();
    } catch (...) {
        kind = "UNKNOWN";
    }
    if (logger) {
        CCriticalSectionGuard guard(logger->Lock());
        if (kind == "UNKNOWN") {
            *logger << "UNKNOWN EXCEPTION CATCHED " << std::endl;
        } else {
            logger->SetDataType(CLogger::LDT_ERROR);
            *logger << (kind == "TELV" ? "TELV Exception: " : "STL Exception: ") << what << std::endl;
            if (kind == "TELV") {
                *logger << "     Origin:    " << function << std::endl;
                *logger << "     Instance:  " << instance << std::endl;
            }
            *logger << notype << std::flush;
        }
    } else {
        std::ostream* fallback = &std::cerr;
        std::cerr.rdbuf(oldCerr);
        if (kind == "UNKNOWN") *fallback << "UNKNOWN EXCEPTION CATCHED " << std::endl;
        else *fallback << (kind == "TELV" ? "TELV Exception: " : "STL Exception: ") << what << std::endl;
        if (kind == "TELV") {
            *fallback << "     Origin:    " << function << std::endl;
            *fallback << "     Instance:  " << instance << std::endl;
        }
    }
}

// After an exception escaped the run (reported already): the thread stops,
// the plug-ins go while the application object still exists, then the
// fatal box shows on an application of its own.
void CloseAfterEscape(int argc, char** argv, std::unique_ptr<CViewerApplication>& app, CCentralGuiCommThread* commThread,
                      CDetachedSections& sections, CLogger* logger) {
    if (commThread) commThread->Stop(true, true);
    if (app) {
        DetachSections(sections);
        try {
            FreePlugins(sections.tmp.get(), commThread, logger);
        } catch (...) {
            // Whatever a plug-in left behind stays; the report matters.
        }
    }
    app.reset();
    int tmpArgc = argc;
    QApplication temporary(tmpArgc, argv);
    ShowFatalErrorBox();
}

// 7: the streams get their buffers back (what is still buffered is written
// first), error, output, log in this order.
void RestoreStreams(CLogger* logger, std::streambuf* oldCout, std::streambuf* oldCerr, std::streambuf* oldClog) {
    std::cerr.flush();
    std::cout.flush();
    std::clog.flush();
    if (logger) {
        CCriticalSectionGuard guard(logger->Lock());
        *logger << std::flush;
    }
    std::cerr.rdbuf(oldCerr);
    std::cout.rdbuf(oldCout);
    std::clog.rdbuf(oldClog);
}

}  // namespace

CViewerApplication::CViewerApplication(int& argc, char** argv) : QApplication(argc, argv) {}

CViewerApplication::~CViewerApplication() = default;

bool CViewerApplication::notify(QObject* receiver, QEvent* event) {
    try {
        bool result = false;
        RunGuarded([&] { result = QApplication::notify(receiver, event); });
        return result;
    } catch (const CException& e) {
        if (!m_pFailure) m_pFailure = std::make_unique<CException>(e);
    } catch (const std::exception& e) {
        if (!m_bStdFailure) m_strStdFailure = e.what();
        m_bStdFailure = true;
    } catch (...) {
        m_bUnknownFailure = true;
    }
    exit(-1);
    return false;
}

void CViewerApplication::RethrowFailure() {
    if (m_pFailure) {
        const CException failure(*m_pFailure);
        m_pFailure.reset();
        throw failure;
    }
    if (m_bStdFailure) {
        m_bStdFailure = false;
        throw std::runtime_error(m_strStdFailure);
    }
    if (m_bUnknownFailure) {
        m_bUnknownFailure = false;
        throw 0;
    }
}

bool NamesAPlugin(const CValueMap& params) {
    if (params.HasEntry("gui") || params.HasEntry("janitor plugin")) return true;
    const CValue* daemons = params.Entry("daemon plugins");
    if (daemons == nullptr) return false;
    // An entry of another type is reported where the daemons are created.
    return daemons->GenericType() != CValue::VALTYPE_VECTOR || daemons->Vector()->Size() > 0;
}

int RunViewer(int argc, char** argv) {
    // 1-5: GLUT, the core library, the image library, the fault translator,
    // the standard streams' buffers.
    StartLibraries(argc, argv);
    std::streambuf* const oldCout = std::cout.rdbuf();
    std::streambuf* const oldCerr = std::cerr.rdbuf();
    std::streambuf* const oldClog = std::clog.rdbuf();

    // The extension loader needs a GLX context under X.
    setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 0);

    int exitCode = 0;
    // Ended when the run returns, after every application object.
    CSessionBusThread sessionBus;
    std::unique_ptr<CViewerApplication> app;
    CValueMap* params = nullptr;
    CLogger* logger = nullptr;
    CCentralGuiCommThread* commThread = nullptr;
    CDetachedSections sections;

    try {
        // 6, 7: the application and the OpenGL extension probe.
        app = std::make_unique<CViewerApplication>(argc, argv);
        sessionBus.Find();
        std::setlocale(LC_NUMERIC, "C");
        QObject::connect(app.get(), &QGuiApplication::lastWindowClosed, app.get(), &QCoreApplication::quit);
        const std::string probeMasks = ProbeOpenGl();

        // 8-10: the parameter file.
        params = LoadParameters(argc, argv);
        if (!params) return StartFailed(params, app);
        const bool hasLogfile = params->HasEntry("logfile");
        const bool hasRegistry = params->HasEntry("registry");
        const std::string registryName = hasRegistry ? params->EntryString("registry").Str() : std::string();

        // 11: the logger.
        logger = MakeLogger(*params, hasLogfile);
        if (!logger) return StartFailed(params, app);

        std::unique_ptr<QSplashScreen> splash;
        try {
            RunGuarded([&] {
                CRegistry& registry = CRegistry::Obj();
                // 12-16: the splash screen, the persistent registry, the
                // logger and the stream redirection, the scalar parameters.
                splash = ShowSplash(*params, *logger);
                PrepareRegistry(registry, *params, logger, hasRegistry ? &registryName : nullptr, hasLogfile, probeMasks);
                // 17-19: the shared objects.
                CValueVector* const plugins = MakeSharedObjects(registry, commThread);
                // 20: the system report.
                WriteSystemReport(std::cout, CollectReportInputs());

                // 21-23: the top-level plug-ins.
                QWidget* const mainWidget = LoadTopLevelPlugins(*params, *plugins, *logger);
                // 24, 25: the main widget, the communication thread, the splash.
                if (mainWidget) ShowMainWidget(mainWidget);
                Banner(*logger, kBannerCompleted);
                commThread->Start();
                if (splash) FinishSplash(*splash, mainWidget);
                // 26: the start-up action, never stored with the registry.
                PostStartupAction(registry, *commThread);
                // 27: the event loop. SIGTERM, SIGINT and SIGHUP end it as
                // the last window's closing does, so that the shut-down runs
                // in full and the log is closed.
                {
                    const CQuitOnSignals quitOnSignals;
                    exitCode = app->exec();
                }
                app->RethrowFailure();

                // Shut-down 1-4.
                EndSession(registry, *logger, *commThread, hasRegistry ? &registryName : nullptr);
                splash.reset();
            });
        } catch (const CException& e) {
            LogRunFailure(*logger, e);
            if (commThread) commThread->Stop(true, true);
            splash.reset();
            ShowFatalErrorBox();
            exitCode = -1;
        }

        // Shut-down 5, 6: the sections leave the registry; the plug-ins go
        // while the application object still exists, the logger, the stream
        // buffers and the thread after the streams are restored.
        DetachSections(sections);
        FreePlugins(sections.tmp.get(), commThread, logger);
        app.reset();
    } catch (...) {
        // Clauses 10-12: the log when it exists, else the standard error stream.
        ReportEscapedException(logger, oldCerr);
        CloseAfterEscape(argc, argv, app, commThread, sections, logger);
        exitCode = -1;
    }

    // 7: the streams get their buffers back (what is still buffered is
    // written first), error, output, log in this order.
    RestoreStreams(logger, oldCout, oldCerr, oldClog);
    // 8, 9: the parameter tree, the detached sections and the core library.
    delete params;
    DetachSections(sections);
    FreeSections(sections);
    KorExit();
    return exitCode;
}

}  // namespace TELV::Viewer
