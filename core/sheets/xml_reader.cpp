#include "core/sheets/xml_reader.h"

#include <unordered_set>

#include "core/platform/text.h"
#include "core/protocol/crash_record.h"

namespace quarnel::core {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool ends_name(char c) {
    return is_space(c) || c == '"' || c == '\'' || c == '/' || c == '<' || c == '=' || c == '>';
}

std::uint64_t name_end(std::string_view d, std::uint64_t at) {
    while (at < d.size() && !ends_name(d[at])) ++at;
    return at;
}

std::uint64_t skip_spaces(std::string_view d, std::uint64_t at) {
    while (at < d.size() && is_space(d[at])) ++at;
    return at;
}

// Tags with a few attributes compare names directly; a tag with many keeps a
// set, so a hostile tag with a huge number of attributes costs linear time.
constexpr std::size_t kLinearAttributeCheck = 16;

bool tag_fail(XmlReader& r, std::string_view name, std::string_view closing) {
    std::string text = "タグ「";
    text += name;
    text += closing;
    return xml_fail(r, text);
}

bool read_tag(XmlReader& r, XmlEvent& ev) {
    const std::string_view d = r.document;
    const std::uint64_t name_start = r.position + 1;
    const std::uint64_t name_stop = name_end(d, name_start);
    const std::string_view name = d.substr(name_start, name_stop - name_start);
    if (name.empty()) return xml_fail(r, "タグの名前がない");
    if (r.open.empty() && r.root_seen) return xml_fail(r, "いちばん外の要素が 2 つある");
    std::uint64_t at = name_stop;
    std::unordered_set<std::string_view> names;
    while (true) {
        const std::uint64_t before = at;
        at = skip_spaces(d, at);
        if (at >= d.size()) return tag_fail(r, name, "」が閉じていない");
        const bool empty = d[at] == '/' && at + 1 < d.size() && d[at + 1] == '>';
        if (d[at] == '>' || empty) {
            if (!empty && r.open.size() >= kXmlMaxDepth) return xml_fail(r, "要素の入れ子が深すぎる");
            ev.name = name;
            ev.end = at + (empty ? 2 : 1);
            r.position = ev.end;
            r.root_seen = true;
            if (empty) {
                ev.kind = XmlEventKind::empty_element;
                ev.depth = r.open.size() + 1;
            } else {
                r.open.push_back(name);
                ev.kind = XmlEventKind::start_tag;
                ev.depth = r.open.size();
            }
            return true;
        }
        if (at == before) return tag_fail(r, name, "」の属性の前に空白がない");
        const std::uint64_t attr_start = at;
        const std::uint64_t attr_stop = name_end(d, at);
        const std::string_view attr = d.substr(attr_start, attr_stop - attr_start);
        at = skip_spaces(d, attr_stop);
        if (attr.empty() || at >= d.size() || d[at] != '=') return tag_fail(r, name, "」の属性が崩れている");
        at = skip_spaces(d, at + 1);
        if (at >= d.size() || (d[at] != '"' && d[at] != '\'')) return tag_fail(r, name, "」の属性の値に、引用符がない");
        const char quote = d[at];
        const std::uint64_t value_start = at + 1;
        const std::size_t close = d.find(quote, value_start);
        if (close == std::string_view::npos) return tag_fail(r, name, "」の属性の値が閉じていない");
        const std::string_view value = d.substr(value_start, close - value_start);
        if (value.find('<') != std::string_view::npos) return tag_fail(r, name, "」の属性の値に < がある");
        bool repeated = false;
        if (ev.attributes.size() < kLinearAttributeCheck) {
            for (const XmlAttribute& a : ev.attributes) repeated = repeated || a.name == attr;
        } else {
            if (names.empty())
                for (const XmlAttribute& a : ev.attributes) names.insert(a.name);
            repeated = !names.insert(attr).second;
        }
        if (repeated) return tag_fail(r, name, "」に、同じ属性が 2 つある");
        ev.attributes.push_back(XmlAttribute{attr, value, value_start});
        at = close + 1;
    }
}

// XML text is UTF-8 without control characters other than tab, line feed
// and carriage return; a NUL or a broken sequence anywhere is a damaged part.
bool check_characters(XmlReader& r, std::uint64_t from, std::uint64_t to) {
    const std::string_view d = r.document;
    for (std::uint64_t at = from; at < to;) {
        const unsigned char c = static_cast<unsigned char>(d[at]);
        if (c >= 0x20 && c < 0x80) {
            ++at;
            continue;
        }
        const char* problem = nullptr;
        if (c < 0x20) {
            if (c == '\t' || c == '\n' || c == '\r') {
                ++at;
                continue;
            }
            problem = "XML に使えない制御文字（NUL など）がある";
        } else if (const std::size_t length = utf8_sequence_length(d, at); length != 0) {
            at += length;
            continue;
        } else {
            problem = "UTF-8 として正しくないバイトがある";
        }
        r.position = at;
        return xml_fail(r, problem);
    }
    return true;
}

bool read_event(XmlReader& r, XmlEvent& ev);

}  // namespace

XmlReader::XmlReader(std::string_view text) : document(text) {
    if (text.size() > 2 && text.substr(0, 3) == "\xEF\xBB\xBF") position = 3;
}

