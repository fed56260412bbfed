/*
 * Rewrites the strings of a parameter tree in place, first by a fixed prefix table, then by
 * environment expansion. The walk hands each string to the resolver, whose empty result means
 * "leave the value alone". The table has to come first, since expansion would consume the %QTDIR%
 * and %TELVDIR% references it matches. One installation base serves the whole process: the first
 * non-empty string resolved fixes it, and bases passed later are ignored.
 */
#include "korviewer/PathResolution.h"

#include <cctype>
#include <mutex>
#include <optional>

#include <QLibraryInfo>

#include "korlib2core/Value/CValue.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"

namespace TELV::Viewer {

namespace {

std::mutex g_baseLock;
std::optional<std::string> g_installBase;

std::string CapturedBase(const std::string& installBase) {
    std::lock_guard<std::mutex> guard(g_baseLock);
    if (!g_installBase) {
        // An empty base stays empty instead of becoming "/", and still counts as captured; the
        // optional tells it from "not yet set".
        std::string base = installBase;
        if (!base.empty() && base.back() != '/' && base.back() != '\\') base += '/';
        g_installBase = base;
    }
    return *g_installBase;
}

// Without the cast, bytes above 127 could reach isgraph as negative values, which is undefined.
bool IsGraphic(char c) { return std::isgraph(static_cast<unsigned char>(c)) != 0; }

void Walk(CValue* value, const std::string& installBase) {
    if (!value) return;
    if (value->Type() == typeid(CValueString)) {
        const std::string resolved = ResolveParameterString(value->String().Str(), installBase);
        if (!resolved.empty()) value->SetString(resolved.c_str(), resolved.size());
        return;
    }
    if (auto* map = dynamic_cast<CValueMap*>(value)) {
        for (auto it = map->begin(); it != map->end(); ++it) Walk(const_cast<CValue*>(it.Value()), installBase);
        return;
    }
    if (auto* vector = dynamic_cast<CValueVector*>(value)) {
        for (unsigned i = 0; i < vector->Size(); ++i) Walk(vector->Entry(CValue_Key(static_cast<std::int32_t>(i)), false), installBase);
    }
}

}  // namespace

std::string HelpViewerPath() {
    return QLibraryInfo::path(QLibraryInfo::BinariesPath).toStdString() + "/assistant";
}

std::string ResolveParameterString(const std::string& text, const std::string& installBase) {
    if (text.empty()) return {};
    const std::string base = CapturedBase(installBase);

    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && !IsGraphic(text[first])) ++first;
    while (last > first && !IsGraphic(text[last - 1])) --last;
    // Lets the end of the function tell a trimmed string from an untouched one: " a b " gives "a
    // b", while "a b" gives "".
    const bool cut = first != 0 || last != text.size();
    const std::string trimmed = text.substr(first, last - first);
    if (trimmed.empty()) return {};

    struct Row {
        const char* prefix;
        bool whole;  // the prefix does not end in '/': the whole string is replaced
    };
    // The switch below goes by row position, so both must change together. The book.adp row must
    // precede the general share row, which would match it too.
    static const Row rows[] = {{"%QTDIR%/bin", true},
                               {"%TELVDIR%/lib/", false},
                               {"%TELVDIR%/share/zarn/help/book.adp", true},
                               {"%TELVDIR%/share/", false}};
    for (int i = 0; i < 4; ++i) {
        const std::string prefix = rows[i].prefix;
        if (trimmed.compare(0, prefix.size(), prefix) != 0) continue;
        switch (i) {
            case 0: return HelpViewerPath();
            // With base "/opt/x/", "%TELVDIR%/lib/a.so" becomes "/opt/x/a.so"; with no base,
            // "bin/a.so".
            case 1: return (base.empty() ? std::string("bin/") : base) + trimmed.substr(prefix.size());
            case 2: return "doc/html/book.qhc";
            default: return "share/" + trimmed.substr(prefix.size());
        }
    }
    return cut ? trimmed : std::string();
}

void ResolveParameterPaths(CValue* tree, const std::string& installBase) {
    Walk(tree, installBase);
    if (tree) UnwrapAllEnvVars(tree);
}

namespace Impl {
void ResetInstallBaseForTest() {
    std::lock_guard<std::mutex> guard(g_baseLock);
    g_installBase.reset();
}
}  // namespace Impl

}  // namespace TELV::Viewer
