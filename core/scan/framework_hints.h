#pragma once
// Guesses of how a plug-in was made (framework, language, components, copy
// protection) from byte patterns of its DLL. A hint for people only: no
// verdict rests on it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan/intake_reading.h"
#include "core/scan/pe_reader.h"

namespace quarnel::core {

struct NamespaceCount {
    std::string name;
    std::uint32_t count = 0;
};

struct DllNeedleScan {
    std::uint64_t file_size = 0;
    std::uint64_t bytes_read = 0;
    bool truncated = false;
    bool read_failed = false;
    std::uint64_t rtti_types = 0;
    std::vector<NamespaceCount> names;
    std::string juce_version;
    bool dplug = false;
    bool rust = false;
    bool webview2 = false;
};

struct FrameworkGuess {
    std::string id;
    std::string name;
    std::string kind;
    std::string version;
    std::string evidence;
    std::string confidence;
};

struct FrameworkGuesses {
    std::vector<FrameworkGuess> guesses;
    std::uint64_t file_size = 0;
    std::uint64_t bytes_read = 0;
    bool truncated = false;
    bool read_failed = false;
    std::uint64_t rtti_types = 0;
    std::vector<NamespaceCount> names;
    std::string juce_version;
    bool dplug = false;
    bool rust = false;
    bool webview2 = false;
    std::string note;
};

// The intake reads at most this much of a DLL for clues.
inline constexpr std::uint64_t kNeedleScanCap = 536870912;

DllNeedleScan scan_dll_needles(ByteSource& source, std::uint64_t cap);

// The clue scan of bytes that arrive in order (a copy being made): the same
// findings as scan_dll_needles over a file of these bytes with the same cap.
class NeedleScanner {
public:
    explicit NeedleScanner(std::uint64_t cap);
    void feed(std::span<const std::uint8_t> bytes);
    // The findings, once every byte of the file has been fed.
    DllNeedleScan finish();

private:
    void scan_front(std::size_t length);
    std::uint64_t cap_;
    DllNeedleScan scan_;
    std::vector<std::uint8_t> buffer_;
    std::size_t buffered_ = 0;
    // The file position of the buffer's first byte.
    std::uint64_t buffer_start_ = 0;
    std::uint8_t previous_byte_ = 0;
};
FrameworkGuesses guess_frameworks(const DllNeedleScan& scan, const PeFacts* facts);
std::string guess_summary(const FrameworkGuesses& guesses);
std::string namespace_evidence(std::string_view name, std::uint64_t count);
std::string framework_hint_text(const FrameworkGuesses& guesses, std::string_view text);
std::string pace_note(const FrameworkGuesses& guesses);
bool has_webview2_loader(const std::vector<PeImport>& imports);
std::string parse_juce_version(std::span<const std::uint8_t> buffer, std::size_t position);

}  // namespace quarnel::core
