#include "adapters/vst3/moduleinfo.h"

#include <exception>
#include <memory>
#include <vector>

#include "core/json/json.h"
#include "core/json/member_reader.h"
#include "core/platform/files.h"
#include "core/platform/text.h"

namespace quarnel::adapters::vst3 {

namespace {

using quarnel::json::Json;

// A refusal of the document, with the parser's complaint.
struct Refusal {
    std::string text;
};

// moduleinfo.json leaves a value out or writes null alike: both read as absent.
quarnel::json::MemberReader info_reader(const Json& object) {
    return quarnel::json::MemberReader(object, quarnel::json::NullMember::missing);
}

std::string string_member(const Json& object, const char* key) {
    quarnel::json::MemberReader read = info_reader(object);
    if (!read.has(key)) return {};
    const std::string* text = read.read_string(key, 0, std::string::npos);
    if (text == nullptr) throw Refusal{std::string("\"") + key + "\" が文字列ではない"};
    return *text;
}

// Any integer is taken as the file has it (a value beyond 64 signed bits
// wraps), so this one does not use the reader's bounds.
std::int64_t integer_member(const Json& object, const char* key) {
    const Json* v = info_reader(object).find(key);
    if (v == nullptr) return 0;
    if (!v->is_number_integer() && !v->is_number_unsigned())
        throw Refusal{std::string("\"") + key + "\" が整数ではない"};
    return v->get<std::int64_t>();
}

const Json* array_member(const Json& object, const char* key) {
    quarnel::json::MemberReader read = info_reader(object);
    if (!read.has(key)) return nullptr;
    const Json* v = read.read_array(key, static_cast<std::size_t>(-1));
    if (v == nullptr) throw Refusal{std::string("\"") + key + "\" が配列ではない"};
    return v;
}

std::int32_t factory_flags(const Json& info) {
    const Json* flags = quarnel::json::find(info, "Flags");
    if (flags == nullptr || flags->is_null()) return 0;
    if (flags->is_number_integer()) return flags->get<std::int32_t>();
    if (!flags->is_object()) throw Refusal{"\"Flags\" がオブジェクトではない"};
    std::int32_t out = 0;
    auto flag = [&](const char* key, std::int32_t bit) {
        const Json* v = quarnel::json::find(*flags, key);
        if (v != nullptr && v->is_boolean() && v->get<bool>()) out |= bit;
    };
    flag("Classes Discardable", 1);
    flag("License Check", 2);
    flag("Component Non Discardable", 8);
    flag("Unicode", 16);
    return out;
}

}  // namespace

bool parse_moduleinfo_text(std::string_view text, ModuleInfoData& info, CallObserver& observer) {
    quarnel::json::ParseError error;
    quarnel::json::ParseOptions options;
    options.allow_comments = true;
    options.allow_trailing_commas = true;
    options.max_depth = 64;
    std::optional<Json> doc = quarnel::json::parse(text, &error, options);
    if (!doc) {
        info.error = "JSON として読めない: " + error.message;
        return false;
    }
    try {
        if (!doc->is_object()) throw Refusal{"文書がオブジェクトではない"};
        const Json& root = *doc;
        ModuleInfoData copy = info;
        copy.name = string_member(root, "Name");
        copy.version = string_member(root, "Version");
        if (const Json* fi = quarnel::json::find(root, "Factory Info"); fi != nullptr && !fi->is_null()) {
            if (!fi->is_object()) throw Refusal{"\"Factory Info\" がオブジェクトではない"};
            copy.vendor = string_member(*fi, "Vendor");
            copy.url = string_member(*fi, "URL");
            copy.email = string_member(*fi, "E-Mail");
            copy.flags = static_cast<std::uint32_t>(factory_flags(*fi));
        }
        std::vector<ModuleInfoClass> classes;
        if (const Json* list = array_member(root, "Classes")) {
            for (const Json& c : *list) {
                if (!c.is_object()) throw Refusal{"\"Classes\" の要素がオブジェクトではない"};
                if (classes.size() >= kModuleInfoMaxClasses) {
                    observer.note("moduleinfo.json のクラスが多すぎるので、途中までしか読んでいない");
                    break;
                }
                ModuleInfoClass m;
                m.cid = string_member(c, "CID");
                m.name = string_member(c, "Name");
                m.category = string_member(c, "Category");
                m.vendor = string_member(c, "Vendor");
                m.version = string_member(c, "Version");
                m.sdk_version = string_member(c, "SDKVersion");
                if (const Json* subs = array_member(c, "Sub Categories")) {
                    for (const Json& s : *subs) {
                        if (!s.is_string()) throw Refusal{"\"Sub Categories\" の要素が文字列ではない"};
                        if (!m.sub_categories.empty()) m.sub_categories += "|";
                        m.sub_categories += s.get<std::string>();
                    }
                }
                m.class_flags = static_cast<std::uint32_t>(integer_member(c, "Class Flags"));
                m.cardinality = static_cast<std::int32_t>(integer_member(c, "Cardinality"));
                classes.push_back(std::move(m));
            }
        }
        std::vector<CompatibilityEntry> compat;
        if (const Json* list = array_member(root, "Compatibility")) {
            for (const Json& e : *list) {
                if (!e.is_object()) throw Refusal{"\"Compatibility\" の要素がオブジェクトではない"};
                if (compat.size() >= kModuleInfoMaxCompatibility) {
                    observer.note("moduleinfo.json の互換の宣言が多すぎるので、途中までしか読んでいない");
                    break;
                }
                CompatibilityEntry entry;
                entry.new_cid = string_member(e, "New");
                if (const Json* old = array_member(e, "Old")) {
                    for (const Json& id : *old) {
                        if (!id.is_string()) throw Refusal{"\"Old\" の要素が文字列ではない"};
                        if (entry.old_cids.size() >= kModuleInfoMaxOldIds) {
                            observer.note(
                                "moduleinfo.json の互換の宣言の、古いクラス ID が多すぎるので、途中までしか読んでいない");
                            break;
                        }
                        entry.old_cids.push_back(id.get<std::string>());
                    }
                }
                compat.push_back(std::move(entry));
            }
        }
        copy.parsed = true;
        copy.classes = std::move(classes);
        copy.compatibility = std::move(compat);
        info = std::move(copy);
        return true;
    } catch (const Refusal& refusal) {
        info.error = "JSON として読めない: " + refusal.text;
        return false;
    }
}

ModuleInfoData read_moduleinfo(std::string_view bundle, CallObserver& observer) {
    ModuleInfoData info;
    if (bundle.empty()) return info;
    const std::string path =
        core::join_path(core::join_path(core::join_path(bundle, "Contents"), "Resources"), "moduleinfo.json");
    if (platform::path_kind(path) != platform::PathKind::file) return info;
    info.present = true;
    observer.call_begin("moduleinfo.json を読む");
    std::string open_error;
    std::unique_ptr<platform::ReadOnlyFile> file = platform::open_read_only_file(path, open_error);
    if (!file) {
        info.error = "開けない: " + open_error;
    } else if (file->size() > kModuleInfoMaxBytes) {
        info.error = "大きすぎる（" + std::to_string(file->size()) + " バイト）";
    } else {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
        if (!bytes.empty() && !file->read_at(0, bytes)) {
            info.error = "読めない";
        } else {
            try {
                parse_moduleinfo_text(
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), info,
                    observer);
            } catch (const std::exception& e) {
                info.parsed = false;
                info.error = std::string("読み取りの途中で誤り: ") + e.what();
            }
        }
    }
    file.reset();
    observer.call_end();
    return info;
}

}  // namespace quarnel::adapters::vst3
