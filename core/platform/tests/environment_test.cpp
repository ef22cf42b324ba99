#include "core/platform/environment.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include "core/platform/text.h"

namespace qp = quarnel::platform;

TEST(Environment, VariablesAndBufferGrowth) {
    SetEnvironmentVariableW(L"QUARNEL_T_UNSET", nullptr);
    EXPECT_FALSE(qp::get_environment_variable("QUARNEL_T_UNSET").has_value());
    SetEnvironmentVariableW(L"QUARNEL_T_EMPTY", L"");
    const auto empty = qp::get_environment_variable("QUARNEL_T_EMPTY");
    // Windows keeps an empty variable; Wine may drop it. Either way no garbage.
    if (empty) {
        EXPECT_EQ(*empty, "");
    }
    for (std::size_t n : {255u, 256u, 300u, 5000u}) {
        const std::wstring value(n, L'\x3042');
        SetEnvironmentVariableW(L"QUARNEL_T_LONG", value.c_str());
        const auto got = qp::get_environment_variable("QUARNEL_T_LONG");
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(*got, qp::to_utf8(value)) << n;
    }
    const auto saved = qp::get_environment_variable("LOCALAPPDATA");
    SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr);
    EXPECT_EQ(qp::local_app_data_folder(), "");
    SetEnvironmentVariableW(L"LOCALAPPDATA", L"C:\\Users\\x\\AppData\\Local");
    EXPECT_EQ(qp::local_app_data_folder(), "C:\\Users\\x\\AppData\\Local");
    if (saved) SetEnvironmentVariableW(L"LOCALAPPDATA", qp::to_wide(*saved).c_str());
}

TEST(Environment, ExecutableFolderHoldsThisProgram) {
    const std::string folder = qp::executable_folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    const std::wstring exe = qp::to_wide(folder) + L"\\platform_environment_test.exe";
    EXPECT_NE(GetFileAttributesW(exe.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Environment, DllSearchFoldersSplitPath) {
    wchar_t saved[32768];
    const DWORD n = GetEnvironmentVariableW(L"PATH", saved, 32768);
    SetEnvironmentVariableW(L"PATH", L"C:\\A;;\"C:\\B\";C:\\A");
    auto folders = qp::dll_search_folders();
    ASSERT_EQ(folders.size(), 5u);
    EXPECT_EQ(folders[2], "C:\\A");
    EXPECT_EQ(folders[3], "C:\\B");
    EXPECT_EQ(folders[4], "C:\\A");
    SetEnvironmentVariableW(L"PATH", L"\"");
    folders = qp::dll_search_folders();
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[2], "\"");
    SetEnvironmentVariableW(L"PATH", n > 0 && n < 32768 ? saved : nullptr);
}

TEST(Environment, TimesAndRunIds) {
    EXPECT_EQ(quarnel::core::make_run_id({2026, 12, 4, 9, 5, 3}, "a1b2c3"), "20261204-090503-a1b2c3");
    EXPECT_EQ(quarnel::core::make_run_id({2026, 12, 4, 9, 5, 3}, ""), "20261204-090503");
    EXPECT_EQ(quarnel::core::make_run_id({12345, 1, 2, 3, 4, 5}, ""), "23450102-030405");
    const std::string iso = qp::local_time_iso_text();
    ASSERT_EQ(iso.size(), 19u);
    EXPECT_EQ(iso[4], '-');
    EXPECT_EQ(iso[10], 'T');
    const auto now = qp::local_time_now();
    EXPECT_GE(now.year, 2020);
    EXPECT_GE(now.month, 1);
    EXPECT_LE(now.month, 12);
}

TEST(Environment, RandomHex) {
    EXPECT_EQ(qp::random_hex(0), "");
    const std::string a = qp::random_hex(3);
    ASSERT_EQ(a.size(), 6u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(qp::random_hex(16), qp::random_hex(16));
}

TEST(Environment, CommandLine) {
    EXPECT_EQ(qp::build_command_line("C:\\Program Files\\x.exe", {"setup", "a\"b"}),
              L"\"C:\\Program Files\\x.exe\" setup \"a\\\"b\"");
    EXPECT_EQ(qp::build_command_line("C:\\x.exe", {}), L"C:\\x.exe");
    EXPECT_EQ(qp::build_command_line("p", {""}), L"p \"\"");
}

// Each quoted argument must come back unchanged through the system's own
// command-line splitter; the fixed forms are those other programs rely on.
TEST(Environment, QuotedArgumentsRoundTripThroughCommandLineToArgv) {
    const std::wstring cases[] = {
        L"plain", L"", L"with blank", L"tab\there", L"a\"b", L"trail\\", L"trail\\ blank\\",
        L"\\\\server\\share", L"x\\\"y", L"\\\\\"", L"C:\\Program Files\\Q\\", L"日本語 パス",
    };
    for (const auto& arg : cases) {
        std::wstring line = L"prog.exe " + qp::quote_windows_argument(arg);
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 2) << line.size();
        EXPECT_EQ(std::wstring(argv[1]), arg);
        LocalFree(argv);
    }
    EXPECT_EQ(qp::quote_windows_argument(L"a\\b"), L"a\\b");
    EXPECT_EQ(qp::quote_windows_argument(L"a b"), L"\"a b\"");
    EXPECT_EQ(qp::quote_windows_argument(L"a\\\\\"b"), L"\"a\\\\\\\\\\\"b\"");
    EXPECT_EQ(qp::quote_windows_argument(L"a b\\"), L"\"a b\\\\\"");
    EXPECT_EQ(qp::quote_windows_argument(L""), L"\"\"");
}
