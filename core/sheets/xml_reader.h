#pragma once
// A small pull reader for the parts of a user's workbook. Names, attribute
// values and text are views into the document, every event keeps its byte
// offsets (so the filler can splice bytes into the very same text), and the
// first thing it does not accept stops it with a message naming the offset.
// No document type declarations, no entities beyond the five predefined ones
// and character references, no namespace processing.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::core {

inline constexpr std::size_t kXmlMaxDepth = 256;

enum class XmlEventKind : std::int32_t { start_tag = 0, end_tag = 1, empty_element = 2, text = 3, skipped = 4 };

struct XmlAttribute {
    std::string_view name;
    std::string_view value;  // raw, not decoded
    std::uint64_t value_offset = 0;
};

struct XmlEvent {
    XmlEventKind kind = XmlEventKind::skipped;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::string_view name;
    std::vector<XmlAttribute> attributes;
    std::string_view text;
    bool cdata = false;
    std::uint64_t depth = 0;
};

struct XmlReader {
    explicit XmlReader(std::string_view text);
    std::string_view document;
    std::uint64_t position = 0;
    std::vector<std::string_view> open;
    bool root_seen = false;
    std::string error;
};

// True with an event; false at the normal end (error empty) or on a refusal.
bool parse_xml(XmlReader& reader, XmlEvent& event);
bool xml_fail(XmlReader& reader, std::string_view message);
bool skip_past(XmlReader& reader, XmlEvent& event, std::string_view delimiter, std::string_view label);
// Appends the decoded text; false at the first reference it does not accept.
bool decode_xml_text(std::string_view raw, std::string& out);
std::string attribute_value(const XmlEvent& event, std::string_view name);
const XmlAttribute* find_attribute(const XmlEvent& event, std::string_view name);
std::string_view local_name(std::string_view qualified);
std::string_view name_prefix(std::string_view qualified);

}  // namespace quarnel::core
