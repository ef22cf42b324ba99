// The running screen and the finished view: the run's pipeline and group
// progress as tables, the stop driven through its dialog.
#include <gtest/gtest.h>

#include "ui/flow/flow.h"
#include "ui/shell/draw.h"
#include "ui/tests/headless.h"

using namespace quarnel::ui;
using quarnel::ui::test::Headless;

namespace {

TestRow row_of(const std::string& group, bool supervisor = false, std::optional<std::string> verdict = {},
             std::string code = {}) {
    TestRow t;
    t.id = group + "-t";
    t.group = group;
    t.supervisor = supervisor;
    t.verdict = std::move(verdict);
    t.code = std::move(code);
    return t;
}

// The texts the whole window drew in one frame, as ImGui's log sees them.
std::string drawn_text(Headless& h) {
    std::string text;
    h.frame(
        [&] {
            ImGui::LogToBuffer();
            draw(h.view);
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        },
        true);
    return text;
}

}  // namespace

TEST(Running, PipelineFollowsTheStagesAndTheStop) {
    struct Case {
        const char* name;
        std::function<void(RunView&)> change;
        std::vector<std::int32_t> states;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {"just started", [](RunView&) {}, {0, 0, 0, 0, 0}, {"", "", "", "", ""}},
        {"scanning",
         [](RunView& r) { r.stages = {{"check", "finished"}, {"scan", "started"}}; },
         {2, 2, 1, 0, 0},
         {"済み", "済み", "スキャン中", "", ""}},
        {"running",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"scan", "finished"}, {"plan", "finished"}, {"run", "started"}};
             r.tests = {row_of("G01"), row_of("G01"), row_of("G02")};
             r.finished = {1};
         },
         {2, 2, 2, 1, 0},
         {"済み", "済み", "標準、3 件", "1 / 3 件", ""}},
        {"stopping",
         [](RunView& r) {
             r.stages = {{"run", "started"}};
             r.cancelling = true;
         },
         {0, 0, 0, 3, 0},
         {"", "", "", "止めています…", ""}},
        {"stopped and judged",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"plan", "finished"}, {"run", "finished"}, {"judge", "finished"}};
             r.tests = {row_of("G01", false, "pass"), row_of("G01", false, "not_run", "cancelled"),
                        row_of("G02", false, "not_run", "cancelled")};
             r.outcome = FinishedRun{};
             r.outcome->cancelled = true;
         },
         {2, 2, 2, 3, 3},
         {"済み", "済み", "標準、3 件", "止めた（1 / 3 件）", "止めた"}},
        // The tests left at the stop include those unrun for their own
        // reason: they did not run before it.
        {"stopped with tests unrun for their own reason ahead",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"plan", "finished"}, {"run", "finished"}, {"judge", "finished"}};
             r.tests = {row_of("G01", false, "pass"), row_of("G01", false, "not_run", "cancelled"),
                        row_of("G08", false, "not_run", "no_desktop")};
             r.outcome = FinishedRun{};
             r.outcome->cancelled = true;
             r.outcome->unrun_own = 1;
         },
         {2, 2, 2, 3, 3},
         {"済み", "済み", "標準、3 件", "止めた（1 / 3 件）", "止めた"}},
        // Tests judged unrun because the runner kept stopping did not run:
        // the step counts the tests that ran, not those judged.
        {"finished with tests no runner took",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"plan", "finished"}, {"run", "finished"}};
             r.tests = {row_of("G01", false, "pass"), row_of("G07", false, "not_run", "runner_kept_stopping"),
                        row_of("G07", false, "not_run", "runner_kept_stopping")};
             r.finished = {0, 1, 2};
             r.outcome = FinishedRun{};
             r.outcome->exit_code = 2;
             r.outcome->unrun_own = 2;
         },
         {2, 2, 2, 2, 3},
         {"済み", "済み", "標準、3 件", "1 / 3 件", "終わった"}},
        {"finished with a failed sheet id",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"plan", "finished"}, {"run", "finished"}};
             r.tests = {row_of("G01", false, "pass")};
             r.finished = {0};
             r.outcome = FinishedRun{};
             r.outcome->exit_code = 1;
             r.outcome->sheets = {{"LOAD-12", "fail", "", "ない", {}}, {"LOAD-01", "pass", "", "", {}}};
         },
         {2, 2, 2, 2, 4},
         {"済み", "済み", "標準、1 件", "1 / 1 件", "終わった"}},
        {"finished clean",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"plan", "finished"}, {"run", "finished"}};
             r.tests = {row_of("G01", false, "pass")};
             r.finished = {0};
             r.outcome = FinishedRun{};
             r.outcome->sheets = {{"LOAD-01", "pass", "", "", {}}};
         },
         {2, 2, 2, 2, 2},
         {"済み", "済み", "標準、1 件", "1 / 1 件", "終わった"}},
        // A test that hung is no tick for the step it ran in, and the
        // result counts it beside the sheet ids although it has none.
        {"a hang in a test without a sheet id",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"plan", "finished"}, {"run", "finished"}};
             r.tests = {row_of("G01", false, "pass"), row_of("G07", false, "crashed", "hung")};
             r.finished = {0, 1};
             r.outcome = FinishedRun{};
             r.outcome->exit_code = 2;
             r.outcome->sheets = {{"LOAD-01", "pass", "", "", {}}};
         },
         {2, 2, 2, 4, 4},
         {"済み", "済み", "標準、2 件", "2 / 2 件、固まった 1", "終わった"}},
        // A static check that failed (LOAD-12) is no tick, while the check
        // still goes it is the current step.
        {"a failed static check",
         [](RunView& r) {
             r.stages = {{"check", "finished"}, {"scan", "started"}};
             r.check_failed = true;
         },
         {2, 4, 1, 0, 0},
         {"済み", "済み", "スキャン中", "", ""}},
        {"checking with a failure known",
         [](RunView& r) {
             r.stages = {{"check", "started"}};
             r.check_failed = true;
         },
         {1, 1, 0, 0, 0},
         {"", "", "", "", ""}},
        {"judging",
         [](RunView& r) { r.stages = {{"run", "finished"}, {"judge", "started"}}; },
         {0, 0, 0, 2, 1},
         {"", "", "", "", "判定・保存"}},
    };
    for (const Case& c : cases) {
        RunView run;
        run.preset = "standard";
        c.change(run);
        const Pipeline p = run_pipeline(run);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(p[i].state, c.states[i]) << c.name << " step " << i;
            EXPECT_EQ(p[i].detail, c.details[i]) << c.name << " step " << i;
        }
    }
}

