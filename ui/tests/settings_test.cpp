// The settings screen: limit and profile edits as tables, the screen
// driven in a headless context.
#include <gtest/gtest.h>

#include <cmath>

#include "core/session/limits.h"
#include "ui/settings/profile_edit.h"
#include "ui/settings/settings_screen.h"
#include "ui/shell/draw.h"
#include "ui/tests/headless.h"

using namespace quarnel::ui;
using quarnel::json::Json;
namespace json = quarnel::json;
using quarnel::ui::test::Headless;

namespace {

Model with_settings() {
    Model m;
    m.settings.loaded = true;
    m.settings.limits = Json::parse(
        R"({"job_memory_max_bytes":8589934592,"max_processes":16,"run_limit_ms":3600000,"test_limit_ms":120000})");
    m.settings.fixed = Json::parse(R"({"system_free_min_bytes":1610612736,"heartbeat_timeout_ms":5999})");
    m.settings.profile_defaults = Json::parse(
        R"({"schema":"quarnel.profile/1","name":"defaults","preset":"standard","strictness":"normal","seed":1,)"
        R"("counts":{"instances":4,"editor_cycles":10},"thresholds":{"a":10,"b":20}})");
    m.settings.strictness_presets =
        Json::parse(R"({"normal":{"a":10,"b":20},"strict":{"a":5,"b":8},"lenient":{"a":20,"b":40}})");
    return m;
}

const LimitField& field(const char* key) {
    for (const LimitField& f : limit_fields())
        if (std::string_view(f.key) == key) return f;
    throw std::runtime_error(key);
}

}  // namespace

TEST(Settings, NumbersAndMembers) {
    struct Case {
        std::int64_t n;
        const char* text;
    };
    const Case cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1048576, "1,048,576"}, {-1234, "-1,234"}};
    for (const Case& c : cases) EXPECT_EQ(thousands_text(c.n), c.text);

    EXPECT_EQ(json::write_compact(object_without_member(Json::parse(R"({"a":1,"b":2,"c":3})"), "b")),
              R"({"a":1,"c":3})");
    EXPECT_EQ(json::write_compact(object_without_member(Json(3), "b")), "{}");

    // Never cut inside a character: 22 three-byte characters keep 21.
    std::string name;
    for (int i = 0; i < 22; ++i) name += "あ";
    EXPECT_EQ(cut_profile_name(name).size(), 63u);
    EXPECT_EQ(cut_profile_name(std::string(70, 'x')).size(), 64u);
    EXPECT_EQ(cut_profile_name("short"), "short");
}

TEST(Settings, LimitsEnterTheProfileOnlyWhenTheyDiffer) {
    Model m = with_settings();
    const LimitField& memory = field("job_memory_max_bytes");
    const LimitField& run = field("run_limit_ms");
    EXPECT_EQ(limit_default(m, memory), 8192);
    EXPECT_EQ(limit_value_text(m, memory), "搭載メモリの 50%（8,192 MB）");
    EXPECT_EQ(limit_value_text(m, field("max_processes")), "16 個");
    EXPECT_EQ(limit_value_text(m, field("test_limit_ms")), "120 秒（プロファイルでは 600 秒まで上げられます）");
    bool set = true;
    EXPECT_EQ(limit_is_set(m, run, set), 60);
    EXPECT_FALSE(set);
    EXPECT_FALSE(set_limit(m, run, 30)) << "nothing to change without an open profile";

    m.profile_edit = make_profile_edit("C:\\p\\a.json", Json::parse(R"({"name":"a","limits":{"run_limit_ms":90000}})"));
    EXPECT_EQ(limit_is_set(m, run, set), 1) << "1.5 minutes show as 1";
    EXPECT_TRUE(set);
    ASSERT_TRUE(set_limit(m, run, 30));
    EXPECT_EQ(m.profile_edit->edited["limits"]["run_limit_ms"], 1800000);
    ASSERT_TRUE(set_limit(m, run, 60));
    EXPECT_EQ(json::write_compact(m.profile_edit->edited), R"({"name":"a","limits":{}})");
    // A shown value whose stored value leaves the signed 64-bit range is not taken.
    EXPECT_FALSE(set_limit(m, memory, INT64_MAX / 2));
    EXPECT_EQ(json::write_compact(m.profile_edit->edited), R"({"name":"a","limits":{}})");
}

