#pragma once
// Text rules every export shares: the Japanese verdict words and their
// severity, the XML and HTML escapes over a strict UTF-8 walk, and a test
// group's label.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

// "合格", "不合格", "警告", "未実施", "落ちた・固まった"; "参考" for "reference" and
// any other text.
std::string_view verdict_text(std::string_view verdict);

// For the HTML report: controls (CR, C1, bidirectional), noncharacters
// (U+FDD0..U+FDEF and U+xFFFE/U+xFFFF of every plane, which an HTML5 parser
// reports as errors) and broken UTF-8 become U+FFFD; " & ' < > are written as
// references.
std::string escape_xml_text(std::string_view text);
// For XML files: C0 controls but TAB, LF and CR become U+FFFD; CR is always
// "&#13;", TAB and LF become references only with `escape_whitespace`.
std::string escape_xml_attribute(std::string_view text, bool escape_whitespace);
// The same, appended to `out`.
void append_xml_attribute(std::string& out, std::string_view text, bool escape_whitespace);

// One path to hide behind a placeholder in what a report shows.
struct PathMask {
    std::string path;
    std::string placeholder;
};

// Hides the table's paths (longest first, so a sub-folder keeps its own
// placeholder), the user folders they lie in ("<利用者のフォルダー>") and every
// other user's name behind ":\users\" ("<利用者>"). ASCII case and slash
// against backslash do not matter; a path never matches the front of a
// longer name.
std::string redact_user_paths(std::string_view text, const std::vector<PathMask>& table);
// Replaces each mention of `normal_path` (already in normal form: backslashes,
// ASCII lower case) not followed by a name byte.
std::string replace_path_mentions(std::string_view text, std::string_view normal_path, std::string_view placeholder);

// "G01 " and the group's name for a group code; any other text unchanged.
std::string group_display_name(std::string_view code);

}  // namespace quarnel::core
