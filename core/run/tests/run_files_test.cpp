// What a run keeps on disk and what it reads from the pseudo user, on
// prepared folders of the build tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "core/run/observation_verdicts.h"
#include "core/run/run_evidence.h"
#include "core/run/supervisor_judges.h"

namespace quarnel::core {
namespace {

namespace fs = std::filesystem;

const std::string kTmp = QUARNEL_TEST_TMP_DIR;

// A fresh folder under the build's scratch folder (Windows path).
std::string fresh(const std::string& name) {
    const std::string path = kTmp + "\\run-files-" + name;
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(path, counts, error);
    platform::create_directories(path, error);
    return path;
}

void put(const std::string& path, std::string_view bytes) {
    std::string error;
    ASSERT_TRUE(platform::write_file(path, bytes, error)) << error;
}

bool exists(const std::string& path) { return platform::path_kind(path) != platform::PathKind::missing; }

TestResult entry(std::string_view id, Verdict verdict, std::string code = "x") {
    TestResult t;
    t.definition = find_test_definition(id);
    t.verdict = verdict;
    t.code = std::move(code);
    return t;
}

TEST(RunEvidence, KeptFilesFollowTheVerdict) {
    struct Case {
        const char* name;
        Verdict verdict;
        std::string test;
        std::string code;
        bool keeps_wav;
    };
    const Case cases[] = {
        {"pass", Verdict::pass, "load.block-sizes", "ok", false},
        {"fail", Verdict::fail, "load.block-sizes", "bad", true},
        {"ref-ok", Verdict::reference, "ref.locale", "ok", false},
        {"ref-other", Verdict::reference, "ref.locale", "locale_changed", true},
    };
    for (const Case& c : cases) {
        const std::string run = fresh(std::string("run-") + c.name);
        const std::string box = fresh(std::string("box-") + c.name);
        const std::string wav = c.test + ".sine.wav", png = c.test + ".view.png";
        put(join_path(box, wav), "RIFF");
        put(join_path(box, png), "PNG!");
        put(join_path(box, c.test + ".x.png"), "old");
        // A name the runner may not give: never joined to a folder.
        const std::vector<std::string> names = {wav, png, ".png", "..\\" + png, c.test + ".gone.png"};
        TestResult t = entry(c.test, c.verdict, c.code);
        copy_evidence_images(run, box, names, t);
        std::vector<std::string> kept;
        for (const EvidenceFile& e : t.evidence) kept.push_back(e.file);
        std::vector<std::string> expected;
        if (c.keeps_wav) expected.push_back("evidence/" + wav);
        expected.push_back("evidence/" + png);
        EXPECT_EQ(kept, expected) << c.name;
        EXPECT_EQ(t.evidence.back().sha256.size(), 64u);
        EXPECT_EQ(exists(join_path(join_path(run, "evidence"), wav)), c.keeps_wav) << c.name;
        EXPECT_FALSE(exists(join_path(box, wav))) << "the source is always deleted";
        EXPECT_TRUE(exists(join_path(box, c.test + ".x.png"))) << "names not reported stay";
    }
    EXPECT_FALSE(is_png_name(".png"));
    EXPECT_TRUE(is_png_name("a.png"));
}

TEST(RunEvidence, FolderCopiesAreCappedAndSnapshotInputsFiltered) {
    const std::string source = fresh("many");
    for (int i = 0; i < 300; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03d.bin", i);
        put(join_path(source, name), "x");
    }
    std::string error;
    platform::create_directories(join_path(source, "sub"), error);
    const std::string target = fresh("copy") + "\\snapshot";
    EXPECT_EQ(copy_folder_files(source, target), 44u);
    auto listing = platform::list_directory(target);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 256u);
    EXPECT_EQ(listing->back().name, "f255.bin");
    // A run folder gone meanwhile is not made again for the copy.
    const std::string gone = fresh("copy-gone") + "\\20240101-000000-000000";
    copy_folder_files(source, gone + "\\snapshot");
    EXPECT_EQ(platform::path_kind(gone), platform::PathKind::missing);

