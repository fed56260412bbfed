// The dialog description of a tool, written from its declared parameters
// (CToolPlugin.h): the value vector that the generated parameter dialog
// reads under "dialog" (the plug-in "wigpak_zarnparams::autodlg" and
// TELV::CAutoDialogPluginWrapper build their dialogs from it).
//
//   element 0       the title
//   element 1..n    one row per parameter asked for, in the order given:
//     "caption"     the declaration's caption (its key when it gives none)
//     "entry"       the key, under which the dialog answers the value
//     "type"        "bool", "long" (int), "double" (float, double), "string"
//                   (text), or the declaration's own input type
//     "default"     the tool's value when the description is written (the
//                   declared default unless its settings gave another); for
//                   a list, the shown text of that value (left out when the
//                   value is none of the list, so the list's first shows)
//     "min", "max"  the declared range (longs for an int, doubles otherwise)
//     "step"        for an int with a range: the declared step, else 1
//     "selection"   for a text with choices: text -> shown text
//     "tooltip"     when the declaration gives one
//     "activeIf"    when the declaration gives one: {key: {"hasvalue":
//                   [texts]}}, the row active while that row shows one of them
//
// A dialog row and a declaration agree when DialogRowDisagreement answers an
// empty text: same key, the type the kind calls for, the same default, range
// and list (the tests hold the descriptions of the default parameter file
// against the tools with it).
#pragma once

#include <string>
#include <vector>

namespace TELV {

class CToolPlugin;
class CToolParamBase;
class CValueMap;
class CValueVector;

// The dialog input type of a declaration ("long", "double", "bool",
// "string", "pointer" for an object given by pointer, "map" for a sub-map, or
// its own DialogType()).
std::string ToolDialogType(const CToolParamBase& param);

// One row of a dialog description for a declared parameter (new; the caller
// owns it).
CValueMap* NewToolDialogRow(const CToolParamBase& param);

// The tool's dialog description with the title: the rows of the parameters
// whose keys are given, in that order, or of every declared parameter but
// the objects given by pointer (TToolPointer) and the sub-maps (CToolSubMap)
// when none are. A key the tool does not declare raises CException
// ("ToolDialogDescription", "The tool declares no parameter '<key>'.").
CValueVector* NewToolDialogDescription(const CToolPlugin& tool, const std::string& title,
                                       const std::vector<std::string>& keys = {});

// Where a dialog row (as a parameter file gives it) departs from the tool's
// declaration of its "entry": one line per difference ("default 3, declared
// 0"), empty when they agree. Caption and tool tip are the file's to word; a
// "pixel value" row may ask for a real-valued declaration.
std::string DialogRowDisagreement(const CValueMap& row, const CToolParamBase& param);

}  // namespace TELV
