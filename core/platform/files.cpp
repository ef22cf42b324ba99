#include "core/platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/platform/environment.h"
#include "core/platform/file_texts.h"
#include "core/platform/platform_texts.h"
#include "core/platform/text.h"

namespace quarnel::platform {
namespace {

constexpr const char* kOpenFailed = "ファイルを開けない: ";
constexpr const char* kSizeUnknown = "ファイルの大きさが分からない: ";
constexpr const char* kSourceOpenFailed = "元のファイルを開けない: ";
constexpr const char* kTargetCreateFailed = "写し先のファイルを作れない（";
constexpr const char* kSourceReadFailed = "元のファイルを読めない: ";
constexpr const char* kSourceNotAFile = "元がファイルではない（デバイスかパイプ）";
constexpr const char* kSourceLongerOpen = "元のファイルが、一覧にあった大きさ（";
constexpr const char* kSourceLongerClose = " バイト）より長い（写している間に大きくなったか、終わりのない中身）";
constexpr const char* kTargetWriteFailed = "写し先に書けない（";
constexpr const char* kCreateFailed = "ファイルを作れない: ";
constexpr const char* kWriteFailed = "ファイルに書けない: ";
constexpr const char* kFolderCreateFailed = "フォルダーを作れない（";
constexpr const char* kFolderIsFile = "同じ名前のファイルがあって、フォルダーではない";
constexpr const char* kFileInTheWay = " はファイルで、フォルダーではない";
constexpr const char* kDeleteFailed = "ファイルを消せない: ";
constexpr const char* kStampNotFile = "ファイルではない（フォルダー・デバイス）";
constexpr const char* kOutputPlace = "書き出し先";
constexpr const char* kCannotReplace = "入れ替えられない";
constexpr const char* kCannotMove = "置けない";
constexpr const char* kOutputNotReplaceable = "いまあるファイルを置き換えられない（読み取り専用か、ほかのプログラムが開いている）: ";

constexpr std::size_t kPiece = 1048576;
constexpr std::size_t kWindow = 65536;
constexpr std::size_t kWindowedReadMax = 32768;
constexpr DWORD kTagSymlink = 0xA000000C;
constexpr DWORD kTagMountPoint = 0xA0000003;

class HandleGuard {
public:
    explicit HandleGuard(HANDLE h = nullptr) : handle_(h) {}
    ~HandleGuard() { close(); }
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void close() {
        if (valid()) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

bool read_exact_at(HANDLE handle, std::uint64_t offset, std::span<std::uint8_t> destination) {
    std::size_t done = 0;
    while (done < destination.size()) {
        const DWORD want = static_cast<DWORD>(std::min(kPiece, destination.size() - done));
        OVERLAPPED position{};
        const std::uint64_t at = offset + done;
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        DWORD got = 0;
        if (!ReadFile(handle, destination.data() + done, want, &got, &position) || got == 0)
            return false;
        done += got;
    }
    return true;
}

class Win32ReadOnlyFile final : public ReadOnlyFile {
public:
    Win32ReadOnlyFile(HANDLE handle, std::int64_t size) : handle_(handle), size_(size) {}
    ~Win32ReadOnlyFile() override {
        cache_.clear();
        cache_.shrink_to_fit();
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    std::uint64_t size() const override { return static_cast<std::uint64_t>(size_); }

    bool read_at(std::uint64_t offset, std::span<std::uint8_t> destination) override {
        const std::uint64_t total = size();
        const std::uint64_t n = destination.size();
        if (n > total || offset > total - n) return false;
        if (n == 0) return true;
        if (n > kWindowedReadMax) return read_exact_at(handle_, offset, destination);
        if (offset < cache_offset_ || offset + n > cache_offset_ + cache_.size()) {
            cache_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(total - offset, kWindow)));
            if (!read_exact_at(handle_, offset, cache_)) {
                cache_.clear();
                return false;
            }
            cache_offset_ = offset;
        }
        std::memcpy(destination.data(), cache_.data() + (offset - cache_offset_),
                    static_cast<std::size_t>(n));
        return true;
    }

private:
    HANDLE handle_;
    std::int64_t size_;
    std::vector<std::uint8_t> cache_;
    std::uint64_t cache_offset_ = 0;
};

bool write_all(HANDLE handle, const std::uint8_t* bytes, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        const DWORD want = static_cast<DWORD>(std::min(kPiece, length - done));
        DWORD written = 0;
        if (!WriteFile(handle, bytes + done, want, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

std::string file_in_the_way(std::string_view path) {
    std::wstring p = extended_length_path(path);
    while (!p.empty()) {
        const DWORD attributes = GetFileAttributesW(p.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? std::string() : shown_path(p);
        const std::size_t cut = p.find_last_of(L'\\');
        // The root (the drive, or \\?\ itself) is never climbed past.
        if (cut == std::wstring::npos || cut < 7) break;
        p.resize(cut);
    }
    return {};
}

namespace {

std::atomic<FileReadWatch*> g_read_watch{nullptr};

void tell_read_watch(std::string_view path) {
    if (FileReadWatch* watch = g_read_watch.load(std::memory_order_acquire)) watch->opened_for_reading(path);
}

}  // namespace

void set_file_read_watch(FileReadWatch* watch) { g_read_watch.store(watch, std::memory_order_release); }

std::unique_ptr<ReadOnlyFile> open_read_only_file(std::string_view path, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return nullptr;
    }
    tell_read_watch(path);
    HANDLE handle = CreateFileW(p.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = with_os_error(kOpenFailed, GetLastError());
        return nullptr;
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size) || size.QuadPart < 0) {
        const DWORD code = GetLastError();
        CloseHandle(handle);
        error = with_os_error(kSizeUnknown, code);
        return nullptr;
    }
    return std::make_unique<Win32ReadOnlyFile>(handle, size.QuadPart);
}

bool read_file_pieces(std::string_view path, const std::function<void(std::span<const std::uint8_t>)>& piece,
                      std::string_view no_buffer_text, std::string& error) {
    constexpr std::uint64_t kFilePiece = 1048576;
    auto file = open_read_only_file(path, error);
    if (!file) return false;
    const std::uint64_t size = file->size();
    // A piece, or the whole file when it is smaller: a fresh piece of 1 MiB
    // for every small file (evidence, a pseudo user's files) costs far more
    // than reading the file itself.
    const std::size_t capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kFilePiece));
    struct Buffer {
        std::size_t capacity;
        std::uint8_t* data = static_cast<std::uint8_t*>(_aligned_malloc(capacity, 32));
        ~Buffer() { _aligned_free(data); }
    } buffer{capacity};
    if (buffer.data == nullptr) {
        error = std::string(no_buffer_text);
        return false;
    }
    std::memset(buffer.data, 0, capacity);
    std::uint64_t done = 0;
    while (done < size) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, kFilePiece));
        if (!file->read_at(done, std::span<std::uint8_t>(buffer.data, n))) {
            error = "ファイルを読めない（読んでいる間に変わった可能性がある）";
            return false;
        }
        piece(std::span<const std::uint8_t>(buffer.data, n));
        done += n;
    }
    return true;
}