TEST(Running, GroupProgressAndTexts) {
    RunView run;
    run.tests = {row_of("G01"), row_of("G09", true), row_of("G01", false, "pass"), row_of("G09", true), row_of("G09", true)};
    auto groups = group_progress(run);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].group, "G01");
    EXPECT_EQ(groups[0].total, 2);
    EXPECT_EQ(groups[0].done, 1);
    EXPECT_FALSE(groups[0].supervisor_only);
    EXPECT_EQ(groups[1].total, 3);
    EXPECT_EQ(groups[1].done, 0);
    EXPECT_TRUE(groups[1].supervisor_only);
    EXPECT_TRUE(group_progress(RunView{}).empty());

    EXPECT_EQ(running_placeholder_text(run), "テストの結果が、ここに流れてきます。");
    run.stages = {{"check", "started"}};
    EXPECT_EQ(running_placeholder_text(run), "受け付けと静的チェックをしています…");
    run.stages = {{"check", "finished"}, {"scan", "started"}};
    EXPECT_EQ(running_placeholder_text(run), "スキャンしています（閉じ込めの中で読み込んでいます）…");
    // A run outside with consent scans outside: it is never said to load inside.
    run.contained = false;
    EXPECT_EQ(running_placeholder_text(run), "スキャンしています（承諾つきで、閉じ込めの外で読み込んでいます）…");
    run.contained = true;

    Model m;
    EXPECT_EQ(run_settings_summary(m), "");
    m.run = RunView{};
    m.run->preset = "quick", m.run->strictness = "strict", m.run->message = "Gain を動かします";
    m.run->contained = false;
    EXPECT_EQ(run_settings_summary(m), "Gain を動かします、かんたん確認・厳しめ、AppContainer の外（承諾つき）");
    m.intake = IntakeView{};
    m.intake->name = "Example Gain";
    m.run->contained = true;
    EXPECT_EQ(run_settings_summary(m), "Example Gain、かんたん確認・厳しめ、AppContainer の中");
    m.run->outcome = FinishedRun{};
    m.run->outcome->run_id = "R1";
    EXPECT_EQ(finished_subtitle(m), "Example Gain、かんたん確認・厳しめ、実行 R1");

    FinishedRun result;
    EXPECT_EQ(finished_containment_text(result), "AppContainer の中");
    result.contained = false;
    EXPECT_EQ(finished_containment_text(result), "AppContainer の外（承諾: —）");
    // The stored code never reaches the screen: the words say what the
    // person did.
    result.consent = "window";
    EXPECT_EQ(finished_containment_text(result), "AppContainer の外（承諾: 人がウィンドウで承諾の欄に印を付けた）");
    result.consent = "interactive";
    EXPECT_EQ(finished_containment_text(result), "AppContainer の外（承諾: 人が「はい」と打った）");
}

