#include "core/export_command/export_command.h"

#include <windows.h>

#include <functional>

#include "core/export_writers/result_document.h"
#include "core/export_writers/tests/export_fixture.h"
#include "core/platform/text.h"
#include "core/store/history_db.h"
#include "core/store/run_record.h"

namespace quarnel::core {
namespace {

using json::Json;

constexpr ExportFormat kTextFormats[] = {ExportFormat::json, ExportFormat::junit, ExportFormat::csv,
                                         ExportFormat::sheet_csv, ExportFormat::html};

// Saves `document` under the record of a good fixture document, as if the
// stored text had been edited afterwards.
void store(const std::string& data, const std::string& document, const testing::FixtureRun& f) {
    HistoryError open_error;
    auto db = open_default_history_db(data, HistoryOpenMode::create, open_error);
    ASSERT_TRUE(db) << open_error.message;
    RunRecord record;
    std::string error;
    ASSERT_TRUE(import_run_result(json::write_compact(testing::export_document(f)), record, error)) << error;
    const std::string folder = join_path(join_path(platform::absolute_path(data), "runs"), f.run_id);
    ASSERT_TRUE(platform::create_directories(folder, error)) << error;
    ASSERT_TRUE(platform::write_file(folder + "\\run.json", document, error));
    ASSERT_TRUE(platform::write_file(folder + "\\scan.json", std::string_view("{}"), error));
    HistorySaveResult saved;
    ASSERT_TRUE(db->save_run_to_history(record, document, "要約\n", saved, error)) << error;
}

TEST(ExportCommand, StandardOutputAndFileHoldTheSameBytes) {
    const std::string data = testing::scratch_folder("");
    testing::FixtureRun f;
    f.data_folder = data;
    Json doc = testing::export_document(f);
    doc["tests"][0]["message"] = "=cmd|' /C calc'!A0 \"<b>&\r\n\xC2\x85\xE2\x80\xAE\xFF";
    const std::string text = json::write_indented(doc) + "\n";
    store(data, text, f);
    for (const ExportFormat format : kTextFormats) {
        const std::string name(export_format_name(format));
        const CommandOutput shown = export_command(data, "latest", format, "");
        EXPECT_EQ(shown.exit_code, 0) << name << shown.stderr_text;
        EXPECT_EQ(shown.stderr_text, "");
        const std::string out = data + "\\out." + name;
        const CommandOutput written = export_command(data, "2024", format, out);
        EXPECT_EQ(written.exit_code, 0) << written.stderr_text;
        EXPECT_EQ(written.stdout_text, "書き出しました（" + name + "、実行 " + f.run_id + "）: " + out + "\n");
        EXPECT_EQ(testing::read_all(out), shown.stdout_text) << name;
        EXPECT_EQ(static_cast<bool>(export_image_reader(data, text, format)), format == ExportFormat::html) << name;
    }
    // The record's image reader binds the run's own folder, as the text's does.
    ResultDocument read;
    std::string error;
    ASSERT_TRUE(read_result_document(text, read, error)) << error;
    for (const ExportFormat format : kTextFormats)
        EXPECT_EQ(static_cast<bool>(export_image_reader(data, read.run(), format)), format == ExportFormat::html);
    std::string bytes, by_text, by_record;
    EXPECT_FALSE(export_image_reader(data, text, ExportFormat::html)("evidence/a.png", 4, "", bytes, by_text));
    EXPECT_FALSE(export_image_reader(data, read.run(), ExportFormat::html)("evidence/a.png", 4, "", bytes, by_record));
    EXPECT_EQ(by_text, "証跡のフォルダーがない、またはリンク");
    EXPECT_EQ(by_record, by_text);
    EXPECT_EQ(export_command(data, "latest", ExportFormat::json, "").stdout_text, text);

    const CommandOutput xlsx = export_command(data, "latest", ExportFormat::sheet_xlsx, "");
    EXPECT_EQ(xlsx.exit_code, 3);
    EXPECT_EQ(xlsx.stdout_text, "");
    EXPECT_EQ(xlsx.stderr_text, "--format sheet-xlsx には、--out で書く先が要ります（.xlsx は標準出力に出しません）。\n");
    // A new test-sheet workbook goes to its file; the confirmation names it.
    const std::string book = data + "\\sheet.xlsx";
    const CommandOutput written = export_command(data, "latest", ExportFormat::sheet_xlsx, book);
    EXPECT_EQ(written.exit_code, 0) << written.stderr_text;
    EXPECT_EQ(written.stdout_text.rfind("書き出しました（sheet-xlsx、実行 ", 0), 0u) << written.stdout_text;
    EXPECT_EQ(testing::read_all(book).substr(0, 4), std::string("PK\x03\x04", 4));
    // A data folder that is not there is named; one without a history has no runs.
    const CommandOutput missing = export_command(data + "\\none", "latest", ExportFormat::csv, "");
    EXPECT_EQ(missing.exit_code, 3);
    EXPECT_EQ(missing.stderr_text, "データのフォルダー（" + platform::absolute_path(data + "\\none") +
                                       "）がない（--data-dir か QUARNEL_DATA_DIR の名前の打ち間違いか、つながっていない共有フォルダーかもしれない）\n");
    ASSERT_TRUE(platform::create_directories(data + "\\empty", error)) << error;
    const CommandOutput empty = export_command(data + "\\empty", "latest", ExportFormat::csv, "");
    EXPECT_EQ(empty.exit_code, 3);
    EXPECT_EQ(empty.stderr_text, "保存してある実行がありません。\n");
}

TEST(ExportCommand, AStoredDocumentBreakingARuleWritesNothingInAnyFormat) {
    struct Case {
        const char* what;
        std::function<std::string(Json)> make;
        std::string message;  // empty: only the parse prefix is known
    } cases[] = {
        {"upper-case verdict", [](Json d) { d["tests"][0]["verdict"] = "FAIL"; return json::write_compact(d); },
         "tests[0] のテストの ID か判定が、決まりに合わない"},
        {"no results", [](Json d) { d.erase("results"); return json::write_compact(d); }, "results が配列ではない"},
        {"100,001 tests",
         [](Json d) {
             // The count is checked before any element is looked at.
             d["tests"] = Json::array();
             for (int i = 0; i < 100001; ++i) d["tests"].push_back(0);
             return json::write_compact(d);
         },
         "tests の数が多すぎる（100001）"},
        {"long string", [](Json d) { d["tests"][1]["message"] = std::string(262145, 'x'); return json::write_compact(d); },
         "tests[1].message が長すぎる"},
        {"64 MiB + 1",
         [](Json d) {
             std::string t = json::write_compact(d);
             t.resize(67108865, ' ');
             return t;
         },
         "結果の JSON が大きすぎる（67108865 バイト）"},
        {"invalid UTF-8",
         [](Json d) {
             std::string t = json::write_compact(d);
             t.replace(t.find("\"m\""), 3, "\"\xE3\x81\"");
             return t;
         },
         ""},
        {"deep nesting",
         [](Json d) {
             std::string t = json::write_compact(d);
             t.insert(t.size() - 1, ",\"deep\":" + std::string(400, '[') + std::string(400, ']'));
             return t;
         },
         ""},
    };
    for (const Case& c : cases) {
        const std::string data = testing::scratch_folder(c.what[0] == '6' ? "big" : std::to_string(&c - cases));
        testing::FixtureRun f;
        f.data_folder = data;
        store(data, c.make(testing::export_document(f)), f);
        const std::string kept = data + "\\kept.txt";
        std::string error;
        ASSERT_TRUE(platform::write_file(kept, std::string_view("before"), error));
        for (const ExportFormat format : {ExportFormat::json, ExportFormat::junit, ExportFormat::csv,
                                          ExportFormat::sheet_csv, ExportFormat::html, ExportFormat::sheet_xlsx}) {
            const std::string prefix = "書き出せません（" + std::string(export_format_name(format)) + "）: ";
            const std::string fresh = data + "\\fresh.out";
            // The 64 MiB document is loaded once per export: it is tried only
            // against the existing file, which must stay as it was.
            const bool big = c.what[0] == '6';
            for (const std::string& out : {std::string(), fresh, kept}) {
                if (out.empty() && format == ExportFormat::sheet_xlsx) continue;
                if (big && out != kept) continue;
                const CommandOutput o = export_command(data, "latest", format, out);
                EXPECT_EQ(o.exit_code, 3) << c.what;
                EXPECT_EQ(o.stdout_text, "") << c.what;
                if (c.message.empty()) {
                    EXPECT_TRUE(o.stderr_text.starts_with(prefix + "結果の JSON を読めない: ")) << o.stderr_text;
                } else {
                    EXPECT_EQ(o.stderr_text, prefix + c.message + "\n") << c.what;
                }
            }
            EXPECT_EQ(platform::path_kind(fresh), platform::PathKind::missing) << c.what;
            EXPECT_EQ(testing::read_all(kept), "before") << c.what;
        }
    }
}

TEST(ExportCommand, NeverWritesOverTheHistoryOrAStoredRun) {
    const std::string data = testing::scratch_folder("");
    testing::FixtureRun f;
    f.data_folder = data;
    const std::string text = json::write_compact(testing::export_document(f));
    store(data, text, f);
    const std::string run_folder = join_path(join_path(platform::absolute_path(data), "runs"), f.run_id);
    std::string error;
    ASSERT_TRUE(platform::write_file(data + "\\quarnel.db.bak-v2", std::string_view("old"), error));
    const std::string link = data + "\\second-name.json";
    const bool linked = CreateHardLinkW(platform::to_wide(link).c_str(),
                                        platform::to_wide(run_folder + "\\run.json").c_str(), nullptr) != 0;
    std::string upper = data;
    for (char& c : upper) c = static_cast<char>(c == '\\' ? '/' : (c >= 'a' && c <= 'z' ? c - 32 : c));
    // The folder's short name, as another program may write it.
    wchar_t short_name[MAX_PATH] = {};
    const std::wstring long_name = platform::to_wide(run_folder);
    const bool has_short = GetShortPathNameW(long_name.c_str(), short_name, MAX_PATH) > 0 && long_name != short_name;
    std::vector<std::string> targets = {data + "\\quarnel.db",
                                        upper + "/QUARNEL.DB",
                                        data + "\\quarnel.db-journal",
                                        data + "\\Quarnel.db-WAL",
                                        data + "\\quarnel.db-shm",
                                        data + "\\quarnel.db.bak-v2",
                                        data + "\\quarnel.db.tmp-0123abcd",
                                        data + "\\quarnel.db. ",
                                        data + "\\quarnel.db::$DATA",
                                        run_folder + "\\run.json",
                                        run_folder + "/SCAN.JSON",
                                        run_folder + "\\run.json.copy",
                                        run_folder + "\\evidence\\new.png",
                                        data + "\\runs\\..\\runs\\" + f.run_id + "\\run.json",
                                        data + "\\RUNS.\\" + f.run_id + "\\run.json",
                                        data + "\\runs"};
    if (linked) targets.push_back(link);
    if (has_short) targets.push_back(platform::to_utf8(short_name) + "\\new.json");
    const std::string db_before = testing::read_all(data + "\\quarnel.db");
    for (const std::string& target : targets) {
        for (const ExportFormat format : {ExportFormat::json, ExportFormat::csv}) {
            const CommandOutput o = export_command(data, "latest", format, target);
            EXPECT_EQ(o.exit_code, 3) << target;
            EXPECT_EQ(o.stderr_text, "書き出しの先が、履歴のデータベースか保存した実行の記録です（" + target +
                                         "）。別のファイルを指定してください（そのファイルは変えていません）\n")
                << target;
        }
    }
    EXPECT_EQ(testing::read_all(data + "\\quarnel.db"), db_before);
    EXPECT_EQ(testing::read_all(run_folder + "\\run.json"), text);
    EXPECT_EQ(testing::read_all(run_folder + "\\scan.json"), "{}");
    EXPECT_EQ(testing::read_all(data + "\\quarnel.db.bak-v2"), "old");
    const auto listing = platform::list_directory(run_folder);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 2u) << "nothing new in the run's folder";
    // A relative name, from the data folder as the current folder.
    wchar_t before[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryW(platform::to_wide(data).c_str()));
    const CommandOutput relative = export_command(data, "latest", ExportFormat::json, "quarnel.db");
    const CommandOutput relative_run = export_command(data, "latest", ExportFormat::json, "runs\\" + f.run_id + "\\x.json");
    SetCurrentDirectoryW(before);
    EXPECT_EQ(relative.exit_code, 3);
    EXPECT_EQ(relative_run.exit_code, 3);
    EXPECT_EQ(testing::read_all(data + "\\quarnel.db"), db_before);
    // A file beside them that is none of those is written.
    EXPECT_EQ(export_command(data, "latest", ExportFormat::json, data + "\\run.json.copy").exit_code, 0);
    EXPECT_EQ(export_command(data, "latest", ExportFormat::json, data + "\\quarnel.dbx").exit_code, 0);
    if (!has_short) GTEST_SKIP() << "no short names here; the short-name case did not run";
    if (!linked) GTEST_SKIP() << "hard links cannot be made here; the second-name case did not run";
}

}  // namespace
}  // namespace quarnel::core