// Settings and profiles from App are read leniently: a guard of another
// kind reads 0, a float is cut, a huge one held to the range; a profile
// member of another kind shows its neutral value.
TEST(Settings, OddValuesReadLeniently) {
    struct Case {
        const char* limits;
        const char* key;
        std::int64_t shown;
    };
    const Case cases[] = {
        {R"({"job_memory_max_bytes":1.5e9})", "job_memory_max_bytes", 1430},
        {R"({"max_processes":"16"})", "max_processes", 0},
        {R"({"max_processes":-3.9})", "max_processes", -3},
        {R"({"run_limit_ms":1e300})", "run_limit_ms", INT64_MAX / 60000},
        {R"({"test_limit_ms":18446744073709551615})", "test_limit_ms", INT64_MAX / 1000},
        {R"([90000])", "test_limit_ms", 0},
        {R"({"test_limit_ms":null})", "test_limit_ms", 0},
    };
    for (const Case& c : cases) {
        Model m;
        m.settings.limits = Json::parse(c.limits);
        EXPECT_EQ(limit_default(m, field(c.key)), c.shown) << c.limits;
    }

    Model m = with_settings();
    m.settings.limits["run_limit_ms"] = std::nan("");
    EXPECT_EQ(limit_default(m, field("run_limit_ms")), 0);
    // A limit of another kind in the profile counts as set but reads 0.
    m.profile_edit = make_profile_edit("C:\\p\\a.json", Json::parse(R"({"limits":{"run_limit_ms":"90000"}})"));
    bool set = false;
    EXPECT_EQ(limit_is_set(m, field("run_limit_ms"), set), 0);
    EXPECT_TRUE(set);
    m.profile_edit = make_profile_edit("C:\\p\\a.json", Json::parse(R"({"limits":7,"thresholds":{"a":"10","b":20.9}})"));
    EXPECT_EQ(limit_is_set(m, field("run_limit_ms"), set), 0);
    EXPECT_FALSE(set);
    ASSERT_TRUE(set_limit(m, field("run_limit_ms"), 30));
    EXPECT_EQ(json::write_compact(m.profile_edit->edited["limits"]), R"({"run_limit_ms":1800000})");
    // "a" is a text: changed; 20.9 reads as the default 20.
    EXPECT_EQ(changed_entries(m, *m.profile_edit, "thresholds"), 1);
}

TEST(Settings, StrictnessMovesOnlyThresholdsStillAtTheirDefault) {
    Model m = with_settings();
    m.profile_edit = new_profile_edit(m);
    EXPECT_EQ(m.profile_edit->edited["name"], "my-profile");
    EXPECT_TRUE(m.profile_edit->has_changes());
    EXPECT_EQ(changed_entries(m, *m.profile_edit, "counts"), 0);
    set_profile_count(*m.profile_edit, "thresholds", "b", 21);
    set_profile_count(*m.profile_edit, "counts", "instances", 8);
    EXPECT_EQ(changed_entries(m, *m.profile_edit, "counts"), 1);
    EXPECT_EQ(changed_entries(m, *m.profile_edit, "thresholds"), 1);
    set_profile_strictness(m, "strict");
    EXPECT_EQ(m.profile_edit->edited["strictness"], "strict");
    EXPECT_EQ(m.profile_edit->edited["thresholds"]["a"], 5);
    EXPECT_EQ(m.profile_edit->edited["thresholds"]["b"], 21) << "a changed threshold keeps its value";
    EXPECT_EQ(changed_entries(m, *m.profile_edit, "thresholds"), 1);

    m.settings.strictness_presets = Json::object();
    const Json before = m.profile_edit->edited["thresholds"];
    set_profile_strictness(m, "lenient");
    EXPECT_EQ(m.profile_edit->edited["strictness"], "lenient");
    EXPECT_EQ(m.profile_edit->edited["thresholds"], before);
}

