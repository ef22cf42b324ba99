#include "core/words/snapshot_values.h"

#include "core/json/json.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core {
namespace {

constexpr const char* kTooLarge = "values.json が大きすぎる";
constexpr const char* kUnreadable = "values.json を読めない: ";
constexpr const char* kWrongSchema = "values.json の形の名前が quarnel.snapshot/1 ではない";
constexpr const char* kWrongClass = "values.json のクラス ID が、ファイルの名前と違う";
constexpr const char* kWrongTop = "values.json の seed・truncated・parameters の型か数が違う";
constexpr const char* kEntryOpen = "values.json の parameters[";
constexpr const char* kEntryClose = "] の形が違う";
constexpr const char* kMeaningClose = "].meaning の形が違う";

// A writer nests three levels; anything far deeper is not a snapshot.
constexpr int kMaxDepth = 64;

std::optional<std::string> text_within(const json::Json& object, std::string_view key, std::size_t limit) {
    auto s = json::get_string(object, key);
    if (!s || s->size() > limit) return std::nullopt;
    return s;
}

std::optional<std::int64_t> int_within(const json::Json& object, std::string_view key, std::int64_t low,
                                       std::int64_t high) {
    auto v = json::get_int64(object, key);
    if (!v || *v < low || *v > high) return std::nullopt;
    return v;
}

// Lengths were checked first, so cutting changes nothing; what it does is turn
// bytes that are not UTF-8 into "?", and control bytes likewise.
std::string stored_text(std::string_view text, std::size_t limit) {
    std::string s = core::truncate_utf8(text, limit);
    for (char& c : s) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) c = '?';
    }
    return s;
}

}  // namespace

bool is_valid_input_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name.front() == '.' || name.find("..") != std::string_view::npos)
        return false;
    for (char c : name) {
        const bool ok = c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                        (c >= 'a' && c <= 'z');
        if (!ok) return false;
    }
    return true;
}

bool read_snapshot_values(std::string_view document, std::string_view class_id, StateSnapshot& snapshot,
                          std::string& error) {
    snapshot.parameters.clear();
    if (document.size() > kSnapshotDocumentLimit) {
        error = kTooLarge;
        return false;
    }
    json::ParseError parse_error;
    json::ParseOptions options;
    options.max_depth = kMaxDepth;
    const auto root = json::parse(document, &parse_error, options);
    if (!root) {
        error = std::string(kUnreadable) + parse_error.message;
        return false;
    }
    if (!root->is_object() || json::get_string(*root, "schema") != std::optional<std::string>("quarnel.snapshot/1")) {
        error = kWrongSchema;
        return false;
    }
    const auto cls = json::get_string(*root, "class");
    if (!cls || *cls != class_id) {
        error = kWrongClass;
        return false;
    }
    const auto seed = json::get_int64(*root, "seed");
    const auto truncated = json::get_bool(*root, "truncated");
    const json::Json* parameters = json::find(*root, "parameters");
    if (!seed || !truncated || parameters == nullptr || !parameters->is_array() ||
        parameters->size() > kSnapshotParameterLimit) {
        error = kWrongTop;
        return false;
    }
    snapshot.seed = *seed;
    snapshot.truncated = *truncated;
    for (std::size_t i = 0; i < parameters->size(); ++i) {
        const json::Json& entry = (*parameters)[i];
        const std::string index = std::to_string(i);
        if (!entry.is_object()) {
            error = kEntryOpen + index + kEntryClose;
            return false;
        }
        const auto id = int_within(entry, "id", 0, 4294967295LL);
        const auto title = text_within(entry, "title", 512);
        const auto steps = json::get_int64(entry, "steps");
        const auto default_n9 = int_within(entry, "default_n9", -1, 1000000000);
        const auto value_n9 = int_within(entry, "value_n9", -1, 1000000000);
        const auto text = text_within(entry, "text", 128);
        const json::Json* meaning = json::find(entry, "meaning");
        if (!id || !title || !steps || !default_n9 || !value_n9 || !text || meaning == nullptr ||
            !meaning->is_array() || meaning->size() != 5) {
            error = kEntryOpen + index + kEntryClose;
            return false;
        }
        SnapshotParameter p;
        for (const json::Json& m : *meaning) {
            if (!m.is_string() || m.get_ref<const std::string&>().size() > 128) {
                error = kEntryOpen + index + kMeaningClose;
                return false;
            }
            p.meaning.push_back(stored_text(m.get_ref<const std::string&>(), 128));
        }
        p.id = static_cast<std::uint32_t>(*id);
        p.title = stored_text(*title, 512);
        p.steps = *steps;
        p.default_n9 = *default_n9;
        p.value_n9 = *value_n9;
        p.text = stored_text(*text, 128);
        snapshot.parameters.push_back(std::move(p));
    }
    snapshot.document = std::string(document);
    return true;
}

}  // namespace quarnel::core
