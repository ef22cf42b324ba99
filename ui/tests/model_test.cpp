#include <gtest/gtest.h>

#include <random>

#include "ui/flow/flow.h"
#include "ui/model.h"
#include "ui/shell/shell.h"
#include "ui/settings/profile_edit.h"
#include "ui/view/export_notices.h"
#include "ui/view/run_groups.h"
#include "ui/view/run_request_fields.h"
#include "ui/view/run_texts.h"

using namespace quarnel::ui;
using quarnel::json::Json;

namespace {

std::string msg(const std::string& type, const std::string& payload) {
    return "{\"type\":\"" + type + "\",\"payload\":" + payload + "}";
}

std::vector<std::string> types(const std::vector<std::pair<std::string, std::string>>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.first);
    return out;
}

const std::string kIntake = R"({"input":"C:\\p\\Gain.vst3","name":"Gain","shape":"bundle","accepted":true,"results":[]})";
const std::string kScanOk = R"({"status":"ok","classes":[{"cid":"A","name":"Gain","audio":true,"parameters":2}]})";

}  // namespace

TEST(Model, NewModelAndNavigation) {
    Model m;
    EXPECT_EQ(m.screen, ModelScreen::home);
    EXPECT_FALSE(m.nav_collapsed);
    EXPECT_EQ(m.help_tab, "usage");
    EXPECT_EQ(m.run_form.preset, "standard");
    EXPECT_EQ(m.run_form.strictness, "normal");
    EXPECT_EQ(m.run_form.plugin_kind, "auto");

    m.notice = Notice{2, "x"};
    m.go_to(ModelScreen::plan);  // no intake yet
    EXPECT_EQ(m.screen, ModelScreen::home);
    EXPECT_FALSE(m.notice);

    m.go_to(ModelScreen::settings);
    EXPECT_EQ(types(m.take_requests()), (std::vector<std::string>{"settings_get", "usage", "setup_status"}));
    m.go_to(ModelScreen::help);
    EXPECT_EQ(types(m.take_requests()), (std::vector<std::string>{"licenses"}));
    m.licenses.received = true;
    m.go_to(ModelScreen::help);
    EXPECT_TRUE(m.take_requests().empty());

    ASSERT_TRUE(apply_message(m, msg("intake", kIntake)));
    m.notice = Notice{2, "kept"};
    m.go_to(ModelScreen::plan);
    EXPECT_EQ(m.screen, ModelScreen::plan);
    ASSERT_TRUE(m.notice);  // the plan granted as asked keeps the notice

    ASSERT_TRUE(apply_message(m, msg("run_started", R"({"message":"C:\\p\\Gain.vst3"})")));
    m.notice = Notice{2, "x"};
    m.go_to(ModelScreen::plan);
    EXPECT_EQ(m.screen, ModelScreen::running);
    EXPECT_FALSE(m.notice);
}

TEST(Model, EstimateTimerDebouncesAndChecksTheFilter) {
    Model m;
    apply_message(m, msg("intake", kIntake));
    m.now_ms = 1000;
    apply_message(m, msg("scan", kScanOk));
    for (std::uint64_t t : {1040, 1080}) {  // three changes within 100 ms
        m.now_ms = t;
        m.schedule_estimate();
    }
    m.now_ms = 1229;
    EXPECT_TRUE(m.take_requests().empty());
    m.now_ms = 1230;
    auto r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, "estimate");
    EXPECT_EQ(r[0].second,
              R"({"preset":"standard","strictness":"normal","plugin_kind":"auto","only":[],"class_id":"","no_editor":false,)"
              R"("profile_path":"","older_path":"","uncontained":false,"consent":false})");
    EXPECT_TRUE(m.take_requests().empty());

    m.run_form.only = "LOAD-01 a/b 日本";
    m.schedule_estimate();
    m.now_ms += 150;
    EXPECT_TRUE(m.take_requests().empty());
    ASSERT_TRUE(m.estimate);
    EXPECT_EQ(m.estimate->errors, (std::vector<std::string>{"テストを絞る: ID の形でないもの（a/b、日本）"}));
    EXPECT_EQ(m.estimate->tests, 0);

    // A timer that fires after the scan went away sends nothing, even later.
    m.schedule_estimate();
    m.scan.reset();
    m.now_ms += 150;
    EXPECT_TRUE(m.take_requests().empty());
    m.scan = ScanView{"ok", {}, {}, true, {}};
    m.now_ms += 1000;
    EXPECT_TRUE(m.take_requests().empty());
}