    const std::string cls = "0123456789ABCDEF0123456789ABCDEF";
    const std::string inputs = fresh("inputs");
    for (auto kind : {SnapshotFileKind::default_component, SnapshotFileKind::default_controller,
                      SnapshotFileKind::values_component, SnapshotFileKind::values_controller})
        put(join_path(inputs, snapshot_input_file_name("old", cls, kind)), "s");
    const std::string run = fresh("snap-run");
    auto names = copy_snapshot_inputs_to_evidence(run, inputs, "compat.old-state", cls, "old", std::string("values"));
    EXPECT_EQ(names, (std::vector<std::string>{"compat.old-state." + cls + ".values.component.bin",
                                               "compat.old-state." + cls + ".values.controller.bin"}));
    // An evidence file of that name already there is not replaced.
    EXPECT_EQ(copy_snapshot_inputs_to_evidence(run, inputs, "compat.old-state", cls, "old", std::nullopt).size(), 2u);
}

TEST(ObservationVerdicts, PseudoUserListing) {
    const std::string root = fresh("vm");
    const protocol::VmRoot vm = protocol::make_vm_root(root, false);
    std::string error;
    for (const std::string& folder : protocol::vm_profile_folders(vm)) platform::create_directories(folder, error);
    const std::string appdata = protocol::vm_folder_path(vm, protocol::VmFolder::roaming_app_data);
    platform::create_directories(join_path(appdata, "Vendor"), error);
    put(join_path(appdata, "Vendor\\settings.xml"), "<a/>");
    put(join_path(appdata, "Vendor\\big.bin"), std::string(16777217, 'x'));
    // Nested 40 deep: entered down to depth 32 only.
    std::string deep = join_path(root, "Deep");
    for (int i = 0; i < 40; ++i) deep = join_path(deep, "d");
    platform::create_directories(deep, error);
    PluginRunReport report;
    std::uint64_t hashed = 0;
    ASSERT_TRUE(list_vm_files(root, "", 0, vm, report, hashed));
    const VmFileEntry* settings = nullptr;
    const VmFileEntry* big = nullptr;
    std::size_t deep_entries = 0;
    for (const VmFileEntry& f : report.vm_files) {
        if (f.path.ends_with("Vendor\\settings.xml")) settings = &f;
        if (f.path.ends_with("Vendor\\big.bin")) big = &f;
        if (f.path.starts_with("Deep")) ++deep_entries;
        EXPECT_FALSE(protocol::is_vm_profile_folder(f.path, false)) << f.path;
    }
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->sha256.size(), 64u);
    ASSERT_TRUE(big);
    EXPECT_TRUE(big->sha256.empty()) << "above 16 MiB: listed without hash";
    EXPECT_EQ(big->bytes, 16777217u);
    EXPECT_EQ(deep_entries, 33u);  // "Deep" and 32 of its nested folders
    EXPECT_FALSE(list_vm_files(root + "\\missing", "", 0, vm, report, hashed));
}

TEST(ObservationVerdicts, WebView2RuleAndScanIncomplete) {
    int checks = 0;
    auto allow = is_allowed_child_process([&](std::string_view path) {
        ++checks;
        platform::SignatureCheck s;
        s.status = platform::SignatureStatus::valid;
        s.signer = std::string(path).find("evil") == std::string::npos ? "Microsoft Corporation" : "Someone Else";
        return s;
    });
    EXPECT_TRUE(allow("C:\\EdgeWebView\\MSEdgeWebView2.EXE"));
    EXPECT_TRUE(allow("C:\\EdgeWebView\\MSEdgeWebView2.EXE"));
    EXPECT_EQ(checks, 1) << "cached";
    EXPECT_FALSE(allow("C:\\evil\\msedgewebview2.exe"));
    EXPECT_FALSE(allow("C:\\EdgeWebView\\other.exe"));
    EXPECT_EQ(checks, 2) << "other names are never checked";

    PluginRunReport r;
    for (const char* id : {"sys.child-processes", "sys.network", "sys.write-locations", "load.speed"}) {
        TestResult t;
        t.definition = find_test_definition(id);
        r.tests.push_back(t);
    }
    r.tests[3].session = 1;  // a runner test ran
    judge_observation_tests(r, {0, 1, 2, 3, 9}, false);
    EXPECT_EQ(r.tests[0].code, "scan_incomplete");
    EXPECT_TRUE(r.tests[0].message.starts_with("スキャンが最後まで進んでいないので、確かめきれていない（見えた範囲での結果: "));
    EXPECT_EQ(r.tests[2].code, "no_vm");
    EXPECT_EQ(r.tests[3].verdict, Verdict::not_run) << "not a system test: untouched";
    EXPECT_TRUE(r.tests[3].code.empty());
}

// A supervisor test of the system group that no judge is registered for is
// judged by none of the others: it keeps the not-run state it had, and the
// comparison step and the outside-tool step pass it over too.
TEST(SupervisorJudges, AnUnregisteredSupervisorTestIsJudgedByNone) {
    TestDefinition unknown = *find_test_definition("sys.write-locations");
    unknown.id = "sys.new-finding";
    PluginRunReport r;
    TestResult t;
    t.definition = &unknown;
    mark_not_run(t, "pending", "まだ");
    r.tests.push_back(t);
    judge_observation_tests(r, {0}, true);
    EXPECT_EQ(r.tests[0].code, "pending");
    EXPECT_EQ(r.tests[0].message, "まだ");
    EXPECT_EQ(find_supervisor_judge(unknown.id), nullptr);
    for (const char* id : {"sys.child-processes", "sys.network", "sys.write-locations"}) {
        const SupervisorJudgeEntry* judge = find_supervisor_judge(id);
        ASSERT_NE(judge, nullptr) << id;
        EXPECT_EQ(judge->stage, SupervisorStage::observation) << id;
    }
    EXPECT_EQ(find_supervisor_judge("compat.parameters")->stage, SupervisorStage::comparison);
    EXPECT_EQ(find_supervisor_judge("external.pluginval")->stage, SupervisorStage::outside_tool);
}

}  // namespace
}  // namespace quarnel::core
