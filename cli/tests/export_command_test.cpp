#include <gtest/gtest.h>

#include "cli/dispatch.h"
#include "cli/export_command.h"
#include "cli/tests/cli_test_support.h"

namespace quarnel::cli {
namespace {

std::vector<std::string> with_program(std::vector<std::string> args) {
    args.insert(args.begin(), {"quarnel-cli", "export"});
    return args;
}

TEST(ExportSubcommand, ArgumentErrors) {
    const std::string format = "--format のあとに、json・junit・csv・sheet-csv・html・sheet-xlsx・xlsx のどれかが要ります。";
    const std::string one = "書き出す実行を、1 つ指定してください（実行の ID か、latest）。";
    const std::string sheet_options = "--sheet・--overwrite・--dry-run は、--format xlsx といっしょに使います。";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "書き出す実行を、指定してください（実行の ID か、latest）。"},
        {{"latest"}, "--format で、書き出す形式（json・junit・csv・sheet-csv・html・sheet-xlsx・xlsx）を指定してください。"},
        {{"latest", "--format"}, format},
        {{"latest", "--format", ""}, format},
        {{"latest", "--format", "XLSX"}, format},
        {{"latest", "--format", "Json"}, format},
        {{"latest", "--format", "csv", "--overwrite"}, sheet_options},
        {{"--overwrite", "latest", "--format", "csv"}, sheet_options},
        {{"latest", "--format", "csv", "--sheet", "a.xlsx"}, sheet_options},
        {{"a", "b", "--bogus"}, one},
        {{"latest", "--format", "xlsx", "--out", "o.xlsx"},
         "--format xlsx には、--sheet でテストシートの写し（.xlsx）が要ります。"},
        {{"latest", "--format", "xlsx", "--sheet", "s.xlsx"},
         "--format xlsx には、--out で書く先が要ります（元のテストシートは変えません）。--dry-run なら要りません。"},
        {{"latest", "--sheet"}, "--sheet のあとに、テストシートの写し（.xlsx）が要ります。"},
        {{"latest", "--out", ""}, "--out のあとに、ファイルの名前が要ります。"},
        {{"latest", "--data-dir"}, "--data-dir のあとに、フォルダーが要ります。"},
        {{"latest", "--format", "csv", "--json"}, "知らない引数です: --json"},
        {{"latest", "--"}, "知らない引数です: --"},
    };
    for (const Case& c : cases) {
        FakeConsole con;
        EXPECT_EQ(dispatch(with_program(c.args), con), 3) << c.message;
        EXPECT_EQ(con.out, "");
        EXPECT_EQ(con.err, c.message + "\n" + std::string(usage_text())) << c.message;
    }
}

TEST(ExportSubcommand, AcceptedArguments) {
    struct Case {
        std::vector<std::string> args;
        bool sheet_fill;
        core::ExportFormat format;
        std::string output, data, reference;
        bool dry_run;
    } cases[] = {
        {{"latest", "--format", "csv"}, false, core::ExportFormat::csv, "", "", "latest", false},
        {{"--format", "json", "--format", "sheet-csv", "20240102", "--out", "--x", "--data-dir", "D"}, false,
         core::ExportFormat::sheet_csv, "--x", "D", "20240102", false},
        {{"r", "--format", "xlsx", "--dry-run", "--sheet", "s.xlsx"}, true, core::ExportFormat::json, "", "", "r", true},
        {{"r", "--format", "xlsx", "--format", "html", "--sheet", "s.xlsx", "--out", "o.xlsx"}, true,
         core::ExportFormat::html, "o.xlsx", "", "r", false},
    };
    for (const Case& c : cases) {
        ExportArguments parsed;
        std::string error;
        ASSERT_TRUE(parse_export_arguments(with_program(c.args), parsed, error)) << error;
        EXPECT_EQ(parsed.sheet_fill, c.sheet_fill);
        if (!c.sheet_fill || parsed.has_format) {
            EXPECT_EQ(parsed.format, c.format);
        }
        EXPECT_EQ(parsed.output, c.output);
        EXPECT_EQ(parsed.data_folder, c.data);
        EXPECT_EQ(parsed.reference, c.reference);
        EXPECT_EQ(parsed.dry_run, c.dry_run);
    }
    // Accepted arguments reach the run store, which names a folder that is not there.
    const std::string none = std::string(QUARNEL_TEST_TMP_DIR) + "\\cli-export-none";
    const std::string missing = "データのフォルダー（" + none +
                                "）がない（--data-dir か QUARNEL_DATA_DIR の名前の打ち間違いか、つながっていない共有フォルダーかもしれない）\n";
    FakeConsole con;
    EXPECT_EQ(dispatch(with_program({"latest", "--format", "junit", "--data-dir", none}), con), 3);
    EXPECT_EQ(con.err, missing);
    FakeConsole fill;
    EXPECT_EQ(dispatch(with_program({"latest", "--format", "xlsx", "--sheet", "s.xlsx", "--dry-run", "--data-dir", none}), fill),
              3);
    EXPECT_EQ(fill.out, "");
    EXPECT_EQ(fill.err, missing);
}

}  // namespace
}  // namespace quarnel::cli