bool copy_file(std::string_view source, std::string_view target, std::string& error) {
    FileCopier copier;
    CopiedFile copied;
    return copier.copy(source, target, {}, copied, error);
}

FileCopier::FileCopier() : buffer_(static_cast<std::uint8_t*>(_aligned_malloc(kPiece, 32))) {
    if (buffer_ != nullptr) std::memset(buffer_, 0, kPiece);
}

FileCopier::~FileCopier() { _aligned_free(buffer_); }

bool FileCopier::copy(std::string_view source, std::string_view target,
                      const std::function<void(std::span<const std::uint8_t>)>& each_piece, CopiedFile& copied,
                      std::string& error, std::uint64_t most) {
    copied = CopiedFile{};
    const std::wstring from = extended_length_path(source);
    const std::wstring to = extended_length_path(target);
    if (from.empty() || to.empty()) {
        error = kNoPath;
        return false;
    }
    tell_read_watch(source);
    HandleGuard in(CreateFileW(from.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) {
        error = with_os_error(kSourceOpenFailed, GetLastError());
        return false;
    }
    if (GetFileType(in.get()) != FILE_TYPE_DISK) {
        error = kSourceNotAFile;
        return false;
    }
    HandleGuard out(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        const DWORD code = GetLastError();
        error = kTargetCreateFailed + shown_path(to) + "）: " + os_write_error_text(code);
        return false;
    }
    // From here on the target is ours: a failure removes it again.
    auto fail = [&](std::string message) {
        error = std::move(message);
        out.close();
        DeleteFileW(to.c_str());
        return false;
    };
    if (buffer_ == nullptr) return fail(with_os_error(kSourceReadFailed, ERROR_NOT_ENOUGH_MEMORY));
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer_, static_cast<DWORD>(kPiece), &got, nullptr))
            return fail(with_os_error(kSourceReadFailed, GetLastError()));
        if (got == 0) break;
        if (got > most - copied.bytes) return fail(kSourceLongerOpen + std::to_string(most) + kSourceLongerClose);
        if (each_piece) each_piece(std::span<const std::uint8_t>(buffer_, got));
        if (!write_all(out.get(), buffer_, got)) {
            const DWORD code = GetLastError();
            return fail(kTargetWriteFailed + shown_path(to) + "）: " + os_write_error_text(code));
        }
        copied.bytes += got;
    }
    return true;
}

