// End to end through quarnel-cli's run subcommand: a verdict rests on what
// the plug-in was given and what came out. A class played only by events is
// given none, so no test passes it on the silence that comes out; a side-chain
// gets what the main input gets, and a comparison of silence with silence is
// no pass; a linear reverb is measured for its own offset, not the signal's;
// a generator has no input to stop; a control-voltage bus is no audio level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/files.h"
#include "suite/tests/fault_plugins.h"
#include "tests/run_e2e.h"

namespace quarnel {
namespace {

using namespace e2e;
using suite::bundle;
// Class ids of the signal-path classes: the fault family's, numbered from 41001.
using suite::fault_class;

constexpr unsigned kNoteSynth = 41001, kMidiThrough = 41002, kSidechainGate = 41003, kGateNeverOpens = 41004,
                   kLongReverb = 41005, kBeatGenerator = 41006, kCvSampleHold = 41007, kCvHoldTime = 41008,
                   kOneSecondLatency = 41009, kRateGainStep = 41010, kGarbageSampler = 41020, kGarbageNanLater = 41021;

std::string text_of(const json::Json& t, const char* key) {
    return t.contains(key) && t[key].is_string() ? t[key].get<std::string>() : std::string();
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The document's entry of one test of one class, or null.
const json::Json* entry(const json::Json& doc, std::string_view test, unsigned number) {
    if (!doc.is_object() || !doc.contains("tests")) return nullptr;
    const std::string cid = fault_class(number);
    for (const json::Json& t : doc["tests"])
        if (t["test"] == test && text_of(t, "class") == cid) return &t;
    return nullptr;
}

json::Json measurements_of(const json::Json& t) {
    if (t.contains("measurements") && t["measurements"].is_object()) return t["measurements"];
    if (t.contains("measurements") && t["measurements"].is_string())
        if (auto m = json::parse(t["measurements"].get<std::string>())) return *m;
    return json::Json::object();
}

struct Expect {
    unsigned klass;
    const char* test;
    const char* verdict;
    const char* code;
    const char* part;  // a piece of the message
};

void expect_tests(const json::Json& doc, const std::vector<Expect>& rows) {
    for (const Expect& e : rows) {
        SCOPED_TRACE(std::string(e.test) + " of " + std::to_string(e.klass));
        expect_entry(entry(doc, e.test, e.klass), e.verdict, e.code, e.part);
    }
}

// A profile that keeps the timing tests short.
std::string short_profile(const std::string& data) {
    const std::string path = data + "\\short.json";
    std::string error;
    platform::write_file(path,
                         R"({"schema": "quarnel.profile/1", "counts": {"perf_offline_ms": 1000, "perf_realtime_ms": 1000, "perf_long_ms": 1000}})",
                         error);
    return path;
}

// A synthesizer that sounds only on notes and a MIDI-through tool: no test
// sends them a note or an event, so what rests on playing them is not run,
// quiet on nothing, a quiet first block and quiet after the wait included.
// The threads they start do not depend on sound: that row keeps its pass.
TEST(RunSignalPathsE2E, ClassesPlayedByEventsPassNothingOnSilence) {
    const std::string data = fresh_folder("signal-paths-events");
    const RunResult r = cli_run(
        data, with_only({bundle("QuarnelPlayedByEvents"), "--no-compare", "--profile", short_profile(data)},
                   {"safe.nan-inf.signals", "safe.runaway-gain", "safe.switching-transients", "safe.dc-offset",
                    "safe.silence-in", "safe.first-block", "safe.returns-to-silence", "perf.realtime-safety",
                    "perf.block-timing", "perf.long-run", "sys.threads-per-instance"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char unplayed[] = "ノートもイベントも送っていない";
    expect_tests(r.doc, {
                            {kNoteSynth, "safe.nan-inf.signals", "not_run", "not_exercised", unplayed},
                            {kNoteSynth, "safe.runaway-gain", "not_run", "not_exercised", unplayed},
                            {kNoteSynth, "safe.switching-transients", "not_run", "not_exercised", unplayed},
                            {kNoteSynth, "safe.dc-offset", "not_run", "not_exercised", "出力は最後まで無音だった"},
                            {kNoteSynth, "perf.realtime-safety", "not_run", "not_exercised", unplayed},
                            {kNoteSynth, "safe.silence-in", "not_run", "not_exercised", unplayed},
                            {kNoteSynth, "safe.first-block", "not_run", "not_exercised", unplayed},
                            {kNoteSynth, "safe.returns-to-silence", "not_run", "not_exercised", unplayed},
                            {kMidiThrough, "perf.realtime-safety", "not_run", "not_exercised", unplayed},
                            {kMidiThrough, "safe.nan-inf.signals", "not_run", "no_output_bus", "出力のバスがない"},
                            // Memory and threads that did not grow while nothing was played.
                            {kNoteSynth, "perf.long-run", "not_run", "not_exercised", unplayed},
                            {kMidiThrough, "perf.long-run", "not_run", "not_exercised", unplayed},
                        });
    for (unsigned klass : {kNoteSynth, kMidiThrough}) {
        const json::Json* t = entry(r.doc, "perf.long-run", klass);
        ASSERT_TRUE(t) << klass;
        EXPECT_TRUE(contains(text_of(*t, "message"), "PERF-02: ノートもイベントも送っていない")) << text_of(*t, "message");
        // Thread counts measured while idle keep their verdict.
        ASSERT_TRUE((*t).contains("sheet_verdicts")) << klass;
        for (const json::Json& v : (*t)["sheet_verdicts"])
            if (text_of(v, "sheet_id") == "SYS-03" && text_of(v, "code") != "not_observed")
                EXPECT_EQ(text_of(v, "verdict"), "pass") << klass << ": " << text_of(v, "message");
    }
    // With the threads per instance measured too, the row is a pass, not a
    // test left unplayed.
    const json::Json* threads = entry(r.doc, "sys.threads-per-instance", kNoteSynth);
    ASSERT_TRUE(threads);
    if (text_of(*threads, "verdict") == "pass") {
        bool row = false;
        for (const json::Json& res : r.doc["results"])
            if (text_of(res, "sheet_id") == "SYS-03") {
                row = true;
                EXPECT_EQ(text_of(res, "verdict"), "pass") << text_of(res, "message");
            }
        EXPECT_TRUE(row);
    }
    // The timings measured on nothing are shown beside the reason. A late
    // block on a busy machine may still warn: that is no pass either.
    for (unsigned klass : {kNoteSynth, kMidiThrough}) {
        const json::Json* timing = entry(r.doc, "perf.block-timing", klass);
        ASSERT_TRUE(timing) << klass;
        const std::string message = text_of(*timing, "message");
        if (text_of(*timing, "code") == "deadline_missed") continue;
        EXPECT_EQ(text_of(*timing, "verdict"), "not_run") << klass << ": " << message;
        EXPECT_EQ(text_of(*timing, "code"), "not_exercised") << klass << ": " << message;
        EXPECT_TRUE(contains(message, unplayed) && contains(message, "オフラインで ")) << klass << ": " << message;
    }
}

// An effect gated by its side-chain: the side-chain gets what the main bus
// gets, so the gate opens and every comparison compares sound. A gate that
// never opens leaves its output silent: nothing was compared.
TEST(RunSignalPathsE2E, SidechainIsFedAndSilenceComparesNothing) {
    const std::string data = fresh_folder("signal-paths-sidechain");
    const std::vector<const char*> tests = {"corr.sample-rates", "corr.left-right", "corr.deterministic",
                                            "corr.tail-reported", "state.roundtrip-sound"};
    const RunResult r = cli_run(data, with_only({bundle("QuarnelSidechainGate"), "--no-compare"}, tests));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    std::size_t noted = 0;
    for (const char* test : tests) {
        SCOPED_TRACE(test);
        const json::Json* open = entry(r.doc, test, kSidechainGate);
        ASSERT_TRUE(open);
        EXPECT_EQ(text_of(*open, "verdict"), "pass") << text_of(*open, "code") << " " << text_of(*open, "message");
        // A pass says what the side-chain got, once for the class.
        if (contains(text_of(*open, "message"), "ほかの入力のバスにも、本線と同じ信号を入れた")) ++noted;
        const json::Json* closed = entry(r.doc, test, kGateNeverOpens);
        ASSERT_TRUE(closed);
        EXPECT_EQ(text_of(*closed, "verdict"), "not_run") << text_of(*closed, "message");
        EXPECT_EQ(text_of(*closed, "code"), "silent_output") << text_of(*closed, "message");
        EXPECT_TRUE(contains(text_of(*closed, "message"), "出力は最後まで無音だった")) << text_of(*closed, "message");
        EXPECT_TRUE(contains(text_of(*closed, "message"), "サイドチェイン")) << text_of(*closed, "message");
    }
    EXPECT_EQ(noted, 1u);
    // The open gate passed on sound: the left input alone came out on the left.
    const json::Json* lr = entry(r.doc, "corr.left-right", kSidechainGate);
    ASSERT_TRUE(lr);
    const json::Json m = measurements_of(*lr);
    ASSERT_TRUE(m.contains("cases") && m["cases"].is_array()) << text_of(*lr, "message");
    for (const json::Json& c : m["cases"]) {
        if (c["side"] == "right") continue;
        EXPECT_GT(c["left_cdb"].get<std::int64_t>(), -9000) << json::write_compact(c);
    }
}

// A linear reverb with a six-second tail adds no offset of its own: the pink
// noise it is fed carries none over any span its tail reaches, so it passes
// (with the seed that made it fail for the signal's own offset).
TEST(RunSignalPathsE2E, LinearReverbHasNoOffsetOfItsOwn) {
    const std::string data = fresh_folder("signal-paths-reverb");
    const RunResult r =
        cli_run(data, {bundle("QuarnelLongReverb"), "--no-compare", "--seed", "1", "--only", "safe.dc-offset"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_tests(r.doc, {{kLongReverb, "safe.dc-offset", "pass", "ok", "直流の成分"}});
}

// A generator that ticks on the beat has no input that could stop, and its
// beat is its own steady output, no switching transient; a control-voltage
// bus that holds its value is left out of the audio levels.
TEST(RunSignalPathsE2E, GeneratorAndControlVoltageAreNoAudioEffect) {
    const std::string data = fresh_folder("signal-paths-generator");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelGeneratorAndCv"), "--no-compare"},
                                           {"safe.returns-to-silence", "safe.switching-transients", "safe.dc-offset",
                                            "safe.silence-in"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char cv[] = "制御電圧の出力のバス 1 本は";
    expect_tests(r.doc, {
                            {kBeatGenerator, "safe.returns-to-silence", "not_run", "no_input_to_stop", "止める入力がない"},
                            {kBeatGenerator, "safe.switching-transients", "pass", "ok", "切り替える前に"},
                            {kBeatGenerator, "safe.dc-offset", "pass", "ok", "何も入れずに"},
                            {kBeatGenerator, "safe.silence-in", "not_run", "no_silent_input", "無音を入れられない。何も入れずに 2 秒処理して、後半 1 秒の出力は、ピーク -12.0 dBFS"},
                            {kCvSampleHold, "safe.dc-offset", "pass", "ok", cv},
                            {kCvSampleHold, "safe.returns-to-silence", "pass", "ok", cv},
                            {kCvSampleHold, "safe.silence-in", "pass", "ok", "無音を 2 秒入れて"},
                            {kCvSampleHold, "safe.switching-transients", "pass", "ok", "正弦波を通しながら"},
                        });
}

// A sample-and-hold whose hold time a control-voltage input sets: the
// control input is held, never fed the test's sound, so the holds keep the
// length the reported tail covers; the held control value is no tail, but
// coming out again after a reactivation it is the class's own fault.
TEST(RunSignalPathsE2E, ControlVoltageInputIsHeldAndAValueKeptOverAResetIsFound) {
    const std::string data = fresh_folder("signal-paths-cv-hold");
    for (const char* seed : {"1", "2"}) {
        SCOPED_TRACE(std::string("seed ") + seed);
        const RunResult r = cli_run(data, with_only({bundle("QuarnelCvHoldTime"), "--no-compare", "--seed", seed},
                                                    {"corr.tail-reported", "corr.sample-rates"}));
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        expect_tests(r.doc, {{kCvHoldTime, "corr.tail-reported", "fail", "tail_after_reset",
                              "制御電圧の出力に、前の値がそのまま出てきた"}});
        const json::Json* tail = entry(r.doc, "corr.tail-reported", kCvHoldTime);
        ASSERT_TRUE(tail);
        const json::Json m = measurements_of(*tail);
        // The audio holds ended within the reported tail.
        ASSERT_TRUE(m.contains("measured_tail") && m.contains("tail")) << text_of(*tail, "message");
        EXPECT_LE(m["measured_tail"].get<std::uint64_t>(), m["tail"].get<std::uint64_t>()) << text_of(*tail, "message");
        const json::Json* rates = entry(r.doc, "corr.sample-rates", kCvHoldTime);
        ASSERT_TRUE(rates);
        EXPECT_TRUE(contains(text_of(*rates, "message"), "制御電圧の出力のバス 1 本は")) << text_of(*rates, "message");
        // Its only side input is a control input, which held its value: no
        // text says it got the main signal.
        for (const json::Json* t : {tail, rates})
            EXPECT_FALSE(contains(text_of(*t, "message"), "ほかの入力のバスにも、本線と同じ信号を入れた")) << text_of(*t, "message");
    }
}

// A delay of one second that reports it: the comparison of two instances
// renders past the signal for the latency, so it compares the sound.
TEST(RunSignalPathsE2E, DeterminismCoversTheReportedLatency) {
    const std::string data = fresh_folder("signal-paths-latency");
    const RunResult r =
        cli_run(data, {bundle("QuarnelOneSecondLatency"), "--no-compare", "--only", "corr.deterministic"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_tests(r.doc, {{kOneSecondLatency, "corr.deterministic", "pass", "ok", "報告された遅れ 48000 サンプルのぶん"}});
    const json::Json* t = entry(r.doc, "corr.deterministic", kOneSecondLatency);
    ASSERT_TRUE(t);
    const json::Json m = measurements_of(*t);
    ASSERT_TRUE(m.contains("cases")) << text_of(*t, "message");
    for (const json::Json& c : m["cases"]) EXPECT_EQ(c["samples"].get<std::uint64_t>(), 2u * 96000u) << json::write_compact(c);
}

// A level 1.04 dB lower at every rate but 48 kHz: over the threshold of
// 1.0 dB, and the text shows the digits that put it there.
TEST(RunSignalPathsE2E, AFigureOverItsThresholdShowsTheDigitsThatDecide) {
    const std::string data = fresh_folder("signal-paths-rate-step");
    const RunResult r = cli_run(data, {bundle("QuarnelRateGainStep"), "--no-compare", "--only", "corr.sample-rates"});
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    expect_tests(r.doc, {{kRateGainStep, "corr.sample-rates", "warn", "rate_dependent", "差 1.04 dB）"}});
    const json::Json* t = entry(r.doc, "corr.sample-rates", kRateGainStep);
    ASSERT_TRUE(t);
    EXPECT_TRUE(contains(text_of(*t, "message"), "利得の差 1.0 dB 以内")) << text_of(*t, "message");
}

// A sampler that plays its uncleared buffer without a note: hundreds of dB
// above full scale is no sound of any kind of plug-in. Garbage is no sound
// it was played into either: its NaN test, like a silent instrument's, rests
// on nothing, for the class whose buffer turns to NaN only after a second
// as well (the longer render of the silence test finds that NaN).
TEST(RunSignalPathsE2E, GarbageFromASamplerIsNeverItsSound) {
    const std::string data = fresh_folder("signal-paths-garbage");
    const RunResult r = cli_run(data, with_only({bundle("QuarnelGarbageSampler"), "--no-compare"},
                                           {"safe.nan-inf.signals", "safe.runaway-gain", "safe.silence-in",
                                            "safe.returns-to-silence"}));
    ASSERT_TRUE(r.doc.is_object()) << r.err;
    const char garbage[] = "+100.0 dBFS を超える音は、音を出すのが仕事のプラグインでも出すことがない";
    const char unplayed[] = "ノートもイベントも送っていないうえ、音声の入力もなく、出力は音ではなかった（ピーク +520.0 dBFS。";
    expect_tests(r.doc, {
                            {kGarbageSampler, "safe.runaway-gain", "fail", "garbage_output", garbage},
                            {kGarbageSampler, "safe.silence-in", "fail", "garbage_output", garbage},
                            {kGarbageSampler, "safe.returns-to-silence", "fail", "garbage_output", garbage},
                            {kGarbageSampler, "safe.nan-inf.signals", "not_run", "not_exercised", unplayed},
                            {kGarbageNanLater, "safe.silence-in", "fail", "non_finite", "NaN・inf"},
                            {kGarbageNanLater, "safe.nan-inf.signals", "not_run", "not_exercised", unplayed},
                        });
    for (const Expect& e : std::vector<Expect>{{kGarbageSampler, "safe.runaway-gain", "", "", ""},
                                               {kGarbageSampler, "safe.silence-in", "", "", ""}}) {
        const json::Json* t = entry(r.doc, e.test, e.klass);
        ASSERT_TRUE(t);
        EXPECT_FALSE(contains(text_of(*t, "message"), "問題ない")) << text_of(*t, "message");
    }
}

}  // namespace
}  // namespace quarnel
