// The runner limits of the settings screen: this PC's guards, which a
// profile may only lower, and the two guards nobody can change.
#include <limits>

#include "ui/flow/flow.h"
#include "ui/settings/profile_edit.h"
#include "ui/settings/settings_screen.h"
#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

void muted(ViewContext& c, std::string_view text, float width) {
    widgets::FontScope font(c.font_regular, 12.5f);
    widgets::wrapped_text(text, width, widgets::kSecondary);
}

}  // namespace

std::string thousands_text(std::int64_t n) {
    std::string digits = std::to_string(n);
    const std::size_t start = digits.front() == '-' ? 1 : 0;
    for (std::size_t i = digits.size(); i > start + 3; i -= 3) digits.insert(i - 3, ",");
    return digits;
}

const std::vector<LimitField>& limit_fields() {
    static const std::vector<LimitField> kFields = {
        {"実行役のメモリ", "job_memory_max_bytes", "MB", 1048576},
        {"Job の中のプロセス", "max_processes", "個", 1},
        {"1 回の実行", "run_limit_ms", "分", 60000},
        {"テスト 1 件", "test_limit_ms", "秒", 1000},
    };
    return kFields;
}

std::int64_t limit_default(const Model& m, const LimitField& field) {
    return member_number(m.settings.limits, field.key) / field.scale;
}

std::int64_t limit_is_set(const Model& m, const LimitField& field, bool& set) {
    set = false;
    if (m.profile_edit) {
        const Value& limits = member_view(m.profile_edit->edited, "limits");
        if (!member_view(limits, field.key).is_null()) {
            set = true;
            return member_number(limits, field.key) / field.scale;
        }
    }
    return limit_default(m, field);
}

std::string limit_figure_text(const LimitField& field, std::int64_t raw) {
    if (field.scale == 1) return std::to_string(raw);
    const std::int64_t whole = raw / field.scale;
    std::string shown = field.scale == 1048576 ? thousands_text(whole) : std::to_string(whole);
    if (const std::int64_t rest = raw % field.scale; rest != 0) shown += "." + std::to_string(rest * 10 / field.scale);
    return shown;
}

std::string limit_value_text(const Model& m, const LimitField& field) {
    // The guard as the profile check's problems show it: a guard that is no
    // whole number of the field's unit keeps its tenth here as well.
    const std::string g = limit_figure_text(field, member_number(m.settings.limits, field.key));
    const std::string_view key = field.key;
    if (key == "job_memory_max_bytes") return "搭載メモリの 50%（" + g + " MB）";
    if (key == "max_processes") return g + " 個";
    if (key == "run_limit_ms") return g + " 分";
    return g + " 秒（プロファイルでは 600 秒まで上げられます）";
}

const LimitField* limit_error_field(std::string_view error) {
    struct Prefix {
        std::string_view text;
        std::string_view key;
    };
    static constexpr Prefix kPrefixes[] = {
        {"Job のメモリの上限（バイト）: ", "job_memory_max_bytes"},
        {"プロセスの数の上限: ", "max_processes"},
        {"1 回の実行の時間（ミリ秒）: ", "run_limit_ms"},
        {"テスト 1 件の上限（プロファイル。ミリ秒）: ", "test_limit_ms"},
        {"テスト 1 件の上限（ミリ秒）: ", "test_limit_ms"},
    };
    std::string_view key;
    for (const Prefix& p : kPrefixes)
        if (error.starts_with(p.text)) key = p.key;
    if (key.empty() && error.starts_with("limits.")) {
        const std::string_view rest = error.substr(7);
        key = rest.substr(0, rest.find(':'));
    }
    for (const LimitField& f : limit_fields())
        if (key == f.key) return &f;
    return nullptr;
}

std::string limit_error_text(const LimitField& field, std::string_view error) {
    const std::size_t colon = error.find(": ");
    const std::string_view body = colon == std::string_view::npos ? error : error.substr(colon + 2);
    std::string out = std::string(field.label) + ": ";
    // Each whole number of the App's text (bytes or milliseconds) in the
    // field's unit, with a thousands separator for MB as the guard shows it.
    for (std::size_t i = 0; i < body.size();) {
        if (body[i] < '0' || body[i] > '9') {
            out += body[i++];
            continue;
        }
        std::size_t j = i;
        while (j < body.size() && body[j] >= '0' && body[j] <= '9') ++j;
        const std::string_view digits = body.substr(i, j - i);
        i = j;
        std::int64_t n = 0;
        bool fits = digits.size() <= 18;
        for (char d : digits) n = n * 10 + (d - '0');
        if (!fits || field.scale == 1) {
            out += digits;
            continue;
        }
        out += limit_figure_text(field, n) + " " + field.unit;
    }
    return out;
}

