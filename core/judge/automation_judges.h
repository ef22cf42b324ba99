#pragma once
// The judges of the automation tests ("auto." ids).
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

TestJudgement judge_auto_concurrent_changes(const Json& measurements);
TestJudgement judge_auto_fast_sweep(const Json& measurements);
TestJudgement judge_auto_short_names(const Json& measurements);
TestJudgement judge_auto_steps_and_units(const Json& measurements);
TestJudgement judge_auto_string_roundtrip(const Json& measurements, const Thresholds& thresholds);
// The examples of "string_mismatches" of the wanted kind (an entry without a
// kind is taken for any); false when an entry cannot be read.
bool collect_string_mismatch_examples(const Json& measurements, FieldReader& reader, std::string_view kind,
                                      std::vector<std::string>& examples);

}  // namespace quarnel::core
