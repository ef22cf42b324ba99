// The workflow screens: the plan's pure routines as tables of cases, and
// the home and plan screens driven in a headless context.
#include <gtest/gtest.h>

#include <map>

#include "core/session/sandbox.h"
#include "ui/flow/flow.h"
#include "ui/shell/draw.h"
#include "ui/tests/headless.h"
#include "ui/widgets/widgets.h"

using namespace quarnel::ui;
using quarnel::ui::test::Headless;

namespace {

IntakeView accepted_intake() {
    IntakeView in;
    in.input = "C:\\p\\Gain.vst3";
    in.shape = "bundle";
    in.accepted = true;
    in.results = {{"LOAD-12", "pass", "", "ok", {}}};
    return in;
}

ScanView scan(const std::string& status, bool contained = true) {
    ScanView s;
    s.status = status;
    s.contained = contained;
    return s;
}

IntakeView missing_intake() {
    IntakeView in;
    in.input = "C:\\Plugins\\Missing.vst3";
    in.shape = "missing";
    in.reason_message = "見つかりません";
    in.results = {{"LOAD-12", "fail", "", "見つかりません", {}}};
    return in;
}

// A Model ready to start, changed by each case.
Model ready() {
    Model m;
    m.intake = accepted_intake();
    m.scan = scan("ok");
    m.estimate = Estimate{};
    return m;
}

}  // namespace

TEST(Plan, StartBlockersTakeTheFirstRuleThatMatches) {
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"ready", [](Model&) {}, std::nullopt},
        {"running", [](Model& m) { m.run = RunView{}; m.run->running = true; m.busy = "x"; }, "実行の途中です"},
        {"busy, even empty", [](Model& m) { m.busy = ""; }, ""},
        {"no intake", [](Model& m) { m.intake.reset(); }, "プラグインを 1 つ入れてください"},
        {"refused", [](Model& m) { m.intake->accepted = false; }, "プラグインを 1 つ入れてください"},
        {"folder", [](Model& m) { m.intake->folder.emplace(); }, "プラグインを 1 つ入れてください"},
        {"no scan", [](Model& m) { m.scan.reset(); }, "スキャンが終わるのを待っています"},
        {"failed scan beats the rest",
         [](Model& m) {
             m.scan = scan("load_failed");
             m.run_form.only = "LOAD-01/2";
             m.estimate.reset();
         },
         "スキャンで読み込めなかったので、テストを始められません（静的チェックの結果を見てください）"},
        {"a scan that started no runner gives its reason",
         [](Model& m) {
             m.scan = scan("failed");
             m.scan->load = "none";
             m.scan->message = "空きメモリが足りないので、実行役を起動しなかった";
         },
         "実行役を起動しなかったので、テストを始められません: 空きメモリが足りないので、実行役を起動しなかった"},
        {"bad filter", [](Model& m) { m.run_form.only = "LOAD-01/2"; }, "テストを絞る欄に、ID の形でないものがあります"},
        {"no estimate", [](Model& m) { m.estimate.reset(); }, "見積もりを出せないので、始められません"},
        {"estimate error", [](Model& m) { m.estimate->errors = {"x"}; }, "見積もりを出せないので、始められません"},
        {"profile", [](Model& m) { m.run_form.profile = PickedProfile{"p", "p", "読めない", ""}; }, "プロファイルを読めません"},
        {"no consent", [](Model& m) { m.run_form.uncontained = true; },
         "AppContainer の外で動かすには、警告を読んで印を付けてください"},
        {"consent", [](Model& m) { m.run_form.uncontained = m.run_form.consent = true; }, std::nullopt},
    };
    for (const Case& c : cases) {
        Model m = ready();
        c.change(m);
        EXPECT_EQ(start_blockers(m), c.expected) << c.name;
    }
}

