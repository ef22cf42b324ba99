#pragma once
// The opening every audio judge runs before its own keys: whether the
// plug-in could be prepared, the rate and block of the run, the thread rule
// and the render counters, settled in one fixed order so the same situation
// gets the same verdict, code and words in every audio test.
#include <cstdint>
#include <string>
#include <vector>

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
    // "event_input_buses" and "control_voltage_output_buses"; 0 when the
    // result does not give them.
    std::uint64_t event_inputs = 0;
    std::uint64_t control_voltage_outputs = 0;
    // "control_voltage_input_buses": written only where a class has one.
    std::uint64_t control_voltage_inputs = 0;
    // Every render of the test gave exactly silent output ("output_peak_cdb"
    // at the floor, no NaN or infinity); false when the result does not say.
    bool silent_throughout = false;
    // Every render's loudest output stayed at or below kInaudibleLevelCdb,
    // with no NaN or infinity (silence included); false when the result does
    // not say.
    bool inaudible_throughout = false;
    // The loudest finite output of every render ("output_peak_cdb"), the
    // floor when the result does not give it.
    std::int64_t output_peak_cdb = -20000;
};
bool read_audio_buses(FieldReader& reader, const Json& measurements, AudioBuses& buses);

// What a judge declares (in its opening) that the dispatcher settles
// before it: nothing, the preparation alone (check_prepared), or the audio
// run (check_audio_run), the last two also reading the run's non-finite
// count, which the last one fails on (check_audio_run_non_finite).
enum class AudioOpening : std::uint8_t { none, prepared, run, run_counted, run_finite };
// What a judge declares the dispatcher settles of the buses after the
// opening: nothing (the judge meets a bus problem where it needs the buses),
// that their keys read, or that too and that the class has an output bus (a
// test that measures the output measures nothing without one).
enum class BusCheck : std::uint8_t { none, readable, output };

// What the dispatcher read of one audio run, once, before the judge: a judge
// takes the rate, the block and the buses from here and never reads them
// from the measurements itself.
struct OpenedRun {
    // As the opening left it; 48000 and 512 where the judge asked for no run.
    AudioRun run;
    // The class's buses; read for every run. When their keys are malformed,
    // `buses_read` is false and `buses_problem` says why: a judge that needs
    // them reports that where it meets them.
    AudioBuses buses;
    bool buses_read = false;
    std::string buses_problem;
    // False when the opening decided the test: `decision` is its judgement.
    bool may_go_on = true;
    TestJudgement decision;
};

// What the dispatcher read of a result before its judge: the result's own
// run, and, for a walk over several sessions, each session's run.
struct AudioRecord : OpenedRun {
    // One per element of "segments", or one for the measurements themselves
    // when they hold none; empty unless the judge's opening asks for them (and
    // when "segments" is no array, which the judge refuses before any run).
    // A judge meets each run's decision where it comes to that run.
    std::vector<OpenedRun> segments;
};

// Reads the run and settles what `opening` and `buses` name.
OpenedRun open_run(const Json& measurements, AudioOpening opening, BusCheck buses);
// Each session's run of a walk over several sessions, read with `opening`.
std::vector<OpenedRun> open_segment_runs(const Json& measurements, AudioOpening opening);
// The runner-error judgement of a record whose bus keys did not read.
TestJudgement make_bus_problem_judgement(const OpenedRun& record);

// An output peak above this (+100 dBFS, above any level a threshold can be
// set to) is no sound any plug-in is made to give: uninitialised memory or a
// broken calculation, whatever the plug-in's kind.
inline constexpr std::int64_t kGarbageLevelCdb = 10000;
// "。+100.0 dBFS を超える音は、…" for a judge's finding of such an output.
std::string garbage_level_text();

// An output whose loudest sample stays at or below this (-138.5 dBFS, one
// step of a 24-bit sample) rounds to nothing on its way to any interface
// or 24-bit file: the idle noise some plug-ins keep up to stay out of
// subnormal numbers, far below hearing, is no sound a test could judge.
inline constexpr std::int64_t kInaudibleLevelCdb = -13847;

// The class has no audio input and its loudest output was above the garbage
// line: what came out was leftovers, no sound it made.
bool output_only_garbage(const AudioBuses& buses);
// Nothing went in and nothing came out: a class without audio input whose
// output stayed silent or inaudible throughout or was garbage (no sound
// either), or a class played by events that has no audio output at all. No
// test sends a note or an event, so a pass that rests on processing sound or
// events would rest on nothing.
bool exercised_by_nothing(const AudioBuses& buses);
// Not run, "not_exercised", saying what was never given; `measured`, when
// given, is what the test did see on nothing, kept after the reason.
TestJudgement make_not_exercised_judgement(const AudioBuses& buses, std::string_view measured = {});
// `judged` unchanged unless it is a pass of a class exercised by nothing;
// then the judgement above (with the pass's text as what was measured when
// `keep_measured`). A malformed bus key gives the runner-error judgement.
TestJudgement pass_only_when_exercised(const OpenedRun& audio, TestJudgement judged, bool keep_measured = false);
// `judged` unchanged unless it is a pass of a comparison whose output stayed
// silent throughout: silence compared with silence establishes nothing, so
// that is not run, "silent_output".
TestJudgement pass_only_on_sound(const OpenedRun& audio, TestJudgement judged);
// What an audio-level judgement says of the control-voltage output buses it
// left out (control values are held on purpose, they are no sound); empty
// without any.
std::string control_voltage_note(const AudioBuses& buses);

// What every audio input bus past the main one got when the test gave it
// nothing of its own: the main bus's signal.
inline constexpr std::string_view kSideInputsGotMain = "（サイドチェインなど、ほかの入力のバスにも、本線と同じ信号を入れた）";
// Whether the measurements count audio side inputs besides the main one (a
// control-voltage input holds its value instead: it got no signal).
bool has_audio_side_inputs(const AudioBuses& buses);
// True when every output bus is a control-voltage bus: no audio level to judge.
bool only_control_voltage(const AudioBuses& buses);
TestJudgement make_control_voltage_only_judgement();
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
