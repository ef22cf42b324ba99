#pragma once
// One result per test-sheet id: the worst verdict of every contribution
// decides, and every contribution is listed.
#include <vector>

#include "core/run/run_records.h"

namespace quarnel::core {

std::vector<SheetSource> sheet_sources_of(const TestDefinition& definition);
// Whether a judged test crashed, hung or met a guard while no sheet id
// carries it (no sheet id in its catalogue entry and no sheet verdict of its
// own): the headlines count it beside the sheet ids.
bool crashed_apart(const TestResult& test);
std::vector<RunSheetResult> sheet_results(const std::vector<SheetResult>& scan_results,
                                          const std::vector<TestResult>& tests);
// The same while a run goes: the scan's verdicts and those of the tests that
// have been judged, so that a running count adds up the way the result's does.
std::vector<RunSheetResult> sheet_results_so_far(const std::vector<SheetResult>& scan_results,
                                                 const std::vector<TestResult>& tests);

}  // namespace quarnel::core
