// The setup code against the real file system, registry and processes of
// the test prefix, always in test locations: a folder of the build tree and
// a key under HKCU\Software\PluginQuarnelTest. Nothing here can reach the
// real Path, Start menu or uninstall key, and nothing is broadcast.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "core/platform/environment.h"
#include "core/platform/runner_process.h"
#include "core/platform/files.h"
#include "core/platform/setup_windows.h"
#include "core/platform/text.h"
#include "core/setup/install.h"
#include "core/setup/setup_paths.h"
#include "core/setup/setup_state.h"
#include "core/setup/uninstall.h"

namespace quarnel::core::setup {
namespace {

using platform::PathKind;

const std::string kHelper = std::string(QUARNEL_TEST_BIN_DIR) + "\\setup_helper.exe";

std::wstring wide(std::string_view s) { return platform::to_wide(s); }

void write(const std::string& path, std::string_view bytes) {
    std::string error;
    ASSERT_TRUE(platform::create_directories(parent_folder_text(path), error)) << error;
    ASSERT_TRUE(platform::write_file(path, bytes, error)) << error;
}

bool exists(const std::string& path) { return platform::path_kind(path) != PathKind::missing; }

void remove_tree(const std::string& path) {
    platform::RemovalCounts counts;
    std::string error;
    platform::remove_directory_tree(path, counts, error);
}

// A registry value written with whatever type a test needs.
void set_value(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
    HKEY h = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(h, wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(h);
}

void set_text(const std::string& key, const std::string& name, const std::string& text, DWORD type = REG_SZ) {
    const std::wstring w = wide(text);
    set_value(key, name, type, w.c_str(), static_cast<DWORD>((w.size() + 1) * 2));
}

// Type and raw bytes of a value; type 0 when it does not exist.
std::pair<DWORD, std::wstring> raw_value(const std::string& key, const std::string& name) {
    DWORD type = 0, size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, wide(key).c_str(), wide(name).c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &size) != ERROR_SUCCESS)
        return {0, {}};
    std::wstring data(size / 2 + 1, L'\0');
    RegGetValueW(HKEY_CURRENT_USER, wide(key).c_str(), wide(name).c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, data.data(),
                 &size);
    data.resize(size / 2);
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return {type, data};
}

struct Running {
    PROCESS_INFORMATION info{};
    ~Running() { stop(); }
    void stop() {
        if (info.hProcess) {
            quarnel::platform::wait_until_started(info.hProcess, 10000);
            TerminateProcess(info.hProcess, 0);
            WaitForSingleObject(info.hProcess, 30000);
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
            info = {};
        }
    }
};

// Starts a copy of the helper by its Windows path, so the system reports
// that path as the process's image.
void start_sleeper(const std::string& exe, Running& r) {
    std::wstring line = L"\"" + wide(exe) + L"\" sleep 120000";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessW(wide(exe).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                               &si, &r.info));
    // The helper must be in the process list before anything looks.
    for (int i = 0; i < 600 && platform::find_processes_by_image(parent_folder_text(exe), {}).empty(); ++i) Sleep(50);
}

class SetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root = std::string(QUARNEL_TEST_TMP_DIR) + "\\setup-core\\" + info->name();
        remove_tree(root);
        key = "Software\\PluginQuarnelTest\\core-" + platform::random_hex(6);
        SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", wide(root).c_str());
        SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", wide(key).c_str());
        std::string error;
        auto l = platform::setup_locations(error);
        ASSERT_TRUE(l) << error;
        locations = *l;
        I = locations.install_dir;
        dist = root + "\\dist";
        make_distribution(dist);
    }
    void TearDown() override {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(key).c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, wide(key).c_str());
        SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", nullptr);
        SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", nullptr);
    }

    // Every shipped file as a few bytes, but for the names to leave out.
    void make_distribution(const std::string& folder, const std::vector<std::string>& leave_out = {}) {
        for (const auto& name : ShippedFiles().relative_names()) {
            bool skip = false;
            for (const auto& l : leave_out) skip = skip || l == name;
            if (!skip) write(join_path(folder, name), "shipped " + name);
        }
    }

    SetupResult install_all() { return install(locations, dist, InstallChoices{}, "1.0.0"); }

    std::string env_key() const { return locations.environment_key; }
    std::string link() const { return join_path(locations.start_menu_programs, "Plugin Quarnel.lnk"); }

    std::string root, key, I, dist;
    platform::SetupLocations locations;
};

