#include "core/scan/pe_reader.h"

#include <algorithm>
#include <array>
#include <optional>

#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kSmallestFile = 64;
constexpr std::uint32_t kMaxDirectories = 16;
constexpr std::uint32_t kMaxSections = 96;
constexpr std::uint32_t kMaxImportDescriptors = 2048;
constexpr std::uint32_t kMaxExportNames = 65536;
constexpr std::size_t kMaxNameLength = 256;
constexpr std::size_t kNamePiece = 64;
constexpr std::uint32_t kHybridLoadConfigSize = 208;

const char* const kTruncatedOptional = "オプションのヘッダーが読めない";
const char* const kOptionalEndsEarly = "オプションのヘッダーの途中でファイルが終わっている";
const char* const kNoDirectoryCount = "データの場所の一覧（データディレクトリ）が読めない";
const char* const kDirectoriesCut = "データの場所の一覧が途中で切れている";

const std::array<std::string_view, 75> kSystemDllNames = {
    "advapi32.dll", "avrt.dll", "bcrypt.dll", "cfgmgr32.dll", "combase.dll", "comctl32.dll", "comdlg32.dll",
    "crypt32.dll", "d2d1.dll", "d3d10.dll", "d3d11.dll", "d3d12.dll", "d3d9.dll", "d3dcompiler_47.dll",
    "dbghelp.dll", "dcomp.dll", "dinput8.dll", "dnsapi.dll", "dsound.dll", "dwmapi.dll", "dwrite.dll",
    "dxgi.dll", "gdi32.dll", "gdiplus.dll", "glu32.dll", "hid.dll", "imm32.dll", "iphlpapi.dll",
    "kernel32.dll", "kernelbase.dll", "mf.dll", "mfplat.dll", "mfreadwrite.dll", "mmdevapi.dll", "mpr.dll",
    "msacm32.dll", "msimg32.dll", "msvcrt.dll", "mswsock.dll", "ncrypt.dll", "netapi32.dll", "normaliz.dll",
    "ntdll.dll", "ole32.dll", "oleacc.dll", "oleaut32.dll", "opengl32.dll", "powrprof.dll", "propsys.dll",
    "psapi.dll", "rpcrt4.dll", "secur32.dll", "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll",
    "ucrtbase.dll", "uiautomationcore.dll", "urlmon.dll", "user32.dll", "userenv.dll", "uxtheme.dll",
    "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "winspool.drv", "wintrust.dll", "wldap32.dll",
    "ws2_32.dll", "wsock32.dll", "wtsapi32.dll", "xinput1_4.dll", "xinput9_1_0.dll", "windowscodecs.dll"};

struct Directory {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
};

struct Section {
    std::uint32_t virtual_size = 0;
    std::uint32_t virtual_address = 0;
    std::uint32_t raw_size = 0;
    std::uint32_t raw_offset = 0;
};

enum class NameRead { complete, too_long, unterminated };

class PeReader {
public:
    explicit PeReader(ByteSource& source) : source_(source), size_(source.size()) { facts_.file_size = size_; }

    PeFacts run() {
        if (read_headers()) {
            read_sections();
            read_directory_facts();
            read_exports();
            read_imports();
            read_delay_imports();
            set_architecture();
            std::stable_sort(facts_.imports.begin(), facts_.imports.end(),
                             [](const PeImport& a, const PeImport& b) { return pe_name_less(a.name, b.name); });
        }
        return std::move(facts_);
    }

private:
    void issue(std::string code, std::string message) {
        facts_.issues.push_back({std::move(code), std::move(message)});
    }

    bool read_bytes(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
        if (n > size_ || offset > size_ - n) return false;
        return source_.read_at(offset, std::span<std::uint8_t>(out, n));
    }
    std::optional<std::uint16_t> u16(std::uint64_t offset) {
        std::uint8_t b[2];
        if (!read_bytes(offset, b, 2)) return std::nullopt;
        return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    }
    std::optional<std::uint32_t> u32(std::uint64_t offset) {
        std::uint8_t b[4];
        if (!read_bytes(offset, b, 4)) return std::nullopt;
        return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    }
    std::optional<std::uint64_t> u64(std::uint64_t offset) {
        auto lo = u32(offset);
        if (!lo) return std::nullopt;
        auto hi = u32(offset + 4);
        if (!hi) return std::nullopt;
        return (static_cast<std::uint64_t>(*hi) << 32) | *lo;
    }
    // A field of the optional header, read only when it lies wholly inside
    // SizeOfOptionalHeader as well as inside the file.
    bool inside_optional(std::uint64_t relative, std::uint64_t width) const {
        return relative + width <= optional_size_;
    }
    std::optional<std::uint16_t> opt_u16(std::uint64_t relative) {
        if (!inside_optional(relative, 2)) return std::nullopt;
        return u16(optional_offset_ + relative);
    }
    std::optional<std::uint32_t> opt_u32(std::uint64_t relative) {
        if (!inside_optional(relative, 4)) return std::nullopt;
        return u32(optional_offset_ + relative);
    }

