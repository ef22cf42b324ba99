// App with the real runner: the start-up plug-in's intake and contained
// scan, the rescan outside the AppContainer after consent, and the estimate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/tests/app_harness.h"
#include "cli/tests/cli_test_support.h"
#include "core/platform/files.h"

using namespace quarnel;
using namespace quarnel::app::test;

namespace {

const std::string kIntakeGain = std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\QuarnelGain.vst3";
// This PC (Wine) has no AppContainer: the scan's busy line says the load
// cannot be made inside one and that a consent comes next.
const char kBusyScanHere[] =
    "スキャンしています（この PC には AppContainer がないので、閉じ込めの中では読み込めません。このあと、閉じ込めの外で読み込む承諾をお願いします）";

std::size_t run_folders(const std::string& data) {
    auto list = platform::list_directory(data + "\\runs");
    return list ? list->size() : 0;
}

}  // namespace

TEST(AppIntake, StartupPluginIsTakenInScannedAndRescannedOutside) {
    AppHarness h("app-intake", kIntakeGain);
    ASSERT_TRUE(h.start());
    h.request("ready");
    ASSERT_TRUE(h.wait_for("scan", 1, 300000));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.types(), (std::vector<std::string>{"state", "busy", "intake", "memory", "busy", "scan"}));
    const json::Json intake = h.last("intake");
    EXPECT_EQ(intake["shape"], "bundle");
    EXPECT_TRUE(intake["accepted"]);
    EXPECT_TRUE(intake["folder"].is_null());
    EXPECT_EQ(intake["sha256"].get<std::string>().size(), 64u);
    // Without AppContainers the contained scan fails with its error, and
    // its busy line says so instead of promising a load inside one.
    json::Json scan = h.last("scan");
    EXPECT_EQ(scan["status"], "failed");
    EXPECT_FALSE(h.messages()[0].payload["features"]["app_container"].get<bool>());
    EXPECT_FALSE(h.messages()[0].payload["features"]["job_memory_enforced"].get<bool>());
    EXPECT_FALSE(h.messages()[0].payload["features"]["job_processes_enforced"].get<bool>());
    EXPECT_EQ(h.messages()[4].payload["message"], kBusyScanHere);
    EXPECT_EQ(run_folders(h.data), 0u);  // the staged copies are not kept

    // The estimate works on the failed scan too (its record is kept).
    h.clear();
    h.request("estimate");
    ASSERT_TRUE(h.wait_for("estimate"));
    EXPECT_TRUE(h.last("estimate")["errors"].empty()) << h.last("estimate").dump();

    h.clear();
    h.request("rescan_uncontained", R"({"consent":true})");
    ASSERT_TRUE(h.wait_for("scan", 1, 300000));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.types(), (std::vector<std::string>{"busy", "scan"}));
    // Wine enforces neither the Job's memory limit nor its process limit:
    // the busy line promises only the guards that hold.
    EXPECT_EQ(h.messages()[0].payload["message"],
              "閉じ込めの外でスキャンし直しています（承諾つき。時間・生存の合図の歯止めは、そのまま効いています。"
              "Job のメモリとプロセスの数の上限は、この PC の OS が守らせません）");
    scan = h.last("scan");
    EXPECT_EQ(scan["status"], "ok") << scan.dump();
    EXPECT_FALSE(scan["contained"]);
    ASSERT_GE(scan["classes"].size(), 1u);
    const json::Json& gain = scan["classes"][0];
    EXPECT_TRUE(gain["audio"]);
    EXPECT_TRUE(gain["parameters"].is_number_integer());
    EXPECT_GE(gain["audio_inputs"].get<int>(), 1);
    EXPECT_GE(gain["audio_outputs"].get<int>(), 1);
    EXPECT_EQ(run_folders(h.data), 0u);

    // The estimate of the loaded plug-in; a profile that cannot be read only
    // adds its errors; a bad class id is the selection's error.
    h.clear();
    h.request("estimate", R"({"preset":"quick"})");
    ASSERT_TRUE(h.wait_for("estimate"));
    const json::Json quick = h.last("estimate");
    EXPECT_TRUE(quick["errors"].empty()) << quick.dump();
    EXPECT_GT(quick["tests"].get<std::int64_t>(), 0);
    EXPECT_GT(quick["runnable"].get<std::int64_t>(), 0);
    EXPECT_GE(quick["high_ms"].get<std::int64_t>(), quick["low_ms"].get<std::int64_t>());
    h.request("estimate", R"({"preset":"deep"})");
    ASSERT_TRUE(h.wait_for("estimate", 2));
    EXPECT_GT(h.last("estimate")["tests"].get<std::int64_t>(), quick["tests"].get<std::int64_t>());
    h.request("estimate", R"({"profile_path":"C:\\no\\such.json"})");
    ASSERT_TRUE(h.wait_for("estimate", 3));
    EXPECT_EQ(h.last("estimate")["errors"].size(), 1u);
    EXPECT_EQ(h.last("estimate")["tests"], 0);

    // An input the inspection refuses leaves nothing scanned.
    h.clear();
    h.request("open_path", R"({"path":"C:\\no\\such\\plugin.vst3"})");
    ASSERT_TRUE(h.wait_for("memory"));
    EXPECT_EQ(h.types(), (std::vector<std::string>{"busy", "intake", "memory"}));
    EXPECT_FALSE(h.last("intake")["accepted"]);
    h.request("rescan_uncontained", R"({"consent":true})");
    h.request("estimate");
    ASSERT_TRUE(h.wait_for("estimate"));
    EXPECT_EQ(h.last("estimate")["errors"], json::Json::array({"スキャンが終わっていないので、見積もれない"}));
    EXPECT_EQ(h.last("notice")["message"], "スキャンし直すプラグインがありません。先にプラグインを入れてください");
}

