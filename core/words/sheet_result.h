#pragma once
// One test-sheet verdict with the documents it rests on: the record that the
// scan, the session's findings, the run and the history all carry.
#include <string>
#include <vector>

#include "core/words/sheet_source.h"
#include "core/words/verdict.h"

namespace quarnel::core {

struct SheetResult {
    std::string sheet_id;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    std::vector<SheetSource> sources;
};

}  // namespace quarnel::core
