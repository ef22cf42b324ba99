#include "core/scan/static_inspection.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/scan/scan_report.h"
#include "core/scan/static_sections.h"
#include "core/scan/tests/pe_image.h"

namespace quarnel::core {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path& p, const std::string& text) {
    write_bytes(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> plugin_dll() {
    testing::PeImageLayout layout;
    layout.imports = {"KERNEL32.dll", "VCRUNTIME140.dll"};
    std::string clue = ".?AVAudioProcessor@juce@@";
    for (int i = 0; i < 25; ++i) layout.extra_data.insert(layout.extra_data.end(), clue.begin(), clue.end());
    const std::string version = "JUCE v7.0.5";
    layout.extra_data.insert(layout.extra_data.end(), version.begin(), version.end());
    return testing::build_pe(layout).bytes;
}

class StaticInspectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(QUARNEL_TEST_TMP_DIR) / ("scan-static-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::error_code ec;
        fs::remove_all(root_, ec);
        fs::create_directories(root_);
        options_.data_folder = (root_ / "data").string();
    }
    fs::path root_;
    IntakeOptions options_;
};

TEST_F(StaticInspectionTest, WellFormedBundleIsHashedStagedAndVerified) {
    const fs::path bundle = root_ / "in" / "Gain.vst3";
    write_bytes(bundle / "Contents" / "x86_64-win" / "Gain.vst3", plugin_dll());
    write_text(bundle / "Contents" / "Resources" / "moduleinfo.json", "{}");
    // Clues outside the module say nothing of how the module was made.
    std::string other_clues = "[.ShellClassInfo]\r\n";
    for (int i = 0; i < 25; ++i) other_clues += ".?AVView@VSTGUI@@";
    write_text(bundle / "desktop.ini", other_clues);
    const StaticInspection s = inspect_plugin(bundle.string(), options_);
    EXPECT_EQ(s.error, "");
    EXPECT_TRUE(s.accepted);
    EXPECT_EQ(s.shape, PluginShape::bundle);
    EXPECT_EQ(s.reason.code, "");
    ASSERT_EQ(s.files.size(), 3u);
    EXPECT_EQ(s.files[0].path, "Contents/Resources/moduleinfo.json");
    EXPECT_EQ(s.files[1].path, "Contents/x86_64-win/Gain.vst3");
    EXPECT_EQ(s.files[2].path, "desktop.ini");
    // The digests taken while copying are those of the input's files.
    for (const FileHash& f : s.files) {
        std::string error;
        EXPECT_EQ(f.sha256, platform::sha256_file(join_relative(bundle.string(), f.path), error).value_or(error))
            << f.path;
    }
    EXPECT_EQ(s.bundle_sha256, s.plugin_sha256);
    EXPECT_EQ(s.bundle_sha256, *platform::sha256_hex(bundle_manifest_text(s.files)));
    ASSERT_TRUE(s.work_folder);
    EXPECT_TRUE(s.work_folder->copy_verified);
    EXPECT_TRUE(s.work_folder->plugin_path.ends_with("\\plugin\\Gain.vst3")) << s.work_folder->plugin_path;
    EXPECT_EQ(platform::path_kind(join_relative(s.work_folder->plugin_path, s.module_path)), PathKind::file);
    ASSERT_TRUE(s.pe);
    EXPECT_TRUE(s.pe->exports.vst3_entry);
    ASSERT_TRUE(s.frameworks);
    EXPECT_EQ(guess_summary(*s.frameworks), "JUCE 7.0.5");
    EXPECT_EQ(s.signature.status, SignatureStatus::not_signed);
    ASSERT_EQ(s.results.size(), 3u);
    EXPECT_EQ(s.results[0].sheet_id, "DIST-02");
    EXPECT_EQ(s.results[0].verdict, Verdict::reference);
    EXPECT_EQ(s.results[1].verdict, Verdict::pass);
    EXPECT_EQ(s.results[2].sheet_id, "LOAD-12");
    EXPECT_EQ(s.results[2].verdict, Verdict::pass);
    EXPECT_EQ(static_exit_code(s), 0);
}

// Counts the openings for reading of each file in this process, by path
// without case; `grow` is appended to once, when it is opened.
class ReadCounts final : public platform::FileReadWatch {
public:
    explicit ReadCounts(std::string grow = {}) : grow_(key(grow)) { platform::set_file_read_watch(this); }
    ~ReadCounts() override { platform::set_file_read_watch(nullptr); }
    void opened_for_reading(std::string_view path) override {
        const std::string k = key(path);
        std::lock_guard<std::mutex> hold(mutex_);
        ++counts_[k];
        if (!grow_.empty() && k == grow_) {
            std::ofstream(fs::path(std::string(path)), std::ios::binary | std::ios::app) << "grown";
            grow_.clear();
        }
    }
    int of(const fs::path& file) {
        std::lock_guard<std::mutex> hold(mutex_);
        const auto it = counts_.find(key(file.string()));
        return it == counts_.end() ? 0 : it->second;
    }
    static std::string key(std::string_view path) {
        std::string k = to_lower_ascii(strip_long_path_prefix(path));
        for (char& c : k)
            if (c == '/') c = '\\';
        return k;
    }

private:
    std::mutex mutex_;
    std::string grow_;
    std::map<std::string, int> counts_;
};

// Every file of a bundle is read once: its hash, the module's clues and the
// copy come from that one read, and the copy is not read back. Only the
// module is opened again, for its PE facts before and after the staging.
// The bundle is large enough for the copy to be shared among workers: each
// copy holds its own file's bytes, and each hash is its own file's.
TEST_F(StaticInspectionTest, EachFileOfTheBundleIsReadOnce) {
    const fs::path bundle = root_ / "in" / "Many.vst3";
    write_bytes(bundle / "Contents" / "x86_64-win" / "Many.vst3", plugin_dll());
    write_text(bundle / "Contents" / "Resources" / "moduleinfo.json", "{}");
    std::vector<fs::path> presets;
    for (int folder = 0; folder < 3; ++folder)
        for (int n = 0; n < 100; ++n) {
            presets.push_back(fs::path("Contents") / "Resources" / "Presets" / ("Bank " + std::to_string(folder)) /
                              ("Preset " + std::to_string(n) + ".fxp"));
            write_text(bundle / presets.back(), std::string(37 * n + folder, static_cast<char>('a' + n % 26)));
        }
    StaticInspection s;
    ReadCounts reads;
    s = inspect_plugin(bundle.string(), options_);
    ASSERT_EQ(s.error, "");
    ASSERT_TRUE(s.work_folder);
    EXPECT_TRUE(s.work_folder->copy_verified);
    ASSERT_EQ(s.files.size(), presets.size() + 2);
    const fs::path copy(s.work_folder->plugin_path);
    for (const fs::path& p : presets) {
        EXPECT_EQ(reads.of(bundle / p), 1) << p;
        EXPECT_EQ(reads.of(copy / p), 0) << p;
    }
    EXPECT_EQ(reads.of(bundle / "Contents" / "Resources" / "moduleinfo.json"), 1);
    EXPECT_EQ(reads.of(copy / "Contents" / "Resources" / "moduleinfo.json"), 0);
    EXPECT_EQ(reads.of(bundle / "Contents" / "x86_64-win" / "Many.vst3"), 2);
    EXPECT_EQ(reads.of(copy / "Contents" / "x86_64-win" / "Many.vst3"), 1);
    ASSERT_TRUE(s.frameworks) << "the module's clues were not taken on the way";
    for (const FileHash& f : s.files) {
        std::ifstream in(copy / fs::path(f.path), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes.size(), f.size) << f.path;
        EXPECT_EQ(platform::sha256_hex(bytes), f.sha256) << f.path;
    }
}

// A file that cannot be read ends the copy at the first such file in list
// order, whichever worker met it: its name is the error, and the hashes of
// the files before it are kept.
TEST_F(StaticInspectionTest, FirstUnreadableFileEndsTheCopy) {
    const fs::path bundle = root_ / "in" / "Held.vst3";
    write_bytes(bundle / "Contents" / "x86_64-win" / "Held.vst3", plugin_dll());
    for (int n = 100; n < 400; ++n) write_text(bundle / "Contents" / "Resources" / (std::to_string(n) + ".fxp"), "p");
    // Held open without sharing by another program, as an editor or an
    // installer would: opening it for the copy fails.
    auto hold = [](const fs::path& p) {
        return CreateFileW(p.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    };
    HANDLE first = hold(bundle / "Contents" / "Resources" / "250.fxp");
    HANDLE later = hold(bundle / "Contents" / "Resources" / "380.fxp");
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    ASSERT_NE(later, INVALID_HANDLE_VALUE);
    const StaticInspection s = inspect_plugin(bundle.string(), options_);
    CloseHandle(first);
    CloseHandle(later);
    EXPECT_EQ(s.error.rfind("Contents/Resources/250.fxp を写せない: 元のファイルを開けない", 0), 0u) << s.error;
    ASSERT_EQ(s.files.size(), 150u);
    EXPECT_EQ(s.files.back().path, "Contents/Resources/249.fxp");
    ASSERT_TRUE(s.work_folder);
    EXPECT_FALSE(s.work_folder->copy_verified);
    EXPECT_EQ(static_exit_code(s), 3);
}

// A file that changed between the walk and its copy holds other bytes than
// the walk listed: the copy is not taken for what was listed, and one that
// grew is not read past the size listed (an endless one would never end).
TEST_F(StaticInspectionTest, FileChangedAfterTheWalkIsNotStaged) {
    const fs::path bundle = root_ / "in" / "Grows.vst3";
    write_bytes(bundle / "Contents" / "x86_64-win" / "Grows.vst3", plugin_dll());
    const fs::path preset = bundle / "Contents" / "Resources" / "a.fxp";
    write_text(preset, "preset");
    ReadCounts reads(preset.string());
    const StaticInspection s = inspect_plugin(bundle.string(), options_);
    EXPECT_EQ(s.error, "Contents/Resources/a.fxp を写せない: 元のファイルが、一覧にあった大きさ（6 バイト）より長い"
                       "（写している間に大きくなったか、終わりのない中身）");
    ASSERT_TRUE(s.work_folder);
    EXPECT_FALSE(s.work_folder->copy_verified);
    EXPECT_EQ(static_exit_code(s), 3);
}

TEST_F(StaticInspectionTest, SingleFileAndRefusals) {
    const fs::path single = root_ / "in" / "Solo.vst3";
    write_bytes(single, plugin_dll());
    StaticInspection s = inspect_plugin(single.string(), options_);
    EXPECT_TRUE(s.accepted);
    EXPECT_EQ(s.reason.code, "single_file");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].path, "Solo.vst3");
    EXPECT_EQ(s.plugin_sha256, s.files[0].sha256);
    std::string hash_error;
    EXPECT_EQ(s.plugin_sha256, platform::sha256_file(single.string(), hash_error).value_or(hash_error));
    ASSERT_TRUE(s.frameworks);
    EXPECT_EQ(guess_summary(*s.frameworks), "JUCE 7.0.5");
    EXPECT_EQ(s.bundle_sha256, "");
    ASSERT_TRUE(s.work_folder);
    EXPECT_TRUE(s.work_folder->plugin_path.ends_with("\\plugin\\Solo.vst3"));
    ASSERT_EQ(s.results.size(), 3u);
    EXPECT_EQ(s.results[1].verdict, Verdict::warn);
    EXPECT_EQ(s.results[2].code, "single_file");
    EXPECT_EQ(static_exit_code(s), 0);

