// The run subcommand's command line: every refusal ends with the usage text
// and exit code 3 before anything starts.
#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/run_command.h"
#include "core/platform/files.h"
#include "core/platform/runner_process.h"

namespace quarnel::cli {
namespace {

class QuietConsole final : public Console {
public:
    std::string out, err;
    void write_stdout(std::string_view t) override { out += t; }
    void write_stderr(std::string_view t) override { err += t; }
    std::optional<std::string> read_line(std::size_t) override { return std::nullopt; }
    bool stdin_is_console() override { return false; }
    bool owned_alone() override { return false; }
};

TEST(RunCommand, CommandLineFaults) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string seed = "--seed のあとに、数が要ります。";
    auto unread = [](const std::string& option, const std::string& value, int digits) {
        return option + " の値を、数として読めません（0〜9 の数字 " + std::to_string(digits) +
               " 桁までで書きます。符号・空白・小数点・指数・16 進は読みません）: " + value;
    };
    const Case cases[] = {
        {{}, "調べるプラグインのパスが要ります。"},
        {{"--json"}, "調べるプラグインのパスが要ります。"},
        {{"a.vst3", "b.vst3"}, "パスは 1 つだけ指定してください: b.vst3"},
        {{"a.vst3", "--verbose"}, "知らない引数です: --verbose"},
        {{"a.vst3", "--baseline"}, "--baseline のあとに、実行の ID か、run の結果の JSON のファイルが要ります。"},
        {{"a.vst3", "--work-dir", ""}, "--work-dir のあとに、フォルダーが要ります。"},
        {{"a.vst3", "--junit"}, "--junit のあとに、ファイルの名前が要ります。"},
        {{"a.vst3", "--sheet-xlsx", ""}, "--sheet-xlsx のあとに、ファイルの名前が要ります。"},
        {{"a.vst3", "--preset", "fast"}, "--preset のあとに、quick・standard・deep のどれかが要ります。"},
        {{"a.vst3", "--strictness", "Strict"}, "--strictness のあとに、lenient・normal・strict のどれかが要ります。"},
        {{"a.vst3", "--plugin-kind", ""}, "--plugin-kind のあとに、auto・none か、サブカテゴリー（Fx|Reverb など）が要ります。"},
        {{"a.vst3", "--seed", "9007199254740993"}, "--seed の値が範囲の外です（0〜9007199254740992）: 9007199254740993"},
        {{"a.vst3", "--seed", "99999999999999999999999"},
         "--seed の値が範囲の外です（0〜9007199254740992）: 99999999999999999999999"},
        // A value given in a form that is not read is told as such, never as
        // a number missing.
        {{"a.vst3", "--seed", "00000000000000001"}, unread("--seed", "00000000000000001", 16)},
        {{"a.vst3", "--seed", "+1"}, unread("--seed", "+1", 16)},
        {{"a.vst3", "--seed", "+0"}, unread("--seed", "+0", 16)},
        {{"a.vst3", "--seed", "0x10"}, unread("--seed", "0x10", 16)},
        {{"a.vst3", "--seed", "1e3"}, unread("--seed", "1e3", 16)},
        {{"a.vst3", "--seed", " 1"}, unread("--seed", "\" 1\"", 16)},
        {{"a.vst3", "--seed"}, seed},
        {{"a.vst3", "--seed", ""}, seed},
        {{"a.vst3", "--job-memory-mb", "-"}, unread("--job-memory-mb", "-", 15)},
        {{"a.vst3", "--job-memory-mb", "-1.5"}, unread("--job-memory-mb", "-1.5", 15)},
        {{"a.vst3", "--job-memory-mb"}, "--job-memory-mb のあとに、数（MB）が要ります。"},
        // A negative number is a number below the range, told with it.
        {{"a.vst3", "--seed", "-1"}, "--seed の値が範囲の外です（0〜9007199254740992）: -1"},
        {{"a.vst3", "--max-processes", "1e3"}, unread("--max-processes", "1e3", 15)},
        {{"a.vst3", "--test-limit-s", " 10"}, unread("--test-limit-s", "\" 10\"", 15)},
        {{"a.vst3", "--test-limit-s", "0000000000000010"}, unread("--test-limit-s", "0000000000000010", 15)},
        {{"a.vst3", "--test-limit-s", ""}, "--test-limit-s のあとに、数（秒）が要ります。"},
        {{"a.vst3", "--baseline", "x", "--no-compare"}, "--baseline と --no-compare は、いっしょに使えません。"},
        {{"a.vst3", "--older", "o.vst3", "--baseline", "x"},
         "--older と --baseline は、いっしょに使えません（--older の古い版の記録が、前の版になります）。"},
        {{"a.vst3", "--yes"}, "--yes は、--no-container といっしょに使います。"},
        {{"a.vst3", "--sheet", "s.xlsx"},
         "--sheet と --sheet-out は、いっしょに使います（元のテストシートは変えず、別のファイルに書きます）。"},
        {{"a.vst3", "--overwrite"}, "--overwrite は、--sheet といっしょに使います。"},
        // A value option takes the next argument unchanged, so "--out" here is the baseline.
        {{"a.vst3", "--baseline", "--out", "--no-compare"}, "--baseline と --no-compare は、いっしょに使えません。"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"quarnel-cli", "run"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        QuietConsole console;
        EXPECT_EQ(run_tests(args, console), 3) << c.message;
        EXPECT_EQ(console.err, c.message + "\n" + std::string(usage_text())) << c.message;
        EXPECT_TRUE(console.out.empty());
    }
}

// Every limit option is held to what this PC allows before anything starts,
// the refusal naming the option and its range; a number too large is out of
// range, never "a number is needed".
TEST(RunCommand, LimitOptionsOutsideTheirRange) {
    const platform::MemoryStatus memory = platform::read_memory_status();
    if (!memory.ok) GTEST_SKIP() << "the PC's memory cannot be read here";
    const std::string job = "--job-memory-mb の値が範囲の外です（64〜" + std::to_string(memory.total_bytes / 2 / 1048576) +
                            " MB。この PC の歯止めより緩くはできません）: ";
    const std::string processes = "--max-processes の値が範囲の外です（1〜32。この PC の歯止めより緩くはできません）: ";
    const std::string seconds = "--test-limit-s の値が範囲の外です（1〜60 秒。この PC の歯止めより緩くはできません）: ";
    const std::string raised = "--test-limit-s の値が範囲の外です（1〜300 秒。この PC の歯止めより緩くはできません）: ";
    const std::string profile = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-raised-test-limit.json";
    std::string error;
    ASSERT_TRUE(platform::write_file(profile, R"({"limits": {"test_limit_ms": 300000}})", error)) << error;
    const std::string bad_profile = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-loose-processes.json";
    ASSERT_TRUE(platform::write_file(bad_profile, R"({"limits": {"max_processes": 4000}})", error)) << error;
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"--max-processes", "0"}, processes + "0"},
        {{"--max-processes", "33"}, processes + "33"},
        {{"--test-limit-s", "0"}, seconds + "0"},
        {{"--test-limit-s", "61"}, seconds + "61"},
        {{"--test-limit-s", "301", "--profile", profile}, raised + "301"},
        {{"--job-memory-mb", "0"}, job + "0"},
        {{"--job-memory-mb", "63"}, job + "63"},
        {{"--job-memory-mb", "100000000"}, job + "100000000"},
        {{"--job-memory-mb", "99999999999"}, job + "99999999999"},
        {{"--job-memory-mb", "123456789012345678901234567890"}, job + "123456789012345678901234567890"},
        // Below zero is below every range, whatever the PC allows.
        {{"--job-memory-mb", "-5"}, job + "-5"},
        {{"--test-limit-s", "-1"}, seconds + "-1"},
        {{"--max-processes", "-99999999999999999999"}, processes + "-99999999999999999999"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"quarnel-cli", "run", "a.vst3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        QuietConsole console;
        EXPECT_EQ(run_tests(args, console), 3) << c.message;
        EXPECT_EQ(console.err, c.message + "\n" + std::string(usage_text())) << c.message;
        EXPECT_TRUE(console.out.empty());
    }
    // A looser limit of the profile itself is refused before anything starts
    // as well, among the profile's problems.
    QuietConsole console;
    EXPECT_EQ(run_tests({"quarnel-cli", "run", "a.vst3", "--profile", bad_profile}, console), 3);
    EXPECT_EQ(console.err.rfind("プロファイルを使えません（" + bad_profile + "）:\n  - プロセスの数の上限: ", 0), 0u)
        << console.err;
}

