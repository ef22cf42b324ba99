#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "cli/consent.h"
#include "cli/console.h"
#include "cli/dispatch.h"
#include "cli/profile_command.h"
#include "core/catalogue/catalogue.h"
#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/session/sandbox.h"
#include "core/platform/environment.h"
#include "cli/tests/cli_test_support.h"

namespace quarnel::cli {
namespace {

int run(FakeConsole& c, std::vector<std::string> args) {
    args.insert(args.begin(), "quarnel-cli");
    return dispatch(args, c);
}

TEST(Cli, UsageTextShape) {
    const std::string_view u = usage_text();
    std::size_t lines = 0;
    for (char ch : u) lines += ch == '\n';
    EXPECT_EQ(lines, 86u);
    EXPECT_EQ(u.back(), '\n');
    EXPECT_EQ(u.rfind("使い方:\n", 0), 0u);
    EXPECT_NE(u.find("\n  quarnel-cli tests [--json]  テストの一覧を表示する\n"), std::string::npos);
    EXPECT_NE(u.find("\n終了コード: 0 = 不合格なし、1 = 不合格あり、2 = 途中で止まった、3 = 入力やツールの誤り\n"),
              std::string::npos);
}

TEST(Cli, DispatchTable) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out_prefix;
        std::string err_prefix;
    };
    const std::string usage(usage_text());
    const std::vector<Case> cases = {
        {{}, 3, "", usage},
        {{"--help"}, 0, usage, ""},
        {{"-h"}, 0, usage, ""},
        {{"--HELP"}, 3, "", "知らない引数です: --HELP\n" + usage},
        {{"--version"}, 0, "quarnel-cli 1.0.0\n", ""},
        {{"--version", "x"}, 3, "", "引数が多すぎます。\n" + usage},
        {{"Tests"}, 3, "", "知らない引数です: Tests\n"},
        {{"Tests", "x"}, 3, "", "引数が多すぎます。\n"},
        {{"selftest", "--help"}, 3, "", "このビルドには、自己試験モードが入っていません（開発用のビルドで使います）。\n"},
        {{"tests", "--json", "--json"}, 0, "{\n  \"schema\": \"quarnel.tests/1\",", ""},
        {{"tests", "--verbose"}, 3, "", "知らない引数です: --verbose\n" + usage},
        {{"profile", "p.json"}, 3, "", "知らない引数です: p.json\n"},
        // An argument that would print as nothing, or as blanks, is shown quoted.
        {{""}, 3, "", "知らない引数です: \"\"\n" + usage},
        {{"tests", ""}, 3, "", "知らない引数です: \"\"\n" + usage},
        {{"profile", " "}, 3, "", "知らない引数です: \" \"\n"},
        {{"scan", "a.vst3", ""}, 3, "", "パスは 1 つだけ指定してください: \"\"\n"},
        {{"scan", "a.vst3", "b c"}, 3, "", "パスは 1 つだけ指定してください: b c\n"},
        {{"profile", "--profile"}, 3, "", "--profile のあとに、ファイルの名前が要ります。\n"},
        {{"profile", "--profile", ""}, 3, "", "--profile のあとに、ファイルの名前が要ります。\n"},
        {{"compare"}, 3, "", "比べる実行を、2 つ指定してください（基準、相手の順。実行の ID か、run の結果の JSON のファイル）。\n" + usage},
        {{"run"}, 3, "", "調べるプラグインのパスが要ります。\n" + usage},
    };
    for (const auto& c : cases) {
        FakeConsole con;
        EXPECT_EQ(run(con, c.args), c.code) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(con.out.substr(0, c.out_prefix.size()), c.out_prefix);
        if (c.out_prefix.empty()) {
            EXPECT_TRUE(con.out.empty());
        }
        EXPECT_EQ(con.err.substr(0, c.err_prefix.size()), c.err_prefix);
        EXPECT_LE(con.writes_err, 1);  // one message, one write
    }
    FakeConsole tests;
    EXPECT_EQ(run(tests, {"tests", "--json", "--json"}), 0);
    EXPECT_EQ(tests.writes_out, 1);
}

