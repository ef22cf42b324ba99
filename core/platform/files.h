#pragma once
// File-system operations of the supervisor (and the runner's read, write,
// create, delete and list). Every path is UTF-8 and reaches the system only in
// its extended-length form, so long paths work everywhere. Expected failures
// are returned with a Japanese message, never thrown.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::platform {

// Random-access reading of one file, seen through read/write/delete sharing.
class ReadOnlyFile {
public:
    virtual ~ReadOnlyFile() = default;
    // Size of the file when it was opened.
    virtual std::uint64_t size() const = 0;
    // Fills `destination` with the bytes at `offset`; true only when every
    // byte was read.
    virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> destination) = 0;
};

enum class PathKind : std::int32_t { missing = 0, file = 1, directory = 2, device = 3 };

struct DirectoryEntry {
    std::string name;
    PathKind kind = PathKind::file;
    bool is_link = false;
    std::uint64_t size = 0;
};

struct RemovalCounts {
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::uint64_t links = 0;
};

// Sees every opening of a file for reading its bytes in this process (a
// ReadOnlyFile, the source of a copy), with the path as given: tests count
// through it how often a file is read. One watch at a time, nullptr removes
// it; it is called on the opening thread and must bear several at once.
class FileReadWatch {
public:
    virtual ~FileReadWatch() = default;
    virtual void opened_for_reading(std::string_view path) = 0;
};
void set_file_read_watch(FileReadWatch* watch);

std::unique_ptr<ReadOnlyFile> open_read_only_file(std::string_view path, std::string& error);
// Reads a file up to the size it had when it was opened, handing each piece
// (1 MiB, or the whole of a smaller file) to `piece`, in one buffer aligned
// to 32 bytes. False with a Japanese message in `error` when it cannot be
// opened or read, or `no_buffer_text` when no buffer could be had.
bool read_file_pieces(std::string_view path, const std::function<void(std::span<const std::uint8_t>)>& piece,
                      std::string_view no_buffer_text, std::string& error);
// The target must not exist yet. A target left partly written by a failed
// copy is deleted again, so no truncated copy can pass for a good one.
bool copy_file(std::string_view source, std::string_view target, std::string& error);

// What one copy wrote: the bytes it read and wrote. (The target's last write
// time is not taken through the writing handle: a file system may set it
// only when that handle is closed.)
struct CopiedFile {
    std::uint64_t bytes = 0;
};

// copy_file for many files one after another, handing every piece it read,
// in order, to `each_piece` before writing it: the caller hashes or scans the
// bytes in the same pass. The buffer of one piece is taken once for all the
// copies, so a bundle of thousands of small files costs its reads and writes
// and no more. One thread at a time per copier; copiers on several threads
// copy at once.
class FileCopier {
public:
    FileCopier();
    ~FileCopier();
    FileCopier(const FileCopier&) = delete;
    FileCopier& operator=(const FileCopier&) = delete;

    // At most `most` bytes: a source that holds more (one grown since it was
    // listed, an endless one) fails the copy, as a source that is no file on
    // a disk (a device, a pipe) does before anything is read.
    bool copy(std::string_view source, std::string_view target,
              const std::function<void(std::span<const std::uint8_t>)>& each_piece, CopiedFile& copied,
              std::string& error, std::uint64_t most = UINT64_MAX);

private:
    std::uint8_t* buffer_ = nullptr;
};
// Creates or truncates the file. A failed write deletes the partial file.
bool write_file(std::string_view path, std::span<const std::uint8_t> bytes, std::string& error);
bool write_file(std::string_view path, std::string_view bytes, std::string& error);
// The target's name with ".tmp-" and random hexadecimal digits: a file in the
// same folder, so that moving it over the target never crosses volumes.
std::string temporary_path_beside(std::string_view target);
// Whether a file name is one of the target's temporary pieces: the target's
// name (in any ASCII case), ".tmp-" and 8 lowercase hexadecimal digits.
bool is_temporary_piece_of(std::string_view piece_name, std::string_view target_name);
// Deletes the pieces that earlier writes of the target left beside it when
// they were killed; one still being written is left alone. Returns how many
// went.
std::uint32_t remove_stale_pieces(std::string_view target);
// Moves `from` over `to`, replacing it; the move is written through before
// it returns.
bool replace_file(std::string_view from, std::string_view to, std::string& error);
// Moves `from` to `to` only when nothing is at `to` yet; written through
// before it returns. `existed` tells a name another program took first apart
// from a failure.
bool move_file_into_place(std::string_view from, std::string_view to, bool& existed, std::string& error);
// Writes the bytes to a temporary file beside the target and moves it over
// the target only once it is complete: an interrupted or failed write leaves
// the earlier file as it was, and its piece is removed by the next write of
// the same target. A device, a pipe or a folder at the path is refused.
bool write_file_replacing(std::string_view path, std::string_view bytes, std::string& error);
// Whether a file can be written at the path before the work that makes it
// starts: not a folder, device or pipe, its folder takes a new file, and a file already there
// can be replaced (not read-only, not held by another program). Changes
// nothing.
bool check_output_file(std::string_view path, std::string& error);
// Adds the bytes at the end of an existing file.
bool append_file(std::string_view path, std::string_view bytes, std::string& error);
bool create_directories(std::string_view path, std::string& error);
// Creates exactly this one folder; its parent must exist. Anything already at
// the path is not success: `existed` tells that case apart from a failure, so
// two programs racing for one name never both take it.
bool create_directory_exclusive(std::string_view path, bool& existed, std::string& error);
// A missing file counts as deleted.
bool delete_file(std::string_view path, std::string& error);
// Makes what was done to the folder's entries (a file made, moved or deleted
// in it) durable, as a sync does a file's bytes. False where the platform
// will not flush a folder; a caller that can do without it goes on.
bool flush_folder(std::string_view path);
// Makes a closed file's bytes durable; false when it cannot be opened or
// flushed.
bool flush_file(std::string_view path);
// A missing folder counts as removed; links are removed, never followed.
bool remove_directory_tree(std::string_view path, RemovalCounts& counts, std::string& error);

