// A plug-in library for the tests of plug-in loading, the factory and the
// processing nodes: a tool, an object that is no CPluginBase, and a node
// manipulator and exception handler that answer scripted decisions.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "korlib2core/PluginSdk/CPNodeExceptionHandler.h"
#include "korlib2core/PluginSdk/CPNodeManipulator.h"
#include "../UnloadMark.h"
#include "korlib2core/PluginSdk/CPluginBase.h"
#include "korlib2core/PluginSdk/PluginTable.h"
#include "korlib2core/System/CException.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Key.h"

using namespace TELV;

namespace {

const CUnloadMark g_unloadMark("testplugA");

// Adds "parameters/a" and "parameters/b" of the data map into "output/sum";
// UpdateParameters remembers an "offset" added to every sum.
class CAdder : public CPluginBase {
public:
    void GetPluginSetup(CValueMap& setup) override {
        setup.SetEntry(CValue_Key("Version"), new CValueString("version 1.0.0"));
        setup.SetEntry(CValue_Key("PluginName"), new CValueString("Adder"));
    }
    bool TestInterface(const CString& name) override {
        if (name == "CAdder") return true;
        return CPluginBase::TestInterface(name);
    }
    void UpdateParameters(const CValueMap& params) override { m_offset = params.GetLong(CValue_Key("offset"), 0); }
    void GetData(CValueMap& data) override {
        const std::int32_t a = data.EntryLong(CValue_Key("parameters/a"));
        const std::int32_t b = data.EntryLong(CValue_Key("parameters/b"));
        data.SetEntry(CValue_Key("output/sum"), new CValueLong(a + b + m_offset));
    }

private:
    std::int32_t m_offset = 0;
};

// A plug-in object that hosts cannot drive.
class CPlain : public IPluginObject {};

std::vector<std::int32_t> ReadDecisions(const CValueMap& params) {
    std::vector<std::int32_t> decisions;
    const CValue* list = params.Entry(CValue_Key("Decisions"));
    if (!list) return decisions;
    const CValueVector* v = static_cast<const CValue*>(list)->Vector();
    for (unsigned int i = 0; i < v->Size(); ++i)
        decisions.push_back(static_cast<const CValue*>(v->Entry(CValue_Key(i), true))->Long());
    return decisions;
}

// Answers the decisions of its parameter "Decisions" in turn (1, stop, when
// they run out) and counts its calls in "Starts" and "Calls".
class CScriptedManipulator : public CPNodeManipulator {
public:
    void ManipulatorInit() override {
        m_decisions = ReadDecisions(Params());
        m_next = 0;
        Params().SetEntry(CValue_Key("Starts"), new CValueLong(0));
        Params().SetEntry(CValue_Key("Calls"), new CValueLong(0));
    }
    void StartManipulation() override { ++Params().Entry(CValue_Key("Starts"), true)->Long(); }
    std::int32_t Manipulate() override {
        ++Params().Entry(CValue_Key("Calls"), true)->Long();
        return m_next < m_decisions.size() ? m_decisions[m_next++] : 1;
    }

private:
    std::vector<std::int32_t> m_decisions;
    std::size_t m_next = 0;
};

// Answers the decisions of "Decisions" in turn (1, fail, when they run out)
// and keeps the message of every failure it saw in "Seen".
class CScriptedHandler : public CPNodeExceptionHandler {
public:
    void HandlerInit() override {
        m_decisions = ReadDecisions(Params());
        m_next = 0;
        Params().SetEntry(CValue_Key("Seen"), new CValueVector());
    }
    std::int32_t HandleException(const CException& failure) override {
        Params().Entry(CValue_Key("Seen"), true)->Vector()->PushBack(new CValueString(failure.what()));
        return m_next < m_decisions.size() ? m_decisions[m_next++] : 1;
    }

private:
    std::vector<std::int32_t> m_decisions;
    std::size_t m_next = 0;
};

}  // namespace

// Adder is the default plug-in. A copy of this library named like the image
// library stands in for it in the tests of the validator factory: its
// unlisted "ImageValidator" is no validator.
TELV_PLUGIN_ENTRIES("Adder",
    TELV_PLUGIN("Adder", CAdder),
    TELV_PLUGIN("Plain", CPlain),
    TELV_PLUGIN("ScriptedManipulator", CScriptedManipulator),
    TELV_PLUGIN("ScriptedHandler", CScriptedHandler),
    TELV_PLUGIN_UNLISTED("ImageValidator", CPlain))
TELV_PLUGIN_EXPORT_CREATE_EX()
TELV_PLUGIN_EXPORT_CREATE()
TELV_PLUGIN_EXPORT_GET_PLUGIN_LIST()

// Written by hand, with another list, to show that GetPluginList is preferred.
extern "C" CValueVector* ListPlugins() {
    CValueVector* list = new CValueVector();
    list->PushBack(new CValueString("not the first choice"));
    return list;
}
