// A tool plug-in run by name in a processing graph, as a batch host runs it:
// "LoadImage" reads the input file, "RunTool" runs the tool on it, and
// "SaveImage" writes the answer image.
//
//   auto params = std::make_unique<TELV::CValueMap>();
//   params->SetEntry(TELV::CValue_Key("stepwidth"), new TELV::CValueDouble(0.5));
//   telvtest::RunToolGraph("algpak_zarnlib::Granulometry", dir.File("in.pexa"), dir.File("out.pexa"),
//                          std::move(params));
//
// What the nodes throw passes on (a tool that refuses the input or gives no
// answer raises the node's CException). With an empty output path nothing is
// saved. The answer image stays available through the returned graph.
#pragma once

#include <memory>
#include <string>

#include "korlib2core/PluginSdk/CPGraph.h"
#include "korlib2core/PluginSdk/CPNode.h"
#include "korlib2core/PluginSdk/PluginFactory.h"
#include "korlib2core/Value/CValueBool.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2image/Image/CImage.h"

namespace telvtest {

inline TELV::CPNode* GraphNodeByName(const char* name) {
    TELV::IPluginObject* object = TELV::GetPluginObject(nullptr, name, nullptr);
    auto* node = dynamic_cast<TELV::CPNode*>(object);
    if (node == nullptr) delete object;
    return node;
}

// Stack: 0 the input file name, 1 the loaded image, 2 the answer image.
// answer: "document" (the tool must answer a document or change its input) or
// "none" (tools whose work is a file).
inline std::unique_ptr<TELV::CPGraph> RunToolGraph(const std::string& tool, const std::string& input,
                                                   const std::string& output,
                                                   std::unique_ptr<TELV::CValueMap> parameters = nullptr,
                                                   const char* answer = "document") {
    using namespace TELV;
    auto graph = std::make_unique<CPGraph>(4);
    graph->PreInit(4, 0);
    graph->Datastack().SetEntry(CValue_Key(0), new CValueString(input.c_str()));

    CValueMap load;
    load.SetEntry(CValue_Key("use_name"), new CValueBool(false));
    load.SetEntry(CValue_Key("StackIn"), new CValueLong(0));
    load.SetEntry(CValue_Key("StackOut"), new CValueLong(1));
    graph->AddNode(0, GraphNodeByName("korlib2image::LoadImage"), &load);

    CValueMap run;
    run.SetEntry(CValue_Key("tool"), new CValueString(tool.c_str()));
    run.SetEntry(CValue_Key("answer"), new CValueString(answer));
    if (parameters) run.SetEntry(CValue_Key("parameters"), parameters.release());
    run.SetEntry(CValue_Key("StackIn"), new CValueLong(1));
    run.SetEntry(CValue_Key("StackOut"), new CValueLong(2));
    graph->AddNode(1, GraphNodeByName("korlib2image::RunTool"), &run);
    graph->AddEdge(0, 1);

    if (!output.empty()) {
        CValueMap save;
        save.SetEntry(CValue_Key("name"), new CValueString(output.c_str()));
        save.SetEntry(CValue_Key("StackIn"), new CValueLong(2));
        graph->AddNode(2, GraphNodeByName("korlib2image::SaveImage"), &save);
        graph->AddEdge(1, 2);
    }
    CValueMap own;
    graph->PostInit(own);
    graph->Run(-1);
    return graph;
}

// The image at a stack position of the graph (null when none).
inline const TELV::CImage* GraphImage(TELV::CPGraph& graph, int position) {
    const TELV::CValue* value = graph.Datastack().Entry(TELV::CValue_Key(position));
    if (value == nullptr || value->GenericType() != TELV::CValue::VALTYPE_POINTER) return nullptr;
    return TELV::UnwrapPointer<TELV::CImage>(value);
}

}  // namespace telvtest
