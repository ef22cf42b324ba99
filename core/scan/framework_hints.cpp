#include "core/scan/framework_hints.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <emmintrin.h>

#include "core/platform/text.h"

namespace quarnel::core {
namespace {

constexpr std::uint64_t kChunk = 4194304;
constexpr std::uint64_t kOverlap = 512;
constexpr std::size_t kTypeNameLookahead = 400;

const std::array<std::string_view, 7> kCountedNames = {"juce", "VSTGUI", "iplug", "gmpi",
                                                       "SynthEdit2", "pace", "QObject"};

bool matches(const std::uint8_t* at, const std::uint8_t* end, std::string_view pattern) {
    if (static_cast<std::size_t>(end - at) < pattern.size()) return false;
    return std::memcmp(at, pattern.data(), pattern.size()) == 0;
}

bool is_word_byte(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_lower_hex(std::uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void count_type_name(const std::uint8_t* start, const std::uint8_t* end, DllNeedleScan& scan) {
    const std::size_t room = std::min<std::size_t>(kTypeNameLookahead, static_cast<std::size_t>(end - start));
    std::size_t stop = room;  // position of the first "@@"
    bool found = false;
    for (std::size_t i = 0; i < room; ++i) {
        const std::uint8_t c = start[i];
        if (c < 0x21 || c > 0x7E) return;
        if (c == '@' && i + 1 < room && start[i + 1] == '@') {
            stop = i;
            found = true;
            break;
        }
    }
    if (!found || stop == 0) return;
    ++scan.rtti_types;
    std::string_view name(reinterpret_cast<const char*>(start), stop);
    const std::size_t at = name.rfind('@');
    if (at != std::string_view::npos) name = name.substr(at + 1);
    for (NamespaceCount& n : scan.names) {
        if (n.name == name) {
            ++n.count;
            break;
        }
    }
}

void scan_range(const std::uint8_t* buffer, std::size_t scan_length, std::size_t buffer_length,
                std::uint64_t chunk_start, std::uint8_t previous_byte, DllNeedleScan& scan) {
    const std::uint8_t* end = buffer + buffer_length;
    // Only five bytes can start a clue: the scan skips every other byte with
    // one table look-up.
    static const auto starts = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : std::string_view("./CJd")) t[c] = true;
        return t;
    }();
    const __m128i dot = _mm_set1_epi8('.'), slash = _mm_set1_epi8('/'), big_c = _mm_set1_epi8('C'),
                  big_j = _mm_set1_epi8('J'), small_d = _mm_set1_epi8('d');
    for (std::size_t i = 0; i < scan_length; ++i) {
        // Sixteen bytes at a time while none of them can start a clue.
        while (i + 16 <= scan_length) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + i));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, dot), _mm_cmpeq_epi8(v, slash)),
                _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, big_c), _mm_cmpeq_epi8(v, big_j)),
                             _mm_cmpeq_epi8(v, small_d)));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0) {
                i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                break;
            }
            i += 16;
        }
        while (i < scan_length && !starts[buffer[i]]) ++i;
        if (i >= scan_length) break;
        const std::uint8_t* p = buffer + i;
        switch (*p) {
            case '.':
                if (matches(p, end, ".?AV") || matches(p, end, ".?AU")) count_type_name(p + 4, end, scan);
                break;
            case '/':
                if (!scan.rust && matches(p, end, "/rustc/") && static_cast<std::size_t>(end - p) >= 7 + 40 + 1) {
                    bool hex = true;
                    for (int k = 0; k < 40 && hex; ++k) hex = is_lower_hex(p[7 + k]);
                    if (hex && (p[47] == '/' || p[47] == '\\')) scan.rust = true;
                }
                break;
            case 'C':
                if (!scan.webview2 && matches(p, end, "CreateCoreWebView2Environment")) scan.webview2 = true;
                break;
            case 'J':
                if (scan.juce_version.empty() && matches(p, end, "JUCE v"))
                    scan.juce_version = parse_juce_version(std::span<const std::uint8_t>(buffer, buffer_length), i + 6);
                break;
            case 'd':
                if (!scan.dplug && matches(p, end, "dplug.")) {
                    const bool at_file_start = chunk_start == 0 && i == 0;
                    const std::uint8_t before = i > 0 ? buffer[i - 1] : previous_byte;
                    if (at_file_start || !is_word_byte(before)) scan.dplug = true;
                }
                break;
            default: break;
        }
    }
}

const FrameworkGuess* find_guess(const FrameworkGuesses& guesses, std::string_view id) {
    for (const FrameworkGuess& g : guesses.guesses)
        if (g.id == id) return &g;
    return nullptr;
}

