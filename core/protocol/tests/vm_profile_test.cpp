#include "core/protocol/vm_profile.h"

#include <gtest/gtest.h>

namespace p = quarnel::core::protocol;
using W = p::WriteLocation;

TEST(VmProfile, RootFoldersAndArguments) {
    auto root = p::make_vm_root("C:\\w\\vm\\\\/", false);
    EXPECT_EQ(root.path, "C:\\w\\vm");
    EXPECT_EQ(p::make_vm_root("C:\\", false).path, "C:\\");
    EXPECT_EQ(p::vm_runner_arguments(root), std::vector<std::string>{"--vm-root=C:\\w\\vm"});
    EXPECT_EQ(p::vm_folder_path(root, p::VmFolder::temp), "C:\\w\\vm\\Users\\テスト ユーザー\\AppData\\Local\\Temp");
    EXPECT_EQ(p::vm_folder_path(root, p::VmFolder::documents), "C:\\w\\vm\\Users\\テスト ユーザー\\Documents");
    EXPECT_EQ(p::vm_folder_path(root, p::VmFolder::public_documents), "C:\\w\\vm\\Users\\Public\\Documents");
    auto folders = p::vm_profile_folders(root);
    ASSERT_EQ(folders.size(), 17u);
    EXPECT_EQ(folders[0], "C:\\w\\vm");
    EXPECT_EQ(folders[3], "C:\\w\\vm\\Users\\テスト ユーザー\\AppData");
    auto env = p::vm_environment(root);
    ASSERT_EQ(env.size(), 10u);
    EXPECT_EQ(env[3].second, env[4].second);
    EXPECT_EQ(env[5].second, env[6].second);
    EXPECT_EQ(env[8], (std::pair<std::string, std::string>{"HOMEDRIVE", "C:"}));
    EXPECT_EQ(env[9], (std::pair<std::string, std::string>{"HOMEPATH", "\\w\\vm\\Users\\テスト ユーザー"}));

    auto one = p::make_vm_root("\\\\server\\share\\vm", true);
    EXPECT_EQ(p::vm_environment(one).size(), 9u);
    EXPECT_EQ(p::vm_environment(one).back().first, "OneDrive");
    EXPECT_EQ(p::vm_runner_arguments(one).back(), "--vm-onedrive");
    auto f1 = p::vm_profile_folders(one);
    ASSERT_EQ(f1.size(), 18u);
    EXPECT_EQ(f1[8], "\\\\server\\share\\vm\\Users\\テスト ユーザー\\OneDrive");
    EXPECT_EQ(f1[9], "\\\\server\\share\\vm\\Users\\テスト ユーザー\\OneDrive\\ドキュメント");
}

TEST(VmProfile, ClassifiesWrittenPaths) {
    struct Case {
        const char* path;
        bool onedrive;
        W expected;
    };
    const Case cases[] = {
        {"Users\\テスト ユーザー\\AppData\\Local\\Temp\\x.tmp", false, W::temp},
        {"users/テスト ユーザー/appdata/local/TEMP/x", false, W::temp},
        {"Users\\テスト ユーザー\\AppData\\LocalLow\\x", false, W::app_data},
        {"Users\\テスト ユーザー\\AppData\\Local\\tempfiles\\x", false, W::app_data},
        {"ProgramData\\v\\x", false, W::program_data},
        {"ProgramData2\\x", false, W::unusual},
        {"Users\\Public\\Documents\\x", false, W::documents},
        {"Users\\テスト ユーザー\\Desktop\\x", false, W::unusual},
        {"Users\\テスト ユーザー\\x", false, W::unusual},
        {"Users\\テスト ユーザー\\Documents\\x", false, W::documents},
        {"Users\\テスト ユーザー\\Documents\\x", true, W::unusual},
        {"Users\\テスト ユーザー\\OneDrive\\ドキュメント\\x", true, W::documents},
        {"Users\\テスト ユーザー\\OneDrive\\ドキュメント\\x", false, W::unusual},
    };
    for (const auto& c : cases) EXPECT_EQ(p::classify_write_location(c.path, c.onedrive), c.expected) << c.path;
    EXPECT_EQ(p::write_location_name(W::program_data), "program_data");
    EXPECT_EQ(p::write_location_name(static_cast<W>(9)), "unusual");
    EXPECT_TRUE(p::is_vm_profile_folder("", false));
    EXPECT_TRUE(p::is_vm_profile_folder("USERS", false));
    EXPECT_TRUE(p::is_vm_profile_folder("users/テスト ユーザー/appdata", false));
    EXPECT_FALSE(p::is_vm_profile_folder("Users\\テスト ユーザー\\AppData\\Vendor", false));
    EXPECT_FALSE(p::is_vm_profile_folder("Users\\テスト ユーザー\\OneDrive", false));
    EXPECT_TRUE(p::is_vm_profile_folder("Users\\テスト ユーザー\\OneDrive", true));
}
