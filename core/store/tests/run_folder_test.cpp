#include "core/words/run_folder.h"

#include <set>

#include "core/store/tests/store_fixture.h"

namespace quarnel::core {
namespace {

using testing::ScopedVariable;

TEST(RunFolder, RunIdShape) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {
        {"20240102-030405-abcdef", true},  {"20240102-030405-123456", true},
        {"20240102-030405-abcde", false},  {"20240102-030405-abcdef0", false},
        {"20240102_030405-abcdef", false}, {"20240102-030405-ABCDEF", false},
        {"2024010a-030405-abcdef", false}, {"20240102-03040g-abcdef", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_run_id(c.text), c.ok) << c.text;
}

TEST(RunFolder, RunFolderMatchesOnlyTheRunsOwnFolder) {
    const std::string id = "20240102-030405-abcdef";
    struct Case {
        const char* data;
        std::string work;
        bool ok;
    } cases[] = {
        {"C:\\data", "C:\\data\\runs\\" + id, true},
        {"C:\\data", "\\\\?\\C:\\data\\runs\\" + id, true},
        {"C:\\data", "C:/data/runs/" + id + "//", true},
        {"C:\\Data\\", "c:\\DATA\\RUNS\\" + id + "\\\\", true},
        {"\\\\?\\C:\\data", "C:\\data\\runs\\" + id, true},
        {"C:\\data", "C:\\data\\runs\\" + id + "\\x", false},
        {"C:\\data", "C:\\data\\runs", false},
        {"C:\\data", "C:\\data\\runs\\20240102-030405-abcdee", false},
        {"C:\\data", "C:\\data\\runs\\x\\..\\" + id, false},
        {"C:\\data\\..\\data", "C:\\data\\..\\data\\runs\\" + id, false},
        {"", "C:\\data\\runs\\" + id, false},
        {"C:\\data", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_run_folder(c.data, id, c.work), c.ok) << c.data << " " << c.work;
    EXPECT_FALSE(is_run_folder("C:\\data", "bad", "C:\\data\\runs\\bad"));
}

TEST(RunFolder, DotDotComponents) {
    EXPECT_TRUE(has_dotdot_component(".."));
    EXPECT_TRUE(has_dotdot_component("..\\a"));
    EXPECT_TRUE(has_dotdot_component("a\\.."));
    EXPECT_TRUE(has_dotdot_component("a\\..\\b"));
    EXPECT_FALSE(has_dotdot_component("a..b\\...\\c.."));
    EXPECT_FALSE(has_dotdot_component("a/../b"));  // callers turn slashes first
}

TEST(RunFolder, EvidenceImagePaths) {
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {"evidence/a.PNG", true},
        {"evidence/画面 1.png", true},
        {"evidence/" + std::string(499, 'a') + ".png", true},
        {"evidence/" + std::string(500, 'a') + ".png", false},
        {"evidence/.a.png", false},
        {"evidence/ a.png", false},
        {"evidence/s/a.png", false},
        {"evidence/s\\a.png", false},
        {"evidence/C:a.png", false},
        {"evidence/a..b.png", false},
        {"evidence/../a.png", false},
        {"evidence/a|b.png", false},
        {"evidence/a\tb.png", false},
        {"evidence/a\x7f.png", false},
        {"evidence/a.jpg", false},
        {"Evidence/a.png", false},
        {"evidence/.png", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_evidence_image_path(c.path), c.ok) << c.path;
}

TEST(RunFolder, DataFolderResolution) {
    ScopedVariable empty("QUARNEL_DATA_DIR", "");
    ScopedVariable local("LOCALAPPDATA", "C:\\users\\u\\AppData\\Local");
    EXPECT_EQ(resolve_data_dir(), "C:\\users\\u\\AppData\\Local\\PluginQuarnel");
    {
        ScopedVariable relative("QUARNEL_DATA_DIR", "rel\\data");
        EXPECT_EQ(resolve_data_dir(), "rel\\data");
        EXPECT_EQ(absolute_data_dir(""), platform::absolute_path("rel\\data"));
    }
    ScopedVariable no_local("LOCALAPPDATA", nullptr);
    EXPECT_EQ(resolve_data_dir(), "");
    EXPECT_EQ(absolute_data_dir(""), "");
    std::string path, error;
    EXPECT_FALSE(create_run_folder("", path, error));
    EXPECT_EQ(error, "作業フォルダーの場所が決められない（LOCALAPPDATA が分からない）");
    EXPECT_EQ(portable_data_hint("C:\\data"), "");
}

TEST(RunFolder, CreatesFreshFoldersUnderRuns) {
    const std::string data = testing::scratch_folder("") + "\\データ の場所";
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        std::string path, error;
        ASSERT_TRUE(create_run_folder(data, path, error)) << error;
        EXPECT_EQ(platform::path_kind(path), platform::PathKind::directory);
        EXPECT_TRUE(is_run_id(std::string(file_name_of(path))));
        EXPECT_TRUE(is_run_folder(absolute_data_dir(data), file_name_of(path), path));
        EXPECT_TRUE(seen.insert(path).second);
    }
    // A file in the place of "runs" is the platform's message.
    const std::string blocked = testing::scratch_folder("blocked");
    std::string error;
    ASSERT_TRUE(platform::write_file(blocked + "\\runs", std::string_view("x"), error));
    std::string path;
    EXPECT_FALSE(create_run_folder(blocked, path, error));
    EXPECT_EQ(error, "フォルダーを作れない（" + platform::absolute_path(blocked) + "\\runs）: 同じ名前のファイルがあって、フォルダーではない");
    EXPECT_TRUE(path.empty());
}

// The lock beside a run folder is held while its owner lives; a run folder
// is found from the data folder given and the run id alone.
TEST(RunFolder, LockBesideTheFolderAndTheFolderOfARun) {
    const std::string data = testing::scratch_folder("");
    std::string path, error;
    std::shared_ptr<RunFolderLock> lock;
    ASSERT_TRUE(create_run_folder(data, path, lock, error)) << error;
    ASSERT_TRUE(lock);
    EXPECT_EQ(run_folder_lock_path(path), path + ".lock");
    EXPECT_EQ(platform::path_kind(path + ".lock"), platform::PathKind::file);
    EXPECT_FALSE(run_folder_lock_is_free(path));
    EXPECT_EQ(platform::path_kind(path + ".lock"), platform::PathKind::file);
    lock.reset();
    EXPECT_EQ(platform::path_kind(path + ".lock"), platform::PathKind::missing);
    EXPECT_TRUE(run_folder_lock_is_free(path));
    // A lock its owner left behind when it was killed is free, and goes.
    ASSERT_TRUE(platform::write_file(path + ".lock", std::string_view(), error));
    EXPECT_TRUE(run_folder_lock_is_free(path));
    EXPECT_EQ(platform::path_kind(path + ".lock"), platform::PathKind::missing);

    const std::string id(file_name_of(path));
    EXPECT_EQ(run_folder_of(data, id), path);
    EXPECT_EQ(run_folder_of(data, "20240101-000000-00000G"), "");
    EXPECT_EQ(run_folder_of(data, "..\\20240101-000000-000000"), "");
}

TEST(RunFolder, ExclusiveCreationRefusesWhatExists) {
    const std::string folder = testing::scratch_folder("") + "\\one";
    bool existed = false;
    std::string error;
    EXPECT_TRUE(platform::create_directory_exclusive(folder, existed, error));
    EXPECT_FALSE(platform::create_directory_exclusive(folder, existed, error));
    EXPECT_TRUE(existed);
    EXPECT_FALSE(platform::create_directory_exclusive(folder + "\\missing\\two", existed, error));
    EXPECT_FALSE(existed);
}

}  // namespace
}  // namespace quarnel::core