    // The earlier build goes into the given folder, under "older".
    IntakeOptions older;
    older.work_folder = s.work_folder->path;
    older.copy_folder_name = "older";
    StaticInspection o = inspect_plugin(single.string(), older);
    ASSERT_TRUE(o.work_folder);
    EXPECT_EQ(o.work_folder->path, s.work_folder->path);
    EXPECT_TRUE(o.work_folder->plugin_path.ends_with("\\older\\Solo.vst3"));

    testing::PeImageLayout arm;
    arm.machine = 0xAA64;
    write_bytes(root_ / "in" / "Arm.vst3", testing::build_pe(arm).bytes);
    s = inspect_plugin((root_ / "in" / "Arm.vst3").string(), options_);
    EXPECT_EQ(s.reason.code, "not_x64");
    EXPECT_EQ(s.shape, PluginShape::single_file);
    EXPECT_TRUE(s.files.empty());
    EXPECT_FALSE(s.work_folder);
    ASSERT_EQ(s.results.size(), 2u);
    EXPECT_EQ(static_exit_code(s), 3);

    write_bytes(root_ / "in" / "Plain.dll", plugin_dll());
    s = inspect_plugin((root_ / "in" / "Plain.dll").string(), options_);
    EXPECT_EQ(s.reason.code, "vst3_with_dll_extension");
    EXPECT_TRUE(s.results.empty());
    EXPECT_TRUE(s.files.empty());

