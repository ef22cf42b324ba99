// The scan subcommand through a console that records what it is given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli/scan_command.h"
#include "core/json/json.h"

namespace quarnel::cli {
namespace {

class RecordingConsole final : public Console {
public:
    void write_stdout(std::string_view t) override { out += t; }
    void write_stderr(std::string_view t) override { err += t; }
    std::optional<std::string> read_line(std::size_t) override { return answer; }
    bool stdin_is_console() override { return console; }
    bool owned_alone() override { return false; }
    std::string out, err;
    std::optional<std::string> answer;
    bool console = false;
};

int scan(std::vector<std::string> extra, RecordingConsole& c) {
    std::vector<std::string> args = {"quarnel-cli", "scan"};
    args.insert(args.end(), extra.begin(), extra.end());
    return scan_subcommand(args, c);
}

TEST(ScanCommand, CommandLineFaults) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{}, "調べるプラグインのパスが要ります。"},
        {{"--json"}, "調べるプラグインのパスが要ります。"},
        {{"a.vst3", "--out"}, "--out のあとに、ファイルの名前が要ります。"},
        {{"a.vst3", "--data-dir", ""}, "--data-dir のあとに、フォルダーが要ります。"},
        {{"a.vst3", "--work-dir", ""}, "--work-dir のあとに、フォルダーが要ります。"},
        {{"a.vst3", "--preset", "quick"}, "知らない引数です: --preset"},
        {{"a.vst3", "b.vst3"}, "パスは 1 つだけ指定してください: b.vst3"},
        {{"a.vst3", "--static-only", "--yes"}, "--yes は、--no-container といっしょに使います。"},
    };
    for (const Case& k : cases) {
        RecordingConsole c;
        EXPECT_EQ(scan(k.args, c), 3) << k.message;
        EXPECT_TRUE(c.err.starts_with(std::string(k.message) + "\n")) << c.err;
        EXPECT_TRUE(c.out.empty());
    }
}

TEST(ScanCommand, ConsentIsAskedOnlyForContainedRuns) {
    const std::string plugin = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
    const std::string data = std::string(QUARNEL_TEST_TMP_DIR) + "\\scan-command";
    RecordingConsole declined;
    declined.console = true;
    declined.answer = "いいえ";
    EXPECT_EQ(scan({plugin, "--no-container", "--data-dir", data}, declined), 3);
    EXPECT_TRUE(declined.err.ends_with("承諾がなかったので、やめました。\n"));
    EXPECT_TRUE(declined.out.empty());

    RecordingConsole script;
    EXPECT_EQ(scan({plugin, "--no-container", "--data-dir", data}, script), 3);
    EXPECT_NE(script.err.find("--yes も付けてください。"), std::string::npos);

    // --static-only with --no-container: no warning, no question.
    RecordingConsole quiet;
    const std::string out_file = data + "\\out.json";
    std::filesystem::remove(std::filesystem::path(out_file));
    const int code = scan({plugin, "--static-only", "--no-container", "--json", "--out", out_file, "--data-dir", data}, quiet);
    EXPECT_TRUE(quiet.err.empty()) << quiet.err;
    auto doc = json::parse(quiet.out);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["mode"], "static-only");
    EXPECT_EQ((*doc)["exit_code"], code);
    std::ifstream in(std::filesystem::path(out_file), std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    // The same document on standard output and in the file, apart from nothing.
    EXPECT_EQ(written, quiet.out);

    RecordingConsole empty_out;
    EXPECT_NE(scan({plugin, "--static-only", "--out", "", "--data-dir", data}, empty_out), 3);
    EXPECT_NE(empty_out.out.find("静的チェック"), std::string::npos);
}

TEST(ScanCommand, UnwritableOutFileEndsWithThree) {
    const std::string plugin = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
    RecordingConsole c;
    const std::string bad = std::string(QUARNEL_TEST_TMP_DIR) + "\\no-such-folder\\x\\out.json";
    EXPECT_EQ(scan({plugin, "--static-only", "--out", bad, "--data-dir",
                    std::string(QUARNEL_TEST_TMP_DIR) + "\\scan-command"}, c), 3);
    EXPECT_TRUE(c.err.starts_with("結果のファイルを書けません（" + bad + "）: ")) << c.err;
    EXPECT_TRUE(c.out.empty());
}

}  // namespace
}  // namespace quarnel::cli