bool xml_fail(XmlReader& reader, std::string_view message) {
    std::string text(message);
    text += "（";
    text += std::to_string(reader.position);
    text += " バイトめのあたり）";
    reader.error = std::move(text);
    return false;
}

bool skip_past(XmlReader& reader, XmlEvent& event, std::string_view delimiter, std::string_view label) {
    const std::size_t at = reader.document.find(delimiter, reader.position);
    if (at == std::string_view::npos) {
        std::string text(label);
        text += "が閉じていない";
        return xml_fail(reader, text);
    }
    reader.position = at + delimiter.size();
    event.end = reader.position;
    return true;
}

bool parse_xml(XmlReader& r, XmlEvent& ev) {
    if (!read_event(r, ev)) return false;
    return check_characters(r, ev.start, ev.end);
}

namespace {

bool read_event(XmlReader& r, XmlEvent& ev) {
    if (!r.error.empty()) return false;
    ev.attributes.clear();
    ev.text = {};
    ev.name = {};
    ev.cdata = false;
    ev.depth = r.open.size();
    const std::string_view d = r.document;
    if (r.position >= d.size()) {
        if (!r.open.empty()) {
            std::string text = "XML が途中で終わっている（「";
            text += r.open.back();
            text += "」が閉じていない）";
            return xml_fail(r, text);
        }
        if (r.root_seen) return false;
        return xml_fail(r, "XML に要素がない");
    }
    ev.start = r.position;
    const std::string_view rest = d.substr(r.position);
    if (rest[0] != '<') {
        std::size_t stop = rest.find('<');
        if (stop == std::string_view::npos) stop = rest.size();
        const std::string_view run = rest.substr(0, stop);
        if (r.open.empty())
            for (const char c : run)
                if (!is_space(c)) return xml_fail(r, "いちばん外の要素の外に、文字がある");
        ev.kind = XmlEventKind::text;
        ev.text = run;
        r.position += stop;
        ev.end = r.position;
        return true;
    }
    if (rest.starts_with("<?")) {
        ev.kind = XmlEventKind::skipped;
        return skip_past(r, ev, "?>", "処理命令");
    }
    if (rest.starts_with("<!--")) {
        ev.kind = XmlEventKind::skipped;
        return skip_past(r, ev, "-->", "注釈");
    }
    if (rest.starts_with("<![CDATA[")) {
        if (r.open.empty()) return xml_fail(r, "いちばん外の要素の外に、CDATA がある");
        const std::uint64_t body = r.position + 9;
        if (!skip_past(r, ev, "]]>", "CDATA")) return false;
        ev.kind = XmlEventKind::text;
        ev.cdata = true;
        ev.text = d.substr(body, r.position - 3 - body);
        return true;
    }
    if (rest.starts_with("<!")) return xml_fail(r, "文書型宣言（<!DOCTYPE）などは読まない");
    if (rest.starts_with("</")) {
        const std::uint64_t name_start = r.position + 2;
        const std::uint64_t name_stop = name_end(d, name_start);
        const std::string_view name = d.substr(name_start, name_stop - name_start);
        const std::uint64_t after = skip_spaces(d, name_stop);
        if (name.empty() || after >= d.size() || d[after] != '>') return xml_fail(r, "終わりのタグが崩れている");
        if (r.open.empty() || r.open.back() != name) {
            std::string text = "終わりのタグ「";
            text += name;
            text += "」が、開始のタグと合わない";
            return xml_fail(r, text);
        }
        ev.kind = XmlEventKind::end_tag;
        ev.name = name;
        ev.depth = r.open.size();
        r.open.pop_back();
        r.position = after + 1;
        ev.end = r.position;
        return true;
    }
    return read_tag(r, ev);
}

}  // namespace

bool decode_xml_text(std::string_view raw, std::string& out) {
    std::size_t at = 0;
    while (true) {
        const std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(at));
            return true;
        }
        out.append(raw.substr(at, amp - at));
        const std::size_t semi = raw.find(';', amp + 1);
        if (semi == std::string_view::npos || semi - amp > 12) return false;
        const std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
        if (ref == "lt") out.push_back('<');
        else if (ref == "gt") out.push_back('>');
        else if (ref == "amp") out.push_back('&');
        else if (ref == "quot") out.push_back('"');
        else if (ref == "apos") out.push_back('\'');
        else {
            if (ref.size() < 2 || ref[0] != '#') return false;
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            if (digits.empty()) return false;
            std::uint32_t value = 0;
            for (const char c : digits) {
                std::uint32_t digit = 0;
                if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
                else if (hex && c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
                else return false;
                value = value * (hex ? 16 : 10) + digit;
                if (value > 0x10FFFF) return false;
            }
            if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
            core::append_utf8(out, value);
        }
        at = semi + 1;
    }
}

const XmlAttribute* find_attribute(const XmlEvent& event, std::string_view name) {
    for (const XmlAttribute& a : event.attributes)
        if (a.name == name) return &a;
    return nullptr;
}

std::string attribute_value(const XmlEvent& event, std::string_view name) {
    const XmlAttribute* a = find_attribute(event, name);
    std::string out;
    if (a == nullptr || !decode_xml_text(a->value, out)) return {};
    return out;
}

std::string_view local_name(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string_view name_prefix(std::string_view qualified) {
    const std::size_t colon = qualified.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

}  // namespace quarnel::core
