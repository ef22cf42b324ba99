// App's jobs on stored runs, over runs saved into a test data folder: the
// history, one run, the trend, evidence images (with the checks of their
// record), deleting, usage, repeating a run, exports to a file and to the
// clipboard, the comparison of two runs and the test sheet's steps.
#include <gtest/gtest.h>

#include "app/tests/app_harness.h"
#include "core/export_command/export_command.h"
#include "core/platform/png.h"
#include "core/platform/text.h"
#include "core/platform/sha256.h"
#include "core/store/history_db.h"
#include "core/store/run_record.h"
#include "core/store/tests/store_fixture.h"
#include "core/gui_messages/saved_run_lookups.h"
#include "ui/view/export_notices.h"

using namespace quarnel;
using namespace quarnel::app::test;
using json::Json;

namespace {

struct Seeded {
    std::string id;
    std::string folder;
};

// Saves a run into the data folder's history with its run folder and one
// evidence image.
Seeded seed(const std::string& data, const std::string& id, const std::string& started, const std::string& plugin,
            const std::vector<std::string>& verdicts) {
    core::testing::FixtureRun f;
    f.run_id = id;
    f.data_folder = data;
    f.started_at = started;
    f.file_name = plugin + ".vst3";
    f.classes = {{"0123456789ABCDEF0123456789ABCDEF", plugin, ""}};
    f.hash = std::string(63, 'a') + id.back();
    f.verdicts = verdicts;
    const std::string folder = data + "\\runs\\" + id;
    std::string error;
    platform::create_directories(folder + "\\evidence", error);
    std::vector<std::uint8_t> pixels(4 * 3 * 2, 200);
    platform::write_png(folder + "\\evidence\\a.png", 3, 2, pixels, error);
    const std::string png = core::testing::read_all(folder + "\\evidence\\a.png");
    Json doc = core::testing::fixture_document(f);
    for (Json& t : doc["tests"]) t["title"] = "読み込みの試験";
    doc["tests"][0]["evidence"].push_back(Json{{"kind", "image"},
                                               {"file", "evidence/a.png"},
                                               {"sha256", *platform::sha256_hex(png)},
                                               {"bytes", png.size()}});
    doc["tests"][0]["evidence"].push_back(
        Json{{"kind", "image"}, {"file", "evidence/b.png"}, {"sha256", std::string(64, 'c')}, {"bytes", png.size()}});
    std::string error2;
    platform::copy_file(folder + "\\evidence\\a.png", folder + "\\evidence\\b.png", error2);
    const std::string text = json::write_compact(doc);
    core::RunRecord record;
    EXPECT_TRUE(core::import_run_result(text, record, error)) << error;
    core::HistoryError failure;
    auto db = core::open_default_history_db(data, core::HistoryOpenMode::create, failure);
    EXPECT_TRUE(db) << failure.message;
    core::HistorySaveResult saved;
    EXPECT_TRUE(db && db->save_run_to_history(record, text, "要約\n", saved, error)) << error;
    platform::write_file(folder + "\\run.json", text, error);
    return {id, folder};
}

// The clipboard's text, read back as UTF-8; none when it holds no text.
std::optional<std::string> clipboard_text(HWND owner) {
    for (int i = 0; i < 200 && !OpenClipboard(owner); ++i) Sleep(50);
    std::optional<std::string> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = platform::to_utf8(units);
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

std::uint64_t code_point_count(std::string_view text) {
    std::uint64_t n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

TEST(SavedRuns, HistoryRunTrendImagesDeleteAndUsage) {
    AppHarness h("saved-runs");
    // Before anything is stored: the lookups say so and create nothing.
    std::string error;
    EXPECT_EQ(core::evidence_folder_of_run(h.data, "20240101-000000-000001", error), "");
    EXPECT_EQ(error, "保存してある実行がない");
    EXPECT_EQ(core::evidence_folder_of_run(h.data, "20240101-000000-00000A", error), "");
    EXPECT_EQ(error, "実行の ID の形ではない");
    EXPECT_EQ(platform::path_kind(h.data + "\\quarnel.db"), platform::PathKind::missing);

    const Seeded a1 = seed(h.data, "20240101-000000-000001", "2024-01-01T00:00:00", "Alpha", {"pass", "fail"});
    const Seeded b1 = seed(h.data, "20240102-000000-000002", "2024-01-02T00:00:00", "Beta", {"pass"});
    const Seeded a2 = seed(h.data, "20240103-000000-000003", "2024-01-03T00:00:00", "Alpha", {"pass", "pass"});
    ASSERT_TRUE(h.start());

    h.request("history", R"({"filter":""})");
    ASSERT_TRUE(h.wait_for("history"));
    ASSERT_EQ(h.last("history")["runs"].size(), 3u);
    EXPECT_EQ(h.last("history")["runs"][0]["id"], a2.id);  // newest first

    h.request("open_run", R"({"run_id":")" + a1.id + "\"}");
    ASSERT_TRUE(h.wait_for("run_view"));
    Json view = h.last("run_view");
    EXPECT_EQ(view["run_id"], a1.id);
    EXPECT_TRUE(view["work_folder"]);
    EXPECT_TRUE(view["evidence_folder"]);
    EXPECT_EQ(view["document"]["schema"], "quarnel.run/1");

    h.request("open_evidence_folder", R"({"run_id":")" + a1.id + "\"}");
    h.request("open_run", R"({"run_id":"20991231-000000-ffffff"})");
    ASSERT_TRUE(h.wait_for("notice"));
    EXPECT_EQ(h.last("notice")["message"].get<std::string>().rfind("保存した実行を開けません: ", 0), 0u);
    EXPECT_EQ(h.opened, std::vector<std::string>{"explore " + a1.folder + "\\evidence"});

    // Images: a good one, one whose record does not match, one not recorded.
    h.request("evidence_image", R"({"run_id":")" + a1.id + R"(","file":"evidence/a.png"})");
    h.request("evidence_image", R"({"run_id":")" + a1.id + R"(","file":"evidence/b.png"})");
    h.request("evidence_image", R"({"run_id":")" + a1.id + R"(","file":"evidence/c.png"})");
    ASSERT_TRUE(h.wait_for("evidence_image", 3));
    std::vector<Json> images;
    for (const auto& m : h.messages())
        if (m.type == "evidence_image") images.push_back(m.payload);
    const std::string url = images[0]["data_url"].get<std::string>();
    ASSERT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
    EXPECT_EQ(ui::decode_base64(url.substr(22)), core::testing::read_all(a1.folder + "\\evidence\\a.png"));
    EXPECT_TRUE(images[0]["error"].is_null());
    EXPECT_EQ(images[1]["error"], "画像の SHA-256 が、記録と違う（書き換えられたかもしれないので、見せない）");
    EXPECT_EQ(images[2]["error"], "この実行の証跡の画像として、記録されていない");

    // The trend of three runs of which one is gone: two entries, in order.
    h.request("trend", R"({"run_ids":[")" + a1.id + "\",\"20240105-000000-000005\",\"" + a2.id + "\"]}");
    ASSERT_TRUE(h.wait_for("trend"));
    const Json trend = h.last("trend");
    ASSERT_EQ(trend["runs"].size(), 2u);
    EXPECT_EQ(trend["runs"][0]["id"], a1.id);
    EXPECT_EQ(trend["runs"][0]["sheets"]["LOAD-01"], "fail");

