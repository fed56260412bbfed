// The shared vocabulary of the workbench: the message names, how a message is
// sent to the central communication thread and how a handler recognises one.
//
// A workbench message is a TELV::CMessage with the id that the process-wide
// message-id factory ("tmp/messageidfactory") gives its name, a payload that
// the message owns and priority 1. Senders hand it to the thread registered
// as "tmp/commthread" in asynchronous mode and never wait; the thread
// delivers it in the GUI thread to every top-level plug-in's
// UpdateParameters as the map {"id": long, "data": payload}, without "data"
// for a message without payload. Ids are looked up by name at every send and
// every comparison; no number is ever stored.
//
// Payloads that name a document are non-owning CValuePointer<CValueMap>,
// those that name a view non-owning CValuePointer<CPluginBase>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/Messaging/CMessageIdFactory.h"
#include "korlib2core/Messaging/CMessageThread.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValue_Path.h"
#include "korlib2core/Value/CValuePointer.h"

namespace TELV::Workbench {

// Message names.
inline constexpr const char* ON_ACTION = "ON_ACTION";
inline constexpr const char* ON_CONFIGURE = "ON_CONFIGURE";
inline constexpr const char* ACTIVITY_START = "ACTIVITY_START";
inline constexpr const char* ACTIVITY_STOP = "ACTIVITY_STOP";
inline constexpr const char* ACTIVITY_UPDATE = "ACTIVITY_UPDATE";
inline constexpr const char* ADD_DOCUMENT = "ADD_DOCUMENT";
inline constexpr const char* REMOVE_DOCUMENT = "REMOVE_DOCUMENT";
inline constexpr const char* UPDATE_DOCUMENT = "UPDATE_DOCUMENT";
inline constexpr const char* NEW_DOCUMENT = "NEW_DOCUMENT";
inline constexpr const char* INVALID_DOCUMENT = "INVALID_DOCUMENT";
inline constexpr const char* DOCUMENT_CHANGED = "DOCUMENT_CHANGED";
inline constexpr const char* CHANGED_DOCUMENT = "CHANGED_DOCUMENT";
inline constexpr const char* FOCUS_DOCUMENT = "FOCUS_DOCUMENT";
inline constexpr const char* ADD_VIEW = "ADD_VIEW";
inline constexpr const char* CREATE_VIEW = "CREATE_VIEW";
inline constexpr const char* REMOVE_VIEW = "REMOVE_VIEW";
inline constexpr const char* UPDATE_VIEW = "UPDATE_VIEW";
inline constexpr const char* NEW_VIEW = "NEW_VIEW";
inline constexpr const char* INVALID_VIEW = "INVALID_VIEW";
inline constexpr const char* FOCUS_VIEW = "FOCUS_VIEW";
inline constexpr const char* ACTIVE_VIEW = "ACTIVE_VIEW";
inline constexpr const char* VIEW_CHANGED = "VIEW_CHANGED";
inline constexpr const char* CHANGED_VIEW = "CHANGED_VIEW";
inline constexpr const char* UPDATE_CONTEXT = "UPDATE_CONTEXT";
inline constexpr const char* UPDATE_CONTROLS = "UPDATE_CONTROLS";
inline constexpr const char* TOGGLE_CONTROLS = "TOGGLE_CONTROLS";
inline constexpr const char* SHUTDOWN = "SHUTDOWN";
inline constexpr const char* REQUEST_SETUPS = "REQUEST_SETUPS";
inline constexpr const char* DELIVER_SETUPS = "DELIVER_SETUPS";

// Every name of the table, in the table's order.
inline constexpr const char* kMessageNames[] = {
    ON_ACTION,      ON_CONFIGURE,    ACTIVITY_START,   ACTIVITY_STOP,   ACTIVITY_UPDATE, ADD_DOCUMENT,
    REMOVE_DOCUMENT, UPDATE_DOCUMENT, NEW_DOCUMENT,     INVALID_DOCUMENT, DOCUMENT_CHANGED, CHANGED_DOCUMENT,
    FOCUS_DOCUMENT, ADD_VIEW,        CREATE_VIEW,      REMOVE_VIEW,     UPDATE_VIEW,     NEW_VIEW,
    INVALID_VIEW,   FOCUS_VIEW,      ACTIVE_VIEW,      VIEW_CHANGED,    CHANGED_VIEW,    UPDATE_CONTEXT,
    UPDATE_CONTROLS, TOGGLE_CONTROLS, SHUTDOWN,        REQUEST_SETUPS,  DELIVER_SETUPS};

// Every workbench message uses this priority.
inline constexpr CMessage::EnPriority kMessagePriority = CMessage::MP_NORMAL;

// The entry of the registry's run-time section ("tmp") with the name, or
// null. While the program ends, the section leaves the registry (the program
// keeps it until its threads have ended) at any moment: the section and then its
// entry are looked up once each, so that no look-up fails half way (a look
// at "tmp/<name>" that found it, followed by a fetch, throws when the section
// goes in between).
inline CValue* RunTimeEntry(const char* name) {
    auto* section = dynamic_cast<CValueMap*>(CRegistry::Obj().Entry(CValue_Key("tmp"), false));
    return section ? section->Entry(CValue_Key(name), false) : nullptr;
}

// The factory registered as "tmp/messageidfactory" (the process singleton when
// the registry holds none).
inline CMessageIdFactory& MessageIdFactory() {
    if (CValue* entry = RunTimeEntry("messageidfactory"))
        if (CMessageIdFactory* f = UnwrapPointer<CMessageIdFactory>(entry)) return *f;
    return CMessageIdFactory::Obj();
}

// The id of a message name, assigned on first use.
inline int MessageId(const char* name) { return MessageIdFactory().GetId(name); }

// The thread registered as "tmp/commthread", or null.
inline CMessageThread* CommThread() {
    CValue* entry = RunTimeEntry("commthread");
    return entry ? UnwrapPointer<CMessageThread>(entry) : nullptr;
}

// Sends the message: the payload (owned by the message from here on, also
// when there is no thread to take it or the sending fails on the way) with
// priority 1, asynchronously.
inline void SendMessage(const char* name, CValue* payload) {
    std::unique_ptr<CValue> owned(payload);
    CMessageThread* thread = CommThread();
    if (!thread)
        throw CExNoData(TELV_EXLOC0("TELV::Workbench::SendMessage"), "No entry found for key 'tmp/commthread'.");
    auto message = std::make_unique<CMessage>(MessageId(name), owned.get(), kMessagePriority);
    owned.release();  // the message's now (which leaves its payload to whoever takes it)
    thread->TakeMessage(message.release(), CMessage::MM_ASYNC);
}

// The activity dialog's cancel for work of the GUI thread, which runs in no
// tool thread (a view writing a movie, say): every press of the button
// counts "tmp/activitycancels" up; such work notes the count when it starts
// and stops once the count has changed. GUI thread only.
inline std::int32_t ActivityCancels() {
    CRegistry& registry = CRegistry::Obj();
    if (!registry.HasEntry(CValue_Path("tmp/activitycancels"))) return 0;
    const CValue* count = registry.Entry(CValue_Path("tmp/activitycancels"));
    return count && count->Type() == typeid(CValueLong) ? count->Long() : 0;
}
inline void CountActivityCancel() {
    CRegistry::Obj().SetEntry(CValue_Path("tmp/activitycancels"), new CValueLong(ActivityCancels() + 1));
}

// Payloads naming a document or a view (non-owning).
inline CValue* DocumentPayload(CValueMap* document) { return new CValuePointer<CValueMap>(document); }
inline CValue* ViewPayload(CPluginBase* view) { return new CValuePointer<CPluginBase>(view); }

// The id of a broadcast map (default 0), and whether it is the named message.
inline std::int32_t EnvelopeId(const CValueMap& envelope) {
    const CValue* id = envelope.Entry("id", false);
    return id ? id->Long() : 0;
}
inline bool IsMessage(const CValueMap& envelope, const char* name) {
    return envelope.HasEntry("id") && EnvelopeId(envelope) == MessageId(name);
}
// Handlers act only when both "id" and "data" are present.
inline bool IsMessageWithData(const CValueMap& envelope, const char* name) {
    return envelope.HasEntry("data") && IsMessage(envelope, name);
}

// The name of a broadcast map's id among the names above, or "".
inline std::string MessageName(const CValueMap& envelope) {
    if (!envelope.HasEntry("id")) return {};
    const std::int32_t id = EnvelopeId(envelope);
    for (const char* name : kMessageNames)
        if (MessageId(name) == id) return name;
    return {};
}

}  // namespace TELV::Workbench