std::vector<SetupStatus> statuses(const SetupResult& r) {
    std::vector<SetupStatus> s;
    for (const auto& step : r.steps) s.push_back(step.status);
    return s;
}

constexpr auto kDone = SetupStatus::done;
constexpr auto kNothing = SetupStatus::nothing_to_do;
constexpr auto kSkipped = SetupStatus::skipped;
constexpr auto kFailed = SetupStatus::failed;

TEST(SetupLocationsTest, TestOverridesAreCheckedAndNeverRealLocations) {
    struct Case {
        const wchar_t* root;
        const wchar_t* key;
        std::string error;
    };
    const std::string both = "テスト用の場所は、QUARNEL_SETUP_TEST_ROOT と QUARNEL_SETUP_TEST_KEY の両方で指定する";
    const std::string bad_key =
        "QUARNEL_SETUP_TEST_KEY は「Software\\PluginQuarnelTest」で始まるキーにする（本物の Environment などを変えないため）";
    const std::vector<Case> cases = {
        {L"C:\\t", nullptr, both},
        {L"C:\\t", L"", both},
        {nullptr, L"Software\\PluginQuarnelTest", both},
        {L"C:\\t", L"Software\\PluginQuarnelTest\\a\\..\\..\\..\\Environment", bad_key},
        {L"C:\\t", L"software\\PluginQuarnelTest", bad_key},
        {L"C:\\t", L"Software\\PluginQuarnelTes", bad_key},
        {L"C:\\t", L"Environment", bad_key},
    };
    for (const auto& c : cases) {
        SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", c.root);
        SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", c.key);
        std::string error;
        EXPECT_FALSE(platform::setup_locations(error));
        EXPECT_EQ(error, c.error);
    }
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", L"C:\\t\\");
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", L"Software\\PluginQuarnelTest\\x");
    std::string error;
    const auto l = platform::setup_locations(error);
    ASSERT_TRUE(l) << error;
    EXPECT_EQ(l->install_dir, "C:\\t\\Programs\\PluginQuarnel");
    EXPECT_EQ(l->start_menu_programs, "C:\\t\\Start Menu\\Programs");
    EXPECT_EQ(l->environment_key, "Software\\PluginQuarnelTest\\x\\Environment");
    EXPECT_EQ(l->uninstall_key, "Software\\PluginQuarnelTest\\x\\Uninstall\\PluginQuarnel");
    EXPECT_EQ(l->local_app_data, "");
    EXPECT_FALSE(l->announce_environment_change);
    EXPECT_TRUE(l->test_locations);
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_ROOT", nullptr);
    SetEnvironmentVariableW(L"QUARNEL_SETUP_TEST_KEY", nullptr);
}

