// The frames of view factories and view tools: the factory's hooks (whether
// views can be made, the engine choice before each view, a content test that
// leaves a choice behind), the tool's intake of the focused document, and
// that neither leaves a view behind when the view's Init fails.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "korlib2core/PluginSdk/TViewFactory.h"
#include "korlib2core/PluginSdk/TViewTool.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValuePointer.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValueVector.h"
#include "korlib2core/Value/CValue_Path.h"

using namespace TELV;

namespace {

// A view that counts its living objects and keeps the parameters of its Init;
// an Init map with "fail" throws.
class CCountedView : public CPluginBase {
public:
    CCountedView() { ++s_alive; }
    ~CCountedView() override { --s_alive; }
    void Init(const void*, const CValueMap& params) override {
        if (params.HasEntry(CValue_Key("fail"))) throw std::runtime_error("view refused its parameters");
        m_params = params;
    }
    void GetData(CValueMap&) override {}
    void UpdateParameters(const CValueMap&) override {}

    static inline int s_alive = 0;
    CValueMap m_params;
};

// A factory that uses every hook: the answers are set by the test, and the
// hooks count their calls.
class CChoosingFactory : public TViewFactory<CChoosingFactory, CCountedView> {
public:
    bool CanMakeViews() {
        ++m_nReadyCalls;
        if (m_bThrowWhenAsked) throw std::runtime_error("probe failed");
        return m_bReady;
    }
    bool AcceptsContent(const CValue& content) {
        ++m_nContentCalls;
        m_lastContent = content.String().Str();
        return m_lastContent != "refused";
    }
    bool ChooseEngine(CValueMap& params) {
        if (m_choice.empty()) return false;  // the user cancelled
        params.SetEntry(CValue_Key("RenderEngine"), new CValueString(m_choice.c_str()));
        return true;
    }

    bool m_bReady = true;
    bool m_bThrowWhenAsked = false;
    std::string m_choice = "fast";
    int m_nReadyCalls = 0;
    int m_nContentCalls = 0;
    std::string m_lastContent;
};

// A factory that states only the content test, as most do.
class CPlainFactory : public TViewFactory<CPlainFactory, CCountedView> {
public:
    static bool AcceptsContent(const CValue& content) { return std::string(content.String().Str()) == "text"; }
};

class CCountedTool : public TViewTool<CCountedTool, CCountedView> {
public:
    explicit CCountedTool(const char* version = nullptr) : TViewTool(version) {}
    static bool AcceptsContent(const CValue& content) {
        return content.GenericType() == CValue::VALTYPE_STRING && std::string(content.String().Str()) == "volume";
    }
};

std::string Text(const CValueMap& map, const char* key) { return map.EntryString(CValue_Key(key)).Str(); }

CValueMap Document(const char* content) {
    CValueMap document;
    if (content) document.SetEntry(CValue_Key("content"), new CValueString(content));
    return document;
}

CValueMap Ask(CValueMap* document) {
    CValueMap request;
    request.SetEntry(CValue_Key("document"), new CValuePointer<CValueMap>(document));
    return request;
}

CValueMap Focused(CValueMap* document) {
    CValueMap params;
    params.SetEntry(CValue_Key("input"), new CValueMap());
    params.SetEntry(CValue_Path("input/documents"), new CValueMap());
    params.SetEntry(CValue_Path("input/documents/focused"), new CValuePointer<CValueMap>(document));
    return params;
}

CCountedView* TakeView(const CValueMap& out) {
    return const_cast<CCountedView*>(
        dynamic_cast<const CCountedView*>(UnwrapPointer<CPluginBase>(out.Entry(CValue_Key("view plugin"), true))));
}

}  // namespace

TEST(ViewFactoryFrame, TheReadinessHookIsAskedBeforeAnyDocumentAndRefusesThemAll) {
    CChoosingFactory factory;
    factory.Init(nullptr, CValueMap());
    CValueMap document = Document("volume");
    EXPECT_TRUE(factory.TestParameters(Ask(&document)));
    EXPECT_EQ(factory.m_lastContent, "volume");

    factory.m_bReady = false;
    factory.m_nContentCalls = 0;
    EXPECT_FALSE(factory.TestParameters(Ask(&document)));
    EXPECT_EQ(factory.m_nContentCalls, 0) << "no document is looked at while views cannot be made";
    // The hook is asked for requests without a document too, and may throw.
    const int before = factory.m_nReadyCalls;
    EXPECT_FALSE(factory.TestParameters(CValueMap()));
    EXPECT_EQ(factory.m_nReadyCalls, before + 1);
    factory.m_bReady = true;
    factory.m_bThrowWhenAsked = true;
    EXPECT_FALSE(factory.TestParameters(Ask(&document)));

    // Documents the content test refuses, or without content: false, nothing thrown.
    factory.m_bThrowWhenAsked = false;
    CValueMap refused = Document("refused");
    CValueMap empty = Document(nullptr);
    EXPECT_FALSE(factory.TestParameters(Ask(&refused)));
    EXPECT_FALSE(factory.TestParameters(Ask(&empty)));
    EXPECT_FALSE(factory.TestParameters(Ask(nullptr)));
    // A factory without hooks is always ready; its static test decides.
    CPlainFactory plain;
    CValueMap text = Document("text");
    EXPECT_TRUE(plain.TestParameters(Ask(&text)));
    EXPECT_FALSE(plain.TestParameters(Ask(&document)));
}

