// The fixture of the walks through the running workbench: the default
// parameter file with the walk driver in front of the daemons, a list of
// steps, and the driver's trace sorted by step.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "telvtest/Regex.h"
#include "telvtest/TestUtil.h"
#include "telvtest/WorkbenchRun.h"

namespace fs = std::filesystem;

namespace walktest {

inline std::string ReadFile(const fs::path& path) { return telvtest::ReadFile(path.string()); }

// One menu entry and what it should leave behind: the number of open
// documents, the active navigator entry (caption " | " description, a regular
// expression; empty: not checked) and the first dialog's title and text (a
// part of it; empty: no dialog but those answered by "answers").
struct StStep {
    std::string action;
    std::vector<std::string> files = {}, answers = {};
    int documents = -1;
    std::string entry = {}, dialog = {};
    bool enabled = true;
    bool look = false;  // record the slice drawers as the screen shows them
    bool cancel = false;  // click the activity dialog's cancel at the run's first progress report
    std::string cancelWith = {};  // or cancel it so: "escape" (the key) or "close" (its window)
    int cancelAtMs = 0;           // or cancel once the run has run this long (a run without reports)
    int cancelAtPercent = 0;      // or at the first report of at least this percentage
    int unlessDocuments = -1;     // >= 0: the step is left out while this many documents are open
};

// What the trace says about one step.
struct StSeen {
    std::string step, state, entry, slices;
    std::vector<std::string> dialogs, chooser, other;  // other: every further line of the step
};

inline std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '&' ? std::string("&amp;") : c == '<' ? std::string("&lt;") : std::string(1, c);
    return out;
}

