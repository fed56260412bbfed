// The object base, the plug-in object base and the progress interface.
#include <gtest/gtest.h>

#include "korlib2core/PluginSdk/IPluginObject.h"
#include "korlib2core/PluginSdk/IProgress.h"
#include "korlib2core/System/IObject.h"
#include "korlib2core/Value/CValueDouble.h"
#include "korlib2core/Value/CValueLong.h"
#include "korlib2core/Value/CValueMap.h"
#include "korlib2core/Value/CValueString.h"
#include "korlib2core/Value/CValue_Key.h"
#include "telvtest/ExceptionMatchers.h"

using namespace TELV;

TEST(Object, NameAndDebugLevel) {
    IObject unnamed;
    EXPECT_TRUE(unnamed.GetInstance().IsEmpty());
    EXPECT_EQ(unnamed.DebugLevel(), 0u);

    IObject named("viewer");
    // DebugLevel returns a reference on a non-const object, so the level is set by assigning to
    // the call.
    named.DebugLevel() = 3;
    const IObject copy(named);
    EXPECT_EQ(copy.GetInstance().String(), "viewer");
    EXPECT_EQ(copy.DebugLevel(), 3u);
    // Assignment, like the copy constructor above, carries both the name and the debug level,
    // replacing the empty name and the level 0.
    unnamed = named;
    EXPECT_EQ(unnamed.GetInstance().String(), "viewer");
    EXPECT_EQ(unnamed.DebugLevel(), 3u);

    // Null is a valid argument and clears the name. The string then has no encoding at all, and a
    // later call can set a name again.
    named.SetInstance(nullptr);
    EXPECT_TRUE(named.GetInstance().IsEmpty());
    EXPECT_EQ(named.GetInstance().GetEncoding(), CString::ENC_NONE);
    named.SetInstance("again");
    EXPECT_EQ(named.GetInstance().String(), "again");
    named.DebugObj("f", 1, 2, "text");  // no visible effect
    EXPECT_EQ(named.GetInstance().String(), "again");

    // Array elements are built by the default constructor, so each starts without a name.
    IObject array[2];
    EXPECT_TRUE(array[1].GetInstance().IsEmpty());
}

namespace {

// Overrides SetInstance, as derived classes may, to see that Init goes through it.
class CNamingPlugin : public IPluginObject {
public:
    // Counts calls of the override. It is public so that a test can set it back after its own
    // preparation.
    int renames = 0;
    void SetInstance(const char* name) override {
        ++renames;
        // Passes the name on to the base, so the object is really renamed and the tests can check
        // both the count and the result.
        IPluginObject::SetInstance(name);
    }
};

}  // namespace

TEST(PluginObject, DefaultsCopiesAndInterface) {
    IPluginObject fresh;
    // -1 stands for no host library assigned; copying and assignment below carry an assigned id
    // along with the name and level.
    EXPECT_EQ(fresh.GetHostLibId(), -1);
    EXPECT_EQ(fresh.DebugLevel(), 0u);
    EXPECT_TRUE(fresh.GetInstance().IsEmpty());

    IPluginObject named("p");
    named.SetHostLibId(4);
    named.DebugLevel() = 2;
    const IPluginObject copy(named);
    EXPECT_EQ(copy.GetHostLibId(), 4);
    EXPECT_EQ(copy.GetInstance().String(), "p");
    EXPECT_EQ(copy.DebugLevel(), 2u);
    fresh = named;
    EXPECT_EQ(fresh.GetHostLibId(), 4);

    // Interface names are compared exactly: another case, a trailing blank or a different class
    // name all give false.
    EXPECT_TRUE(fresh.TestInterface("IPluginObject"));
    EXPECT_FALSE(fresh.TestInterface("ipluginobject"));
    EXPECT_FALSE(fresh.TestInterface("IPluginObject "));
    EXPECT_FALSE(fresh.TestInterface("CPluginBase"));

    CValueMap setup;
    // The base version does not fill the map but raises an error; the kind, the text and the
    // qualified method name are all checked.
    EXPECT_TRUE(telvtest::Raises([&] { named.GetPluginSetup(setup); },
                                 {telvtest::ExKind::Unimp, "Method not available in virtual base class!",
                                  "TELV::IPluginObject::GetPluginSetup"}));
    // The formatted text also contains the instance name in brackets, here "(p)", which tells
    // apart several objects of one class.
    EXPECT_EQ(telvtest::FormattedWhatOf([&] { named.GetPluginSetup(setup); }),
              "TELV::IPluginObject::GetPluginSetup: (p) Method not available in virtual base class!");
}