    write_text(root_ / "in" / "pack.zip", "PK");
    s = inspect_plugin((root_ / "in" / "pack.zip").string(), options_);
    EXPECT_EQ(s.shape, PluginShape::zip);
    EXPECT_TRUE(s.results.empty());

    // Truncated optional header: refused as unreadable, never as "no entry".
    auto cut = plugin_dll();
    testing::put16(cut, 0x54, 0x60);
    write_bytes(root_ / "in" / "Cut.vst3", cut);
    s = inspect_plugin((root_ / "in" / "Cut.vst3").string(), options_);
    EXPECT_EQ(s.reason.code, "exports_unreadable");

    s = inspect_plugin((root_ / "in" / "Missing.vst3").string(), options_);
    EXPECT_EQ(s.shape, PluginShape::missing);
    EXPECT_EQ(s.reason.code, "not_found");
}

TEST_F(StaticInspectionTest, PlainFolderListsCandidates) {
    write_bytes(root_ / "lib" / "A.vst3" / "Contents" / "x86_64-win" / "A.vst3", plugin_dll());
    write_bytes(root_ / "lib" / "sub" / "B.vst3", plugin_dll());
    write_text(root_ / "lib" / "readme.txt", "x");
    PluginScanReport report;
    report.inspection = inspect_plugin((root_ / "lib").string(), options_);
    const StaticInspection& s = report.inspection;
    EXPECT_EQ(s.shape, PluginShape::plain_folder);
    EXPECT_FALSE(s.accepted);
    ASSERT_TRUE(s.folder);
    ASSERT_EQ(s.folder->candidates.size(), 2u);
    EXPECT_TRUE(s.folder->candidates[0].is_folder);
    EXPECT_EQ(s.folder->candidates[1].name, "B.vst3");
    EXPECT_EQ(static_exit_code(s), 0);
    const std::string text = static_text_report(report);
    EXPECT_NE(text.find("見つかった VST3: 2 件\n"), std::string::npos);
    EXPECT_NE(text.find("  [フォルダー] "), std::string::npos);
    EXPECT_NE(text.find("  [ファイル]   "), std::string::npos);
    EXPECT_EQ(text.find("受け付け"), std::string::npos);
    const json::Json doc = scan_report_json(report);
    EXPECT_EQ(doc["folder"]["candidates"][0]["kind"], "vst3_folder");
    EXPECT_EQ(doc["exit_code"], 0);
}