TEST(Plan, PipelineFollowsTheIntakeAndTheScan) {
    struct Case {
        const char* name;
        std::function<void(Model&)> change;
        std::vector<std::int32_t> states;
        std::vector<std::string> details;
    };
    const Case cases[] = {
        {"no intake", [](Model& m) { m.intake.reset(); }, {1, 0, 0, 0, 0}, {"プラグインを入れる", "", "", "", ""}},
        {"scanning", [](Model& m) { m.scan.reset(); }, {2, 2, 1, 0, 0}, {"バンドル（.vst3 のフォルダー）", "合格 1", "スキャン中", "", ""}},
        {"scanned", [](Model& m) { m.run_form.preset = "deep"; }, {2, 2, 1, 0, 0}, {"バンドル（.vst3 のフォルダー）", "合格 1", "詳しく", "", ""}},
        // A step that failed, or found failures, has the failure mark (4),
        // never a tick; a refused input's check never ran and is not current.
        {"failed scan", [](Model& m) { m.scan = scan("crashed"); }, {2, 2, 4, 0, 0}, {"バンドル（.vst3 のフォルダー）", "合格 1", "始められない", "", ""}},
        {"folder", [](Model& m) { m.intake->folder.emplace(); m.intake->shape = "plain_folder"; }, {2, 1, 0, 0, 0}, {"フォルダー", "1 つ選んでください", "", "", ""}},
        {"refused, no rows", [](Model& m) { m.intake->accepted = false; m.intake->results.clear(); m.intake->shape = "missing"; }, {4, 0, 0, 0, 0}, {"見つからない", "—", "", "", ""}},
        {"missing path", [](Model& m) { m.intake = missing_intake(); }, {4, 4, 0, 0, 0}, {"見つからない", "不合格 1", "", "", ""}},
        {"text file named .vst3", [](Model& m) { m.intake->accepted = false; m.intake->shape = "unsupported"; m.intake->results.clear(); }, {4, 0, 0, 0, 0}, {"対象外の形", "—", "", "", ""}},
        {"check with a failure", [](Model& m) { m.intake->results.push_back({"LOAD-12", "fail", "", "ない", {}}); }, {2, 4, 1, 0, 0}, {"バンドル（.vst3 のフォルダー）", "合格 1、不合格 1", "標準", "", ""}},
    };
    for (const Case& c : cases) {
        Model m = ready();
        c.change(m);
        const Pipeline p = plan_pipeline(m);
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(p[i].state, c.states[i]) << c.name << " step " << i;
            EXPECT_EQ(p[i].detail, c.details[i]) << c.name << " step " << i;
        }
    }
    std::vector<SheetRow> rows(5);
    rows[0].verdict = rows[1].verdict = "pass";
    rows[2].verdict = "warn";
    rows[3].verdict = "crashed";
    rows[4].verdict = "not_run";
    EXPECT_EQ(check_summary_text(rows), "合格 2、警告 1、未実施 1");
    EXPECT_EQ(check_summary_text({rows[3]}), "");
}

TEST(Plan, EstimateAndMemoryTexts) {
    struct Case {
        std::int64_t low, high;
        const char* expected;
    };
    const Case durations[] = {{4400, 4600, "約 4〜5 秒"},   {0, 400, "約 1〜1 秒"},       {20000, 150000, "約 1〜3 分"},
                              {60000, 60000, "約 1〜1 分"}, {59999, 59999, "約 60〜60 秒"}, {1500, 2500, "約 2〜3 秒"}};
    for (const Case& c : durations) EXPECT_EQ(approx_duration_text(c.low, c.high), c.expected) << c.low;

    Estimate e;
    e.tests = 40, e.runnable = 38, e.runners = 5, e.low_ms = 4400, e.high_ms = 4600;
    EXPECT_EQ(estimate_tests_text(e), "40 件（動かすもの 38 件）");
    EXPECT_EQ(estimate_duration_text(e), "約 4〜5 秒　仮の目安");
    e.supervisor = 1, e.not_run = 2, e.editor = 3, e.editor_low_ms = 1000, e.editor_high_ms = 2000;
    EXPECT_EQ(estimate_tests_text(e), "40 件（動かすもの 38 件、監視役だけで判定するもの 1 件、理由つきの未実施 2 件）");
    EXPECT_EQ(estimate_duration_text(e), "約 4〜5 秒（エディターのテスト 約 1〜2 秒 を含む）　仮の目安");

    Model m;
    EXPECT_FALSE(memory_short(m));
    m.features.available_memory_bytes = 100, m.features.start_memory_bytes = 100;
    EXPECT_FALSE(memory_short(m));
    m.features.available_memory_bytes = 99;
    EXPECT_TRUE(memory_short(m));
    EXPECT_EQ(uncontained_risk_text(m), "AppContainer の外では、OS がプラグインを止めなくなります。");
    m.features.uncontained_warning = "外では危ない";
    EXPECT_EQ(uncontained_risk_text(m), "外では危ない");
}

TEST(Plan, ChoiceListsAndTypedPaths) {
    Model m;
    EXPECT_TRUE(declared_categories(m).empty());
    m.scan = scan("ok");
    auto cls = [](const char* sub, bool audio) {
        ClassRow r;
        r.sub_categories = sub;
        r.audio = audio;
        return r;
    };
    m.scan->classes = {cls("Fx|Reverb", true), cls("Fx|Reverb", true), cls("Fx|Delay", true), cls("", true),
                       cls("Fx|EQ", false)};
    EXPECT_EQ(declared_categories(m), (std::vector<std::string>{"Fx|Reverb", "Fx|Delay"}));
    EXPECT_EQ(plugin_kind_choices().size(), 9u);
    EXPECT_EQ(plugin_kind_choices().front().first, "auto");
    EXPECT_EQ(preset_description("other"), preset_description("standard"));
    EXPECT_EQ(strictness_description("other"), "ふつう: これまでどおりの判定");

    struct Case {
        const char* typed;
        const char* path;
    };
    const Case cases[] = {{"  \"C:\\Plugins\\Missing.vst3\"\t", "C:\\Plugins\\Missing.vst3"},
                          {"   ", ""},
                          {"\"", "\""},
                          {"\"\"", ""},
                          {"\u3000x", "\u3000x"}};  // only spaces and tabs are blank
    for (const Case& c : cases) EXPECT_EQ(typed_path(c.typed), c.path) << c.typed;
}

