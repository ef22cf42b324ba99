// The run subcommand's command line: every refusal ends with the usage text
// and exit code 3 before anything starts.
#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/run_command.h"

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
        {{"a.vst3", "--seed", "9007199254740993"}, seed},
        {{"a.vst3", "--seed", "00000000000000001"}, seed},
        {{"a.vst3", "--seed", "+1"}, seed},
        {{"a.vst3", "--seed", " 1"}, seed},
        {{"a.vst3", "--job-memory-mb", "1073741825"}, "--job-memory-mb のあとに、数（MB）が要ります。"},
        {{"a.vst3", "--test-limit-s", "4294968"}, "--test-limit-s のあとに、数（秒）が要ります。"},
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
