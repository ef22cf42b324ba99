#pragma once
// The GUI's three fonts, built at start-up from the font files of Windows: a
// Latin face with a Japanese face and a symbol face merged into it. Japanese
// faces come from TrueType collections, in which the wanted face is found by
// reading the collections' name tables; every face is sized by its em
// square. Also the program's light visual style, rebuilt per UI scale.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ImFont;

namespace quarnel::app {

using FontBytes = std::vector<std::uint8_t>;

struct FaceDescription {
    std::uint32_t index = 0;
    std::string family;
    std::string subfamily;
};

// A face wanted from a collection: file, family, subfamily (empty: any).
struct CollectionCandidate {
    std::string_view file;
    std::string_view family;
    std::string_view subfamily;
};

struct FontFace {
    FontBytes* bytes = nullptr;
    std::uint32_t index = 0;
};

// The fonts of one host: the atlas reads the faces from `files` without
// owning them, so they live as long as the host.
struct FontSet {
    std::vector<FontBytes> files;
    ImFont* regular = nullptr;
    ImFont* bold = nullptr;
    ImFont* mono = nullptr;
};

inline constexpr float kFontSize = 14.0f;

std::wstring windows_fonts_folder();
// Empty when the file cannot be opened or read.
FontBytes read_whole_file(const std::wstring& path);

std::vector<FaceDescription> list_font_faces(std::span<const std::uint8_t> bytes);
std::optional<std::uint32_t> find_face_index(std::span<const std::uint8_t> bytes, std::string_view family,
                                             std::string_view subfamily);
std::optional<std::uint32_t> font_face_offset(std::span<const std::uint8_t> bytes, std::uint32_t index);
std::optional<std::pair<std::uint32_t, std::uint32_t>> find_font_table(std::span<const std::uint8_t> bytes,
                                                                       std::uint32_t face_offset, std::string_view tag);
std::optional<FaceDescription> read_face_names(std::span<const std::uint8_t> bytes, std::uint32_t face_offset,
                                               std::uint32_t index);
// (ascender - descender) / unitsPerEm of the face, when plausible (0.5 to 3).
std::optional<float> em_height_ratio(std::span<const std::uint8_t> bytes, std::uint32_t index);
bool equals_ignore_case(std::string_view a, std::string_view b);
std::string utf16be_to_utf8(std::span<const std::uint8_t> bytes, std::size_t position, std::size_t length);

// Needs a current ImGui context. Loads from `folder` (the Windows fonts
// folder in the program); true when the regular font exists.
bool load_fonts(FontSet& fonts, const std::wstring& folder);
// Replaces ImGui's current style with the program's, for the UI scale.
void apply_style(float scale);

}  // namespace quarnel::app
