#include "core/platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/platform/text.h"

namespace qp = quarnel::platform;

namespace {

// A fresh folder per test below the build's scratch folder.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = std::string(QUARNEL_TEST_TMP_DIR) + "\\platform_files\\" + info->name() + "_" +
                std::to_string(GetCurrentProcessId());
        qp::RemovalCounts counts;
        std::string error;
        qp::remove_directory_tree(root_, counts, error);
        ASSERT_TRUE(qp::create_directories(root_, error)) << error;
    }
    void TearDown() override {
        qp::RemovalCounts counts;
        std::string error;
        qp::remove_directory_tree(root_, counts, error);
    }
    std::string path(const std::string& name) const { return root_ + "\\" + name; }
    void write(const std::string& name, const std::string& bytes) {
        std::string error;
        ASSERT_TRUE(qp::write_file(path(name), bytes, error)) << error;
    }
    std::string root_;
};

std::string pattern_bytes(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131u + (i >> 16)) & 0xFF);
    return s;
}

}  // namespace

TEST(OsErrorText, SystemTextAndCode) {
    const std::string denied = qp::os_error_text(5);
    EXPECT_NE(denied.find("（OS の番号 5）"), std::string::npos);
    EXPECT_GT(denied.size(), std::string("（OS の番号 5）").size());
    // No trailing line break inside before the suffix.
    EXPECT_EQ(denied.find("\r"), std::string::npos);
    EXPECT_EQ(qp::os_error_text(0x2345678u), "（OS の番号 36984440）");
}

// The causes a user meets come in words of ours before the system's text
// (which Wine gives in English), so a full disk never reads as a bad input.
TEST(OsErrorText, OwnWordsForTheCommonCauses) {
    struct Case {
        std::uint32_t code;
        bool writing;
        std::string start;
    };
    const Case cases[] = {
        {ERROR_DISK_FULL, false, "ディスクがいっぱい"},
        {ERROR_HANDLE_DISK_FULL, true, "ディスクがいっぱい"},
        {ERROR_ACCESS_DENIED, true, "書く権限がない"},
        {ERROR_ACCESS_DENIED, false, "アクセスを拒まれた（権限がない）"},
        {ERROR_WRITE_PROTECT, true, "書き込みが禁止されている（読み取り専用）"},
        {ERROR_FILENAME_EXCED_RANGE, false, "パスが長すぎる"},
        {ERROR_DIRECTORY, false, "フォルダーではない"},
        {ERROR_BAD_EXE_FORMAT, false, "正しい形の x64 のプログラムではない"},
        {ERROR_MOD_NOT_FOUND, false, "必要な DLL が見つからない"},
        {1921, false, "リンクをたどれない（リンクが輪になっているか、先がない）"},
        {ERROR_BAD_DEV_TYPE, false, "ネットワークの場所につながらない"},
    };
    for (const Case& c : cases) {
        const std::string text = c.writing ? qp::os_write_error_text(c.code) : qp::os_error_text(c.code);
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << text;
        EXPECT_TRUE(text.ends_with("（OS の番号 " + std::to_string(c.code) + "）")) << text;
    }
    EXPECT_EQ(qp::os_error_meaning(ERROR_DISK_FULL).rfind("ディスクがいっぱい", 0), 0u);
    EXPECT_EQ(qp::os_error_meaning(ERROR_DISK_FULL).find("OS の番号"), std::string::npos);
}

TEST_F(FilesTest, ReadAtBoundsWindowAndLargeReads) {
    const std::string bytes = pattern_bytes(1048576);
    write("big.bin", bytes);
    std::string error;
    auto file = qp::open_read_only_file(path("big.bin"), error);
    ASSERT_TRUE(file) << error;
    EXPECT_EQ(file->size(), bytes.size());
    std::vector<std::uint8_t> buf(40000);
    EXPECT_TRUE(file->read_at(bytes.size(), std::span(buf.data(), 0)));
    EXPECT_FALSE(file->read_at(bytes.size() - 1, std::span(buf.data(), 2)));
    EXPECT_FALSE(file->read_at(0, std::span(buf.data(), 0)) == false);
    for (std::uint64_t offset : {100ull, 70000ull, 1000ull, 1048576ull - 16}) {
        ASSERT_TRUE(file->read_at(offset, std::span(buf.data(), 16)));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 16), bytes.substr(offset, 16));
    }
    for (std::size_t n : {32768u, 32769u, 40000u}) {
        ASSERT_TRUE(file->read_at(5, std::span(buf.data(), n)));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), n), bytes.substr(5, n));
    }
}

