#pragma once
// The opening every audio judge runs before its own keys: whether the
// plug-in could be prepared, the rate and block of the run, the thread rule
// and the render counters, settled in one fixed order so the same situation
// gets the same verdict, code and words in every audio test.
#include <cstdint>
#include <string>

#include "core/judge/field_readers.h"

namespace quarnel::core {

struct AudioRun {
    std::uint64_t sample_rate = 48000;
    std::uint64_t block = 512;
};

// True when the judge may go on; otherwise `out` holds the judgement.
bool check_prepared(FieldReader& reader, const Json& measurements, TestJudgement& out);
bool check_audio_run(FieldReader& reader, const Json& measurements, AudioRun& run, TestJudgement& out);
// check_audio_run, then (when asked) any NaN or infinite output sample fails
// the test with "non_finite".
bool check_audio_run_non_finite(FieldReader& reader, const Json& measurements, AudioRun& run,
                                TestJudgement& out, bool check_non_finite);

TestJudgement make_thread_rule_judgement();
// Empty when the render counters show nothing; a failed read leaves the
// reader's problem set and returns the empty text.
std::string process_failure_text(FieldReader& reader, const Json& measurements, bool with_non_finite);
std::string describe_call_failure(const CallFailure& failure);

}  // namespace quarnel::core