TEST_F(SetupTest, FreshStateThenInstallThenRepairFromTheInstallFolder) {
    SetupState s = read_setup_state(locations, dist);
    EXPECT_FALSE(s.installed || s.path_has_entry || s.shortcut || s.registered || s.running_from_install);
    EXPECT_TRUE(s.path_readable);
    EXPECT_TRUE(s.test_locations);
    EXPECT_EQ(s.installed_version, "");
    const std::string text = setup_status_text(s);
    EXPECT_NE(text.find("\n  インストール先: " + I + "（インストールされていない）\n"), std::string::npos) << text;

    write(join_path(dist, "portable.txt"), "");
    write(join_path(dist, "data\\quarnel.db"), "history");
    const SetupResult first = install_all();
    EXPECT_EQ(statuses(first), (std::vector<SetupStatus>{kDone, kDone, kDone, kDone}));
    const std::size_t count = ShippedFiles().relative_names().size();
    EXPECT_EQ(first.steps[0].detail, "写した（" + std::to_string(count) + " 個のファイル。" + I + "）");
    EXPECT_EQ(first.steps[1].detail, "ユーザーの PATH に足した（" + I + "）");
    ASSERT_EQ(first.notes.size(), 1u);
    EXPECT_NE(first.notes[0].find(join_path(dist, "data")), std::string::npos);
    EXPECT_FALSE(exists(join_path(I, "portable.txt")));
    EXPECT_FALSE(exists(join_path(I, "data")));
    EXPECT_TRUE(exists(join_path(dist, "data\\quarnel.db")));
    for (const auto& name : ShippedFiles().relative_names()) EXPECT_TRUE(exists(join_path(I, name))) << name;
    // No staging folder stays beside the install folder.
    const auto beside = platform::list_directory(parent_folder_text(I));
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->size(), 1u);

    EXPECT_EQ(raw_value(env_key(), "Path"), (std::pair<DWORD, std::wstring>{REG_EXPAND_SZ, wide(I)}));
    const auto target = platform::read_shortcut_target(link());
    ASSERT_TRUE(target);
    EXPECT_TRUE(same_path(*target, join_path(I, "quarnel.exe")));
    const auto entry = platform::read_uninstall_entry(locations);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size(), 6u);  // the two REG_DWORD values are not read
    EXPECT_EQ(entry->at("UninstallString"), "\"" + I + "\\quarnel-cli.exe\" setup --remove");
    EXPECT_EQ(raw_value(locations.uninstall_key, "NoModify").first, static_cast<DWORD>(REG_DWORD));

    s = read_setup_state(locations, I);
    EXPECT_TRUE(s.installed && s.path_has_entry && s.shortcut && s.registered && s.running_from_install);
    EXPECT_EQ(s.installed_version, "1.0.0");
    const std::string json = setup_status_json(s);
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(json.rfind("{\"install_dir\": \"", 0), 0u);
    EXPECT_NE(json.find(", \"installed\": true, \"installed_version\": \"1.0.0\", \"path_readable\": true, "
                        "\"path_has_entry\": true, \"shortcut\": true, \"registered\": true, \"running_dir\": "),
              std::string::npos);
    EXPECT_NE(json.find(", \"running_from_install\": true, \"test_locations\": true}"), std::string::npos);

    const SetupResult again = install(locations, I, InstallChoices{}, "1.0.0");
    EXPECT_EQ(statuses(again), (std::vector<SetupStatus>{kNothing, kNothing, kDone, kDone}));
    EXPECT_EQ(again.steps[1].detail, "ユーザーの PATH に、もう入っている（変えない）");

    const SetupResult over = install_all();
    EXPECT_EQ(over.steps[0].detail, "上書きした（" + std::to_string(count) + " 個のファイル。" + I + "）");
}

TEST_F(SetupTest, ChoicesAndAbsentInstallation) {
    const SetupResult none = install(locations, dist, {false, false, false, false}, "1.0.0");
    EXPECT_EQ(statuses(none), (std::vector<SetupStatus>{kSkipped, kSkipped, kSkipped, kSkipped}));
    EXPECT_TRUE(none.succeeded());
    EXPECT_FALSE(exists(root + "\\Programs"));
    EXPECT_EQ(raw_value(env_key(), "Path").first, 0u);

    const SetupResult no_copy = install(locations, dist, {false, true, true, true}, "1.0.0");
    const std::string absent = "インストール先（" + I + "）に quarnel-cli.exe がないので、しない";
    ASSERT_EQ(no_copy.steps.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(no_copy.steps[i].status, kSkipped);
        EXPECT_EQ(no_copy.steps[i].detail, absent);
    }
}

TEST_F(SetupTest, IncompleteDistributionTouchesNothing) {
    const ShippedFiles shipped;
    ASSERT_FALSE(shipped.license_files.empty());
    const std::string licence = "licenses\\" + shipped.license_files.back();
    remove_tree(dist);
    make_distribution(dist, {"MANUAL.pdf", licence});
    SetupStep copy = copy_install_files(I, dist);
    EXPECT_EQ(copy.status, kFailed);
    EXPECT_EQ(copy.detail, "配る中身がそろっていない（" + dist + " に、MANUAL.pdf、" + licence +
                               " がない）。zip を展開したフォルダーの quarnel-cli.exe から動かしてください");
    EXPECT_FALSE(exists(root + "\\Programs"));

    remove_tree(dist);
    std::vector<std::string> names = shipped.relative_names();
    ASSERT_GE(names.size(), 10u);
    make_distribution(dist, std::vector<std::string>(names.begin(), names.begin() + 10));
    copy = copy_install_files(I, dist);
    EXPECT_NE(copy.detail.find(names[7] + "、ほか 2 個 がない）"), std::string::npos) << copy.detail;
}

