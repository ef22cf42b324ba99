#include "core/scan/pe_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/scan/input_shape.h"
#include "core/scan/tests/pe_image.h"

namespace quarnel::core {
namespace {

using testing::build_pe;
using testing::PeImage;
using testing::PeImageLayout;
using testing::put16;
using testing::put32;

PeFacts read(const std::vector<std::uint8_t>& bytes) {
    MemoryByteSource source(bytes);
    return read_pe(source);
}

std::vector<std::string> codes(const PeFacts& f) {
    std::vector<std::string> out;
    for (const auto& i : f.issues) out.push_back(i.code);
    return out;
}

TEST(PeReader, ReadsAWellFormedX64Vst3Dll) {
    PeImageLayout layout;
    layout.exports = {"GetPluginFactory", "InitDll", "ExitDll"};
    layout.imports = {"KERNEL32.dll", "VCRUNTIME140.dll", "Helper.dll"};
    const PeFacts f = read(build_pe(layout).bytes);
    EXPECT_TRUE(f.is_pe);
    EXPECT_TRUE(f.is_dll);
    EXPECT_TRUE(f.pe32_plus);
    EXPECT_EQ(f.architecture, Architecture::x64);
    EXPECT_EQ(f.os_version.major, 6);
    EXPECT_EQ(f.subsystem_version.minor, 1);
    EXPECT_TRUE(f.exports.has_table);
    EXPECT_TRUE(f.exports.complete);
    EXPECT_TRUE(f.exports.vst3_entry);
    EXPECT_EQ(f.exports.name_count, 3u);
    EXPECT_TRUE(f.imports_complete);
    ASSERT_EQ(f.imports.size(), 3u);
    EXPECT_EQ(f.imports[0].name, "Helper.dll");
    EXPECT_EQ(f.imports[1].name, "KERNEL32.dll");
    EXPECT_EQ(f.imports[1].kind, DllKind::windows);
    EXPECT_EQ(f.imports[2].kind, DllKind::vc_runtime);
    EXPECT_TRUE(f.issues.empty());
}

TEST(PeReader, RefusesTinyAndForeignFiles) {
    std::vector<std::uint8_t> small(63, 'M');
    PeFacts f = read(small);
    EXPECT_FALSE(f.is_pe);
    EXPECT_EQ(f.file_size, 63u);
    EXPECT_EQ(codes(f), std::vector<std::string>{"too_small"});

    std::vector<std::uint8_t> mz(64, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    put32(mz, 0x3C, 0x1000);  // past the end
    EXPECT_EQ(codes(read(mz)), std::vector<std::string>{"no_pe_signature"});
    put32(mz, 0x3C, 0xFFFFFFFEu);  // offset arithmetic must not wrap
    EXPECT_EQ(codes(read(mz)), std::vector<std::string>{"no_pe_signature"});

    std::vector<std::uint8_t> text(100, 'a');
    EXPECT_EQ(codes(read(text)), std::vector<std::string>{"no_mz"});

    // Signature right at the end: the COFF fields are missing.
    std::vector<std::uint8_t> cut(68, 0);
    cut[0] = 'M';
    cut[1] = 'Z';
    put32(cut, 0x3C, 64);
    put32(cut, 64, 0x4550);
    EXPECT_EQ(codes(read(cut)), std::vector<std::string>{"truncated_header"});
}

TEST(PeReader, SectionCapAndUnknownMagic) {
    PeImageLayout layout;
    layout.section_count = 200;
    auto image = build_pe(layout);
    PeFacts f = read(image.bytes);
    ASSERT_FALSE(f.issues.empty());
    EXPECT_EQ(f.issues[0].code, "too_many_sections");
    EXPECT_NE(f.issues[0].message.find("96"), std::string::npos);
    // The first section still maps the tables.
    EXPECT_TRUE(f.exports.vst3_entry);

    auto odd = build_pe({}).bytes;
    put16(odd, 0x58, 0x107);
    f = read(odd);
    EXPECT_EQ(codes(f), std::vector<std::string>{"unknown_optional_header"});
    EXPECT_EQ(f.architecture, Architecture::x64);
    EXPECT_FALSE(f.exports.complete);
    EXPECT_FALSE(f.imports_complete);
    EXPECT_FALSE(f.exports.vst3_entry);
}

// A copy cut short: the loader maps every section's raw bytes, so a section
// that runs past the end of the file is named, and the DLL is refused with a
// reason of its own instead of an OS number at load.
TEST(PeReader, SectionsPastTheEndOfTheFile) {
    const PeImage whole = build_pe({});
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool beyond;
    };
    std::vector<std::uint8_t> cut = whole.bytes;
    cut.resize(whole.bytes.size() - 1);
    std::vector<std::uint8_t> moved = whole.bytes;
    put32(moved, whole.section_table + 20, static_cast<std::uint32_t>(whole.bytes.size()));
    std::vector<std::uint8_t> empty_section = moved;
    put32(empty_section, whole.section_table + 16, 0);
    const Case cases[] = {
        {"whole", whole.bytes, false},
        {"last byte cut", cut, true},
        {"raw data after the end", moved, true},
        {"no raw data at all", empty_section, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PeFacts f = read(c.bytes);
        const std::vector<std::string> found = codes(f);
        const bool named = std::find(found.begin(), found.end(), "section_beyond_end") != found.end();
        EXPECT_EQ(named, c.beyond);
        const Reason r = check_plugin_dll(f);
        if (!c.beyond) continue;
        EXPECT_EQ(r.code, "truncated_dll");
        EXPECT_EQ(r.message.rfind("DLL が途中で切れている（セクション「.data」の中身が、ファイルの終わりより先にある（ファイルは " +
                                      std::to_string(c.bytes.size()) + " バイト、",
                                  0),
                  0u)
            << r.message;
    }
}

TEST(PeReader, HugeDirectoryCountReadsSixteen) {
    PeImageLayout layout;
    layout.rva_count = 0xFFFFFFFFu;
    PeFacts f = read(build_pe(layout).bytes);
    EXPECT_TRUE(f.issues.empty());
    EXPECT_TRUE(f.exports.vst3_entry);
}

TEST(PeReader, CutOptionalHeaderIsNeverReadAsComplete) {
    // SizeOfOptionalHeader too small for the directory count: the tables are
    // unknown, not absent.
    auto bytes = build_pe({}).bytes;
    put16(bytes, 0x54, 0x60);
    PeFacts f = read(bytes);
    ASSERT_FALSE(f.issues.empty());
    EXPECT_EQ(f.issues[0].code, "truncated_optional_header");
    EXPECT_EQ(f.issues[0].message, "データの場所の一覧（データディレクトリ）が読めない");
    EXPECT_FALSE(f.exports.complete);
    EXPECT_FALSE(f.imports_complete);

    // Cut between the directories: exports (directory 0) were read, the
    // import directory was not.
    auto image = build_pe({});
    bytes = image.bytes;
    const std::uint16_t cut = 0x70 + 8 + 4;
    put16(bytes, 0x54, cut);
    // The section table follows the declared optional header.
    std::copy_n(image.bytes.begin() + image.section_table, 40, bytes.begin() + 0x58 + cut);
    f = read(bytes);
    EXPECT_EQ(f.issues[0].message, "データの場所の一覧が途中で切れている");
    EXPECT_TRUE(f.exports.vst3_entry);
    EXPECT_TRUE(f.exports.complete);
    EXPECT_FALSE(f.imports_complete);
    EXPECT_TRUE(f.imports.empty());

    // Magic without room for it.
    bytes = build_pe({}).bytes;
    put16(bytes, 0x54, 1);
    f = read(bytes);
    EXPECT_EQ(f.issues[0].message, "オプションのヘッダーが読めない");
    EXPECT_TRUE(f.is_pe);
    EXPECT_FALSE(f.exports.complete);
}

TEST(PeReader, ExportNameRules) {
    PeImageLayout layout;
    layout.exports = {"getpluginfactory", "main", std::string(300, 'x')};
    PeFacts f = read(build_pe(layout).bytes);
    EXPECT_FALSE(f.exports.vst3_entry);
    EXPECT_TRUE(f.exports.vst2_entry_main);
    EXPECT_TRUE(f.exports.complete);  // the long name is skipped, not counted
    EXPECT_TRUE(f.issues.empty());

    // 70000 names claimed: the count is kept, the cap applies, the list
    // runs off the end of the file.
    auto image = build_pe({});
    put32(image.bytes, image.export_directory + 0x18, 70000);
    f = read(image.bytes);
    EXPECT_EQ(f.exports.name_count, 70000u);
    EXPECT_FALSE(f.exports.complete);
    std::vector<std::string> c = codes(f);
    EXPECT_EQ(c.back(), "too_many_exports");
    EXPECT_EQ(c.front(), "bad_export_table");

    // A name address pointing nowhere.
    image = build_pe({});
    const std::uint32_t names_rva = image.bytes[image.export_directory + 0x20] |
                                    (image.bytes[image.export_directory + 0x21] << 8);
    put32(image.bytes, image.data_offset + (names_rva - 0x1000), 0x7FFFFFF0u);
    f = read(image.bytes);
    EXPECT_EQ(codes(f), std::vector<std::string>{"bad_export_name"});
    EXPECT_NE(f.issues[0].message.find("（1 個）"), std::string::npos);
    EXPECT_FALSE(f.exports.complete);
}

TEST(PeReader, ImportMergingKindsAndOrder) {
    PeImageLayout layout;
    layout.imports = {"KERNEL32.dll", "bcrypt.dll", "kernel32.dll", "ADVAPI32.dll", std::string("caf\xE9.dll")};
    layout.delay_imports = {"bcrypt.dll", "WebView2Loader.dll"};
    PeFacts f = read(build_pe(layout).bytes);
    ASSERT_EQ(f.imports.size(), 5u);
    EXPECT_EQ(f.imports[0].name, "ADVAPI32.dll");
    EXPECT_EQ(f.imports[1].name, "bcrypt.dll");
    EXPECT_FALSE(f.imports[1].delay_load);  // also a direct import
    EXPECT_EQ(f.imports[2].name, "caf?.dll");
    EXPECT_EQ(f.imports[3].name, "KERNEL32.dll");
    EXPECT_EQ(f.imports[4].name, "WebView2Loader.dll");
    EXPECT_TRUE(f.imports[4].delay_load);
    EXPECT_TRUE(f.imports_complete);
}

TEST(PeReader, ImportTableLimitsAndFaults) {
    // Exactly 2048 descriptors followed by the terminator are accepted.
    PeImageLayout layout;
    layout.imports.clear();
    for (int i = 0; i < 2048; ++i) layout.imports.push_back("d" + std::to_string(i) + ".dll");
    PeFacts f = read(build_pe(layout).bytes);
    EXPECT_TRUE(f.issues.empty());
    EXPECT_TRUE(f.imports_complete);
    EXPECT_EQ(f.imports.size(), 2048u);

    layout.imports.push_back("one-more.dll");
    f = read(build_pe(layout).bytes);
    EXPECT_EQ(codes(f), std::vector<std::string>{"too_many_imports"});
    EXPECT_EQ(f.imports.size(), 2048u);
    EXPECT_FALSE(f.imports_complete);

    PeImageLayout long_name;
    long_name.imports = {"a.dll", std::string(257, 'b'), "c.dll"};
    f = read(build_pe(long_name).bytes);
    EXPECT_EQ(codes(f), std::vector<std::string>{"bad_import_name"});
    EXPECT_EQ(f.imports.size(), 1u);

    PeImageLayout old_delay;
    old_delay.delay_imports = {"x.dll"};
    old_delay.delay_attributes = 0;
    f = read(build_pe(old_delay).bytes);
    EXPECT_EQ(codes(f), std::vector<std::string>{"old_delay_import_format"});
    EXPECT_FALSE(f.imports_complete);
}

TEST(PeReader, HybridImages) {
    PeImageLayout layout;
    layout.load_config_size = 0x140;
    layout.hybrid_metadata = 0x12345;
    EXPECT_EQ(read(build_pe(layout).bytes).architecture, Architecture::arm64ec);
    layout.load_config_size = 200;
    EXPECT_EQ(read(build_pe(layout).bytes).architecture, Architecture::x64);
    layout.load_config_size = 0x140;
    layout.machine = 0xAA64;
    EXPECT_EQ(read(build_pe(layout).bytes).architecture, Architecture::arm64x);
    layout.hybrid_metadata = 0;
    EXPECT_EQ(read(build_pe(layout).bytes).architecture, Architecture::arm64);

    PeImageLayout x86;
    x86.pe32_plus = false;
    x86.machine = 0x14C;
    x86.load_config_size = 0x140;
    x86.hybrid_metadata = 1;
    PeFacts f = read(build_pe(x86).bytes);
    EXPECT_EQ(f.architecture, Architecture::x86);
    EXPECT_FALSE(f.pe32_plus);
    EXPECT_TRUE(f.exports.vst3_entry);  // PE32 directories start at +0x60
}

TEST(PeReader, DllKinds) {
    struct Case {
        const char* name;
        DllKind kind;
    };
    const Case cases[] = {
        {"vcruntime140.dll", DllKind::vc_runtime},     {"vcruntime140d.dll", DllKind::vc_runtime_debug},
        {"msvcp140d.dll", DllKind::vc_runtime_debug},  {"mfc140u.dll", DllKind::vc_runtime},
        {"ucrtbase.dll", DllKind::windows},            {"msvcrt.dll", DllKind::windows},
        {"api-ms-win-crt-runtime-l1-1-0.dll", DllKind::windows}, {"vcruntime.dll", DllKind::other},
        {"UCRTBASED.DLL", DllKind::vc_runtime_debug},  {"Plugin.dll", DllKind::other},
    };
    for (const Case& c : cases) EXPECT_EQ(dll_kind(c.name), c.kind) << c.name;
    EXPECT_EQ(machine_name(static_cast<Architecture>(9)), "unknown");
    EXPECT_EQ(dll_kind_name(static_cast<DllKind>(7)), "other");
}

// Reads must stay inside the source whatever the bytes say.
class CheckedSource final : public ByteSource {
public:
    explicit CheckedSource(const std::vector<std::uint8_t>& b) : inner_(b), size_(b.size()) {}
    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> d) override {
        EXPECT_LE(d.size(), size_);
        EXPECT_LE(offset, size_ - std::min<std::uint64_t>(d.size(), size_));
        ++reads;
        return inner_.read_at(offset, d);
    }
    std::uint64_t reads = 0;

private:
    MemoryByteSource inner_;
    std::uint64_t size_;
};

std::vector<std::uint8_t> fuzz_seed() {
    // A real plug-in DLL when the test bundles are built, else a crafted image.
    namespace fs = std::filesystem;
    const fs::path plugin = fs::path(QUARNEL_TEST_PLUGIN_DIR) / "QuarnelGain.vst3" / "Contents" / "x86_64-win" /
                            "QuarnelGain.vst3";
    std::error_code ec;
    if (fs::is_regular_file(plugin, ec)) {
        std::ifstream in(plugin, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    PeImageLayout layout;
    layout.exports = {"GetPluginFactory", "InitDll", "ExitDll"};
    layout.imports = {"KERNEL32.dll", "USER32.dll", "VCRUNTIME140.dll"};
    layout.delay_imports = {"WebView2Loader.dll"};
    layout.load_config_size = 0x140;
    return build_pe(layout).bytes;
}

TEST(PeReader, MutatedImagesAlwaysEndWithAResult) {
    const std::vector<std::uint8_t> seed = fuzz_seed();
    ASSERT_GE(seed.size(), 0x200u);
    std::mt19937_64 random(20261215);
    // The mutations favour the headers, where the reader's decisions are.
    const std::size_t hot = std::min<std::size_t>(seed.size(), 0x1000);
    for (int round = 0; round < 400; ++round) {
        std::vector<std::uint8_t> bytes = seed;
        const int edits = 1 + static_cast<int>(random() % 16);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = (random() % 4 == 0) ? random() % bytes.size() : random() % hot;
            switch (random() % 4) {
                case 0: bytes[at] = static_cast<std::uint8_t>(random()); break;
                case 1: bytes[at] = 0xFF; break;
                case 2: bytes[at] = 0; break;
                default:
                    if (at + 4 <= bytes.size()) put32(bytes, at, static_cast<std::uint32_t>(random()));
            }
        }
        if (round % 5 == 0) bytes.resize(random() % bytes.size());
        CheckedSource source(bytes);
        const PeFacts f = read_pe(source);
        EXPECT_EQ(f.file_size, bytes.size());
        EXPECT_LE(f.imports.size(), 4096u);
        if (!f.is_pe) {
            EXPECT_FALSE(f.issues.empty()) << "round " << round;
        }
        // A bounded number of reads: the caps hold.
        EXPECT_LT(source.reads, 2'000'000u) << "round " << round;
    }
}

}  // namespace
}  // namespace quarnel::core
