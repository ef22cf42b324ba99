#pragma once
// Makes any text safe to draw and fits it into its room: invalid UTF-8,
// control characters and direction overrides are replaced, one-line places
// get a shortened copy, and wrapped places get line spans whose breaks suit
// Japanese mixed with Latin text.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::ui::widgets {

// One wrapped line: the bytes [begin, end) of the wrapped text.
struct LineSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
    // Drawn cut with "…" at the room's end: set only by a place that limits
    // its lines (the pipeline's two-line details); `wrap_lines` never sets
    // it, a wrapped text shows all of itself.
    bool clipped = false;
    bool operator==(const LineSpan&) const = default;
};

// Decodes the code point at `position` and moves past it; an invalid
// sequence gives U+FFFD and moves exactly one byte.
char32_t next_code_point(std::string_view text, std::size_t& position);
// Appends "<U+XXXX>" of the code point's low 16 bits.
void append_code_point_tag(std::string& out, char32_t code_point);

std::string printable_text(std::string_view text);
// At most `max_chars` code points of the printable text, then "…" when cut;
// line feeds become spaces.
std::string shorten_text(std::string_view text, std::size_t max_chars);
// Breaks the text into lines no wider than `width` (a first line of its own
// room when `first_width` is 0 or more), between words: Latin words at
// spaces, Japanese ones at the end of a phrase, never before a particle, a
// quoted label 「…」, a phrase in brackets （…）, words joined by ・ (NaN・inf)
// and the name of a verdict's category or a run level (落ちた・固まった,
// かんたん確認) kept whole where a line holds it. A bound run (a figure
// with its unit, a word with the count after it) wider than its line parts
// at its own seams; only a single word wider than a whole line is parted
// between its characters. Nothing is left out or cut with "…".
std::vector<LineSpan> wrap_lines(std::string_view text, float width, const std::function<float(char32_t)>& advance,
                                 float first_width = -1.0f);
// `wrap_lines` measured with the current ImGui font at its current size.
std::vector<LineSpan> wrap_current(std::string_view text, float width, float first_width = -1.0f);
// The width of the widest piece `wrap_lines` does not part where its line
// can hold it (a Latin word, a Japanese phrase, a bound run, a short quoted
// label, a short phrase in brackets, a category's or a level's name): the
// narrowest room in which the text wraps without parting any. Words joined by
// ・ are not asked room for: a list of ids parts at its dots in a narrow
// column.
float widest_word(std::string_view text, const std::function<float(char32_t)>& advance);
float widest_word_current(std::string_view text);

}  // namespace quarnel::ui::widgets
