#pragma once
// The test sheets' own ZIP code, wholly in memory: a strict reader that
// refuses whatever it cannot prove consistent (damaged, encrypted, ZIP64 and
// multi-volume archives), extraction that never inflates past the recorded
// size, a writer for new workbooks and a rewriter that replaces some entries
// of a read archive and copies every other entry byte for byte.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

inline constexpr std::uint64_t kZipMaxReadBytes = 268435456;
inline constexpr std::uint64_t kZipMaxEntries = 10000;

struct ZipEntry {
    std::string name;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint16_t mod_time = 0;
    std::uint16_t mod_date = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t local_header_offset = 0;
    std::uint64_t data_offset = 0;
    std::uint64_t data_end = 0;
    std::uint64_t central_offset = 0;
    std::uint64_t central_length = 0;
};

struct ZipArchive {
    std::string_view bytes;  // not owned
    std::vector<ZipEntry> entries;
    std::string_view comment;
};

struct ZipWriteEntry {
    std::string name;
    std::string content;
};

bool read_zip(std::string_view bytes, ZipArchive& archive, std::string& error);
// ASCII letters folded on both sides; every other byte must be equal.
const ZipEntry* find_zip_entry(const ZipArchive& archive, std::string_view name);
std::size_t zip_entry_index(const ZipArchive& archive, std::string_view name);
bool extract_zip_entry(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit, std::string& out,
                       std::string& error);
bool deflate_raw(std::string_view input, std::string& out, std::string& error);
bool write_zip(const std::vector<ZipWriteEntry>& entries, std::string& out, std::string& error);
// One element per entry, in the archive's order; an engaged one replaces it.
bool rewrite_zip(const ZipArchive& archive, const std::vector<std::optional<std::string>>& replacements,
                 std::string& out, std::string& error);
void append_u32_le(std::string& bytes, std::uint32_t value);
void append_u16_le(std::string& bytes, std::uint16_t value);
std::uint32_t zip_crc32(std::string_view bytes);

}  // namespace quarnel::core