TEST_F(FilesTest, ReadAfterTruncationFailsAndSizeStays) {
    write("t.bin", pattern_bytes(200000));
    std::string error;
    auto file = qp::open_read_only_file(path("t.bin"), error);
    ASSERT_TRUE(file) << error;
    // Another writer truncates the file while it is open for reading.
    HANDLE h = CreateFileW(qp::extended_length_path(path("t.bin")).c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at{};
    at.QuadPart = 1000;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
    std::vector<std::uint8_t> buf(16);
    EXPECT_FALSE(file->read_at(150000, buf));
    EXPECT_EQ(file->size(), 200000u);
}

TEST_F(FilesTest, OpenMissingFileGivesSystemText) {
    std::string error;
    EXPECT_FALSE(qp::open_read_only_file(path("missing"), error));
    EXPECT_EQ(error.rfind("ファイルを開けない: ", 0), 0u) << error;
    EXPECT_NE(error.find("（OS の番号 2）"), std::string::npos) << error;
}

TEST_F(FilesTest, CopyFileRulesAndContents) {
    const std::string bytes = pattern_bytes(2 * 1048576 + 17);
    write("src.bin", bytes);
    write("empty.bin", "");
    std::string error;
    ASSERT_TRUE(qp::copy_file(path("src.bin"), path("dst.bin"), error)) << error;
    auto copy = qp::open_read_only_file(path("dst.bin"), error);
    ASSERT_TRUE(copy);
    std::vector<std::uint8_t> back(bytes.size());
    ASSERT_TRUE(copy->read_at(0, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
    copy.reset();

    ASSERT_TRUE(qp::copy_file(path("empty.bin"), path("empty_copy.bin"), error)) << error;
    EXPECT_EQ(qp::path_kind(path("empty_copy.bin")), qp::PathKind::file);

    // An existing target is left unchanged.
    write("existing.bin", "keep");
    error.clear();
    EXPECT_FALSE(qp::copy_file(path("src.bin"), path("existing.bin"), error));
    EXPECT_EQ(error.rfind("写し先のファイルを作れない（" + path("existing.bin") + "）: 同じ名前のものが、もうある", 0), 0u)
        << error;
    auto kept = qp::open_read_only_file(path("existing.bin"), error);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 4u);
    kept.reset();

    error.clear();
    EXPECT_FALSE(qp::copy_file(path("nope"), path("x.bin"), error));
    EXPECT_EQ(error.rfind("元のファイルを開けない: ", 0), 0u) << error;
    EXPECT_EQ(qp::path_kind(path("x.bin")), qp::PathKind::missing);
}

// One copier copies file after file through its one buffer, telling what it
// wrote; a watch sees the opening of every source.
TEST_F(FilesTest, CopierTellsWhatItWroteAndWatchSeesEachSource) {
    struct Watch final : qp::FileReadWatch {
        void opened_for_reading(std::string_view p) override { seen.emplace_back(p); }
        std::vector<std::string> seen;
    } watch;
    const std::vector<std::size_t> sizes = {0, 5, 1048576, 1048576 + 3, 70000};
    for (std::size_t i = 0; i < sizes.size(); ++i) write("in" + std::to_string(i), pattern_bytes(sizes[i]));
    qp::set_file_read_watch(&watch);
    qp::FileCopier copier;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::uint64_t observed = 0;
        qp::CopiedFile copied;
        std::string error;
        ASSERT_TRUE(copier.copy(path("in" + std::to_string(i)), path("out" + std::to_string(i)),
                                [&](std::span<const std::uint8_t> piece) { observed += piece.size(); }, copied, error))
            << error;
        EXPECT_EQ(copied.bytes, sizes[i]);
        EXPECT_EQ(observed, sizes[i]);
    }
    std::string error;
    EXPECT_TRUE(qp::open_read_only_file(path("out1"), error));
    qp::set_file_read_watch(nullptr);
    EXPECT_TRUE(qp::open_read_only_file(path("out2"), error));
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < sizes.size(); ++i) expected.push_back(path("in" + std::to_string(i)));
    expected.push_back(path("out1"));
    EXPECT_EQ(watch.seen, expected);
}

