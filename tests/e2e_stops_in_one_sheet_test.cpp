// End to end: two classes that crash (an access violation) and one that
// hangs, all in the one test of SAFE-01. The real quarnel-cli runs the real
// runner on them; the stored sheet result must name a crash and count the
// other crash and the hang beside it (the console saying the same), and the
// test sheet's exports (CSV and a new workbook) must name both kinds of stop
// in the id's memo.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/export_command.h"
#include "core/catalogue/catalogue_ids.h"
#include "core/json/json.h"
#include "core/sheets/package_parts.h"
#include "core/sheets/zip.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

std::string exported(const std::string& data, const char* format, const std::string& out) {
    RecordingConsole console;
    EXPECT_EQ(cli::export_run({"quarnel-cli", "export", "latest", "--format", format, "--out", out, "--data-dir", data},
                              console),
              0)
        << console.err;
    return read_file(out);
}

TEST(StopsInOneSheetE2E, CrashesAndAHangInOneTestAreNamedTogetherInTheSheetResult) {
    const std::string data = fresh_folder("stops-in-one-sheet");
    const std::string test = std::string(test_id::kSafeNanInfSignals);
    const RunResult r = cli_run(data, {std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelCrashesAndHang.vst3", "--only",
                                       test, "--test-limit-s", "10", "--no-compare"});
    EXPECT_EQ(r.code, 2) << r.out << r.err;  // the runner stopped
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    std::int64_t crashes = 0, hangs = 0;
    for (const json::Json& t : r.doc["tests"]) {
        if (t["test"] != test || t["verdict"] != "crashed") continue;
        ++(t["code"] == "hung" ? hangs : crashes);
    }
    ASSERT_EQ(crashes, 2) << r.run_json;
    ASSERT_EQ(hangs, 1) << r.run_json;

    const json::Json* safe01 = nullptr;
    for (const json::Json& s : r.doc["results"])
        if (s["sheet_id"] == "SAFE-01") safe01 = &s;
    ASSERT_TRUE(safe01) << r.run_json;
    EXPECT_EQ((*safe01)["verdict"], "crashed");
    // A crash explains the id, and its message counts the other crash and
    // the hang beside it: no stop the counts hold is left out of the words.
    EXPECT_EQ((*safe01)["code"], "crashed") << (*safe01)["message"];
    const std::string message = string_member(*safe01, "message");
    EXPECT_TRUE(message.ends_with("（ほかに 1 件が落ち、1 件が固まった）")) << message;
    // The console's list of sheet ids says the same words.
    EXPECT_TRUE(contains(r.out, "SAFE-01  " + message + "\n")) << r.out;
    EXPECT_EQ((*safe01)["from"].size(), 3u);

    // The test sheet's memo names both kinds.
    const std::string memo = "落ちた・固まった: " + message;
    const std::string csv = exported(data, "sheet-csv", data + "\\sheet.csv");
    EXPECT_TRUE(contains(csv, "\"SAFE-01\",\"不合格\",\"" + memo)) << csv;
    const std::string xlsx = exported(data, "sheet-xlsx", data + "\\sheet.xlsx");
    core::ZipArchive archive;
    std::string error;
    ASSERT_TRUE(core::read_zip(xlsx, archive, error)) << error;
    std::string sheet;
    for (const core::ZipEntry& e : archive.entries)
        if (e.name == "xl/worksheets/sheet1.xml")
            ASSERT_TRUE(core::extract_zip_entry(archive, e, core::kPartMaxBytes, sheet, error)) << error;
    EXPECT_TRUE(contains(sheet, "落ちた・固まった: ")) << sheet.substr(0, 4000);
    EXPECT_FALSE(contains(sheet, ">固まった: ")) << sheet.substr(0, 4000);
}

}  // namespace
}  // namespace quarnel
