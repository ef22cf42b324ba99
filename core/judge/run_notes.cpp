#include "core/judge/run_notes.h"

#include <algorithm>
#include <set>

#include "core/json/json.h"
#include "core/judge/audio_run.h"
#include "core/judge/field_readers.h"
#include "core/judge/judge_registry.h"
#include "core/judge/per_sample_rate.h"
#include "core/words/judgement_texts.h"

namespace quarnel::core {
namespace {

// Whether a test's measurements (those of its first rate, where it ran at
// several) count audio side inputs, which then got the main signal.
bool fed_side_inputs(const JudgedTest& t) {
    const json::Json* m = t.measurements;
    if (m == nullptr) return false;
    if (const auto rates = rate_elements(*m)) {
        if (rates->empty() || rates->front().measurements == nullptr) return false;
        m = rates->front().measurements;
    }
    FieldReader reader;
    AudioBuses buses;
    return read_audio_buses(reader, *m, buses) && has_audio_side_inputs(buses);
}

// A pass is only as broad as what went in: that the audio side inputs got
// the main signal is said once per class, on its first pass of a test that
// fed them so (not on every text of the report).
std::vector<RunNoteText> side_inputs_once(const std::vector<JudgedTest>& tests) {
    std::vector<RunNoteText> out;
    std::set<std::string_view> noted;
    for (std::size_t i = 0; i < tests.size(); ++i) {
        const JudgedTest& t = tests[i];
        if (!t.definition || t.verdict != Verdict::pass || noted.count(t.class_id) != 0) continue;
        const JudgeEntry* judge = find_judge(t.definition->id);
        if (judge == nullptr || judge->opening.own_side_inputs || !fed_side_inputs(t)) continue;
        noted.insert(t.class_id);
        out.push_back(RunNoteText{i, std::string(kSideInputsGotMainInRun), false});
    }
    return out;
}
// Said after what a test's own note adds.
const Registration<RunNoteEntry> registered_side_inputs_once{{"side-inputs", 1, side_inputs_once}};

}  // namespace

void RunNoteEntry::registry_order(std::vector<RunNoteEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const RunNoteEntry& a, const RunNoteEntry& b) {
        return a.place != b.place ? a.place < b.place : a.id < b.id;
    });
}

const std::vector<RunNoteEntry>& registered_run_notes() { return Registry<RunNoteEntry>::entries(); }

}  // namespace quarnel::core
