// Real scans: the real runner, started by the real session code, loads the
// verified copy of a test bundle. Wine has no AppContainer, so the scans run
// uncontained with consent by flag.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/scan/scan_report.h"

namespace quarnel::core {
namespace {

namespace fs = std::filesystem;

std::string plugin(const char* name) { return std::string(QUARNEL_TEST_PLUGIN_DIR) + "\\" + name + ".vst3"; }

PluginScanOptions uncontained_options(const std::string& data) {
    PluginScanOptions o;
    o.data_dir = data;
    o.work_dir = data + "\\w";
    o.uncontained = true;
    o.consent = "flag";
    o.pseudo_user = false;
    o.runner_path = std::string(QUARNEL_TEST_BIN_DIR) + "\\quarnel-runner-x64.exe";
    return o;
}

const SheetResult* sheet(const PluginScanReport& r, const char* id) {
    for (const SheetResult& s : r.results)
        if (s.sheet_id == id) return &s;
    return nullptr;
}

std::string data_dir(const char* name) { return std::string(QUARNEL_TEST_TMP_DIR) + "\\scan-session-" + name; }

// The adapter listing a run started before its scan (and that may have
// ended long before) is the one the scan records, not one of its own.
TEST(ScanSession, AnAdapterListingStartedBeforeTheScanIsTheOneItRecords) {
    const std::string child = std::string(QUARNEL_TEST_BIN_DIR) + "\\platform_child.exe";
    PluginScanOptions o = uncontained_options(data_dir("listed-before"));
    o.static_only = true;
    o.gpus = std::make_shared<platform::GpuListing>(
        child, "\"" + child + "\" \"stdout=quarnel-gpus 1\" \"stdout=gpu\t00001414\t0000008C\t1\t\t4D5320\" stdout=end");
    ASSERT_TRUE(o.gpus->wait_for_end(120000));
    const PluginScanReport r = run_plugin_scan(plugin("QuarnelGain"), o);
    ASSERT_EQ(r.system.gpus.size(), 1u);
    EXPECT_EQ(r.system.gpus[0].name, "MS ");
    EXPECT_EQ(r.system.gpus[0].vendor_id, 0x1414u);
    EXPECT_EQ(r.system.gpus_error, "");

    // One still listing when the scan gets to it is waited for.
    o.gpus = std::make_shared<platform::GpuListing>(
        child, "\"" + child + "\" sleep=300 \"stdout=quarnel-gpus 1\" stdout=end");
    EXPECT_FALSE(o.gpus->wait_for_end(0));
    const PluginScanReport none = run_plugin_scan(plugin("QuarnelGain"), o);
    EXPECT_TRUE(none.system.gpus.empty());
    EXPECT_EQ(none.system.gpus_error, "");
}

TEST(ScanSession, ReferencePluginScansCompletely) {
    const PluginScanReport r = run_plugin_scan(plugin("QuarnelGain"), uncontained_options(data_dir("gain")));
    ASSERT_TRUE(r.session_attempted);
    EXPECT_EQ(r.session.outcome, SessionOutcome::completed) << r.session.message;
    EXPECT_EQ(r.data_error, "");
    EXPECT_EQ(r.containment, "uncontained");
    ASSERT_TRUE(r.scan.factory);
    ASSERT_FALSE(r.scan.classes.empty());
    ASSERT_TRUE(r.scan.moduleinfo);
    EXPECT_TRUE(r.scan.moduleinfo->parsed) << r.scan.moduleinfo->error;
    for (const ScanClass& c : r.scan.classes) EXPECT_TRUE(is_class_id_text(c.cid)) << c.cid;
    // Every class the module information declares is the one the factory returned.
    for (const ModuleInfoClass& declared : r.scan.moduleinfo->classes) {
        bool found = false;
        for (const ScanClass& c : r.scan.classes) found = found || c.cid == declared.cid;
        EXPECT_TRUE(found) << declared.cid;
    }
    const SheetResult* load01 = sheet(r, "LOAD-01");
    ASSERT_NE(load01, nullptr);
    EXPECT_EQ(load01->verdict, Verdict::pass) << load01->message;
    ASSERT_EQ(r.results.size(), 5u);
    EXPECT_EQ(r.results[0].sheet_id, "DIST-02");
    EXPECT_EQ(r.results[2].sheet_id, "LOAD-01");
    EXPECT_EQ(r.results[4].sheet_id, "LOAD-12");
    ASSERT_FALSE(r.scan_file.empty());
    std::ifstream in(fs::path(r.scan_file), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto doc = json::parse(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["mode"], "scan");
    EXPECT_EQ((*doc)["scan"]["outcome"]["kind"], "completed");
    EXPECT_EQ((*doc)["environment"]["isolation"]["level"], "uncontained");
    EXPECT_EQ((*doc)["exit_code"], scan_exit_code(r));
    const std::string report = scan_text_report(r);
    // The administrators group counts as dropped only when the runner's token
    // read back shows it; the document and the text say the same.
    const json::Json& isolation = (*doc)["environment"]["isolation"];
    const bool dropped = isolation["admin_dropped"].get<bool>();
    if (dropped) {
        EXPECT_TRUE(isolation["token"]["checked"].get<bool>());
        EXPECT_FALSE(isolation["token"]["admin_enabled"].get<bool>());
        EXPECT_TRUE(isolation["admin_dropped_reason"].is_null());
        EXPECT_NE(report.find("管理者のグループ: 実行役のトークンから外れている\n"), std::string::npos) << report;
    } else {
        ASSERT_TRUE(isolation["admin_dropped_reason"].is_string());
        const std::string reason = isolation["admin_dropped_reason"].get<std::string>();
        EXPECT_FALSE(reason.empty());
        // A supervisor without administrator rights has nothing to drop: the
        // text then stays silent unless the group is enabled in the runner.
        const bool worth_saying =
            isolation["token"]["admin_enabled"].get<bool>() || !isolation["token"]["checked"].get<bool>();
        EXPECT_EQ(report.find("管理者のグループ: 外れていない（" + reason + "）\n") != std::string::npos, worth_saying)
            << report;
    }
    EXPECT_NE(report.find("実行役: 正しく終わった\n"), std::string::npos);
    EXPECT_NE(report.find(" — スキャン（プラグインは、閉じ込めの外の実行役で読み込みました）\n"), std::string::npos);
    // The reference plug-in's module information declares every class it has.
    const SheetResult* load12 = sheet(r, "LOAD-12");
    ASSERT_NE(load12, nullptr);
    EXPECT_EQ(load12->verdict, Verdict::pass) << load12->message;
    EXPECT_EQ(scan_exit_code(r), 0);
    EXPECT_NE(report.find("プラグイン: QuarnelGain"), std::string::npos);
}

TEST(ScanSession, FaultBundles) {
    // A failing InitDll is the plug-in's fault.
    PluginScanReport r = run_plugin_scan(plugin("InitDllFalse"), uncontained_options(data_dir("initdll")));
    ASSERT_TRUE(r.session_attempted);
    const SheetResult* load01 = sheet(r, "LOAD-01");
    ASSERT_NE(load01, nullptr);
    EXPECT_EQ(load01->verdict, Verdict::fail);
    EXPECT_EQ(load01->code, "load_failed");
    EXPECT_EQ(sheet(r, "LOAD-10")->code, "scan_incomplete");
    EXPECT_EQ(scan_exit_code(r), 1);

    r = run_plugin_scan(plugin("NullFactory"), uncontained_options(data_dir("null")));
    EXPECT_EQ(sheet(r, "LOAD-01")->code, "load_failed");
    EXPECT_EQ(scan_exit_code(r), 1);

    // The runner keeps 200 notes: what it kept back is counted, and the
    // document shows the count.
    r = run_plugin_scan(plugin("InstanceFaults"), uncontained_options(data_dir("notes")));
    ASSERT_TRUE(r.session_attempted);
    EXPECT_EQ(r.data_error, "");
    ASSERT_EQ(r.scan.notes.size(), 200u);
    EXPECT_GT(r.scan.dropped_notes, 0u);
    EXPECT_EQ(scan_report_json(r)["scan"]["dropped_notes"], r.scan.dropped_notes);
    EXPECT_NE(scan_text_report(r).find("※ ほかに " + std::to_string(r.scan.dropped_notes) +
                                       " 件の記録があったが、多すぎるので省いた\n"),
              std::string::npos);

    // No entry point: refused statically, no runner.
    r = run_plugin_scan(plugin("NoFactoryExport"), uncontained_options(data_dir("noexport")));
    EXPECT_FALSE(r.session_attempted);
    EXPECT_EQ(r.inspection.reason.code, "no_vst3_entry");
    EXPECT_EQ(scan_exit_code(r), 3);
}

TEST(ScanSession, RunnerMissingAndCancelled) {
    PluginScanOptions o = uncontained_options(data_dir("missing"));
    o.runner_path = std::string(QUARNEL_TEST_TMP_DIR) + "\\no-such-runner.exe";
    PluginScanReport r = run_plugin_scan(plugin("QuarnelGain"), o);
    ASSERT_TRUE(r.session_attempted);
    EXPECT_EQ(r.session.outcome, SessionOutcome::launch_failed);
    EXPECT_EQ(sheet(r, "LOAD-01")->code, "launch_failed");
    EXPECT_EQ(scan_exit_code(r), 3);
    EXPECT_EQ(scan_report_json(r)["scan"]["outcome"]["kind"], "launch_failed");

    std::atomic<bool> cancel{true};
    o = uncontained_options(data_dir("cancel"));
    o.cancel = &cancel;
    r = run_plugin_scan(plugin("QuarnelGain"), o);
    EXPECT_EQ(r.session.outcome, SessionOutcome::cancelled);
    EXPECT_EQ(sheet(r, "LOAD-01")->code, "cancelled");
    EXPECT_EQ(sheet(r, "LOAD-10")->code, "scan_incomplete");
    EXPECT_EQ(scan_exit_code(r), 2);
}

}  // namespace
}  // namespace quarnel::core
