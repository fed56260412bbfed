/*
 * Relays messages from a worker thread into the GUI thread. Handler runs on the worker, wraps a
 * message's id and data in a map and posts it as an event to this object. Qt later calls
 * customEvent in the thread this object lives in, which gives the map to the plug-ins in turn
 * until one fails, and then reports the failure. The map's ownership travels inside the event, so
 * the two sides need no lock for it. The atomic finishing flag links the thread's start and end to
 * the transport that holds senders back.
 */
#include "korviewer/CCentralGuiCommThread.h"

#include <cstdint>
#include <exception>
#include <iostream>
#include <limits>
#include <string>

#include <QCoreApplication>

#include "korlib2core/Messaging/CLocalTransport.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korviewer/ExceptionText.h"
#include "korviewer/FaultTranslation.h"
#include "korviewer/ViewerDialogs.h"

using namespace TELV;

CCommRelayEvent::CCommRelayEvent(std::unique_ptr<CValueMap> map)
    : QEvent(static_cast<QEvent::Type>(kType)), m_pMap(std::move(map)) {}

CCommRelayEvent::~CCommRelayEvent() = default;

// Leaves the event empty: the caller now owns the map, and a second call returns null.
std::unique_ptr<CValueMap> CCommRelayEvent::TakeMap() { return std::move(m_pMap); }

// The in-process transport with back-pressure: while the thread runs, a
// sender waits until the queue has room; before it is started, and once its
// loop has ended, the queue takes every message.
class CCentralGuiCommThread::CTransport : public CLocalTransport {
public:
    explicit CTransport(CCentralGuiCommThread* owner) : m_pThread(owner) {}
    void Send(CMessage* message, CMessage::EnMsgMode mode) override {
        CPriorityQueue* queue = m_pThread->GetQueue();
        // The limit is soft, as the count is checked before the message is queued: two senders
        // that both read 999 go on and leave 1001. Messages of immediate priority never wait.
        while (queue && m_pThread->IsRunning() && !m_pThread->m_bFinishing.load() && queue->Count() >= kQueueSize &&
               message->Priority() != CMessage::MP_IMMEDIATE) {
            GetEvent().Set();
            CThread::Sleep(1);
        }
        CLocalTransport::Send(message, mode);
    }

private:
    CCentralGuiCommThread* m_pThread;
};

namespace {

template <class T>
T* RegistryPointer(const char* key) {
    CRegistry& registry = CRegistry::Obj();
    if (!registry.HasEntry(key)) return nullptr;
    return UnwrapPointer<T>(registry.Entry(key));
}

// Called inside catch clauses, so it swallows whatever the plug-in throws here; otherwise a second
// exception would replace the failure being reported.
std::string PluginName(CPluginBase* plugin) {
    if (!plugin) return "<unnamed>";
    CValueMap setup;
    try {
        plugin->GetPluginSetup(setup);
    } catch (...) {
        return "<unnamed>";
    }
    const CValue* name = setup.Entry("PluginName", false);
    if (!name || name->Type() != typeid(CValueString)) return "<unnamed>";
    return name->String().Str();
}

}  // namespace

CCentralGuiCommThread::CCentralGuiCommThread() : QObject(nullptr), CMessageThread(nullptr, nullptr, nullptr, kQueueSize) {
    SetTransport(new CTransport(this));
    // Never drop: the transport holds senders back instead.
    GetQueue()->SetMaxSize(std::numeric_limits<std::int32_t>::max());
    m_pLogger = RegistryPointer<CLogger>("tmp/logger");
    m_pIdFactory = RegistryPointer<CMessageIdFactory>("tmp/messageidfactory");
    CRegistry& registry = CRegistry::Obj();
    // The vector is borrowed and must be registered before this object is built. Plug-ins appended
    // to it later are still reached, because customEvent reads its size for each message.
    if (registry.HasEntry("tmp/plugins")) m_pPlugins = registry.Entry("tmp/plugins")->Vector();
}

// Stops the thread while this class's members and overrides still exist, since a running loop
// could otherwise call Handler on a partly destroyed object.
CCentralGuiCommThread::~CCentralGuiCommThread() { Stop(true, true); }

void CCentralGuiCommThread::OnStartup() { m_bFinishing.store(false); }

// Without this flag, a sender could wait for room in a queue that no longer drains while
// IsRunning() is still true.
void CCentralGuiCommThread::OnFinish() { m_bFinishing.store(true); }

