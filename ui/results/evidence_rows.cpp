#include "ui/results/evidence_rows.h"

#include <algorithm>

#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"
#include "ui/view/window_words.h"

namespace quarnel::ui {

std::vector<EvidenceRow> evidence_rows(const core::run_model::Document& document) {
    std::vector<EvidenceRow> rows;
    for (const auto& test : document.tests) {
        if (test.evidence.empty()) continue;
        const std::string sheet_ids = join_texts(test.sheet_ids, "・");
        for (const auto& e : test.evidence)
            rows.push_back(
                {test.test, sheet_ids, e.file, e.kind, e.hazardous, e.bytes.value_or(0), e.sha256, picture_note(e)});
    }
    return rows;
}

namespace {

// The dump named by a crash record, as the run folder holds it.
std::string recorded_dump_file(const core::run_model::Crash& crash) {
    return crash.dump.empty() ? std::string() : "dumps/" + path_leaf(crash.dump);
}

void add_crash(std::vector<DumpRow>& rows, const core::run_model::Crash& crash, const std::string& test,
               const std::string& sheet_ids, const std::string& class_text) {
    const std::string file = recorded_dump_file(crash);
    if (file.empty() && crash.dump_error.empty()) return;
    if (!file.empty())
        for (DumpRow& row : rows)
            if (row.file == file) {
                row.test += "・" + test;
                if (!sheet_ids.empty()) row.sheet_ids += (row.sheet_ids.empty() ? "" : "・") + sheet_ids;
                if (!class_text.empty() && ("・" + row.classes + "・").find("・" + class_text + "・") == std::string::npos)
                    row.classes += (row.classes.empty() ? "" : "・") + class_text;
                return;
            }
    rows.push_back({test, sheet_ids, class_text, file, std::nullopt, file.empty() ? crash.dump_error : std::string()});
}

}  // namespace

std::vector<DumpRow> dump_rows(const core::run_model::Document& document, const std::vector<DumpFile>& files) {
    std::vector<DumpRow> rows;
    if (document.facts.outcome && document.facts.outcome->crash)
        add_crash(rows, *document.facts.outcome->crash, "スキャン", {}, {});
    for (const auto& test : document.tests)
        if (test.stop && test.stop->crash)
            add_crash(rows, *test.stop->crash, test.test, join_texts(test.sheet_ids, "・"),
                      test.class_name.empty() ? test.class_id : test.class_name);
    for (const DumpFile& f : files) {
        const std::string file = "dumps/" + f.name;
        bool named = false;
        for (DumpRow& row : rows)
            if (row.file == file) {
                row.bytes = f.bytes;
                named = true;
            }
        if (!named) rows.push_back({{}, {}, {}, file, f.bytes, {}});
    }
    return rows;
}

std::string crash_dump_text(const core::run_model::Test& test) {
    if (!test.stop || !test.stop->crash) return {};
    const core::run_model::Crash& crash = *test.stop->crash;
    if (!crash.dump.empty()) return recorded_dump_file(crash) + "（クラッシュダンプ）";
    if (!crash.dump_error.empty()) return "クラッシュダンプなし（" + crash.dump_error + "）";
    return {};
}

std::string picture_note(const core::run_model::Evidence& evidence) {
    if (evidence.kind != "image" || !evidence.picture) return {};
    const core::run_model::Picture& p = *evidence.picture;
    constexpr const char* kNotNothing = "一色に見えても、エディターが何も描いていないとは言えません。";
    if (p.unseen)
        return "この画像には、エディターの画面が写っていません（" +
               (p.unseen_reason.empty() ? std::string("この撮り方では見えない") : window_text(p.unseen_reason)) +
               "）。" + kNotNothing;
    if (!p.blank) return {};
    if (p.method == "print_window")
        return "この画像は、全体が一色です。Windows.Graphics.Capture で撮れなかったので（" +
               (p.fallback_reason.empty() ? std::string("理由は記録にない") : window_text(p.fallback_reason)) +
               "）、PrintWindow で撮りました。PrintWindow には、GPU（OpenGL・Direct3D など）で描いた画面が写らないことが"
               "あります。" +
               kNotNothing;
    return "この画像は、全体が一色です。エディターが何も描いていないか、撮るまでに描き終わらなかったようです。";
}

std::string pictures_note(const core::run_model::Test& test) {
    std::size_t images = 0, noted = 0;
    std::vector<std::string> notes;
    for (const auto& e : test.evidence) {
        if (e.kind != "image") continue;
        ++images;
        std::string note = picture_note(e);
        if (note.empty()) continue;
        ++noted;
        if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(std::move(note));
    }
    if (notes.empty()) return {};
    std::string text = images > 1 ? "画像 " + std::to_string(images) + " 枚のうち " + std::to_string(noted) + " 枚: "
                                  : std::string();
    for (const std::string& note : notes) text += note;
    return text;
}

std::vector<widgets::Choice> evidence_image_list(const std::vector<EvidenceRow>& rows) {
    std::vector<widgets::Choice> images;
    for (const EvidenceRow& row : rows)
        if (row.kind == "image") images.push_back({row.file, row.sheet_ids.empty() ? row.test : row.sheet_ids});
    return images;
}

std::string evidence_kind_label(std::string_view kind) {
    if (kind == "audio") return "音声";
    if (kind == "state") return "状態データ";
    if (kind == "preset") return "プリセット";
    if (kind == "image") return "画像";
    if (kind == "other") return "そのほか";
    return std::string(kind);
}

std::string evidence_display_name(std::string_view file) {
    constexpr std::string_view kPrefix = "evidence/";
    return std::string(file.substr(0, kPrefix.size()) == kPrefix ? file.substr(kPrefix.size()) : file);
}

std::string short_sha256(std::string_view sha256) { return std::string(sha256.substr(0, 12)) + "…"; }

}  // namespace quarnel::ui
