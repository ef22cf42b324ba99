// The setup subcommand, double-click mode and the hand-off, always in test
// locations: this whole test program runs with QUARNEL_SETUP_TEST_ROOT and
// QUARNEL_SETUP_TEST_KEY set, so neither it nor the programs it starts can
// reach the real Path, Start menu or uninstall key of the test prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/tests/cli_test_support.h"
#include "core/platform/runner_process.h"
#include "core/platform/setup_windows.h"
#include "core/setup/install.h"
#include "core/setup/setup_paths.h"

namespace quarnel::cli {
namespace {

const std::string kRoot = std::string(QUARNEL_TEST_TMP_DIR) + "\\setup-cli";
const std::string kKey = "Software\\PluginQuarnelTest\\cli";

// Set before any test runs, for every test of this program.
const bool kTestLocations = [] {
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", platform::to_wide(kRoot).c_str());
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", platform::to_wide(kKey).c_str());
    return true;
}();

const std::string kInstall = kRoot + "\\Programs\\PluginQuarnel";

bool exists(const std::string& p) { return platform::path_kind(p) != platform::PathKind::missing; }

void reset_locations() {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(kRoot, counts, error);
    RegDeleteTreeW(HKEY_CURRENT_USER, platform::to_wide(kKey).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, platform::to_wide(kKey).c_str());
}

int setup_run(FakeConsole& c, std::vector<std::string> args) {
    args.insert(args.begin(), "quarnel-cli");
    return dispatch(args, c);
}

TEST(SetupCommand, ArgumentsAndCombinations) {
    ASSERT_TRUE(kTestLocations);
    reset_locations();
    const std::string usage(usage_text());
    const std::string combination =
        "setup の引数の組み合わせが正しくない（--status は 1 つで、--remove-data は --remove と使う）。\n";
    const std::string pid = "--wait-pid のあとに、プロセスの番号が要ります。\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"--status", "--yes"}, combination},
        {{"--status", "--remove"}, combination},
        {{"--status", "--remove-data"}, combination},
        {{"--remove-data"}, combination},
        {{"--json"}, combination},
        {{"--wait-pid", "12a"}, pid},
        {{"--wait-pid", "1234567890123456"}, pid},
        {{"--wait-pid", "4294967296"}, pid},
        {{"--wait-pid", ""}, pid},
        {{"--parent", "-1"}, "--parent のあとに、プロセスの番号が要ります。\n"},
        {{"--wait-pid"}, "知らない引数です: --wait-pid\n"},
        {{"--remove", "--handed-off"}, "知らない引数です: --handed-off\n"},
        {{"--yes", "now"}, "知らない引数です: now\n"},
        {{"--handed-off", "Local\\PluginQuarnel-setup-0123", "--remove"}, combination},
        {{"--handed-off", "Local\\PluginQuarnel-setup-0123", "--parent", "1"}, combination},
        {{"--handed-off", "Local\\Other-setup-0123456789abcdef", "--remove", "--parent", "1"},
         "--handed-off の名前が正しくない。\n"},
        {{"--handed-off", "Local\\PluginQuarnel-setup", "--remove", "--parent", "1"},
         "--handed-off の名前が正しくない。\n"},
        // Without --yes a person must be there to answer.
        {{}, "人に聞けない（標準入力が画面ではない）ので、聞かずに進めるときは --yes を付けてください。\n"},
        {{"--remove"}, "人に聞けない（標準入力が画面ではない）ので、聞かずに進めるときは --yes を付けてください。\n"},
    };
    for (const auto& c : cases) {
        FakeConsole con;
        std::vector<std::string> args = {"setup"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(setup_run(con, args), 3) << args.back();
        EXPECT_EQ(con.err, c.err + usage) << args.back();
        EXPECT_TRUE(con.out.empty());
    }
    EXPECT_FALSE(exists(kRoot));

    // The largest process id is accepted; with --status the wait does not apply.
    FakeConsole status;
    EXPECT_EQ(setup_run(status, {"setup", "--status", "--json", "--wait-pid", "4294967295"}), 0);
    EXPECT_EQ(status.out.rfind("{\"install_dir\": ", 0), 0u);
    EXPECT_NE(status.out.find("\"test_locations\": true}\n"), std::string::npos);

    // Installing and uninstalling first wait for the process named (here one
    // that has ended already), then go on.
    FakeConsole waited;
    EXPECT_EQ(setup_run(waited, {"setup", "--remove", "--yes", "--wait-pid", std::to_string(0xFFFFFFF0u)}), 0);
    EXPECT_EQ(waited.out.rfind("画面（quarnel.exe）が閉じるのを待っています…\nアンインストールしました\n", 0), 0u) << waited.out;

    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", L"Software\\Microsoft");
    FakeConsole refused;
    EXPECT_EQ(setup_run(refused, {"setup", "--status"}), 3);
    EXPECT_EQ(refused.err.rfind("quarnel-cli setup: QUARNEL_SETUP_TEST_KEY は「Software\\PluginQuarnelTest」で始まる", 0),
              0u);
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", platform::to_wide(kKey).c_str());
}

TEST(SetupCommand, QuestionsTheirDefaultsAndUnreadableAnswers) {
    reset_locations();
    FakeConsole c;
    c.console_input = c.alone = true;
    c.answers = {"n", "", "", ""};  // do not copy; the others default to yes
    EXPECT_EQ(setup_run(c, {"setup"}), 0);
    EXPECT_EQ(c.out.rfind("Plugin Quarnel をインストールします（管理者権限は使いません）。\n1. " + kInstall +
                              " に写しますか？（あれば上書きします） [Y/n] 2. ユーザーの PATH に、インストール先を足しますか？ [Y/n] "
                              "3. スタートメニューに「Plugin Quarnel」を置きますか？ [Y/n] "
                              "4. 「設定 → アプリ」に登録しますか？（そこからアンインストールできるようになります） [Y/n] "
                              "インストールしました\n  － 写さない（選ばなかった）\n",
                          0),
              0u)
        << c.out;
    EXPECT_TRUE(c.out.ends_with("\nEnter を押すと閉じます。")) << c.out;
    EXPECT_FALSE(exists(kInstall));

    FakeConsole cut;
    cut.console_input = true;
    cut.answers = {"y", "y"};
    EXPECT_EQ(setup_run(cut, {"setup"}), 3);
    EXPECT_EQ(cut.err, "quarnel-cli setup: 答えを読めなかったので、何もしていません。\n");
    EXPECT_FALSE(exists(kInstall));

    FakeConsole decline;
    decline.console_input = true;
    decline.answers = {"n"};
    EXPECT_EQ(setup_run(decline, {"setup", "--remove"}), 0);
    EXPECT_EQ(decline.out, "Plugin Quarnel をアンインストールしますか？（" + kInstall +
                               "。PATH・スタートメニュー・「設定 → アプリ」からも） [Y/n] アンインストールしていません。\n");

    // Run from elsewhere: a direct uninstall; the history question defaults to no.
    SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", platform::to_wide(kRoot + "\\data").c_str());
    FakeConsole both;
    both.console_input = both.alone = true;
    both.answers = {"", ""};
    EXPECT_EQ(setup_run(both, {"setup", "--remove"}), 0);
    EXPECT_NE(both.out.find("[Y/n] 履歴（" + kRoot + "\\data）も消しますか？ [y/N] アンインストールしました\n"),
              std::string::npos)
        << both.out;
    EXPECT_NE(both.out.find("  － 履歴は残した（"), std::string::npos);
    EXPECT_EQ(both.out.find("Enter を押す"), std::string::npos);  // a direct uninstall never waits

    FakeConsole with_data;
    with_data.console_input = true;
    with_data.answers = {""};
    EXPECT_EQ(setup_run(with_data, {"setup", "--remove", "--remove-data"}), 0);
    EXPECT_EQ(with_data.out.find("も消しますか"), std::string::npos);
    EXPECT_NE(with_data.out.find("  ・ 履歴（" + kRoot + "\\data）は、もうない\n"), std::string::npos);
    SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", nullptr);
}

TEST(SetupCommand, DoubleClickOffersTheInstallation) {
    reset_locations();
    FakeConsole no;
    no.console_input = no.alone = true;
    no.answers = {"n", ""};
    EXPECT_EQ(setup_run(no, {}), 0);
    EXPECT_EQ(no.out, "Plugin Quarnel 1.0.0（コマンドライン版）\nコマンドライン版は、ターミナル（PowerShell など）から使います。\n\n"
                      "Plugin Quarnel をインストールしますか？（%LOCALAPPDATA%\\Programs\\PluginQuarnel に写して、PATH を通し、"
                      "コマンドラインから使えるようにします） [Y/n] \nインストールしませんでした。あとでインストールするときは、"
                      "このフォルダーで .\\quarnel-cli.exe setup と打ってください。\n使い方は .\\quarnel-cli.exe --help で出ます。\n"
                      "\nEnter を押すと閉じます。");
    // An empty answer installs; the test programs' folder is no distribution,
    // so the result names what failed and the mode still ends with 0.
    FakeConsole yes;
    yes.console_input = yes.alone = true;
    yes.answers = {""};
    EXPECT_EQ(setup_run(yes, {}), 0);
    EXPECT_NE(yes.out.find("[Y/n] \nインストールしました（できなかったことがあります）\n  ✕ 配る中身がそろっていない（"),
              std::string::npos)
        << yes.out;
    EXPECT_EQ(yes.out.find("新しく開いたターミナル"), std::string::npos);
}

// --- The real program, installed from a distribution folder --------------

const std::string kDist = kRoot + "-dist";

void make_distribution() {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(kDist, counts, error);
    ASSERT_TRUE(platform::create_directories(kDist + "\\licenses", error)) << error;
    for (const auto& name : core::setup::ShippedFiles().relative_names()) {
        const std::string target = core::join_path(kDist, name);
        if (name == "quarnel-cli.exe") {
            ASSERT_TRUE(platform::copy_file(std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-cli.exe", target, error));
        } else if (name == "quarnel.exe") {
            ASSERT_TRUE(platform::copy_file(std::string(QUARNEL_TEST_BIN_DIR) + "\\setup_helper.exe", target, error));
        } else {
            write_text(target, "shipped " + name);
        }
    }
}

TEST(SetupProgram, InstallRepairRefusalAndHandOff) {
    reset_locations();
    make_distribution();
    const std::string data = kRoot + "\\data";
    SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", platform::to_wide(data).c_str());
    write_text(kDist + "\\portable.txt", "");

    Outcome o = run_program(kDist + "\\quarnel-cli.exe", {"setup", "--yes"}, "setup-install");
    EXPECT_EQ(o.code, 0u) << o.out << o.err;
    EXPECT_EQ(o.out.rfind("インストールしました\n  ✓ 写した（", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("\n  ✓ ユーザーの PATH に足した（" + kInstall + "）\n  ✓ スタートメニューに「Plugin Quarnel」を置いた\n"
                         "  ✓ 「設定 → アプリ」に登録した（"),
              std::string::npos);
    EXPECT_NE(o.out.find("）\n\n新しく開いたターミナルから quarnel-cli を使えます"), std::string::npos);
    EXPECT_FALSE(exists(kInstall + "\\portable.txt"));

    o = run_program(kInstall + "\\quarnel-cli.exe", {"setup", "--yes"}, "setup-repair");
    EXPECT_EQ(o.code, 0u) << o.err;
    EXPECT_EQ(o.out.rfind("インストールしました\n  ・ インストール先から動かしているので、写さない", 0), 0u) << o.out;

    o = run_program(kInstall + "\\quarnel-cli.exe", {"setup", "--status"}, "setup-status");
    EXPECT_NE(o.out.find("\n  いま動かしている場所: " + kInstall + "（インストール先）\n"), std::string::npos) << o.out;

    {
        // The installed GUI running (started by its Windows path) stops everything.
        std::wstring line = L"\"" + platform::to_wide(kInstall) + L"\\quarnel.exe\" sleep 120000";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION gui{};
        ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                                   &gui));
        for (int i = 0; i < 2400 && platform::find_processes_by_image(kInstall, {}).empty(); ++i) Sleep(50);
        o = run_program(kDist + "\\quarnel-cli.exe", {"setup", "--remove", "--yes"}, "setup-refused");
        quarnel::platform::wait_until_started(gui.hProcess, 10000);
        TerminateProcess(gui.hProcess, 0);
        WaitForSingleObject(gui.hProcess, 30000);
        CloseHandle(gui.hProcess);
        CloseHandle(gui.hThread);
        EXPECT_EQ(o.code, 1u);
        EXPECT_EQ(o.out, "アンインストールしました（できなかったことがあります）\n  ✕ インストール先の Quarnel が動いている（quarnel.exe（プロセス " +
                             std::to_string(gui.dwProcessId) + "））。閉じてから、もう一度動かしてください（何も消していない）\n");
        EXPECT_TRUE(exists(kInstall + "\\README.txt"));
    }

    // The uninstall command of the Settings entry, run from the install
    // folder: the copy removes everything, then the installed program itself.
    std::string error;
    ASSERT_TRUE(platform::create_directories(data, error)) << error;
    write_text(data + "\\quarnel.db", "");
    write_text(data + "\\mine.txt", "");
    o = run_program(kInstall + "\\quarnel-cli.exe", {"setup", "--remove", "--yes", "--remove-data"}, "setup-handoff");
    EXPECT_EQ(o.code, 0u) << o.out << o.err;
    for (int i = 0; i < 1200 && exists(kInstall); ++i) Sleep(100);
    EXPECT_FALSE(exists(kInstall));
    // The copy's last line follows the folder's removal: read until it is
    // there, for far longer than it takes.
    const std::string handoff = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-setup-handoff.out";
    std::string out = read_all(handoff);
    for (int i = 0; i < 1200 && out.find("（インストール先のフォルダーも消した）\n") == std::string::npos; ++i) {
        Sleep(100);
        out = read_all(handoff);
    }
    EXPECT_NE(out.find("アンインストールしました\n  ✓ ユーザーの PATH から外した\n  ✓ スタートメニューから消した\n"
                       "  ✓ 「設定 → アプリ」の登録を消した\n  ✓ インストールしたファイルを消した（"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("。動いている quarnel-cli.exe は、このあと消す）\n  ✓ 履歴（" + data + "）を消した\n"), std::string::npos);
    EXPECT_NE(out.find("  ✓ " + kInstall + "\\quarnel-cli.exe も消した（インストール先のフォルダーも消した）\n"),
              std::string::npos);
    EXPECT_TRUE(exists(data + "\\mine.txt"));
    EXPECT_FALSE(exists(data + "\\quarnel.db"));
    const auto temp = platform::list_directory(platform::temp_folder());
    ASSERT_TRUE(temp);
    int handoff_folders = 0;
    for (const auto& e : *temp) handoff_folders += e.name.rfind("PluginQuarnel-setup-", 0) == 0;
    EXPECT_EQ(handoff_folders, 1);  // earlier ones were removed, this one stays until the next
    SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", nullptr);
}

}  // namespace
}  // namespace quarnel::cli
