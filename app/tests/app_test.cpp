// App headless: its threads and gate, and the requests that need no runner,
// with a recording host in place of the window.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <thread>

#include "app/jobs.h"
#include "app/tests/app_harness.h"
#include "core/platform/environment.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/gui_messages/ui_settings.h"

using namespace quarnel;
using namespace quarnel::app;
using namespace quarnel::app::test;

namespace {

std::string read_text(const std::string& path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    if (!file) return "<missing>";
    std::string text(static_cast<std::size_t>(file->size()), '\0');
    file->read_at(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()});
    return text;
}

void write_text(const std::string& path, std::string_view text) {
    std::string error;
    ASSERT_TRUE(platform::write_file(path, text, error)) << error;
}

// The day this file was compiled (from __DATE__, "Mmm dd yyyy"), as YYYY-MM-DD.
std::string compile_day() {
    const std::string d = __DATE__;
    const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const int month = static_cast<int>(months.find(d.substr(0, 3))) / 3 + 1;
    const int day = std::stoi(d.substr(4, 2));
    char out[16];
    std::snprintf(out, sizeof out, "%s-%02d-%02d", d.substr(7, 4).c_str(), month, day);
    return out;
}

}  // namespace

TEST(AppFrame, JobsFailIntoNoticesAndTheGateRefusesASecondLongJob) {
    AppHarness h("app-frame");
    ASSERT_TRUE(h.start());
    h.app->post_job([] { throw std::runtime_error("x"); });
    h.app->post_job([&] { h.app->emit("usage", R"({"runs":1})"); });
    ASSERT_TRUE(h.wait_for("usage"));
    EXPECT_EQ(h.types(), (std::vector<std::string>{"notice", "usage"}));
    EXPECT_EQ(h.last("notice"), json::Json::parse(R"({"message":"中で誤りが起きました: x"})"));

    std::atomic<bool> release{false};
    ASSERT_TRUE(h.app->run_long_job([&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw 7;  // not a std::exception
    }));
    EXPECT_FALSE(h.app->run_long_job([] {}));
    h.clear();
    h.request("open_path", R"({"path":"C:\\x.vst3"})");  // an intake is a long job too
    h.request("rescan_uncontained", R"({"consent":true})");  // nothing scanned yet
    ASSERT_TRUE(h.wait_for("notice", 2));
    EXPECT_EQ(h.messages()[0].payload["message"], "ほかの処理の途中です。終わってから、もう一度入れてください");
    EXPECT_EQ(h.messages()[1].payload["message"], "スキャンし直すプラグインがありません。先にプラグインを入れてください");
    release = true;
    ASSERT_TRUE(h.idle());
    ASSERT_TRUE(h.wait_for("notice", 3));
    EXPECT_EQ(h.last("notice")["message"], "中で誤りが起きました");
    EXPECT_TRUE(h.app->run_long_job([&] { h.app->emit("usage", "{}"); }));
    EXPECT_TRUE(h.wait_for("usage"));

    // Refused requests never reach App; the host shows the parser's reason.
    EXPECT_EQ(h.send(R"({"type":"ready","x":1})"), "知らない項目がある: x");
}

