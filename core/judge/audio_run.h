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

// The audio buses of the instance an audio test prepared ("input_buses",
// "output_buses"). A result without them (an older runner's) counts as a
// class that has both, so that it is judged as it always was.
struct AudioBuses {
    std::uint64_t inputs = 1;
    std::uint64_t outputs = 1;
};
bool read_audio_buses(FieldReader& reader, const Json& measurements, AudioBuses& buses);
// For a test that measures the output, when the class has no output bus:
// nothing was measured, so nothing passes.
TestJudgement make_no_output_bus_judgement();
// What an audio-safety message says was fed when the class has no audio
// input: "音声の入力がないので、何も入れずに".
inline constexpr const char* kNothingFed = "音声の入力がないので、何も入れずに";

TestJudgement make_thread_rule_judgement();
// Empty when the render counters show nothing; a failed read leaves the
// reader's problem set and returns the empty text.
std::string process_failure_text(FieldReader& reader, const Json& measurements, bool with_non_finite);
std::string describe_call_failure(const CallFailure& failure);

}  // namespace quarnel::core
