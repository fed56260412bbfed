#include "korgui/CValueMapFileVersionHandling.h"

#include <algorithm>
#include <cctype>
#include <iostream>
#include <vector>

#include <QtWidgets/QMessageBox>

#include "korgui/CDialogHook.h"
#include "korgui/CMainWidget.h"
#include "korlib2core/System/CString.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"

namespace TELV {

namespace {

const char* const c_szId = "id";
const char* const c_szVersion = "version";

bool HasString(const CValueMap& map, const char* key) {
    const CValue* value = map.Entry(CValue_Key(key), false);
    return value && value->GenericType() == CValue::VALTYPE_STRING;
}

// The numbers of the '.'-separated components; a component counts by its
// leading digits (none: 0).
std::vector<unsigned long long> Components(const std::string& version) {
    std::vector<unsigned long long> parts;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t dot = version.find('.', pos);
        const std::string part = version.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
        unsigned long long n = 0;
        for (char c : part) {
            if (!std::isdigit(static_cast<unsigned char>(c))) break;
            n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(c - '0'), 1ULL << 60);
        }
        parts.push_back(n);
        if (dot == std::string::npos) break;
        pos = dot + 1;
    }
    return parts;
}

void Report(const char* sender, const QString& message) {
    std::cerr << (sender ? sender : "") << ": " << message.toStdString() << std::endl;
}

} // namespace

CValueMapFileVersionHandling::CValueMapFileVersionHandling(const std::string& id, const std::string& version)
    : typeId(id), formatVersion(version), typeIdFamily(Family(id)) {}

std::string CValueMapFileVersionHandling::Family(const std::string& id) {
    if (std::count(id.begin(), id.end(), ':') < 2) return id;
    return id.substr(0, id.rfind(':'));
}

int CValueMapFileVersionHandling::CompareVersions(const std::string& a, const std::string& b) {
    std::vector<unsigned long long> pa = Components(a), pb = Components(b);
    const std::size_t n = std::max(pa.size(), pb.size());
    pa.resize(n, 0);
    pb.resize(n, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    return 0;
}

void CValueMapFileVersionHandling::AddIdVersion(CValueMap& map) const {
    map.SetEntry(CValue_Key(c_szId), new CValueString(typeId.c_str(), typeId.size()));
    map.SetEntry(CValue_Key(c_szVersion), new CValueString(formatVersion.c_str(), formatVersion.size()));
}

void CValueMapFileVersionHandling::RemoveIdVersion(CValueMap& map) const {
    map.RemoveEntry(CValue_Key(c_szId));
    map.RemoveEntry(CValue_Key(c_szVersion));
}

bool CValueMapFileVersionHandling::IsIdAvailable(const CValueMap& map) const { return HasString(map, c_szId); }

std::string CValueMapFileVersionHandling::GetId(const CValueMap& map) const {
    return map.EntryString(CValue_Key(c_szId)).c_str();
}

bool CValueMapFileVersionHandling::IsIdOk(const CValueMap& map) const { return GetId(map) == typeId; }

bool CValueMapFileVersionHandling::IsIdCompatible(const CValueMap& map) const {
    return Family(GetId(map)) == typeIdFamily;
}

bool CValueMapFileVersionHandling::IsAFutureFormatVersion(const CValueMap& map) const {
    if (!HasString(map, c_szVersion)) return false;
    const std::string loaded = map.EntryString(CValue_Key(c_szVersion)).c_str();
    if (loaded == formatVersion) return false;
    return CompareVersions(loaded, formatVersion) > 0;
}

bool CValueMapFileVersionHandling::VerifyLoadedMapWithErrorMessageBox(CValueMap& map, const char* fileName,
                                                                      const char* typeName, const char* senderName) {
    if (!IsIdAvailable(map)) return true;
    const QString file = QString::fromUtf8(fileName ? fileName : "");
    const QString type = QString::fromUtf8(typeName ? typeName : "");
    const QString title = QStringLiteral("Format error of %1").arg(type);
    if (!IsIdOk(map)) {
        const QString id = QString::fromStdString(GetId(map));
        if (!IsIdCompatible(map)) {
            const QString text = QStringLiteral("Failed to load %1: not a %2 file, but of type '%3'.").arg(file, type, id);
            Report(senderName, text);
            CDialogHook::Message(CMainWidget::Get(), QMessageBox::Warning, title, text, QMessageBox::Ok,
                                 QMessageBox::Ok);
            return false;
        }
        const QString text = QStringLiteral("File %1: not a %2 file, but of type '%3'. Load anyway?").arg(file, type, id);
        Report(senderName, text);
        if (CDialogHook::Message(CMainWidget::Get(), QMessageBox::Information, title, text,
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) != QMessageBox::Ok)
            return false;
    }
    if (IsAFutureFormatVersion(map)) {
        const QString text =
            QStringLiteral("File %1: Future version of %2 file format  detected.\nSome features my be unsupported")
                .arg(file, type);
        Report(senderName, text);
        CDialogHook::Message(CMainWidget::Get(), QMessageBox::Information,
                             QStringLiteral("Future version of %1 file format  detected").arg(type), text,
                             QMessageBox::Ok, QMessageBox::Ok);
    }
    RemoveIdVersion(map);
    return true;
}

} // namespace TELV
