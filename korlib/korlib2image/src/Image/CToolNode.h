// The processing-graph node that runs a tool plug-in of any tool library on
// the image of its stack input, so that a graph "LoadImage" -> tool ->
// "SaveImage" runs a tool without the workbench:
//
//   <map>
//     <string id="Plugin">korlib2image::RunTool</string>
//     <string id="tool">algpak_zarnlib::Granulometry</string>   the tool, by plug-in name
//     <map id="parameters">...</map>       handed to the tool as "parameters" (optional)
//     <map id="settings">...</map>         handed to the tool's Init (optional)
//     <string id="label">scan</string>     label of the focused document (default "input")
//     <string id="answer">document</string>  what the tool must answer (see below)
//     <long id="StackIn">0</long>          the image
//     <long id="StackOut">1</long>         the answer image (a second output takes
//                                          the answer's second document)
//   </map>
//
// Each run builds the data map a host builds: "input/documents/focused" is a
// non-owning pointer value to a document {"label", "content": non-owning
// pointer value to the stack image}, "input/documents/available" a vector
// holding the same pointer, and "parameters" a copy of the node's map. Then
// TestParameters, UpdateParameters and GetData, as the tool runner does.
//
// The answer:
//   - new documents under "output/documents/add/<n>" (non-owning or owning
//     pointer values; the node adopts the maps): the image of document n goes
//     to stack output n (the graph owns it); documents without an output are
//     freed;
//   - otherwise, a view of the focused document ("output/views/create") or an
//     update of it ("output/documents/update"): the tool changed the input in
//     place (its attributes), and the input image itself goes on to stack
//     output 0;
//   - "answer" = "none" for tools whose work is a file: the input goes on as
//     in the case before, whatever the tool answered.
// Failures are CExceptions with the function text "TELV::CToolNode::Run":
//   "The tool '%1' does not accept the input."   TestParameters answered false
//                                                (also for a missing input image)
//   "The tool '%1' gave no answer."              no document, no view, no update
//   "The tool '%1' failed: %2"                   "error/message" of the answer
// and what the tool throws passes on unchanged. The tool is created anew for
// every run and destroyed after it.
#pragma once

#include <string>

#include "korlib2core/PluginSdk/CPNode.h"

namespace TELV {

class CToolNode : public CPNode {
public:
    CToolNode();
    ~CToolNode() override;
    CToolNode(const CToolNode&) = delete;
    CToolNode& operator=(const CToolNode&) = delete;

    // Writes nothing.
    void GetPluginSetup(CValueMap& setup) override;
    // Reads "tool" (required: the map's error when missing), "label" and
    // "answer" ("document" or "none"; CExBadParam "Invalid answer '%1' of the
    // tool node, expected 'document' or 'none'." otherwise).
    void NodeInit() override;
    void Run() override;

    const std::string& ToolName() const { return m_strTool; }

private:
    std::string m_strTool;
    std::string m_strLabel = "input";
    bool m_bAnswerNone = false;
};

}  // namespace TELV