TEST_F(SetupTest, PathValuesAreEditedEntryByEntryOrLeftAlone) {
    struct Case {
        std::string before;
        DWORD type;
        SetupStatus status;
        std::string after;
        DWORD after_type;
    };
    SetEnvironmentVariableW(L"QUARNEL_T_ROOT", wide(root).c_str());
    const std::vector<Case> cases = {
        {"C:\\Tools", REG_SZ, kDone, "C:\\Tools;" + I, REG_SZ},
        {"C:\\Tools;", REG_EXPAND_SZ, kDone, "C:\\Tools;" + I + ";", REG_EXPAND_SZ},
        {"C:\\Tools;%QUARNEL_T_ROOT%\\programs\\pluginquarnel\\", REG_EXPAND_SZ, kNothing,
         "C:\\Tools;%QUARNEL_T_ROOT%\\programs\\pluginquarnel\\", REG_EXPAND_SZ},
        {"\"" + I + "\\\"", REG_SZ, kNothing, "\"" + I + "\\\"", REG_SZ},
    };
    for (const auto& c : cases) {
        set_text(env_key(), "Path", c.before, c.type);
        const SetupResult r = install_all();
        EXPECT_EQ(r.steps[1].status, c.status) << c.before << ": " << r.steps[1].detail;
        EXPECT_EQ(raw_value(env_key(), "Path"), (std::pair<DWORD, std::wstring>{c.after_type, wide(c.after)}));
    }
    // A number, or a text above 1 MiB, is nobody's Path to edit.
    const DWORD number = 7;
    set_value(env_key(), "Path", REG_DWORD, &number, sizeof number);
    SetupResult r = install_all();
    EXPECT_EQ(r.steps[1].status, kFailed);
    EXPECT_EQ(r.steps[1].detail, "ユーザーの PATH を読めない: Path が文字列の値ではない（そのままにする）");
    EXPECT_EQ(raw_value(env_key(), "Path").first, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(statuses(r), (std::vector<SetupStatus>{kDone, kFailed, kDone, kDone}));
    SetupState s = read_setup_state(locations, dist);
    EXPECT_FALSE(s.path_readable);
    EXPECT_NE(setup_status_text(s).find("\n  ユーザーの PATH: 読めない\n"), std::string::npos);
    EXPECT_FALSE(uninstall(locations, {}).succeeded());
    EXPECT_EQ(raw_value(env_key(), "Path").first, static_cast<DWORD>(REG_DWORD));

    const std::string big(600000, 'p');  // 1.2 MB in UTF-16
    set_text(env_key(), "Path", big);
    r = install_all();
    EXPECT_EQ(r.steps[1].status, kFailed);
    EXPECT_EQ(raw_value(env_key(), "Path").second.size(), big.size());
    SetEnvironmentVariableW(L"QUARNEL_T_ROOT", nullptr);
}

TEST_F(SetupTest, UninstallRemovesOnlyWhatBelongsToThisInstallation) {
    ASSERT_TRUE(install_all().succeeded());
    SetEnvironmentVariableW(L"QUARNEL_T_ROOT", wide(root).c_str());
    // The folder twice, in two written forms, among entries that stay as they are.
    const std::string value = "C:\\A; ;%QUARNEL_T_ROOT%\\Programs\\PluginQuarnel;" + I + "\\;C:\\B;";
    set_text(env_key(), "Path", value, REG_EXPAND_SZ);
    write(join_path(I, "notes.txt"), "mine");
    write(join_path(I, "extra\\keep.txt"), "mine");
    write(join_path(I, "licenses\\OTHER.txt"), "not in the inventory");
    const std::string data = root + "\\data";
    write(join_path(data, "quarnel.db"), "db");

    SetupResult r = uninstall(locations, {false, data, "", {}});
    EXPECT_EQ(statuses(r), (std::vector<SetupStatus>{kDone, kDone, kDone, kDone, kSkipped}));
    EXPECT_EQ(raw_value(env_key(), "Path"), (std::pair<DWORD, std::wstring>{REG_EXPAND_SZ, L"C:\\A; ;C:\\B;"}));
    EXPECT_EQ(r.steps[3].detail, "インストールしたファイルを消した（" +
                                     std::to_string(ShippedFiles().relative_names().size()) + " 個。" + I + "）");
    EXPECT_EQ(r.steps[4].detail, "履歴は残した（" + data + "。消すときは quarnel-cli setup --remove --remove-data）");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "インストール先に、Quarnel が置いていないものがあるので、消さずに残した: notes.txt、extra\\、"
                          "licenses\\OTHER.txt（" + I + "）");
    EXPECT_TRUE(exists(join_path(I, "notes.txt")));
    EXPECT_TRUE(exists(join_path(I, "licenses\\OTHER.txt")));
    EXPECT_FALSE(exists(join_path(I, "quarnel-cli.exe")));
    EXPECT_FALSE(exists(link()));
    EXPECT_FALSE(platform::read_uninstall_entry(locations));
    EXPECT_TRUE(exists(join_path(data, "quarnel.db")));

    // Again: what is gone stays gone, nothing is claimed twice.
    r = uninstall(locations, {true, root + "\\no-data", "", {}});
    EXPECT_EQ(statuses(r), (std::vector<SetupStatus>{kNothing, kNothing, kNothing, kNothing, kNothing}));
    EXPECT_EQ(r.steps[1].detail, "スタートメニューに置いていない");
    EXPECT_EQ(r.steps[4].detail, "履歴（" + root + "\\no-data）は、もうない");
    remove_tree(I);
    r = uninstall(locations, {});
    EXPECT_EQ(r.steps[3].status, kNothing);
    EXPECT_EQ(r.steps[3].detail, "インストール先（" + I + "）がない");
    EXPECT_EQ(r.steps.size(), 5u);
    SetEnvironmentVariableW(L"QUARNEL_T_ROOT", nullptr);
}