TEST(Model, SearchOnResultOrHistory) {
    Model m;
    m.document = RunDocument{};
    m.document->tab = "evidence";
    m.screen = ModelScreen::result;
    m.search = "LOAD";
    m.apply_search();
    EXPECT_EQ(m.document->tab, "sheet");
    EXPECT_EQ(m.document->sheet_filter, "LOAD");
    EXPECT_TRUE(m.take_requests().empty());

    m.screen = ModelScreen::home;
    m.now_ms = 10;
    m.apply_search();
    m.now_ms = 259;
    EXPECT_TRUE(m.take_requests().empty());
    m.now_ms = 260;
    auto r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, "history");
    EXPECT_EQ(r[0].second, R"({"filter":"LOAD"})");
    EXPECT_EQ(m.screen, ModelScreen::history);

    // A comparison of the runs listed before the search leaves with them,
    // and its answer arriving late does not bring it back.
    ASSERT_TRUE(apply_message(m, msg("history", R"({"runs":[
        {"id":"r2","plugin":"A","vendor":"V","started_at":"2025-01-02T00:00:00"},
        {"id":"r1","plugin":"A","vendor":"V","started_at":"2025-01-01T00:00:00"}]})")));
    m.history->selected = {"r1", "r2"};
    m.request_comparison();
    ASSERT_TRUE(apply_message(m, msg("comparison", R"({"baseline":"r1","current":"r2","error":"","result":null})")));
    ASSERT_TRUE(m.history->comparison);
    m.request_comparison();
    m.take_requests();
    m.search = "SAFE-01";
    m.apply_search();
    m.now_ms += 250;
    r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, R"({"filter":"SAFE-01"})");
    EXPECT_FALSE(m.history->comparison);
    EXPECT_FALSE(m.history->comparing);
    ASSERT_TRUE(apply_message(m, msg("comparison", R"({"baseline":"r1","current":"r2","error":"","result":null})")));
    EXPECT_FALSE(m.history->comparison);
}

TEST(Model, ComparisonTrendAndDeleteDialogUseTheHistoryOrder) {
    Model m;
    m.screen = ModelScreen::history;
    ASSERT_TRUE(apply_message(m, msg("history", R"({"runs":[
        {"id":"r3","plugin":"A","vendor":"V","started_at":"2025-01-03T00:00:00"},
        {"id":"r2","plugin":"B","vendor":"V","started_at":"2025-01-02T00:00:00"},
        {"id":"r1","plugin":"A","vendor":"V","started_at":"2025-01-01T00:00:00"}]})")));
    auto r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);  // the trend of the first group
    EXPECT_EQ(r[0].second, R"({"run_ids":["r1","r3"]})");

    m.history->selected = {"r1", "r3"};
    m.request_comparison();
    r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, R"({"run_id":"r1","current":"r3"})");
    EXPECT_TRUE(m.history->comparing);

    m.history->selected = {"r1"};
    m.request_comparison();
    m.history->selected = {"r1", "gone"};
    m.request_comparison();
    EXPECT_TRUE(m.take_requests().empty());

    m.history->selected = {"r1", "r3", "gone"};
    m.open_delete_dialog();
    ASSERT_EQ(m.dialogs.size(), 1u);
    EXPECT_EQ(m.dialogs[0].run_ids, (std::vector<std::string>{"r3", "r1"}));

    // A new listing drops ids no longer listed.
    apply_message(m, msg("history", R"({"runs":[{"id":"r3","plugin":"A","vendor":"V"}]})"));
    EXPECT_EQ(m.history->selected, (std::set<std::string>{"r3"}));
}

TEST(Model, ImagesAndViewer) {
    Model m;
    m.request_evidence_image("r", "evidence/a.png");
    m.request_evidence_image("r", "evidence/a.png");
    EXPECT_EQ(m.take_requests().size(), 1u);
    apply_message(m, msg("evidence_image", R"({"run_id":"r","file":"evidence/a.png","data_url":"data:image/jpeg;base64,AAAA"})"));
    EXPECT_EQ(m.images["r|evidence/a.png"].error, "読めない");
    EXPECT_FALSE(m.images["r|evidence/a.png"].pending);
    m.request_evidence_image("r", "evidence/a.png");  // a failed image is not asked for again
    EXPECT_TRUE(m.take_requests().empty());
    apply_message(m, msg("evidence_image", R"({"run_id":"r","file":"evidence/b.png","data_url":"data:image/png;base64,aGk="})"));
    EXPECT_EQ(m.images["r|evidence/b.png"].bytes, "hi");

    m.open_image_viewer("r", {}, 0);
    EXPECT_FALSE(m.image_viewer);
    m.open_image_viewer("r", {{"a", "A"}, {"b", "B"}, {"c", "C"}}, 7);
    EXPECT_EQ(m.image_viewer->index, 2u);
    EXPECT_FALSE(m.step_image(+1));
    EXPECT_TRUE(m.step_image(-5));
    EXPECT_EQ(m.image_viewer->index, 0u);

    EXPECT_FLOAT_EQ(fit_scale(2000, 1000, 1000, 1000), 0.5f);
    EXPECT_FLOAT_EQ(fit_scale(100, 100, 1000, 1000), 1.0f);
    EXPECT_FLOAT_EQ(fit_scale(100, 100, 0, 1000), 1.0f);
}