bool write_file(std::string_view path, std::span<const std::uint8_t> bytes, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    HandleGuard file(CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = with_os_error(kCreateFailed, GetLastError());
        return false;
    }
    if (bytes.empty()) return true;
    if (!write_all(file.get(), bytes.data(), bytes.size())) {
        error = with_os_error(kWriteFailed, GetLastError());
        // A partly written file would pass for a whole one later.
        file.close();
        DeleteFileW(p.c_str());
        return false;
    }
    return true;
}

bool write_file(std::string_view path, std::string_view bytes, std::string& error) {
    return write_file(path,
                      std::span<const std::uint8_t>(
                          reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                      error);
}

std::string temporary_path_beside(std::string_view target) {
    std::string suffix = random_hex(4);
    if (suffix.empty()) suffix = "0";
    return std::string(target) + ".tmp-" + suffix;
}

bool is_temporary_piece_of(std::string_view piece_name, std::string_view target_name) {
    constexpr std::string_view kMark = ".tmp-";
    if (target_name.empty() || piece_name.size() != target_name.size() + kMark.size() + 8) return false;
    if (!core::equals_ignoring_case(piece_name.substr(0, target_name.size()), target_name)) return false;
    if (piece_name.substr(target_name.size(), kMark.size()) != kMark) return false;
    for (char c : piece_name.substr(target_name.size() + kMark.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::uint32_t remove_stale_pieces(std::string_view target) {
    const std::string_view name = core::file_name_of(target);
    if (name.empty()) return 0;
    std::string folder(target.substr(0, target.size() - name.size()));
    if (folder.empty()) folder = ".";
    const auto entries = list_directory(folder);
    if (!entries) return 0;
    std::uint32_t removed = 0;
    for (const DirectoryEntry& e : *entries) {
        if (e.kind != PathKind::file || e.is_link || !is_temporary_piece_of(e.name, name)) continue;
        // A write of the same target still under way holds its piece open
        // without delete sharing, so only pieces nobody writes any more go.
        std::string ignored;
        if (delete_file(core::join_path(folder, e.name), ignored)) ++removed;
    }
    return removed;
}

bool replace_file(std::string_view from, std::string_view to, std::string& error) {
    const std::wstring a = extended_length_path(from);
    const std::wstring b = extended_length_path(to);
    if (a.empty() || b.empty()) {
        error = kNoPath;
        return false;
    }
    if (MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    error = std::string(kCannotReplace) + "（" + os_error_text(GetLastError()) + "）";
    return false;
}

bool move_file_into_place(std::string_view from, std::string_view to, bool& existed, std::string& error) {
    existed = false;
    const std::wstring a = extended_length_path(from);
    const std::wstring b = extended_length_path(to);
    if (a.empty() || b.empty()) {
        error = kNoPath;
        return false;
    }
    if (MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD code = GetLastError();
    existed = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
    error = std::string(kCannotMove) + "（" + os_write_error_text(code) + "）";
    return false;
}

bool write_file_replacing(std::string_view path, std::string_view bytes, std::string& error) {
    // A device, a pipe or a folder where the file belongs is refused before
    // anything is written: nothing the product writes is meant to vanish
    // into NUL or to fail half-way into a device.
    if (const PathKind kind = path_kind(path); kind == PathKind::device || kind == PathKind::directory) {
        error = not_a_file_text(kOutputPlace, path);
        return false;
    }
    remove_stale_pieces(path);
    const std::string temporary = temporary_path_beside(path);
    if (!write_file(temporary, bytes, error)) return false;
    if (replace_file(temporary, path, error)) return true;
    std::string ignored;
    delete_file(temporary, ignored);
    return false;
}

bool check_output_file(std::string_view path, std::string& error) {
    const PathKind kind = path_kind(path);
    if (kind == PathKind::device || kind == PathKind::directory) {
        error = not_a_file_text(kOutputPlace, path);
        return false;
    }
    const std::string temporary = temporary_path_beside(path);
    if (!write_file(temporary, std::string_view(), error)) return false;
    std::string ignored;
    delete_file(temporary, ignored);
    if (kind != PathKind::file) return true;
    const std::wstring p = extended_length_path(path);
    // Opened for writing and closed again, unchanged: what the final move
    // over it needs.
    HandleGuard file(CreateFileW(p.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = with_os_error(kOutputNotReplaceable, GetLastError());
        return false;
    }
    return true;
}

bool append_file(std::string_view path, std::string_view bytes, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    HandleGuard file(CreateFileW(p.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) {
        error = with_os_error(kCreateFailed, GetLastError());
        return false;
    }
    if (!bytes.empty() && !write_all(file.get(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())) {
        error = with_os_error(kWriteFailed, GetLastError());
        return false;
    }
    return true;
}

bool create_directories(std::string_view path, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    std::size_t root_end = 0;
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        const std::size_t server_end = p.find(L'\\', 8);
        if (server_end == std::wstring::npos) {
            root_end = p.size();
        } else {
            const std::size_t share_end = p.find(L'\\', server_end + 1);
            root_end = share_end == std::wstring::npos ? p.size() : share_end;
        }
    } else if (p.rfind(L"\\\\?\\", 0) == 0) {
        const std::size_t first = p.find(L'\\', 4);
        root_end = first == std::wstring::npos ? p.size() : first;
    }
    for (std::size_t i = root_end; i <= p.size(); ++i) {
        const bool at_end = i == p.size();
        if (!at_end && (p[i] != L'\\' || i == root_end)) continue;
        const std::wstring folder = p.substr(0, i);
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            const DWORD code = GetLastError();
            if (code != ERROR_ALREADY_EXISTS) {
                // A file where a folder of the chain should be reads as a
                // missing path to the system; it is named as what it is.
                const std::string blocker = file_in_the_way(display_path(folder));
                error = kFolderCreateFailed + shown_path(p) + "）: " +
                        (blocker.empty() ? os_write_error_text(code) : blocker + kFileInTheWay);
                return false;
            }
        }
    }
    const DWORD attributes = GetFileAttributesW(p.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    error = kFolderCreateFailed + shown_path(p) + "）: " + kFolderIsFile;
    return false;
}

bool create_directory_exclusive(std::string_view path, bool& existed, std::string& error) {
    existed = false;
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    if (CreateDirectoryW(p.c_str(), nullptr)) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) existed = true;
    error = with_os_error(kFolderCreateFailed, code);
    return false;
}

bool delete_file(std::string_view path, std::string& error) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        error = kNoPath;
        return false;
    }
    if (DeleteFileW(p.c_str())) return true;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return true;
    error = with_os_error(kDeleteFailed, code);
    return false;
}

namespace {

// A file's bytes, or a folder's entries, are flushed through a handle that
// may write to it.
bool flush_through_handle(std::string_view path, DWORD flags) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) return false;
    HandleGuard handle(CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, flags, nullptr));
    return handle.valid() && FlushFileBuffers(handle.get()) != FALSE;
}

}  // namespace

bool flush_folder(std::string_view path) { return flush_through_handle(path, FILE_FLAG_BACKUP_SEMANTICS); }

bool flush_file(std::string_view path) { return flush_through_handle(path, 0); }

PathKind path_kind(std::string_view path) {
    try {
        const std::wstring p = extended_length_path(path);
        if (p.empty()) return PathKind::missing;
        // A device name made full (NUL, AUX, C:\NUL become \\.\NUL) is a
        // device, whatever the attribute call says of it.
        if (p.rfind(L"\\\\.\\", 0) == 0 && p.find(L'\\', 4) == std::wstring::npos) return PathKind::device;
        const DWORD attributes = GetFileAttributesW(p.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const DWORD code = GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PathKind::missing;
            // Under Wine a link to a device and a pipe in the file system
            // fail the attribute call ("invalid parameter") yet open: what
            // opens as a character device or a pipe stands there, and is no
            // file.
            HandleGuard file(CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
            if (!file.valid()) return PathKind::missing;
            const DWORD type = GetFileType(file.get());
            return type == FILE_TYPE_DISK ? PathKind::file : PathKind::device;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::directory;
        if (attributes & FILE_ATTRIBUTE_DEVICE) return PathKind::device;
        return PathKind::file;
    } catch (...) {
        return PathKind::missing;
    }
}

std::uint32_t path_lookup_error(std::string_view path) {
    try {
        const std::wstring p = extended_length_path(path);
        if (p.empty()) return ERROR_PATH_NOT_FOUND;
        if (GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
        const DWORD code = GetLastError();
        // What stands there and fails only the attribute call (a pipe, a link
        // to a device under Wine) is something.
        if (path_kind(path) != PathKind::missing) return 0;
        return code == 0 ? ERROR_FILE_NOT_FOUND : code;
    } catch (...) {
        return ERROR_PATH_NOT_FOUND;
    }
}

std::string not_a_file_text(std::string_view what, std::string_view path) {
    return std::string(what) + "（" + std::string(path) + "）はファイルではない（デバイス・パイプ・フォルダー）";
}

namespace {

// The facts of the file itself (not of a link's target's name), read through
// a handle that asks for no access, so that no sharing can refuse it.
bool read_file_information(std::string_view path, BY_HANDLE_FILE_INFORMATION& info, DWORD& code) {
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        code = ERROR_INVALID_NAME;
        return false;
    }
    HandleGuard file(CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) {
        code = GetLastError();
        return false;
    }
    return true;
}

std::string identity_text(const BY_HANDLE_FILE_INFORMATION& info) {
    wchar_t buffer[64];
    swprintf(buffer, 64, L"%08lX:%08lX%08lX", static_cast<unsigned long>(info.dwVolumeSerialNumber),
             static_cast<unsigned long>(info.nFileIndexHigh),
             static_cast<unsigned long>(info.nFileIndexLow));
    try {
        return to_utf8(buffer);
    } catch (...) {
        return {};
    }
}

}  // namespace

std::string file_identity(std::string_view path) {
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD code = 0;
    return read_file_information(path, info, code) ? identity_text(info) : std::string();
}

bool resolve_path(std::string_view path, ResolvedPath& resolved, std::uint32_t& code) {
    resolved = ResolvedPath{};
    code = 0;
    const std::wstring p = extended_length_path(path);
    if (p.empty()) {
        code = ERROR_INVALID_NAME;
        return false;
    }
    HandleGuard file(CreateFileW(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.valid()) {
        code = GetLastError();
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file.get()) != FILE_TYPE_DISK) resolved.kind = PathKind::device;
    else if (GetFileInformationByHandle(file.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        resolved.kind = PathKind::directory;
    else resolved.kind = PathKind::file;
    std::wstring buffer(1024, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD n = GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) break;
        if (n < buffer.size()) {
            buffer.resize(n);
            try {
                resolved.final_path = core::strip_long_path_prefix(to_utf8(buffer));
            } catch (...) {
                resolved.final_path.clear();
            }
            break;
        }
        buffer.assign(n + 1, L'\0');
    }
    return true;
}

std::optional<FileStamp> read_file_stamp(std::string_view path, std::string& error) {
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD code = 0;
    if (!read_file_information(path, info, code)) {
        error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? std::string(kNothingThereText)
                                                                             : os_error_text(code);
        return std::nullopt;
    }
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        error = kStampNotFile;
        return std::nullopt;
    }
    FileStamp stamp;
    stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.write_time = (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                       info.ftLastWriteTime.dwLowDateTime;
    stamp.identity = identity_text(info);
    return stamp;
}

std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) {
    std::wstring p = extended_length_path(path);
    if (p.empty()) return std::nullopt;
    if (p.back() != L'\\') p.push_back(L'\\');
    p.push_back(L'*');
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(p.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) return std::nullopt;
    std::vector<DirectoryEntry> entries;
    struct FindCloser {
        HANDLE h;
        ~FindCloser() { FindClose(h); }
    } closer{find};
    do {
        if (wcscmp(data.cFileName, L".") == 0 || wcscmp(data.cFileName, L"..") == 0) continue;
        DirectoryEntry entry;
        entry.name = to_utf8(data.cFileName);
        entry.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::directory
                                                                        : PathKind::file;
        entry.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                        (data.dwReserved0 == kTagSymlink || data.dwReserved0 == kTagMountPoint);
        entry.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    if (GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace quarnel::platform