TEST_F(SetupTest, AnotherInstallationsShortcutAndEntryStay) {
    ASSERT_TRUE(install_all().succeeded());
    const std::string other = root + "\\Elsewhere";
    std::string error;
    ASSERT_TRUE(platform::create_shortcut(link(), join_path(other, "quarnel.exe"), other, "x", error)) << error;
    struct Entry {
        std::optional<std::string> location;
        SetupStatus status;
    };
    for (const Entry& e : {Entry{other, kNothing}, Entry{"", kNothing}, Entry{std::nullopt, kDone}}) {
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(locations.uninstall_key).c_str());
        set_text(locations.uninstall_key, "DisplayName", "Plugin Quarnel");
        if (e.location) set_text(locations.uninstall_key, "InstallLocation", *e.location);
        const SetupResult r = uninstall(locations, {});
        EXPECT_EQ(r.steps[2].status, e.status) << e.location.value_or("(none)");
        EXPECT_EQ(platform::read_uninstall_entry(locations).has_value(), e.status == kNothing);
        if (e.location && !e.location->empty()) {
            EXPECT_EQ(r.steps[2].detail, "「設定 → アプリ」の登録は、ほかの場所（" + other + "）のものなので、残した");
        }
        EXPECT_EQ(r.steps[1].detail, "スタートメニューの「Plugin Quarnel」は、ほかの場所（" + other +
                                         "\\quarnel.exe）を指しているので、残した");
    }
    EXPECT_TRUE(exists(link()));
}

