// The program as a user drives it, in the real window under Xvfb with the
// real App, core and runner: a run stored by quarnel-cli first, then the
// path typed on the home screen, the failed contained scan and the rescan
// outside after consent, a run stopped through the stop dialog, a finished
// run, the history's comparison of two runs and the stored run's evidence
// with its editor screenshot in the viewer. Every step waits on the screen
// model with deadlines far longer than the work, and keeps a screenshot.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "app/app.h"
#include "app/tests/window_walk.h"
#include "cli/tests/cli_test_support.h"
#include "core/json/json.h"
#include "core/platform/files.h"
#include "ui/results/run_summaries.h"
#include "ui/widgets/pipeline_step.h"
#include "ui/view/value_readers.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

const std::string kGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
constexpr int kRunWait = 600000;  // a whole run or scan on a busy machine

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Opens the plug-in as a new user does: the paste row of the home screen,
// the path typed into it and Enter (for a folder, then the bundle chosen on
// the folder card); then the contained scan fails (no AppContainer here) and
// the rescan outside runs after the consent tick.
void take_in(Walk& w, const std::string& tag, const std::string& typed, const std::string& candidate = {}) {
    ui::Model* m = &w.model();
    w.click("ホーム");
    w.until("home for the paste row", [m] { return m->screen == ui::ModelScreen::home; });
    w.then([&w, m] {
        if (!m->paste_open) w.click_now("パスを貼り付ける");
    });
    w.until("no paste field", [&w] { return w.rect("##paste") != nullptr; });
    w.click("##paste");
    w.wait(3);
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.wait(3);
    w.then([&w, typed] { type_text(w.window(), wide(typed)); });
    w.until("the typed path did not arrive", [m, typed] { return m->paste_path == typed; });
    w.then([&w] { press_key(w.window(), VK_RETURN); });
    w.until(tag + ": no intake of the typed path", [m, typed] {
        return m->intake && m->intake->input == typed && m->screen == ui::ModelScreen::plan;
    });
    if (!candidate.empty()) {
        w.until(tag + ": no folder card", [&w, m, candidate] {
            return m->intake->folder && m->intake->folder->size() == 2 && w.rect(candidate);
        });
        w.check(tag + "-folder", candidate);
        w.click(candidate);
        w.until(tag + ": the chosen bundle was not taken in", [m, typed] {
            return m->intake && !m->intake->folder && m->intake->input != typed;
        });
    }
    w.until(tag + ": the contained scan did not end",
            [m] { return m->scan && m->scan->status != "ok" && !m->busy; }, kRunWait);
    const std::string rescan_tick = "内容を読み、このプラグインを信頼できると判断しました##rescan";
    w.reach(rescan_tick);
    w.check(tag + "-failed-scan", rescan_tick);
    w.click(rescan_tick);
    w.until(tag + ": the consent tick did not take", [m] { return m->rescan_consent; });
    w.reach("閉じ込めの外でスキャンし直す");
    w.click("閉じ込めの外でスキャンし直す");
    w.until(tag + ": the rescan outside did not succeed", [m] { return m->scan && m->scan->status == "ok"; },
            kRunWait);
    w.then([&w, m, tag] {
        // The rescan's consent carries over to the run, as the screen says.
        if (!m->run_form.uncontained || !m->run_form.consent)
            w.failures.push_back(tag + ": the run is not set to go outside with consent");
    });
}

// The verdict counts the result screen shows, read from the badges it drew
// ("count:不合格 1"), by verdict key.
std::map<std::string, std::int64_t> shown_counts(const Walk& w) {
    static const std::pair<const char*, const char*> kWords[] = {
        {"合格", "pass"}, {"不合格", "fail"}, {"落ちた・固まった", "crashed"},
        {"警告", "warn"}, {"参考", "reference"}, {"未実施", "not_run"}};
    std::map<std::string, std::int64_t> counts;
    for (const auto& r : w.rects) {
        if (!r.id.starts_with("count:")) continue;
        const std::string label = r.id.substr(6);
        const auto space = label.rfind(' ');
        if (space == std::string::npos) continue;
        for (const auto& [word, key] : kWords)
            if (label.substr(0, space) == word) counts[key] = std::stoll(label.substr(space + 1));
    }
    return counts;
}

// What the result screen shows of the run now open: its counts, its exit
// code and whether its result step carries the failure mark.
struct Shown {
    std::map<std::string, std::int64_t> counts;
    std::int64_t exit_code = -1;
    std::int32_t result_step = -1;
};

Shown shown_run(const Walk& w, ui::Model* m) {
    Shown s;
    s.counts = shown_counts(w);
    s.exit_code = m->document->document.exit_code;
    s.result_step = ui::document_pipeline(m->document->document)[4].state;
    return s;
}

