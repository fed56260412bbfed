// The titles of the views of a document, as the view plug-ins of the
// workbench give them: a title per view, counted in the document, and the
// document's label for the window caption; a widget view's set-up and its
// answer to GetData; a tool's answer that opens a new view.
//
//   m_title = NextViewTitle(*document, "SliceviewCount", "Sliceview");  // "Sliceview", "Sliceview 2", ...
//   caption = CaptionLabel(*document) + " - " + m_title;                // "scan 3 - Sliceview 2"
#pragma once

#include <cstdint>
#include <string>

#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"

namespace TELV {

// The title of a new view of the document: "word" for the first, "word n"
// for the n-th. The document's long counterKey (absent counts as 1) is
// raised by one.
inline std::string NextViewTitle(CValueMap& document, const char* counterKey, const char* word) {
    const std::int32_t n = document.EntryLong(CValue_Key(counterKey), 1);
    document.SetEntry(CValue_Key(counterKey), new CValueLong(n + 1));
    return n > 1 ? std::string(word) + " " + std::to_string(n) : std::string(word);
}

// The document's "label" ("Unnamed" when absent), with a blank and its
// "index" appended when that is above 1.
inline std::string CaptionLabel(const CValueMap& document) {
    std::string label = document.EntryString(CValue_Key("label"), CString("Unnamed")).Str();
    const std::int32_t index = document.EntryLong(CValue_Key("index"), -1);
    if (index > 1) label += " " + std::to_string(index);
    return label;
}

// The "parent" of a view's Init parameters: a pointer value over a Widget;
// null without the entry.
template <class Widget>
Widget* ParentWidget(const CValueMap& params) {
    if (!params.HasEntry(CValue_Key("parent"))) return nullptr;
    return const_cast<Widget*>(UnwrapPointer<Widget>(params.Entry(CValue_Key("parent"), true)));
}

// A widget view's set-up: "Version", "PluginType" "QtWidget" and
// "PluginSubType", and the widget (not owned) as "WidgetPtr" and
// "widgets/main".
template <class Widget>
void DescribeWidgetView(CValueMap& setup, const char* version, const char* subType, Widget* widget) {
    setup.SetEntry(CValue_Key("Version"), new CValueString(version));
    setup.SetEntry(CValue_Key("WidgetPtr"), new CValuePointer<Widget>(widget));
    setup.SetEntry(CValue_Key("PluginType"), new CValueString("QtWidget"));
    setup.SetEntry(CValue_Key("PluginSubType"), new CValueString(subType));
    setup.SetEntry(CValue_Key("widgets"), new CValueMap());
    setup.SetEntry(CValue_Path("widgets/main"), new CValuePointer<Widget>(widget));
}

// A view's answer to GetData: its document and icon (both not owned), its
// window caption, its title ("label") and its description.
template <class Icon>
void AnswerView(CValueMap& out, CValueMap* document, const std::string& caption, const std::string& title,
                const std::string& description, Icon* icon) {
    out.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    out.SetEntry(CValue_Key("caption"), new CValueString(caption.c_str()));
    out.SetEntry(CValue_Key("label"), new CValueString(title.c_str()));
    out.SetEntry(CValue_Key("description"), new CValueString(description.c_str()));
    out.SetEntry(CValue_Key("icon"), new CValuePointer<Icon>(icon));
}

// A tool's answer that opens a view of a document: "output" becomes
// {"views": {"add": [{"document": document, "view": view}]}} (pointer values;
// the receiver adopts the view, the document stays its owner's).
inline void AnswerNewView(CValueMap& out, CValueMap* document, CPluginBase* view) {
    auto* entry = new CValueMap();
    entry->SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    entry->SetEntry(CValue_Key("view"), new CValuePointer<CPluginBase>(view));
    auto* add = new CValueVector();
    add->SetEntry(CValue_Key(0), entry);
    auto* views = new CValueMap();
    views->SetEntry(CValue_Key("add"), add);
    auto* output = new CValueMap();
    output->SetEntry(CValue_Key("views"), views);
    out.SetEntry(CValue_Key("output"), output);
}

}  // namespace TELV