TEST_F(SetupTest, EntryReadingSkipsNumbersAndLargeTexts) {
    set_text(locations.uninstall_key, "Small", "x");
    set_text(locations.uninstall_key, "Large", std::string(40000, 'x'));  // 80 KB in UTF-16
    const DWORD n = 1;
    set_value(locations.uninstall_key, "Number", REG_DWORD, &n, sizeof n);
    auto entry = platform::read_uninstall_entry(locations);
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry, (std::map<std::string, std::string>{{"Small", "x"}}));
    for (int i = 0; i < 300; ++i) set_text(locations.uninstall_key, "v" + std::to_string(1000 + i), "t");
    entry = platform::read_uninstall_entry(locations);
    ASSERT_TRUE(entry);
    EXPECT_LE(entry->size(), 256u);

    SetupState s = read_setup_state(locations, dist);
    EXPECT_TRUE(s.registered);
    EXPECT_EQ(s.installed_version, "");
    set_text(locations.uninstall_key, "DisplayVersion", "1.0.0");
    s = read_setup_state(locations, dist);
    EXPECT_NE(setup_status_text(s).find("（インストールされていない。版 1.0.0）\n"), std::string::npos);

    std::string error;
    EXPECT_TRUE(platform::delete_uninstall_entry(locations, error));
    EXPECT_TRUE(platform::delete_uninstall_entry(locations, error)) << error;
    platform::UserPath path;
    EXPECT_TRUE(platform::read_user_path(locations, path, error));
    EXPECT_FALSE(path.present);
    EXPECT_TRUE(path.expandable);
    EXPECT_TRUE(platform::write_user_path(locations, {true, true, ""}, error)) << error;
}

TEST_F(SetupTest, RunningInstalledProgramBlocksCopyAndUninstall) {
    ASSERT_TRUE(install_all().succeeded());
    std::string error;
    ASSERT_TRUE(platform::delete_file(join_path(I, "quarnel.exe"), error));
    ASSERT_TRUE(platform::copy_file(kHelper, join_path(I, "quarnel.exe"), error)) << error;
    // A sibling folder whose name begins with the install folder's does not count.
    const std::string sibling = I + "X\\quarnel-x.exe";
    ASSERT_TRUE(platform::create_directories(I + "X", error));
    ASSERT_TRUE(platform::copy_file(kHelper, sibling, error));
    Running sibling_run;
    start_sleeper(sibling, sibling_run);
    EXPECT_TRUE(platform::find_processes_by_image(I, {}).empty());

    Running installed;
    start_sleeper(join_path(I, "quarnel.exe"), installed);
    const auto found = platform::find_processes_by_image(I, {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].process_id, installed.info.dwProcessId);
    EXPECT_TRUE(platform::find_processes_by_image(I, {found[0].process_id}).empty());
    const std::string listed = "quarnel.exe（プロセス " + std::to_string(found[0].process_id) + "）";

    SetupResult r = install_all();
    EXPECT_EQ(statuses(r), (std::vector<SetupStatus>{kFailed, kNothing, kDone, kDone}));
    EXPECT_EQ(r.steps[0].detail, "インストール先の Quarnel が動いている（" + listed + "）。閉じてから、もう一度動かしてください");

    r = uninstall(locations, {});
    ASSERT_EQ(r.steps.size(), 1u);
    EXPECT_EQ(r.steps[0].label, "files");
    EXPECT_EQ(r.steps[0].detail,
              "インストール先の Quarnel が動いている（" + listed + "）。閉じてから、もう一度動かしてください（何も消していない）");
    EXPECT_TRUE(read_setup_state(locations, dist).path_has_entry);
    EXPECT_TRUE(exists(link()));
    EXPECT_TRUE(platform::read_uninstall_entry(locations));
    EXPECT_TRUE(exists(join_path(I, "README.txt")));
    // Ignored by id, it no longer blocks.
    r = uninstall(locations, {false, "", "", {found[0].process_id}});
    EXPECT_EQ(r.steps.size(), 5u);
    EXPECT_EQ(r.steps[3].status, kFailed);  // its own file cannot go while it runs
    EXPECT_NE(r.steps[3].detail.find("消せないファイルがある: quarnel.exe（"), std::string::npos) << r.steps[3].detail;
}