// The system calls a tree removal makes, on extended-length wide paths and
// the system's attribute bits. The removal above uses the system's own; tests
// stand in for it to show links, which Wine cannot make.
class RemovalCalls {
public:
    struct Entry {
        std::wstring name;
        std::uint32_t attributes = 0;
    };
    virtual ~RemovalCalls() = default;
    // The attributes, or false with the system's error code.
    virtual bool attributes(const std::wstring& path, std::uint32_t& attributes, std::uint32_t& code) = 0;
    // The entries of a folder without "." and "..".
    virtual bool list(const std::wstring& folder, std::vector<Entry>& entries, std::uint32_t& code) = 0;
    virtual void clear_read_only(const std::wstring& path, std::uint32_t attributes) = 0;
    virtual bool delete_file(const std::wstring& path, std::uint32_t& code) = 0;
    // An empty folder, or a link to a folder (the link itself).
    virtual bool remove_folder(const std::wstring& path, std::uint32_t& code) = 0;
};
bool remove_directory_tree(std::string_view path, RemovalCounts& counts, std::string& error, RemovalCalls& calls);
PathKind path_kind(std::string_view path);
// 0 when something is at the path; else the system's code for why nothing
// could be found there: 2 or 3 when it is not there, others when the way to
// it fails (a loop of links, an unreachable share, no permission).
std::uint32_t path_lookup_error(std::string_view path);
// `what` and the path, said of a device, a pipe or a folder standing where a
// file belongs: "<what>（<path>）はファイルではない（デバイス・パイプ・フォルダー）".
std::string not_a_file_text(std::string_view what, std::string_view path);
// "VVVVVVVV:HHHHHHHHLLLLLLLL" from volume serial and file index; empty on failure.
std::string file_identity(std::string_view path);
// What a path leads to once every link on its way is followed (a symbolic
// link, a junction, and under Wine a link of the host's file system, which
// its listings show as an ordinary file): the path the system resolves it
// to, without an extended-length prefix (empty when the system does not
// say), and what stands there: a file, a folder, or a device or pipe.
struct ResolvedPath {
    std::string final_path;
    PathKind kind = PathKind::missing;
};
// False with the system's code when nothing can be opened there (a loop of
// links, a link to nothing, no permission).
bool resolve_path(std::string_view path, ResolvedPath& resolved, std::uint32_t& code);
// One state of one file: a file rewritten, cut short or put in its place
// reads differently in at least one of these.
struct FileStamp {
    std::uint64_t size = 0;
    // The last write, in the system's 100-nanosecond units.
    std::uint64_t write_time = 0;
    // As file_identity gives it.
    std::string identity;
};
// Absent, with kNothingThereText for a path where nothing is, or with the
// reason.
inline constexpr const char* kNothingThereText = "ない";
std::optional<FileStamp> read_file_stamp(std::string_view path, std::string& error);
// Sorted by byte order of the UTF-8 names; nullopt on any failure.
std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path);
// What a Windows error code means: our own words for the causes a user meets
// (a full disk, a missing permission, a path too long...), then the system's
// text; either may be missing, both may be.
std::string os_error_meaning(std::uint32_t code);
// os_error_meaning followed by "（OS の番号 N）".
std::string os_error_text(std::uint32_t code);
// The same for a failed write or creation, where a refused access is a
// missing permission to write.
std::string os_write_error_text(std::uint32_t code);
// The nearest of the path and its parent folders that exists, when that is
// not a folder (a file standing where a folder should be); empty otherwise.
std::string file_in_the_way(std::string_view path);

}  // namespace quarnel::platform