TEST_F(FilesTest, FailedCopyLeavesNoPartialTarget) {
    // A folder as source opens but cannot be read: the created target must go.
    std::string error;
    ASSERT_TRUE(qp::create_directories(path("srcdir"), error));
    HANDLE h = CreateFileW(qp::extended_length_path(path("srcdir")).c_str(), GENERIC_READ,
                           FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                           nullptr);
    const bool folder_opens = h != INVALID_HANDLE_VALUE;
    if (folder_opens) CloseHandle(h);
    error.clear();
    EXPECT_FALSE(qp::copy_file(path("srcdir"), path("partial.bin"), error));
    EXPECT_EQ(qp::path_kind(path("partial.bin")), qp::PathKind::missing) << error;
}

TEST_F(FilesTest, WriteFileCreatesAndTruncates) {
    write("w.bin", "hello");
    write("w.bin", "");
    std::string error;
    auto file = qp::open_read_only_file(path("w.bin"), error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 0u);
    file.reset();
    EXPECT_FALSE(qp::write_file(path("no\\such\\folder\\w.bin"), "x", error));
    EXPECT_EQ(error.rfind("ファイルを作れない: ", 0), 0u) << error;
}

// The replacing write: the target changes only to the complete new bytes,
// and no piece of a failed write is left beside it.
TEST_F(FilesTest, ReplacingWriteKeepsTheTargetUntilComplete) {
    std::string error;
    ASSERT_TRUE(qp::write_file_replacing(path("r.txt"), "new", error)) << error;
    ASSERT_TRUE(qp::write_file_replacing(path("r.txt"), "newer", error)) << error;
    std::string bytes(5, '\0');
    auto file = qp::open_read_only_file(path("r.txt"), error);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->read_at(0, {reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}));
    EXPECT_EQ(bytes, "newer");
    file.reset();
    ASSERT_TRUE(qp::create_directories(path("folder"), error));
    EXPECT_FALSE(qp::write_file_replacing(path("folder"), "x", error));
    EXPECT_EQ(qp::path_kind(path("folder")), qp::PathKind::directory);
    EXPECT_FALSE(qp::write_file_replacing(path("none\\r.txt"), "x", error));
    auto listing = qp::list_directory(root_);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 2u) << "only r.txt and the folder";
    EXPECT_EQ(qp::temporary_path_beside(path("r.txt")).rfind(path("r.txt.tmp-"), 0), 0u);
}