TEST_F(SetupTest, FailedMoveIsReportedAndTheNextRunRepairs) {
    // A folder where a shipped file must go makes that move fail half-way.
    std::string error;
    ASSERT_TRUE(platform::create_directories(join_path(I, "README.txt"), error));
    SetupResult r = install_all();
    EXPECT_EQ(statuses(r), (std::vector<SetupStatus>{kFailed, kDone, kDone, kDone}));
    EXPECT_EQ(r.steps[0].detail.rfind("README.txt を入れ替えられない: 入れ替えられない（", 0), 0u) << r.steps[0].detail;
    const std::string printed = print_setup_result(r, true);
    EXPECT_EQ(printed.rfind("インストールしました（できなかったことがあります）\n  ✕ README.txt を入れ替えられない", 0), 0u);
    EXPECT_TRUE(exists(join_path(I, "quarnel-cli.exe")));
    EXPECT_FALSE(exists(join_path(I, "THIRD_PARTY_NOTICES.txt")));
    const auto beside = platform::list_directory(parent_folder_text(I));
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->size(), 1u);  // the staging folder went

    ASSERT_TRUE(platform::remove_empty_folder(join_path(I, "README.txt"), error));
    r = install_all();
    EXPECT_TRUE(r.succeeded()) << print_setup_result(r, true);
    EXPECT_EQ(r.steps[0].detail.rfind("上書きした（", 0), 0u);
    EXPECT_EQ(r.steps[1].status, kNothing);
    for (const auto& name : ShippedFiles().relative_names()) EXPECT_TRUE(exists(join_path(I, name))) << name;
}

TEST_F(SetupTest, HandOffKeepsTheRunningProgramUntilItEnds) {
    ASSERT_TRUE(install_all().succeeded());
    const std::string cli = join_path(I, "quarnel-cli.exe");
    SetupResult r = uninstall(locations, {false, "", cli, {}});
    ASSERT_EQ(r.steps[3].status, kDone);
    EXPECT_EQ(r.steps[3].detail, "インストールしたファイルを消した（" +
                                     std::to_string(ShippedFiles().relative_names().size() - 1) + " 個。" + I +
                                     "。動いている quarnel-cli.exe は、このあと消す）");
    EXPECT_TRUE(exists(cli));
    EXPECT_TRUE(exists(I));
    delete_file_with_retries(I, cli, r.notes);
    EXPECT_TRUE(r.notes.empty());
    EXPECT_FALSE(exists(I));

    // A file that cannot go is named with the reason and the folder stays.
    std::string error;
    ASSERT_TRUE(platform::create_directories(join_path(I, "quarnel-cli.exe"), error));
    write(join_path(I, "quarnel-cli.exe\\inside"), "x");
    std::vector<std::string> notes;
    delete_file_with_retries(I, cli, notes);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].rfind(cli + " を消せなかった（ファイルを消せない: ", 0), 0u) << notes[0];
    EXPECT_EQ(notes[0].substr(notes[0].size() - 30), "。手で消してください");
    EXPECT_TRUE(exists(I));
}

TEST_F(SetupTest, RemoveDataTakesOnlyWhatQuarnelKeeps) {
    const std::string data = root + "\\mydata";
    for (const char* name : {"quarnel.db", "Quarnel.db-wal", "quarnel.db-shm", "quarnel.db-journal", "quarnel.db.bak-v2",
                             "quarnel.db.tmp-0123abcd", "quarnel.db.tmp-0123abcd-journal", "settings.json", "window.json",
                             "runs\\20261215-101010-abcdef\\run.json", "w\\x\\.lock", "notes.txt", "quarnel.db.bak-vX",
                             "photos\\a.jpg"})
        write(join_path(data, name), "x");
    std::string error;
    ASSERT_TRUE(platform::create_directories(join_path(data, "quarnel.db-old"), error));
    SetupResult r = uninstall(locations, {true, data, "", {}});
    ASSERT_EQ(r.steps.size(), 5u);
    EXPECT_EQ(r.steps[4].status, kDone);
    EXPECT_EQ(r.steps[4].detail, "履歴（" + data + "）を消した");
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0], "データのフォルダーに、Quarnel が置いていないものがあるので、消さずに残した: notes.txt、"
                          "photos\\、quarnel.db-old\\、quarnel.db.bak-vX（" + data + "）");
    const auto left = platform::list_directory(data);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->size(), 4u);

    // Only Quarnel's own entries: the folder goes with them.
    remove_tree(data);
    write(join_path(data, "quarnel.db"), "x");
    write(join_path(data, "runs\\r\\run.json"), "x");
    r = uninstall(locations, {true, data, "", {}});
    EXPECT_EQ(r.steps[4].status, kDone);
    EXPECT_FALSE(exists(data));

    // The user's folder without anything of Quarnel: nothing to claim.
    write(join_path(data, "notes.txt"), "x");
    r = uninstall(locations, {true, data, "", {}});
    EXPECT_EQ(r.steps[4].status, kNothing);
    EXPECT_TRUE(exists(join_path(data, "notes.txt")));
}

