#include "core/scan/framework_hints.h"

#include <gtest/gtest.h>

#include "core/scan/static_sections.h"

namespace quarnel::core {
namespace {

DllNeedleScan scan_text(const std::string& text, std::uint64_t cap = kNeedleScanCap) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    MemoryByteSource source(bytes);
    return scan_dll_needles(source, cap);
}

std::uint32_t count_of(const DllNeedleScan& s, const std::string& name) {
    for (const auto& n : s.names)
        if (n.name == name) return n.count;
    return 0;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(FrameworkHints, EmptyDll) {
    const DllNeedleScan s = scan_text("");
    EXPECT_EQ(s.bytes_read, 0u);
    EXPECT_EQ(s.names.size(), 7u);
    const FrameworkGuesses g = guess_frameworks(s, nullptr);
    EXPECT_TRUE(g.guesses.empty());
    EXPECT_EQ(guess_summary(g), "不明");
    EXPECT_EQ(g.note, "RTTI の型名がない（C++ 以外で書かれたか、型の情報を外してビルドしたもの）ので、手がかりが少ない");
    EXPECT_EQ(frameworks_text(g), "作り（推定）: 不明（参考。判定には使わない）\n  ※ " + g.note + "\n");
}

TEST(FrameworkHints, TypeNamesAndVersions) {
    DllNeedleScan s = scan_text(repeat(".?AVProcessor@juce@@", 19) + ".?AUDetail@detail@juce@@" +
                                ".?AVQObject@@" + repeat(".?AVLicence@pace@@", 4) + ".?AVbad name@@");
    EXPECT_EQ(count_of(s, "juce"), 20u);
    EXPECT_EQ(count_of(s, "QObject"), 1u);
    EXPECT_EQ(count_of(s, "pace"), 4u);
    EXPECT_EQ(s.rtti_types, 25u);
    FrameworkGuesses g = guess_frameworks(s, nullptr);
    EXPECT_EQ(guess_summary(g), "JUCE・Qt");
    EXPECT_EQ(pace_note(g), "");

    s = scan_text(repeat(".?AVA@juce@@", 19) + "JUCE v7.0.5");
    g = guess_frameworks(s, nullptr);
    ASSERT_EQ(g.guesses.size(), 1u);
    EXPECT_EQ(g.guesses[0].confidence, "low");
    EXPECT_EQ(guess_summary(g), "JUCE 7.0.5（弱い手がかり）");
    EXPECT_EQ(framework_hint_text(g, "no mention"), "");
    EXPECT_EQ(framework_hint_text(g, "JUCE said"), "（作りの推定: JUCE 7.0.5（弱い手がかり）。参考）");

    EXPECT_EQ(scan_text("JUCE v7.0.12345").juce_version, "");
    EXPECT_EQ(scan_text("JUCE v8.0").juce_version, "");
    EXPECT_EQ(scan_text("JUCE v8.0 JUCE v8.1.2").juce_version, "8.1.2");
    EXPECT_EQ(scan_text(repeat(".?AVL@pace@@", 5)).names[5].count, 5u);
    EXPECT_NE(pace_note(guess_frameworks(scan_text(repeat(".?AVL@pace@@", 5)), nullptr)), "");
}

TEST(FrameworkHints, ByteClues) {
    const std::string hex40(40, 'a');
    EXPECT_TRUE(scan_text("x/rustc/" + hex40 + "/library").rust);
    EXPECT_FALSE(scan_text("x/rustc/" + std::string(39, 'a') + "/library").rust);
    EXPECT_FALSE(scan_text("x/rustc/" + std::string(40, 'A') + "/library").rust);
    EXPECT_TRUE(scan_text("dplug.core").dplug);
    EXPECT_TRUE(scan_text(" dplug.core").dplug);
    EXPECT_FALSE(scan_text("xdplug.core").dplug);
    EXPECT_TRUE(scan_text("CreateCoreWebView2Environment").webview2);

    PeFacts facts;
    facts.imports.push_back({"WebView2Loader.dll", DllKind::other, true});
    const FrameworkGuesses g = guess_frameworks(scan_text(""), &facts);
    ASSERT_EQ(g.guesses.size(), 1u);
    EXPECT_EQ(g.guesses[0].evidence, "依存の表に WebView2Loader.dll");
}

// A source that serves a large file of zeros with clues at chosen offsets.
class SparseSource final : public ByteSource {
public:
    SparseSource(std::uint64_t size) : size_(size) {}
    void put(std::uint64_t at, const std::string& text) { patches_.push_back({at, text}); }
    std::uint64_t size() const override { return size_; }
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> d) override {
        if (d.size() > size_ || offset > size_ - d.size()) return false;
        std::fill(d.begin(), d.end(), 0);
        for (const auto& [at, text] : patches_)
            for (std::size_t i = 0; i < text.size(); ++i)
                if (at + i >= offset && at + i < offset + d.size()) d[at + i - offset] = text[i];
        return true;
    }

private:
    std::uint64_t size_;
    std::vector<std::pair<std::uint64_t, std::string>> patches_;
};

TEST(FrameworkHints, ChunkEdgesAndCap) {
    const std::uint64_t chunk = 4194304;
    SparseSource source(chunk * 2 + 100);
    // Starts 100 bytes before the chunk's end and ends in the overlap: counted once.
    source.put(chunk - 100, ".?AV" + std::string(120, 'E') + "@juce@@");
    source.put(chunk + 299, "x");
    source.put(chunk + 300, "dplug.core");
    DllNeedleScan s = scan_dll_needles(source, kNeedleScanCap);
    EXPECT_EQ(count_of(s, "juce"), 1u);
    EXPECT_FALSE(s.dplug);
    EXPECT_EQ(s.bytes_read, chunk * 2 + 100);

    // The byte before "dplug." is the last byte of the previous chunk.
    SparseSource edge(chunk * 2);
    edge.put(chunk - 1, "xdplug.core");
    EXPECT_FALSE(scan_dll_needles(edge, kNeedleScanCap).dplug);
    SparseSource edge2(chunk * 2);
    edge2.put(chunk - 1, " dplug.core");
    EXPECT_TRUE(scan_dll_needles(edge2, kNeedleScanCap).dplug);

    SparseSource big(chunk * 3);
    s = scan_dll_needles(big, chunk * 2);
    EXPECT_TRUE(s.truncated);
    EXPECT_EQ(s.bytes_read, chunk * 2);
    const FrameworkGuesses g = guess_frameworks(s, nullptr);
    EXPECT_TRUE(g.note.ends_with("。DLL が大きいので、先頭の 8 MB だけで推定した")) << g.note;
}

// Feeding the bytes in order, in pieces of any size, finds what reading the
// file finds: chunk edges, the look-ahead across them and the cap included.
TEST(FrameworkHints, ScannerFedInPiecesFindsWhatTheFileScanFinds) {
    const std::uint64_t chunk = 4194304;
    SparseSource edges(chunk * 2 + 100);
    edges.put(0, "dplug.core");
    edges.put(chunk - 100, ".?AV" + std::string(120, 'E') + "@juce@@");
    edges.put(chunk + 4000, "/rustc/" + std::string(40, 'a') + "/x");
    edges.put(chunk * 2 - 4, " JUCE v7.0.5");
    edges.put(chunk * 2 + 60, "CreateCoreWebView2Environment");
    SparseSource word_before(chunk * 2);
    word_before.put(chunk - 1, "xdplug.core");
    SparseSource clue_in_last_overlap(chunk + 300);
    clue_in_last_overlap.put(chunk - 4, ".?AVA@iplug@@");
    struct Case {
        const char* name;
        SparseSource* source;
        std::uint64_t cap;
    };
    const Case cases[] = {
        {"edges", &edges, kNeedleScanCap},
        {"edges, cap inside the second chunk", &edges, chunk + 1000},
        {"edges, cap at a chunk end", &edges, chunk},
        {"word before", &word_before, kNeedleScanCap},
        {"clue in the last look-ahead", &clue_in_last_overlap, kNeedleScanCap},
    };
    const std::size_t pieces[] = {1048576, 1000, chunk + 512, 1};
    for (const Case& c : cases) {
        const DllNeedleScan expected = scan_dll_needles(*c.source, c.cap);
        for (std::size_t piece : pieces) {
            if (piece == 1 && c.source != &clue_in_last_overlap) continue;  // byte by byte only where it is quick
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            NeedleScanner scanner(c.cap);
            std::vector<std::uint8_t> buffer;
            for (std::uint64_t at = 0; at < c.source->size(); at += piece) {
                buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece, c.source->size() - at)));
                ASSERT_TRUE(c.source->read_at(at, buffer));
                scanner.feed(buffer);
            }
            const DllNeedleScan got = scanner.finish();
            EXPECT_EQ(got.file_size, expected.file_size);
            EXPECT_EQ(got.bytes_read, expected.bytes_read);
            EXPECT_EQ(got.truncated, expected.truncated);
            EXPECT_FALSE(got.read_failed);
            EXPECT_EQ(got.rtti_types, expected.rtti_types);
            for (std::size_t i = 0; i < expected.names.size(); ++i)
                EXPECT_EQ(count_of(got, expected.names[i].name), expected.names[i].count) << expected.names[i].name;
            EXPECT_EQ(got.juce_version, expected.juce_version);
            EXPECT_EQ(got.dplug, expected.dplug);
            EXPECT_EQ(got.rust, expected.rust);
            EXPECT_EQ(got.webview2, expected.webview2);
        }
    }
    // The fixtures hold what they should, so the comparison says something.
    const DllNeedleScan e = scan_dll_needles(edges, kNeedleScanCap);
    EXPECT_TRUE(e.dplug && e.rust && e.webview2);
    EXPECT_EQ(e.juce_version, "7.0.5");
    EXPECT_EQ(count_of(e, "juce"), 1u);
    EXPECT_EQ(count_of(scan_dll_needles(clue_in_last_overlap, kNeedleScanCap), "iplug"), 1u);
}

}  // namespace
}  // namespace quarnel::core