// A move into place never replaces what another program put there first,
// and says so apart from a failure.
TEST_F(FilesTest, MoveIntoPlaceNeverReplaces) {
    write("a", "first");
    write("b", "second");
    bool existed = false;
    std::string error;
    EXPECT_FALSE(qp::move_file_into_place(path("b"), path("a"), existed, error));
    EXPECT_TRUE(existed) << error;
    EXPECT_EQ(qp::open_read_only_file(path("a"), error)->size(), 5u);
    EXPECT_EQ(qp::path_kind(path("b")), qp::PathKind::file);
    EXPECT_TRUE(qp::move_file_into_place(path("b"), path("c"), existed, error)) << error;
    EXPECT_FALSE(existed);
    EXPECT_EQ(qp::path_kind(path("b")), qp::PathKind::missing);
    EXPECT_EQ(qp::open_read_only_file(path("c"), error)->size(), 6u);
    EXPECT_FALSE(qp::move_file_into_place(path("b"), path("d"), existed, error));
    EXPECT_FALSE(existed);

    EXPECT_EQ(qp::path_lookup_error(path("c")), 0u);
    EXPECT_EQ(qp::path_lookup_error(root_), 0u);
    EXPECT_EQ(qp::path_lookup_error(path("none")), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(qp::path_lookup_error(path("none\\deeper")), static_cast<std::uint32_t>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, OutputCheckChangesNothing) {
    write("kept.txt", "kept");
    std::string error;
    ASSERT_TRUE(qp::create_directories(path("folder"), error));
    struct Case {
        std::string name;
        std::string error_start;
    } cases[] = {
        {"new.txt", ""},
        {"kept.txt", ""},
        {"folder", "書き出し先（" + path("folder") + "）はファイルではない（デバイス・パイプ・フォルダー）"},
        {"none\\r.txt", "ファイルを作れない: "},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(qp::check_output_file(path(c.name), reason), c.error_start.empty()) << c.name;
        EXPECT_EQ(reason.substr(0, c.error_start.size()), c.error_start) << c.name << ": " << reason;
    }
    // Device names, in any folder, are devices: refused by name, and a
    // replacing write into one writes nothing.
    for (const char* device : {"NUL", "C:\\NUL", "aux"}) {
        std::string reason;
        EXPECT_EQ(qp::path_kind(device), qp::PathKind::device) << device;
        EXPECT_FALSE(qp::check_output_file(device, reason)) << device;
        EXPECT_EQ(reason, "書き出し先（" + std::string(device) + "）はファイルではない（デバイス・パイプ・フォルダー）");
        reason.clear();
        EXPECT_FALSE(qp::write_file_replacing(device, "x", reason)) << device;
        EXPECT_NE(reason.find("はファイルではない（デバイス・パイプ・フォルダー）"), std::string::npos) << reason;
    }
    // Held by another program that lets nobody replace it.
    HANDLE held = CreateFileW(qp::to_wide(path("kept.txt")).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string reason;
    EXPECT_FALSE(qp::check_output_file(path("kept.txt"), reason));
    EXPECT_EQ(reason.rfind("いまあるファイルを置き換えられない（", 0), 0u) << reason;
    CloseHandle(held);
    auto listing = qp::list_directory(root_);
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->size(), 2u) << "nothing was made";
    auto file = qp::open_read_only_file(path("kept.txt"), error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size(), 4u);
}

TEST_F(FilesTest, CreateDirectoriesCases) {
    std::string error;
    ASSERT_TRUE(qp::create_directories(path("a\\b\\c"), error)) << error;
    EXPECT_EQ(qp::path_kind(path("a\\b\\c")), qp::PathKind::directory);
    EXPECT_TRUE(qp::create_directories(path("a\\b"), error)) << error;
    write("file", "x");
    error.clear();
    EXPECT_FALSE(qp::create_directories(path("file"), error));
    EXPECT_EQ(error, "フォルダーを作れない（" + path("file") + "）: 同じ名前のファイルがあって、フォルダーではない");
    // A file further up the chain is named as what stands in the way.
    error.clear();
    EXPECT_FALSE(qp::create_directories(path("file\\below\\deeper"), error));
    EXPECT_EQ(error, "フォルダーを作れない（" + path("file\\below\\deeper") + "）: " + path("file") +
                         " はファイルで、フォルダーではない");
    EXPECT_EQ(qp::file_in_the_way(path("file\\below")), path("file"));
    EXPECT_EQ(qp::file_in_the_way(path("a\\b\\none\\deeper")), "");
}

TEST_F(FilesTest, LongPathsWork) {
    std::string deep = root_;
    for (int i = 0; i < 30; ++i) deep += "\\folder_with_a_rather_long_name_" + std::to_string(i);
    ASSERT_GT(deep.size(), 1000u);
    std::string error;
    ASSERT_TRUE(qp::create_directories(deep, error)) << error;
    ASSERT_TRUE(qp::write_file(deep + "\\f.txt", "long", error)) << error;
    EXPECT_EQ(qp::path_kind(deep + "\\f.txt"), qp::PathKind::file);
    const auto list = qp::list_directory(deep);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].size, 4u);
}