std::string guess_label(const FrameworkGuess& g) {
    std::string label = g.name;
    if (!g.version.empty()) label += " " + g.version;
    if (g.confidence == "low") label += "（弱い手がかり）";
    return label;
}

}  // namespace

std::string parse_juce_version(std::span<const std::uint8_t> buffer, std::size_t position) {
    std::string out;
    std::size_t at = position;
    for (int group = 0; group < 3; ++group) {
        std::size_t digits = 0;
        while (digits < 4 && at < buffer.size() && buffer[at] >= '0' && buffer[at] <= '9') {
            out.push_back(static_cast<char>(buffer[at]));
            ++at;
            ++digits;
        }
        if (digits == 0 || digits == 4) return {};
        if (group < 2) {
            if (at >= buffer.size() || buffer[at] != '.') return {};
            out.push_back('.');
            ++at;
        }
    }
    return out;
}

DllNeedleScan scan_dll_needles(ByteSource& source, std::uint64_t cap) {
    DllNeedleScan scan;
    for (std::string_view n : kCountedNames) scan.names.push_back({std::string(n), 0});
    scan.file_size = source.size();
    const std::uint64_t limit = std::min(cap, scan.file_size);
    scan.truncated = scan.file_size > limit;
    std::vector<std::uint8_t> buffer;
    std::uint8_t previous_byte = 0;
    for (std::uint64_t pos = 0; pos < limit;) {
        const std::uint64_t chunk_end = std::min(pos + kChunk, limit);
        const std::uint64_t read_end = std::min(chunk_end + kOverlap, limit);
        buffer.resize(static_cast<std::size_t>(read_end - pos));
        if (!source.read_at(pos, std::span<std::uint8_t>(buffer.data(), buffer.size()))) {
            scan.read_failed = true;
            break;
        }
        const std::size_t scan_length = static_cast<std::size_t>(chunk_end - pos);
        scan_range(buffer.data(), scan_length, buffer.size(), pos, previous_byte, scan);
        previous_byte = buffer[scan_length - 1];
        scan.bytes_read = chunk_end;
        pos = chunk_end;
    }
    return scan;
}

NeedleScanner::NeedleScanner(std::uint64_t cap) : cap_(cap), buffer_(kChunk + kOverlap) {
    for (std::string_view n : kCountedNames) scan_.names.push_back({std::string(n), 0});
}

// Scans the buffer's first `length` bytes, with what follows them in the
// buffer as their look-ahead, and drops them.
void NeedleScanner::scan_front(std::size_t length) {
    scan_range(buffer_.data(), length, buffered_, buffer_start_, previous_byte_, scan_);
    previous_byte_ = buffer_[length - 1];
    scan_.bytes_read = buffer_start_ + length;
    std::memmove(buffer_.data(), buffer_.data() + length, buffered_ - length);
    buffered_ -= length;
    buffer_start_ += length;
}

void NeedleScanner::feed(std::span<const std::uint8_t> bytes) {
    scan_.file_size += bytes.size();
    // A chunk is scanned once its look-ahead has arrived, as scan_dll_needles
    // reads it.
    while (!bytes.empty() && buffer_start_ + buffered_ < cap_) {
        const std::uint64_t room_in_cap = cap_ - (buffer_start_ + buffered_);
        const std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>({bytes.size(), buffer_.size() - buffered_, room_in_cap}));
        std::memcpy(buffer_.data() + buffered_, bytes.data(), take);
        buffered_ += take;
        bytes = bytes.subspan(take);
        if (buffered_ == buffer_.size()) scan_front(kChunk);
    }
}

DllNeedleScan NeedleScanner::finish() {
    while (buffered_ > 0) scan_front(std::min<std::size_t>(buffered_, kChunk));
    scan_.truncated = scan_.file_size > cap_;
    return std::move(scan_);
}

std::string namespace_evidence(std::string_view name, std::uint64_t count) {
    return "RTTI の名前空間 " + std::string(name) + " が " + std::to_string(count) + " 件";
}

bool has_webview2_loader(const std::vector<PeImport>& imports) {
    for (const PeImport& i : imports)
        if (to_lower_ascii(i.name) == "webview2loader.dll") return true;
    return false;
}