TEST(AppRequests, ReadySettingsLicencesAndSetup) {
    AppHarness h("app-requests");
    // A settings file one byte over the limit is ignored as if missing.
    write_text(h.data + "\\settings.json", R"({"pluginval":"C:\\pv.exe"})" + std::string(1048576, ' '));
    ASSERT_TRUE(h.start());
    for (const char* type : {"ready", "settings_get", "licenses", "usage", "setup_status"}) h.request(type);
    ASSERT_TRUE(h.wait_for("state"));
    ASSERT_TRUE(h.wait_for("settings"));
    ASSERT_TRUE(h.wait_for("licenses"));
    ASSERT_TRUE(h.wait_for("setup"));
    const json::Json state = h.last("state");
    EXPECT_EQ(state["version"], "1.0.0");
    EXPECT_EQ(state["recent"], json::Json::array());
    EXPECT_FALSE(state["features"]["app_container"]);  // no AppContainer under this system
    EXPECT_TRUE(state["features"]["available_memory_bytes"].get<std::uint64_t>() > 0);
    const json::Json settings = h.last("settings");
    EXPECT_EQ(settings["settings"]["pluginval"], "");
    EXPECT_EQ(settings["work_root_default"], h.data + "\\w");
    EXPECT_EQ(settings["profile_defaults"]["name"], "default");
    EXPECT_EQ(settings["strictness_presets"].size(), 3u);
    const json::Json licenses = h.last("licenses");
    bool imgui_with_text = false;
    for (const auto& c : licenses["components"])
        if (c["name"] == "Dear ImGui") imgui_with_text = c["text"].is_string() && !c["text"].get<std::string>().empty();
    EXPECT_TRUE(imgui_with_text);
    for (const auto& c : licenses["components"]) EXPECT_TRUE(c["text"].is_string()) << c["name"];
    // The help screen's subtitle: the day of this build (not before this test
    // was compiled, not after today) and the VST 3 version the runner hosts.
    EXPECT_EQ(licenses["vst3sdk_version"], "3.8.1");
    const std::string built = licenses["build_date"].get<std::string>();
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char today[16];
    std::snprintf(today, sizeof today, "%04u-%02u-%02u", now.wYear, now.wMonth, now.wDay);
    EXPECT_GE(built, compile_day()) << built;
    EXPECT_LE(built, std::string(today)) << built;
    EXPECT_TRUE(h.last("setup").contains("ask"));

    // "settings_set" never changes setup_asked; the file is written whole.
    h.clear();
    h.request("setup_later");
    ASSERT_TRUE(h.wait_for("setup"));
    EXPECT_FALSE(h.last("setup")["ask"]);
    h.request("settings_set", R"({"settings":{"profiles":["C:\\a.json"],"default_profile":"C:\\a.json"}})");
    ASSERT_TRUE(h.wait_for("settings", 2));
    const core::UiSettings saved = core::gui_messages::read_ui_settings(read_text(h.data + "\\settings.json"));
    EXPECT_TRUE(saved.setup_asked);
    EXPECT_EQ(saved.default_profile, "C:\\a.json");
    EXPECT_EQ(h.last("settings")["settings"]["setup_asked"], true);

    // A second "ready" does not take the start-up plug-in in again (none here).
    h.clear();
    h.request("ready");
    ASSERT_TRUE(h.wait_for("state"));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.count("intake"), 0u);
}

