/*
 * Fetches the shared message thread, id factory and logger from fixed registry paths, and wraps
 * posting and the reading of settings for the plug-ins. Log and Post accept null services, so a
 * caller without them needs no check of its own. Optional settings are looked up without demanding
 * the key and give way to a fallback, while RequiredText demands it.
 */
#include "wigpak_shell/ShellCommon.h"

#include <QWidget>

#include "korlib2core/Messaging/CMessage.h"
#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV::Shell {

CMessageThread* TakeCommThread() {
    return UnwrapPointer<CMessageThread>(CRegistry::Obj().Entry(CValue_Path("tmp/commthread")));
}
CMessageIdFactory* TakeMessageIdFactory() {
    return UnwrapPointer<CMessageIdFactory>(CRegistry::Obj().Entry(CValue_Path("tmp/messageidfactory")));
}
CLogger* TakeLogger() { return UnwrapPointer<CLogger>(CRegistry::Obj().Entry(CValue_Path("tmp/logger"))); }

void Log(CLogger* logger, const std::string& line) {
    if (logger) logger->Log(line.c_str(), true);
}

void Post(CMessageThread* thread, CMessageIdFactory* ids, const char* name, CValue* payload) {
    if (!thread || !ids) {
        // The payload is this function's responsibility from the call on, so it is freed here when
        // there is nothing to post through. The caller must not use it afterwards.
        delete payload;
        return;
    }
    thread->TakeMessage(new CMessage(ids->GetId(name), payload, CMessage::MP_NORMAL), CMessage::MM_ASYNC);
}

QWidget* ParentWidget(const CValueMap& params) {
    CValue* parent = params.Entry(CValue_Key("parent"), false);
    return parent ? UnwrapPointer<QWidget>(parent) : nullptr;
}

std::string Text(const CValueMap& map, const char* key, const std::string& fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v && v->Type() == typeid(CValueString) ? std::string(v->String().Str()) : fallback;
}

std::string RequiredText(const CValueMap& map, const char* key) {
    return map.Entry(CValue_Key(key), true)->String().Str();
}

bool Flag(const CValueMap& map, const char* key, bool fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    // Unlike in Text, only a missing entry gives the fallback: an entry of another type goes
    // straight to Bool().
    return v ? v->Bool() : fallback;
}

long Number(const CValueMap& map, const char* key, long fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    return v ? v->Long() : fallback;
}

std::string ChildName(CPluginBase* child) {
    CValueMap setup;
    try {
        child->GetPluginSetup(setup);
    } catch (...) {
        // ServeChild asks for the name while it handles another failure, so a throwing setup must
        // not replace that failure.
        return "<unnamed>";
    }
    return Text(setup, "PluginName", "<unnamed>");
}

}  // namespace TELV::Shell