TEST(Running, StopGoesThroughItsDialogAndTheFinishedViewFollows) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    RunView run;
    run.running = true;
    run.preset = "standard";
    run.stages = {{"run", "started"}};
    run.tests = {row_of("G01", false, "pass"), row_of("G01"), row_of("G02")};
    run.finished = {0, 7};  // a position outside the plan is ignored
    run.current = 1;
    h.model.run = run;
    h.model.screen = ModelScreen::running;
    h.frame(frame, true);
    h.frame(frame, true);
    ASSERT_TRUE(h.click("■ 止める", frame, true));
    ASSERT_EQ(h.model.dialogs.size(), 1u);
    h.press(ImGuiKey_Escape, frame, true);
    EXPECT_TRUE(h.model.dialogs.empty());
    EXPECT_TRUE(h.sent.empty()) << "Escape keeps the run going";
    ASSERT_TRUE(h.click("■ 止める", frame, true));
    h.frame(frame, true);
    ASSERT_TRUE(h.click("止める", frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"cancel_run", R"({"close":false})"}));

    // App's answers: cancelling, then the judged run with one cancelled test.
    h.model.run->cancelling = true;
    h.frame(frame, true);
    EXPECT_TRUE(h.rect("止めています…"));
    h.model.run->running = false;
    h.model.run->outcome = FinishedRun{};
    h.model.run->outcome->cancelled = true;
    h.model.run->outcome->counts = {{"pass", 1}, {"cancelled", 2}};
    h.frame(frame, true);
    h.frame(frame, true);
    EXPECT_TRUE(h.rect("run-finished"));
    EXPECT_TRUE(h.stacks_balanced);
    ASSERT_TRUE(h.click("ホームへ", frame, true));
    EXPECT_EQ(h.model.screen, ModelScreen::home);
}

// The finished view counts the sheet ids, as the exit code and the history
// do: a run whose tests all passed but whose scan item failed shows 不合格 1.
TEST(Running, FinishedViewCountsTheSheetVerdicts) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    RunView run;
    run.preset = "standard";
    run.tests = {row_of("G01", false, "pass"), row_of("G02", false, "pass")};
    run.outcome = FinishedRun{};
    run.outcome->exit_code = 1;
    run.outcome->counts = {{"pass", 2}};
    run.outcome->sheets = {{"LOAD-12", "fail", "", "moduleinfo.json がない", {}}, {"LOAD-03", "pass", "", "", {}}};
    h.model.run = run;
    h.model.screen = ModelScreen::running;
    h.frame(frame, true);
    h.frame(frame, true);
    EXPECT_TRUE(h.rect("count:不合格 1"));
    EXPECT_TRUE(h.rect("count:合格 1"));
    EXPECT_FALSE(h.rect("count:不合格 0"));
    EXPECT_TRUE(h.stacks_balanced);
}