// Run from a folder that is not the whole distribution (this test's build
// folder), the program does not offer to install, and an installation asked
// for anyway says that it failed and which steps, each line named.
TEST(AppRequests, InstallingFromAFolderThatIsNoDistributionSaysItFailed) {
    const std::string root = test_tmp("app-setup-root");
    {
        platform::RemovalCounts counts;
        std::string error;
        platform::remove_directory_tree(root, counts, error);
    }
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", platform::to_wide(root).c_str());
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", L"Software\\PluginQuarnelTest\\app");
    AppHarness h("app-setup");
    ASSERT_TRUE(h.start());
    h.request("setup_status");
    ASSERT_TRUE(h.wait_for("setup"));
    EXPECT_EQ(h.last("setup")["ask"], false) << h.last("setup").dump();
    EXPECT_EQ(h.last("setup")["distribution_complete"], false);
    h.clear();
    h.request("setup_install", R"({"copy":true,"path":true,"shortcut":true,"register":true})");
    ASSERT_TRUE(h.wait_for("setup_done"));
    const json::Json done = h.last("setup_done");
    EXPECT_EQ(done["ok"], false);
    const std::string text = done["text"].get<std::string>();
    EXPECT_EQ(text.rfind("インストールできませんでした（できなかった手順: 写す）\n  ✕ 写す: 配る中身がそろっていない（", 0), 0u)
        << text;
    EXPECT_EQ(text.find("インストールしました"), std::string::npos) << text;
    for (const char* line : {"\n  － PATH に足す: インストール先（", "\n  － スタートメニューに置く: インストール先（",
                             "\n  － 「設定 → アプリ」に登録する: インストール先（"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    ASSERT_TRUE(h.idle());
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", nullptr);
}

TEST(SetupText, NamesEveryStepAndSaysWhetherItWasInstalled) {
    using core::setup::SetupStatus;
    core::setup::SetupResult r;
    r.add_step("copy", SetupStatus::done, "写した（10 個のファイル。C:\\I）");
    r.add_step("path", SetupStatus::nothing_to_do, "ユーザーの PATH に、もう入っている（変えない）");
    r.add_step("shortcut", SetupStatus::failed, "スタートメニューに置けない: x");
    r.add_step("register", SetupStatus::skipped, "「設定 → アプリ」に登録しない（選ばなかった）");
    r.notes.push_back("n");
    EXPECT_EQ(setup_result_text(r, true),
              "インストールしましたが、できなかった手順があります（スタートメニューに置く）\n"
              "  ✓ 写す: 写した（10 個のファイル。C:\\I）\n"
              "  ・ PATH に足す: ユーザーの PATH に、もう入っている（変えない）\n"
              "  ✕ スタートメニューに置く: スタートメニューに置けない: x\n"
              "  － 「設定 → アプリ」に登録する: 「設定 → アプリ」に登録しない（選ばなかった）\n"
              "  ※ n\n");
    r.steps[2].status = SetupStatus::done;
    EXPECT_EQ(setup_result_text(r, true).rfind("インストールしました\n", 0), 0u);
}

// The check of the configured pluginval file: none set, a file that is no
// program, and a real x64 program (this test's own), with its size and hash.
TEST(AppRequests, PluginvalCheckReadsTheConfiguredFile) {
    AppHarness h("app-pluginval");
    ASSERT_TRUE(h.start());
    h.request("pluginval_check");
    ASSERT_TRUE(h.wait_for("pluginval_check"));
    json::Json check = h.last("pluginval_check");
    EXPECT_EQ(check["path"], "");
    EXPECT_FALSE(check["ok"]);
    EXPECT_EQ(check["code"], "no_tool");
    EXPECT_EQ(check["message"],
              "pluginval の場所が指定されていない（run の --pluginval・環境変数 QUARNEL_PLUGINVAL・画面の設定）");
    std::vector<std::string> keys;
    for (const auto& [key, value] : check.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "ok", "code", "message", "bytes", "sha256", "signature", "signer"}));

    const std::string text_file = h.data + "\\pluginval.exe";
    write_text(text_file, "not a program");
    const std::string program = platform::executable_folder() + "\\app_test.exe";
    const std::string bytes = read_text(program);
    for (const std::string& path : {text_file, program}) {
        h.clear();
        h.request("settings_set", R"({"settings":{"pluginval":)" + json::write_compact(json::Json(path)) + "}}");
        ASSERT_TRUE(h.wait_for("settings"));
        h.request("pluginval_check");
        ASSERT_TRUE(h.wait_for("pluginval_check"));
        check = h.last("pluginval_check");
        EXPECT_EQ(check["path"], path);
        if (path == text_file) {
            EXPECT_FALSE(check["ok"]);
            EXPECT_EQ(check["code"], "tool_not_pe") << check.dump();
            EXPECT_NE(check["message"], "");
        } else {
            EXPECT_TRUE(check["ok"]) << check.dump();
            EXPECT_EQ(check["bytes"], bytes.size());
            EXPECT_EQ(check["sha256"], *platform::sha256_hex(bytes));
        }
    }
}