TEST_F(FilesTest, DeleteAndRemoveTree) {
    std::string error;
    EXPECT_TRUE(qp::delete_file(path("missing"), error));
    qp::RemovalCounts counts;
    EXPECT_TRUE(qp::remove_directory_tree(path("missing"), counts, error));

    ASSERT_TRUE(qp::create_directories(path("tree\\sub"), error));
    write("tree\\one", "1");
    write("tree\\sub\\two", "2");
    SetFileAttributesW(qp::extended_length_path(path("tree\\sub\\two")).c_str(),
                       FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(qp::remove_directory_tree(path("tree"), counts, error)) << error;
    EXPECT_EQ(counts.files, 2u);
    EXPECT_EQ(counts.folders, 2u);
    EXPECT_EQ(counts.links, 0u);
    EXPECT_EQ(qp::path_kind(path("tree")), qp::PathKind::missing);

    write("plain", "x");
    EXPECT_FALSE(qp::remove_directory_tree(path("plain"), counts, error));
    EXPECT_EQ(error, "フォルダーではないので、消さない");
}

TEST_F(FilesTest, RemovalStopsBelowDepthLimit) {
    // 129 levels below the given folder: too deep. Paths this long need the
    // extended-length forms throughout.
    std::string chain = path("deep");
    std::vector<std::string> levels;
    for (int i = 0; i <= 129; ++i) {
        chain += "\\d";
        levels.push_back(chain);
    }
    std::string error;
    ASSERT_TRUE(qp::create_directories(chain, error)) << error;
    qp::RemovalCounts counts;
    EXPECT_FALSE(qp::remove_directory_tree(path("deep"), counts, error));
    const std::string expected =
        "フォルダーが深すぎる: " + qp::to_utf8(qp::extended_length_path(levels[128]));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(qp::path_kind(levels[127]), qp::PathKind::directory);
    // One level less is fine.
    error.clear();
    std::string ok_chain = path("ok");
    for (int i = 0; i < 128; ++i) ok_chain += "\\d";
    ASSERT_TRUE(qp::create_directories(ok_chain, error)) << error;
    EXPECT_TRUE(qp::remove_directory_tree(path("ok"), counts, error)) << error;
    EXPECT_EQ(counts.folders, 129u);
}

TEST_F(FilesTest, ListingAndKinds) {
    std::string error;
    ASSERT_TRUE(qp::create_directories(path("list\\sub"), error));
    EXPECT_TRUE(qp::list_directory(path("list\\sub"))->empty());
    EXPECT_FALSE(qp::list_directory(path("nothing")).has_value());
    write("list\\a", "aaa");
    write("list\\B", "b");
    const auto list = qp::list_directory(path("list"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name, "B");
    EXPECT_EQ((*list)[1].name, "a");
    EXPECT_EQ((*list)[1].size, 3u);
    EXPECT_EQ((*list)[2].name, "sub");
    EXPECT_EQ((*list)[2].kind, qp::PathKind::directory);
    EXPECT_FALSE((*list)[2].is_link);

    EXPECT_EQ(qp::path_kind(path("missing")), qp::PathKind::missing);
    EXPECT_EQ(qp::path_kind(""), qp::PathKind::missing);
    EXPECT_EQ(qp::path_kind(path("list")), qp::PathKind::directory);
    EXPECT_EQ(qp::path_kind(path("list\\a")), qp::PathKind::file);
}

TEST_F(FilesTest, FileIdentityThroughTwoPaths) {
    write("id.bin", "x");
    const std::string id = qp::file_identity(path("id.bin"));
    ASSERT_EQ(id.size(), 25u) << id;
    EXPECT_EQ(id[8], ':');
    EXPECT_EQ(qp::file_identity(root_ + "\\.\\id.bin"), id);
    if (CreateHardLinkW(qp::extended_length_path(path("hard.bin")).c_str(),
                        qp::extended_length_path(path("id.bin")).c_str(), nullptr)) {
        EXPECT_EQ(qp::file_identity(path("hard.bin")), id);
    }
    EXPECT_EQ(qp::file_identity(path("missing")), "");
}

namespace {

// An in-memory tree for the removal: links are only a bit here, which Wine
// cannot make on disk. Every call is recorded, so a test sees what was touched.
class MemoryTree final : public qp::RemovalCalls {
public:
    std::map<std::wstring, std::uint32_t> nodes;  // full path -> attributes
    std::vector<std::wstring> listed, removed;
    bool attributes(const std::wstring& path, std::uint32_t& a, std::uint32_t& code) override {
        auto it = nodes.find(path);
        if (it == nodes.end()) {
            code = ERROR_FILE_NOT_FOUND;
            return false;
        }
        a = it->second;
        return true;
    }
    bool list(const std::wstring& folder, std::vector<Entry>& entries, std::uint32_t&) override {
        listed.push_back(folder);
        const std::wstring prefix = folder + L"\\";
        for (const auto& [path, a] : nodes)
            if (path.rfind(prefix, 0) == 0 && path.find(L'\\', prefix.size()) == std::wstring::npos)
                entries.push_back({path.substr(prefix.size()), a});
        return true;
    }
    void clear_read_only(const std::wstring& path, std::uint32_t a) override { nodes[path] = a & ~FILE_ATTRIBUTE_READONLY; }
    // Files whose deletion is answered yes and that stay all the same.
    std::set<std::wstring> kept;
    bool delete_file(const std::wstring& path, std::uint32_t&) override { return kept.count(path) != 0 || take(path); }
    bool remove_folder(const std::wstring& path, std::uint32_t&) override { return take(path); }

private:
    bool take(const std::wstring& path) {
        removed.push_back(path);
        nodes.erase(path);
        return true;
    }
};

}  // namespace

TEST(RemoveDirectoryTree, LinksAreRemovedAsLinksAndNeverFollowed) {
    const std::wstring root = qp::extended_length_path("C:\\runs\\r");
    MemoryTree tree;
    tree.nodes = {{root, FILE_ATTRIBUTE_DIRECTORY},
                  {root + L"\\run.json", FILE_ATTRIBUTE_NORMAL},
                  {root + L"\\evidence", FILE_ATTRIBUTE_DIRECTORY},
                  {root + L"\\evidence\\a.png", FILE_ATTRIBUTE_READONLY},
                  {root + L"\\junction", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT},
                  {root + L"\\junction\\target-file", FILE_ATTRIBUTE_NORMAL},
                  {root + L"\\file-link", FILE_ATTRIBUTE_REPARSE_POINT}};
    qp::RemovalCounts counts;
    std::string error;
    ASSERT_TRUE(qp::remove_directory_tree("C:\\runs\\r", counts, error, tree)) << error;
    EXPECT_EQ(counts.files, 2u);
    EXPECT_EQ(counts.folders, 2u);
    EXPECT_EQ(counts.links, 2u);
    for (const std::wstring& folder : tree.listed) EXPECT_EQ(folder.find(L"junction"), std::wstring::npos);
    // What lay behind the link is still there.
    EXPECT_EQ(tree.nodes.size(), 1u);
    EXPECT_TRUE(tree.nodes.count(root + L"\\junction\\target-file"));

    // The given path itself a link, or not a folder: refused before anything is touched.
    struct Case {
        std::uint32_t attributes;
        const char* error;
    } cases[] = {{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, "リンクなので、消さない"},
                 {FILE_ATTRIBUTE_REPARSE_POINT, "リンクなので、消さない"},
                 {FILE_ATTRIBUTE_NORMAL, "フォルダーではないので、消さない"}};
    for (const Case& c : cases) {
        MemoryTree t;
        t.nodes = {{root, c.attributes}, {root + L"\\inside", FILE_ATTRIBUTE_NORMAL}};
        EXPECT_FALSE(qp::remove_directory_tree("C:\\runs\\r", counts, error, t));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(t.listed.empty());
        EXPECT_TRUE(t.removed.empty());
    }
}

// A folder without write rights under Wine: the deletion of a file is
// answered yes and the file stays. The removal stops at that file with its
// reason, instead of the folder's "not empty" at the end.
TEST(RemoveDirectoryTree, AFileThatStaysAfterItsDeletionStopsTheRemoval) {
    const std::wstring root = qp::extended_length_path("C:\\runs\\r");
    MemoryTree tree;
    tree.nodes = {{root, FILE_ATTRIBUTE_DIRECTORY},
                  {root + L"\\dumps", FILE_ATTRIBUTE_DIRECTORY},
                  {root + L"\\dumps\\a.dmp", FILE_ATTRIBUTE_NORMAL},
                  {root + L"\\run.json", FILE_ATTRIBUTE_NORMAL}};
    tree.kept = {root + L"\\dumps\\a.dmp"};
    qp::RemovalCounts counts;
    std::string error;
    EXPECT_FALSE(qp::remove_directory_tree("C:\\runs\\r", counts, error, tree));
    EXPECT_EQ(error, "ファイルを消せない（" + qp::to_utf8(root) + "\\dumps\\a.dmp）: 消したと答えがあったのに、残っている"
                     "（そのフォルダーに書く権限がない。読み取り専用の場所なら、書ける場所に移すか、書けるようにしてから、やり直して"
                     "ください）");
    EXPECT_EQ(counts.files, 0u);
    EXPECT_TRUE(tree.nodes.count(root + L"\\dumps"));
    EXPECT_TRUE(tree.nodes.count(root));
}

TEST_F(FilesTest, LiveLinkIsNotFollowed) {
    std::string error;
    ASSERT_TRUE(qp::create_directories(path("target"), error));
    write("target\\keep", "k");
    ASSERT_TRUE(qp::create_directories(path("tree"), error));
    CreateSymbolicLinkW(qp::extended_length_path(path("tree\\link")).c_str(),
                        qp::extended_length_path(path("target")).c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (qp::path_kind(path("tree\\link")) == qp::PathKind::missing)
        GTEST_SKIP() << "this system made no symbolic link (Wine 8's CreateSymbolicLinkW succeeds and makes nothing); "
                        "the link rules are shown through the in-memory tree";
    qp::RemovalCounts counts;
    ASSERT_TRUE(qp::remove_directory_tree(path("tree"), counts, error)) << error;
    EXPECT_EQ(counts.links, 1u);
    EXPECT_EQ(qp::path_kind(path("target\\keep")), qp::PathKind::file);
}