    bool read_headers() {
        if (size_ < kSmallestFile) {
            issue("too_small", "ファイルが小さすぎる（PE のヘッダーが入らない）");
            return false;
        }
        std::uint8_t mz[2];
        if (!read_bytes(0, mz, 2) || mz[0] != 0x4D || mz[1] != 0x5A) {
            issue("no_mz", "先頭が MZ ではない（PE のファイルではない）");
            return false;
        }
        auto lfanew = u32(0x3C);
        std::optional<std::uint32_t> signature;
        if (lfanew) signature = u32(*lfanew);
        if (!signature || *signature != 0x00004550u) {
            issue("no_pe_signature", "PE の印が見つからない（PE のファイルではない、または途中で切れている）");
            return false;
        }
        const std::uint64_t coff = static_cast<std::uint64_t>(*lfanew) + 4;
        auto machine = u16(coff);
        auto sections = u16(coff + 2);
        auto optional_size = u16(coff + 0x10);
        auto characteristics = u16(coff + 0x12);
        if (!machine || !sections || !optional_size || !characteristics) {
            issue("truncated_header", "ヘッダーの途中でファイルが終わっている");
            return false;
        }
        facts_.is_pe = true;
        facts_.is_dll = (*characteristics & 0x2000) != 0;
        facts_.machine = *machine;
        section_count_ = *sections;
        optional_size_ = *optional_size;
        optional_offset_ = static_cast<std::uint64_t>(*lfanew) + 0x18;

        std::optional<std::uint16_t> magic;
        if (optional_size_ >= 2) magic = u16(optional_offset_);
        if (!magic) {
            issue("truncated_optional_header", kTruncatedOptional);
            return true;
        }
        if (*magic != 0x10B && *magic != 0x20B) {
            issue("unknown_optional_header", "オプションのヘッダーの種類が分からない");
            return true;
        }
        optional_recognised_ = true;
        facts_.pe32_plus = *magic == 0x20B;

        auto os_major = opt_u16(0x28);
        auto os_minor = opt_u16(0x2A);
        auto sub_major = opt_u16(0x30);
        auto sub_minor = opt_u16(0x32);
        auto header_size = opt_u32(0x3C);
        if (!os_major || !os_minor || !sub_major || !sub_minor || !header_size) {
            // The values read before the gap are kept; nothing after it is trusted.
            if (os_major && os_minor) facts_.os_version = {*os_major, *os_minor};
            if (sub_major && sub_minor) facts_.subsystem_version = {*sub_major, *sub_minor};
            issue("truncated_optional_header", kOptionalEndsEarly);
            directories_truncated_ = true;
            return true;
        }
        facts_.os_version = {*os_major, *os_minor};
        facts_.subsystem_version = {*sub_major, *sub_minor};
        size_of_headers_ = *header_size;

        const std::uint64_t count_at = facts_.pe32_plus ? 0x6C : 0x5C;
        const std::uint64_t first_directory = facts_.pe32_plus ? 0x70 : 0x60;
        auto count = opt_u32(count_at);
        if (!count) {
            issue("truncated_optional_header", kNoDirectoryCount);
            directories_truncated_ = true;
            return true;
        }
        const std::uint32_t n = std::min(*count, kMaxDirectories);
        for (std::uint32_t i = 0; i < n; ++i) {
            auto address = opt_u32(first_directory + 8ull * i);
            auto dir_size = opt_u32(first_directory + 8ull * i + 4);
            if (!address || !dir_size) {
                issue("truncated_optional_header", kDirectoriesCut);
                directories_truncated_ = true;
                return true;
            }
            directories_.push_back({*address, *dir_size});
        }
        return true;
    }

