#include "core/sheets/zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <unordered_set>

namespace quarnel::core {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;

constexpr std::string_view kNotZip = "zip として読めない（.xlsx ではない。パスワードで暗号化した .xlsx と、.xls は読めない）";
constexpr std::string_view kNoEnd = "zip の終わりの記録が見つからない（ファイルが途中で切れている）";
constexpr std::string_view kZip64 = "ZIP64 の zip は扱わない";
constexpr std::string_view kVolumes = "複数の巻に分かれた zip は扱わない";
constexpr std::string_view kCentralOutside = "zip の中央ディレクトリーの場所が、ファイルの外を指している";
constexpr std::string_view kBadInflate = "を展開できない（圧縮したデータが壊れているか、大きさが記録と違う）";

std::uint16_t u16(std::string_view b, std::uint64_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t u32(std::string_view b, std::uint64_t at) {
    return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

void put_u16(std::string& b, std::uint64_t at, std::uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

void put_u32(std::string& b, std::uint64_t at, std::uint32_t v) {
    put_u16(b, at, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string entry_prefix(std::string_view name) {
    std::string text = "zip の項目「";
    text += name;
    text += "」";
    return text;
}

bool fail(std::string& error, std::string text) {
    error = std::move(text);
    return false;
}

bool has_zip64_extra(std::string_view extra) {
    std::uint64_t at = 0;
    while (at + 4 <= extra.size()) {
        if (u16(extra, at) == 0x0001) return true;
        at += 4 + static_cast<std::uint64_t>(u16(extra, at + 2));
    }
    return false;
}

// One central record read and checked against its local header; the entry is
// filled when true.
bool read_entry(std::string_view b, std::uint64_t cursor, std::uint64_t central_end, std::uint64_t data_area_end,
                std::uint64_t n, ZipEntry& e, std::unordered_set<std::string>& seen, std::string& error) {
    const std::string number = std::to_string(n);
    if (cursor + 46 > central_end || u32(b, cursor) != kCentralSignature)
        return fail(error, "zip の中央ディレクトリーが壊れている（" + number + " 番めの項目）");
    e.flags = u16(b, cursor + 8);
    e.method = u16(b, cursor + 10);
    e.mod_time = u16(b, cursor + 12);
    e.mod_date = u16(b, cursor + 14);
    e.crc32 = u32(b, cursor + 16);
    e.compressed_size = u32(b, cursor + 20);
    e.uncompressed_size = u32(b, cursor + 24);
    const std::uint64_t name_length = u16(b, cursor + 28);
    const std::uint64_t extra_length = u16(b, cursor + 30);
    const std::uint64_t comment_length = u16(b, cursor + 32);
    const std::uint16_t disk = u16(b, cursor + 34);
    e.local_header_offset = u32(b, cursor + 42);
    e.central_offset = cursor;
    e.central_length = 46 + name_length + extra_length + comment_length;
    if (cursor + e.central_length > central_end)
        return fail(error, "zip の中央ディレクトリーが壊れている（" + number + " 番めの項目の長さ）");
    e.name.assign(b.substr(cursor + 46, name_length));
    const std::string_view extra = b.substr(cursor + 46 + name_length, extra_length);
    const std::string p = entry_prefix(e.name);
    if ((e.flags & 0x2041) != 0) return fail(error, p + "が暗号化されている（暗号化した zip は扱わない）");
    if (e.compressed_size == kMax32 || e.uncompressed_size == kMax32 || e.local_header_offset == kMax32 ||
        has_zip64_extra(extra))
        return fail(error, p + "が ZIP64 の形（ZIP64 の zip は扱わない）");
    if (disk != 0) return fail(error, std::string(kVolumes));
    if (e.method != 0 && e.method != 8)
        return fail(error, p + "の圧縮の方法（" + std::to_string(e.method) + "）は扱わない（圧縮なしと deflate だけ）");
    if (e.name.empty() || e.name.find('\0') != std::string::npos)
        return fail(error, "zip の " + number + " 番めの項目の名前が正しくない");
    if (!seen.insert(folded(e.name)).second)
        return fail(error, p + "が 2 つある（同じ名前の項目がある zip は扱わない）");

    const std::uint64_t local = e.local_header_offset;
    if (local + 30 > data_area_end || u32(b, local) != kLocalSignature)
        return fail(error, p + "のローカルのヘッダーが見つからない");
    const std::uint16_t local_flags = u16(b, local + 6);
    const std::uint16_t local_method = u16(b, local + 8);
    const std::uint64_t local_name_length = u16(b, local + 26);
    const std::uint64_t local_extra_length = u16(b, local + 28);
    e.data_offset = local + 30 + local_name_length + local_extra_length;
    const std::string mismatch = p + "のローカルのヘッダーが、中央ディレクトリーと合わない";
    if (e.data_offset > data_area_end || local_method != e.method || local_name_length != name_length ||
        b.substr(local + 30, local_name_length) != e.name || (local_flags & 0x0041) != 0)
        return fail(error, mismatch);
    const bool descriptor = (local_flags & 0x0008) != 0;
    // A writer that marks only the local part as ZIP64 (its extra field, the
    // 32-bit sizes set to 0xFFFFFFFF, a descriptor with 64-bit sizes) writes
    // a sound archive this reader does not take: where those parts do not
    // match the central record, that is the reason, not damage.
    const bool local_zip64 = has_zip64_extra(b.substr(local + 30 + local_name_length, local_extra_length)) ||
                             u32(b, local + 18) == kMax32 || u32(b, local + 22) == kMax32;
    const std::string zip64 = p + "のローカルのヘッダーが ZIP64 の形（" + std::string(kZip64) + "）";
    if (!descriptor && (u32(b, local + 14) != e.crc32 || u32(b, local + 18) != e.compressed_size ||
                        u32(b, local + 22) != e.uncompressed_size))
        return fail(error, local_zip64 ? zip64 : p + "のローカルのヘッダーの大きさか CRC-32 が、中央ディレクトリーと合わない");
    if (e.method == 0 && e.compressed_size != e.uncompressed_size)
        return fail(error, p + "は圧縮なしなのに、大きさが合わない");
    if (e.data_offset + e.compressed_size > data_area_end)
        return fail(error, p + "の中身が、ファイルの外にはみ出している");
    std::uint64_t after = e.data_offset + e.compressed_size;
    if (descriptor) {
        if (after + 4 <= data_area_end && u32(b, after) == kDescriptorSignature) after += 4;
        if (after + 12 > data_area_end || u32(b, after) != e.crc32 || u32(b, after + 4) != e.compressed_size ||
            u32(b, after + 8) != e.uncompressed_size)
            return fail(error, local_zip64 ? zip64 : p + "のデータ記述子が、中央ディレクトリーと合わない");
        after += 12;
    }
    e.data_end = after;
    return true;
}

}  // namespace

void append_u16_le(std::string& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>(value >> 8));
}

void append_u32_le(std::string& bytes, std::uint32_t value) {
    append_u16_le(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
    append_u16_le(bytes, static_cast<std::uint16_t>(value >> 16));
}

std::uint32_t zip_crc32(std::string_view bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto* data = reinterpret_cast<const Bytef*>(bytes.data());
    std::size_t left = bytes.size();
    while (left > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, 0x40000000));
        crc = crc32(crc, data, chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

bool read_zip(std::string_view b, ZipArchive& archive, std::string& error) {
    archive = ZipArchive{};
    archive.bytes = b;
    const std::uint64_t size = b.size();
    if (size > kZipMaxReadBytes)
        return fail(error, "ファイルが大きすぎる（" + std::to_string(size) + " バイト。" +
                               std::to_string(kZipMaxReadBytes) + " バイトまで）");
    if (size < 4 || u32(b, 0) != kLocalSignature) return fail(error, std::string(kNotZip));
    if (size < 22) return fail(error, std::string(kNoEnd));
    std::uint64_t end = 0;
    bool found = false;
    const std::uint64_t lowest = size > 65557 ? size - 65557 : 0;
    for (std::uint64_t at = size - 22;; --at) {
        if (u32(b, at) == kEndSignature && at + 22 + u16(b, at + 20) == size) {
            end = at;
            found = true;
            break;
        }
        if (at == lowest) break;
    }
    if (!found) return fail(error, std::string(kNoEnd));
    const std::uint16_t this_disk = u16(b, end + 4);
    const std::uint16_t central_disk = u16(b, end + 6);
    const std::uint16_t on_disk = u16(b, end + 8);
    const std::uint16_t total = u16(b, end + 10);
    const std::uint64_t central_size = u32(b, end + 12);
    const std::uint64_t central_offset = u32(b, end + 16);
    if (total == 0xFFFF || central_size == kMax32 || central_offset == kMax32 ||
        (end >= 20 && u32(b, end - 20) == kZip64LocatorSignature))
        return fail(error, std::string(kZip64));
    if (this_disk != 0 || central_disk != 0 || on_disk != total) return fail(error, std::string(kVolumes));
    if (total > kZipMaxEntries)
        return fail(error, "zip の項目が多すぎる（" + std::to_string(total) + " 個。" + std::to_string(kZipMaxEntries) +
                               " 個まで）");
    const std::uint64_t central_end = central_offset + central_size;
    if (central_end > end) return fail(error, std::string(kCentralOutside));
    archive.comment = b.substr(end + 22, u16(b, end + 20));

    std::unordered_set<std::string> seen;
    seen.reserve(total);
    archive.entries.reserve(total);
    std::uint64_t cursor = central_offset;
    for (std::uint64_t n = 0; n < total; ++n) {
        ZipEntry e;
        if (!read_entry(b, cursor, central_end, central_offset, n, e, seen, error)) return false;
        cursor += e.central_length;
        archive.entries.push_back(std::move(e));
    }

    std::vector<const ZipEntry*> order;
    order.reserve(archive.entries.size());
    for (const ZipEntry& e : archive.entries) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(), [](const ZipEntry* a, const ZipEntry* c) {
        return a->local_header_offset < c->local_header_offset;
    });
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (order[i]->local_header_offset < order[i - 1]->data_end)
            return fail(error, "zip の項目が重なっている（「" + order[i - 1]->name + "」と「" + order[i]->name + "」）");
    }
    return true;
}

const ZipEntry* find_zip_entry(const ZipArchive& archive, std::string_view name) {
    const std::string wanted = folded(name);
    for (const ZipEntry& e : archive.entries) {
        if (e.name.size() != wanted.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < wanted.size() && same; ++i) {
            char c = e.name[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == wanted[i];
        }
        if (same) return &e;
    }
    return nullptr;
}

std::size_t zip_entry_index(const ZipArchive& archive, std::string_view name) {
    const ZipEntry* e = find_zip_entry(archive, name);
    return e == nullptr ? archive.entries.size() : static_cast<std::size_t>(e - archive.entries.data());
}

bool extract_zip_entry(const ZipArchive& archive, const ZipEntry& entry, std::uint64_t limit, std::string& out,
                       std::string& error) {
    out.clear();
    const std::string p = entry_prefix(entry.name);
    if (entry.uncompressed_size > limit)
        return fail(error, p + "が大きすぎる（展開すると " + std::to_string(entry.uncompressed_size) + " バイト。" +
                               std::to_string(limit) + " バイトまで）");
    const std::uint64_t start = std::min<std::uint64_t>(entry.data_offset, archive.bytes.size());
    const std::string_view data = archive.bytes.substr(start, entry.compressed_size);
    if (entry.method == 0) {
        out.assign(data);
    } else {
        out.resize(entry.uncompressed_size);
        z_stream s{};
        if (inflateInit2(&s, -15) != Z_OK) return fail(error, p + "を展開できない（展開の準備に失敗した）");
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        s.avail_in = static_cast<uInt>(data.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        int answer = inflate(&s, Z_FINISH);
        bool spare_used = false;
        if (answer == Z_BUF_ERROR && s.avail_out == 0) {
            unsigned char spare = 0;
            s.next_out = &spare;
            s.avail_out = 1;
            answer = inflate(&s, Z_FINISH);
            spare_used = s.avail_out == 0;
        }
        const std::uint64_t total = s.total_out;
        inflateEnd(&s);
        if (answer != Z_STREAM_END || spare_used || total != entry.uncompressed_size) {
            out.clear();
            return fail(error, p + std::string(kBadInflate));
        }
    }
    if (zip_crc32(out) != entry.crc32) return fail(error, p + "の CRC-32 が合わない（中身が壊れている）");
    return true;
}

bool deflate_raw(std::string_view input, std::string& out, std::string& error) {
    out.clear();
    if (input.size() >= kMax32) return fail(error, "圧縮に失敗した");
    z_stream s{};
    if (deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail(error, "圧縮の準備に失敗した");
    // Left uninitialised: only the bytes deflate writes are touched, a
    // fraction of the bound (fresh pages are costly, under Wine most of all).
    const uLong bound = deflateBound(&s, static_cast<uLong>(input.size()));
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bound]);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = buffer.get();
    s.avail_out = static_cast<uInt>(bound);
    const int answer = deflate(&s, Z_FINISH);
    const std::uint64_t produced = s.total_out;
    deflateEnd(&s);
    if (answer != Z_STREAM_END) return fail(error, "圧縮に失敗した");
    out.assign(reinterpret_cast<const char*>(buffer.get()), produced);
    return true;
}

// A deflated entry's local header (version 20, no extra field), its name and data.
static void append_local_part(std::string& out, std::uint16_t flags, std::uint16_t time, std::uint16_t date, std::uint32_t crc,
                       std::string_view name, std::string_view compressed, std::uint32_t size) {
    append_u32_le(out, kLocalSignature);
    append_u16_le(out, 20);
    append_u16_le(out, flags);
    append_u16_le(out, 8);
    append_u16_le(out, time);
    append_u16_le(out, date);
    append_u32_le(out, crc);
    append_u32_le(out, static_cast<std::uint32_t>(compressed.size()));
    append_u32_le(out, size);
    append_u16_le(out, static_cast<std::uint16_t>(name.size()));
    append_u16_le(out, 0);
    out += name;
    out += compressed;
}

static void append_end_record(std::string& out, std::size_t entries, std::size_t central_size, std::uint64_t central_offset,
                       std::string_view comment) {
    const auto count = static_cast<std::uint16_t>(entries);
    append_u32_le(out, kEndSignature);
    append_u16_le(out, 0);
    append_u16_le(out, 0);
    append_u16_le(out, count);
    append_u16_le(out, count);
    append_u32_le(out, static_cast<std::uint32_t>(central_size));
    append_u32_le(out, static_cast<std::uint32_t>(central_offset));
    append_u16_le(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
}

bool write_zip(const std::vector<ZipWriteEntry>& entries, std::string& out, std::string& error) {
    out.clear();
    if (entries.size() >= 65535) return fail(error, "zip の項目が多すぎる");
    std::string central;
    std::string compressed;
    for (const ZipWriteEntry& e : entries) {
        if (e.name.empty() || e.name.size() > 65534) return fail(error, "zip の項目の名前が正しくない");
        for (const char c : e.name) {
            const auto u = static_cast<unsigned char>(c);
            if (u < 0x20 || u > 0x7E || c == '\\') return fail(error, "zip の項目の名前は、ASCII の文字だけにする");
        }
        if (!deflate_raw(e.content, compressed, error)) return false;
        if (e.content.size() >= kMax32 || compressed.size() >= kMax32 || out.size() >= kMax32)
            return fail(error, "zip が大きすぎる");
        const std::uint32_t crc = zip_crc32(e.content);
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto csize = static_cast<std::uint32_t>(compressed.size());
        const auto usize = static_cast<std::uint32_t>(e.content.size());
        const auto nlen = static_cast<std::uint16_t>(e.name.size());
        append_local_part(out, 0, 0, 0x0021, crc, e.name, compressed, usize);

        append_u32_le(central, kCentralSignature);
        append_u16_le(central, 20);
        append_u16_le(central, 20);
        append_u16_le(central, 0);
        append_u16_le(central, 8);
        append_u16_le(central, 0);
        append_u16_le(central, 0x0021);
        append_u32_le(central, crc);
        append_u32_le(central, csize);
        append_u32_le(central, usize);
        append_u16_le(central, nlen);
        append_u16_le(central, 0);
        append_u16_le(central, 0);
        append_u16_le(central, 0);
        append_u16_le(central, 0);
        append_u32_le(central, 0);
        append_u32_le(central, offset);
        central += e.name;
    }
    const std::uint64_t central_offset = out.size();
    out += central;
    if (out.size() >= kMax32 || central_offset >= kMax32) {
        out.clear();
        return fail(error, "zip が大きすぎる");
    }
    append_end_record(out, entries.size(), central.size(), central_offset, {});
    return true;
}

bool rewrite_zip(const ZipArchive& archive, const std::vector<std::optional<std::string>>& replacements,
                 std::string& out, std::string& error) {
    out.clear();
    if (replacements.size() != archive.entries.size())
        return fail(error, "差し替えの数が、zip の項目の数と合わない");
    const std::string_view b = archive.bytes;
    std::string central;
    std::string compressed;
    std::vector<std::string> deflated(archive.entries.size());
    std::uint64_t total = 22 + archive.comment.size();
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const ZipEntry& e = archive.entries[i];
        if (replacements[i]) {
            if (!deflate_raw(*replacements[i], deflated[i], error)) return false;
            total += 30 + e.name.size() + deflated[i].size();
        } else {
            total += e.data_end - e.local_header_offset;
        }
        total += e.central_length;
    }
    // One allocation of the final size: the archive's pages are touched once.
    if (total < kMax32) out.reserve(total);
    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const ZipEntry& e = archive.entries[i];
        const std::uint64_t offset = out.size();
        std::string record(b.substr(e.central_offset, e.central_length));
        if (replacements[i]) {
            const std::string& content = *replacements[i];
            compressed = std::move(deflated[i]);
            if (content.size() >= kMax32 || compressed.size() >= kMax32)
                return fail(error, "書き直した項目が大きすぎる");
            const std::uint32_t crc = zip_crc32(content);
            const auto flags = static_cast<std::uint16_t>(e.flags & 0x0800);
            append_local_part(out, flags, e.mod_time, e.mod_date, crc, e.name, compressed,
                              static_cast<std::uint32_t>(content.size()));
            put_u16(record, 6, std::max<std::uint16_t>(u16(record, 6), 20));
            put_u16(record, 8, flags);
            put_u16(record, 10, 8);
            put_u32(record, 16, crc);
            put_u32(record, 20, static_cast<std::uint32_t>(compressed.size()));
            put_u32(record, 24, static_cast<std::uint32_t>(content.size()));
        } else {
            out.append(b.substr(e.local_header_offset, e.data_end - e.local_header_offset));
        }
        if (offset >= kMax32) return fail(error, "書き直した zip が大きすぎる");
        put_u32(record, 42, static_cast<std::uint32_t>(offset));
        central += record;
    }
    const std::uint64_t central_offset = out.size();
    out += central;
    if (out.size() >= kMax32 || central_offset >= kMax32) {
        out.clear();
        return fail(error, "書き直した zip が大きすぎる");
    }
    append_end_record(out, archive.entries.size(), central.size(), central_offset, archive.comment);
    return true;
}

}  // namespace quarnel::core