// The counts of `quarnel-cli history` for each shown run must be the
// screen's, and so must the exit code; a failed run's result step has the
// failure mark and a stopped run's never a tick.
void compare_with_history(Walk& w, const std::string& data, const std::map<std::string, Shown>& shown) {
    const cli::Outcome listed = cli::run_cli({"history", "--json", "--data-dir", data}, "walk-history");
    const auto doc = json::parse(listed.out);
    if (!doc || !doc->is_object()) {
        w.failures.push_back("quarnel-cli history gave no list: " + listed.err);
        return;
    }
    for (const auto& [id, s] : shown) {
        const json::Json* found = nullptr;
        for (const auto& run : (*doc)["runs"])
            if (run.value("id", std::string()) == id) found = &run;
        if (!found) {
            w.failures.push_back("quarnel-cli history does not list " + id);
            continue;
        }
        for (const char* key : {"pass", "fail", "crashed", "warn", "not_run"}) {
            const std::int64_t listed_count = (*found)["counts"].value(key, std::int64_t{-1});
            const auto on_screen = s.counts.find(key);
            if (on_screen == s.counts.end() || on_screen->second != listed_count)
                w.failures.push_back(id + ": the screen shows " + key + " " +
                                     (on_screen == s.counts.end() ? std::string("nothing")
                                                                  : std::to_string(on_screen->second)) +
                                     ", quarnel-cli history " + std::to_string(listed_count));
        }
        if ((*found).value("exit_code", std::int64_t{-1}) != s.exit_code)
            w.failures.push_back(id + ": exit code " + std::to_string(s.exit_code) + " on the screen, " +
                                 std::to_string((*found).value("exit_code", std::int64_t{-1})) + " in the history");
        const bool failed = (*found)["counts"].value("fail", 0) + (*found)["counts"].value("crashed", 0) > 0;
        if (failed && s.result_step != ui::widgets::pipeline_failed)
            w.failures.push_back(id + ": a failed run's result step has no failure mark");
        if ((*found).value("cancelled", false) && s.result_step == ui::widgets::pipeline_done)
            w.failures.push_back(id + ": a stopped run's result step has the tick");
    }
}

}  // namespace