TEST(Settings, ScreenHeaderListAndLimitsDriven) {
    Headless h;
    h.model = with_settings();
    h.model.settings.profiles = {"C:\\p\\a.json"};
    h.model.screen = ModelScreen::settings;
    auto frame = [&] { draw(h.view); };
    h.frame(frame, true);
    h.frame(frame, true);
    ASSERT_TRUE(h.rect("名前を付けて保存…"));
    ASSERT_TRUE(h.click("名前を付けて保存…", frame, true));
    EXPECT_TRUE(h.sent.empty()) << "nothing to save without a profile";
    ASSERT_TRUE(h.click("既定にする", frame, true));
    auto requests = h.model.take_requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].first, "settings_set");
    EXPECT_EQ(requests[0].second,
              R"({"settings":{"profiles":["C:\\p\\a.json"],"default_profile":"C:\\p\\a.json","work_root":"","pluginval":""}})");

    ASSERT_TRUE(h.click("新しく作る", frame, true));
    ASSERT_TRUE(h.model.profile_edit);
    h.frame(frame, true);
    ASSERT_TRUE(h.click("##limit-run_limit_ms", frame, true));
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
    h.press(ImGuiKey_A, frame, true);
    ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, false);
    ImGui::GetIO().AddInputCharactersUTF8("30");
    h.frame(frame, true);
    h.frame(frame, true);
    EXPECT_EQ(h.model.profile_edit->edited["limits"]["run_limit_ms"], 1800000);
    EXPECT_TRUE(h.model.profile_check_timer.armed);
    ASSERT_TRUE(h.click("名前を付けて保存…", frame, true));
    ASSERT_EQ(h.sent.size(), 1u);
    EXPECT_EQ(h.sent[0].first, "profile_save");
    EXPECT_TRUE(h.stacks_balanced);

    // A row whose body is text has it on the label's line, as a field is.
    auto middle = [](const ItemRect& r) { return r.y + r.h / 2; };
    for (const auto& [label, text] : std::vector<std::pair<std::string, std::string>>{
             {"field:使っている量", "text:数えています…"}, {"field:生存の合図", "text:250 ミリ秒ごと。"}}) {
        const ItemRect* l = h.rect(label);
        const ItemRect* t = nullptr;
        for (const ItemRect& r : h.rects)
            if (!t && r.id.rfind(text, 0) == 0) t = &r;
        ASSERT_TRUE(l && t) << label;
        EXPECT_NEAR(middle(*t), middle(*l), 3.0f) << label;
    }
}

// A limit the App refuses is told at its field, in the field's unit (MB, not
// bytes), and the field is marked; the editor's notice, in the other card,
// only points to it.
TEST(Settings, ALimitsProblemShowsAtItsFieldInItsUnit) {
    const quarnel::core::RunnerLimits guards = quarnel::core::guard_limits(17179869184ull);  // 16 GB: 8 GB for a Job
    quarnel::core::LimitRequest request;
    request.job_memory_max_bytes = 9663676416ull;  // 9,216 MB
    request.run_limit_ms = 9000000;                 // 150 minutes
    quarnel::core::RunnerLimits out;
    std::vector<std::string> errors;
    ASSERT_FALSE(quarnel::core::check_limits_against_guards(guards, request, out, errors));
    ASSERT_EQ(errors.size(), 2u);
    const LimitField& memory = field("job_memory_max_bytes");
    EXPECT_EQ(limit_error_field(errors[0]), &memory);
    EXPECT_EQ(limit_error_text(memory, errors[0]),
              "実行役のメモリ: 歯止め（8,192 MB）より緩い値（9,216 MB）は受け付けない。下げることだけできる");
    EXPECT_EQ(limit_error_field(errors[1]), &field("run_limit_ms"));
    EXPECT_EQ(limit_error_text(field("run_limit_ms"), errors[1]),
              "1 回の実行: 歯止め（120 分）より緩い値（150 分）は受け付けない。下げることだけできる");
    EXPECT_EQ(limit_error_field("limits.max_processes: 整数ではない"), &field("max_processes"));
    EXPECT_EQ(limit_error_field("name: 1〜64 バイトの文字列（制御文字なし）にする"), nullptr);

    Headless h;
    h.model = with_settings();
    h.model.screen = ModelScreen::settings;
    h.model.profile_edit =
        make_profile_edit("C:\\p\\a.json", Json::parse(R"({"name":"a","limits":{"job_memory_max_bytes":9663676416}})"));
    h.model.profile_edit->errors = {errors[0], "name: 1〜64 バイトの文字列（制御文字なし）にする"};
    std::string text;
    for (int i = 0; i < 3; ++i)
        h.frame(
            [&] {
                ImGui::LogToBuffer();
                draw(h.view);
                text = ImGui::GetCurrentContext()->LogBuffer.c_str();
                ImGui::LogFinish();
            },
            true);
    EXPECT_EQ(text.find("9663676416"), std::string::npos) << text;
    // The figure keeps its unit on its line.
    EXPECT_NE(text.find("歯止め（8,192 MB）より緩い値"), std::string::npos) << text;
    EXPECT_NE(text.find("9,216 MB）"), std::string::npos) << text;
    EXPECT_NE(text.find("name: 1〜64"), std::string::npos) << "other problems stay in the editor";
    const ItemRect* marked = h.rect("invalid:job_memory_max_bytes");
    const ItemRect* input = h.rect("##limit-job_memory_max_bytes");
    ASSERT_TRUE(marked && input);
    EXPECT_EQ(marked->x, input->x);
    EXPECT_EQ(marked->y, input->y);
    EXPECT_FALSE(h.rect("invalid:max_processes"));
    EXPECT_TRUE(h.stacks_balanced);
}