TEST_F(StaticInspectionTest, StaticOnlyScanWritesItsDocument) {
    const fs::path bundle = root_ / "in" / "Gain.vst3";
    write_bytes(bundle / "Contents" / "x86_64-win" / "Gain.vst3", plugin_dll());
    PluginScanOptions options;
    options.static_only = true;
    options.data_dir = (root_ / "data").string();
    const PluginScanReport report = run_plugin_scan(bundle.string(), options);
    EXPECT_FALSE(report.session_attempted);
    ASSERT_FALSE(report.scan_file.empty());
    std::ifstream in(fs::path(report.scan_file), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    auto doc = json::parse(text);
    ASSERT_TRUE(doc);
    std::vector<std::string> keys;
    for (auto it = doc->begin(); it != doc->end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected = {"schema", "quarnel", "mode", "input", "folder", "hashes", "work_folder",
                                               "static", "results", "error", "exit_code", "environment", "scan", "run"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ((*doc)["mode"], "static-only");
    EXPECT_TRUE((*doc)["scan"].is_null());
    EXPECT_EQ((*doc)["exit_code"], 1);  // LOAD-12 fails: no moduleinfo.json
    EXPECT_EQ((*doc)["results"].size(), 3u);
    EXPECT_TRUE((*doc)["environment"]["isolation"]["level"].is_null());
    EXPECT_EQ((*doc)["environment"]["isolation"]["app_container"], false);
    EXPECT_EQ((*doc)["static"]["module"]["pe"]["machine"], "0x8664");
    EXPECT_EQ(scan_exit_code(report), 1);
    const std::string report_text = scan_text_report(report);
    EXPECT_NE(report_text.find("Plugin Quarnel 1.0.0 — 静的チェック（プラグインは動かしていません）\n\n"), std::string::npos);
    EXPECT_NE(report_text.find("  依存する DLL: Windows 標準 1 件、それ以外 VCRUNTIME140.dll [vc_runtime]\n"),
              std::string::npos);
    EXPECT_NE(report_text.find("まとめ: 不合格 1、警告 0、未実施 0\n"), std::string::npos);
}

TEST(DistributionChecks, Verdicts) {
    SignatureCheck valid;
    valid.status = SignatureStatus::valid;
    EXPECT_EQ(judge_code_signature(valid).message, "コード署名があり、検証に通った。失効の確認はしていない（通信をしないため）");
    SignatureCheck invalid;
    invalid.status = SignatureStatus::invalid;
    invalid.error_code = 0x800B010A;
    invalid.detail = "x";
    invalid.signer = "S";
    EXPECT_EQ(judge_code_signature(invalid).message, "コード署名はあるが、検証に失敗した: x（署名者: S）（0x800B010A）");
    invalid.error_code = 0x1F;
    EXPECT_TRUE(judge_code_signature(invalid).message.ends_with("（0x0000001F）"));

    BundleLayout layout;
    layout.malformed = {"no_contents", "フォルダーの中に Contents がない"};
    SheetResult r = check_package_form(PluginShape::malformed_bundle, &layout);
    EXPECT_EQ(r.code, "no_contents");
    EXPECT_EQ(r.message, "バンドルの形が崩れている（フォルダーの中に Contents がない）");
    EXPECT_EQ(r.sources.size(), 1u);
    for (PluginShape shape : {PluginShape::plain_folder, PluginShape::zip, PluginShape::unsupported, PluginShape::missing}) {
        EXPECT_EQ(check_package_form(shape, nullptr).code, "not_a_plugin");
        EXPECT_EQ(check_moduleinfo_present(shape, nullptr).code, "not_a_plugin");
    }
    std::vector<FileHash> files = {{"a/b", 1, "22"}, {"a.b", 1, "11"}};
    EXPECT_EQ(bundle_manifest_text(files), "11  a.b\n22  a/b\n");
    EXPECT_EQ(join_limited_list({"a", "b", "c", "d", "e", "f"}, 5), "a、b、c、d、e、ほか 1 件");
    EXPECT_EQ(join_limited_list({"a"}, 0), "、ほか 1 件");
}

}  // namespace
}  // namespace quarnel::core