TEST(Walk, UserDrivesTheProgramThroughARealRunStopHistoryAndEvidence) {
    const std::string data = test_tmp("walk");
    {
        platform::RemovalCounts counts;
        std::string error;
        platform::remove_directory_tree(data, counts, error);
        ASSERT_TRUE(platform::create_directories(data, error)) << error;
    }
    // A run stored by the command line into the same data folder: the editor
    // test, whose screenshot is the evidence looked at below.
    const cli::Outcome stored = cli::run_cli({"run", kGain, "--only", "ui.open-once", "--no-container", "--yes", "--json",
                                              "--data-dir", data},
                                             "walk-stored");
    const auto stored_doc = json::parse(stored.out);
    ASSERT_TRUE(stored_doc && stored_doc->is_object()) << stored.err;
    const std::string cli_run = (*stored_doc)["run"]["id"].get<std::string>();
    std::size_t stored_images = 0;
    for (const auto& t : (*stored_doc)["tests"])
        for (const auto& e : t.value("evidence", json::Json::array()))
            stored_images += e.value("file", std::string()).ends_with(".png");

    // A folder of two bundles: a rebuilt QuarnelGain (its module differs by
    // one byte at the end, so its hash differs: the walk's first runs are of
    // its previous build) and another plug-in.
    const std::string rebuilt = data + "-rebuilt\\QuarnelGain.vst3";
    {
        std::error_code failed;
        std::filesystem::remove_all(data + "-rebuilt", failed);
        std::filesystem::create_directories(data + "-rebuilt", failed);
        std::filesystem::copy(kGain, rebuilt, std::filesystem::copy_options::recursive, failed);
        ASSERT_FALSE(failed) << failed.message();
        std::ofstream module(rebuilt + "\\Contents\\x86_64-win\\QuarnelGain.vst3", std::ios::binary | std::ios::app);
        module.put('\0');
        ASSERT_TRUE(module.good());
        std::filesystem::copy(std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelSlowInit.vst3",
                              data + "-rebuilt\\QuarnelSlowInit.vst3", std::filesystem::copy_options::recursive, failed);
        ASSERT_FALSE(failed) << failed.message();
    }

    Walk w;
    ui::Model* m = &w.model();
    std::string stopped_run, finished_run, failed_run;
    std::map<std::string, Shown> shown;

    // Home with the stored run in the recent list; the automatic setup offer
    // of a first start is put off with Escape.
    w.until("no setup answer", [m] { return m->setup.has_value(); });
    w.wait(3);
    w.then([&w, m] {
        if (!m->dialogs.empty()) {
            w.shot("setup-offer");
            press_key(w.window(), VK_ESCAPE);
        }
    });
    w.until("the setup offer stayed", [m] { return m->dialogs.empty(); });
    w.until("the stored run is not in the recent list", [m] { return !m->recent.empty(); });
    w.check("walk-home", "drop");

    take_in(w, "walk-plan", kGain);
    w.until("no estimate", [m] { return m->estimate && m->estimate->tests > 1; }, kRunWait);
    w.reach("詳しい設定（閉じ込め）");
    w.check("walk-plan", "estimate-ready");

    // A standard run, stopped through the dialog once a test has finished:
    // Escape keeps it going, "止める" ends it.
    w.reach("テストを始める");
    w.click("テストを始める");
    w.until("the run did not start", [m] { return m->run && m->run->running; }, kRunWait);
    w.until("no test finished", [m] { return m->run && !m->run->finished.empty(); }, kRunWait);
    w.check("walk-running", "■ 止める");
    w.click("■ 止める");
    w.until("no stop dialog", [m] { return !m->dialogs.empty(); });
    w.check("walk-stop-dialog", "dialog-title");
    w.then([&w] { press_key(w.window(), VK_ESCAPE); });
    w.until("Escape left the stop dialog open", [m] { return m->dialogs.empty(); });
    w.wait(10);
    w.then([&w, m] {
        if (!m->run || !m->run->running || m->run->cancelling) w.failures.push_back("Escape stopped the run");
    });
    // The running screen grows as tests finish, so a click can land where
    // the button was a frame earlier.
    w.click_until("■ 止める", "no stop dialog the second time", [m] { return !m->dialogs.empty(); });
    w.until("the stop dialog has no stop button", [&w] { return w.rect("止める") != nullptr; });
    w.click("止める");
    w.until("the stopped run was not shown",
            [m] { return m->screen == ui::ModelScreen::result && m->document && !m->run; }, kRunWait);
    w.check("walk-result-stopped", "result-ready");
    w.then([&w, m, &stopped_run, &shown] {
        stopped_run = m->document->run_id;
        const ui::DocumentTally tally = ui::tally_document(m->document->document);
        if (tally.cancelled < 1) w.failures.push_back("the stopped run has no cancelled tests");
        if (tally.pass + tally.fail + tally.warn + tally.reference < 1)
            w.failures.push_back("the stopped run kept no finished test");
        if (!w.rect("counts")) w.failures.push_back("no count bar on the stopped run");
        shown[stopped_run] = shown_run(w, m);
    });

    // Its sheet tab on the real document: the "not run" chip, a filter typed,
    // the first row's detail opened.
    w.reach("– 未実施");
    w.click("– 未実施");
    w.until("the chip did not take", [m] { return m->document->verdict_filter == "not_run"; });
    w.reach("##sheet-filter");
    w.click("##sheet-filter");
    w.wait(3);
    w.then([&w] { type_text(w.window(), L"safe"); });
    w.until("the filter text did not arrive", [m] { return m->document->sheet_filter == "safe"; });
    w.reach("row:first");
    w.click("row:first");
    w.until("the row's detail did not open", [&w, m] { return !m->document->open_details.empty() && w.rect("detail-open"); });
    w.reach("detail-open");
    w.check("walk-result-sheet", "detail-open");

    // A short run of the rebuilt bundle to its end, chosen from a folder of
    // two bundles, with the filter typed into the plan.
    take_in(w, "walk-plan-again", data + "-rebuilt", "QuarnelGain.vst3（バンドル）");
    w.reach("##only");
    w.click("##only");
    w.wait(3);
    // An id of the wrong form is the estimate's red error, and the start
    // stays shut.
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.then([&w] { type_text(w.window(), L"LOAD-01/2"); });
    w.until("no error for an id of the wrong form", [m] {
        return m->run_form.only == "LOAD-01/2" && m->estimate && m->estimate->errors.size() == 1 &&
               m->estimate->errors[0].find("LOAD-01/2") != std::string::npos;
    });
    w.check("walk-plan-bad-filter", "##only");
    w.reach("テストを始める");
    w.click("テストを始める");
    w.wait(30);
    w.then([&w, m] {
        if (m->run) w.failures.push_back("a run started from a filter of the wrong form");
    });
    w.reach("##only");
    w.click("##only");
    w.wait(3);
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.then([&w] { type_text(w.window(), L"load.speed"); });
    w.until("the filter did not narrow the estimate",
            [m] { return m->run_form.only == "load.speed" && m->estimate && m->estimate->tests == 1; }, kRunWait);
    w.reach("テストを始める");
    w.click("テストを始める");
    w.until("the finished run was not shown", [m, &stopped_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id != stopped_run && !m->run;
    }, kRunWait);
    w.check("walk-result-finished", "row:first");
    w.then([&w, m, &finished_run, &shown] {
        finished_run = m->document->run_id;
        const ui::DocumentTally tally = ui::tally_document(m->document->document);
        if (tally.pass + tally.fail + tally.warn + tally.reference + tally.not_run != 1 || tally.cancelled != 0)
            w.failures.push_back("the finished run is not the one test it was narrowed to");
        shown[finished_run] = shown_run(w, m);
    });

    // Its comparison with the earlier runs of the same plug-in.
    w.click("tab:compare");
    w.until("the compare tab was not chosen", [m] { return m->document->tab == "compare"; });
    w.wait(6);
    w.then([&w, m] {
        w.shot("walk-result-compare");
        const ui::Value& comparison = m->document->document.comparison;
        if (ui::member_string(comparison, "status") != "compared")
            w.failures.push_back("the rebuilt bundle's run was not compared with the earlier build: " +
                                 comparison.dump());
    });

    // A run of the other bundle, which has no moduleinfo.json: its only
    // failure may be the scan's sheet item LOAD-12, and the screen must say
    // 不合格 as the exit code and the history do.
    take_in(w, "walk-plan-failing", data + "-rebuilt", "QuarnelSlowInit.vst3（バンドル）");
    w.reach("##only");
    w.click("##only");
    w.wait(3);
    w.then([&w] { press_ctrl_key(w.window(), 'A'); });
    w.then([&w] { type_text(w.window(), L"load.speed"); });
    w.until("the filter did not narrow the failing run",
            [m] { return m->run_form.only == "load.speed" && m->estimate && m->estimate->tests == 1; }, kRunWait);
    w.reach("テストを始める");
    w.click("テストを始める");
    w.until("the failing run was not shown", [m, &stopped_run, &finished_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id != stopped_run &&
               m->document->run_id != finished_run && !m->run;
    }, kRunWait);
    w.check("walk-result-failing", "counts");
    w.then([&w, m, &failed_run, &shown] {
        failed_run = m->document->run_id;
        shown[failed_run] = shown_run(w, m);
        if (shown[failed_run].exit_code != 1)
            w.failures.push_back("the run of the bundle without moduleinfo.json did not fail: exit code " +
                                 std::to_string(shown[failed_run].exit_code));
    });

    // A failed, a stopped and a clean run: the screen's counts are those of
    // quarnel-cli history.
    w.then([&w, &data, &shown] { compare_with_history(w, data, shown); });

    // The stopped run on the home screen and in the side bar: stopped, never
    // the pass mark.
    w.click("ホーム");
    w.until("no stopped run in the recent list", [&w, m, &stopped_run] {
        return m->screen == ui::ModelScreen::home && w.rect("mark:" + stopped_run + ":途中で止めた");
    });
    w.check("walk-home-recent", "drop");
    w.then([&w, m, &stopped_run] {
        if (w.rect("mark:" + stopped_run + ":不合格なし"))
            w.failures.push_back("the stopped run has the pass mark on the home screen");
        for (const auto& run : m->recent)
            if (run.id == stopped_run && ui::run_counts_text(run).find("不合格なし") != std::string::npos)
                w.failures.push_back("the side bar says 不合格なし for the stopped run");
    });

    // The history holds the four runs; two ticks compare them.
    w.click("履歴");
    w.until("the history did not load",
            [m] { return m->history && m->history->loaded && m->history->runs.size() == 4; }, kRunWait);
    // The failing bundle's runs come first; the gain's group is chosen.
    w.then([&w, m, &cli_run] {
        for (const auto& run : m->history->runs)
            if (run.value("id", std::string()) == cli_run) w.click_now("plugin:" + run.value("plugin", std::string()));
    });
    w.until("the gain's runs were not chosen", [&w, &cli_run] { return w.rect("##select:" + cli_run) != nullptr; });
    w.check("walk-history", "h2:runs");
    w.then([&w, m] {
        for (const auto& run : m->history->runs)
            if (run.value("isolation", std::string()) != "uncontained")
                w.failures.push_back("a run outside with consent is listed as " + run.value("isolation", std::string()));
    });
    w.click_later([&] { return "##select:" + cli_run; });
    w.click_later([&] { return "##select:" + finished_run; });
    w.until("the two ticks did not take", [m] { return m->history->selected.size() == 2; });
    w.click("2 つを比べる");
    w.until("no comparison", [&w] { return w.rect("comparison-ready") != nullptr; }, kRunWait);
    w.reach("comparison-ready");
    w.check("walk-history-compare", "comparison-ready");

    // The stored run opened from the history: its evidence tab, the
    // thumbnail of the editor screenshot and the viewer.
    w.reach_later([&] { return "##select:" + cli_run; });
    w.then([&w, &cli_run] {
        const ui::ItemRect* tick = w.rect("##select:" + cli_run);
        const ui::ItemRect* open = nullptr;
        for (const auto& r : w.rects)
            if (r.id == "開く" && tick &&
                (!open || std::abs(r.y - tick->y) < std::abs(open->y - tick->y)))
                open = &r;
        if (open) send_click(w.window(), static_cast<int>(open->x + open->w / 2), static_cast<int>(open->y + open->h / 2));
        else w.failures.push_back("no open button on the stored run's row");
    });
    w.until("the stored run did not open", [m, &cli_run] {
        return m->screen == ui::ModelScreen::result && m->document && m->document->run_id == cli_run;
    }, kRunWait);
    w.check("walk-result-stored", "result-ready");
    w.click("tab:evidence");
    w.until("the evidence tab was not chosen", [m] { return m->document->tab == "evidence"; });
    w.until("no thumbnail", [&w] { return w.rect("thumb:first") != nullptr; });
    w.until("the screenshot was not read", [m] {
        for (const auto& [key, image] : m->images)
            if (!image.pending && !image.bytes.empty()) return true;
        return false;
    }, kRunWait);
    w.reach("thumb:first");
    w.check("walk-evidence", "thumb:first");
    w.click("thumb:first");
    w.until("the viewer did not open", [&w] { return w.rect("viewer-image") != nullptr; });
    w.wait(6);
    w.then([&w] {
        w.shot("walk-viewer");
        if (const ui::ItemRect* image = w.rect("viewer-image")) {
            const Shot shot = take_shot(*w.host);
            if (!shot.varied(static_cast<int>(image->x), static_cast<int>(image->y), static_cast<int>(image->w),
                             static_cast<int>(image->h)))
                w.failures.push_back("the viewer's image is blank");
        }
    });
    w.then([&w] { press_key(w.window(), VK_ESCAPE); });
    w.until("Escape left the viewer open", [m] { return !m->image_viewer; });

    // The stopped run deleted from the history through its dialog.
    w.click("履歴");
    w.until("the history did not come back", [&w, m, &stopped_run] {
        return m->screen == ui::ModelScreen::history && m->history && m->history->loaded &&
               w.rect("##select:" + stopped_run);
    }, kRunWait);
    // The history keeps the two ticks of the comparison: they are taken off
    // and the stopped run ticked alone.
    w.reach_later([&] { return "##select:" + stopped_run; });
    w.click_later([&] { return "##select:" + cli_run; });
    w.wait(3);
    w.click_later([&] { return "##select:" + finished_run; });
    w.wait(3);
    w.click_later([&] { return "##select:" + stopped_run; });
    w.until("the ticks did not change", [m, &stopped_run] {
        return m->history->selected.size() == 1 && m->history->selected.count(stopped_run) == 1;
    });
    w.reach("消す…");
    w.click("消す…");
    w.until("no delete dialog", [&w, m] { return !m->dialogs.empty() && w.rect("消す（1 件）"); });
    w.check("walk-delete-dialog", "dialog-title");
    w.click("消す（1 件）");
    w.until("the stopped run was not deleted", [m, &stopped_run] {
        if (!m->history || !m->history->loaded || !m->history->runs.is_array() || m->history->runs.size() != 3)
            return false;
        for (const auto& run : m->history->runs)
            if (run.value("id", std::string()) == stopped_run) return false;
        return true;
    }, kRunWait);
    w.check("walk-history-deleted", "h2:runs");

    std::vector<std::string> opened;
    {
        App app(AppPaths{data, {}}, std::move(w.owned));
        app.set_shell_open([&opened](std::string_view verb, std::string_view target) {
            opened.push_back(std::string(verb) + " " + std::string(target));
            return std::intptr_t{42};
        });
        std::string error;
        ASSERT_TRUE(app.start(error)) << error;
        w.host->run();
        EXPECT_FALSE(app.running());
    }
    EXPECT_TRUE(w.failures.empty()) << w.failure_text();
    EXPECT_GE(stored_images, 1u) << "the stored editor run took no screenshot";
    EXPECT_TRUE(opened.empty());
}