// "もう一度動かす" of a run made outside the AppContainer with consent: the
// stored run is repeated outside with that consent, without a contained scan
// failing first and without asking again; for another build at the same
// place the consent does not hold and the scan starts inside.
TEST(AppIntake, ARepeatedRunKeepsItsConsentForTheSameBuildOnly) {
    AppHarness h("app-rerun-consent");
    const std::string bundle = h.data + "-plugin\\QuarnelGain.vst3";
    {
        std::error_code failed;
        std::filesystem::remove_all(h.data + "-plugin", failed);
        std::filesystem::create_directories(h.data + "-plugin", failed);
        std::filesystem::copy(kIntakeGain, bundle, std::filesystem::copy_options::recursive, failed);
        ASSERT_FALSE(failed) << failed.message();
    }
    const cli::Outcome stored = cli::run_cli(
        {"run", bundle, "--only", "load.speed", "--no-container", "--yes", "--json", "--data-dir", h.data},
        "rerun-consent-stored");
    const auto doc = json::parse(stored.out);
    ASSERT_TRUE(doc && doc->is_object()) << stored.err;
    const std::string run_id = (*doc)["run"]["id"].get<std::string>();
    ASSERT_TRUE(h.start());

    h.request("rerun", R"({"run_id":")" + run_id + "\"}");
    ASSERT_TRUE(h.wait_for("scan", 1, 300000));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.types(), (std::vector<std::string>{"rerun", "busy", "intake", "memory", "busy", "scan"}));
    EXPECT_TRUE(h.last("rerun")["uncontained"]);
    EXPECT_EQ(h.messages()[4].payload["message"],
              "前の実行と同じく、承諾つきで閉じ込めの外でスキャンしています（時間・生存の合図の歯止めは、そのまま効いています。"
              "Job のメモリとプロセスの数の上限は、この PC の OS が守らせません）");
    EXPECT_EQ(h.last("scan")["status"], "ok") << h.last("scan").dump();
    EXPECT_FALSE(h.last("scan")["contained"]);

    // The module rebuilt (one byte more): its hash differs, the consent
    // does not reach it.
    {
        std::ofstream module(bundle + "\\Contents\\x86_64-win\\QuarnelGain.vst3", std::ios::binary | std::ios::app);
        module.put('\0');
        ASSERT_TRUE(module.good());
    }
    h.clear();
    h.request("rerun", R"({"run_id":")" + run_id + "\"}");
    ASSERT_TRUE(h.wait_for("scan", 1, 300000));
    ASSERT_TRUE(h.idle());
    EXPECT_EQ(h.messages()[4].payload["message"], kBusyScanHere);
    EXPECT_TRUE(h.last("scan")["contained"]);
}