TEST(Model, RunFlow) {
    Model m;
    apply_message(m, msg("intake", kIntake));
    m.run_form.uncontained = true;
    m.run_form.consent = true;
    m.now_ms = 5000;
    apply_message(m, msg("run_started", R"({"message":"C:\\p\\Gain.vst3"})"));
    ASSERT_TRUE(m.run);
    EXPECT_FALSE(m.run->contained);
    EXPECT_EQ(m.run->started_ms, 5000u);
    EXPECT_FALSE(m.run_form.uncontained || m.run_form.consent);
    EXPECT_EQ(m.screen, ModelScreen::running);

    apply_message(m, msg("run_plan", R"({"tests":[{"index":0,"id":"a"},{"index":1,"id":"b","verdict":"not_run"},{"index":2,"id":"c"}]})"));
    EXPECT_EQ(m.run->finished, (std::vector<std::int64_t>{1}));
    apply_message(m, msg("run_test", R"({"state":"started","session":1,"test":{"index":2}})"));
    EXPECT_EQ(m.run->current, 2);
    apply_message(m, msg("run_test", R"({"state":"finished","session":1,"test":{"index":2,"id":"c","verdict":"fail"}})"));
    apply_message(m, msg("run_test", R"({"state":"finished","session":1,"test":{"index":2,"id":"c","verdict":"fail"}})"));
    EXPECT_FALSE(m.run->current);
    EXPECT_EQ(m.run->finished, (std::vector<std::int64_t>{1, 2}));
    apply_message(m, msg("run_test", R"({"state":"finished","test":{"index":-3}})"));
    EXPECT_EQ(m.run->finished.back(), -3);  // no row updated, index still noted

    m.open_stop_dialog(dialog_stop_run);
    m.open_stop_dialog(dialog_stop_run);
    apply_message(m, msg("close_requested", "{}"));
    ASSERT_EQ(m.dialogs.size(), 2u);
    EXPECT_EQ(m.dialogs[1].kind, dialog_stop_and_close);
    EXPECT_NE(m.dialogs[0].message.find("（3 件）は判定して保存し、残りの 0 件"), std::string::npos);

    apply_message(m, msg("cancelling", "{}"));
    m.close_dialogs({dialog_stop_run});
    m.open_stop_dialog(dialog_stop_run);
    EXPECT_EQ(m.dialogs.size(), 1u);

    apply_message(m, msg("run_watch", R"({"session":1,"processes":2})"));
    EXPECT_TRUE(m.run->has_watch);
    apply_message(m, msg("run_finished", R"({"run_id":"x","exit_code":1,"counts":{"fail":1}})"));
    EXPECT_FALSE(m.run->running);
    EXPECT_TRUE(m.dialogs.empty());
    EXPECT_TRUE(m.run->outcome->contained);
    EXPECT_EQ(m.run->outcome->counts.size(), 7u);
    EXPECT_EQ(m.run->finished, (std::vector<std::int64_t>{1, 2}));  // rebuilt from the rows
    apply_message(m, msg("run_watch", R"({"processes":9})"));
    EXPECT_EQ(m.run->processes, 2);
    apply_message(m, msg("run_stage", R"({"stage":"save","state":"finished"})"));
    EXPECT_EQ(m.run->stages["save"], "finished");

    // A finished run is shown until a stored run is opened.
    apply_message(m, msg("run_view", R"({"run_id":"x","document":{"schema":"quarnel.run/1"},"work_folder":true})"));
    EXPECT_FALSE(m.run);
    EXPECT_EQ(m.screen, ModelScreen::result);
    m.document->tab = "criteria";
    apply_message(m, msg("run_view", R"({"run_id":"x","document":{}})"));
    EXPECT_EQ(m.document->tab, "criteria");
    apply_message(m, msg("run_view", R"({"run_id":"y","document":{}})"));
    EXPECT_EQ(m.document->tab, "sheet");
}

TEST(Model, StopDialogCountsFollowTheRun) {
    Model m;
    apply_message(m, msg("intake", kIntake));
    apply_message(m, msg("run_started", R"({"message":"Gain"})"));
    apply_message(m, msg("run_plan", R"({"tests":[{"index":0,"id":"a"},{"index":1,"id":"b"},{"index":2,"id":"c"}]})"));
    apply_message(m, msg("run_test", R"({"state":"finished","test":{"index":0,"id":"a","verdict":"pass"}})"));
    m.open_stop_dialog(dialog_stop_run);
    ASSERT_EQ(m.dialogs.size(), 1u);
    EXPECT_NE(m.dialogs[0].message.find("（1 件）は判定して保存し、残りの 2 件"), std::string::npos);
    // Tests that finish while the dialog is open move its numbers.
    apply_message(m, msg("run_test", R"({"state":"finished","test":{"index":1,"id":"b","verdict":"fail"}})"));
    EXPECT_EQ(m.dialogs[0].message, stop_confirm_text(*m.run));
    EXPECT_NE(m.dialogs[0].message.find("（2 件）は判定して保存し、残りの 1 件"), std::string::npos);
}