Value object_without_member(const Value& object, std::string_view key) {
    Value out = Value::object();
    if (!object.is_object()) return out;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (it.key() != key) out[it.key()] = it.value();
    return out;
}

bool set_limit(Model& m, const LimitField& field, std::int64_t value) {
    if (!m.profile_edit) return false;
    ProfileEdit& edit = *m.profile_edit;
    const Value& limits = member_view(edit.edited, "limits");
    Value changed;
    if (value > 0 && value != limit_default(m, field)) {
        if (value > std::numeric_limits<std::int64_t>::max() / field.scale) return false;
        changed = object_with_member(limits, field.key, Value(value * field.scale));
    } else {
        changed = object_without_member(limits, field.key);
    }
    edit.edited = object_with_member(edit.edited, "limits", std::move(changed));
    return true;
}

void limits_section(ViewContext& c) {
    Model& m = *c.model;
    const bool editable = m.profile_edit.has_value();
    widgets::section_heading(c, "上限（下げる方向だけ）");
    muted(c,
          editable ? "初めは、この PC の歯止めの値が入っています。変えた値だけが、選んだプロファイルの limits "
                     "に入ります。外せない歯止めより緩くはできません（テスト 1 件だけは 600 秒まで上げられます）。"
                   : "この PC の歯止めの値です。プロファイルを選ぶと、変えられます。",
          ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
    bool first = true;
    for (const LimitField& field : limit_fields()) {
        widgets::form_row(
            c, field.label,
            [&](float w) {
                bool set = false;
                std::int64_t v = limit_is_set(m, field, set);
                const std::int64_t g = limit_default(m, field);
                const std::string label = std::string("##limit-") + field.key;
                if (widgets::integer_input(c, label.c_str(), &v, widgets::px(c, 140), 1, editable) && set_limit(m, field, v)) {
                    m.schedule_profile_check();
                    v = limit_is_set(m, field, set);
                }
                // The profile check's problems with this limit belong here,
                // at the field, which is marked red.
                std::vector<std::string> problems;
                if (m.profile_edit)
                    for (const std::string& e : m.profile_edit->errors)
                        if (limit_error_field(e) == &field) problems.push_back(limit_error_text(field, e));
                if (!problems.empty()) {
                    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), widgets::kDanger,
                                                        widgets::px(c, 8), 0, widgets::px(c, 2));
                    widgets::note_item_rect(c, std::string("invalid:") + field.key);
                }
                ImGui::SameLine(0, widgets::px(c, 6));
                ImGui::SetCursorPosY(ImGui::GetCursorPosY() + widgets::px(c, 8));
                widgets::body_text(field.unit);
                // A Job limit this PC does not enforce is set all the same:
                // the guard says so beside its value.
                const std::string_view key = field.key;
                const std::string guard =
                    limit_value_text(m, field) +
                    (key == "job_memory_max_bytes" ? unenforced_limit_note(m.features.job_memory_enforced)
                     : key == "max_processes"      ? unenforced_limit_note(m.features.job_processes_enforced)
                                                   : std::string());
                if (!editable)
                    muted(c, "歯止め: " + guard, w);
                else if (set && v != g)
                    muted(c, "変えた（歯止め: " + guard + "）", w);
                else
                    muted(c, "歯止め: " + guard + "。このままなら、ファイルに書きません", w);
                for (const std::string& problem : problems) {
                    widgets::FontScope font(c.font_regular, 12.5f);
                    widgets::wrapped_text(problem, w, widgets::kDanger);
                }
            },
            first);
        first = false;
    }
    widgets::form_row(c, "PC の空きメモリ", [&](float w) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::form_text_start(c);
        widgets::paragraph("15% か 1.5 GB の大きいほう（この PC では " + format_bytes(member_number(m.settings.fixed, "system_free_min_bytes")) +
                      "）を切ったら止める（変えられません）",
                  w);
    });
    widgets::form_row(c, "生存の合図", [&](float w) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::form_text_start(c);
        widgets::paragraph("250 ミリ秒ごと。" + std::to_string(member_number(m.settings.fixed, "heartbeat_timeout_ms") / 1000) +
                      " 秒途切れたら止める（変えられません）",
                  w);
    });
}

}  // namespace quarnel::ui