TEST(Home, TypedPathIsSentOnEnterAndTheStartStaysBlocked) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.frame(frame, true);
    ASSERT_TRUE(h.click("パスを貼り付ける", frame, true));
    ASSERT_TRUE(h.model.paste_open);
    h.frame(frame, true);
    ASSERT_TRUE(h.click("##paste", frame, true));
    ImGui::GetIO().AddInputCharactersUTF8(" \"C:\\Plugins\\Missing.vst3\" ");
    h.frame(frame, true);
    h.press(ImGuiKey_Enter, frame, true);
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].first, "open_path");
    EXPECT_EQ(h.sent[0].second, R"({"path":"C:\\Plugins\\Missing.vst3"})");

    // The App's answer for a missing path: the plan shows the bare path and
    // a start that cannot be pressed.
    IntakeView in;
    in.input = "C:\\Plugins\\Missing.vst3";
    in.shape = "missing";
    in.reason_message = "見つかりません";
    in.results = {{"LOAD-12", "fail", "", "見つかりません", {}}};
    h.model.intake = in;
    h.model.go_to(ModelScreen::plan);
    h.sent.clear();
    h.frame(frame, true);
    h.frame(frame, true);
    ASSERT_TRUE(h.rect("page-sub"));
    EXPECT_FALSE(h.rect("plan-choice")) << "a refused intake shows its checks alone";
    ASSERT_TRUE(h.click("テストを始める", frame, true));
    EXPECT_TRUE(h.sent.empty());
    EXPECT_EQ(start_blockers(h.model), "プラグインを 1 つ入れてください");
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Plan, RescanOfferAsksForConsentAndKeepsTheFailedScan) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.model.intake = accepted_intake();
    h.model.scan = scan("load_failed");
    h.model.scan->message = "読み込めません";
    h.model.screen = ModelScreen::plan;
    h.frame(frame, true);
    h.frame(frame, true);
    ASSERT_TRUE(h.click("閉じ込めの外でスキャンし直す", frame, true));
    EXPECT_TRUE(h.sent.empty()) << "disabled until the consent is ticked";
    ASSERT_TRUE(h.click("内容を読み、このプラグインを信頼できると判断しました##rescan", frame, true));
    ASSERT_TRUE(h.model.rescan_consent);
    ASSERT_TRUE(h.click("閉じ込めの外でスキャンし直す", frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"rescan_uncontained", R"({"consent":true})"}));
    EXPECT_TRUE(h.model.rescan_uncontained);
    // A refusal answers with a notice only: the failed scan is still there.
    ASSERT_TRUE(h.model.scan);
    EXPECT_EQ(h.model.scan->status, "load_failed");
}

// Where this PC has no AppContainer the contained scan fails for every
// plug-in: the offer says so instead of blaming the plug-in, its warning is
// the App's as prose (no hard breaks, no indent, no command-line option), and
// it is shown once, with one check box, even with the outside run chosen in
// the run choices.
TEST(Plan, OneWarningAndOneConsentWhereThereIsNoAppContainer) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.model.intake = accepted_intake();
    h.model.scan = scan("load_failed");
    h.model.features.known = true;
    h.model.features.app_container = false;
    h.model.features.uncontained_warning = quarnel::core::no_container_warning();
    h.model.run_form.uncontained = true;  // the containment section opens by itself
    h.model.screen = ModelScreen::plan;
    std::string text;
    for (int i = 0; i < 3; ++i)
        h.frame(
            [&] {
                ImGui::LogToBuffer();
                frame();
                text = ImGui::GetCurrentContext()->LogBuffer.c_str();
                ImGui::LogFinish();
            },
            true);
    EXPECT_EQ(text.find("--no-container"), std::string::npos) << text;
    EXPECT_EQ(text.find("\n  "), std::string::npos) << "a line of the warning keeps the console's indent";
    EXPECT_NE(text.find("この PC では AppContainer を使えないので"), std::string::npos) << text;
    EXPECT_EQ(text.find("閉じ込めの外のファイルが要るプラグインかもしれません"), std::string::npos);
    // Straight to the consent: no red failure blames the plug-in, and the
    // plan waits for the consent rather than failing.
    EXPECT_EQ(text.find("スキャンで読み込めなかったので"), std::string::npos) << text;
    EXPECT_EQ(plan_pipeline(h.model)[2].state, widgets::pipeline_current);
    EXPECT_EQ(plan_pipeline(h.model)[2].detail, "承諾を待っています");
    EXPECT_EQ(start_blockers(h.model).value_or(""),
              "この PC では AppContainer を使えないので、先に閉じ込めの外でスキャンし直してください（警告を読んで、印を付けてから）");
    std::size_t warnings = 0;
    for (std::size_t at = text.find("警告: AppContainer の外で"); at != std::string::npos;
         at = text.find("警告: AppContainer の外で", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 1u);
    EXPECT_TRUE(h.rect("内容を読み、このプラグインを信頼できると判断しました##rescan"));
    EXPECT_FALSE(h.rect("内容を読み、このプラグインを信頼できると判断しました##consent"));
    EXPECT_FALSE(h.rect("この回だけ、AppContainer の外で動かす##uncontained"));
    EXPECT_TRUE(h.stacks_balanced);

    // With AppContainer on the PC the offer keeps its own words.
    h.model.features.app_container = true;
    h.frame(
        [&] {
            ImGui::LogToBuffer();
            frame();
            text = ImGui::GetCurrentContext()->LogBuffer.c_str();
            ImGui::LogFinish();
        },
        true);
    EXPECT_NE(text.find("閉じ込めの外のファイルが要るプラグインかもしれません"), std::string::npos);
    EXPECT_NE(text.find("スキャンで読み込めなかったので、テストを始められません。"), std::string::npos);
    EXPECT_EQ(plan_pipeline(h.model)[2].state, widgets::pipeline_failed);
}