// While the run goes, the side panel counts what the result will count: the
// sheet ids' verdicts so far that the run's messages bring, the scan's
// failure among them, and says so; not the tests.
TEST(Running, CountsTheSheetVerdictsSoFarAsTheResultWill) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    IntakeView intake;
    intake.name = "Gain";
    intake.accepted = true;
    intake.results = {{"LOAD-12", "fail", "missing", "moduleinfo.json がない", {}}, {"DIST-02", "reference", "", "", {}}};
    h.model.intake = intake;
    apply_message(h.model, R"({"type":"run_started","payload":{"message":"Gain"}})");
    ASSERT_TRUE(h.model.run);
    EXPECT_TRUE(h.model.run->check_failed) << "the intake's check failed";
    apply_message(h.model, R"({"type":"run_plan","payload":{"tests":[{"index":0,"id":"a","sheet_ids":["LOAD-03"]},)"
                           R"({"index":1,"id":"b","reference":true}],"scan_failed":true,)"
                           R"("sheet_counts":{"pass":0,"fail":1,"crashed":0,"warn":0,"reference":1,"not_run":0,"items":2}}})");
    apply_message(h.model, R"({"type":"run_test","payload":{"state":"finished","test":{"index":1,"id":"b","verdict":"reference"},)"
                           R"("sheet_counts":{"pass":0,"fail":1,"crashed":0,"warn":0,"reference":1,"not_run":0,"items":2}}})");
    apply_message(h.model, R"({"type":"run_test","payload":{"state":"finished","test":{"index":0,"id":"a","verdict":"pass"},)"
                           R"("sheet_counts":{"pass":1,"fail":1,"crashed":0,"warn":0,"reference":1,"not_run":0,"items":3}}})");
    h.model.run->stages = {{"check", "finished"}, {"scan", "finished"}, {"plan", "finished"}, {"run", "started"}};
    h.frame([&] { draw(h.view); }, true);
    h.frame([&] { draw(h.view); }, true);
    const std::string text = drawn_text(h);
    for (const char* id : {"count:合格 1", "count:不合格 1", "count:参考 1"}) EXPECT_TRUE(h.rect(id)) << id;
    EXPECT_FALSE(h.rect("count:不合格 0"));
    EXPECT_NE(text.find("数は、シートの ID ごとの判定（3 件）です（テストは 2 件）。"), std::string::npos) << text;
    EXPECT_EQ(run_pipeline(*h.model.run)[1].state, widgets::pipeline_failed);
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Running, WatchFiguresThatCannotBeMeasuredAreNotZero) {
    EXPECT_EQ(measured_bytes_text(0), "測れない");
    EXPECT_EQ(measured_bytes_text(-1), "測れない");
    EXPECT_EQ(measured_bytes_text(1536), "1.5 KB");
    Headless h;
    RunView run = RunView{};
    run.running = true;
    run.has_watch = true;
    run.job_memory_bytes = 0;
    run.job_memory_max_bytes = 8589934592;
    run.available_bytes = 4294967296;
    run.free_min_bytes = 1610612736;
    h.model.run = run;
    h.model.screen = ModelScreen::running;
    h.frame([&] { draw(h.view); }, true);
    const std::string text = drawn_text(h);
    EXPECT_EQ(text.find("0 B"), std::string::npos) << text;
    EXPECT_NE(text.find("測れない"), std::string::npos) << text;
}

// The window promises a Job limit only where the App saw this PC enforce
// it: the watch, the banner of a run outside the AppContainer, the help and
// the settings say of a limit set but not enforced that it is not.
TEST(Running, JobLimitsArePromisedOnlyWhereEnforced) {
    struct Case {
        bool enforced;
        std::vector<std::string> present, absent;
    };
    const Case cases[] = {
        {true,
         {"Job と外せない歯止めは、そのまま効いています。", "メモリ・プロセスの数・時間・生存の合図には、外せない歯止めがあります。"},
         {"守らせ"}},
        {false,
         {"時間・生存の合図の歯止めは、そのまま効いています。Job のメモリとプロセスの数の上限は、この PC の OS が守らせません。",
          "/ 上限 8.0 GB（この PC の OS は守らせない）", "/ 上限 32（この PC の OS は守らせない）",
          "時間・生存の合図には、外せない歯止めがあります。Job のメモリとプロセスの数の上限はかけますが、この PC の OS "
          "が守らせません。"},
         {"Job と外せない歯止め", "メモリ・プロセスの数・時間・生存の合図には"}},
    };
    for (const Case& c : cases) {
        Headless h;
        h.model.features.known = true;
        h.model.features.job_memory_enforced = h.model.features.job_processes_enforced = c.enforced;
        RunView run;
        run.running = true;
        run.contained = false;
        run.has_watch = true;
        run.job_memory_max_bytes = 8589934592;
        run.max_processes = 32;
        h.model.run = run;
        std::string text;
        for (ModelScreen screen : {ModelScreen::running, ModelScreen::help, ModelScreen::settings}) {
            h.model.screen = screen;
            h.frame([&] { draw(h.view); }, true);
            text += drawn_text(h);
        }
        // Wrapped lines lose the space or the line break where they part.
        auto joined = [](std::string t) {
            std::erase_if(t, [](char ch) { return static_cast<unsigned char>(ch) <= ' '; });
            return t;
        };
        text = joined(text);
        for (const std::string& words : c.present) EXPECT_NE(text.find(joined(words)), std::string::npos) << words << "\n" << text;
        for (const std::string& words : c.absent) EXPECT_EQ(text.find(joined(words)), std::string::npos) << words;
    }
}