int CCentralGuiCommThread::Handler(CMessage* message) {
    // Done in the first call rather than the constructor, which runs on the creating thread and
    // not on the communication thread.
    if (m_bInstallTranslator) {
        Viewer::InstallTranslator(Viewer::kCommThreadFunction);
        m_bInstallTranslator = false;
    }
    if (!message) return 1;
    CValue* payload = message->Data();
    Viewer::RunGuarded([&] {
        auto map = std::make_unique<CValueMap>();
        map->SetEntry("id", new CValueLong(message->Id()));
        // A message without data gives a map that holds only "id", so receivers must expect "data"
        // to be missing.
        if (payload) {
            CValue* data = payload;
            payload = nullptr;  // the map owns it from here, also when storing fails
            map->SetEntry("data", data);
        }
        // postEvent may be called from any thread, returns without waiting for delivery and takes
        // ownership of the event.
        QCoreApplication::postEvent(this, new CCommRelayEvent(std::move(map)));
    });
    return 1;
}

void CCentralGuiCommThread::customEvent(QEvent* event) {
    if (!event || event->type() != static_cast<QEvent::Type>(CCommRelayEvent::kType)) return;
    // The type number alone does not prove the class, as other code could post an event with the
    // same number.
    auto* relay = dynamic_cast<CCommRelayEvent*>(event);
    if (!relay) return;
    std::unique_ptr<CValueMap> map = relay->TakeMap();
    if (!map) return;

    CException saved("", "", nullptr);
    m_nBroadcastState = 0;
    // The count is taken once per message, so a plug-in appended during the broadcast first sees
    // the next one. If the plug-in at index 1 of 3 fails, index 2 is skipped.
    const unsigned count = m_pPlugins ? m_pPlugins->Size() : 0;
    for (unsigned i = 0; i < count && m_nBroadcastState != 1; ++i) {
        CValue* entry = m_pPlugins->Entry(CValue_Key(static_cast<std::int32_t>(i)), false);
        if (!entry) continue;
        // Declared outside the try block so that the catch clauses can name the plug-in; it stays
        // null when unwrapping itself throws.
        CPluginBase* plugin = nullptr;
        try {
            plugin = UnwrapPointer<CPluginBase>(entry);
            // The plug-ins share one map, which is freed when customEvent returns, so none may
            // keep a pointer into it.
            if (plugin) Viewer::RunGuarded([&] { plugin->UpdateParameters(*map); });
        } catch (const CException& e) {
            m_nBroadcastState = 1;
            const std::string name = PluginName(plugin);
            const std::string instance = Viewer::ExInstance(e);
            const std::string function = "CCentralGuiCommThread::customEvent -> " + Viewer::ExFunction(e);
            // An exception without an instance gets the plug-in's name instead: for a plug-in "A"
            // the text is "GUICommunicationThread -> A".
            const std::string savedInstance = "GUICommunicationThread -> " + (instance.empty() ? name : instance);
            saved = CException(function.c_str(), Viewer::ExWhat(e).c_str(), savedInstance.c_str());
            std::cerr << "Error in: " << name << " " << Viewer::ExWhat(e) << std::endl;
        } catch (const std::exception& e) {
            m_nBroadcastState = 1;
            saved = CException("CCentralGuiCommThread::customEvent", (std::string("STL-EXCEPTION ") + e.what()).c_str(),
                               PluginName(plugin).c_str());
        } catch (...) {
            m_nBroadcastState = 1;
            saved = CException("CCentralGuiCommThread::customEvent", "UNKNOWN EXCEPTION!", PluginName(plugin).c_str());
        }
    }
    if (m_nBroadcastState == 1) ReportPluginError(saved);
}

void CCentralGuiCommThread::ReportPluginError(const CException& error) {
    const QString text =
        QString("Critical plugin error occured.\n\n%1\n\nPress 'Continue' to continue ZARN (at own risk, please save "
                "your results and restart ZARN) or\npress 'Exit' to exit ZARN.")
            .arg(QString::fromLocal8Bit(error.formattedWhat()));
    std::cerr << text.toLocal8Bit().constData() << std::endl;
    if (Viewer::ShowCriticalPluginErrorBox(text) == 0) {
        std::cerr << "User continued ZARN" << std::endl;
    } else {
        std::cerr << "User exits ZARN" << std::endl;
        // Only asks the event loop to end; RunViewer then goes through its ordinary shut-down,
        // which stores a named registry.
        QCoreApplication::quit();
    }
}
