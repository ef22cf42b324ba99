#pragma once
// How the intake sees a plug-in: the bytes of one file and the folders around
// it, through two small interfaces so that every check can be run over a fake
// and nothing in the checks touches the disk directly.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/files.h"

namespace quarnel::core {

using platform::DirectoryEntry;
using platform::PathKind;

// A refusal, fault or comment of the intake; an empty code means no objection.
struct Reason {
    std::string code;
    std::string message;
};

// Random-access bytes of one file. A read either fills the whole range or
// fails; there are no partial reads.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read_at(std::uint64_t offset, std::span<std::uint8_t> destination) = 0;
};

// Kind, listing and identity of paths, and where a path leads once every
// link on its way is followed (false with the system's code when it leads
// nowhere).
class FileSystemView {
public:
    virtual ~FileSystemView() = default;
    virtual PathKind path_kind(std::string_view path) = 0;
    virtual std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) = 0;
    virtual std::string file_identity(std::string_view path) = 0;
    virtual bool resolve(std::string_view path, platform::ResolvedPath& resolved, std::uint32_t& code) = 0;
};

// The disk-backed implementations the intake builds on its own stack.
std::unique_ptr<ByteSource> make_file_byte_source(std::unique_ptr<platform::ReadOnlyFile> file);
std::unique_ptr<FileSystemView> make_os_file_system();

// A byte source over bytes held in memory (tests, and the runner's payloads).
class MemoryByteSource final : public ByteSource {
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t size() const override { return bytes_.size(); }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> destination) override;

private:
    std::span<const std::uint8_t> bytes_;
};

}  // namespace quarnel::core