// Where this PC has no AppContainer the plan waits for the consent to scan
// outside: the consent box stands under the page's header, above the static
// checks, and its tick and its button are in view without the user
// scrolling, at the first window size, at the smallest and at scale 2 (a
// window too short for the whole box is scrolled to them, once: the user's
// own scrolling is left alone after that).
TEST(Plan, TheConsentThePlanWaitsForIsInView) {
    struct Case {
        float width, height, scale;
    };
    const std::string tick = "内容を読み、このプラグインを信頼できると判断しました##rescan";
    const std::string button = "閉じ込めの外でスキャンし直す";
    for (const Case& size : {Case{1440, 900, 1}, Case{1280, 720, 1}, Case{2560, 1440, 2}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at " + std::to_string(size.scale));
        Headless h(size.scale);
        ImGui::GetIO().DisplaySize = ImVec2(size.width, size.height);
        h.model.intake = accepted_intake();
        for (int i = 0; i < 12; ++i)
            h.model.intake->results.push_back({"LOAD-" + std::to_string(20 + i), "pass", "", "確かめました", {}});
        h.model.scan = scan("load_failed");
        h.model.features.known = true;
        h.model.features.app_container = false;
        h.model.features.uncontained_warning = quarnel::core::no_container_warning();
        h.model.go_to(ModelScreen::plan);
        auto frame = [&] { draw(h.view); };
        for (int i = 0; i < 10; ++i) h.frame(frame, true);
        const ItemRect* box = h.rect("consent-box");
        const ItemRect* checks = h.rect("h2:静的チェック");
        ASSERT_TRUE(box && checks);
        EXPECT_LT(box->y, checks->y) << "the consent stands above the static checks";
        for (const std::string& id : {tick, button}) {
            const ItemRect* r = h.rect(id);
            ASSERT_TRUE(r) << id;
            EXPECT_GE(r->y, 0.0f) << id;
            EXPECT_LE(r->y + r->h, size.height) << id;
        }
        const std::string text = h.logged_text(frame);
        EXPECT_NE(text.find("閉じ込めの外でスキャンし直す承諾は、このページの上のほう、見出しのすぐ下にあります。"), std::string::npos)
            << "the class list points to it";
        // Scrolled back by the user, the page stays where the user left it.
        ImGuiWindow* work = nullptr;
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(win->Name).find("##work") != std::string_view::npos) work = win;
        ASSERT_TRUE(work);
        ImGui::SetScrollY(work, 0);
        for (int i = 0; i < 6; ++i) h.frame(frame, true);
        EXPECT_EQ(work->Scroll.y, 0.0f);
    }
}

