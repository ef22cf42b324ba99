#pragma once
// A run's result document ("quarnel.run/1") as the exports take it: the one
// reader's typed record, read with the exports' strict checks of every member
// they show (the first fault named by its path: "tests[3].title が文字列ではない"),
// and the history's view of its run-level facts. A record filled in this
// process is taken with the refusal that reading its written text would give,
// and nothing is parsed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/run_model/run_model.h"
#include "core/run_model/run_reader.h"
#include "core/store/run_record.h"

namespace quarnel::core {

inline constexpr std::uint64_t kResultDocumentMaxBytes = run_model::kMaxDocumentBytes;
inline constexpr std::size_t kResultStringMaxBytes = run_model::kMaxStringBytes;

struct ResultDocument {
    // The run-level facts; `record.document` is the typed record itself.
    RunRecord record;

    // The typed record (an empty one when the facts were set by hand).
    const run_model::Document& run() const;
};

// True when the whole document was read; on false `error` holds one message
// and the document must not be used.
bool read_result_document(std::string_view text, ResultDocument& document, std::string& error);
// The run's own record with `text`, the bytes written of it: the text's
// length is held to the reader's limit, the record to the reader's checks.
bool result_document_of_run(std::shared_ptr<const run_model::Document> run, std::string_view text,
                            ResultDocument& document, std::string& error);

// A test's duration as the exports count it: a positive whole number of
// milliseconds within the signed 64-bit range, else 0.
std::uint64_t shown_duration_ms(const run_model::Test& test);
// A text the strict checks did not look at, as the exports show it: one
// longer than a checked text may be shows as empty.
const std::string& shown_text(const std::string& text);

bool is_verdict_word(std::string_view text);

}  // namespace quarnel::core