// A stop dialog still open when the run ends goes with it, and the finished
// view and the run's stored result say that the run ended before the stop
// was asked; a stop that was asked, or no dialog, says nothing of the kind.
TEST(Model, AStopDialogLeftOpenWhileTheRunEndsLeavesAWordThatItEndedFirst) {
    struct Case {
        const char* name;
        int dialog;  // the kind left open, 0 for none
        bool asked;  // the stop was asked ("cancelling") before the end
        const char* finished;
        std::string word;
    };
    const std::string stop = "止める前に、実行が終わりました（止めてはいません）。";
    const std::string close = "止めて閉じる前に、実行が終わりました（止めてはいません）。ウィンドウは、開いたままです。";
    const Case cases[] = {
        {"stop dialog open", dialog_stop_run, false, R"({"run_id":"r1","exit_code":0})", stop},
        {"close dialog open", dialog_stop_and_close, false, R"({"run_id":"r1","exit_code":0})", close},
        {"no dialog", 0, false, R"({"run_id":"r1","exit_code":0})", ""},
        {"stop asked", dialog_stop_and_close, true, R"({"run_id":"r1","exit_code":0,"cancelled":true})", ""},
        {"stopped run", dialog_stop_run, false, R"({"run_id":"r1","exit_code":0,"cancelled":true})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model m;
        apply_message(m, msg("intake", kIntake));
        apply_message(m, msg("run_started", R"({"message":"Gain"})"));
        apply_message(m, msg("run_plan", R"({"tests":[{"index":0,"id":"a"}]})"));
        if (c.dialog) m.open_stop_dialog(c.dialog);
        if (c.asked) apply_message(m, msg("cancelling", "{}"));
        apply_message(m, msg("run_finished", c.finished));
        EXPECT_TRUE(m.dialogs.empty());
        EXPECT_EQ(m.notice ? m.notice->text : "", c.word);
        // The run's stored result, shown next, keeps the word; another run's
        // does not.
        apply_message(m, msg("run_view", R"({"run_id":"r1","document":{}})"));
        EXPECT_EQ(m.screen, ModelScreen::result);
        EXPECT_EQ(m.notice ? m.notice->text : "", c.word);
        apply_message(m, msg("run_view", R"({"run_id":"r0","document":{}})"));
        EXPECT_FALSE(m.notice);
    }
}

// The tests the plan will not run for their own reason are among those left,
// with that reason: the dialog promises the stop's reason to the others only.
TEST(Model, StopDialogTellsTheStopsTestsFromThoseWithTheirOwnReason) {
    struct Case {
        const char* plan;      // the tests' "will_not_run", by position
        const char* finished;  // the positions finished, as digits
        std::string left;      // what the message says of the tests left
    };
    const Case cases[] = {
        {"0000", "0", "残りの 3 件は「未実施（使う人が止めた）」になります。"},
        {"0011", "0", "残りの 3 件のうち、1 件は「未実施（使う人が止めた）」、2 件はそれぞれの理由で「未実施」になります。"},
        // A test the plan marked, once judged, is no longer left.
        {"0101", "01", "残りの 2 件のうち、1 件は「未実施（使う人が止めた）」、1 件はそれぞれの理由で「未実施」になります。"},
        {"0011", "0123", "残りの 0 件は「未実施（使う人が止めた）」になります。"},
    };
    for (const Case& c : cases) {
        Model m;
        apply_message(m, msg("intake", kIntake));
        apply_message(m, msg("run_started", R"({"message":"Gain"})"));
        std::string tests;
        for (int i = 0; c.plan[i]; ++i)
            tests += std::string(i ? "," : "") + R"({"index":)" + std::to_string(i) + R"(,"will_not_run":)" +
                     (c.plan[i] == '1' ? "true" : "false") + "}";
        apply_message(m, msg("run_plan", R"({"tests":[)" + tests + "]}"));
        for (int i = 0; c.finished[i]; ++i)
            apply_message(m, msg("run_test", std::string(R"({"state":"finished","test":{"index":)") + c.finished[i] +
                                                 R"(,"verdict":"not_run","code":"no_desktop"}})"));
        m.open_stop_dialog(dialog_stop_run);
        ASSERT_EQ(m.dialogs.size(), 1u) << c.plan;
        EXPECT_EQ(m.dialogs[0].message, "動いている実行役を止めます。ここまでの結果（" +
                                            std::to_string(std::string(c.finished).size()) + " 件）は判定して保存し、" +
                                            c.left)
            << c.plan << " " << c.finished;
    }
}

TEST(Model, IntakeAppliesRerunAndDefaultProfile) {
    Model m;
    apply_message(m, msg("settings", R"({"settings":{"profiles":["C:\\p\\strict.json"],"default_profile":"C:\\p\\strict.json"}})"));
    apply_message(m, msg("rerun", R"({"input":"C:\\p\\Gain.vst3","preset":"quick","strictness":"x","plugin_kind":"","only":["a","b"],"class_id":"C","no_editor":true})"));
    apply_message(m, msg("intake", kIntake));
    EXPECT_EQ(m.run_form.preset, "quick");
    EXPECT_EQ(m.run_form.strictness, "normal");
    EXPECT_EQ(m.run_form.plugin_kind, "auto");
    EXPECT_EQ(m.run_form.only, "a b");
    EXPECT_TRUE(m.run_form.no_editor);
    EXPECT_FALSE(m.rerun);
    ASSERT_TRUE(m.run_form.profile);
    EXPECT_EQ(m.run_form.profile->name, "strict.json");
    auto r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].first, "profile_load");

    apply_message(m, msg("profile", R"({"path":"C:\\p\\strict.json","ok":true,"profile":{"name":"s","strictness":"strict","plugin_kind":"Fx"}})"));
    EXPECT_EQ(m.run_form.strictness, "strict");
    EXPECT_EQ(m.run_form.plugin_kind, "Fx");
    EXPECT_EQ(m.run_form.profile->profile_name, "s");

    apply_message(m, msg("rerun", R"({"input":"C:\\other.vst3","preset":"deep"})"));
    apply_message(m, msg("intake", kIntake));
    EXPECT_EQ(m.run_form.preset, "standard");
    EXPECT_FALSE(m.rerun);
}