// The class list's note follows the scan through its states, as the
// messages from App bring them: while a scan runs it says what is being
// done and where, and nothing the scan did or does outside (or on a PC
// without AppContainer) is said to load inside.
TEST(Plan, TheClassListsNoteSaysWhatTheScanDoesAndWhere) {
    const std::string intake =
        R"({"type":"intake","payload":{"input":"C:\\p\\Gain.vst3","shape":"bundle","accepted":true,"sha256":"ab","results":[{"sheet_id":"LOAD-12","verdict":"pass","message":"ok"}]}})";
    auto busy = [](const std::string& text) { return R"({"type":"busy","payload":{"message":")" + text + R"("}})"; };
    auto scanned = [](const char* status, bool contained) {
        return std::string(R"({"type":"scan","payload":{"status":")") + status + R"(","contained":)" +
               (contained ? "true" : "false") + R"(,"classes":[]}})";
    };
    const std::string inside_past = "スキャン（閉じ込めの中で読み込んで、取り出したもの）";
    const std::string outside_now = "スキャン中（承諾つきで、閉じ込めの外で読み込んでいます）";
    const std::string outside_past = "スキャン（承諾つきで、閉じ込めの外で読み込んで、取り出したもの）";
    const std::string consent_next = "スキャン（承諾のあと、閉じ込めの外で読み込んで、取り出します）";
    const std::string no_container_now =
        "スキャン中（この PC には AppContainer がないので、閉じ込めの中では読み込めません。承諾のあと、外で読み込みます）";
    struct Step {
        const char* what;
        std::function<void(Model&)> act;
        std::string note;
    };
    struct Case {
        const char* name;
        bool app_container;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"with AppContainer", true,
         {{"the contained scan runs", [&](Model& m) { apply_message(m, intake); }, "スキャン中（閉じ込めの中で読み込んでいます）"},
          {"it found the classes", [&](Model& m) { apply_message(m, scanned("ok", true)); }, inside_past}}},
        {"without AppContainer", false,
         {{"the first scan runs",
           [&](Model& m) {
               apply_message(m, intake);
               apply_message(m, busy("スキャンしています"));
           },
           no_container_now},
          {"it could not load inside", [&](Model& m) { apply_message(m, scanned("load_failed", true)); }, consent_next},
          {"the rescan outside is asked and runs",
           [&](Model& m) {
               m.rescan_uncontained = true;
               apply_message(m, busy("閉じ込めの外でスキャンし直しています"));
           },
           outside_now},
          {"the rescan found the classes", [&](Model& m) { apply_message(m, scanned("ok", false)); }, outside_past},
          // A rescan asked and refused (another job was under way): no busy
          // line of its own, nothing runs, the failed scan still waits.
          {"a refused rescan",
           [&](Model& m) {
               apply_message(m, intake);
               apply_message(m, scanned("load_failed", true));
               m.rescan_uncontained = true;
               apply_message(m, R"({"type":"notice","payload":{"message":"ほかの処理の途中です"}})");
           },
           consent_next},
          // The run repeated with the consent for this very build: App scans
          // it outside at once.
          {"the consent of the run repeated",
           [&](Model& m) {
               apply_message(m, R"({"type":"rerun","payload":{"input":"C:\\p\\Gain.vst3","uncontained":true,"sha256":"ab"}})");
               apply_message(m, intake);
               apply_message(m, busy("前の実行と同じく、承諾つきで閉じ込めの外でスキャンしています"));
           },
           outside_now}}},
    };
    for (const Case& c : cases) {
        Headless h;
        h.model.features.known = true;
        h.model.features.app_container = c.app_container;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(c.name) + ": " + step.what);
            step.act(h.model);
            EXPECT_EQ(scan_heading_note(h.model), step.note);
            ASSERT_EQ(h.model.screen, ModelScreen::plan);
            // A note too long for its line wraps (at a space, which the
            // break takes): the lines read as one, spaces aside.
            auto bare = [](std::string t) {
                std::erase_if(t, [](char ch) { return ch == '\n' || ch == '\r' || ch == ' '; });
                return t;
            };
            const std::string text = bare(h.logged_text([&] { draw(h.view); }));
            EXPECT_NE(text.find(bare(step.note)), std::string::npos) << text;
            if (!c.app_container) EXPECT_EQ(text.find("閉じ込めの中で読み込んで"), std::string::npos) << text;
        }
    }
}

// The home screen, help and settings say what this PC offers: where it has
// no AppContainer, no text promises that plug-ins run or load inside one,
// and a consented run is not said to use the pseudo user; where it has one,
// the screens keep their own words.
// A scan whose runner the memory guard did not start loaded nothing: the
// class list says so in the words the command line's header gives that
// case (no load claimed, inside or outside), the red box says why the
// start waits, and the greyed start button's hover gives the scan's own
// reason instead of sending the user to the static checks, which say
// nothing of memory. A scan whose runner did start but could not load is
// said to have tried.
TEST(Plan, AScanThatStartedNoRunnerSaysNothingWasLoadedAndWhy) {
    const std::string intake =
        R"({"type":"intake","payload":{"input":"C:\\p\\Gain.vst3","shape":"bundle","accepted":true,"sha256":"ab","results":[{"sheet_id":"LOAD-12","verdict":"pass","message":"ok"}]}})";
    const std::string memory =
        "この PC の空きメモリ（1,024 MB）が、歯止めの残す量（3,686 MB）に起動の余裕（256 MB）を足した量より少ないので、"
        "実行役を起動しなかった。ほかのアプリを閉じて、やり直してほしい";
    auto scanned = [&](const char* load, bool contained, bool loaded, const char* code, const std::string& message) {
        return std::string(R"({"type":"scan","payload":{"status":"failed","message":")") + message +
               R"(","verdict":"not_run","code":")" + code + R"(","contained":)" + (contained ? "true" : "false") +
               R"(,"load":")" + load + R"(","loaded":)" + (loaded ? "true" : "false") + R"(,"classes":[]}})";
    };
    // A rescan outside is offered where it may help: never for a scan the
    // memory guard kept from starting.
    const std::string offer = "閉じ込めの外のファイルが要るプラグインかもしれません。";
    struct Case {
        const char* what;
        const char* load;
        bool contained;
        bool loaded;
        const char* code;
        std::string message, note, box, tip;
        bool offered;
    };
    const Case cases[] = {
        {"no runner, outside asked", "none", false, false, "system_memory_low", memory,
         "スキャン（実行役を起動していないので、プラグインは読み込んでいない）",
         "実行役を起動しなかったので、スキャンで読み込めず、テストを始められません。",
         "実行役を起動しなかったので、テストを始められません: " + memory, false},
        {"no runner, inside asked", "none", true, false, "system_memory_low", memory,
         "スキャン（実行役を起動していないので、プラグインは読み込んでいない）",
         "実行役を起動しなかったので、スキャンで読み込めず、テストを始められません。",
         "実行役を起動しなかったので、テストを始められません: " + memory, false},
        {"a runner outside that did not load", "outside", false, false, "load_failed", "読み込めない: 壊れている",
         "スキャン（承諾つきで、閉じ込めの外で読み込もうとしたが、読み込めていない）",
         "スキャンで読み込めなかったので、テストを始められません。",
         "スキャンで読み込めなかったので、テストを始められません（静的チェックの結果を見てください）", false},
        {"a runner inside that did not load", "inside", true, false, "load_failed", "読み込めない: 壊れている",
         "スキャン（閉じ込めの中で読み込もうとしたが、読み込めていない）",
         "スキャンで読み込めなかったので、テストを始められません。",
         "スキャンで読み込めなかったので、テストを始められません（静的チェックの結果を見てください）", true},
    };
    auto bare = [](std::string t) {
        std::erase_if(t, [](char ch) { return ch == '\n' || ch == '\r' || ch == ' '; });
        return t;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Headless h;
        h.model.features.known = true;
        h.model.features.app_container = true;
        apply_message(h.model, intake);
        apply_message(h.model, scanned(c.load, c.contained, c.loaded, c.code, c.message));
        ASSERT_TRUE(h.model.scan);
        EXPECT_EQ(scan_heading_note(h.model), c.note);
        EXPECT_EQ(start_blockers(h.model), c.tip);
        auto frame = [&] { draw(h.view); };
        const std::string text = bare(h.logged_text(frame));
        EXPECT_NE(text.find(bare(c.note)), std::string::npos) << text;
        EXPECT_NE(text.find(bare(c.box)), std::string::npos) << text;
        EXPECT_EQ(text.find("取り出したもの"), std::string::npos) << text;
        EXPECT_EQ(text.find(bare(offer)) != std::string::npos, c.offered) << text;
        // The greyed start button's hover.
        const ItemRect* start = h.rect("テストを始める");
        ASSERT_TRUE(start);
        h.move_to(Headless::centre(*start));
        for (int i = 0; i < 90 && !h.rect("tooltip:" + c.tip); ++i) h.frame(frame, true);
        EXPECT_TRUE(h.rect("tooltip:" + c.tip)) << "no tooltip: " << c.tip;
    }
}

TEST(Plan, HomeHelpAndSettingsFollowWhatThisPcOffers) {
    struct Case {
        ModelScreen screen;
        std::string help_tab;
        std::vector<std::string> without;  // never drawn where AppContainer is missing
        std::vector<std::string> with;     // drawn where it is there
    };
    const Case cases[] = {
        {ModelScreen::home, "", {"閉じ込めの中で読み込んで", "閉じ込めの中で動かします"},
         {"入れると、ファイルを読んで調べたあと、閉じ込めの中で読み込んで、クラスを取り出します",
          "設定した pluginval で、LOAD-02 を確かめます（標準の段階。閉じ込めの中で動かします）。"}},
        {ModelScreen::help, "usage", {"許可のない AppContainer と Job の中の実行役だけです", "閉じ込めの中の実行役が"},
         {"動かすのは、許可のない AppContainer と Job の中の実行役だけです。", " — 閉じ込めの中の実行役が"}},
        {ModelScreen::settings, "", {"仮のユーザーの中", "閉じ込め（AppContainer と Job）"},
         {"いつも許可のない AppContainer と Job の中で動きます（仮のユーザーの中）。",
          "プラグインと同じ閉じ込め（AppContainer と Job）の中で、レベル 10 で動かします"}},
    };
    for (bool app_container : {false, true})
        for (const Case& c : cases) {
            Headless h;
            h.model.features.known = true;
            h.model.features.app_container = app_container;
            h.model.settings.loaded = true;
            h.model.settings.pluginval = "C:\\tools\\pluginval.exe";
            h.model.help_tab = c.help_tab.empty() ? "usage" : c.help_tab;
            h.model.screen = c.screen;
            const std::string text = h.logged_text([&] { draw(h.view); });
            // Lines a wrap made are joined again (the log has a line feed
            // where the space was): compared without blanks.
            auto bare = [](const std::string& t) {
                std::string out;
                for (char ch : t)
                    if (ch != '\n' && ch != '\r' && ch != ' ') out += ch;
                return out;
            };
            const std::string joined = bare(text);
            for (const std::string& phrase : app_container ? c.with : std::vector<std::string>{})
                EXPECT_NE(joined.find(bare(phrase)), std::string::npos) << static_cast<int>(c.screen) << ": " << phrase << "\n" << text;
            for (const std::string& phrase : app_container ? std::vector<std::string>{} : c.without)
                EXPECT_EQ(joined.find(bare(phrase)), std::string::npos) << static_cast<int>(c.screen) << ": " << phrase;
            if (!app_container)
                EXPECT_TRUE(joined.find(bare("AppContainer を使え")) != std::string::npos ||
                            joined.find(bare("AppContainer がない")) != std::string::npos)
                    << static_cast<int>(c.screen);
        }
}

