#pragma once
// The text pieces and readers the judges of the reference tests ("ref." ids)
// share; each judge registers itself under its test id beside its body.
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

// What a reference test's message ends with: "（参考。合否に入れない）", or
// for a test that calls the plug-in outside the contract the longer note that
// it is only recorded. Every reference message, judged or stopped, ends so.
std::string_view reference_suffix(bool out_of_spec);
// Verdict reference, the code, the message with reference_suffix(false).
TestJudgement make_reference_judgement(std::string code, std::string message);
// The same with reference_suffix(true).
TestJudgement make_out_of_spec_judgement(std::string code, std::string message);
// True when the result is fit to be judged; a failed preparation the runner
// explained becomes a reference judgement "prepare_failed".
bool check_reference_prepared(FieldReader& reader, const Json& measurements, TestJudgement& out);
bool read_value_examples(FieldReader& reader, const Json& measurements, std::string_view key, bool with_got,
                         std::vector<std::string>& texts);
std::string stage_display_name(std::string_view stage);
std::string value_display_text(std::string_view value_name);
// "0x%04llX".
std::string locale_id_text(std::uint64_t id);

}  // namespace quarnel::core