TEST(Cli, DoubleClickOnlyWhenAloneWithConsoleInput) {
    FakeConsole c;
    c.alone = true;
    EXPECT_EQ(run(c, {}), 3);
    c = FakeConsole{};
    c.alone = true;
    c.console_input = true;
    EXPECT_EQ(run(c, {}), 0);
    EXPECT_EQ(c.out.rfind("Plugin Quarnel 1.0.0（コマンドライン版）\n", 0), 0u);
    EXPECT_NE(c.out.find("\nEnter を押すと閉じます。"), std::string::npos);
    EXPECT_TRUE(c.err.empty());
}

// A console whose standard output breaks an invariant, to reach the entry's guard.
class ThrowingConsole final : public Console {
public:
    bool standard = true;
    std::string err;
    void write_stdout(std::string_view) override {
        if (standard) throw std::runtime_error("壊れた");
        throw 42;
    }
    void write_stderr(std::string_view t) override { err += t; }
    std::optional<std::string> read_line(std::size_t) override { return std::nullopt; }
    bool stdin_is_console() override { return false; }
    bool owned_alone() override { return false; }
};

TEST(Cli, EscapedExceptionsEndWithTheTopLevelMessage) {
    const wchar_t* argv[] = {L"quarnel-cli", L"--version"};
    ThrowingConsole c;
    EXPECT_EQ(entry(2, argv, c), 3);
    EXPECT_EQ(c.err, "quarnel-cli: 中で誤りが起きました: 壊れた\n");
    ThrowingConsole other;
    other.standard = false;
    EXPECT_EQ(entry(2, argv, other), 3);
    EXPECT_EQ(other.err, "quarnel-cli: 中で誤りが起きました（理由は分かりません）\n");
}

TEST(Cli, CommandOutputOrder) {
    FakeConsole c;
    EXPECT_EQ(print_command_output(c, core::CommandOutput{5, "", ""}), 5);
    EXPECT_EQ(c.writes_out + c.writes_err, 0);
    EXPECT_EQ(print_command_output(c, core::CommandOutput{1, "o", "e"}), 1);
    EXPECT_EQ(c.out, "o");
    EXPECT_EQ(c.err, "e");
}

