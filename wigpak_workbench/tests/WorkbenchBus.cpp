/*
 * Runs the plug-in tests' messages on the calling thread. The constructor publishes a message
 * thread, the id factory and a logger in the registry, where the code under test looks them up,
 * and the destructor withdraws them. Sent messages wait in the queue transport until Pump hands
 * each one to Deliver, which wraps it in an envelope and passes it to the added plug-ins.
 * Recorders turn envelopes into short text lines through Summary, and Named picks those of one
 * message.
 */
#include "WorkbenchBus.h"

#include <QAbstractButton>
#include <QDialog>

#if defined(__SANITIZE_ADDRESS__)
// The font configuration library keeps a few blocks for the process's life
// once a dialog has laid out its text; so do the X and OpenGL libraries of
// the views on the display.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus\nleak:swrast_dri\nleak:libGLX_mesa\n";
}
#endif

namespace WorkbenchTests {

namespace {
// Initialising this variable registers the environment before the tests run, so linking this file
// is enough to start the core; googletest owns and deletes the object.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new CoreStart);
}

// The payload's type selects the form: a document labelled "vol" with index 2 gives "vol 2", a
// missing payload "-", and a type without a form "?".
std::string Summary(const CValueMap& envelope) {
    const CValue* data = envelope.Entry(CValue_Key("data"), false);
    if (!data) return "-";
    if (data->Type() == typeid(CValueString)) return data->String().Str();
    if (data->Type() == typeid(CValuePointer<CValueMap>)) {
        const CValueMap* document = UnwrapPointer<CValueMap>(data);
        if (!document) return "<null>";
        const CValue* label = document->Entry(CValue_Key("label"), false);
        const CValue* index = document->Entry(CValue_Key("index"), false);
        return (label ? std::string(label->String().Str()) : std::string("<no label>")) +
               (index ? " " + std::to_string(index->Long()) : std::string());
    }
    if (data->Type() == typeid(CValuePointer<CPluginBase>)) {
        // GetData is not const, hence the cast; the view must still be alive here.
        CPluginBase* view = const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(data));
        if (!view) return "<none>";
        CValueMap viewData;
        view->GetData(viewData);
        const CValue* caption = viewData.Entry(CValue_Key("caption"), false);
        return caption ? std::string(caption->String().Str()) : std::string("<view>");
    }
    // A map lists its keys in iteration order, with values for booleans only: a true entry a
    // followed by a string entry b reads "{a=1,b}".
    if (const CValueMap* map = data->Map()) {
        std::string keys;
        for (auto it = map->begin(); it != map->end(); ++it) {
            keys += std::string(keys.empty() ? "" : ",") + it.Key().ToString();
            if (it->second && it->second->Type() == typeid(CValueBool)) keys += it->second->Bool() ? "=1" : "=0";
        }
        return "{" + keys + "}";
    }
    return "?";
}

// The blank after the name is part of the match, so a longer name with the same beginning is not
// taken. From "FOCUS_VIEW alpha" the name FOCUS_VIEW leaves "alpha".
std::vector<std::string> Named(const std::vector<std::string>& seen, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& line : seen)
        if (line.rfind(name + " ", 0) == 0) out.push_back(line.substr(name.size() + 1));
    return out;
}

// Summary follows document and view pointers, so a recorder that may see payloads whose target is
// gone has to be shallow.
void CRecorder::UpdateParameters(const CValueMap& params) {
    const std::string name = WB::MessageName(params);
    seen.push_back((name.empty() ? std::string("<unknown>") : name) + " " + (shallow ? std::string("?") : Summary(params)));
}

Bus::Bus() {
    m_pTransport = new CQueueTransport();
    m_pThread = new CMessageThread(m_pTransport, nullptr, "fake comm thread");
    CRegistry& registry = CRegistry::Obj();
    registry.SetEntry(CValue_Path("tmp/commthread"), new CValuePointer<CMessageThread>(m_pThread));
    registry.SetEntry(CValue_Path("tmp/messageidfactory"), new CValuePointer<CMessageIdFactory>(&CMessageIdFactory::Obj()));
    registry.SetEntry(CValue_Path("tmp/logger"), new CValuePointer<CLogger>(&logger));
    // The answer is read when a dialog comes up, so a test can change dialogAnswer between
    // dialogs. A message box without that button yields NoButton, and other dialogs are rejected
    // with only their title recorded.
    CDialogHook::SetHandler([this](QDialog& dialog) {
        StDialog seen;
        seen.title = dialog.windowTitle().toStdString();
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            seen.text = box->text().toStdString();
            dialogs.push_back(seen);
            if (QAbstractButton* button = box->button(static_cast<QMessageBox::StandardButton>(dialogAnswer))) {
                button->click();
                return dialogAnswer;
            }
            return static_cast<int>(QMessageBox::NoButton);
        }
        dialogs.push_back(seen);
        return static_cast<int>(QDialog::Rejected);
    });
}

Bus::~Bus() {
    // The handler holds this Bus's address, so it has to go before the members do.
    CDialogHook::ClearHandler();
    CRegistry& registry = CRegistry::Obj();
    registry.RemoveEntry(CValue_Path("tmp/commthread"));
    registry.RemoveEntry(CValue_Path("tmp/messageidfactory"));
    registry.RemoveEntry(CValue_Path("tmp/logger"));
    delete m_pThread;  // deletes the transport and what it still holds
}

void Bus::Deliver(CMessage* message) {
    // Message and payload are separate allocations, so each gets its own owner and both are freed
    // even if a plug-in's exception leaves this method.
    std::unique_ptr<CMessage> owned(message);
    std::unique_ptr<CValue> payload(message->Data());
    CValueMap envelope;
    envelope.SetEntry(CValue_Key("id"), new CValueLong(message->Id()));
    // The envelope takes the payload itself; it is freed with the envelope.
    if (payload) envelope.SetEntry(CValue_Key("data"), payload.release());
    // Recorded before the plug-ins run, so the name is listed even when one of them throws; Pump
    // reads it back as the last entry.
    broadcast.push_back(WB::MessageName(envelope));
    // Plug-ins must not be added from inside UpdateParameters, since that could invalidate this
    // iteration.
    for (CPluginBase* plugin : m_plugins) {
        try {
            plugin->UpdateParameters(envelope);
        } catch (const CException& e) {
            failures.push_back(e.FormattedWhat());
            break;
        } catch (const std::exception& e) {
            failures.push_back(e.what());
            break;
        }
    }
}

std::vector<std::string> Bus::Pump() {
    std::vector<std::string> names;
    while (CMessage* message = m_pTransport->Pop()) {
        Deliver(message);
        names.push_back(broadcast.back());
        // Qt events handled here may send further messages; the loop picks them up in the same
        // call.
        QCoreApplication::processEvents();
    }
    return names;
}

bool Bus::PumpUntil(const char* name, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Only names broadcast from here on count, so an earlier message of the same name does not
    // satisfy the wait.
    const std::size_t from = broadcast.size();
    while (std::chrono::steady_clock::now() < end) {
        Pump();
        for (std::size_t i = from; i < broadcast.size(); ++i)
            if (broadcast[i] == name) return true;
        QCoreApplication::processEvents();
        // The short pause leaves time for other threads to send before the next round.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace WorkbenchTests
