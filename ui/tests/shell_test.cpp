// The frame and the dialogs drawn through `ui::draw` in a headless context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ui/settings/profile_edit.h"
#include "ui/shell/dialogs.h"
#include "ui/shell/draw.h"
#include "ui/tests/headless.h"

using namespace quarnel::ui;
using quarnel::ui::test::Headless;

namespace {

std::vector<std::string> ids(const std::vector<ItemRect>& rects) {
    std::vector<std::string> out;
    for (const ItemRect& r : rects) out.push_back(r.id);
    return out;
}

Dialog dialog(std::int32_t kind, std::string title) {
    Dialog d;
    d.kind = kind;
    d.title = std::move(title);
    return d;
}

}  // namespace

TEST(Shell, RecordsTheBarAndTheNavigationInDrawingOrder) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    h.frame(draw_frame, true);
    const std::vector<std::string> seen = ids(h.rects);
    std::vector<std::string> wanted = {"search", "⚙", "?", "ホーム", "履歴", "設定", "ヘルプ", "一覧をたたむ"};
    std::vector<std::string> found;
    for (const std::string& id : seen)
        if (std::find(wanted.begin(), wanted.end(), id) != wanted.end()) found.push_back(id);
    EXPECT_EQ(found, wanted);
    EXPECT_NEAR(h.rect("ホーム")->w, 232 - 24, 0.01f);

    ASSERT_TRUE(h.click("一覧をたたむ", draw_frame, true));
    EXPECT_TRUE(h.model.nav_collapsed);
    h.frame(draw_frame, true);
    EXPECT_NEAR(h.rect("ホーム")->w, 64 - 24, 0.01f);

    ASSERT_TRUE(h.click("履歴", draw_frame, true));
    EXPECT_EQ(h.model.screen, ModelScreen::history);
    ASSERT_TRUE(h.click("⚙", draw_frame, true));
    EXPECT_EQ(h.model.screen, ModelScreen::settings);
    ASSERT_TRUE(h.click("?", draw_frame, true));
    EXPECT_EQ(h.model.screen, ModelScreen::help);
    EXPECT_TRUE(h.stacks_balanced);
}

// The side bar marks the page the work area shows: a stored run's result
// under the history, a screen drawn as home (its record missing) as home.
TEST(Shell, TheSideBarMarksThePageShown) {
    struct Case {
        ModelScreen screen;
        bool with_records;
        const char* marked;
    };
    const Case cases[] = {
        {ModelScreen::home, true, "ホーム"},        {ModelScreen::plan, true, "ホーム"},
        {ModelScreen::running, true, "ホーム"},     {ModelScreen::result, true, "履歴"},
        {ModelScreen::result, false, "ホーム"},     {ModelScreen::history, true, "履歴"},
        {ModelScreen::settings, true, "設定"},      {ModelScreen::help, true, "ヘルプ"},
    };
    for (const Case& c : cases) {
        Headless h;
        if (c.with_records) {
            h.model.intake = IntakeView{};
            h.model.run = RunView{};
            h.model.document = RunDocument{};
        }
        h.model.screen = c.screen;
        h.frame([&] { draw(h.view); }, true);
        std::vector<std::string> marked;
        for (const ItemRect& r : h.rects)
            if (r.id.rfind("selected:", 0) == 0) marked.push_back(r.id.substr(9));
        EXPECT_EQ(marked, std::vector<std::string>{c.marked}) << static_cast<int>(c.screen);
    }
}

// The pages outside the steps (history, settings, help) show where the
// plug-in in hand stands, not five empty steps.
TEST(Shell, ThePagesOutsideTheStepsShowThePluginInHand) {
    for (ModelScreen screen : {ModelScreen::history, ModelScreen::settings, ModelScreen::help}) {
        Headless h;
        h.model.screen = screen;
        h.frame([&] { draw(h.view); }, true);
        EXPECT_TRUE(h.rect("text:プラグインを入れる")) << static_cast<int>(screen);
        IntakeView refused;
        refused.input = "C:\\Plugins\\Missing.vst3";
        refused.shape = "missing";
        h.model.intake = refused;
        h.frame([&] { draw(h.view); }, true);
        EXPECT_TRUE(h.rect("text:見つからない")) << static_cast<int>(screen);
    }
}

TEST(Shell, SearchTypingAsksForTheHistorySearch) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    h.frame(draw_frame, true);
    ASSERT_TRUE(h.click("search", draw_frame, true));
    ImGui::GetIO().AddInputCharactersUTF8("Gain");
    h.frame(draw_frame, true);
    EXPECT_EQ(h.model.search, "Gain");
    EXPECT_TRUE(h.model.history_timer.armed);
}

// Every screen and overlay, with and without its record, leaves the ImGui
// stacks as it found them, and a screen whose record is missing draws home.
TEST(Shell, EveryScreenPopsWhatItPushed) {
    for (float scale : {1.0f, 1.5f, 2.0f}) {
        Headless h(scale);
        for (int screen = 0; screen <= 7; ++screen) {
            h.model.screen = static_cast<ModelScreen>(screen);
            h.frame([&] { draw(h.view); }, true);
            EXPECT_TRUE(h.stacks_balanced) << screen << " at " << scale;
            EXPECT_TRUE(h.rect("page-title")) << screen;
        }
        h.model.dialogs.push_back(dialog(dialog_setup_offer, "Plugin Quarnel をインストールしますか？"));
        h.frame([&] { draw(h.view); }, true);
        h.frame([&] { draw(h.view); }, true);
        EXPECT_TRUE(h.rect("dialog-title"));
        EXPECT_TRUE(h.stacks_balanced);
    }
}

TEST(Dialogs, ShownOneAtATimeAndEscapeIsTheFirstButton) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    h.model.dialogs.push_back(dialog(dialog_stop_run, "テストを止めますか？"));
    h.model.dialogs.push_back(dialog(dialog_message, "二つ目"));
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    ASSERT_TRUE(h.rect("続ける"));
    EXPECT_FALSE(h.rect("閉じる"));
    h.press(ImGuiKey_Escape, draw_frame, true);
    ASSERT_EQ(h.model.dialogs.size(), 1u);
    EXPECT_EQ(h.model.dialogs.front().title, "二つ目");
    EXPECT_TRUE(h.sent.empty()) << "Escape on the stop question keeps the run going";
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    ASSERT_TRUE(h.click("閉じる", draw_frame, true));
    EXPECT_TRUE(h.model.dialogs.empty());

    h.model.dialogs.push_back(dialog(dialog_stop_run, "テストを止めますか？"));
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    ASSERT_TRUE(h.click("止める", draw_frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0], (std::pair<std::string, std::string>{"cancel_run", R"({"close":false})"}));
    EXPECT_TRUE(h.model.dialogs.empty());
}

TEST(Dialogs, EscapeActionsByKind) {
    struct Case {
        Dialog dialog;
        std::vector<std::string> sent_types;
    };
    Dialog at_start = dialog(dialog_setup_offer, "Plugin Quarnel をインストールしますか？");
    at_start.automatic = true;
    Dialog asked = dialog(dialog_setup_offer, "Plugin Quarnel をインストールしますか？");
    Dialog installed = dialog(dialog_setup_result, "インストールしました");
    installed.can_open_installed = true;
    const Case cases[] = {
        {at_start, {"setup_later"}},
        {asked, {}},
        {installed, {}},  // never starts the installed copy and closes this one
        {dialog(dialog_stop_and_close, "テストの途中です。止めて閉じますか？"), {}},
        {dialog(dialog_message, ""), {}},
    };
    for (const Case& c : cases) {
        Headless h;
        auto draw_frame = [&] { draw(h.view); };
        h.model.dialogs.push_back(c.dialog);
        h.frame(draw_frame, true);
        h.frame(draw_frame, true);
        h.press(ImGuiKey_Escape, draw_frame, true);
        EXPECT_TRUE(h.model.dialogs.empty()) << c.dialog.title;
        std::vector<std::string> types;
        for (const auto& s : h.sent) types.push_back(s.first);
        EXPECT_EQ(types, c.sent_types) << c.dialog.title;
    }
}

TEST(Dialogs, SetupChoicesAreSentAndComeBackTicked) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    SetupView setup;
    setup.install_dir = "C:\\Users\\u\\AppData\\Local\\Programs\\PluginQuarnel";
    setup.running_from_install = true;
    h.model.setup = setup;
    h.model.dialogs.push_back(dialog(dialog_setup_offer, "Plugin Quarnel をインストールしますか？"));
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    const std::string path_box = "ユーザーの PATH に足す（どのフォルダーからでも quarnel-cli を呼べる）";
    ASSERT_TRUE(h.click(path_box, draw_frame, true));
    EXPECT_FALSE(setup_choice_path);
    EXPECT_FALSE(setup_choice_copy) << "started from the install folder: nothing to copy";
    ASSERT_TRUE(h.click("インストールする", draw_frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].first, "setup_install");
    EXPECT_EQ(h.sent[0].second, R"({"copy":false,"path":false,"shortcut":true,"register":true})");
    EXPECT_TRUE(setup_choice_copy && setup_choice_path && setup_choice_shortcut && setup_choice_register);
}

// From a folder that is not the whole distribution nothing can be copied:
// the copy box is unticked and shut, the other steps still go to App.
TEST(Dialogs, SetupOfferCopiesNothingFromAnIncompleteFolder) {
    Headless h;
    auto draw_frame = [&] { draw(h.view); };
    SetupView setup;
    setup.install_dir = "C:\\I";
    setup.installed = true;
    setup.distribution_complete = false;
    h.model.setup = setup;
    h.model.dialogs.push_back(dialog(dialog_setup_offer, "Plugin Quarnel をインストールしますか？"));
    h.frame(draw_frame, true);
    h.frame(draw_frame, true);
    const std::string copy_box = "写す: C:\\I（あれば上書き）（このフォルダーには配る中身がそろっていないので、写さない）";
    ASSERT_TRUE(h.click(copy_box, draw_frame, true));
    EXPECT_FALSE(setup_choice_copy);
    ASSERT_TRUE(h.click("インストールする", draw_frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].second, R"({"copy":false,"path":true,"shortcut":true,"register":true})");
}

// Names from plug-ins and documents: invalid UTF-8, controls, direction
// overrides, markup and 10,000 characters. Every screen draws them without
// breaking a stack, and nothing in the frame grows past the window.
TEST(Shell, HostileTextsKeepTheLayout) {
    const std::string hostile = std::string("\xFF\xC0\xAF\x07\t\r\n\xE2\x80\xAE<b>%s{}") + std::string(10000, 'W') +
                                std::string(3000, '\xE3');
    Headless h;
    Model& m = h.model;
    m.version = hostile;
    m.search = hostile;
    for (int i = 0; i < 5; ++i) m.recent.push_back({hostile, hostile, hostile, hostile, hostile, hostile, 1, 2, 3});
    m.features.known = true;
    m.features.desktop_reason = hostile;
    m.features.uncontained_warning = hostile;
    IntakeView in;
    in.input = in.name = in.shape = in.reason_message = in.error = in.sha256 = in.module = hostile;
    in.accepted = true;
    in.results = {{hostile, hostile, hostile, hostile, {{hostile, hostile, hostile}}}};
    in.frameworks = FrameworksView{hostile, {hostile}, hostile};
    m.intake = in;
    ScanView scan;
    scan.status = hostile;
    scan.message = scan.vendor = hostile;
    ClassRow cls;
    cls.cid = cls.name = cls.category = cls.sub_categories = hostile;
    cls.audio = true;
    scan.classes = {cls};
    m.scan = scan;
    m.run_form.plugin_kind = hostile;
    m.run_form.profile = PickedProfile{hostile, hostile, hostile, hostile};
    m.run_form.older = OlderBuild{hostile, hostile};
    RunView run;
    run.message = run.preset = run.strictness = hostile;
    TestRow t;
    t.id = t.title = t.group = t.class_name = t.message = hostile;
    t.sheet_ids = {hostile, hostile};
    t.verdict = hostile;
    run.tests = {t};
    run.finished = {0};
    run.current = 0;
    m.run = run;
    m.settings.loaded = true;
    m.settings.profiles = {hostile};
    m.settings.pluginval = m.settings.data_directory = hostile;
    m.profile_edit = make_profile_edit(hostile, Value::parse(R"({"name":"x","counts":{"a":1}})"));
    m.profile_edit->errors = {hostile};
    m.licenses.received = true;
    m.licenses.components = {{hostile, hostile, hostile, hostile, hostile, hostile}};
    m.open_licenses = {0};
    m.notice = Notice{2, hostile};
    m.busy = hostile;
    for (ModelScreen screen : {ModelScreen::home, ModelScreen::plan, ModelScreen::running, ModelScreen::settings,
                               ModelScreen::help}) {
        m.screen = screen;
        for (const char* tab : {"usage", "licenses", "trademarks", "terms"}) {
            m.help_tab = tab;
            h.frame([&] { draw(h.view); }, true);
            h.frame([&] { draw(h.view); }, true);
            EXPECT_TRUE(h.stacks_balanced) << static_cast<int>(screen);
            const ItemRect* title = h.rect("page-title");
            ASSERT_TRUE(title) << static_cast<int>(screen);
            EXPECT_LE(title->x + title->w, 1280) << static_cast<int>(screen);
            if (screen != ModelScreen::help) break;
        }
    }
    m.run->outcome = FinishedRun{};
    m.run->outcome->run_id = m.run->outcome->save_error = m.run->outcome->run_json = hostile;
    m.run->outcome->errors = {hostile, hostile};
    m.run->outcome->sheets = {{hostile, hostile, hostile, hostile, {}}};
    m.screen = ModelScreen::running;
    h.frame([&] { draw(h.view); }, true);
    EXPECT_TRUE(h.rect("run-finished"));
    EXPECT_TRUE(h.stacks_balanced);
}

// One long row in the side bar's recent runs shortens every row's date, but
// never takes it away: each row still says on which day it ran, in the one
// form that the narrowest row leaves room for.
TEST(Shell, RecentRunsKeepTheirDatesBesideALongRow) {
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        Headless h(scale);
        ImGui::GetIO().DisplaySize = ImVec2(1280 * scale, 2400);
        auto frame = [&] { draw(h.view); };
        RecentRun clean{"r1", "Gain", "V", "1.0", "standard", "2025-01-31T12:34:56", 0, 0, 0};
        RecentRun stopped{"r2", "Gain", "V", "1.0", "standard", "2025-02-01T08:00:00", 3, 0, 1};
        stopped.cancelled = true;
        stopped.exit_code = 2;
        stopped.crashed = 1;  // long enough that even its date alone leaves it cut
        RecentRun other{"r3", "Gain", "V", "1.0", "standard", "2025-02-02T09:30:00", 0, 0, 0};
        h.model.recent = {clean, stopped, other};
        h.frame(frame, true);
        h.frame(frame, true);
        const float column = 232 * scale;
        std::vector<std::string> dated;
        bool with_time = false, without_time = false;
        for (const ItemRect& r : h.rects) {
            if (r.x >= column || r.id.rfind("text:", 0) != 0) continue;
            for (const char* day : {"01-31", "02-01", "02-02"}) {
                if (r.id.rfind(std::string("text:") + day, 0) != 0) continue;
                dated.push_back(day);
                (r.id.size() > 10 && r.id[10] == ' ' ? with_time : without_time) = true;
                EXPECT_LE(r.x + r.w, column) << r.id;
            }
        }
        EXPECT_EQ(dated, (std::vector<std::string>{"01-31", "02-01", "02-02"}));
        // The long row needs a shorter form than the full date and time, and
        // every row is written in that same form.
        EXPECT_FALSE(with_time && without_time);
        EXPECT_EQ(h.rect("text:2025-01-31 12:34、不合格なし"), nullptr);
        EXPECT_TRUE(h.stacks_balanced);
    }
}

// Fast wheel turns at scale 2: several notches that reach one frame, between
// pointer moves as Windows sends them, scroll the work area as far as the
// same notches one frame each; none is lost while the frames are drawn that
// the host owes for a queue not yet empty.
TEST(Shell, FastWheelTurnsAtScale2ScrollAsFarAsSlowOnes) {
    constexpr int kNotches = 5;
    auto work = [] {
        for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
            if (std::string_view(w->Name).find("##work") != std::string_view::npos) return w;
        return static_cast<ImGuiWindow*>(nullptr);
    };
    auto scrolled = [&](bool fast) {
        Headless h(2.0f);
        ImGui::GetIO().DisplaySize = ImVec2(2560, 700);
        h.model.screen = ModelScreen::help;
        auto frame = [&] { draw(h.view); };
        h.frame(frame, true);
        h.move_to(ImVec2(1400, 400));
        h.frame(frame, true);
        h.frame(frame, true);
        ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < kNotches; ++i) {
            io.AddMousePosEvent(1400.0f + static_cast<float>(i % 2), 400);
            io.AddMouseWheelEvent(0, -1);
            if (!fast) h.frame(frame, true);
        }
        // The host draws one more frame while its queue holds events.
        for (int i = 0; i < 4 * kNotches && ImGui::GetCurrentContext()->InputEventsQueue.Size > 0; ++i)
            h.frame(frame, true);
        EXPECT_EQ(ImGui::GetCurrentContext()->InputEventsQueue.Size, 0);
        h.frame(frame, true);
        const ImGuiWindow* w = work();
        EXPECT_TRUE(w);
        if (!w) return std::pair<float, float>(0, 0);
        const float step = std::trunc(std::min(5 * w->FontRefSize, w->InnerRect.GetHeight() * 0.67f));
        EXPECT_GT(w->ScrollMax.y, kNotches * step) << "the page is too short to show a loss";
        return std::pair<float, float>(w->Scroll.y, step);
    };
    const auto [slow, step] = scrolled(false);
    const auto fast = scrolled(true);
    EXPECT_FLOAT_EQ(slow, kNotches * step);
    EXPECT_FLOAT_EQ(fast.first, slow);
}
