// Removing a folder tree: every file, folder and link in it, links removed
// and never followed, each refusal named with the entry it stopped at.
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/platform/file_texts.h"
#include "core/platform/files.h"
#include "core/platform/platform_texts.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kFolderUnreadable = "フォルダーを見られない: ";
constexpr const char* kIsLink = "リンクなので、消さない";
constexpr const char* kNotFolder = "フォルダーではないので、消さない";
constexpr const char* kFolderRemoveFailed = "フォルダーを消せない: ";
constexpr const char* kTooDeep = "フォルダーが深すぎる: ";
constexpr const char* kListFailedOpen = "フォルダーの中を見られない（";
constexpr const char* kLinkRemoveFailedOpen = "リンクを消せない（";
constexpr const char* kSubfolderRemoveFailedOpen = "フォルダーを消せない（";
constexpr const char* kFileDeleteFailedOpen = "ファイルを消せない（";
constexpr const char* kCloseWithSystemText = "）: ";
constexpr const char* kFileKept =
    "）: 消したと答えがあったのに、残っている（そのフォルダーに書く権限がない。読み取り専用の場所なら、書ける場所に移すか、"
    "書けるようにしてから、やり直してください）";

constexpr int kMaxRemovalDepth = 128;

bool remove_folder_contents(RemovalCalls& calls, const std::wstring& folder, int depth, RemovalCounts& counts,
                            std::string& error) {
    if (depth > kMaxRemovalDepth) {
        error = std::string(kTooDeep) + display_path(folder);
        return false;
    }
    std::vector<RemovalCalls::Entry> entries;
    std::uint32_t code = 0;
    if (!calls.list(folder, entries, code)) {
        error = std::string(kListFailedOpen) + display_path(folder) + kCloseWithSystemText + os_error_text(code);
        return false;
    }
    for (const RemovalCalls::Entry& entry : entries) {
        const std::wstring child = folder + L"\\" + entry.name;
        if (entry.attributes & FILE_ATTRIBUTE_READONLY) calls.clear_read_only(child, entry.attributes);
        if (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            // A link goes as a link: its target is never listed or touched.
            const bool ok = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) ? calls.remove_folder(child, code)
                                                                          : calls.delete_file(child, code);
            if (!ok) {
                error = std::string(kLinkRemoveFailedOpen) + display_path(child) + kCloseWithSystemText +
                        os_error_text(code);
                return false;
            }
            ++counts.links;
        } else if (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!remove_folder_contents(calls, child, depth + 1, counts, error)) return false;
            if (!calls.remove_folder(child, code)) {
                error = std::string(kSubfolderRemoveFailedOpen) + display_path(child) + kCloseWithSystemText +
                        os_error_text(code);
                return false;
            }
            ++counts.folders;
        } else {
            if (!calls.delete_file(child, code)) {
                error = std::string(kFileDeleteFailedOpen) + display_path(child) + kCloseWithSystemText +
                        os_error_text(code);
                return false;
            }
            // A deletion may be answered yes and still not happen (Wine
            // deletes on close, and a folder without write rights keeps the
            // file): the first file kept stops the removal with its reason,
            // before the folder's "not empty" could stand for it.
            std::uint32_t left = 0;
            if (calls.attributes(child, left, code)) {
                error = std::string(kFileDeleteFailedOpen) + display_path(child) + kFileKept;
                return false;
            }
            ++counts.files;
        }
    }
    return true;
}

class SystemRemovalCalls final : public RemovalCalls {
public:
    bool attributes(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& code) override {
        attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) return true;
        code = GetLastError();
        return false;
    }
    bool list(const std::wstring& folder, std::vector<Entry>& entries, std::uint32_t& code) override {
        const std::wstring pattern = folder + L"\\*";
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
        if (find == INVALID_HANDLE_VALUE) {
            code = GetLastError();
            return false;
        }
        do {
            if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
            entries.push_back({data.cFileName, data.dwFileAttributes});
        } while (FindNextFileW(find, &data));
        code = GetLastError();
        FindClose(find);
        return code == ERROR_NO_MORE_FILES;
    }
    void clear_read_only(const std::wstring& path, std::uint32_t attributes) override {
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    }
    bool delete_file(const std::wstring& path, std::uint32_t& code) override {
        if (DeleteFileW(path.c_str())) return true;
        code = GetLastError();
        return false;
    }
    bool remove_folder(const std::wstring& path, std::uint32_t& code) override {
        if (RemoveDirectoryW(path.c_str())) return true;
        code = GetLastError();
        return false;
    }
};

}  // namespace

bool remove_directory_tree(std::string_view path, RemovalCounts& counts, std::string& error) {
    SystemRemovalCalls calls;
    return remove_directory_tree(path, counts, error, calls);
}

bool remove_directory_tree(std::string_view path, RemovalCounts& counts, std::string& error, RemovalCalls& calls) {
    counts = RemovalCounts{};
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    std::uint32_t attributes = 0, code = 0;
    if (!calls.attributes(p, attributes, code)) {
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
        error = with_os_error(kFolderUnreadable, code);
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        error = kIsLink;
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        error = kNotFolder;
        return false;
    }
    if (!remove_folder_contents(calls, p, 0, counts, error)) return false;
    if (!calls.remove_folder(p, code)) {
        error = with_os_error(kFolderRemoveFailed, code);
        return false;
    }
    ++counts.folders;
    return true;
}

}  // namespace quarnel::platform