// A form row whose body is text (詳しい設定's 閉じ込め) or a check box (エディター
// のテスト) has it on the label's line, as a field is, not 10 px above it.
TEST(Plan, RowTextsSitOnTheirLabelsLine) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.model = ready();
    h.model.run_form.uncontained = true;
    h.model.screen = ModelScreen::plan;
    h.frame(frame, true);
    h.frame(frame, true);
    auto middle = [](const ItemRect& r) { return r.y + r.h / 2; };
    const ItemRect* label = h.rect("field:閉じ込め");
    // Long texts are recorded under their first words only.
    const ItemRect* text = nullptr;
    for (const ItemRect& r : h.rects)
        if (r.id.rfind("text:AppContainer の外（この回だけ", 0) == 0) text = &r;
    ASSERT_TRUE(label && text);
    EXPECT_NEAR(middle(*text), middle(*label), 2.0f);
    const ItemRect* editor = h.rect("field:エディターのテスト");
    const ItemRect* box = h.rect("動かす##editor");
    ASSERT_TRUE(editor && box);
    EXPECT_NEAR(middle(*box), middle(*editor), 2.0f);
}

TEST(Plan, OnlyChoicesThatChangeThePlanAskForAnEstimate) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.model.intake = accepted_intake();
    h.model.scan = scan("ok");
    h.model.estimate = Estimate{};
    h.model.screen = ModelScreen::plan;
    h.frame(frame, true);
    h.frame(frame, true);
    ASSERT_TRUE(h.rect("estimate-ready"));
    h.model.estimate_timer.armed = false;
    ASSERT_TRUE(h.click("厳しめ", frame, true));
    EXPECT_EQ(h.model.run_form.strictness, "strict");
    EXPECT_FALSE(h.model.estimate_timer.armed);
    ASSERT_TRUE(h.click("かんたん確認", frame, true));
    EXPECT_EQ(h.model.run_form.preset, "quick");
    EXPECT_TRUE(h.model.estimate_timer.armed);
    EXPECT_TRUE(h.stacks_balanced);
}

// The plan says what it leaves out of the user's choices: ids of the filter
// that the preset does not hold, and editor tests for classes without one.
TEST(Plan, FilterAndEditorSayWhatThePlanLeavesOut) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.model.intake = accepted_intake();
    ScanView s = scan("ok");
    ClassRow none, with;
    none.cid = "A";
    none.name = "NoEditor";
    none.audio = true;
    none.editor = false;
    with = none;
    with.cid = "B";
    with.editor = true;
    s.classes = {none, with};
    h.model.scan = s;
    h.model.screen = ModelScreen::plan;
    apply_message(h.model, R"({"type":"estimate","payload":{"errors":[],"tests":3,"runnable":3,)"
                           R"("notes":["この段階には入っていないので、動かさない: deep.random-calls（段階を変えると動く）"]}})");
    ASSERT_EQ(h.model.estimate->notes.size(), 1u);
    h.frame(frame, true);
    h.frame(frame, true);
    EXPECT_TRUE(h.rect("estimate-notes"));

    EXPECT_TRUE(editor_tests_possible(h.model));  // class B has one
    h.model.run_form.class_id = "A";
    EXPECT_FALSE(editor_tests_possible(h.model));
    h.frame(frame, true);
    // The box is shown unticked and cannot be changed.
    ASSERT_TRUE(h.click("動かす##editor", frame, true));
    EXPECT_FALSE(h.model.run_form.no_editor);
    h.model.run_form.class_id = "";
    h.model.scan->classes[1].editor.reset();  // not known: the choice stays open
    EXPECT_TRUE(editor_tests_possible(h.model));
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Plan, SourceLinksLeaveOnlyForSecureAddresses) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    IntakeView in = accepted_intake();
    in.results[0].sources = {{"Steinberg の説明", "https://example.org/a", "2026-01-01"},
                             {"古い説明", "file:///C:/Windows/System32/calc.exe", "2026-01-01"}};
    h.model.intake = in;
    h.model.scan = scan("ok");
    h.model.screen = ModelScreen::plan;
    h.frame(frame, true);
    h.frame(frame, true);
    // The links record no rectangle of their own: find them by the row.
    const ItemRect* panel = nullptr;
    for (const ItemRect& r : h.rects)
        if (r.id == "h2:静的チェック") panel = &r;
    ASSERT_TRUE(panel);
    // Click down the message column until both links were tried.
    for (float y = panel->y + 20; y < panel->y + 200; y += 6) {
        h.move_to(ImVec2(panel->x + 400, y));
        h.frame(frame, true);
        h.mouse(true);
        h.frame(frame, true);
        h.mouse(false);
        h.frame(frame, true);
    }
    std::vector<std::string> urls;
    for (const auto& s : h.sent)
        if (s.first == "open_external") urls.push_back(s.second);
    ASSERT_FALSE(urls.empty());
    for (const std::string& u : urls) EXPECT_EQ(u, R"({"url":"https://example.org/a"})");
}

