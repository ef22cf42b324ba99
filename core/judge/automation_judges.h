#pragma once
// What the judges of the automation tests ("auto." ids) share; each judge
// registers itself under its test id beside its body.
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/judge/field_readers.h"

namespace quarnel::core {

// The examples of "string_mismatches" of the wanted kind (an entry without a
// kind is taken for any); false when an entry cannot be read.
bool collect_string_mismatch_examples(const Json& measurements, FieldReader& reader, std::string_view kind,
                                      std::vector<std::string>& examples);

}  // namespace quarnel::core