TEST(SetupListsTest, LinksAndUnshippedEntriesAreKept) {
    using platform::DirectoryEntry;
    const ShippedFiles shipped({"quarnel.exe", "quarnel-cli.exe", "README.txt"}, {"MIT.txt"});
    const std::vector<DirectoryEntry> top = {
        {"QUARNEL.EXE", PathKind::file, false, 1}, {"README.txt", PathKind::file, true, 0},
        {"extra", PathKind::directory, false, 0}, {"licenses", PathKind::directory, false, 0},
        {"linked", PathKind::directory, true, 0},  {"other.txt", PathKind::file, false, 1},
    };
    const std::vector<DirectoryEntry> lic = {
        {"MIT.txt", PathKind::file, false, 1}, {"mit.TXT.bak", PathKind::file, false, 1},
        {"sub", PathKind::directory, false, 0}, {"link.txt", PathKind::file, true, 0},
    };
    const ShippedFiles lists = removal_lists(top, lic, shipped);
    // A file link named like a shipped file goes as a link; a folder link is
    // never entered and stays.
    EXPECT_EQ(lists.files, (std::vector<std::string>{"QUARNEL.EXE", "README.txt", "licenses\\MIT.txt"}));
    EXPECT_EQ(lists.license_files,
              (std::vector<std::string>{"linked", "other.txt", "extra\\", "licenses\\sub\\", "licenses\\link.txt\\",
                                        "licenses\\mit.TXT.bak"}));
    // A "licenses" that is a link is listed as a kept entry, not through.
    const std::vector<DirectoryEntry> linked_licenses = {{"licenses", PathKind::directory, true, 0}};
    const ShippedFiles l2 = removal_lists(linked_licenses, std::nullopt, shipped);
    EXPECT_TRUE(l2.files.empty());
    EXPECT_EQ(l2.license_files, (std::vector<std::string>{"licenses"}));
}

TEST(SetupProcessesTest, SignalsExitsAndTimeOuts) {
    platform::ChildExit child;
    std::string error;
    std::string event = platform::new_setup_event_name();
    ASSERT_EQ(event.size(), 26u + 16u);
    EXPECT_EQ(event.rfind("Local\\PluginQuarnel-setup-", 0), 0u);
    EXPECT_TRUE(platform::start_and_wait_for_signal(kHelper, {"exit", "7"}, event, 60000, child, error)) << error;
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.exit_code, 7u);

    event = platform::new_setup_event_name();
    EXPECT_TRUE(platform::start_and_wait_for_signal(kHelper, {"signal", event}, event, 60000, child, error)) << error;
    EXPECT_FALSE(child.exited);

    event = platform::new_setup_event_name();
    EXPECT_FALSE(platform::start_and_wait_for_signal(kHelper, {"sleep", "20000"}, event, 300, child, error));
    EXPECT_EQ(error, "外す処理から、合図が来なかった");
    EXPECT_FALSE(child.exited);

    EXPECT_FALSE(platform::start_and_wait_for_signal(kHelper + ".missing", {}, event, 1000, child, error));
    EXPECT_EQ(error.rfind("起動できない（", 0), 0u) << error;
    platform::signal_named_event("Local\\PluginQuarnel-setup-none");  // no such event: silently nothing
    EXPECT_TRUE(platform::wait_for_process_exit(0xFFFFFFF0u, 10));

    // The temporary folder never ends in a separator, however the system gives it.
    const auto saved = platform::get_environment_variable("TMP");
    const std::string tmp = std::string(QUARNEL_TEST_TMP_DIR) + "\\\\\\";
    SetEnvironmentVariableW(L"TMP", wide(tmp).c_str());
    EXPECT_EQ(platform::temp_folder(), QUARNEL_TEST_TMP_DIR);
    SetEnvironmentVariableW(L"TMP", saved ? wide(*saved).c_str() : nullptr);
    EXPECT_EQ(platform::executable_path(), std::string(QUARNEL_TEST_BIN_DIR) + "\\setup_core_test.exe");
}

}  // namespace
}  // namespace quarnel::core::setup