// A guard that is no whole number of megabytes reads the same beside its
// field as in the problem the profile check reports about it.
TEST(Settings, AGuardReadsTheSameInItsHintAndInItsProblem) {
    const quarnel::core::RunnerLimits guards = quarnel::core::guard_limits(16000000000ull);
    quarnel::core::LimitRequest request;
    request.job_memory_max_bytes = 9663676416ull;
    quarnel::core::RunnerLimits out;
    std::vector<std::string> errors;
    ASSERT_FALSE(quarnel::core::check_limits_against_guards(guards, request, out, errors));
    ASSERT_EQ(errors.size(), 1u);
    Model m = with_settings();
    m.settings.limits["job_memory_max_bytes"] = guards.job_memory_max_bytes;
    const LimitField& memory = field("job_memory_max_bytes");
    const std::string hint = limit_value_text(m, memory);
    EXPECT_EQ(hint, "搭載メモリの 50%（7,629.3 MB）");
    EXPECT_NE(limit_error_text(memory, errors[0]).find("歯止め（7,629.3 MB）"), std::string::npos)
        << limit_error_text(memory, errors[0]);
}

// Installing is offered only where it can work: from a folder that is not
// the whole distribution, with nothing installed, the button stays shut.
TEST(Settings, InstallIsOfferedOnlyWhereItCanWork) {
    Headless h;
    h.model = with_settings();
    h.model.screen = ModelScreen::settings;
    SetupView setup;
    setup.install_dir = "C:\\I";
    setup.distribution_complete = false;
    h.model.setup = setup;
    auto frame = [&] { draw(h.view); };
    h.frame(frame, true);
    h.frame(frame, true);
    ASSERT_TRUE(h.click("インストール…", frame, true));
    EXPECT_TRUE(h.model.dialogs.empty());
    h.model.setup->distribution_complete = true;
    h.frame(frame, true);
    ASSERT_TRUE(h.click("インストール…", frame, true));
    ASSERT_EQ(h.model.dialogs.size(), 1u);
    h.model.dialogs.clear();
    // Checking the state again is asked once and waits for its answer.
    h.sent.clear();
    ASSERT_TRUE(h.click("状態を確かめる", frame, true));
    ASSERT_TRUE(h.click("状態を確かめる", frame, true));
    EXPECT_EQ(h.sent, (std::vector<std::pair<std::string, std::string>>{{"setup_status", ""}}));
    EXPECT_TRUE(h.model.setup_checking);
    // The answer comes under the button, which stays where the pointer is.
    const ItemRect* asked = h.rect("状態を確かめる");
    ASSERT_TRUE(asked);
    const ItemRect before = *asked;
    ASSERT_TRUE(apply_message(h.model, R"({"type":"setup","payload":{"ask":false,"installed":true}})"));
    h.frame(frame, true);
    h.frame(frame, true);
    const ItemRect* after = h.rect("状態を確かめる");
    const ItemRect* answer = h.rect("setup-check-answer");
    ASSERT_TRUE(after && answer);
    EXPECT_EQ(after->y, before.y);
    EXPECT_GE(answer->y, after->y + after->h);
    EXPECT_LT(answer->y, after->y + after->h + 60);
    EXPECT_TRUE(h.stacks_balanced);
}

TEST(Settings, ContainmentNoteSaysWhatThisPcUses) {
    Model m;
    EXPECT_EQ(settings_containment_text(m).rfind("プラグインは、いつも許可のない AppContainer と Job ", 0), 0u);
    m.features.known = true;
    m.features.app_container = false;
    EXPECT_EQ(settings_containment_text(m).find("いつも"), std::string::npos);
    EXPECT_EQ(settings_containment_text(m).rfind("この PC では AppContainer を使えません。", 0), 0u);
}
