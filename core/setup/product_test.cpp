#include "core/setup/product.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

using quarnel::core::setup::quote_windows_argument;

// Each quoted argument must come back unchanged through the system's own
// command-line splitter.
TEST(QuoteWindowsArgument, RoundTripsThroughCommandLineToArgv) {
    const std::wstring cases[] = {
        L"plain", L"", L"with blank", L"tab\there", L"a\"b", L"trail\\", L"trail\\ blank\\",
        L"\\\\server\\share", L"x\\\"y", L"\\\\\"", L"C:\\Program Files\\Q\\", L"日本語 パス",
    };
    for (const auto& arg : cases) {
        std::wstring line = L"prog.exe " + quote_windows_argument(arg);
        int argc = 0;
        LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 2) << line.size();
        EXPECT_EQ(std::wstring(argv[1]), arg);
        LocalFree(argv);
    }
}

TEST(QuoteWindowsArgument, LeavesSimpleTextAlone) {
    EXPECT_EQ(quote_windows_argument(L"--session=abc"), L"--session=abc");
    EXPECT_EQ(quote_windows_argument(L""), L"\"\"");
    EXPECT_EQ(quote_windows_argument(L"a b\\"), L"\"a b\\\\\"");
}

TEST(Product, Version) { EXPECT_STREQ(quarnel::core::setup::product_version(), "1.0.0"); }