    void read_sections() {
        if (section_count_ == 0) return;
        std::uint32_t n = section_count_;
        if (n > kMaxSections) {
            issue("too_many_sections",
                  "セクションの数が多すぎる（先頭の " + std::to_string(kMaxSections) + " 個だけ読む）");
            n = kMaxSections;
        }
        const std::uint64_t table = optional_offset_ + optional_size_;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t at = table + 40ull * i;
            auto vsize = u32(at + 8);
            auto vaddr = u32(at + 12);
            auto rsize = u32(at + 16);
            auto roff = u32(at + 20);
            if (!vsize || !vaddr || !rsize || !roff) {
                issue("truncated_sections", "セクションの一覧の途中でファイルが終わっている");
                return;
            }
            sections_.push_back({*vsize, *vaddr, *rsize, *roff});
            // The loader maps every section's raw bytes: a file that ends
            // before them (a copy cut short) cannot load. Only a whole
            // optional header places the table where the sections really are.
            const std::uint64_t raw_end = static_cast<std::uint64_t>(*roff) + *rsize;
            if (optional_recognised_ && !directories_truncated_ && *rsize != 0 && raw_end > size_ &&
                !section_beyond_end_) {
                section_beyond_end_ = true;
                issue("section_beyond_end", "セクション「" + section_name(at) + "」の中身が、ファイルの終わりより先にある（ファイルは " +
                                                std::to_string(size_) + " バイト、中身は " + std::to_string(raw_end) +
                                                " バイトめまで）");
            }
        }
    }

    // The 8 name bytes of a section header, NUL-padded; unprintable bytes as "?".
    std::string section_name(std::uint64_t header) {
        std::uint8_t bytes[8] = {};
        if (!read_bytes(header, bytes, 8)) return "?";
        std::string name;
        for (std::uint8_t b : bytes) {
            if (b == 0) break;
            name += (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '?';
        }
        return name;
    }

    std::optional<std::uint64_t> rva_to_offset(std::uint32_t rva) const {
        if (rva == 0) return std::nullopt;
        for (const Section& s : sections_) {
            if (s.virtual_address <= rva && rva - s.virtual_address < s.raw_size) {
                const std::uint64_t offset = static_cast<std::uint64_t>(rva - s.virtual_address) + s.raw_offset;
                if (offset < size_) return offset;
                return std::nullopt;
            }
        }
        if (rva < size_of_headers_ && rva < size_) return rva;
        return std::nullopt;
    }

    // A directory that lay in the unread part of a cut optional header: its
    // table is neither known to exist nor known to be absent.
    bool directory_unknown(std::size_t index) const {
        return directories_truncated_ && index >= directories_.size();
    }

    const Directory* directory(std::size_t index) const {
        if (index >= directories_.size()) return nullptr;
        const Directory& d = directories_[index];
        if (d.address == 0 || d.size == 0) return nullptr;
        return &d;
    }

    void read_directory_facts() {
        facts_.has_certificate_table = directory(4) != nullptr;
        facts_.is_managed = directory(14) != nullptr;
        if (!facts_.pe32_plus) return;
        const Directory* load_config = directory(10);
        if (!load_config) return;
        auto offset = rva_to_offset(load_config->address);
        if (!offset) return;
        auto structure_size = u32(*offset);
        if (!structure_size || *structure_size < kHybridLoadConfigSize) return;
        auto metadata = u64(*offset + 200);
        hybrid_ = metadata && *metadata != 0;
    }

    NameRead read_name(std::uint64_t offset, std::string& name) {
        name.clear();
        std::uint8_t piece[kNamePiece];
        std::uint64_t at = offset;
        while (true) {
            if (at >= size_) return NameRead::unterminated;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kNamePiece, size_ - at));
            if (!read_bytes(at, piece, n)) return NameRead::unterminated;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t c = piece[i];
                if (c == 0) return NameRead::complete;
                if (name.size() >= kMaxNameLength) return NameRead::too_long;
                name.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
            }
            at += n;
        }
    }

    // A DLL name at an address: only a complete, non-empty name counts.
    bool read_dll_name(std::uint32_t rva, std::string& name) {
        auto offset = rva_to_offset(rva);
        if (!offset) return false;
        return read_name(*offset, name) == NameRead::complete && !name.empty();
    }

    void read_exports() {
        if (!optional_recognised_) return;
        PeExports& e = facts_.exports;
        if (directory_unknown(0)) return;
        const Directory* d = directory(0);
        if (!d) {
            e.complete = true;
            return;
        }
        e.has_table = true;
        auto offset = rva_to_offset(d->address);
        std::optional<std::uint32_t> count, names_rva;
        if (offset) {
            count = u32(*offset + 0x18);
            names_rva = u32(*offset + 0x20);
        }
        if (!offset || !count || !names_rva) {
            issue("bad_export_table", "エクスポートの表が読めない");
            return;
        }
        e.name_count = *count;
        if (*count == 0) {
            e.complete = true;
            return;
        }
        auto names = rva_to_offset(*names_rva);
        if (!names) {
            issue("bad_export_table", "エクスポートの名前の一覧の場所がおかしい");
            return;
        }
        bool failed = false;
        std::uint64_t unreadable = 0;
        const std::uint32_t n = std::min(*count, kMaxExportNames);
        std::string name;
        for (std::uint32_t i = 0; i < n; ++i) {
            auto name_rva = u32(*names + 4ull * i);
            if (!name_rva) {
                issue("bad_export_table", "エクスポートの名前の一覧の途中でファイルが終わっている");
                failed = true;
                break;
            }
            auto name_offset = rva_to_offset(*name_rva);
            if (!name_offset) {
                ++unreadable;
                continue;
            }
            const NameRead r = read_name(*name_offset, name);
            if (r == NameRead::unterminated) {
                ++unreadable;
                continue;
            }
            if (r == NameRead::too_long) continue;
            if (name == "GetPluginFactory") e.vst3_entry = true;
            else if (name == "VSTPluginMain") e.vst2_entry_vstpluginmain = true;
            else if (name == "main") e.vst2_entry_main = true;
        }
        if (unreadable > 0) {
            issue("bad_export_name", "エクスポートの名前が読めないものがある（" + std::to_string(unreadable) + " 個）");
            failed = true;
        }
        if (*count > kMaxExportNames) {
            issue("too_many_exports",
                  "エクスポートの名前が多すぎる（先頭の " + std::to_string(kMaxExportNames) + " 個だけ調べた）");
            failed = true;
        }
        e.complete = !failed;
    }

    void add_import(const std::string& name, bool delay) {
        const std::string lowered = to_lower_ascii(name);
        for (PeImport& existing : facts_.imports) {
            if (to_lower_ascii(existing.name) == lowered) {
                existing.delay_load = existing.delay_load && delay;
                return;
            }
        }
        facts_.imports.push_back({name, dll_kind(name), delay});
    }

    void read_imports() {
        if (!optional_recognised_) return;
        if (directory_unknown(1)) return;
        const Directory* d = directories_.size() >= 2 ? directory(1) : nullptr;
        if (!d) {
            facts_.imports_complete = true;
            return;
        }
        auto offset = rva_to_offset(d->address);
        if (!offset) {
            issue("bad_import_table", "依存する DLL の表の場所がおかしい");
            return;
        }
        std::string name;
        // Exactly the cap is accepted when the terminator follows; only a
        // table that goes on past it is too long.
        for (std::uint32_t k = 0; k <= kMaxImportDescriptors; ++k) {
            const std::uint64_t at = *offset + 20ull * k;
            std::uint32_t fields[5];
            bool ok = true;
            for (int f = 0; f < 5 && ok; ++f) {
                auto v = u32(at + 4ull * f);
                if (!v) ok = false;
                else fields[f] = *v;
            }
            if (!ok) {
                issue("bad_import_table", "依存する DLL の表の途中でファイルが終わっている");
                return;
            }
            if ((fields[0] | fields[1] | fields[2] | fields[3] | fields[4]) == 0) {
                facts_.imports_complete = true;
                return;
            }
            if (k == kMaxImportDescriptors) break;
            if (!read_dll_name(fields[3], name)) {
                issue("bad_import_name", "依存する DLL の名前が読めないものがある");
                return;
            }
            add_import(name, false);
        }
        issue("too_many_imports",
              "依存する DLL が多すぎる（先頭の " + std::to_string(kMaxImportDescriptors) + " 個だけ読んだ）");
    }

    void read_delay_imports() {
        if (!optional_recognised_) return;
        if (directory_unknown(13)) {
            facts_.imports_complete = false;
            return;
        }
        if (directories_.size() < 14) return;
        const Directory* d = directory(13);
        if (!d) return;
        auto fail = [this](const char* code, const char* message) {
            issue(code, message);
            facts_.imports_complete = false;
        };
        auto offset = rva_to_offset(d->address);
        if (!offset) {
            fail("bad_delay_import_table", "遅延読み込みの表の場所がおかしい");
            return;
        }
        std::string name;
        for (std::uint32_t k = 0; k <= kMaxImportDescriptors; ++k) {
            const std::uint64_t at = *offset + 32ull * k;
            auto attributes = u32(at);
            auto name_rva = u32(at + 4);
            if (!attributes || !name_rva) {
                fail("bad_delay_import_table", "遅延読み込みの表の途中でファイルが終わっている");
                return;
            }
            if (*name_rva == 0) return;
            if (k == kMaxImportDescriptors) break;
            if ((*attributes & 1u) == 0) {
                fail("old_delay_import_format", "遅延読み込みの表が古い形式（名前を読んでいない）");
                return;
            }
            if (!read_dll_name(*name_rva, name)) {
                fail("bad_import_name", "遅延読み込みの DLL の名前が読めないものがある");
                return;
            }
            add_import(name, true);
        }
        fail("too_many_imports", "遅延読み込みの DLL が多すぎる");
    }

    void set_architecture() {
        switch (facts_.machine) {
            case 0x14C: facts_.architecture = Architecture::x86; break;
            case 0x1C0:
            case 0x1C4: facts_.architecture = Architecture::arm; break;
            case 0x8664: facts_.architecture = hybrid_ ? Architecture::arm64ec : Architecture::x64; break;
            case 0xAA64: facts_.architecture = hybrid_ ? Architecture::arm64x : Architecture::arm64; break;
            default: facts_.architecture = Architecture::unknown; break;
        }
    }

    ByteSource& source_;
    std::uint64_t size_;
    PeFacts facts_;
    std::uint64_t optional_offset_ = 0;
    std::uint16_t optional_size_ = 0;
    bool optional_recognised_ = false;
    std::uint16_t section_count_ = 0;
    bool section_beyond_end_ = false;
    std::uint32_t size_of_headers_ = 0;
    bool hybrid_ = false;
    bool directories_truncated_ = false;
    std::vector<Directory> directories_;
    std::vector<Section> sections_;
};