TEST(AppRequests, ProfilesAreCheckedSavedAndReadBack) {
    AppHarness h("app-profiles");
    ASSERT_TRUE(h.start());
    const std::string path = h.data + "\\mine.json";
    h.request("profile_save", R"({"profile":{"schema":"quarnel.profile/1","name":"mine","strictness":"strict","counts":{"instances":4}},"path":)" +
                                  json::write_compact(json::Json(path)) + "}");
    ASSERT_TRUE(h.wait_for("profile_saved"));
    json::Json saved = h.last("profile_saved");
    ASSERT_TRUE(saved["ok"]) << saved.dump();
    EXPECT_EQ(saved["profile"]["counts"]["instances"], 4);
    EXPECT_EQ(read_text(path),
              "{\n  \"schema\": \"quarnel.profile/1\",\n  \"name\": \"mine\",\n  \"strictness\": \"strict\",\n"
              "  \"counts\": {\n    \"instances\": 4\n  }\n}\n");
    ASSERT_TRUE(h.wait_for("settings"));
    EXPECT_EQ(h.last("settings")["settings"]["profiles"], json::Json::array({path}));

    // A save that cannot be written keeps the file that is there.
    h.clear();
    const std::string locked = h.data + "\\no-such-folder\\p.json";
    h.request("profile_save", R"({"profile":{"name":"x"},"path":)" + json::write_compact(json::Json(locked)) + "}");
    ASSERT_TRUE(h.wait_for("profile_saved"));
    saved = h.last("profile_saved");
    EXPECT_FALSE(saved["ok"]);
    ASSERT_EQ(saved["errors"].size(), 1u);
    EXPECT_EQ(saved["errors"][0].get<std::string>().rfind("ファイルに書けない: ファイルを作れない: ", 0), 0u);
    h.request("profile_save", R"({"profile":{"name":"mine","seed":"x"},"path":)" + json::write_compact(json::Json(path)) + "}");
    ASSERT_TRUE(h.wait_for("profile_saved", 2));
    EXPECT_FALSE(h.last("profile_saved")["ok"]);
    EXPECT_NE(read_text(path).find("\"instances\": 4"), std::string::npos);  // the old file stays

    // Counts beyond what the per-test limit allows are not valid.
    h.clear();
    h.request("profile_check", R"({"profile":{"name":"slow","counts":{"garbage_budget_ms":59000}}})");
    ASSERT_TRUE(h.wait_for("profile_check"));
    EXPECT_FALSE(h.last("profile_check")["ok"]);
    EXPECT_TRUE(h.last("profile_check")["profile"].is_null());

    // A file of exactly 1,048,576 bytes is read; one byte more is refused.
    const std::string big = h.data + "\\big.json";
    const std::string body = R"({"name":"big"})";
    write_text(big, body + std::string(1048576 - body.size(), ' '));
    h.request("profile_load", R"({"path":)" + json::write_compact(json::Json(big)) + "}");
    ASSERT_TRUE(h.wait_for("profile"));
    EXPECT_TRUE(h.last("profile")["ok"]) << h.last("profile").dump();
    write_text(big, body + std::string(1048577 - body.size(), ' '));
    h.request("profile_load", R"({"path":)" + json::write_compact(json::Json(big)) + "}");
    ASSERT_TRUE(h.wait_for("profile", 2));
    EXPECT_EQ(h.last("profile")["errors"], json::Json::array({"ファイルが大きすぎる（1048576 バイトまで）"}));

    // Picking: a malformed profile reports its errors; a cancelled dialog says nothing.
    write_text(big, "{");
    h.dialogs->answers = {big};
    h.request("pick_profile");
    ASSERT_TRUE(h.wait_for("picked"));
    EXPECT_EQ(h.last("picked")["name"], "big.json");
    EXPECT_TRUE(h.last("picked")["profile_name"].is_null());
    EXPECT_TRUE(h.last("picked")["error"].is_string());
    h.clear();
    h.request("pick_work_root");
    h.request("settings_get");
    ASSERT_TRUE(h.wait_for("settings"));
    EXPECT_EQ(h.count("picked"), 0u);

    // Saving without a path: an invalid profile shows no dialog.
    h.request("profile_save", R"({"profile":{"seed":-1},"path":""})");
    ASSERT_TRUE(h.wait_for("profile_saved"));
    EXPECT_EQ(h.last("profile_saved")["path"], "");
    EXPECT_EQ(h.dialogs->saved.size(), 0u);
}

TEST(AppRequests, ShellOpensAndPlainRefusals) {
    AppHarness h("app-shell");
    ASSERT_TRUE(h.start());
    h.request("open_external", R"({"url":"https://example.com/a"})");
    h.request("open_data_folder");
    h.request("open_manual");
    h.request("sheet_plan", R"({"run_id":"20250131-123456-abc123"})");
    ASSERT_TRUE(h.wait_for("notice", 2));
    EXPECT_EQ(h.opened, (std::vector<std::string>{"open https://example.com/a", "explore " + h.data}));
    const std::string manual = platform::executable_folder() + "\\MANUAL.pdf";
    EXPECT_EQ(h.messages()[0].payload["message"],
              "マニュアル（MANUAL.pdf）が、Quarnel と同じフォルダーにありません: " + manual);
    EXPECT_EQ(h.messages()[1].payload["message"], "テストシートを、まだ選んでいません");
}