TEST(ViewFactoryFrame, TheEngineChoiceReachesTheViewOrCancelsIt) {
    ASSERT_EQ(CCountedView::s_alive, 0);
    CValueMap entry;
    entry.SetEntry(CValue_Key("name"), new CValueString("volumeview"));
    CChoosingFactory factory;
    factory.Init(nullptr, entry);

    // The choice is written into the kept parameters and the view's Init sees it.
    for (const char* choice : {"fast", "lit"}) {
        factory.m_choice = choice;
        CValueMap out;
        factory.GetData(out);
        std::unique_ptr<CCountedView> view(TakeView(out));
        ASSERT_NE(view, nullptr) << choice;
        EXPECT_EQ(Text(view->m_params, "RenderEngine"), choice);
        EXPECT_EQ(Text(view->m_params, "name"), "volumeview");
        EXPECT_EQ(Text(factory.Parameters(), "RenderEngine"), choice);
    }
    EXPECT_EQ(CCountedView::s_alive, 0);

    // Cancelled: no view is made, the output stays empty, the last choice is kept.
    factory.m_choice.clear();
    CValueMap cancelled;
    factory.GetData(cancelled);
    EXPECT_FALSE(cancelled.HasEntry(CValue_Key("view plugin")));
    EXPECT_EQ(CCountedView::s_alive, 0);
    EXPECT_EQ(Text(factory.Parameters(), "RenderEngine"), "lit");

    // A factory without a choice hands its parameters on unchanged.
    CPlainFactory plain;
    plain.Init(nullptr, entry);
    CValueMap out;
    plain.GetData(out);
    std::unique_ptr<CCountedView> view(TakeView(out));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->m_params.HasEntry(CValue_Key("RenderEngine")));
}

TEST(ViewFactoryFrame, AViewWhoseInitFailsIsFreedAndNotAnswered) {
    CValueMap entry;
    entry.SetEntry(CValue_Key("fail"), new CValueString("yes"));
    CChoosingFactory factory;
    factory.Init(nullptr, entry);
    CValueMap out;
    EXPECT_THROW(factory.GetData(out), std::runtime_error);
    EXPECT_FALSE(out.HasEntry(CValue_Key("view plugin")));
    EXPECT_EQ(CCountedView::s_alive, 0);

    CCountedTool tool;
    tool.Init(nullptr, entry);
    CValueMap answer;
    EXPECT_THROW(tool.GetData(answer), std::runtime_error);
    EXPECT_FALSE(answer.HasEntry(CValue_Key("output")));
    EXPECT_EQ(CCountedView::s_alive, 0);
}

TEST(ViewToolFrame, TakesTheFocusedDocumentItCanShowAndAnswersANewViewOfIt) {
    CValueMap entry;
    entry.SetEntry(CValue_Key("name"), new CValueString("surface"));
    CCountedTool tool("version devel");
    tool.Init(nullptr, entry);

    CValueMap volume = Document("volume");
    CValueMap text = Document("text");
    CValueMap empty = Document(nullptr);
    CValueMap notAPointer;
    notAPointer.SetEntry(CValue_Key("input"), new CValueMap());
    notAPointer.SetEntry(CValue_Path("input/documents"), new CValueMap());
    notAPointer.SetEntry(CValue_Path("input/documents/focused"), new CValueString("volume"));
    struct Case {
        const char* name;
        CValueMap params;
        bool accepted;
    };
    const Case cases[] = {{"volume", Focused(&volume), true},  {"other content", Focused(&text), false},
                          {"no content", Focused(&empty), false}, {"null document", Focused(nullptr), false},
                          {"no input", CValueMap(), false},      {"not a pointer", std::move(notAPointer), false}};
    for (const Case& c : cases) {
        EXPECT_EQ(tool.TestParameters(c.params), c.accepted) << c.name;
        tool.UpdateParameters(c.params);
        // Only an accepted document is kept; a refused one leaves the earlier.
        EXPECT_EQ(tool.Document(), &volume) << c.name;
    }

    CValueMap out;
    tool.GetData(out);
    const CValue* added = out.Entry(CValue_Path("output/views/add"), true);
    ASSERT_EQ(added->GenericType(), CValue::VALTYPE_VECTOR);
    const CValueMap* first = const_cast<CValue*>(added)->Vector()->Entry(CValue_Key(0), true)->Map();
    EXPECT_EQ(UnwrapPointer<CValueMap>(first->Entry(CValue_Key("document"), true)), &volume);
    std::unique_ptr<CCountedView> view(const_cast<CCountedView*>(
        dynamic_cast<const CCountedView*>(UnwrapPointer<CPluginBase>(first->Entry(CValue_Key("view"), true)))));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Text(view->m_params, "name"), "surface");

    // The set-up holds the version when one was given, else nothing.
    CValueMap setup;
    tool.GetPluginSetup(setup);
    EXPECT_EQ(Text(setup, "Version"), "version devel");
    CCountedTool bare;
    CValueMap none;
    bare.GetPluginSetup(none);
    EXPECT_EQ(none.Size(), 0u);
    // Before any document, a view of no document.
    CValueMap early;
    bare.GetData(early);
    const CValueMap* entry0 =
        const_cast<CValue*>(early.Entry(CValue_Path("output/views/add"), true))->Vector()->Entry(CValue_Key(0), true)->Map();
    EXPECT_EQ(UnwrapPointer<CValueMap>(entry0->Entry(CValue_Key("document"), true)), nullptr);
    delete const_cast<CPluginBase*>(UnwrapPointer<CPluginBase>(entry0->Entry(CValue_Key("view"), true)));
}
