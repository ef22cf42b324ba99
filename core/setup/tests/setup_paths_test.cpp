#include "core/setup/setup_paths.h"

#include <gtest/gtest.h>

#include <map>

#include "core/platform/environment.h"
#include "core/platform/text.h"

namespace quarnel::core::setup {
namespace {

EnvironmentLookup fake_environment(std::map<std::string, std::string> values) {
    return [values](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

const EnvironmentLookup kEnv = fake_environment({{"LOCALAPPDATA", "C:\\Users\\A\\AppData\\Local"}, {"E", ""}});
constexpr std::string_view kFolder = "C:\\Users\\A\\AppData\\Local\\Programs\\PluginQuarnel";

TEST(SetupPaths, NormalizeForms) {
    struct Case {
        std::string text;
        bool with_lookup;
        std::string form;
    };
    const std::vector<Case> cases = {
        {"  \"C:/Users/A/AppData/Local/Programs/X/\"  ", false, "c:\\users\\a\\appdata\\local\\programs\\x"},
        {"%UNSET%\\x", true, "%unset%\\x"},
        {"%LOCALAPPDATA%\\programs\\pluginquarnel\\", true, "c:\\users\\a\\appdata\\local\\programs\\pluginquarnel"},
        {"%LOCALAPPDATA%\\x", false, "%localappdata%\\x"},
        {"%%LOCALAPPDATA%\\x", true, "%c:\\users\\a\\appdata\\local\\x"},  // "%%" is no pair; the next "%" opens one
        {"a%UNSET%LOCALAPPDATA%b", true, "a%unsetc:\\users\\a\\appdata\\localb"},  // closing "%" reopens
        {"%E%x", true, "x"},  // an empty value expands to nothing
        {"50%", true, "50%"},
        {"C:\\", false, "c:"},
        {"\t \" ", false, ""},
        {"D:\\日本語\\Ä", false, "d:\\日本語\\Ä"},  // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_path_text(c.text, c.with_lookup ? kEnv : nullptr), c.form) << c.text;
}

TEST(SetupPaths, SamePathAndEntryNames) {
    const std::string cwd = platform::absolute_path(".");
    struct Case {
        std::string a, b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"C:\\Tools\\Q", "c:/tools/q/", true},
        {"C:\\Tools\\Q\\\\", "C:\\TOOLS\\Q", true},
        {"sub\\dir", cwd + "\\SUB\\dir", true},
        {"%LOCALAPPDATA%\\x", platform::local_app_data_folder() + "\\x", false},
        {"", "", false},
        {"C:\\a", "", false},
        {"C:\\a", "C:\\ab", false},
    };
    for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " | " << c.b;

    EXPECT_TRUE(path_entry_names_folder("%LOCALAPPDATA%\\Programs\\PluginQuarnel", kFolder, kEnv));
    EXPECT_FALSE(path_entry_names_folder("%LOCALAPPDATA%\\Programs\\PluginQuarnel", kFolder, nullptr));
    EXPECT_FALSE(path_entry_names_folder(" \"\" ", "", kEnv));
    EXPECT_FALSE(path_entry_names_folder("C:\\Users\\A\\AppData\\Local\\Programs", kFolder, kEnv));
}

TEST(SetupPaths, SplitAddAndRemoveEntries) {
    const auto pieces = split_path_list(";a;;b;");
    EXPECT_EQ(pieces, (std::vector<std::string_view>{"", "a", "", "b", ""}));
    EXPECT_EQ(split_path_list(""), (std::vector<std::string_view>{""}));

    struct Case {
        std::string value;
        bool changed;
        std::string result;
    };
    const std::string f(kFolder);
    const std::vector<Case> adds = {
        {"", true, f},
        {"C:\\Tools", true, "C:\\Tools;" + f},
        {"C:\\Tools;", true, "C:\\Tools;" + f + ";"},
        {"C:\\Tools;%LOCALAPPDATA%\\programs\\pluginquarnel\\", false, "C:\\Tools;%LOCALAPPDATA%\\programs\\pluginquarnel\\"},
        {"\"" + f + "\"", false, "\"" + f + "\""},
        {" ; ;", true, " ; ;" + f + ";"},
    };
    for (const auto& c : adds) {
        const PathChange r = add_path_entry(c.value, f, kEnv);
        EXPECT_EQ(r.changed, c.changed) << c.value;
        EXPECT_EQ(r.value, c.result) << c.value;
    }
    const std::vector<Case> removes = {
        {f, true, ""},
        {"a;;" + f + ";", true, "a;;"},
        {f + ";b", true, "b"},
        {"x; ;%LOCALAPPDATA%\\Programs\\PluginQuarnel;C:/users/a/appdata/local/programs/pluginquarnel\\;y;", true,
         "x; ;y;"},
        {"a;b", false, "a;b"},
        {"", false, ""},
        // Every other entry stays byte for byte, odd spacing and case included.
        {"  C:\\Odd Dir ;\"Q\";" + f, true, "  C:\\Odd Dir ;\"Q\""},
    };
    for (const auto& c : removes) {
        const PathChange r = remove_path_entry(c.value, f, kEnv);
        EXPECT_EQ(r.changed, c.changed) << c.value;
        EXPECT_EQ(r.value, c.result) << c.value;
    }
}

TEST(SetupPaths, EntryTextNamesAndLists) {
    const std::string local = "C:\\Users\\A\\AppData\\Local";
    EXPECT_EQ(path_entry_text(kFolder, local, true), "%LOCALAPPDATA%\\Programs\\PluginQuarnel");
    EXPECT_EQ(path_entry_text(kFolder, "c:\\users\\a\\appdata\\LOCAL", true), "%LOCALAPPDATA%\\Programs\\PluginQuarnel");
    EXPECT_EQ(path_entry_text(kFolder, local, false), kFolder);
    EXPECT_EQ(path_entry_text(kFolder, "", true), kFolder);
    EXPECT_EQ(path_entry_text("C:\\Users\\A\\AppData\\LocalX\\Q", local, true), "C:\\Users\\A\\AppData\\LocalX\\Q");
    EXPECT_EQ(path_entry_text(local, local, true), local);

    EXPECT_EQ(file_name_text("a\\b/c.txt"), "c.txt");
    EXPECT_EQ(file_name_text("plain"), "plain");
    EXPECT_EQ(file_name_text("dir\\"), "");
    EXPECT_EQ(parent_folder_text("a\\b/c.txt"), "a\\b");
    EXPECT_EQ(parent_folder_text("plain"), "");

    EXPECT_EQ(join_names_limited({}, 8), "");
    EXPECT_EQ(join_names_limited({"a", "b"}, 8), "a、b");
    EXPECT_EQ(join_names_limited({"a", "b", "c"}, 0), "、ほか 3 個");
    std::vector<platform::RunningProcess> processes;
    for (std::uint32_t i = 1; i <= 10; ++i) processes.push_back({i, "C:\\P\\quarnel-" + std::to_string(i) + ".exe"});
    const std::string list = format_process_list(processes);
    EXPECT_EQ(list.rfind("quarnel-1.exe（プロセス 1）、quarnel-2.exe（プロセス 2）、", 0), 0u);
    EXPECT_NE(list.find("quarnel-8.exe（プロセス 8）、ほか 2 個"), std::string::npos);
    EXPECT_EQ(list.find("quarnel-9.exe"), std::string::npos);
    EXPECT_EQ(format_process_list({}), "");
}

}  // namespace
}  // namespace quarnel::core::setup
