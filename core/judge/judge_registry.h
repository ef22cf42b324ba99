#pragma once
// The supervisor's judges by test id. Each judge registers itself with one
// line beside it (a JudgeRegistration at namespace scope); the dispatcher and
// the run look the id of a result up here and name no test themselves. An
// entry's judge is called here, after what its opening asks read of the audio
// run.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/catalogue/run_settings.h"
#include "core/catalogue/catalogue_ids.h"
#include "core/json/json.h"
#include "core/judge/audio_run.h"
#include "core/judge/runner_result.h"
#include "core/session/snapshot_document.h"

namespace quarnel::core {

// One checkpoint a test asked for while it ran: its name with what the Job
// snapshot the supervisor took at it holds, summed for the plug-in under
// test (the run orchestration builds it with the run's plug-in folder).
using TestCheckpoint = CheckpointSummary;

// What a judge reads: the runner's result with its parsed measurements and
// timings, the run's thresholds, the checkpoints the test asked for, and
// what the dispatcher already read of the audio run for it.
struct JudgeInput {
    const RunnerTestResult& result;
    const json::Json& m;
    const json::Json& t;
    const Thresholds& th;
    const std::vector<TestCheckpoint>& checkpoints;
    const AudioRecord& audio;
};

using JudgeFunction = TestJudgement (*)(const JudgeInput& in);

// The object a judge's opening reads where the judge's own rule changes what
// the run's counters mean: true with `view` filled; false, the measurements
// as they are.
using AudioView = bool (*)(const json::Json& measurements, json::Json& view);

// What the dispatcher settles for a judge before the judge is called, so the
// judge only meets what is left. In the order it happens:
//  1. `per_sample_rate`: a result in the form of several rates goes to the
//     per-rate judging, which judges each rate's result on its own, so the
//     judge only ever sees one rate's measurements.
//  2. `audio_view`, `audio`, `buses`: the run is read (from the view when
//     `audio_view` gives one) and `audio` and `buses` are settled. When they
//     decide the test, that decision is the judgement and the judge is not
//     called, unless `judge_meets_opening`.
//  3. `segment_runs`: each session's run of a walk is read into the record.
//  4. The judge, with the record (JudgeInput::audio).
//  5. `own_side_inputs`: a pass of a test that leaves it false still needs
//     readable bus keys, and the run says once per class that the side inputs
//     got the main signal.
struct JudgeOpening {
    // Judged once per sample rate when its measurements carry "rates".
    bool per_sample_rate = false;
    // The test chooses what its auxiliary input buses get (silence, none),
    // so a pass does not say they got the main signal, and the dispatcher
    // does not ask the bus keys of a pass.
    bool own_side_inputs = false;
    // What is settled of the audio run before the judge.
    AudioOpening audio = AudioOpening::none;
    // What is settled of the buses after `audio`.
    BusCheck buses = BusCheck::none;
    // The judge gives the opening's judgement itself (AudioRecord's
    // decision), where its own order puts it or in words of its own; the
    // dispatcher only reads the opening.
    bool judge_meets_opening = false;
    // A walk over several sessions: what is read of each session's run
    // (AudioRecord::segments) for the judge to meet where it comes to that
    // run. None: the record holds no segments.
    AudioOpening segment_runs = AudioOpening::none;
    // Where the judge's rule changes what the run's counters mean, the object
    // `audio` and `buses` are read from instead of the measurements.
    AudioView audio_view = nullptr;
};

// The phrase, ending in "途中で、", for a stop while the test ran, from the
// last step it announced (none when it announced none); empty when nothing
// is known about the step.
using StopPhraseFunction = std::string (*)(const std::optional<RunnerTestProgress>& step);

// The text added to a stop message when a guard stop during the test is
// this machine's limit rather than a fault (the verdict becomes a warning),
// from the last step it announced.
using LimitPhraseFunction = std::string (*)(const std::optional<RunnerTestProgress>& step);

// How the stop message of a test that walks many items over several sessions
// names them: "<total><unit>の<items>のうち、<position><where>…".
struct ItemWords {
    std::string_view unit;
    std::string_view items;
    std::string_view item;
    std::string_view where;
    // What follows when the items after the stops showed nothing; empty: the
    // plain count of those that neither crashed, hung nor gave NaN or inf.
    std::string_view rest_passed;
    // A sheet verdict of the merged judgement that takes the stop's verdict.
    std::string_view stopped_sheet;
};

// The words the run uses of a test after its judge, where a session stopped
// while the test ran (a crash, a hang, a guard stop). The judge never reads
// them, and none of them changes what the judge is given. Each left empty:
// the run's plain words.
struct RunWords {
    // Where the test was when it stopped, before the stop's own text.
    StopPhraseFunction stop_phrase = nullptr;
    // A guard stop during the test is the machine's limit: the stop becomes
    // a warning, "limit_reached", with this text added.
    LimitPhraseFunction guard_stop_limit = nullptr;
    // A walk's items, as its merged stop message names them (else: inputs).
    const ItemWords* item_words = nullptr;
};

struct JudgeEntry {
    std::string_view id;
    JudgeFunction judge = nullptr;
    JudgeOpening opening;
    RunWords words;
};

// Registers a judge while the program starts. The judges' library is linked
// whole, so a judge registered this way is always there.
class JudgeRegistration {
public:
    JudgeRegistration(std::string_view id, JudgeFunction judge, JudgeOpening opening = {}, RunWords words = {});
    JudgeRegistration(std::string_view id, JudgeFunction judge, RunWords words);
};

// Every registered judge, ordered by id (whatever the order the program's
// files started in). Built once on the first call after start-up.
const std::vector<JudgeEntry>& registered_judges();
// The judge whose id equals the text byte for byte; null when none.
const JudgeEntry* find_judge(std::string_view id);

// The entry's judge as the dispatcher calls it: first what its opening asks
// read of the audio run, once (kept in `audio`), then the judge with that
// record. Nothing is checked after the judge here (the dispatcher's check of
// a pass is its own).
TestJudgement judge_with_entry(const JudgeEntry& entry, const RunnerTestResult& result, const json::Json& m,
                               const json::Json& t, const Thresholds& thresholds,
                               const std::vector<TestCheckpoint>& checkpoints, AudioRecord& audio);
TestJudgement judge_with_entry(const JudgeEntry& entry, const RunnerTestResult& result, const json::Json& m,
                               const json::Json& t, const Thresholds& thresholds,
                               const std::vector<TestCheckpoint>& checkpoints);
// Not run, "unknown_test", for an id no judge claims.
TestJudgement make_unknown_test_judgement(std::string_view id);

}  // namespace quarnel::core
