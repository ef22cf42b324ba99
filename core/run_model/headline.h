#pragma once
// The counts a run is summed up by wherever it is headlined (the result's
// badges and pipeline, the history's rows, the console listing, the report's
// head): one count per sheet id, by the verdict of its result, and beside
// them one "crashed" for every test that crashed, hung or met a guard while
// no sheet id carries it. A test that answers to no sheet id (an editor's
// opening, for one) is otherwise out of every sheet result, and a crash or a
// hang the plug-in had must never be out of a headline.
#include <cstdint>
#include <string>
#include <vector>

#include "core/run_model/run_model.h"
#include "core/words/verdict.h"

namespace quarnel::core::run_model {

struct Headline {
    VerdictTally counts;             // the sheet ids' verdicts, and the tests below as crashed
    std::int64_t sheet_items = 0;    // sheet ids counted
    // The stops behind counts.crashed, by what they were: the crashed tests
    // (and the scan's crashed sheet ids no test gave) that hung, and those
    // that crashed or met a guard. A sheet id that several stops gave counts
    // once above but every stop here, so its word can name them all.
    std::int64_t hung = 0;
    std::int64_t crashes = 0;
    std::int64_t cancelled = 0;      // tests the user's stop left unrun
    std::vector<const Test*> apart;  // the crashed tests no sheet id carries, in report order
};

// Whether a test's crash, hang or guard stop is counted beside the sheet
// ids: it ended crashed and has no sheet id and no sheet verdict of its own.
// (A reference test that stopped reads as reference and decides nothing.)
bool crashed_apart(const Test& test);
Headline run_headline(const Document& document);
// Where a run the user stopped stood when the stop came, as its record tells
// it: `left` are the tests no runner had taken when the run ended, of which
// `cancelled` the stop left unrun and `own_reason` had a reason of their own
// not to run (no editor to open, no tool, no earlier build), which they would
// have had without the stop; `done` are the others, the tests before the stop.
struct UserStop {
    std::int64_t done = 0;
    std::int64_t left = 0;
    std::int64_t cancelled = 0;
    std::int64_t own_reason = 0;
};
UserStop user_stop(const Document& document);
// What became of the tests left, as a finished run says it: "残りの " L
// " 件は「未実施（使う人が止めた）」です。" when the stop left them all unrun,
// else "残りの " L " 件のうち、" C " 件は「未実施（使う人が止めた）」、" O
// " 件はそれぞれの理由で「未実施」です。".
std::string user_stop_left_text(const UserStop& stop);
// The stops behind a crashed sheet result, by what they were: hangs, and
// crashes or guards. The result keeps one contribution's code, so the stops
// are read from what each crashed contribution came from: the scan's
// stopped session, and each test's sheet verdict for the id (else the
// test's own verdict, where the id is its catalogue's). Where they show one kind
// or none, the result's own code names the kind. Nothing for a result that
// is not crashed.
struct SheetStops {
    std::int64_t hung = 0;
    std::int64_t crashes = 0;
};
SheetStops sheet_stops(const Document& document, const SheetResult& result);
// "固まった" for a hang, "歯止めで止めた" for a guard, else "落ちた".
std::string stop_word(std::string_view code);
// One crashed test as a headline names it: its id, its class's name in
// "（" "）" when it has one, ": " and how it ended.
std::string apart_name(const Test& test);

}  // namespace quarnel::core::run_model