bool ascii_digit_before(std::string_view s, std::size_t end) {
    for (std::size_t i = 0; i < end; ++i)
        if (s[i] >= '0' && s[i] <= '9') return true;
    return false;
}

int compare_bytes(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

PeFacts read_pe(ByteSource& source) { return PeReader(source).run(); }

std::string machine_name(Architecture architecture) {
    switch (architecture) {
        case Architecture::x86: return "x86";
        case Architecture::x64: return "x64";
        case Architecture::arm: return "arm";
        case Architecture::arm64: return "arm64";
        case Architecture::arm64ec: return "arm64ec";
        case Architecture::arm64x: return "arm64x";
        default: return "unknown";
    }
}

DllKind dll_kind(std::string_view name) {
    const std::string n = to_lower_ascii(name);
    if (n.starts_with("api-ms-win-") || n.starts_with("ext-ms-")) return DllKind::windows;
    if (n == "ucrtbased.dll") return DllKind::vc_runtime_debug;
    static const std::array<std::string_view, 8> prefixes = {"vcruntime", "msvcp", "msvcr", "concrt",
                                                             "vcomp", "vccorlib", "mfc", "vcamp"};
    for (std::string_view prefix : prefixes) {
        if (!n.starts_with(prefix) || !n.ends_with(".dll")) continue;
        const std::size_t stem = n.size() - 4;
        if (!ascii_digit_before(n, stem)) continue;
        return stem > 0 && n[stem - 1] == 'd' ? DllKind::vc_runtime_debug : DllKind::vc_runtime;
    }
    for (std::string_view system : kSystemDllNames)
        if (n == system) return DllKind::windows;
    return DllKind::other;
}

std::string dll_kind_name(DllKind kind) {
    switch (kind) {
        case DllKind::windows: return "windows";
        case DllKind::vc_runtime: return "vc_runtime";
        case DllKind::vc_runtime_debug: return "vc_runtime_debug";
        default: return "other";
    }
}

bool pe_name_less(std::string_view a, std::string_view b) {
    const int lowered = compare_bytes(to_lower_ascii(a), to_lower_ascii(b));
    if (lowered != 0) return lowered < 0;
    return compare_bytes(a, b) < 0;
}

}  // namespace quarnel::core
