#pragma once
// The vocabulary every judgement of a run is written in: the verdict of a
// test with its word and weight, and the judgement a judge returns for one
// runner test result. Stored documents, the history database, the exports and
// the screens all carry the verdict's word.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::core {

// The numbers are stored as they stand; their order is not the order of
// severity (that is verdict_severity).
enum class Verdict : std::int32_t { pass = 0, fail = 1, warn = 2, reference = 3, not_run = 4, crashed = 5 };

// "pass", "fail", "warn", "reference", "not_run", "crashed"; a value outside
// the enumeration reads "not_run".
std::string_view verdict_name(Verdict verdict);
// The one order of the verdicts, least severe first: reference 0, pass 1,
// not_run 2, warn 3, fail 4, crashed 5. A reference verdict is a note that
// decides nothing, so any other verdict outweighs it; a value outside the
// enumeration ranks 0. Whatever keeps the worst of several verdicts, or lists
// the worst first, ranks by this.
int verdict_severity(Verdict verdict);
// The same order over a stored verdict word; a word outside the six ranks 0.
int verdict_severity(std::string_view word);
// The Japanese word of a verdict for the text reports.
std::string verdict_display_name(Verdict verdict);

// Whether a stop's code (of a crashed verdict) tells a hang; every other
// code of a stop is a crash or a guard, named as a crash.
bool is_hang_code(std::string_view code);
// The word for stops by what they were: "固まった" where every one hung,
// "落ちた" where none did, "落ちた・固まった" where both happened.
std::string stops_word(std::int64_t hung, std::int64_t crashes);
// What a message that tells one stop adds for the other stops beside it,
// by what they were: "（ほかに N 件が固まった）", "（ほかに N 件が落ちた）" or
// "（ほかに N 件が落ち、M 件が固まった）"; empty when there are none.
std::string other_stops_text(std::int64_t crashes, std::int64_t hung);
// Where more stops followed the first, each said with what it was (a
// session outcome's word: "hung", "crashed", "guard"): "A、B でも固まり、C
// でも落ちた", the kinds in the order they first came, a word the list does
// not know as "止まった". Only the first `limit` texts are shown; a kind's
// others are counted ("、ほか N" + unit) in its place.
std::string later_stops_text(const std::vector<std::string>& texts, const std::vector<std::string>& outcomes,
                             std::size_t limit, std::string_view unit);
// The plain form for stops of these outcome words ("固まる" where every one
// hung, "落ちる" where every one crashed, "落ちる・固まる" for both, else
// "止まる").
std::string stopping_word(const std::vector<std::string>& outcomes);

// How many of each verdict word a list holds, in the order the screens and
// the report show them.
struct VerdictTally {
    std::int64_t pass = 0, fail = 0, crashed = 0, warn = 0, reference = 0, not_run = 0;

    // Counts one verdict word (byte for byte). A word outside the six counts
    // nowhere and answers false: what such a word means is the caller's.
    bool add(std::string_view word);
    // The count of a verdict word; 0 for a word outside the six.
    std::int64_t count_of(std::string_view word) const;
};

// The outcome of one test-sheet id that differs from, or needs a text apart
// from, the test's own verdict.
struct SheetVerdict {
    std::string sheet_id;
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
};

// What a judge returns. The default value is the undecided judgement:
// not_run with an empty code and message.
struct TestJudgement {
    Verdict verdict = Verdict::not_run;
    std::string code;
    std::string message;
    std::vector<SheetVerdict> sheet_verdicts;
};

// A judgement without sheet verdicts.
inline TestJudgement make_judgement(Verdict verdict, std::string code, std::string message) {
    TestJudgement j;
    j.verdict = verdict;
    j.code = std::move(code);
    j.message = std::move(message);
    return j;
}

}  // namespace quarnel::core
