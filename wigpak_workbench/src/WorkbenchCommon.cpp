#include "wigpak_workbench/WorkbenchCommon.h"

#include <iostream>
#include <typeinfo>

#include "korlib2core/System/CRegistry.h"
#include "korlib2core/Value/CValueBool.h"

namespace TELV::Workbench {

CLogger* RegisteredLogger() {
    CRegistry& registry = CRegistry::Obj();
    if (!registry.HasEntry("tmp/logger")) return nullptr;
    return UnwrapPointer<CLogger>(registry.Entry("tmp/logger"));
}

void LogLine(CLogger* logger, CLogger::EnLogdataType type, const std::string& text) {
    if (!logger) {
        static const char* const prefixes[] = {"", "INIT: ", "SHUTDOWN: ", "WARNING: ", "ERROR: ", "CRITICAL: "};
        std::clog << prefixes[type >= 0 && type <= 5 ? type : 0] << text << std::endl;
        return;
    }
    logger->SetDataType(type);
    logger->Log(text.c_str());
    logger->SetDataType(CLogger::LDT_NONE);
}

std::string StringEntry(const CValueMap& map, const char* key, const std::string& fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (!v || v->Type() != typeid(CValueString)) return fallback;
    return v->String().Str();
}

bool BoolEntry(const CValueMap& map, const char* key, bool fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    if (!v || v->Type() != typeid(CValueBool)) return fallback;
    return v->Bool();
}

std::string DocumentLabel(const CValueMap* document) {
    if (!document) return {};
    const CValue* label = document->Entry(CValue_Key("label"), false);
    return label ? std::string(label->String().Str()) : std::string();
}

CValueMap* DataDocument(const CValueMap& envelope) {
    return UnwrapPointer<CValueMap>(envelope.Entry(CValue_Key("data"), true));
}

CPluginBase* DataView(const CValueMap& envelope) {
    return UnwrapPointer<CPluginBase>(envelope.Entry(CValue_Key("data"), true));
}

std::string ViewCaption(CPluginBase* view) {
    if (!view) return {};
    CValueMap data;
    view->GetData(data);
    const CValue* caption = data.Entry(CValue_Key("caption"), false);
    return caption ? std::string(caption->String().Str()) : std::string();
}

}  // namespace TELV::Workbench