    h.request("usage");
    ASSERT_TRUE(h.wait_for("usage"));
    EXPECT_EQ(h.last("usage")["runs"], 3);
    EXPECT_GE(h.last("usage")["files"].get<int>(), 10);  // the database, three run.json, six images

    // Repeating a run: "rerun" with the stored choices, then its intake.
    h.clear();
    h.request("rerun", R"({"run_id":")" + b1.id + "\"}");
    ASSERT_TRUE(h.wait_for("memory"));
    EXPECT_EQ(h.last("rerun")["input"], "C:\\in\\Beta.vst3");
    EXPECT_EQ(h.last("rerun")["preset"], "standard");
    EXPECT_EQ(h.types(), (std::vector<std::string>{"rerun", "busy", "intake", "memory"}));

    // Deleting: "deleted", then the new history, then the state.
    h.clear();
    h.request("delete_runs", R"({"run_ids":[")" + a1.id + "\"]}");
    ASSERT_TRUE(h.wait_for("state"));
    EXPECT_EQ(h.types(), (std::vector<std::string>{"deleted", "history", "state"}));
    EXPECT_TRUE(h.last("deleted")["ok"]) << h.last("deleted").dump();
    EXPECT_EQ(h.last("history")["runs"].size(), 2u);
    EXPECT_EQ(h.last("state")["recent"].size(), 2u);
    EXPECT_EQ(platform::path_kind(a1.folder), platform::PathKind::missing);

    // A run whose folder was removed behind the history's back.
    platform::RemovalCounts counts;
    platform::remove_directory_tree(b1.folder, counts, error);
    EXPECT_EQ(core::evidence_folder_of_run(h.data, b1.id, error), "");
    EXPECT_EQ(error, "作業フォルダーが、もうない");
    EXPECT_FALSE(core::saved_run_exists(h.data, b1.id));
}