// A run made outside with consent is repeated outside for the build the
// consent was given for; another build at the same place is asked again.
TEST(Model, RerunKeepsTheConsentForTheSameBuildOnly) {
    const std::string intake =
        R"({"input":"C:\\p\\Gain.vst3","name":"Gain","shape":"bundle","accepted":true,"results":[],"sha256":"ab12"})";
    const std::string outside_scan = R"({"status":"ok","contained":false,"classes":[]})";
    struct Case {
        const char* name;
        std::string rerun;
        bool outside;
    };
    const Case cases[] = {
        {"same build", R"({"input":"C:\\p\\Gain.vst3","uncontained":true,"sha256":"ab12"})", true},
        {"another build", R"({"input":"C:\\p\\Gain.vst3","uncontained":true,"sha256":"cd34"})", false},
        {"contained run", R"({"input":"C:\\p\\Gain.vst3","uncontained":false,"sha256":"ab12"})", false},
    };
    for (const Case& c : cases) {
        Model m;
        apply_message(m, msg("rerun", c.rerun));
        apply_message(m, msg("intake", intake));
        apply_message(m, msg("scan", outside_scan));
        EXPECT_EQ(m.run_form.uncontained, c.outside) << c.name;
        EXPECT_EQ(m.run_form.consent, c.outside) << c.name;
    }
}

TEST(Model, SettingsProfilesAndSetup) {
    Model m;
    apply_message(m, msg("settings", R"({"settings":{"pluginval":"C:\\pv.exe"},"data_directory":"D"})"));
    EXPECT_EQ(types(m.take_requests()), (std::vector<std::string>{"pluginval_check"}));
    apply_message(m, msg("pluginval_check", R"({"path":"C:\\pv.exe","ok":false})"));
    apply_message(m, msg("settings", R"({"settings":{"pluginval":"C:\\pv.exe"},"data_directory":"D"})"));
    EXPECT_TRUE(m.take_requests().empty());
    apply_message(m, msg("settings", R"({"data_directory":"E"})"));  // no "settings": nothing changes
    EXPECT_EQ(m.settings.data_directory, "D");

    m.profile_pick_for = "settings";
    apply_message(m, msg("picked", R"({"what":"profile","path":"C:\\a.json","name":"a.json"})"));
    auto r = m.take_requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].second, R"({"settings":{"profiles":["C:\\a.json"],"default_profile":"","work_root":"","pluginval":"C:\\pv.exe"}})");
    EXPECT_EQ(r[1].first, "profile_load");
    EXPECT_EQ(m.profile_load_for, "settings");
    EXPECT_TRUE(m.settings.profiles.empty());  // changes only with App's answer

    apply_message(m, msg("profile", R"({"path":"C:\\a.json","ok":false,"errors":[]})"));
    EXPECT_EQ(m.notice->text, "プロファイルを読めません（C:\\a.json）: ");
    apply_message(m, msg("profile", R"({"path":"C:\\a.json","ok":true,"profile":{"name":"a"}})"));
    ASSERT_TRUE(m.profile_edit);
    EXPECT_FALSE(m.profile_edit->has_changes());
    m.profile_edit->edited = object_with_member(m.profile_edit->edited, "name", "b");
    EXPECT_TRUE(m.profile_edit->has_changes());
    m.now_ms = 0;
    m.schedule_profile_check();
    m.now_ms = 250;
    r = m.take_requests();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].second, R"({"profile":{"name":"b"}})");
    apply_message(m, msg("profile_check", R"({"ok":false,"errors":["e1"]})"));
    EXPECT_EQ(m.profile_edit->errors, (std::vector<std::string>{"e1"}));
    apply_message(m, msg("profile_saved", R"({"ok":false,"errors":["x","y"]})"));
    EXPECT_EQ(m.notice->text, "保存できませんでした: x / y");

    apply_message(m, msg("setup", R"({"ask":false,"installed":false})"));
    EXPECT_TRUE(m.setup->distribution_complete) << "absent: nothing said against copying";
    apply_message(m, msg("setup", R"({"ask":false,"distribution_complete":false})"));
    EXPECT_FALSE(m.setup->distribution_complete);
    apply_message(m, msg("setup", R"({"ask":true,"install_dir":"C:\\I"})"));
    ASSERT_EQ(m.dialogs.size(), 1u);
    EXPECT_TRUE(m.dialogs[0].automatic);
    m.dialogs.clear();
    apply_message(m, msg("setup", R"({"ask":true})"));
    EXPECT_TRUE(m.dialogs.empty());  // offered once per process
    apply_message(m, msg("setup_done", R"({"kind":"install","ok":true,"text":"t","status":{"running_from_install":false}})"));
    EXPECT_EQ(m.dialogs[0].title, "インストールしました");
    EXPECT_TRUE(m.dialogs[0].can_open_installed);
}

// "状態を確かめる" answers: the state read again is told beside the button,
// and only for the press (the start-up reading says nothing); never as a
// notice at the top of the page.
TEST(Model, TheSetupCheckAnswers) {
    Model m;
    apply_message(m, msg("setup", R"({"ask":false,"installed":false})"));
    EXPECT_FALSE(m.setup_check_answer);
    m.setup_checking = true;
    apply_message(m, msg("setup", R"({"ask":false,"installed":true})"));
    ASSERT_TRUE(m.setup_check_answer);
    EXPECT_EQ(m.setup_check_answer->text, "インストールの状態を確かめ直しました。");
    EXPECT_FALSE(m.setup_checking);
    EXPECT_FALSE(m.notice);
    m.setup_check_answer.reset();
    m.setup_checking = true;
    apply_message(m, msg("setup", R"({"error":"読めない"})"));
    ASSERT_TRUE(m.setup_check_answer);
    EXPECT_EQ(m.setup_check_answer->text, "インストールの状態を読めませんでした: 読めない");
    EXPECT_EQ(m.setup_check_answer->level, 2);
    EXPECT_FALSE(m.notice);
}

