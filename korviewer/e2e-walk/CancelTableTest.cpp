// Cancel stops every long run of the Tools and Filters menus, on a grey and
// on a binary volume, clicked at the run's first progress report and again
// once the run has reported half of its work: the run ends within a moment
// of the click, leaves no document and the log says it was cancelled. The
// tools are those that run for seconds on a 300 MB volume (CancelSurveyTest
// measures them); the table runs them on 480 x 360 x 120 voxels (21 MB), or
// on the size CANCEL_TABLE_SIZE names ("1160": 292 MB). Screenshots of the activity dialog at
// each click go to the build folder ("cancel_table_<on>-<nn>-progress.png").
#include <cstdlib>
#include <iostream>
#include <map>
#include <vector>

#include "WalkFixture.h"

using namespace walktest;

namespace {

// Runs of seconds to minutes on the table's volume: cancelled so many ms
// into the run, well before a fast machine ends it (the granulometry runs
// some 7.5 s here, so a click at 8 s came after its end now and then).
const std::map<std::string, int> c_longRuns = {
    {"tool_skeleton", 8000}, {"tool_granulometry", 2000}, {"tool_object_features", 8000}};

class CancelTable : public WorkbenchWalk {
protected:
    std::vector<std::string> Lines(int step, const std::string& kind) {
        std::vector<std::string> out;
        for (const std::string& line : m_seen[step].other)
            if (line.rfind(kind + " ", 0) == 0) out.push_back(line.substr(kind.size() + 1));
        return out;
    }

    // Runs each tool twice on a volume of the kind ("grey" or "binary"):
    // cancelled at its first report and at its first report of half or more.
    void Walk(const std::string& on, const std::vector<std::string>& tools) {
        const char* sizeText = std::getenv("CANCEL_TABLE_SIZE");
        const std::string size = sizeText && *sizeText ? sizeText : "480";
        const int nx = std::stoi(size);
        // Each tool starts from two volumes of the kind (the tools that take
        // a second image find one beside the focused one). A run that ends
        // before the cancel reaches it puts its result in focus: then the
        // volumes are made again for the next row, else those steps are
        // left out.
        const int documents = on == "binary" ? 4 : 2;
        std::vector<StStep> steps;
        struct StAt {
            std::string tool;
            int percent;
            int step;
        };
        std::vector<StAt> at;
        for (const std::string& tool : tools) {
            for (const int percent : {0, 50}) {
                steps.push_back({.action = "close_all_documents", .answers = {"Yes"}, .unlessDocuments = documents});
                for (int i = 0; i < 2; ++i) {
                    steps.push_back({.action = "post:make_big", .unlessDocuments = documents});
                    if (on == "binary") steps.push_back({.action = "tool_threshold", .unlessDocuments = documents});
                }
                steps.push_back({.action = tool, .cancel = true, .cancelAtPercent = percent});
                // The runs of minutes are cancelled well into their run
                // instead of at half of it.
                if (percent && c_longRuns.count(tool)) {
                    steps.back().cancelAtPercent = 0;
                    steps.back().cancelAtMs = c_longRuns.at(tool);
                }
                at.push_back({tool, percent, static_cast<int>(steps.size())});
            }
        }
        m_timeoutSeconds = 1500;
        const std::string big = "<map><string id=\"plugin\">korviewer_testplugins::MakeImage</string>"
                                "<string id=\"callaction\">make_big</string><long id=\"size\">" +
                                size + "</long></map>";
        const int code = Run(steps, std::string(TELV_SHOTS_DIR) + "/cancel_table_" + on, big);
        ASSERT_EQ(code, 0) << m_err << "\n--- trace ---\n" << m_trace;
        EXPECT_EQ(m_trace.find("TIMEOUT"), std::string::npos) << "the walk ran out of time";
        for (const auto& [step, seen] : m_seen)
            for (const std::string& line : seen.other)
                if (line.rfind("STUCK", 0) == 0) ADD_FAILURE() << "no report for 15 s in step " << step << " " << seen.step;
        // 2 s on 300 MB: the table's volume is smaller by this much, and so
        // is the time a run may go on after the click, down to 300 ms (the
        // click's way to the run's thread takes some 50 ms of it). That is
        // time the run's busiest thread ran, which a loaded machine does not
        // stretch, at the pace of a release build here: a slower build or
        // machine (the sanitizers' walk is three times slower) gets its own.
        const double scale = std::min(1.0, double(nx) * (nx * 3 / 4) * (nx / 4) / 300e6);
        const long limit = static_cast<long>(std::max(300.0, 2000 * scale) * PaceFactor());
        std::size_t cancelledRuns = 0;
        for (const StAt& a : at) {
            SCOPED_TRACE(a.tool + (a.percent ? " at half" : " early"));
            const StSeen& seen = m_seen[a.step];
            for (const std::string& dialog : seen.dialogs)
                EXPECT_EQ(dialog.find("Error"), std::string::npos) << "a cancelled run is no failure: " << dialog;
            const std::vector<std::string> cancelled = Lines(a.step, "CANCELLED");
            std::vector<std::string> m;
            if (cancelled.size() != 1u ||
                !telvtest::RegexMatch(cancelled[0], "after=\\d+ updates=(\\d+) last=(-?\\d+) waited=\\d+ at=\\d+ clicked=(-?\\d+) cpu=(\\d+) before=\\d+", &m)) {
                // A run may end between the report that asks for the click
                // and the click: it ran no longer after that report than a
                // cancelled one may after the click. A short run may end
                // before it reports at all.
                const std::vector<std::string> runs = Lines(a.step, "RUN");
                const std::vector<std::string> ended = Lines(a.step, "ENDED");
                std::vector<std::string> ran, rest;
                const bool endedAtOnce = ended.size() == 1u &&
                                         telvtest::RegexMatch(ended[0], "rest=\\d+ cpu=(\\d+)", &rest) &&
                                         std::stol(rest[1]) < limit;
                const bool shortRun =
                    ended.empty() && runs.size() == 1u &&
                    telvtest::RegexMatch(runs[0], "gap=\\d+ took=\\d+ waited=\\d+ back=\\d+ cpu=(\\d+)", &ran) &&
                    std::stol(ran[1]) < 2 * limit;
                if (!endedAtOnce && !shortRun)
                    ADD_FAILURE() << "not cancelled: the run ended before its first report"
                                  << (a.percent ? " of half or more" : "") << " came, or long after it: "
                                  << (ended.empty() ? std::string("no report") : ended[0]) << " "
                                  << (runs.empty() ? std::string() : runs[0]);
                else
                    std::cout << "CANCEL " << on << " " << a.tool << " " << (a.percent ? "half" : "early")
                              << " ended before the click: " << (ended.empty() ? std::string() : ended[0] + " ")
                              << (runs.empty() ? std::string() : runs[0]) << std::endl;
                continue;
            }
            // A run whose rest is shorter than the way of the click to its
            // thread ends with its result; one that saw the cancel leaves no
            // document. Either way it ends within a moment of the click.
            std::string before;  // the state after the last step that ran
            for (int b = a.step - 1; b > 0 && before.empty(); --b) before = m_seen[b].state;
            const bool finished = seen.state.substr(0, seen.state.find(' ')) != before.substr(0, before.find(' '));
            if (!finished) ++cancelledRuns;
            std::cout << "CANCEL " << on << " " << a.tool << " " << (a.percent ? "half" : "early") << " " << cancelled[0]
                      << (finished ? " finished" : "") << std::endl;
            // Or it stopped at its next report, short of its end, however
            // long the stretch to that report took: the stages' shares of the
            // time differ with the build (under the sanitizers a loop the
            // compiler vectorised runs fifty times slower, a scalar one three
            // times), so that a stretch of the bar that is a moment in a
            // release build can outlast the limit there. A run that missed
            // the cancel goes on through further reports to its end.
            const long cpu = std::stol(m[4]);
            const int updates = std::stoi(m[1]), last = std::stoi(m[2]);
            EXPECT_TRUE(cpu < limit || (updates <= 1 && last < 100))
                << "the run went on after Cancel: its busiest thread ran " << cpu << " ms (limit " << limit
                << ") and it reported " << updates << " times more, up to " << last << " %";
            // The bar stood at half or more when Cancel was clicked (the report
            // after it may come from the run's next stage).
            if (a.percent && !c_longRuns.count(a.tool)) {
                EXPECT_GE(std::stoi(m[3]), a.percent);
            }
        }
        std::size_t discarded = 0;
        for (std::size_t p = m_log.find("was cancelled; its output is discarded."); p != std::string::npos;
             p = m_log.find("was cancelled; its output is discarded.", p + 1))
            ++discarded;
        EXPECT_EQ(discarded, cancelledRuns) << "cancel lines in the log";
        EXPECT_EQ(m_err.find("Plugin Error"), std::string::npos) << m_err;
    }
};

}  // namespace

