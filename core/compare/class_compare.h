#pragma once
// Whether the audio classes of an earlier build are still there under the same
// ids (a host finds a plug-in's processors again by class id), and the small
// helpers every comparison message uses.
#include <string>
#include <string_view>
#include <vector>

#include "core/compare/compare_input.h"
#include "core/words/verdict.h"

namespace quarnel::core {

// The verdict, code, message and compact JSON details of a class-list or a
// parameter check.
struct CompareCheck {
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    std::string details = "{}";
};

CompareCheck compare_classes(const CompareInput& before, const CompareInput& after);
const run_model::ScanClass* find_class_by_cid(const std::vector<run_model::ScanClass>& classes, std::string_view cid);
std::string class_label(const run_model::ScanClass& cls);
// Up to five entries joined with "、", then the counted remainder.
std::string limited_list_text(const std::vector<std::string>& entries);

}  // namespace quarnel::core
