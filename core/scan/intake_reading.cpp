#include "core/scan/intake_reading.h"

#include <cstring>

namespace quarnel::core {

bool MemoryByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> destination) {
    const std::uint64_t n = destination.size();
    if (n > bytes_.size() || offset > bytes_.size() - n) return false;
    if (n != 0) std::memcpy(destination.data(), bytes_.data() + offset, n);
    return true;
}

namespace {

class FileByteSource final : public ByteSource {
public:
    explicit FileByteSource(std::unique_ptr<platform::ReadOnlyFile> file) : file_(std::move(file)) {}
    std::uint64_t size() const override { return file_->size(); }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> destination) override {
        return file_->read_at(offset, destination);
    }

private:
    std::unique_ptr<platform::ReadOnlyFile> file_;
};

class OsFileSystem final : public FileSystemView {
public:
    PathKind path_kind(std::string_view path) override { return platform::path_kind(path); }
    std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) override {
        return platform::list_directory(path);
    }
    std::string file_identity(std::string_view path) override { return platform::file_identity(path); }
    bool resolve(std::string_view path, platform::ResolvedPath& resolved, std::uint32_t& code) override {
        return platform::resolve_path(path, resolved, code);
    }
};

}  // namespace

std::unique_ptr<ByteSource> make_file_byte_source(std::unique_ptr<platform::ReadOnlyFile> file) {
    return std::make_unique<FileByteSource>(std::move(file));
}

std::unique_ptr<FileSystemView> make_os_file_system() { return std::make_unique<OsFileSystem>(); }

}  // namespace quarnel::core
