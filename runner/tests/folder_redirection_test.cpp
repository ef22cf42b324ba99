#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include "core/platform/text.h"
#include "runner/folder_redirection.h"

namespace qr = quarnel::runner;

TEST(FolderRedirection, ArgumentsAndLookups) {
    EXPECT_FALSE(qr::read_vm_root_arguments({"x", "--vm-onedrive", "--vm-root="}));
    const std::string root = std::string(QUARNEL_TEST_TMP_DIR) + "\\vmroot";
    auto vm = qr::read_vm_root_arguments({"x", "--vm-root=C:\\other", "--vm-root=" + root + "\\", "--vm-onedrive"});
    ASSERT_TRUE(vm);
    EXPECT_EQ(vm->path, root);
    EXPECT_TRUE(vm->onedrive);
    const std::string real_profile = qr::user_profile_path();
    ASSERT_TRUE(qr::install_folder_redirection(*vm));
    const std::string profile = root + "\\Users\\テスト ユーザー";
    EXPECT_EQ(qr::user_profile_path(), profile);
    EXPECT_NE(real_profile, profile);
    for (REFKNOWNFOLDERID id : {FOLDERID_Documents, FOLDERID_SkyDriveDocuments}) {
        PWSTR p = nullptr;
        ASSERT_EQ(SHGetKnownFolderPath(id, 0, nullptr, &p), S_OK);
        EXPECT_EQ(quarnel::platform::to_utf8(p), profile + "\\OneDrive\\ドキュメント");
        CoTaskMemFree(p);
    }
    PWSTR fonts = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_Fonts, 0, nullptr, &fonts) == S_OK) {
        EXPECT_EQ(quarnel::platform::to_utf8(fonts).find(root), std::string::npos);
        CoTaskMemFree(fonts);
    }
    wchar_t buffer[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, buffer), S_OK);
    EXPECT_EQ(quarnel::platform::to_utf8(buffer), profile + "\\AppData\\Roaming");
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, &token)) {
        if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, token, 0, buffer) == S_OK)
            EXPECT_EQ(quarnel::platform::to_utf8(buffer).find(root), std::string::npos);
        CloseHandle(token);
    }
    char ansi[MAX_PATH];
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, ansi, CSIDL_LOCAL_APPDATA, FALSE));
    EXPECT_EQ(std::string(ansi).substr(0, 3), root.substr(0, 3));
}