TEST_F(CancelTable, GreyVolume) {
    Walk("grey", {
                     "tool_mean", "tool_median", "tool_zarn_gauss", "tool_toggle", "tool_reconstruct_dilation",
                     "tool_fill_holes", "tool_regional_maxima", "tool_hysteresis", "tool_niblack", "tool_niblack_exact",
                     "tool_sauvola", "tool_quasi_flat_zones", "tool_watershed", "tool_zarn_watershed",
                     "tool_zarn_watershed_preflood", "tool_zarn_watershed_marker", "tool_zarn_convexify",
                     "tool_zarn_field_features_grey", "tool_fft", "tool_power_spectrum", "tool_autocovariance",
                     "tool_cooccurrence", "tool_extract_label", "tool_cylinder_mask", "tool_mean_asked",
                     "tool_gauss_asked", "tool_median_asked", "tool_shrink_asked", "tool_object_features",
                 });
}

TEST_F(CancelTable, BinaryVolume) {
    Walk("binary", {
                       "tool_median", "tool_erosion", "tool_dilation", "tool_opening", "tool_closure",
                       "tool_erosion_line", "tool_toggle", "tool_reconstruct_dilation", "tool_fill_holes", "tool_edt",
                       "tool_chamfer_distance", "tool_voronoi_edt", "tool_linear_dt_x", "tool_ultimate_eroded_set",
                       "tool_watershed", "tool_zarn_watershed", "tool_zarn_watershed_preflood",
                       "tool_cell_reconstruction", "tool_particle_separation", "tool_skeleton", "tool_zarn_skeleton",
                       "tool_zarn_euclidean_skeleton", "tool_zarn_medial_axis", "tool_zarn_bisector",
                       "tool_zarn_simple_points", "tool_zarn_local_euler", "tool_zarn_convexify",
                       "tool_subfield_features", "tool_zarn_field_features_grey", "tool_tortuosity", "tool_fft",
                       "tool_power_spectrum", "tool_autocovariance", "tool_granulometry", "tool_label_components", "tool_median_asked", "tool_object_features",
                   });
}