class WorkbenchWalk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/menu-walk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override {
        if (!HasFailure() && !std::getenv("MENU_WALK_KEEP")) fs::remove_all(m_dir);
        else std::cout << "kept " << m_dir << std::endl;
    }

    // Runs the workbench with the walk; answers the exit code. "tools" are
    // tool entries added in front of the default file's tools.
    int Run(const std::vector<StStep>& steps, const std::string& shots, const std::string& tools = "") {
        std::string params = ReadFile(TELV_DEFAULT_PARAMS);
        if (!tools.empty()) {
            const std::string anchor = "<vector id=\"tool plugins\">";
            const std::size_t where = params.find(anchor);
            EXPECT_NE(where, std::string::npos);
            params.insert(where + anchor.size(), tools);
        }
        const std::string daemons = "<vector id=\"daemon plugins\">";
        const std::size_t at = params.find(daemons);
        EXPECT_NE(at, std::string::npos);
        std::string list;
        for (const StStep& s : steps) {
            list += "<map><string id=\"action\">" + s.action + "</string><vector id=\"files\">";
            for (const std::string& f : s.files) list += "<string>" + Escape(f) + "</string>";
            list += "</vector><vector id=\"answers\">";
            for (const std::string& a : s.answers) list += "<string>" + Escape(a) + "</string>";
            list += "</vector>";
            if (s.look) list += "<bool id=\"look\">true</bool>";
            if (s.cancel) list += "<bool id=\"cancel\">true</bool>";
            if (!s.cancelWith.empty()) list += "<string id=\"cancel with\">" + s.cancelWith + "</string>";
            if (s.cancelAtMs > 0) list += "<long id=\"cancel at ms\">" + std::to_string(s.cancelAtMs) + "</long>";
            if (s.unlessDocuments >= 0)
                list += "<long id=\"unless documents\">" + std::to_string(s.unlessDocuments) + "</long>";
            if (s.cancelAtPercent > 0)
                list += "<long id=\"cancel at percent\">" + std::to_string(s.cancelAtPercent) + "</long>";
            list += "</map>";
        }
        params.insert(at + daemons.size(),
                      "\n    <map><string id=\"plugin\">korviewer_walkdriver::WalkDriver</string>"
                      "<string id=\"trace\">" + (m_dir / "trace.txt").string() + "</string>"
                      "<string id=\"screenshot\">" + shots + "</string>"
                      "<long id=\"timeout ms\">" + std::to_string((m_timeoutSeconds - 50) * 1000) + "</long>"
                      "<vector id=\"steps\">" + list + "</vector></map>");
        std::ofstream(m_dir / "params.xml") << params;

        const int code = telvtest::RunProgram(
            TELV_KORVIEWER_EXE, {(m_dir / "params.xml").string(), TELV_BUILD_DIR},
            telvtest::EnvironmentWith({"XDG_DATA_HOME=" + (m_dir / "data").string()}), m_dir / "stdout.txt",
            m_dir / "stderr.txt", std::chrono::seconds(m_timeoutSeconds));
        m_trace = ReadFile(m_dir / "trace.txt");
        m_err = ReadFile(m_dir / "stderr.txt");
        m_out = ReadFile(m_dir / "stdout.txt");
        m_log = ReadFile(m_dir / "data" / "TELV" / "korviewer.log");
        // Sort the trace by step.
        std::istringstream lines(m_trace);
        int current = 0;
        for (std::string line; std::getline(lines, line);) {
            std::vector<std::string> m;
            if (telvtest::RegexMatch(line, "STEP (\\d+) (.*)", &m)) {
                current = std::stoi(m[1]);
                m_seen[current].step = m[2];
            } else if (telvtest::RegexMatch(line, "STATE (\\d+) (.*)", &m)) {
                m_seen[std::stoi(m[1])].state = m[2];
            } else if (telvtest::RegexMatch(line, "ENTRY (\\d+) (.*)", &m)) {
                m_seen[std::stoi(m[1])].entry = m[2];
            } else if (telvtest::RegexMatch(line, "SLICES (\\d+) (.*)", &m)) {
                m_seen[std::stoi(m[1])].slices = m[2];
            } else if (telvtest::RegexMatch(line, "DIALOG (\\d+) (.*)", &m)) {
                m_seen[std::stoi(m[1])].dialogs.push_back(m[2]);
            } else if (telvtest::RegexMatch(line, "CHOOSE (\\d+) (.*)", &m)) {
                m_seen[std::stoi(m[1])].chooser.push_back(m[2]);
            } else if (telvtest::RegexMatch(line, "([A-Z]+) (\\d+) (.*)", &m)) {
                m_seen[std::stoi(m[2])].other.push_back(std::string(m[1]) + " " + std::string(m[3]));
            }
        }
        // A run's bar only moves forward: one that starts again reads as a
        // run starting over.
        for (const auto& [step, seen] : m_seen)
            for (const std::string& line : seen.other) {
                std::vector<std::string> back;
                if (line.rfind("RUN ", 0) == 0 && telvtest::RegexSearch(line, " back=(\\d+)", &back) && back[1] != "0")
                    ADD_FAILURE() << "the bar went back " << back[1] << " times in step " << step << " " << seen.step;
            }
        return code;
    }

    // Checks each step but the last (which ends the program) against what
    // the trace says about it: the entry's state, the document count, the
    // active entry and the dialogs.
    void ExpectSteps(const std::vector<StStep>& steps) { ExpectSteps(steps, steps.size() - 1); }
    // The first count steps; a non-empty exact[i] is step i's first dialog
    // (title " | " text, exactly, newlines as "\n"), else the step's dialog
    // is a prefix of it, or without one no dialog beyond the answered ones.
    void ExpectSteps(const std::vector<StStep>& steps, std::size_t count, const std::vector<std::string>& exact = {}) {
        for (std::size_t i = 0; i < count && i < steps.size(); ++i) {
            const StStep& want = steps[i];
            const StSeen& seen = m_seen[static_cast<int>(i + 1)];
            SCOPED_TRACE("step " + std::to_string(i + 1) + " " + want.action);
            EXPECT_NE(seen.step.find(std::string("enabled=") + (want.enabled ? "1" : "0")), std::string::npos)
                << seen.step;
            if (want.documents >= 0) {
                EXPECT_EQ(seen.state.rfind("documents=" + std::to_string(want.documents) + " ", 0), 0u) << seen.state;
            }
            if (!want.entry.empty()) {
                EXPECT_TRUE(telvtest::RegexMatch(seen.entry, want.entry)) << seen.entry;
            }
            const std::string& whole = i < exact.size() ? exact[i] : std::string();
            if (!whole.empty()) {
                ASSERT_FALSE(seen.dialogs.empty()) << whole;
                EXPECT_EQ(seen.dialogs.front(), whole);
            } else if (!want.dialog.empty()) {
                ASSERT_FALSE(seen.dialogs.empty());
                EXPECT_EQ(seen.dialogs.front().rfind(want.dialog, 0), 0u) << seen.dialogs.front();
            } else {
                std::size_t asked = 0;
                for (const std::string& a : want.answers) asked += a.find(':') == std::string::npos ? 1 : 0;
                EXPECT_EQ(seen.dialogs.size(), asked);
                if (seen.dialogs.size() != asked)
                    for (const std::string& dialog : seen.dialogs) ADD_FAILURE() << "dialog: " << dialog;
            }
        }
    }

    // How much more slowly than a release build on the machine the project
    // runs on this run walks the voxels (at least 1): the driver's "PACE"
    // against the same walk's CPU time there: 17-22 ms, up to 38 ms while
    // other programs share the core (its second hardware thread). Limits on the time a run's
    // threads ran follow it, so that a sanitizer build or a slower machine
    // is held to its own pace.
    double PaceFactor() const {
        std::vector<std::string> m;
        if (!telvtest::RegexSearch(m_trace, "PACE us=(\\d+)", &m)) {
            ADD_FAILURE() << "the driver measured no pace";
            return 1.0;
        }
        const double factor = std::max(1.0, std::stod(m[1]) / c_releasePaceUs);
        std::cout << "pace " << m[1] << " us: limits times " << factor << std::endl;
        return factor;
    }
    static constexpr double c_releasePaceUs = 20000;

    // Runs the script with the arguments (sys.argv[1:]): a path of the
    // checkout goes as an argument, never into the script's text.
    void Python(const std::string& script, const std::vector<std::string>& args = {}) {
        const fs::path file = m_dir / "make.py";
        std::ofstream(file) << script;
        std::vector<std::string> argv{TELV_PYTHON, file.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const telvtest::CommandResult r = telvtest::RunProgram(argv);
        ASSERT_EQ(r.exitCode, 0) << script << "\n" << r.output;
    }

    fs::path m_dir;
    int m_timeoutSeconds = 450;  // the whole run's; the driver gives up 50 s before
    std::string m_trace, m_err, m_out, m_log;
    std::map<int, StSeen> m_seen;
};

// The menu walks: each file MenuWalk*Test.cpp walks one family of menu
// entries (the general walk, then one per tool library), each run by its
// own test korviewer.MenuWalk.<family>.
class MenuWalk : public WorkbenchWalk {};

}  // namespace walktest
