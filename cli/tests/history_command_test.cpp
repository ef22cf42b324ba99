#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/history_command.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::cli {
namespace {

class CaptureConsole final : public Console {
public:
    std::string out, err;
    void write_stdout(std::string_view t) override { out += t; }
    void write_stderr(std::string_view t) override { err += t; }
    std::optional<std::string> read_line(std::size_t) override { return std::nullopt; }
    bool stdin_is_console() override { return false; }
    bool owned_alone() override { return false; }
};

std::string empty_data_folder() {
    return std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-history-none";
}

TEST(HistorySubcommands, ArgumentErrors) {
    const std::string limit = "--limit のあとに、数（1〜100000）が要ります。";
    const std::string outside = "--limit の値が範囲の外です（1〜100000）: ";
    const std::string unread =
        "--limit の値を、数として読めません（0〜9 の数字 15 桁までで書きます。符号・空白・小数点・指数・16 進は読みません）: ";
    const std::string data = "--data-dir のあとに、フォルダーが要ります。";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // A number given is never told as missing: out of range, or a form not read.
        {{"history", "--limit", "0"}, outside + "0"},
        {{"history", "--limit", "100001"}, outside + "100001"},
        {{"history", "--limit", "99999999999999999999"}, outside + "99999999999999999999"},
        {{"history", "--limit", "+5"}, unread + "+5"},
        {{"history", "--limit", "1e3"}, unread + "1e3"},
        {{"history", "--limit", "0x10"}, unread + "0x10"},
        {{"history", "--limit", "0000000000000020"}, unread + "0000000000000020"},
        {{"history", "--limit"}, limit},
        {{"history", "--limit", ""}, limit},
        {{"history", "latest"}, "知らない引数です: latest"},
        {{"history", "--plugin", ""}, "--plugin のあとに、名前の一部か、クラス ID が要ります。"},
        {{"history", "--data-dir"}, data},
        {{"show"}, "見直す実行を、1 つ指定してください（実行の ID か、latest）。"},
        {{"show", "a", "b"}, "見直す実行を、1 つ指定してください（実行の ID か、latest）。"},
        {{"show", "--", "a"}, "知らない引数です: --"},
        {{"show", "a", "--data-dir", ""}, data},
        {{"delete", "--json", "a"}, "知らない引数です: --json"},
        {{"delete"}, "消す実行を、指定してください（実行の ID か、latest）。"},
        {{"delete", "--data-dir"}, data},
        {{"compare", "a"}, "比べる実行を、2 つ指定してください（基準、相手の順。実行の ID か、run の結果の JSON のファイル）。"},
        {{"compare", "a", "b", "c", "--json"}, "比べる実行を、2 つ指定してください（基準、相手の順。実行の ID か、run の結果の JSON のファイル）。"},
        {{"compare", "a", "b", "--data-dir"}, data},
        {{"compare", "--jsonl", "a", "b"}, "知らない引数です: --jsonl"},
    };
    for (const Case& c : cases) {
        CaptureConsole con;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "quarnel-cli");
        EXPECT_EQ(dispatch(args, con), 3) << c.message;
        EXPECT_EQ(con.out, "");
        EXPECT_EQ(con.err, c.message + "\n" + std::string(usage_text()));
    }
}

TEST(HistorySubcommands, AcceptedArgumentsReachTheCore) {
    const std::string none = empty_data_folder();
    // A folder that is not there is said beside the empty listing.
    const std::string missing = "データのフォルダー（" + platform::absolute_path(none) +
                                "）がない（--data-dir か QUARNEL_DATA_DIR の名前の打ち間違いか、つながっていない共有フォルダーかもしれない）\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"history", "--limit", "100000", "--data-dir", "x", "--data-dir", none}, 3, "保存してある実行は、ありません。\n", missing},
        {{"history", "--limit", "000000000000020", "--plugin", "--json", "--data-dir", none, "--json"}, 3,
         "{\n  \"schema\": \"quarnel.history/1\",\n  \"plugin\": \"--json\",\n  \"limit\": 20,\n  \"runs\": []\n}\n", missing},
        // Every command that reads the history names the missing folder.
        {{"show", "-x", "--data-dir", none}, 3, "", missing},
        {{"delete", "a", "b", "c", "--data-dir", none}, 3, "", missing},
        // The baseline is reported first, even when the other is wrong too.
        {{"compare", "--json", "a", "b", "--data-dir", none}, 3, "",
         "基準の実行を読めません: ファイルでもなく、保存してある実行もない: a。" + missing},
    };
    for (const Case& c : cases) {
        CaptureConsole con;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "quarnel-cli");
        EXPECT_EQ(dispatch(args, con), c.code) << args[1];
        EXPECT_EQ(con.out, c.out);
        EXPECT_EQ(con.err, c.err);
    }
    EXPECT_EQ(platform::path_kind(none), platform::PathKind::missing);

    DataDirArguments parsed;
    std::string error;
    ASSERT_TRUE(parse_data_dir_option({"quarnel-cli", "compare", "--json", "a", "--data-dir", "--json", "b"}, true,
                                      parsed, error));
    EXPECT_EQ(parsed.references, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(parsed.data_folder, "--json");
    EXPECT_TRUE(parsed.json);
}

// A file where the data folder should be is no empty history.
TEST(HistorySubcommands, DataFolderThatIsAFile) {
    const std::string file = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-history-file";
    std::string error;
    ASSERT_TRUE(platform::write_file(file, std::string_view("x"), error)) << error;
    const std::string why = "データのフォルダーを使えない（" + file + "）: " + file + " はファイルで、フォルダーではない";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"history"}, "履歴を開けません: " + why + "\n"},
        {{"history", "--json"}, "履歴を開けません: " + why + "\n"},
        {{"show", "latest"}, "履歴を開けません: " + why + "\n"},
        {{"show", "latest", "--json"}, "履歴を開けません: " + why + "\n"},
        {{"delete", "latest"}, "履歴を開けません: " + why + "\n"},
        {{"compare", "a", "b"}, "基準の実行を読めません: " + why + "\n"},
    };
    for (const Case& c : cases) {
        CaptureConsole con;
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "quarnel-cli");
        args.insert(args.end(), {"--data-dir", file});
        EXPECT_EQ(dispatch(args, con), 3) << args[1];
        EXPECT_EQ(con.out, "");
        EXPECT_EQ(con.err, c.err) << args[1];
    }
}

}  // namespace
}  // namespace quarnel::cli