// The containment row follows the tick; a PC without AppContainer is never
// promised one, on the plan, the home screen or the settings.
TEST(Plan, ContainmentTextsSayWhatThisPcAndThisRunUse) {
    Model m = ready();
    EXPECT_EQ(containment_choice_text(m), "AppContainer の中（既定）");
    EXPECT_EQ(home_subtitle(m), "DAW に入れる前に、ここで一度確かめます。プラグインは、閉じ込めの中でだけ動きます。");
    m.run_form.uncontained = true;
    EXPECT_EQ(containment_choice_text(m), "AppContainer の外（この回だけ。承諾が要ります）");
    m.run_form.uncontained = false;
    m.features.known = true;
    m.features.app_container = false;
    EXPECT_EQ(containment_choice_text(m), "AppContainer の中（既定）。ただし、この PC では AppContainer を使えません");
    EXPECT_EQ(home_subtitle(m).find("いつも"), std::string::npos);
    EXPECT_NE(home_subtitle(m).find("この PC には AppContainer がない"), std::string::npos);
    m.features.app_container = true;
    EXPECT_EQ(containment_choice_text(m), "AppContainer の中（既定）");

    // Drawn: the row shows the tick's side in the frame after the click.
    Headless h;
    auto frame = [&] { draw(h.view); };
    h.model = ready();
    h.model.run_form.uncontained = true;
    h.model.screen = ModelScreen::plan;
    std::string text;
    auto logged = [&] {
        ImGui::LogToBuffer();
        draw(h.view);
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
    };
    h.frame(frame, true);
    h.frame(logged, true);
    EXPECT_NE(text.find("AppContainer の外（この回だけ。承諾が要ります）"), std::string::npos) << text;
    EXPECT_EQ(text.find("AppContainer の中（既定）"), std::string::npos);
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Widgets, PipelineGlyphs) {
    EXPECT_EQ(widgets::pipeline_glyph(widgets::pipeline_waiting, 0), "1");
    EXPECT_EQ(widgets::pipeline_glyph(widgets::pipeline_current, 2), "3");
    EXPECT_EQ(widgets::pipeline_glyph(widgets::pipeline_done, 4), "✓");
    EXPECT_EQ(widgets::pipeline_glyph(widgets::pipeline_stopped, 4), "■");
    EXPECT_EQ(widgets::pipeline_glyph(widgets::pipeline_failed, 0), "✕");
}

// A stopped run in the recent list is marked as stopped, never with the
// pass mark; a run that ended with 0 keeps it.
TEST(Home, RecentRunsNeverShowAStoppedRunAsAPass) {
    Headless h;
    auto frame = [&] { draw(h.view); };
    RecentRun stopped{"r1", "Gain", "V", "1.0", "standard", "2025-01-31T12:34:56", 0, 0, 0};
    stopped.cancelled = true;
    stopped.exit_code = 2;
    h.model.recent = {stopped};
    h.frame(frame, true);
    h.frame(frame, true);
    EXPECT_TRUE(h.rect("mark:r1:途中で止めた"));
    EXPECT_FALSE(h.rect("mark:r1:不合格なし"));
    h.model.recent[0].cancelled = false;
    h.model.recent[0].exit_code = 0;
    h.frame(frame, true);
    EXPECT_TRUE(h.rect("mark:r1:不合格なし"));
    EXPECT_TRUE(h.stacks_balanced);
}

// History, settings and help show the steps of the plug-in in hand: after
// its run has ended and its stored result has opened, that result's steps,
// not the plan's; another plug-in taken in since is back at its plan.
TEST(Flow, PagesOutsideTheStepsFollowTheEndedRun) {
    Model m;
    IntakeView in;
    in.accepted = true;
    in.sha256 = "AB";
    m.intake = in;
    ScanView scan;
    scan.status = "ok";
    m.scan = scan;
    EXPECT_EQ(workflow_pipeline(m)[2].state, widgets::pipeline_current);
    RunDocument stored;
    stored.document.facts.plugin_hash = "AB";
    for (widgets::PipelineStep& step : stored.digest.pipeline) step.state = widgets::pipeline_done;
    m.document = stored;
    for (const widgets::PipelineStep& step : workflow_pipeline(m)) EXPECT_EQ(step.state, widgets::pipeline_done);
    m.intake->sha256 = "CD";
    EXPECT_EQ(workflow_pipeline(m)[2].state, widgets::pipeline_current);
}

// The column that tells the recent runs apart keeps each plug-in's name
// whole in a narrow home page: the version, the level and the time give way
// in their own columns, the name is never cut to "Audio…" while they wrap.
TEST(Home, RecentRunsKeepThePluginNameWholeInANarrowWindow) {
    const char* names[] = {"AudioThingReverb", "GainPluginDeluxe"};
    std::map<std::string, float> whole;
    for (const float width : {1280.0f, 1100.0f, 1040.0f}) {
        SCOPED_TRACE(width);
        Headless h;
        ImGui::GetIO().DisplaySize = ImVec2(width, 2400);
        auto frame = [&] { draw(h.view); };
        RecentRun a{"r1", names[0], "AudioThing Software Labs", "1.2.3", "standard", "2025-01-31T12:34:56", 2, 1, 1};
        a.hung = 1;
        RecentRun b{"r2", names[1], "Quarnel Audio Laboratories", "10.0.1", "deep", "2025-02-01T09:00:00", 0, 0, 3};
        h.model.recent = {a, b};
        h.frame(frame, true);
        h.frame(frame, true);
        for (const char* name : names) {
            const ItemRect* r = h.rect(std::string("text:") + name);
            ASSERT_TRUE(r) << name;
            if (whole.count(name) == 0) whole[name] = r->w;
            EXPECT_FLOAT_EQ(r->w, whole[name]) << name << " is cut";
        }
    }
}