// A kind that names none of the VST 3 sub-categories would switch the
// declared kind off and adjust nothing: it is refused with the known ones.
TEST(RunCommand, UnknownPluginKind) {
    const std::string m = "--plugin-kind のあとに、auto・none か、サブカテゴリー（Fx|Reverb など）が要ります。";
    for (const auto& [value, word] : std::vector<std::pair<std::string, std::string>>{
             {"Banana", "Banana"}, {"Fx|Reverbb", "Reverbb"}, {"Fx| Pitch  Shift |EQ", "Pitch  Shift"}}) {
        QuietConsole console;
        EXPECT_EQ(run_tests({"quarnel-cli", "run", "a.vst3", "--plugin-kind", value}, console), 3) << value;
        EXPECT_EQ(console.err.rfind(m + "（知らない種類「" + word + "」。使える種類は Instrument・Distortion・Reverb・", 0), 0u)
            << console.err;
        EXPECT_NE(console.err.find("・Fx・EQ・"), std::string::npos);
    }
}

TEST(RunCommand, Numbers) {
    EXPECT_EQ(parse_option_number("0", 10), 0u);
    EXPECT_EQ(parse_option_number("9007199254740992", 9007199254740992ull, 16), 9007199254740992ull);
    EXPECT_FALSE(parse_option_number("1234567890123456", 9007199254740992ull));  // 16 digits where 15 hold
    EXPECT_FALSE(parse_option_number("", 10));
    EXPECT_FALSE(parse_option_number("-1", 10));
    EXPECT_FALSE(parse_option_number("11", 10));
}

TEST(RunCommand, ProfileProblemsEndBeforeAnythingStarts) {
    QuietConsole console;
    EXPECT_EQ(run_tests({"quarnel-cli", "run", "a.vst3", "--profile", std::string(QUARNEL_TEST_TMP_DIR) + "\\none.json"},
                        console),
              3);
    EXPECT_FALSE(console.err.empty());
    EXPECT_TRUE(console.out.empty());
}

}  // namespace
}  // namespace quarnel::cli