TEST(SavedRuns, ExportsComparisonAndTestSheets) {
    AppHarness h("saved-exports");
    const Seeded a1 = seed(h.data, "20240101-000000-000001", "2024-01-01T00:00:00", "Alpha", {"pass", "fail"});
    const Seeded a2 = seed(h.data, "20240103-000000-000003", "2024-01-03T00:00:00", "Alpha", {"pass", "pass"});
    // A window of this thread owns what is put on the clipboard.
    HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    h.host->window = owner;
    const std::string out = test_tmp("saved-exports-out");
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(out, counts, error);
    ASSERT_TRUE(platform::create_directories(out, error)) << error;
    ASSERT_TRUE(h.start());
    const std::string id1 = R"({"run_id":")" + a1.id + "\"";

    // Test sheets before one is chosen, and a cancelled choice: the notice
    // only, and no save dialog.
    h.request("sheet_pick", id1 + R"(,"overwrite":false})");
    h.request("sheet_write", id1 + R"(,"overwrite":false})");
    ASSERT_TRUE(h.wait_for("notice"));
    EXPECT_EQ(h.last("notice")["message"], "テストシートを、まだ選んでいません");
    EXPECT_EQ(h.dialogs->opened, std::vector<app::PickKind>{app::PickKind::test_sheet});
    EXPECT_TRUE(h.dialogs->saved.empty());

    // A cancelled export sends nothing; a baseline that is not stored gives
    // the comparison's error and no result.
    h.clear();
    h.request("export_run", id1 + R"(,"format":"junit"})");
    h.request("compare_runs", R"({"run_id":"20991231-000000-ffffff","current":")" + a1.id + "\"}");
    ASSERT_TRUE(h.wait_for("comparison"));
    EXPECT_EQ(h.types(), std::vector<std::string>{"comparison"});
    EXPECT_EQ(h.dialogs->saved, std::vector<std::string>{"書き出す|quarnel-" + a1.id + ".junit.xml"});
    Json comparison = h.last("comparison");
    EXPECT_EQ(comparison["baseline"], "20991231-000000-ffffff");
    EXPECT_EQ(comparison["current"], a1.id);
    EXPECT_TRUE(comparison["error"].is_string() && !comparison["error"].get<std::string>().empty());
    EXPECT_TRUE(comparison["result"].is_null());

    // To a file, to the clipboard, and two stored runs compared.
    h.clear();
    const std::string path = out + "\\a1.json";
    h.dialogs->answers = {path};
    h.request("export_run", id1 + R"(,"format":"json"})");
    h.request("export_copy", id1 + R"(,"format":"csv"})");
    h.request("compare_runs", id1 + R"(,"current":")" + a2.id + "\"}");
    ASSERT_TRUE(h.wait_for("exported"));
    ASSERT_TRUE(h.wait_for("copied"));
    ASSERT_TRUE(h.wait_for("comparison"));
    const Json exported = h.last("exported");
    const Json copied = h.last("copied");
    comparison = h.last("comparison");
    EXPECT_EQ(exported["format"], "json");
    EXPECT_EQ(exported["path"], path);
    EXPECT_EQ(copied["format"], "csv");

    EXPECT_TRUE(exported["ok"]) << exported.dump();
    const auto written = json::parse(core::testing::read_all(path));
    ASSERT_TRUE(written && written->is_object());
    EXPECT_EQ((*written)["schema"], "quarnel.run/1");
    // The clipboard holds the CSV export without its byte-order mark, and
    // "characters" counts its code points.
    EXPECT_TRUE(copied["ok"]) << copied.dump();
    const core::CommandOutput csv = core::export_command(h.data, a1.id, core::ExportFormat::csv, {});
    ASSERT_EQ(csv.exit_code, 0) << csv.stderr_text;
    const auto text = clipboard_text(owner);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, core::strip_utf8_bom(csv.stdout_text));
    EXPECT_FALSE(text->starts_with("\xEF\xBB\xBF"));
    EXPECT_EQ(copied["characters"], code_point_count(*text));
    EXPECT_TRUE(comparison["error"].is_null()) << comparison.dump();
    EXPECT_EQ(comparison["result"]["schema"], "quarnel.compare/1");

    // A chosen file that is no workbook: the plan fails with the filler's
    // reason and no plan.
    h.clear();
    ASSERT_TRUE(platform::write_file(out + "\\bad.xlsx", "not a workbook", error)) << error;
    h.dialogs->answers = {out + "\\bad.xlsx"};
    h.request("sheet_pick", id1 + R"(,"overwrite":false})");
    ASSERT_TRUE(h.wait_for("sheet_plan"));
    Json plan = h.last("sheet_plan");
    EXPECT_EQ(plan["sheet_path"], out + "\\bad.xlsx");
    EXPECT_FALSE(plan["ok"]);
    EXPECT_TRUE(plan["error"].is_string() && !plan["error"].get<std::string>().empty()) << plan.dump();
    EXPECT_TRUE(plan["plan"].is_null());

    // A real sheet (the run's own new workbook): its plan read without
    // writing, then the filled copy written to the path chosen.
    const std::string sheet = out + "\\sheet.xlsx";
    const core::CommandOutput made = core::export_command(h.data, a2.id, core::ExportFormat::sheet_xlsx, sheet);
    ASSERT_EQ(made.exit_code, 0) << made.stderr_text;
    const std::string sheet_bytes = core::testing::read_all(sheet);
    h.clear();
    h.dialogs->answers = {sheet, out + "\\filled.xlsx"};
    h.request("sheet_pick", id1 + R"(,"overwrite":true})");
    ASSERT_TRUE(h.wait_for("sheet_plan"));
    plan = h.last("sheet_plan");
    EXPECT_EQ(plan["run_id"], a1.id);
    EXPECT_EQ(plan["sheet_path"], sheet);
    EXPECT_EQ(plan["overwrite"], true);
    ASSERT_TRUE(plan["ok"]) << plan.dump();
    EXPECT_TRUE(plan["error"].is_null());
    const Json counts_of_plan = plan["plan"]["counts"];
    EXPECT_TRUE(plan["plan"]["overwrite"]);
    EXPECT_GT(counts_of_plan["write"].get<int>(), 0) << plan.dump();
    EXPECT_EQ(counts_of_plan["write"], counts_of_plan["pass"].get<int>() + counts_of_plan["fail"].get<int>() +
                                   counts_of_plan["not_run"].get<int>() + counts_of_plan["memo_only"].get<int>());
    EXPECT_EQ(plan["plan"]["rows"].size(),
              counts_of_plan["write"].get<std::size_t>() + counts_of_plan["skip_filled"].get<std::size_t>() +
                  counts_of_plan["skip_formula"].get<std::size_t>() + counts_of_plan["skip_not_applicable"].get<std::size_t>());
    EXPECT_EQ(platform::path_kind(out + "\\filled.xlsx"), platform::PathKind::missing);
    EXPECT_EQ(core::testing::read_all(sheet), sheet_bytes);

    // "sheet_plan" asks again with the sheet chosen; a run not stored fails
    // inside the payload.
    h.request("sheet_plan", R"({"run_id":"20991231-000000-ffffff","overwrite":false})");
    ASSERT_TRUE(h.wait_for("sheet_plan", 2));
    plan = h.last("sheet_plan");
    EXPECT_FALSE(plan["ok"]);
    EXPECT_EQ(plan["error"].get<std::string>().rfind("保存した実行を開けません: ", 0), 0u) << plan.dump();
    EXPECT_TRUE(plan["plan"].is_null());

    h.request("sheet_write", id1 + R"(,"overwrite":true})");
    ASSERT_TRUE(h.wait_for("exported"));
    const Json filled = h.last("exported");
    EXPECT_EQ(filled["format"], "xlsx");
    EXPECT_EQ(filled["path"], out + "\\filled.xlsx");
    EXPECT_EQ(h.dialogs->saved.back(), "書き出す|quarnel-" + a1.id + ".sheet.xlsx");
    EXPECT_TRUE(filled["ok"]) << filled.dump();
    EXPECT_EQ(filled["message"], "テストシートに書きました（" + std::to_string(counts_of_plan["write"].get<int>()) + " 行）: " +
                                     out + "\\filled.xlsx");
    EXPECT_EQ(platform::path_kind(out + "\\filled.xlsx"), platform::PathKind::file);
    EXPECT_EQ(core::testing::read_all(sheet), sheet_bytes);
    DestroyWindow(owner);
}
