#include "core/export_writers/result_document.h"

#include <limits>

namespace quarnel::core {

const run_model::Document& ResultDocument::run() const {
    static const run_model::Document empty;
    return record.document ? *record.document : empty;
}

bool read_result_document(std::string_view text, ResultDocument& document, std::string& error) {
    document = ResultDocument{};
    auto run = std::make_shared<run_model::Document>();
    if (!run_model::read_run_document(text, *run, error, run_model::export_reading())) return false;
    // The history's view of the run-level facts, over the record just read:
    // the exports' reading refuses all that the history's does.
    record_of_checked_run(std::move(run), document.record, RecordScope::run_facts);
    return true;
}

bool result_document_of_run(std::shared_ptr<const run_model::Document> run, std::string_view text,
                            ResultDocument& document, std::string& error) {
    document = ResultDocument{};
    error.clear();
    // The reader refuses a text over its limit before anything else; the
    // record stands for exactly that text.
    if (text.size() > kResultDocumentMaxBytes) {
        error = "結果の JSON が大きすぎる（" + std::to_string(text.size()) + " バイト）";
        return false;
    }
    if (!run_model::check_run_document(*run, error, run_model::export_reading())) return false;
    record_of_checked_run(std::move(run), document.record, RecordScope::run_facts);
    return true;
}

std::uint64_t shown_duration_ms(const run_model::Test& test) {
    return test.duration_ms <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? test.duration_ms
                                                                                                     : 0;
}

const std::string& shown_text(const std::string& text) {
    static const std::string empty;
    return text.size() <= kResultStringMaxBytes ? text : empty;
}

bool is_verdict_word(std::string_view text) {
    return text == "pass" || text == "fail" || text == "crashed" || text == "warn" || text == "not_run" ||
           text == "reference";
}

}  // namespace quarnel::core
