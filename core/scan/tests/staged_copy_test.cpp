#include "core/scan/staged_copy.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/platform/text.h"
#include "core/scan/tests/pe_image.h"

namespace quarnel::core {
namespace {

namespace fs = std::filesystem;

void put_bytes(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The last write time to the system's own precision, read and put back.
FILETIME write_time(const fs::path& p) {
    FILETIME t{};
    HANDLE f = CreateFileW(p.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    GetFileTime(f, nullptr, nullptr, &t);
    CloseHandle(f);
    return t;
}

void set_write_time(const fs::path& p, const FILETIME& t) {
    HANDLE f = CreateFileW(p.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(f, nullptr, nullptr, &t));
    CloseHandle(f);
}

// What becomes of the verified copy between its intake and a session: each
// case is one thing an antivirus, a user or a lost drive does to it, and the
// check must say which, or nothing when the copy is as it was.
TEST(StagedCopy, TheCopyASessionLoadsIsTheOneScanned) {
    const fs::path root = fs::path(QUARNEL_TEST_TMP_DIR) / "staged-copy";
    std::error_code ec;
    fs::remove_all(root, ec);
    const fs::path bundle = root / "in" / "Gain.vst3";
    const std::vector<std::uint8_t> dll = testing::build_pe(testing::PeImageLayout{}).bytes;
    put_bytes(bundle / "Contents" / "x86_64-win" / "Gain.vst3", dll);
    put_bytes(bundle / "Contents" / "Resources" / "Presets" / "Warm.fxp", std::vector<std::uint8_t>(300, 'w'));
    put_bytes(bundle / "Contents" / "Resources" / "Presets" / "Cold.fxp", std::vector<std::uint8_t>(200, 'c'));
    put_bytes(bundle / "Contents" / "Resources" / "moduleinfo.json", std::vector<std::uint8_t>{'{', '}'});

    struct Case {
        const char* name;
        // Done to the copy's module (and the folders around it) after the intake.
        std::function<void(const fs::path& module)> change;
        // The end of the text after "…（プラグインのせいではない）: "; empty for no problem.
        std::string what;
    };
    const std::string module = "Contents/x86_64-win/Gain.vst3";
    const std::string size = std::to_string(dll.size()) + " バイト";
    const Case cases[] = {
        {"untouched", [](const fs::path&) {}, ""},
        {"read again, not written", [](const fs::path& m) { std::ifstream(m, std::ios::binary).get(); }, ""},
        {"removed", [](const fs::path& m) { fs::remove(m); }, module + " がない"},
        {"the whole copy removed", [](const fs::path& m) { fs::remove_all(m.parent_path().parent_path().parent_path()); },
         module + " がない"},
        {"cut to nothing", [](const fs::path& m) { fs::resize_file(m, 0); },
         module + " の大きさが、" + size + " から 0 バイト に変わった"},
        {"rewritten at the same size",
         [&](const fs::path& m) {
             std::vector<std::uint8_t> other = dll;
             other.back() ^= 0xFF;
             put_bytes(m, other);
         },
         module + " が書き換えられた（最後に書いた時刻が変わった）"},
        {"rewritten with its time put back",
         [&](const fs::path& m) {
             const FILETIME when = write_time(m);
             std::vector<std::uint8_t> other = dll;
             other.back() ^= 0xFF;
             put_bytes(m, other);
             set_write_time(m, when);
         },
         module + " の中身が、スキャンしたものと違う（ハッシュが違う）"},
        {"another file put in its place",
         [&](const fs::path& m) {
             const FILETIME when = write_time(m);
             put_bytes(m.string() + ".new", dll);
             set_write_time(m.string() + ".new", when);
             fs::rename(m.string() + ".new", m);
         },
         module + " が、別のファイルに置き換わった"},
        {"a preset removed",
         [](const fs::path& m) { fs::remove(m.parent_path().parent_path() / "Resources" / "Presets" / "Warm.fxp"); },
         "Contents/Resources/Presets/Warm.fxp がない"},
        {"a preset cut to nothing",
         [](const fs::path& m) { fs::resize_file(m.parent_path().parent_path() / "Resources" / "Presets" / "Cold.fxp", 0); },
         "Contents/Resources/Presets/Cold.fxp の大きさが、200 バイト から 0 バイト に変わった"},
        {"the folder of the presets removed",
         [](const fs::path& m) { fs::remove_all(m.parent_path().parent_path() / "Resources" / "Presets"); },
         "Contents/Resources/Presets/Cold.fxp がない"},
        {"a folder in place of a preset",
         [](const fs::path& m) {
             const fs::path preset = m.parent_path().parent_path() / "Resources" / "Presets" / "Cold.fxp";
             fs::remove(preset);
             fs::create_directories(preset);
         },
         "Contents/Resources/Presets/Cold.fxp を確かめられない: ファイルではない（フォルダー・リンク）"},
        // What the plug-in may do to its own files when it runs outside the
        // AppContainer is not taken for our copy's state.
        {"a preset rewritten, longer",
         [](const fs::path& m) {
             put_bytes(m.parent_path().parent_path() / "Resources" / "Presets" / "Warm.fxp",
                       std::vector<std::uint8_t>(900, 'x'));
         },
         ""},
        {"a file added beside",
         [](const fs::path& m) { put_bytes(m.parent_path().parent_path() / "Resources" / "cache.bin", {1, 2, 3}); },
         ""},
        {"a folder in its place",
         [](const fs::path& m) {
             fs::remove(m);
             fs::create_directories(m);
         },
         module + " を確かめられない: ファイルではない（フォルダー・デバイス）"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntakeOptions options;
        options.data_folder = (root / c.name).string();
        StaticInspection s = inspect_plugin(bundle.string(), options);
        ASSERT_TRUE(s.accepted && s.error.empty()) << s.error;
        ASSERT_TRUE(s.work_folder && s.work_folder->copy_verified);
        stamp_staged_copy(s);
        ASSERT_TRUE(s.work_folder->module_stamp);
        EXPECT_EQ(staged_copy_problem(s), "");
        c.change(fs::path(staged_module_path(s)));
        const std::string expected =
            c.what.empty() ? std::string()
                           : "Quarnel の作業用の写し（" + strip_long_path_prefix(s.work_folder->plugin_path) +
                                 "）が、実行の途中で変わった・なくなった（プラグインのせいではない）: " + c.what;
        EXPECT_EQ(staged_copy_problem(s), expected);
    }

    // A verified copy whose module went before it was stamped is not the
    // verified copy, even once a module is there again.
    {
        IntakeOptions gone;
        gone.data_folder = (root / "gone before its stamp").string();
        StaticInspection s = inspect_plugin(bundle.string(), gone);
        ASSERT_TRUE(s.work_folder && s.work_folder->copy_verified);
        const fs::path copied(staged_module_path(s));
        fs::rename(copied, copied.string() + ".away");
        stamp_staged_copy(s);
        EXPECT_FALSE(s.work_folder->module_stamp);
        fs::rename(copied.string() + ".away", copied);
        EXPECT_EQ(staged_copy_problem(s), "Quarnel の作業用の写し（" + strip_long_path_prefix(s.work_folder->plugin_path) +
                                              "）が、実行の途中で変わった・なくなった（プラグインのせいではない）: " +
                                              module + " がない");
    }

    // A copy emptied and cut short is made again from the original, checked
    // and stamped: the verified copy again. An original that changed since
    // the intake is not copied as if it were the one scanned.
    {
        IntakeOptions again;
        again.data_folder = (root / "made again").string();
        StaticInspection s = inspect_plugin(bundle.string(), again);
        ASSERT_TRUE(s.work_folder && s.work_folder->copy_verified);
        stamp_staged_copy(s);
        const fs::path copied(staged_module_path(s));
        fs::resize_file(copied, 0);
        fs::resize_file(copied.parent_path().parent_path() / "Resources" / "Presets" / "Warm.fxp", 0);
        ASSERT_NE(staged_copy_problem(s), "");
        std::string error;
        EXPECT_TRUE(restage_copy(s, error)) << error;
        EXPECT_EQ(staged_copy_problem(s), "");
        EXPECT_EQ(fs::file_size(copied), dll.size());
        put_bytes(bundle / "Contents" / "Resources" / "Presets" / "Cold.fxp", std::vector<std::uint8_t>(200, 'x'));
        EXPECT_FALSE(restage_copy(s, error));
        EXPECT_EQ(error, "元のバンドルの Contents/Resources/Presets/Cold.fxp が、スキャンしたときと違う（元のファイルが変わった）");
        put_bytes(bundle / "Contents" / "Resources" / "Presets" / "Cold.fxp", std::vector<std::uint8_t>(200, 'c'));
    }

    // A copy that was never verified is never stamped, and so never checked.
    IntakeOptions options;
    options.data_folder = (root / "unverified").string();
    StaticInspection s = inspect_plugin(bundle.string(), options);
    ASSERT_TRUE(s.work_folder);
    s.work_folder->copy_verified = false;
    stamp_staged_copy(s);
    EXPECT_FALSE(s.work_folder->module_stamp);
    fs::remove(staged_module_path(s));
    EXPECT_EQ(staged_copy_problem(s), "");
}

}  // namespace
}  // namespace quarnel::core
