/*
 * Reads settings and payloads from value maps, writes log lines and decides whether documents may
 * be closed. The setting readers answer missing entries with a fallback, whereas DataDocument and
 * DataView insist on "data". The closing helpers share one test: IsDocumentSaved reads the flag,
 * UnsavedDocumentLabels filters by it, UnsavedDocumentsNote formats those labels, and
 * MayCloseDocument asks the user when it fails.
 */
#include "wigpak_workbench/WorkbenchCommon.h"

#include <iostream>
#include <typeinfo>

#include "korlib2core/System/CRegistry.h"
#include <QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/PluginSdk/ViewTitles.h"
#include "korlib2core/Value/CValueBool.h"

namespace TELV::Workbench {

CLogger* RegisteredLogger() {
    CRegistry& registry = CRegistry::Obj();
    // Probing first turns a missing logger into null, which LogLine accepts.
    if (!registry.HasEntry("tmp/logger")) return nullptr;
    return UnwrapPointer<CLogger>(registry.Entry("tmp/logger"));
}

void LogLine(CLogger* logger, CLogger::EnLogdataType type, const std::string& text) {
    if (!logger) {
        static const char* const prefixes[] = {"", "INIT: ", "SHUTDOWN: ", "WARNING: ", "ERROR: ", "CRITICAL: "};
        // The type is the index into the table, so the texts must keep the order of the
        // enumerators; a value outside 0 to 5 prints without a prefix.
        std::clog << prefixes[type >= 0 && type <= 5 ? type : 0] << text << std::endl;
        return;
    }
    logger->SetDataType(type);
    logger->Log(text.c_str());
    // The type stays set in the logger, so it is put back to keep later plain lines from
    // inheriting it.
    logger->SetDataType(CLogger::LDT_NONE);
}

std::string StringEntry(const CValueMap& map, const char* key, const std::string& fallback) {
    const CValue* v = map.Entry(CValue_Key(key), false);
    // The type must match exactly: a number under the key gives the fallback, not its text.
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

bool IsDocumentSaved(const CValueMap& document) {
    const CValue* saved = FindPath(document, "is_saved/image");
    // A missing flag or one of another type counts as unsaved, so in doubt the user is asked.
    return saved && saved->Type() == typeid(CValueBool) && saved->Bool();
}

std::vector<std::string> UnsavedDocumentLabels(const std::vector<const CValueMap*>& documents) {
    std::vector<std::string> labels;
    for (const CValueMap* document : documents)
        if (document && !IsDocumentSaved(*document)) labels.push_back(CaptionLabel(*document));
    return labels;
}

std::string UnsavedDocumentsNote(const std::vector<std::string>& labels) {
    if (labels.empty()) return {};
    std::string note = labels.size() == 1 ? "\n\nThis document has not been saved:" : "\n\nThese documents have not been saved:";
    // Eleven labels show nine and "... and 2 more", twelve show nine and "... and 3 more"; the
    // list never exceeds ten lines.
    const std::size_t shown = labels.size() > 10 ? 9 : labels.size();
    for (std::size_t i = 0; i < shown; ++i) note += "\n    " + labels[i];
    if (shown < labels.size()) note += "\n    ... and " + std::to_string(labels.size() - shown) + " more";
    return note;
}

bool MayCloseDocument(const CValueMap& document) {
    if (IsDocumentSaved(document)) return true;
    const QString text = QStringLiteral("The document \"%1\" has not been saved.\nClose it and lose its contents?")
                             .arg(QString::fromStdString(CaptionLabel(document)));
    // Any answer other than Yes keeps the document.
    return CDialogHook::Message(CMainWidget::Get(), QMessageBox::Question, QStringLiteral("Close Unsaved Document?"),
                                text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace TELV::Workbench
