// The check of the user's pluginval file, on real files: the stand-in tool,
// PE images built here (a PE32 x86 program, a PE32+ DLL), a text file and
// sparse files around the size limit.
#include "core/suite_driver/tool_check.h"

#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include "core/platform/files.h"
#include "core/platform/sha256.h"
#include "core/platform/text.h"
#include "core/scan/pe_reader.h"
#include "core/scan/tests/pe_image.h"

namespace quarnel::core {
namespace {

const std::string kTmp = std::string(QUARNEL_TEST_TMP_DIR) + "\\tool-check";
const std::string kStandIn = std::string(QUARNEL_TEST_BIN_DIR) + "\\pluginval-standin.exe";

std::string put_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string error;
    platform::create_directories(kTmp, error);
    const std::string path = kTmp + "\\" + name;
    platform::delete_file(path, error);
    EXPECT_TRUE(platform::write_file(path, bytes, error)) << error;
    return path;
}

// A file of `size` bytes that begins with `head`; the rest is a hole.
std::string sparse_file(const std::string& name, const std::vector<std::uint8_t>& head, std::uint64_t size) {
    const std::string path = put_file(name, head);
    HANDLE h = CreateFileW(platform::extended_length_path(path).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD ignored = 0;
    DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(h, at, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    return path;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::string error;
    auto file = platform::open_read_only_file(path, error);
    std::vector<std::uint8_t> bytes(file ? static_cast<std::size_t>(file->size()) : 0);
    if (file) file->read_at(0, bytes);
    return bytes;
}

std::vector<std::uint8_t> image(std::uint16_t machine, bool pe32_plus, bool dll) {
    testing::PeImageLayout layout;
    layout.machine = machine;
    layout.pe32_plus = pe32_plus;
    layout.dll = dll;
    layout.exports.clear();
    return testing::build_pe(layout).bytes;
}

TEST(ToolCheck, RefusesWhatCannotRunAsTheTool) {
    const std::string text = put_file("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string x86 = put_file("pluginval32.exe", image(0x14C, false, false));
    const std::string dll = put_file("pluginval.dll", image(0x8664, true, true));
    const std::string arm = put_file("pluginval-arm64.exe", image(0xAA64, true, false));
    struct Case {
        std::string path;
        std::string code;
        std::string message;
        std::string machine;
    } cases[] = {
        {"", "no_tool",
         "pluginval の場所が指定されていない（run の --pluginval・環境変数 QUARNEL_PLUGINVAL・画面の設定）", ""},
        {kTmp, "tool_missing", "pluginval の実行ファイルが見つからない: " + platform::absolute_path(kTmp), ""},
        {kTmp + "\\absent.exe", "tool_missing",
         "pluginval の実行ファイルが見つからない: " + platform::absolute_path(kTmp + "\\absent.exe"), ""},
        {text, "tool_not_pe", "pluginval として使えない: Windows の実行ファイル（PE）ではない", "unknown"},
        {dll, "tool_not_exe", "pluginval として使えない: 実行ファイル（.exe）ではない（DLL）", "x64"},
        {x86, "tool_not_x64", "pluginval として使えない: x64 の実行ファイルではない（x86）", "x86"},
        {arm, "tool_not_x64", "pluginval として使えない: x64 の実行ファイルではない（arm64）", "arm64"},
    };
    for (const Case& c : cases) {
        const ExternalToolCheck check = check_external_tool(c.path);
        EXPECT_FALSE(check.ok) << c.path;
        EXPECT_EQ(check.code, c.code) << c.path;
        EXPECT_EQ(check.message, c.message) << c.path;
        EXPECT_EQ(check.machine, c.machine) << c.path;
        // What was not reached stays empty.
        EXPECT_TRUE(check.sha256.empty() && check.signature.empty()) << c.path;
    }
    EXPECT_EQ(check_external_tool(text).bytes, 6u);
    EXPECT_EQ(check_external_tool(x86).file_name, "pluginval32.exe");
}

TEST(ToolCheck, UnsignedStandInPassesWithItsHash) {
    const ExternalToolCheck check = check_external_tool(kStandIn);
    ASSERT_TRUE(check.ok) << check.code << " " << check.message;
    EXPECT_TRUE(check.code.empty() && check.message.empty());
    EXPECT_EQ(check.file_name, "pluginval-standin.exe");
    EXPECT_EQ(check.machine, "x64");
    EXPECT_EQ(check.signature, "not_signed");
    EXPECT_EQ(check.signer, "");
    std::string error;
    EXPECT_EQ(check.sha256, platform::sha256_file(kStandIn, error).value_or("?"));
    EXPECT_EQ(check.bytes, file_bytes(kStandIn).size());
}

TEST(ToolCheck, SizeLimitIsInclusive) {
    const std::vector<std::uint8_t> head = file_bytes(kStandIn);
    ASSERT_FALSE(head.empty());
    const std::string at_limit = sparse_file("at-limit.exe", head, kToolMaxBytes);
    const ExternalToolCheck ok = check_external_tool(at_limit);
    EXPECT_TRUE(ok.ok) << ok.code << " " << ok.message;
    EXPECT_EQ(ok.bytes, kToolMaxBytes);

    const std::string over = sparse_file("over-limit.exe", head, kToolMaxBytes + 1);
    const ExternalToolCheck big = check_external_tool(over);
    EXPECT_EQ(big.code, "tool_too_large");
    EXPECT_EQ(big.message, "pluginval の実行ファイルが大きすぎる（268435457 バイト）");
    EXPECT_EQ(big.bytes, kToolMaxBytes + 1);
    EXPECT_EQ(big.machine, "");  // the PE headers were never read
    std::string error;
    platform::delete_file(at_limit, error);
    platform::delete_file(over, error);
}

}  // namespace
}  // namespace quarnel::core
