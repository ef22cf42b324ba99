#include "core/catalogue/profile.h"

#include <limits>

#include "core/catalogue/catalogue.h"
#include "core/catalogue/plugin_kind.h"
#include "core/catalogue/strictness.h"
#include "core/platform/text.h"
#include "core/protocol/framing.h"

namespace quarnel::core {
namespace {

constexpr std::string_view kSchema = "quarnel.profile/1";
constexpr std::size_t kNameMaxBytes = 64;
constexpr std::size_t kTitleMaxBytes = 128;
constexpr std::size_t kSkipMaxElements = 256;
constexpr std::int64_t kSeedLargest = 9007199254740992;  // 2^53
// Deeper documents are refused before the recursive parser sees them.
constexpr int kMaxDepth = 64;

constexpr std::string_view kTooLarge = "プロファイルが大きすぎる（";
constexpr std::string_view kNotJson = "JSON として読めない: ";
constexpr std::string_view kNotObject = "いちばん外側が、オブジェクトではない";
constexpr std::string_view kBadSchema = "schema: \"quarnel.profile/1\" ではない";
constexpr std::string_view kBadPreset = "preset: \"quick\"・\"standard\"・\"deep\" のどれかにする";
constexpr std::string_view kBadStrictness = "strictness: \"lenient\"・\"normal\"・\"strict\" のどれかにする";
constexpr std::string_view kBadDumps = "dumps: true か false にする";
constexpr std::string_view kSectionNotObject = ": オブジェクトではない";
constexpr std::string_view kUnknownKey = ": 知らない項目";
constexpr std::string_view kNotInteger = ": 整数ではない";
constexpr std::string_view kSkipNotArray = ": 配列ではない（パラメーターの ID（数）か名前（文字列）を並べる）";
constexpr std::string_view kBadSkipElement = ": パラメーターの ID（0 以上の整数）か名前（文字列）にする";
constexpr std::string_view kBadKindDefault = "\"auto\"・\"none\" か、サブカテゴリーの文字列にする";

std::string path_of(std::string_view section, std::string_view key) {
    std::string p(section);
    p += '.';
    p += key;
    return p;
}

void add_error(std::vector<std::string>& errors, std::string_view path, std::string_view text) {
    std::string m(path);
    m += text;
    errors.push_back(std::move(m));
}

// The integer as written, also for values above 2^63 that no signed member holds.
std::string integer_text(const json::Json& v) {
    if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
    return std::to_string(v.get<std::int64_t>());
}

}  // namespace

bool is_clean_text(std::string_view text) {
    if (!core::is_valid_utf8(text)) return false;
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool read_bounded_integer(const json::Json& value, std::string_view path, std::int64_t smallest, std::int64_t largest,
                          std::int64_t& out, std::vector<std::string>& errors) {
    if (!value.is_number_integer()) {
        add_error(errors, path, kNotInteger);
        return false;
    }
    bool in_range;
    std::int64_t v = 0;
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        in_range = false;  // above every signed bound; must never wrap to a negative number
    } else {
        v = value.get<std::int64_t>();
        in_range = v >= smallest && v <= largest;
    }
    if (!in_range) {
        std::string m(path);
        m += ": 範囲の外（";
        m += std::to_string(smallest);
        m += "〜";
        m += std::to_string(largest);
        m += "。書かれた値は ";
        m += integer_text(value);
        m += "）";
        errors.push_back(std::move(m));
        return false;
    }
    out = v;
    return true;
}

bool read_profile_number_section(const json::Json& value, std::string_view section, Counts& counts,
                                 std::vector<std::string>& errors) {
    const std::size_t before = errors.size();
    if (!value.is_object()) {
        add_error(errors, section, kSectionNotObject);
        return false;
    }
    for (auto it = value.begin(); it != value.end(); ++it) {
        const std::string path = path_of(section, it.key());
        const CountKey* key = find_count_key(it.key());
        if (!key) {
            add_error(errors, path, kUnknownKey);
            continue;
        }
        std::int64_t v = 0;
        if (read_bounded_integer(it.value(), path, static_cast<std::int64_t>(key->smallest),
                                 static_cast<std::int64_t>(key->largest), v, errors))
            counts.*key->member = static_cast<std::uint64_t>(v);
    }
    return errors.size() == before;
}

bool read_skip_parameters(const json::Json& value, std::string_view path, SkipParameters& out,
                          std::vector<std::string>& errors) {
    out.ids.clear();
    out.titles.clear();
    const std::size_t before = errors.size();
    if (!value.is_array()) {
        add_error(errors, path, kSkipNotArray);
        return false;
    }
    if (value.size() > kSkipMaxElements) {
        std::string m(path);
        m += ": 多すぎる（";
        m += std::to_string(kSkipMaxElements);
        m += " 個まで）";
        errors.push_back(std::move(m));
        return false;
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
        const json::Json& e = value[i];
        std::string element_path(path);
        element_path += '[';
        element_path += std::to_string(i);
        element_path += ']';
        if (e.is_number_integer()) {
            std::int64_t v = 0;
            if (read_bounded_integer(e, element_path, 0, 4294967295LL, v, errors))
                out.ids.push_back(static_cast<std::uint32_t>(v));
        } else if (e.is_string()) {
            const auto& s = e.get_ref<const std::string&>();
            if (!s.empty() && s.size() <= kTitleMaxBytes && is_clean_text(s)) {
                out.titles.push_back(s);
            } else {
                element_path += ": 1〜";
                element_path += std::to_string(kTitleMaxBytes);
                element_path += " バイトの名前（制御文字なし）にする";
                errors.push_back(std::move(element_path));
            }
        } else {
            add_error(errors, element_path, kBadSkipElement);
        }
    }
    if (errors.size() != before) {
        out.ids.clear();
        out.titles.clear();
        return false;
    }
    return true;
}

bool read_profile(std::string_view text, Profile& out, std::vector<std::string>& errors) {
    out = Profile{};
    const std::size_t before = errors.size();
    if (text.size() > kProfileMaxBytes) {
        std::string m(kTooLarge);
        m += std::to_string(text.size());
        m += " バイト。";
        m += std::to_string(kProfileMaxBytes);
        m += " バイトまで）";
        errors.push_back(std::move(m));
        return false;
    }
    json::ParseError parse_error;
    json::ParseOptions options;
    options.max_depth = kMaxDepth;
    std::optional<json::Json> doc = json::parse(text, &parse_error, options);
    if (!doc) {
        errors.push_back(std::string(kNotJson) + parse_error.message);
        return false;
    }
    if (!doc->is_object()) {
        errors.emplace_back(kNotObject);
        return false;
    }

    struct Pending {
        const ThresholdKey* key;
        std::int64_t value;
    };
    std::vector<Pending> pending;

    for (auto it = doc->begin(); it != doc->end(); ++it) {
        const std::string& key = it.key();
        const json::Json& value = it.value();
        if (key == "schema") {
            if (!value.is_string() || value.get_ref<const std::string&>() != kSchema) errors.emplace_back(kBadSchema);
        } else if (key == "name") {
            if (value.is_string() && !value.get_ref<const std::string&>().empty() &&
                value.get_ref<const std::string&>().size() <= kNameMaxBytes &&
                is_clean_text(value.get_ref<const std::string&>())) {
                out.name = value.get<std::string>();
            } else {
                errors.push_back("name: 1〜" + std::to_string(kNameMaxBytes) + " バイトの文字列（制御文字なし）にする");
            }
        } else if (key == "preset") {
            if (!value.is_string() || !parse_preset(value.get_ref<const std::string&>(), out.preset))
                errors.emplace_back(kBadPreset);
        } else if (key == "strictness") {
            if (!value.is_string() || !parse_strictness(value.get_ref<const std::string&>(), out.strictness))
                errors.emplace_back(kBadStrictness);
        } else if (key == "seed") {
            std::int64_t v = 0;
            if (read_bounded_integer(value, "seed", 0, kSeedLargest, v, errors)) out.seed = static_cast<std::uint64_t>(v);
        } else if (key == "dumps") {
            if (value.is_boolean()) out.dumps = value.get<bool>();
            else errors.emplace_back(kBadDumps);
        } else if (key == "counts") {
            read_profile_number_section(value, "counts", out.counts, errors);
            if (value.is_object()) {
                for (auto c = value.begin(); c != value.end(); ++c)
                    if (find_count_key(c.key())) out.counts_written.push_back(c.key());
            }
        } else if (key == "limits") {
            if (!value.is_object()) {
                add_error(errors, "limits", kSectionNotObject);
                continue;
            }
            for (auto l = value.begin(); l != value.end(); ++l) {
                const std::string path = path_of("limits", l.key());
                const LimitKey* limit = find_limit_key(l.key());
                if (!limit) {
                    add_error(errors, path, kUnknownKey);
                    continue;
                }
                std::int64_t v = 0;
                if (read_bounded_integer(l.value(), path, 1, static_cast<std::int64_t>(limit->largest), v, errors))
                    set_limit_request(out.limits, l.key(), static_cast<std::uint64_t>(v));
            }
        } else if (key == "thresholds") {
            if (!value.is_object()) {
                add_error(errors, "thresholds", kSectionNotObject);
                continue;
            }
            for (auto t = value.begin(); t != value.end(); ++t) {
                const std::string path = path_of("thresholds", t.key());
                const ThresholdKey* entry = find_threshold_key(t.key());
                if (!entry) {
                    add_error(errors, path, kUnknownKey);
                    continue;
                }
                std::int64_t v = 0;
                if (!read_bounded_integer(t.value(), path, entry->smallest, entry->largest, v, errors)) continue;
                const std::int64_t built_in = key_member_value(default_thresholds(), *entry);
                if (threshold_key_class(t.key()) == ThresholdKeyClass::fixed && v > built_in) {
                    errors.push_back(path + ": 固定の判定なので、厳しくする方向（" + std::to_string(built_in) +
                                     " 以下）にだけ変えられる（書かれた値は " + std::to_string(v) + "）");
                    continue;
                }
                pending.push_back({entry, v});
            }
        } else if (key == "skip_parameters") {
            read_skip_parameters(value, "skip_parameters", out.skip_parameters, errors);
        } else if (key == "plugin_kind") {
            std::string kind_error;
            if (!value.is_string() ||
                !parse_plugin_kind(value.get_ref<const std::string&>(), out.plugin_kind, kind_error)) {
                errors.push_back("plugin_kind: " + (kind_error.empty() ? std::string(kBadKindDefault) : kind_error));
            }
        } else {
            add_error(errors, key, kUnknownKey);
        }
    }

    // The level applies to every threshold the document does not name,
    // whether "strictness" came before or after "thresholds".
    out.thresholds = strictness_thresholds(out.strictness);
    for (const auto& p : pending) {
        set_key_member_value(out.thresholds, *p.key, p.value);
        out.thresholds_written.emplace_back(p.key->key);
    }
    return errors.size() == before;
}

json::Json counts_value(const Counts& counts) {
    json::Json o = json::Json::object();
    for (const auto& k : count_key_table()) o[std::string(k.key)] = counts.*k.member;
    return o;
}

std::string counts_json(const Counts& counts) { return json::to_ascii_json(json::write_compact(counts_value(counts))); }

json::Json skip_parameters_value(const SkipParameters& skip) {
    json::Json a = json::Json::array();
    for (auto id : skip.ids) a.push_back(id);
    for (const auto& t : skip.titles) a.push_back(t);
    return a;
}

std::string skip_parameters_json(const SkipParameters& skip) {
    return json::to_ascii_json(json::write_compact(skip_parameters_value(skip)));
}

std::string write_profile_json(const Profile& profile, const RunnerLimits& limits, bool pretty) {
    json::Json doc = json::Json::object();
    doc["schema"] = kSchema;
    doc["name"] = profile.name;
    doc["preset"] = std::string(preset_name(profile.preset));
    doc["strictness"] = std::string(strictness_key(profile.strictness));
    doc["seed"] = profile.seed;
    json::Json thresholds = json::Json::object();
    for (const auto& k : threshold_key_table()) thresholds[std::string(k.key)] = key_member_value(profile.thresholds, k);
    doc["thresholds"] = std::move(thresholds);
    doc["counts"] = counts_value(profile.counts);
    json::Json limit_object = json::Json::object();
    for (const auto& k : limit_key_table()) limit_object[std::string(k.key)] = limit_value(limits, k.key);
    doc["limits"] = std::move(limit_object);
    doc["dumps"] = profile.dumps;
    doc["skip_parameters"] = skip_parameters_value(profile.skip_parameters);
    doc["plugin_kind"] = plugin_kind_option_text(profile.plugin_kind);
    if (pretty) return json::to_ascii_json(json::write_indented(doc)) + "\n";
    return json::to_ascii_json(json::write_compact(doc));
}

}  // namespace quarnel::core
