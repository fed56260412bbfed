// A synchronous stand-in for the central communication thread: messages that
// the plug-ins send are queued by a fake transport and broadcast, one after
// the other, to a list of top-level plug-ins when the test pumps the bus,
// exactly as the real thread's broadcast does (every plug-in in order, "data"
// left out for a message without payload, the payload freed afterwards, a
// plug-in that throws ends that message's broadcast).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QMessageBox>

#include "korgui/CDialogHook.h"
#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/Messaging/CTransport.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CLogger.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "telvtest/QtApp.h"
#include "wigpak_workbench/WorkbenchMessages.h"

namespace WorkbenchTests {

using namespace TELV;
namespace WB = TELV::Workbench;

struct CoreStart : ::testing::Environment {
    void SetUp() override {
        KorInit(KOR_INIT_ALL);
#ifdef TELV_WORKBENCH_GL_TESTS
        // The views of tests/gl draw on the X display when there is one
        // (their tests skip without); otherwise the offscreen platform.
        telvtest::GlApp("wigpak_workbench_gl_tests");
#endif
        telvtest::OffscreenApp("wigpak_workbench_tests");
    }
    void TearDown() override { KorExit(); }
};

// Queues what the plug-ins send.
class CQueueTransport : public CTransport {
public:
    void Send(CMessage* message, CMessage::EnMsgMode) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_queue.push_back(message);
    }
    void Receive() override {}
    CMessage* Pop() {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_queue.empty()) return nullptr;
        CMessage* message = m_queue.front();
        m_queue.pop_front();
        return message;
    }
    bool Empty() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_queue.empty();
    }
    ~CQueueTransport() override {
        while (CMessage* message = Pop()) {
            delete message->Data();
            delete message;
        }
    }

private:
    std::mutex m_lock;
    std::deque<CMessage*> m_queue;
};

// Records every line with its data type ("INIT: ...", "ERROR: ...", plain).
class CRecordingLogger : public CLogger {
public:
    void SetDataType(EnLogdataType type) override { m_type = type; }
    void Log(const char* text, bool) override {
        static const char* const prefixes[] = {"", "INIT: ", "SHUTDOWN: ", "WARNING: ", "ERROR: ", "CRITICAL: "};
        lines.push_back(std::string(prefixes[m_type]) + text);
    }
    std::vector<std::string> lines;

protected:
    void HandleMaxSize(std::uint64_t) override {}

private:
    EnLogdataType m_type = LDT_NONE;
};

// Records the messages it sees, as "<NAME> <summary>".
class CRecorder : public CPluginBase {
public:
    void UpdateParameters(const CValueMap& params) override;
    std::vector<std::string> seen;
    bool shallow = false;  // names only: payloads are not looked at
};

// One dialog the tests answered: title and text.
struct StDialog {
    std::string title, text;
};

class Bus {
public:
    Bus();
    ~Bus();
    // Top-level plug-ins in broadcast order (not owned).
    void Add(CPluginBase* plugin) { m_plugins.push_back(plugin); }
    // Broadcasts until the queue is empty; returns the names broadcast.
    std::vector<std::string> Pump();
    // Waits (pumping) until a message of that name was broadcast.
    bool PumpUntil(const char* name, int timeoutMs = 10000);
    // Sends a message as a plug-in would.
    void Send(const char* name, CValue* payload) { WB::SendMessage(name, payload); }

    CRecordingLogger logger;
    std::vector<std::string> broadcast;      // every name broadcast so far
    std::vector<std::string> failures;       // texts of exceptions that ended a broadcast
    std::vector<StDialog> dialogs;           // dialogs answered
    int dialogAnswer = QMessageBox::Ok;      // the button pressed

private:
    void Deliver(CMessage* message);
    CMessageThread* m_pThread;
    CQueueTransport* m_pTransport;
    std::vector<CPluginBase*> m_plugins;
};

// Summary of a broadcast map: payload label / caption / string / keys.
std::string Summary(const CValueMap& envelope);

// The summary lines for one message name from a recorder.
std::vector<std::string> Named(const std::vector<std::string>& seen, const std::string& name);

}  // namespace WorkbenchTests

namespace WorkbenchTests {
// The entry at a path, or null when any part of it is missing.
inline const TELV::CValue* FindPathIn(const TELV::CValueMap& map, const char* path) {
    const TELV::CValue_Path p(path);
    return map.HasEntry(p) ? map.Entry(p, false) : nullptr;
}
}  // namespace WorkbenchTests

namespace WorkbenchTests {
inline const TELV::CValueVector* AsVectorIn(const TELV::CValueMap& map, const char* path) {
    const TELV::CValue* v = FindPathIn(map, path);
    return v && v->GenericType() == TELV::CValue::VALTYPE_VECTOR ? v->Vector() : nullptr;
}
}  // namespace WorkbenchTests
