#pragma once
// The notes a run adds once every test is judged, where what one test found
// changes how another's verdict reads (other tests of the class saw NaN, the
// class's output changed between instances). Each registers itself with one
// line beside the judge it speaks for (a Registration of a RunNoteEntry at
// namespace scope); the run applies every registered note in their order and
// names no test itself.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/catalogue.h"
#include "core/json/json.h"
#include "core/words/registry.h"
#include "core/words/verdict.h"

namespace quarnel::core {

// One judged test of the run, as a note reads it.
struct JudgedTest {
    const TestDefinition* definition = nullptr;
    std::string_view class_id;
    Verdict verdict = Verdict::not_run;
    std::string_view code;
    // Its measurement object; null when it has none.
    const json::Json* measurements = nullptr;
};

// A text a note adds to the message of test `test` (its index in the run)
// and, where `sheets`, to each of its sheet verdicts that has a message.
struct RunNoteText {
    std::size_t test = 0;
    std::string text;
    bool sheets = true;
};

using RunNoteFunction = std::vector<RunNoteText> (*)(const std::vector<JudgedTest>& tests);

struct RunNoteEntry {
    std::string_view id;
    // Where one test gets the texts of several notes, a lower place comes
    // first; notes of one place go by id.
    std::uint32_t place = 0;
    RunNoteFunction note = nullptr;

    static void registry_order(std::vector<RunNoteEntry>& entries);
};

// Every registered note, in the order the run applies them.
const std::vector<RunNoteEntry>& registered_run_notes();

}  // namespace quarnel::core
