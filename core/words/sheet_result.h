#pragma once
// One test-sheet verdict with the documents it rests on: the record that the
// scan, the session's findings, the run and the history all carry.
#include <string>
#include <vector>

#include "core/words/verdict.h"

namespace quarnel::core {

struct SheetSource {
    std::string title;
    std::string url;
    std::string section;
    std::string checked_on;
};

struct SheetResult {
    std::string sheet_id;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    std::vector<SheetSource> sources;
};

}  // namespace quarnel::core