TEST(Model, RecentRunsKeepTheStopAndTheExitCode) {
    Model m;
    apply_message(m, msg("state", R"({"recent":[{"id":"a","counts":{"fail":0},"cancelled":true,"exit_code":2},{"id":"b"}]})"));
    ASSERT_EQ(m.recent.size(), 2u);
    EXPECT_TRUE(m.recent[0].cancelled);
    EXPECT_EQ(m.recent[0].exit_code, 2);
    EXPECT_FALSE(m.recent[1].cancelled);
    EXPECT_EQ(m.recent[1].exit_code, 0);
}

TEST(Model, DeletedSheetPlanAndNotices) {
    Model m;
    m.document = RunDocument{};
    m.document->run_id = "r1";
    m.screen = ModelScreen::result;
    apply_message(m, msg("deleted", R"({"ok":true,"run_ids":["r0","r1","r2"]})"));
    EXPECT_FALSE(m.document);
    EXPECT_EQ(m.screen, ModelScreen::history);
    EXPECT_EQ(m.notice->text, "消しました（3 件）");

    apply_message(m, msg("sheet_plan", R"({"ok":true,"run_id":"r","overwrite":true})"));
    EXPECT_EQ(m.dialogs.back().title, "テストシートに書けません");
    EXPECT_EQ(m.dialogs.back().message, "読めない");
    apply_message(m, msg("sheet_plan", R"({"ok":true,"run_id":"r","overwrite":true,"plan":{}})"));
    apply_message(m, msg("sheet_plan", R"({"ok":true,"run_id":"r","plan":{}})"));
    EXPECT_EQ(std::count_if(m.dialogs.begin(), m.dialogs.end(), [](const Dialog& d) { return d.kind == dialog_sheet_write; }), 1);

    apply_message(m, msg("copied", R"({"ok":true,"format":"csv","characters":1234567})"));
    EXPECT_EQ(m.notice->text, "クリップボードにコピーしました（CSV・1,234,567 文字）");
    apply_message(m, msg("exported", R"({"ok":true,"format":"xlsx","message":"テストシートに書きました（3 行）: C:\\o.xlsx"})"));
    EXPECT_EQ(m.notice->text, "テストシートに書きました（3 行）: C:\\o.xlsx");
    apply_message(m, msg("exported", R"({"ok":false,"format":"html","message":"m"})"));
    EXPECT_EQ(m.notice->level, 2);
    EXPECT_EQ(m.notice->text, "書き出せませんでした: m");

    m.busy = "x";
    EXPECT_TRUE(apply_message(m, R"({"type":"notice"})"));
    EXPECT_FALSE(m.busy);
    EXPECT_EQ(m.notice->text, "");
}

TEST(Model, ApplyNeverThrowsAndIgnoresWhatItCannotUse) {
    Model m;
    EXPECT_FALSE(apply_message(m, "not json"));
    EXPECT_FALSE(apply_message(m, "[]"));
    EXPECT_FALSE(apply_message(m, R"({"type":1})"));
    EXPECT_FALSE(apply_message(m, R"({"type":"nope","payload":{}})"));
    EXPECT_TRUE(apply_message(m, R"({"type":"estimate","payload":"x"})"));
    EXPECT_EQ(m.estimate->tests, 0);
    EXPECT_TRUE(apply_message(m, R"({"type":"state","payload":[1]})"));
    EXPECT_FALSE(m.state_received);

    // Every known type with payloads of every shape, and random bytes.
    const char* kTypes[] = {"state", "licenses", "setup", "setup_done", "settings", "busy", "notice", "intake",
                            "memory", "scan", "estimate", "picked", "profile", "rerun", "run_started", "run_stage",
                            "run_plan", "run_runner", "run_test", "run_watch", "cancelling", "close_requested",
                            "run_finished", "run_view", "history", "trend", "comparison", "evidence_image",
                            "exported", "copied", "sheet_plan", "deleted", "usage", "pluginval_check",
                            "profile_check", "profile_saved"};
    const char* kPayloads[] = {
        "null", "1", "\"s\"", "[]", "{}",
        R"({"recent":1,"results":{},"classes":"x","tests":[1,"a",{"index":"9"}],"test":[],"runs":{},"components":[null]})",
        R"({"recent":[1,{"counts":7}],"results":[2],"classes":[{"parameters":1e300,"editor":"y"}],"tests":[{"index":1e30}],)"
        R"("test":{"index":-9223372036854775808},"runs":[{"id":5}],"components":[{"name":1}],"settings":{"profiles":[1]},)"
        R"("document":{},"run_id":"r","file":"f","data_url":"data:image/png;base64,===","plan":{},"ok":true,)"
        R"("profile":{"strictness":5},"what":"profile","folder":[1],"reason":[],"frameworks":{"summary":"s","guesses":[1,{}]},)"
        R"("counts":{"pass":"1"},"sheets":[{"sources":[1]}],"status":{},"input":"x","message":null})"};
    for (int round = 0; round < 2; ++round) {
        for (const char* t : kTypes) {
            for (const char* p : kPayloads) {
                EXPECT_NO_THROW(apply_message(m, msg(t, p))) << t << " " << p;
                EXPECT_NO_THROW(m.take_requests());
            }
        }
        // Second round with a running run, history and editor present.
        apply_message(m, msg("run_started", "{}"));
        m.history.emplace();
        m.profile_edit = ProfileEdit{};
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 2000; ++i) {
        std::string text = msg(kTypes[i % 36], kPayloads[6]);
        const std::size_t cut = rng() % text.size();
        text[cut] = static_cast<char>(rng() & 0xFF);
        EXPECT_NO_THROW(apply_message(m, text.substr(0, rng() % (text.size() + 1))));
    }
}

