#include "core/run/sheet_results.h"

#include <algorithm>

namespace quarnel::core {

std::vector<SheetSource> sheet_sources_of(const TestDefinition& definition) { return definition.sources; }

bool crashed_apart(const TestResult& test) {
    return test.definition != nullptr && !test.code.empty() && test.verdict == Verdict::crashed &&
           test.definition->sheet_ids.empty() && test.sheet_verdicts.empty();
}

namespace {

std::vector<RunSheetResult> fold_sheet_results(const std::vector<SheetResult>& scan_results,
                                               const std::vector<TestResult>& tests, bool judged_only) {
    std::vector<RunSheetResult> results;
    for (const SheetResult& r : scan_results)
        add_sheet_contribution(results, r.sheet_id, "scan", r.verdict, r.code, r.message, r.sources);
    for (const TestResult& t : tests) {
        if (t.definition == nullptr || t.definition->reference) continue;
        // A test without a code has no verdict yet.
        if (judged_only && t.code.empty()) continue;
        const std::string prefix = t.class_name.empty() ? std::string() : "「" + t.class_name + "」: ";
        // Judges that name the class themselves (the editor tests) already
        // begin with the same words: the memo names the class once.
        auto memo = [&](const std::string& message) {
            return !prefix.empty() && message.starts_with(prefix) ? message : prefix + message;
        };
        const std::vector<SheetSource> references = sheet_sources_of(*t.definition);
        if (!t.sheet_verdicts.empty()) {
            for (const SheetVerdict& v : t.sheet_verdicts)
                add_sheet_contribution(results, v.sheet_id, t.definition->id, v.verdict, v.code, memo(v.message),
                                       references);
        } else {
            for (const std::string& id : t.definition->sheet_ids)
                add_sheet_contribution(results, id, t.definition->id, t.verdict, t.code, memo(t.message), references);
        }
    }
    // One stop explains a result that stopped more than once (a crash
    // before any hang); its message counts every other stop by what it was,
    // so that the words leave none out of what the counts hold.
    for (RunSheetResult& r : results) {
        if (r.verdict != Verdict::crashed || r.crashes + r.hung < 2) continue;
        const bool crash_explains = r.crashes > 0;
        r.message += other_stops_text(crash_explains ? r.crashes - 1 : 0, crash_explains ? r.hung : r.hung - 1);
    }
    std::stable_sort(results.begin(), results.end(), [](const RunSheetResult& a, const RunSheetResult& b) {
        return std::lexicographical_compare(a.sheet_id.begin(), a.sheet_id.end(), b.sheet_id.begin(), b.sheet_id.end(),
                                            [](char x, char y) {
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
    return results;
}

}  // namespace

std::vector<RunSheetResult> sheet_results(const std::vector<SheetResult>& scan_results,
                                          const std::vector<TestResult>& tests) {
    return fold_sheet_results(scan_results, tests, false);
}

std::vector<RunSheetResult> sheet_results_so_far(const std::vector<SheetResult>& scan_results,
                                                 const std::vector<TestResult>& tests) {
    return fold_sheet_results(scan_results, tests, true);
}

}  // namespace quarnel::core
