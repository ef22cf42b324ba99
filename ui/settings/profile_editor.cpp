// The editor of the run profile open on the settings screen. Every change
// goes into the profile document at once and is checked by App 250 ms after
// the last one.
#include "ui/flow/flow.h"
#include "ui/settings/profile_edit.h"
#include "ui/settings/settings_screen.h"
#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"
#include "ui/widgets/widgets.h"

namespace quarnel::ui {

namespace {

std::string normal_strictness(const std::string& s) {
    return s == "lenient" || s == "strict" ? s : std::string("normal");
}

Value section_defaults(const Model& m, const ProfileEdit& edit, std::string_view section) {
    if (section == "thresholds") return strictness_thresholds(m, edit);
    return member_view(m.settings.profile_defaults, "counts");
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& count_fields() {
    static const std::vector<std::pair<std::string, std::string>> kFields = {
        {"lifecycle_repeats", "読み込み → 解放のくり返し（LOAD-06）"},
        {"instances", "同時に作るインスタンス（LOAD-08）"},
        {"garbage_inputs", "壊れた状態データの数（STATE-08）"},
        {"garbage_budget_ms", "壊れた状態データの時間の予算（ミリ秒）"},
        {"state_iterations", "処理中の状態の読み書きの回数"},
        {"state_budget_ms", "処理中の状態の時間の予算（ミリ秒）"},
        {"concurrent_ms", "同時の変更の長さ（ミリ秒）"},
        {"editor_cycles", "エディターの開閉の回数（UI-01）"},
        {"editor_budget_ms", "エディターの開閉の時間の予算（ミリ秒）"},
        {"editor_resize_limit", "1 秒あたりの resizeView の上限（UI-04）"},
        {"editors", "同時に開くエディター（UI-14。0 は PC に合わせる）"},
        {"editor_steps_budget_ms", "複数のエディターの時間の予算（ミリ秒）"},
        {"perf_offline_ms", "オフラインで処理する長さ（ミリ秒）"},
        {"perf_realtime_ms", "実時間ペースで処理する長さ（ミリ秒）"},
        {"perf_cost_ms", "CPU を測る長さ（ミリ秒）"},
        {"perf_long_ms", "処理し続ける長さ（ミリ秒）"},
        {"perf_instances_max", "インスタンスを増やす上限"},
    };
    return kFields;
}

ProfileEdit new_profile_edit(const Model& m) {
    ProfileEdit edit;
    edit.edited = object_with_member(m.settings.profile_defaults, "name", Value("my-profile"));
    return edit;
}

Value strictness_thresholds(const Model& m, const ProfileEdit& edit) {
    const std::string s = normal_strictness(member_string(edit.edited, "strictness"));
    const Value& preset = member_view(m.settings.strictness_presets, s);
    if (preset.is_object()) return preset;
    return member_view(m.settings.profile_defaults, "thresholds");
}

void set_profile_value(ProfileEdit& edit, std::string_view key, Value value) {
    edit.edited = object_with_member(edit.edited, key, std::move(value));
}

void set_profile_count(ProfileEdit& edit, std::string_view section, std::string_view key, std::int64_t value) {
    Value changed = object_with_member(member_view(edit.edited, section), key, Value(value));
    edit.edited = object_with_member(edit.edited, section, std::move(changed));
}

void set_profile_strictness(Model& m, const std::string& strictness) {
    if (!m.profile_edit) return;
    ProfileEdit& edit = *m.profile_edit;
    const Value old = strictness_thresholds(m, edit);
    const Value& preset = member_view(m.settings.strictness_presets, strictness);
    if (preset.is_object()) {
        Value thresholds = member_view(edit.edited, "thresholds");
        if (thresholds.is_object()) {
            const Value current = thresholds;
            for (auto it = current.begin(); it != current.end(); ++it) {
                const Value& next = member_view(preset, it.key());
                if (it.value().is_number() && member_view(old, it.key()).is_number() &&
                    member_number(old, it.key()) == member_number(current, it.key()) && !next.is_null())
                    thresholds = object_with_member(thresholds, it.key(), next);
            }
        }
        edit.edited = object_with_member(edit.edited, "thresholds", std::move(thresholds));
    }
    set_profile_value(edit, "strictness", Value(strictness));
}

std::string cut_profile_name(std::string_view name) {
    if (name.size() <= 64) return std::string(name);
    std::size_t end = 64;
    // Step back over continuation bytes to the start of the character that
    // does not fit whole.
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return std::string(name.substr(0, end));
}

std::int64_t changed_entries(const Model& m, const ProfileEdit& edit, std::string_view section) {
    const Value& entries = member_view(edit.edited, section);
    if (!entries.is_object()) return 0;
    const Value defaults = section_defaults(m, edit, section);
    std::int64_t n = 0;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!(it.value().is_number() && member_view(defaults, it.key()).is_number() &&
              member_number(entries, it.key()) == member_number(defaults, it.key())))
            ++n;
    }
    return n;
}

namespace {

void profile_section(ViewContext& c, const char* title, const char* key) {
    Model& m = *c.model;
    ProfileEdit& edit = *m.profile_edit;
    const std::int64_t n = changed_entries(m, edit, key);
    ImGui::Dummy(ImVec2(1, widgets::px(c, 8)));
    bool open = false;
    {
        widgets::FontScope font(c.font_bold, 14);
        const std::string label = std::string(title) + "\u3000" +
                                  (n > 0 ? "変えたもの " + std::to_string(n) + " 個" : std::string("既定のまま")) +
                                  "##" + key;
        ImGui::SetNextItemOpen(n > 0, ImGuiCond_Once);
        open = ImGui::TreeNodeEx(label.c_str(), ImGuiTreeNodeFlags_SpanAvailWidth | ImGuiTreeNodeFlags_NoTreePushOnOpen |
                                                    ImGuiTreeNodeFlags_FramePadding);
        widgets::note_item_rect(c, title);
    }
    if (!open) return;
    const bool thresholds = std::string_view(key) == "thresholds";
    if (thresholds) {
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::colored_paragraph("単位は マニュアル（MANUAL.pdf）の「プロファイル」の章（cdb は 0.01 dB、n9 は 1e-9）。範囲の外の値は、保存の前に断ります。",
                          widgets::kSecondary);
    }
    std::string prefix = "既定 ";
    const std::string strictness = member_string(edit.edited, "strictness");
    if (thresholds && strictness != "normal") prefix = std::string(strictness_label(strictness)) + "の既定 ";
    const Value entries = member_view(edit.edited, key);
    if (!entries.is_object()) return;
    const Value defaults = section_defaults(m, edit, key);
    const float width = ImGui::GetContentRegionAvail().x;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        const std::string& name = it.key();
        ImGui::PushID(name.c_str());
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const ImVec2 local = ImGui::GetCursorPos();
        std::int64_t v = member_number(entries, name);
        const std::int64_t dv = member_number(defaults, name);
        ImGui::BeginGroup();
        if (!thresholds) {
            std::string label = name;
            for (const auto& [k, l] : count_fields())
                if (k == name) label = l;
            widgets::paragraph(label, width * 0.5f);
            widgets::FontScope font(c.font_mono, 12);
            widgets::wrapped_text(name, width * 0.5f, widgets::kSecondary);
        } else {
            widgets::FontScope font(c.font_mono, 12);
            widgets::paragraph(name, width * 0.5f);
        }
        ImGui::EndGroup();
        const float label_end = ImGui::GetCursorPosY();
        ImGui::SetCursorPos(ImVec2(local.x + width * 0.52f, local.y));
        const std::string input = "##" + name;
        if (widgets::integer_input(c, input.c_str(), &v, widgets::px(c, 140),
                          thresholds ? std::numeric_limits<std::int64_t>::min() : 0, true)) {
            set_profile_count(edit, key, name, v);
            m.schedule_profile_check();
        }
        ImGui::SameLine(0, widgets::px(c, 10));
        ImGui::SetCursorPosY(local.y + widgets::px(c, 8));
        {
            widgets::FontScope font(c.font_regular, 12.5f);
            widgets::colored_text((prefix + std::to_string(dv)).c_str(), widgets::kSecondary);
        }
        ImGui::SetCursorPos(ImVec2(local.x, std::max(local.y + widgets::px(c, 34), label_end)));
        if (v != dv)
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(top.x - widgets::px(c, 6), top.y),
                                                      ImVec2(top.x - widgets::px(c, 3), ImGui::GetCursorScreenPos().y), widgets::kAccent);
        ImGui::Dummy(ImVec2(1, widgets::px(c, 4)));
        ImGui::PopID();
    }
}

}  // namespace