TEST(View, RunRequestFieldsAndFilter) {
    const TestFilter f = split_test_filter("LOAD-01, SAFE-02\xE3\x80\x80perf.block-timing\xE3\x80\x81x");
    EXPECT_EQ(f.ids, (std::vector<std::string>{"LOAD-01", "SAFE-02", "perf.block-timing", "x"}));
    EXPECT_TRUE(f.invalid.empty());
    const TestFilter g = split_test_filter("LOAD-01/2 日本 " + std::string(65, 'a') + " ---");
    EXPECT_EQ(g.invalid.size(), 3u);
    EXPECT_EQ(g.ids, (std::vector<std::string>{"---"}));

    Model m;
    m.run_form.plugin_kind = "";
    m.run_form.only = "a b/c";
    m.run_form.profile = PickedProfile{"C:\\p.json", "p.json", "読めない", ""};
    m.run_form.older = OlderBuild{"C:\\old.vst3", "old.vst3"};
    m.run_form.consent = true;
    EXPECT_EQ(run_request_fields(m),
              R"({"preset":"standard","strictness":"normal","plugin_kind":"auto","only":["a"],"class_id":"","no_editor":false,)"
              R"("profile_path":"","older_path":"C:\\old.vst3","uncontained":false,"consent":false})");
    EXPECT_EQ(input_shape_label("zip"), "zip");
    EXPECT_EQ(input_shape_label("other"), "other");
}

TEST(View, TextsGroupsAndBase64) {
    EXPECT_EQ(format_bytes(1023), "1023 B");
    EXPECT_EQ(format_bytes(1536), "1.5 KB");
    EXPECT_EQ(format_bytes(5368709120), "5.0 GB");
    EXPECT_EQ(duration_text(-1), "—");
    EXPECT_EQ(duration_text(2500), "2.5 秒");
    EXPECT_EQ(duration_text(10000), "10 秒");
    EXPECT_EQ(duration_text(61500), "1 分 2 秒");
    EXPECT_EQ(path_leaf("a/b\\c"), "c");
    EXPECT_EQ(path_leaf("a\\"), "a\\");
    EXPECT_EQ(group_label("G06"), "");
    EXPECT_EQ(preset_label("Quick"), "標準");
    EXPECT_EQ(short_timestamp("2025-01-31T12:34:56"), "2025-01-31 12:34");
    EXPECT_EQ(short_timestamp("2025T1"), "2025 1");
    // A run that crashed and failed names both, the crash first.
    EXPECT_EQ(run_counts_text(RecentRun{"", "", "", "", "", "2025-01-31T12:34:56", 5, 2, 0}),
              "2025-01-31 12:34、落ちた 2、不合格 5");
    EXPECT_EQ(run_counts_text(RecentRun{}), "、不合格なし");
    // The side bar never puts a stopped run, or one that did not end with 0,
    // beside "不合格なし", and keeps its warnings as Home's badges do.
    RecentRun stopped{"", "", "", "", "", "2025-01-31T12:34:56", 0, 0, 1};
    stopped.cancelled = true;
    stopped.exit_code = 2;
    EXPECT_EQ(run_counts_text(stopped), "2025-01-31 12:34、途中で止めた、警告 1");
    stopped.fail = 3;
    EXPECT_EQ(run_counts_text(stopped), "2025-01-31 12:34、途中で止めた、不合格 3、警告 1");
    stopped.crashed = 1;
    EXPECT_EQ(run_counts_text(stopped), "2025-01-31 12:34、途中で止めた、落ちた 1、不合格 3、警告 1");
    stopped.warn = 0;
    EXPECT_EQ(run_counts_text(stopped), "2025-01-31 12:34、途中で止めた、落ちた 1、不合格 3");
    RecentRun errored;
    errored.exit_code = 3;
    EXPECT_EQ(run_counts_text(errored), "、入力やツールの誤り");
    // In a narrow column the marks keep their place and the time its date:
    // the year goes first, then marks that do not fit move whole to the next
    // line, never the time, never a mark cut.
    const RecentRun both{"", "", "", "", "", "2025-01-31T12:34:56", 1, 1, 0};
    auto bytes = [](const std::string& t) { return static_cast<float>(t.size()); };
    using Lines = std::vector<std::string>;
    struct Fit { float room; Lines lines; };
    const Fit fits[] = {{100, {"2025-01-31 12:34、落ちた 1、不合格 1"}},
                        {40, {"01-31 12:34、落ちた 1、不合格 1"}},
                        {30, {"01-31 12:34、落ちた 1、", "不合格 1"}},
                        {5, {"01-31 12:34、", "落ちた 1、", "不合格 1"}}};
    for (const Fit& f : fits) EXPECT_EQ(recent_run_lines({both}, 1, f.room, bytes), std::vector<Lines>{f.lines}) << f.room;
    // The list writes every date one way, with the year only where every
    // row keeps it on one line; one long row never takes the others' time.
    const RecentRun clean{"", "", "", "", "", "2025-02-01T08:00:00", 0, 0, 0};
    EXPECT_EQ(recent_run_lines({clean, both, clean}, 3, 40, bytes),
              (std::vector<Lines>{{"02-01 08:00、不合格なし"}, {"01-31 12:34、落ちた 1、不合格 1"}, {"02-01 08:00、不合格なし"}}));
    EXPECT_EQ(recent_run_lines({clean, both, clean}, 3, 30, bytes),
              (std::vector<Lines>{{"02-01 08:00、不合格なし"}, {"01-31 12:34、落ちた 1、", "不合格 1"}, {"02-01 08:00、不合格なし"}}));
    EXPECT_EQ(recent_run_lines({clean, both, clean}, 2, 100, bytes).size(), 2u);
    // A stamp not in its usual shape is never cut to a date it does not hold.
    RecentRun odd = both;
    odd.started_at = "2025T1";
    EXPECT_EQ(recent_run_lines({odd}, 1, 5, bytes), (std::vector<Lines>{{"2025 1、", "落ちた 1、", "不合格 1"}}));
    EXPECT_EQ(recent_run_lines({RecentRun{}}, 1, 100, bytes), (std::vector<Lines>{{"、不合格なし"}}));

    const Json runs = Json::parse(R"([{"id":"a1","plugin":"A"},{"id":"b1","plugin":"B"},{"id":"a2","plugin":"A"},{"plugin":"A","vendor":"W"},{}])");
    const auto groups = group_runs_by_plugin(runs);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].run_positions, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(trend_run_ids(runs, groups[0]), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_TRUE(group_runs_by_plugin(Json::object()).empty());
    Json many = Json::array();
    for (int i = 0; i < 15; ++i) many.push_back({{"id", std::to_string(i)}, {"plugin", "P"}});
    const auto ids = trend_run_ids(many, group_runs_by_plugin(many)[0]);
    ASSERT_EQ(ids.size(), 12u);
    EXPECT_EQ(ids.front(), "11");
    EXPECT_EQ(ids.back(), "0");

    EXPECT_EQ(decode_base64("aGk="), "hi");
    EXPECT_EQ(decode_base64("aGk"), "hi");
    EXPECT_EQ(decode_base64(""), "");
    EXPECT_EQ(decode_base64("a"), "");
    EXPECT_FALSE(decode_base64("aGk==="));
    EXPECT_FALSE(decode_base64("aG=k"));
    EXPECT_FALSE(decode_base64("aG\nk"));
    EXPECT_FALSE(decode_base64("aG-k"));
}