TEST(Cli, YesNoQuestion) {
    struct Case {
        std::vector<std::optional<std::string>> answers;
        bool default_yes;
        std::optional<bool> expected;
        int reprimands;
    };
    const std::vector<Case> cases = {
        {{""}, true, true, 0},
        {{""}, false, false, 0},
        {{" Y E S "}, false, true, 0},
        {{"いいえ"}, true, false, 0},
        {{"\xEF\xBD\x99"}, true, std::nullopt, 1},  // full-width y, then no more input
        {{"x", "maybe", "?"}, true, std::nullopt, 3},
        {{"x", "n"}, true, false, 1},
        {{std::nullopt}, true, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        FakeConsole con;
        for (const auto& a : c.answers) con.answers.push_back(a);
        EXPECT_EQ(ask_yes_no(con, "入れますか？", c.default_yes), c.expected);
        std::size_t reprimands = 0, at = 0;
        while ((at = con.out.find("y か n で答えてください。\n", at)) != std::string::npos) ++reprimands, ++at;
        EXPECT_EQ(reprimands, static_cast<std::size_t>(c.reprimands));
        EXPECT_EQ(con.out.rfind(c.default_yes ? "入れますか？ [Y/n] " : "入れますか？ [y/N] ", 0), 0u);
    }
}

TEST(Cli, ContainerConsent) {
    const std::string warning = core::no_container_warning();
    const std::string prompt = "続けるなら「はい」と入力して Enter を押してください（それ以外は、やめます）: ";
    const std::string no_human =
        "人の入力を受けられないので、やめました。スクリプトから動かすときは、--yes も付けてください。\n";
    const std::string refused = "承諾がなかったので、やめました。\n";
    struct Case {
        bool console_input, yes;
        std::optional<std::string> answer;
        bool ok;
        std::string consent, err_after_warning;
    };
    const std::vector<Case> cases = {
        {false, true, std::nullopt, true, "flag", ""},
        {false, false, std::nullopt, false, "", no_human},
        {true, true, std::nullopt, true, "flag", ""},
        {true, false, std::string("はい"), true, "interactive", prompt},
        {true, false, std::string(" \xE3\x80\x80はい\xE3\x80\x80\r"), true, "interactive", prompt},
        {true, false, std::string(" YES\t"), true, "interactive", prompt},
        {true, false, std::string("はい。"), false, "", prompt + refused},
        {true, false, std::nullopt, false, "", prompt + refused},
    };
    for (const auto& c : cases) {
        FakeConsole con;
        con.console_input = c.console_input;
        con.answers.push_back(c.answer);
        std::string consent = "old";
        EXPECT_EQ(ask_container_consent(con, c.yes, consent), c.ok) << c.answer.value_or("-");
        EXPECT_EQ(consent, c.consent);
        EXPECT_EQ(con.err, warning + c.err_after_warning);
        EXPECT_TRUE(con.out.empty());
    }
}

TEST(Cli, ConsolePiecesNeverSplitASurrogatePair) {
    std::wstring text(8193, L'a');
    text[8191] = 0xD83D;  // 8192nd unit: high half
    text[8192] = 0xDE00;
    EXPECT_EQ(console_piece_length(text.data(), text.size()), 8191u);
    EXPECT_EQ(console_piece_length(text.data() + 8191, 2), 2u);
    const wchar_t lone[] = {0xD83D};
    EXPECT_EQ(console_piece_length(lone, 1), 1u);
    EXPECT_EQ(console_piece_length(text.data(), 100), 100u);
}

// --- The real program ---------------------------------------------------

TEST(CliProgram, ListingsVersionAndArgumentErrors) {
    const std::string usage(usage_text());
    Outcome o = run_cli({"tests"}, "tests");
    EXPECT_EQ(o.code, 0u);
    // As many as the catalogue declares; raw UTF-8, no BOM.
    EXPECT_EQ(o.out.rfind("テストの一覧（" + std::to_string(core::test_catalogue().size()) + " 件）\n\nG01 読み込み\n", 0), 0u);
    EXPECT_TRUE(o.err.empty());

    o = run_cli({"tests", "--json"}, "tests-json");
    EXPECT_EQ(o.code, 0u);
    EXPECT_EQ(o.out.rfind("{\n  \"schema\": \"quarnel.tests/1\",\n", 0), 0u);
    EXPECT_EQ(o.out.find('\r'), std::string::npos);

    o = run_cli({"--version"}, "version");
    EXPECT_EQ(o.code, 0u);
    EXPECT_EQ(o.out, "quarnel-cli 1.0.0\n");

    o = run_cli({}, "none");
    EXPECT_EQ(o.code, 3u);
    EXPECT_TRUE(o.out.empty());
    EXPECT_EQ(o.err, usage);

    o = run_cli({"tests", "--text"}, "tests-bad");
    EXPECT_EQ(o.code, 3u);
    EXPECT_TRUE(o.out.empty());
    EXPECT_EQ(o.err, "知らない引数です: --text\n" + usage);

    o = run_cli({"テスト"}, "japanese-word");
    EXPECT_EQ(o.code, 3u);
    EXPECT_EQ(o.err, "知らない引数です: テスト\n" + usage);

    o = run_cli({"--licenses"}, "licenses");
    EXPECT_EQ(o.code, 0u);
    EXPECT_EQ(o.out.rfind("Plugin Quarnel 1.0.0 が使っている第三者の部品（", 0), 0u);
}

// What a user gets wrong on the command line is refused before anything
// starts: no scan, no runner, no run folder.
TEST(CliProgram, RunRefusesBadLimitsAndKindsBeforeAnythingStarts) {
    const std::string gain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-refused-run";
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(data, counts, error);
    struct Case {
        std::vector<std::string> args;
        std::string message_start;
    };
    const Case cases[] = {
        {{"--max-processes", "0"}, "--max-processes の値が範囲の外です（1〜32。"},
        {{"--test-limit-s", "0"}, "--test-limit-s の値が範囲の外です（1〜60 秒。"},
        {{"--job-memory-mb", "100000000"}, "--job-memory-mb の値が範囲の外です（64〜"},
        {{"--job-memory-mb", "99999999999"}, "--job-memory-mb の値が範囲の外です（64〜"},
        {{"--job-memory-mb", "-5"}, "--job-memory-mb の値が範囲の外です（64〜"},
        {{"--test-limit-s", "-1"}, "--test-limit-s の値が範囲の外です（1〜60 秒。"},
        {{"--plugin-kind", "Banana"},
         "--plugin-kind のあとに、auto・none か、サブカテゴリー（Fx|Reverb など）が要ります。（知らない種類「Banana」。使える種類は "},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", gain, "--data-dir", data, "--no-container", "--yes"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run_cli(args, "refused-run-" + std::to_string(n++));
        EXPECT_EQ(o.code, 3u) << c.message_start;
        EXPECT_TRUE(o.out.empty()) << o.out;
        EXPECT_EQ(o.err.rfind(c.message_start, 0), 0u) << o.err;
        EXPECT_NE(o.err.find("\n使い方:\n"), std::string::npos);
        EXPECT_EQ(platform::path_kind(data + "\\runs"), platform::PathKind::missing) << c.message_start;
    }
}

// A DLL cut in half is refused by the static inspection with its own
// reason: its sections run past the end of the file.
TEST(CliProgram, ScanRefusesADllCutShort) {
    const std::string whole =
        read_all(std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3\\Contents\\x86_64-win\\QuarnelGain.vst3");
    ASSERT_GT(whole.size(), 1000u);
    const std::string cut = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-cut\\Cut.vst3";
    std::string error;
    ASSERT_TRUE(platform::create_directories(std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-cut", error)) << error;
    write_text(cut, whole.substr(0, whole.size() / 2));
    const Outcome o = run_cli({"scan", cut, "--data-dir", std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-cut\\data"},
                              "scan-cut");
    EXPECT_EQ(o.code, 3u) << o.out << o.err;
    EXPECT_NE(o.out.find("受け付け: しない\n  理由: DLL が途中で切れている（セクション「"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("の中身が、ファイルの終わりより先にある（ファイルは " + std::to_string(whole.size() / 2) + " バイト、"),
              std::string::npos)
        << o.out;
}

// A data folder that is a file holds no history: the stored-run commands end
// with exit 3, whether the folder comes from --data-dir or QUARNEL_DATA_DIR.
TEST(CliProgram, DataFolderThatIsAFile) {
    const std::string file = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-data-is-a-file";
    write_text(file, "not a folder");
    const std::string reason = "履歴を開けません: データのフォルダーを使えない（" + file + "）: " + file +
                               " はファイルで、フォルダーではない\n";
    Outcome o = run_cli({"history", "--data-dir", file}, "history-file");
    EXPECT_EQ(o.code, 3u);
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_EQ(o.err, reason);
    ASSERT_TRUE(SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", platform::to_wide(file).c_str()));
    o = run_cli({"show", "latest", "--json"}, "show-env-file");
    SetEnvironmentVariableW(L"QUARNEL_DATA_DIR", nullptr);
    EXPECT_EQ(o.code, 3u);
    EXPECT_TRUE(o.out.empty()) << o.out;
    EXPECT_EQ(o.err, reason);
}

TEST(CliProgram, ProfileSubcommand) {
    const std::string usage(usage_text());
    Outcome o = run_cli({"profile"}, "profile");
    EXPECT_EQ(o.code, 0u) << o.err;
    EXPECT_EQ(o.out.rfind("プロファイル「default」（ファイルなし。既定の値）\n  段階 standard、乱数の種 1、落ちたときのダンプ 書く\n"
                          "目安の値（thresholds）:\n  load_speed_limit_us = 1000000（1000〜600000000）\n",
                          0),
              0u);
    EXPECT_NE(o.out.find("\n  garbage_budget_ms = 30000（1000〜テスト 1 件の上限の半分。state.garbage）\n"),
              std::string::npos);
    EXPECT_NE(o.out.find("\n  test_limit_ms = 60000\n（--json で、そのままプロファイルに使える JSON を出します）\n"),
              std::string::npos);

    // The document written by --json is itself a usable profile.
    o = run_cli({"profile", "--json"}, "profile-json");
    ASSERT_EQ(o.code, 0u) << o.err;
    EXPECT_EQ(o.out.rfind("{\n  \"schema\": \"quarnel.profile/1\",\n  \"name\": \"default\",\n", 0), 0u);
    const std::string saved = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-saved-profile.json";
    write_text(saved, o.out);
    Outcome again = run_cli({"profile", "--profile", saved, "--json"}, "profile-again");
    EXPECT_EQ(again.code, 0u) << again.err;
    EXPECT_EQ(again.out, o.out);
    again = run_cli({"profile", "--profile", saved}, "profile-again-text");
    EXPECT_EQ(again.code, 0u);
    EXPECT_EQ(again.out.rfind("プロファイル「default」（" + saved + "。SHA-256 ", 0), 0u);

    // Budgets are checked by the rules of the preset the profile names: the
    // deep preset raises the limit to twice the budget.
    const std::string deep = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-deep-profile.json";
    write_text(deep, R"({"name":"深い","preset":"deep","counts":{"garbage_budget_ms":60000}})");
    o = run_cli({"profile", "--profile", deep}, "deep");
    EXPECT_EQ(o.code, 0u) << o.err;
    EXPECT_EQ(o.out.rfind("プロファイル「深い」（", 0), 0u);
    EXPECT_NE(o.out.find("\n  段階 deep、"), std::string::npos);
    EXPECT_NE(o.out.find("\n  garbage_budget_ms = 60000（"), std::string::npos);

    struct Bad {
        std::string tag, text;
        std::vector<std::string> problems;
    };
    const std::vector<Bad> bad = {
        {"float-seed", R"({"seed":1.0,"counts":{"instances":1e3}})", {"seed: 整数ではない", "counts.instances: 整数ではない"}},
        {"budget", R"({"counts":{"garbage_budget_ms":30001}})",
         {"counts.garbage_budget_ms: テスト 1 件の上限（60000 ミリ秒）の半分までにする（書かれた値は 30001）"}},
        {"big", std::string(1048577, ' '), {"ファイルが大きすぎる（1048577 バイト。1048576 バイトまで）"}},
        {"looser", R"({"limits":{"max_processes":4294967295}})", {}},
    };
    for (const auto& b : bad) {
        const std::string path = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-bad-" + b.tag + ".json";
        write_text(path, b.text);
        o = run_cli({"profile", "--profile", path}, "bad-" + b.tag);
        EXPECT_EQ(o.code, 3u) << b.tag;
        EXPECT_TRUE(o.out.empty()) << b.tag;
        std::string expected = "プロファイルを使えません（" + path + "）:\n";
        EXPECT_EQ(o.err.rfind(expected, 0), 0u) << o.err;
        for (const auto& p : b.problems) expected += "  - " + p + "\n";
        if (!b.problems.empty()) {
            EXPECT_EQ(o.err, expected);
        } else {
            EXPECT_GT(o.err.size(), expected.size()) << b.tag;  // the guard's own message
        }
    }

    o = run_cli({"profile", "--profile", std::string(QUARNEL_TEST_TMP_DIR) + "\\no-such-profile.json"}, "missing");
    EXPECT_EQ(o.code, 3u);
    EXPECT_NE(o.err.find("\n  - ファイルを読めない: "), std::string::npos);

    // A folder or a device is said as what it is, never as a refused access,
    // by `profile` and by `run` alike.
    const std::string folder(QUARNEL_TEST_TMP_DIR);
    struct Odd {
        std::string path, problem;
    } odd[] = {{folder, "フォルダーで、ファイルではない（プロファイルの JSON のファイルを指定する）"},
               {"NUL", "ファイルではない（デバイスかパイプ）"}};
    for (const Odd& p : odd) {
        for (const bool run : {false, true}) {
            o = run ? run_cli({"run", "a.vst3", "--profile", p.path}, "odd-run")
                    : run_cli({"profile", "--profile", p.path}, "odd-profile");
            EXPECT_EQ(o.code, 3u) << p.path;
            EXPECT_EQ(o.err, "プロファイルを使えません（" + p.path + "）:\n  - " + p.problem + "\n") << p.path << run;
        }
    }

    o = run_cli({"profile", "--profile"}, "missing-value");
    EXPECT_EQ(o.code, 3u);
    EXPECT_EQ(o.err, "--profile のあとに、ファイルの名前が要ります。\n" + usage);
}

}  // namespace
}  // namespace quarnel::cli
