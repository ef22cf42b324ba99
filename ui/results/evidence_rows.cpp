#include "ui/results/evidence_rows.h"

#include "ui/view/run_texts.h"
#include "ui/view/value_readers.h"

namespace quarnel::ui {

std::vector<EvidenceRow> evidence_rows(const core::run_model::Document& document) {
    std::vector<EvidenceRow> rows;
    for (const auto& test : document.tests) {
        if (test.evidence.empty()) continue;
        const std::string sheet_ids = join_texts(test.sheet_ids, "・");
        for (const auto& e : test.evidence)
            rows.push_back({test.test, sheet_ids, e.file, e.kind, e.hazardous, e.bytes.value_or(0), e.sha256});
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
