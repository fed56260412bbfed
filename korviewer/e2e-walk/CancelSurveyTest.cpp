// How long each tool of the Tools menu runs on a big grey and a big binary
// volume, as the workbench runs it: a survey, not a check. It runs only when
// CANCEL_SURVEY names a size ("800": 800 x 600 x 200 voxels, 96 MB; "1160":
// 292 MB; CANCEL_SURVEY_ON "grey" or "binary" takes one kind only) and prints one line per tool ("SURVEY <on> <action> took=<ms>
// waited=<ms>"); the cancel tables of SecondPassTest.cpp take their tools
// from it.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "WalkFixture.h"

using namespace walktest;

namespace {

class CancelSurvey : public WorkbenchWalk {};

}  // namespace

TEST_F(CancelSurvey, RunTimeOfEveryTool) {
    const char* size = std::getenv("CANCEL_SURVEY");
    if (!size || !*size) GTEST_SKIP() << "CANCEL_SURVEY is not set";
    std::vector<std::string> tools;
    {
        const std::string params = ReadFile(TELV_DEFAULT_PARAMS);
        const std::size_t from = params.find("<string id=\"text\">&amp;Tools</string>");
        ASSERT_NE(from, std::string::npos);
        std::vector<std::string> m;
        const std::string key = "<string id=\"action\">";
        for (std::size_t at = params.find(key, from); at != std::string::npos; at = params.find(key, at + 1)) {
            const std::size_t end = params.find('<', at + key.size());
            const std::string action = params.substr(at + key.size(), end - at - key.size());
            if (action.rfind("tool_", 0) != 0) continue;
            if (action == "tool_constant" || action == "tool_edit_header" || action == "tool_threshold_preview")
                continue;
            tools.push_back(action);
        }
    }
    // CANCEL_SURVEY_FROM: go on from that tool (a survey cut short).
    if (const char* from = std::getenv("CANCEL_SURVEY_FROM"); from && *from) {
        const auto first = std::find(tools.begin(), tools.end(), std::string(from));
        ASSERT_NE(first, tools.end()) << from;
        tools.erase(tools.begin(), first);
    }
    const char* only = std::getenv("CANCEL_SURVEY_ON");
    std::vector<StStep> steps;
    struct StAt {
        std::string on, action;
        int step;
    };
    std::vector<StAt> at;
    for (const std::string on : {"grey", "binary"}) {
        if (only && on != only) continue;
        for (const std::string& tool : tools) {
            steps.push_back({.action = "post:make_big"});
            steps.push_back({.action = "post:make_big"});
            if (on == "binary") steps.push_back({.action = "tool_threshold"});
            steps.push_back({.action = tool});
            at.push_back({on, tool, static_cast<int>(steps.size())});
            steps.push_back({.action = "close_all_documents", .answers = {"Yes"}});
        }
    }
    const std::string big = std::string("<map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
                                         "<string id=\"callaction\">make_big</string><long id=\"size\">") +
                            size + "</long></map>";
    m_timeoutSeconds = 4 * 3600;
    const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/cancel_survey", big);
    EXPECT_EQ(code, 0) << m_err;
    for (const StAt& a : at) {
        std::string took = "-";
        for (const std::string& line : m_seen[a.step].other)
            if (line.rfind("RUN ", 0) == 0) took = line.substr(4);
        std::cout << "SURVEY " << a.on << " " << a.action << " " << took << std::endl;
    }
}