void profile_editor(ViewContext& c) {
    Model& m = *c.model;
    ProfileEdit& edit = *m.profile_edit;
    widgets::section_heading(c, "選んだプロファイルの中身", edit.path.empty() ? std::string_view("まだ保存していない") : edit.path);
    if (!edit.errors.empty()) {
        // A limit's problem is shown at its field in the limits section, in
        // the field's unit; here only a pointer to it.
        std::vector<std::string> shown;
        bool limits = false;
        for (const std::string& error : edit.errors) {
            if (limit_error_field(error)) limits = true;
            else shown.push_back(error);
        }
        ImGui::Dummy(ImVec2(1, widgets::px(c, 6)));
        widgets::notice_box(c, 2, "✕", {}, [&](float w) {
            {
                widgets::FontScope font(c.font_bold, 14);
                widgets::wrapped_text("このままでは保存できません。", w, widgets::rgba(109, 20, 20));
            }
            widgets::FontScope font(c.font_regular, 12.5f);
            for (const std::string& error : shown) widgets::wrapped_text(error, w, widgets::rgba(109, 20, 20));
            if (limits) widgets::wrapped_text("上限の誤りは、「上限（下げる方向だけ）」の、その値のところに書いてあります。", w, widgets::rgba(109, 20, 20));
        });
    }
    widgets::form_row(
        c, "名前",
        [&](float w) {
            std::string name = member_string(edit.edited, "name");
            if (widgets::text_input(c, "##profile-name", &name, "", std::min(widgets::px(c, 320), w))) {
                set_profile_value(edit, "name", Value(cut_profile_name(name)));
                m.schedule_profile_check();
            }
        },
        true);
    widgets::form_row(c, "段階", [&](float) {
        std::string preset = member_string(edit.edited, "preset");
        if (segmented(c, "profile-preset", &preset, preset_choices())) {
            set_profile_value(edit, "preset", Value(preset));
            m.schedule_profile_check();
        }
    });
    widgets::form_row(c, "厳しさ", [&](float w) {
        std::string strictness = normal_strictness(member_string(edit.edited, "strictness"));
        if (segmented(c, "profile-strictness", &strictness, strictness_choices())) {
            set_profile_strictness(m, strictness);
            m.schedule_profile_check();
        }
        widgets::FontScope font(c.font_regular, 12.5f);
        widgets::wrapped_text("計画の画面でこのプロファイルを選ぶと、この厳しさが選ばれます（そのあと選び直せます）。"
                     "落ちた・固まった、NaN、爆音・暴走などの判定は、どの厳しさでも変わりません",
                     w, widgets::kSecondary);
    });
    widgets::form_row(c, "乱数の種", [&](float) {
        std::int64_t seed = member_number(edit.edited, "seed");
        if (widgets::integer_input(c, "##seed", &seed, widgets::px(c, 160), 0, true)) {
            set_profile_value(edit, "seed", Value(seed));
            m.schedule_profile_check();
        }
    });
    widgets::form_row(c, "クラッシュダンプ", [&](float) {
        bool on = member_bool(edit.edited, "dumps");
        widgets::form_text_start(c, widgets::checkbox_height(c));
        if (widgets::checkbox(c, "落ちたときに書く##dumps", &on, true)) {
            set_profile_value(edit, "dumps", Value(on));
            m.schedule_profile_check();
        }
    });
    profile_section(c, "くり返しの回数と長さ", "counts");
    profile_section(c, "目安の値", "thresholds");
}

}  // namespace quarnel::ui
