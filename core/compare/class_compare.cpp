#include "core/compare/class_compare.h"

#include <set>

#include "core/json/json.h"

namespace quarnel::core {
namespace {

using json::Json;

struct ClassWork {
    std::vector<std::string> missing_texts, changed_texts, added_texts, other_texts;
    Json missing = Json::array(), changed = Json::array(), added = Json::array(), other = Json::array();
};

void compare_class_field(ClassWork& w, const run_model::ScanClass& before, std::string_view key, const std::string& b,
                         const std::string& a) {
    if (b == a) return;
    Json e = Json::object();
    e["cid"] = before.cid;
    e["field"] = std::string(key);
    e["before"] = b;
    e["after"] = a;
    w.changed.push_back(std::move(e));
    const char* word = key == "name" ? "名前" : key == "vendor" ? "メーカー" : "サブカテゴリ";
    w.changed_texts.push_back(class_label(before) + " の" + word + "が変わった（「" + b + "」→「" + a + "」）");
}

Json other_entry(const run_model::ScanClass& c, const char* change) {
    Json e = Json::object();
    e["cid"] = c.cid;
    e["name"] = c.name;
    e["category"] = c.category;
    e["change"] = change;
    return e;
}

}  // namespace

const run_model::ScanClass* find_class_by_cid(const std::vector<run_model::ScanClass>& classes, std::string_view cid) {
    for (const run_model::ScanClass& c : classes)
        if (c.cid == cid) return &c;
    return nullptr;
}

std::string class_label(const run_model::ScanClass& cls) { return "「" + cls.name + "」（" + cls.cid + "）"; }

std::string limited_list_text(const std::vector<std::string>& entries) {
    std::string out;
    const std::size_t shown = entries.size() > 5 ? 5 : entries.size();
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += "、";
        out += entries[i];
    }
    if (entries.size() > 5)
        out += " ほか " + std::to_string(entries.size() - 5) + " 件（全部で " + std::to_string(entries.size()) + " 件）";
    return out;
}

CompareCheck compare_classes(const CompareInput& before, const CompareInput& after) {
    ClassWork w;
    std::set<std::string> before_ids, after_ids, replacements;
    for (const run_model::ScanClass& c : before.classes) before_ids.insert(c.cid);
    for (const run_model::ScanClass& c : after.classes) after_ids.insert(c.cid);
    std::uint64_t before_audio = 0, after_audio = 0;
    for (const run_model::ScanClass& b : before.classes) {
        if (!b.is_audio) continue;
        ++before_audio;
        const run_model::ScanClass* a = find_class_by_cid(after.classes, b.cid);
        if (a != nullptr && a->is_audio) {
            compare_class_field(w, b, "name", b.name, a->name);
            compare_class_field(w, b, "vendor", b.vendor, a->vendor);
            compare_class_field(w, b, "sub_categories", b.sub_categories, a->sub_categories);
            continue;
        }
        const run_model::ScanClass* replacement = nullptr;
        for (const run_model::ScanClass& r : after.classes)
            if (r.is_audio && r.name == b.name && r.vendor == b.vendor && !before_ids.contains(r.cid)) {
                replacement = &r;
                break;
            }
        Json e = Json::object();
        e["cid"] = b.cid;
        e["name"] = b.name;
        e["renamed_to"] = replacement ? Json(replacement->cid) : Json(nullptr);
        w.missing.push_back(std::move(e));
        if (replacement) {
            replacements.insert(replacement->cid);
            w.missing_texts.push_back(class_label(b) + " がない。同じ名前のクラスが、別の ID（" + replacement->cid +
                                      "）である（ID が変わった）");
        } else {
            w.missing_texts.push_back(class_label(b) + " がない");
        }
    }
    for (const run_model::ScanClass& a : after.classes) {
        if (!a.is_audio) continue;
        ++after_audio;
        if (before_ids.contains(a.cid) || replacements.contains(a.cid)) continue;
        Json e = Json::object();
        e["cid"] = a.cid;
        e["name"] = a.name;
        w.added.push_back(std::move(e));
        w.added_texts.push_back(class_label(a));
    }
    for (const run_model::ScanClass& b : before.classes)
        if (!b.is_audio && !after_ids.contains(b.cid)) {
            w.other.push_back(other_entry(b, "removed"));
            w.other_texts.push_back(class_label(b) + " が" + "なくなった");
        }
    for (const run_model::ScanClass& a : after.classes)
        if (!a.is_audio && !before_ids.contains(a.cid)) {
            w.other.push_back(other_entry(a, "added"));
            w.other_texts.push_back(class_label(a) + " が" + "増えた");
        }
    Json details = Json::object();
    details["before_audio_classes"] = before_audio;
    details["after_audio_classes"] = after_audio;
    details["missing"] = std::move(w.missing);
    details["changed"] = std::move(w.changed);
    details["added"] = std::move(w.added);
    details["other_classes"] = std::move(w.other);
    std::string tail;
    if (!w.added_texts.empty()) tail += "。増えたオーディオのクラス: " + limited_list_text(w.added_texts);
    if (!w.other_texts.empty()) tail += "。オーディオでないクラス（判定に入れない）: " + limited_list_text(w.other_texts);
    CompareCheck check;
    if (!w.missing_texts.empty()) {
        check.verdict = Verdict::fail;
        check.code = "class_id_missing";
        check.message = "前の版にあったオーディオのクラスのうち、" + std::to_string(w.missing_texts.size()) +
                        " 個が、いまの版にない（ホストは、クラス ID でプラグインを見分けるので、前のプロジェクトで見つからなくなる）: " +
                        limited_list_text(w.missing_texts) + tail;
    } else if (!w.changed_texts.empty()) {
        check.verdict = Verdict::warn;
        check.code = "class_info_changed";
        check.message = "クラス ID は同じだが、" + limited_list_text(w.changed_texts) + tail;
    } else {
        check.verdict = Verdict::pass;
        check.code = "ok";
        check.message = "前の版のオーディオのクラス " + std::to_string(before_audio) + " 個が、全部同じ ID で、いまの版にある" + tail;
    }
    check.details = json::write_compact(details);
    return check;
}

}  // namespace quarnel::core