// The pages outside the steps (History, settings, help) show the plug-in in
// hand where its run ended, whichever result is opened and closed since: the
// run as the running page left it, or its own stored result once that was
// opened. Another plug-in's stored run never sends the steps back to the plan.
TEST(Model, EndedRunStepsOutliveAnotherStoredRun) {
    const std::string intake =
        R"({"input":"C:\\p\\Gain.vst3","name":"Gain","shape":"bundle","accepted":true,"results":[],"sha256":"AB"})";
    const std::string own = R"({"run_id":"own","document":{"schema":"quarnel.run/1","exit_code":1,"hashes":{"plugin":"AB"},)"
                            R"("tests":[{"id":"a","verdict":"fail"}]}})";
    const std::string other = R"({"run_id":"other","document":{"schema":"quarnel.run/1","exit_code":0,"hashes":{"plugin":"CD"}}})";
    auto steps = [](const Pipeline& p) {
        std::vector<std::pair<std::int32_t, std::string>> out;
        for (const widgets::PipelineStep& s : p) out.emplace_back(s.state, s.detail);
        return out;
    };
    for (const bool own_opened : {false, true}) {
        SCOPED_TRACE(own_opened ? "own result opened first" : "straight from the running page");
        Model m;
        apply_message(m, msg("intake", intake));
        apply_message(m, msg("scan", kScanOk));
        apply_message(m, msg("run_started", R"({"message":"Gain"})"));
        apply_message(m, msg("run_plan", R"({"tests":[{"index":0,"id":"a"}]})"));
        for (const char* stage : {"check", "scan", "plan", "run", "judge", "save"})
            apply_message(m, msg("run_stage", std::string(R"({"stage":")") + stage + R"(","state":"finished"})"));
        apply_message(m, msg("run_test", R"({"state":"finished","test":{"index":0,"id":"a","verdict":"fail"}})"));
        apply_message(m, msg("run_finished", R"({"run_id":"own","exit_code":1,"counts":{"fail":1}})"));
        if (own_opened) apply_message(m, msg("run_view", own));
        m.go_to(ModelScreen::history);
        const auto ended = steps(workflow_pipeline(m));
        ASSERT_NE(ended, steps(plan_pipeline(m)));
        EXPECT_NE(ended[3].first, widgets::pipeline_waiting);
        EXPECT_NE(ended[4].first, widgets::pipeline_waiting);

        apply_message(m, msg("run_view", other));
        m.go_to(ModelScreen::history);
        EXPECT_EQ(steps(workflow_pipeline(m)), ended);
        m.go_to(ModelScreen::settings);
        EXPECT_EQ(steps(workflow_pipeline(m)), ended);

        // A plug-in taken in since starts at its own plan.
        apply_message(m, msg("intake", kIntake));
        EXPECT_EQ(steps(workflow_pipeline(m)), steps(plan_pipeline(m)));
    }
}
