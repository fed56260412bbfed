/*
 * Pins down the message helpers and the plug-in guard that the workbench plug-ins share. The
 * message tests cover the name table, the recognition of envelopes by id and data, and who frees a
 * payload when a send fails. The guard tests turn different exceptions into one text and compare
 * it whole, so a change in wording or in the order of function names shows up.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "korlib2core/System/KorInit.h"
#include "korlib2core/Value/CValueString.h"
#include "wigpak_workbench/PluginGuard.h"
#include "wigpak_workbench/WorkbenchMessages.h"

using namespace TELV;

// The core is started by the environment of WorkbenchBus.cpp.

TEST(WorkbenchMessages, TheTableHoldsTheTwentyNineDistinctNamesWithStableIds) {
    // The set drops duplicates, so equal sizes prove the names distinct; the literal count makes
    // adding or removing a name a deliberate change here too.
    std::set<std::string> names(std::begin(Workbench::kMessageNames), std::end(Workbench::kMessageNames));
    EXPECT_EQ(names.size(), std::size(Workbench::kMessageNames));
    EXPECT_EQ(names.size(), 29u);
    std::set<int> ids;
    for (const char* name : Workbench::kMessageNames) {
        const int id = Workbench::MessageId(name);
        EXPECT_EQ(Workbench::MessageId(name), id) << name;
        ids.insert(id);
    }
    // Fewer ids than names would mean that two messages share an id and could not be told apart in
    // an envelope.
    EXPECT_EQ(ids.size(), names.size());
}

TEST(WorkbenchMessages, EnvelopesAreRecognisedByIdAndData) {
    CValueMap withData;
    withData.SetEntry("id", new CValueLong(Workbench::MessageId(Workbench::ON_ACTION)));
    withData.SetEntry("data", new CValueString("quit"));
    EXPECT_TRUE(Workbench::IsMessageWithData(withData, Workbench::ON_ACTION));
    EXPECT_FALSE(Workbench::IsMessage(withData, Workbench::SHUTDOWN));
    EXPECT_EQ(Workbench::MessageName(withData), "ON_ACTION");

    CValueMap idOnly;
    idOnly.SetEntry("id", new CValueLong(Workbench::MessageId(Workbench::SHUTDOWN)));
    EXPECT_TRUE(Workbench::IsMessage(idOnly, Workbench::SHUTDOWN));
    // The id matches, but without a "data" entry the stricter check must refuse.
    EXPECT_FALSE(Workbench::IsMessageWithData(idOnly, Workbench::SHUTDOWN));

    CValueMap empty;
    // An envelope without an id is no error: it matches no message and its name is empty.
    EXPECT_FALSE(Workbench::IsMessage(empty, Workbench::SHUTDOWN));
    EXPECT_EQ(Workbench::MessageName(empty), "");
}

namespace {
// A payload that counts its destructions.
class CCountedPayload : public CValueString {
public:
    // The counter is held by reference and must outlive the payload, which writes to it in its
    // destructor.
    explicit CCountedPayload(int& destroyed) : CValueString("x"), m_destroyed(destroyed) {}
    ~CCountedPayload() override { ++m_destroyed; }

private:
    int& m_destroyed;
};
}  // namespace

TEST(WorkbenchMessages, SendingWithoutACommunicationThreadFailsAndFreesThePayload) {
    // A Bus still alive would have registered this entry, and the sends below would then find a
    // thread instead of failing.
    ASSERT_FALSE(CRegistry::Obj().HasEntry("tmp/commthread"));
    EXPECT_THROW(Workbench::SendMessage(Workbench::SHUTDOWN, new CValueString("x")), CExNoData);
    // Freed exactly once, by the send, for every message name.
    for (const char* name : {Workbench::SHUTDOWN, Workbench::ACTIVITY_UPDATE, Workbench::ADD_DOCUMENT}) {
        int destroyed = 0;
        EXPECT_THROW(Workbench::SendMessage(name, new CCountedPayload(destroyed)), CExNoData) << name;
        // Zero would mean a leaked payload, two a double deletion.
        EXPECT_EQ(destroyed, 1) << name;
    }
    // Without a payload nothing is freed and the send fails the same way.
    EXPECT_THROW(Workbench::SendMessage(Workbench::SHUTDOWN, nullptr), CExNoData);
}

TEST(WorkbenchPluginGuard, WrapsEveryKindOfFailureIntoOneException) {
    auto caught = [](auto body, const char* unknown = "UNKNWON EXCEPTION!") {
        try {
            Workbench::GuardOperation("CNavigatorPlugin::Init", body, unknown);
        } catch (const CException& e) {
            return std::string(e.Entry("Function")->String().Str()) + "|" + e.what() + "|" +
                   e.Entry("Instance")->String().Str();
        }
        return std::string("<none>");
    };
    // A CException keeps its text and instance; only the function gains the guard's name in front.
    EXPECT_EQ(caught([] { throw CException("Inner::Op", "broken", "inst"); }),
              "CNavigatorPlugin::Init - Inner::Op|broken|inst");
    // A standard exception brings no function or instance, so the guard's name stands alone and
    // the part after the last bar is empty.
    EXPECT_EQ(caught([] { throw std::out_of_range("vector"); }), "CNavigatorPlugin::Init|STL Exception - vector|");
    // For a thrown value of any other type the text is the one handed to the guard, as the next
    // check shows with a different spelling.
    EXPECT_EQ(caught([] { throw 5; }), "CNavigatorPlugin::Init|UNKNWON EXCEPTION!|");
    EXPECT_EQ(caught([] { throw 5; }, "UNKNOWN EXCEPTION!"), "CNavigatorPlugin::Init|UNKNOWN EXCEPTION!|");
    // Two layers: outermost first.
    EXPECT_EQ(caught([] {
                  // The inner guard first makes "CWorkspacePlugin::UpdateParameters - X::Y"; the
                  // outer one then puts its own name before that.
                  Workbench::GuardOperation("CWorkspacePlugin::UpdateParameters",
                                            [] { throw CException("X::Y", "m", ""); });
              }),
              "CNavigatorPlugin::Init - CWorkspacePlugin::UpdateParameters - X::Y|m|");
    EXPECT_EQ(caught([] {}), "<none>");
}

TEST(WorkbenchPluginGuard, StandardSetupEntries) {
    CValueMap setup;
    // The caller supplies type and subtype; the version text comes from the function itself.
    Workbench::WriteStandardSetup(setup, "DeamonPlugin", "ViewFactory");
    EXPECT_EQ(setup.Entry("Version", true)->String(), "version 1.0.0");
    EXPECT_EQ(setup.Entry("PluginType", true)->String(), "DeamonPlugin");
    EXPECT_EQ(setup.Entry("PluginSubType", true)->String(), "ViewFactory");
}