TEST(PluginObject, InitReadsInstanceAndDebugLevel) {
    {
        CNamingPlugin p;
        p.SetInstance("before");
        // The explicit SetInstance above was counted too. Starting again from 0 lets the last
        // check show that Init does not call SetInstance at all when the "Instance" key is
        // missing.
        p.renames = 0;
        CValueMap empty;
        p.Init(&empty);
        EXPECT_EQ(p.GetInstance().String(), "before");
        EXPECT_EQ(p.DebugLevel(), 0u);
        EXPECT_EQ(p.renames, 0);
    }
    {
        CNamingPlugin p;
        CValueMap settings;
        settings.SetEntry(CValue_Key("Instance"), new CValueString("tool", CString::NPOS));
        settings.SetEntry(CValue_Key("DebugLevel"), new CValueLong(3));
        p.Init(&settings);
        EXPECT_EQ(p.GetInstance().String(), "tool");
        EXPECT_EQ(p.DebugLevel(), 3u);
        EXPECT_EQ(p.renames, 1);  // through the virtual SetInstance
    }
    {
        IPluginObject p("old");
        CValueMap settings;
        settings.SetEntry(CValue_Key("Instance"), new CValueLong(5));  // a number gives the empty name
        p.Init(&settings);
        EXPECT_TRUE(p.GetInstance().IsEmpty());
    }
    {
        IPluginObject p("old");
        CValueMap settings;
        settings.SetEntry(CValue_Key("Instance"), new CValueString("new", CString::NPOS));
        // A double is not accepted as a debug level, even one with a whole value such as 2.0.
        settings.SetEntry(CValue_Key("DebugLevel"), new CValueDouble(2.0));
        // Init is not all-or-nothing: "Instance" is applied before "DebugLevel" is read, so after
        // the exception the object has the new name and its old level.
        EXPECT_TRUE(telvtest::Raises([&] { p.Init(&settings); }, {telvtest::ExKind::BadType, ".*", "", true}));
        EXPECT_EQ(p.GetInstance().String(), "new");  // the name was set before the failure
        EXPECT_EQ(p.DebugLevel(), 0u);
    }
    {
        IPluginObject p("keep");
        CValueMap settings;
        settings.SetEntry(CValue_Key("instance"), new CValueString("lower", CString::NPOS));  // keys are exact
        p.Init(&settings);
        EXPECT_EQ(p.GetInstance().String(), "keep");
    }
}

TEST(Progress, DummyProgressIgnoresEverythingAndAsksToStop) {
    CDummyProgress progress;
    // The calls go through the interface, as they would in code that knows only IProgress.
    IProgress& sink = progress;
    // Cancelled from the start, before any call, so work that polls this sink is told to stop at
    // its first check.
    EXPECT_TRUE(sink.IsCanceled());
    // None of the arguments is checked: null captions, a negative step and a position far above
    // the 100 given here are all accepted.
    sink.Start(100, nullptr);
    sink.SetCaption(nullptr);
    sink.Step(-5, "caption");
    sink.Set(1 << 30, nullptr);
    sink.Hide();
    sink.Show();
    sink.SetUserCancelMode(true);
    sink.Finish();
    sink.Cancel();
    // The answer is the same after Cancel as before Start, and the same again in a copy, so it
    // does not depend on the calls made.
    EXPECT_TRUE(sink.IsCanceled());
    CDummyProgress copy(progress);
    EXPECT_TRUE(copy.IsCanceled());
}
