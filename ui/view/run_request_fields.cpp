#include "ui/view/run_request_fields.h"

#include "ui/model.h"

namespace quarnel::ui {
namespace {

bool id_form(std::string_view token) {
    if (token.size() > 64) return false;
    for (char c : token) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

TestFilter split_test_filter(std::string_view text) {
    TestFilter out;
    std::string token;
    auto end_token = [&] {
        if (token.empty()) return;
        (id_form(token) ? out.ids : out.invalid).push_back(token);
        token.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
            end_token();
            ++i;
            continue;
        }
        // "、" (E3 80 81) and the ideographic space (E3 80 80).
        if (i + 3 <= text.size() && text.substr(i, 2) == "\xE3\x80" &&
            (text[i + 2] == '\x81' || text[i + 2] == '\x80')) {
            end_token();
            i += 3;
            continue;
        }
        token.push_back(c);
        ++i;
    }
    end_token();
    return out;
}

std::string run_request_fields(const Model& model) {
    const RunForm& form = model.run_form;
    Value fields = Value::object();
    fields["preset"] = form.preset;
    fields["strictness"] = form.strictness;
    fields["plugin_kind"] = form.plugin_kind.empty() ? std::string("auto") : form.plugin_kind;
    fields["only"] = string_array_json(split_test_filter(form.only).ids);
    fields["class_id"] = form.class_id;
    fields["no_editor"] = form.no_editor;
    fields["profile_path"] = form.profile && form.profile->error.empty() ? form.profile->path : std::string();
    fields["older_path"] = form.older ? form.older->path : std::string();
    fields["uncontained"] = form.uncontained;
    fields["consent"] = form.uncontained && form.consent;
    return json::write_compact(fields);
}

std::string input_shape_label(std::string_view shape) {
    if (shape == "bundle") return "バンドル（.vst3 のフォルダー）";
    if (shape == "single_file") return "単一ファイル（.vst3）";
    if (shape == "malformed_bundle") return "形の崩れたバンドル";
    if (shape == "plain_folder") return "フォルダー";
    if (shape == "zip") return "zip";
    if (shape == "unsupported") return "対象外の形";
    if (shape == "missing") return "見つからない";
    return std::string(shape);
}

}  // namespace quarnel::ui
