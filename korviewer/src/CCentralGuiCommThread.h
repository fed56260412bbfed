// The message bus of the workbench: plug-ins in any thread hand it messages
// (through the TELV::CMessageThread found as "tmp/commthread"); it wraps each
// into the map {"id", "data"} and posts it to the GUI thread as a custom event
// of type 7777, where every top-level plug-in of "tmp/plugins" receives it
// through UpdateParameters, in creation order.
#pragma once

#include <atomic>
#include <memory>

#include <QEvent>
#include <QObject>

#include "korlib2core/Messaging/CMessageThread.h"

namespace TELV {
class CException;
class CLogger;
class CMessageIdFactory;
class CPluginBase;
class CValueMap;
class CValueVector;
}  // namespace TELV

// The relayed message: owns its map, so an event that is never delivered
// (discarded at shut-down) still frees it.
class CCommRelayEvent : public QEvent {
public:
    static constexpr int kType = 7777;
    explicit CCommRelayEvent(std::unique_ptr<TELV::CValueMap> map);
    ~CCommRelayEvent() override;
    std::unique_ptr<TELV::CValueMap> TakeMap();

private:
    std::unique_ptr<TELV::CValueMap> m_pMap;
};

// Messages are broadcast in the order they were posted; a message sent while
// a broadcast runs is broadcast after it, unless a plug-in runs a nested
// event loop (a modal dialog) meanwhile. A plug-in that fails ends the
// broadcast of that message (the plug-ins after it do not see it) and raises
// the critical plug-in error dialog, where the user continues or exits.
//
// The queue holds 1000 messages; a sender that finds it full while the
// thread runs waits for room, and before the thread is started (messages sent
// during the plug-ins' Init) the queue grows, so no message is ever dropped.
class CCentralGuiCommThread : public QObject, public TELV::CMessageThread {
    Q_OBJECT
public:
    static constexpr int kQueueSize = 1000;

    // Reads "tmp/logger", "tmp/messageidfactory" (null when missing) and
    // "tmp/plugins" from the registry; the thread is not started.
    CCentralGuiCommThread();
    ~CCentralGuiCommThread() override;

    // The state of the current broadcast: 0 no failure, 1 a plug-in failed.
    int BroadcastState() const { return m_nBroadcastState; }

protected:
    void customEvent(QEvent* event) override;
    int Handler(TELV::CMessage* message) override;
    void OnStartup() override;
    void OnFinish() override;

    // Shows the critical plug-in error dialog and continues or quits.
    virtual void ReportPluginError(const TELV::CException& error);

private:
    class CTransport;
    friend class CTransport;

    bool m_bInstallTranslator = true;
    TELV::CLogger* m_pLogger = nullptr;
    TELV::CMessageIdFactory* m_pIdFactory = nullptr;
    TELV::CValueVector* m_pPlugins = nullptr;
    int m_nBroadcastState = 0;
    std::atomic<bool> m_bFinishing{false};  // the loop has ended: senders stop waiting
};