FrameworkGuesses guess_frameworks(const DllNeedleScan& scan, const PeFacts* facts) {
    FrameworkGuesses g;
    g.file_size = scan.file_size;
    g.bytes_read = scan.bytes_read;
    g.truncated = scan.truncated;
    g.read_failed = scan.read_failed;
    g.rtti_types = scan.rtti_types;
    g.names = scan.names;
    g.juce_version = scan.juce_version;
    g.dplug = scan.dplug;
    g.rust = scan.rust;
    g.webview2 = scan.webview2;
    auto count = [&](std::string_view name) -> std::uint64_t {
        for (const NamespaceCount& n : scan.names)
            if (n.name == name) return n.count;
        return 0;
    };
    const std::uint64_t juce = count("juce");
    const std::string& version = scan.juce_version;
    if (juce >= 20) {
        std::string evidence = namespace_evidence("juce", juce);
        if (!version.empty()) evidence += "・文字列「JUCE v" + version + "」";
        g.guesses.push_back({"juce", "JUCE", "framework", version, evidence, "high"});
    } else if (!version.empty()) {
        g.guesses.push_back({"juce", "JUCE", "framework", version,
                             "文字列「JUCE v" + version + "」だけ（" + namespace_evidence("juce", juce) +
                                 "。中が暗号化などで読めない DLL がこうなる）",
                             "low"});
    }
    if (count("VSTGUI") >= 20)
        g.guesses.push_back({"vstgui", "VSTGUI", "framework", "", namespace_evidence("VSTGUI", count("VSTGUI")), "high"});
    if (count("iplug") >= 5)
        g.guesses.push_back({"iplug2", "iPlug2", "framework", "", namespace_evidence("iplug", count("iplug")), "high"});
    const std::uint64_t synthedit = count("gmpi") + count("SynthEdit2");
    if (synthedit >= 5)
        g.guesses.push_back({"synthedit", "SynthEdit", "framework", "",
                             "RTTI の名前空間 gmpi・SynthEdit2 が " + std::to_string(synthedit) + " 件", "high"});
    if (scan.dplug)
        g.guesses.push_back({"dplug", "Dplug", "framework", "", "文字列「dplug.…」（D 言語のモジュール名）", "high"});
    if (scan.rust)
        g.guesses.push_back({"rust", "Rust", "language", "", "Rust の標準ライブラリのパス（/rustc/…/）", "high"});
    const bool loader = facts != nullptr && has_webview2_loader(facts->imports);
    if (loader || scan.webview2) {
        std::string evidence;
        if (loader) evidence = "依存の表に WebView2Loader.dll";
        if (scan.webview2) {
            if (!evidence.empty()) evidence += "・";
            evidence += "WebView2 の環境を作る関数の名前";
        }
        g.guesses.push_back({"webview2", "WebView2 の画面", "component", "", evidence, "high"});
    }
    if (count("QObject") >= 1)
        g.guesses.push_back({"qt", "Qt", "component", "",
                             "RTTI の型名 QObject が " + std::to_string(count("QObject")) + " 件", "high"});
    if (count("pace") >= 5)
        g.guesses.push_back({"pace", "コピー防止（PACE／iLok）", "component", "",
                             namespace_evidence("pace", count("pace")), "high"});
    std::vector<std::string> notes;
    if (scan.rtti_types == 0)
        notes.push_back("RTTI の型名がない（C++ 以外で書かれたか、型の情報を外してビルドしたもの）ので、手がかりが少ない");
    if (scan.truncated)
        notes.push_back("DLL が大きいので、先頭の " + std::to_string(scan.bytes_read / 1048576) + " MB だけで推定した");
    if (scan.read_failed) notes.push_back("DLL を途中までしか読めなかった（読めた分だけで推定した）");
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) g.note += "。";
        g.note += notes[i];
    }
    return g;
}

std::string guess_summary(const FrameworkGuesses& guesses) {
    if (guesses.guesses.empty()) return "不明";
    std::string out;
    for (std::size_t i = 0; i < guesses.guesses.size(); ++i) {
        if (i > 0) out += "・";
        out += guess_label(guesses.guesses[i]);
    }
    return out;
}

std::string framework_hint_text(const FrameworkGuesses& guesses, std::string_view text) {
    const FrameworkGuess* juce = find_guess(guesses, "juce");
    if (juce == nullptr || text.find("JUCE") == std::string_view::npos) return {};
    return "（作りの推定: " + guess_label(*juce) + "。参考）";
}

std::string pace_note(const FrameworkGuesses& guesses) {
    if (find_guess(guesses, "pace") == nullptr) return {};
    return "。作りの推定に、コピー防止（PACE／iLok）の手がかりがある。コピー防止は、ライセンスを閉じ込めの外（ProgramData など）に取りに行くことがあり、そのときは閉じ込めの中では読み込めない（参考。推定は DLL のバイト列からで、確かではない）";
}

}  // namespace quarnel::core
