#pragma once
// The frame that almost every runner test shares: a report that collects the
// measurements, the first failed step and the summed render counters and at
// the end writes the keys every test reports and its evidence WAV files; and
// the rig that owns one test's instance and renderer and releases them in the
// right order.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/instance.h"
#include "core/json/json.h"
#include "suite/renderer.h"
#include "suite/signals.h"
#include "suite/runner_test_context.h"

namespace quarnel::suite {

// A count as a JSON integer, capped at 2^53.
json::Json json_count(std::uint64_t value);

// {"class", "step", "result", "message"}.
json::Json failed_step_value(std::string_view class_name, std::string_view step, std::int64_t result,
                             std::string_view message);

// The channels of the first bus, each cut to its last 480000 samples, so that
// evidence never keeps more than ten seconds at 48 kHz per channel.
inline constexpr std::size_t kEvidenceTailSamples = 480000;
std::vector<Signal> evidence_tail(const std::vector<std::vector<Signal>>& buses);
// The same, taking over the channels that need no cut instead of copying them.
std::vector<Signal> evidence_tail(std::vector<std::vector<Signal>>&& buses);

struct EvidenceCase {
    EvidenceCase() = default;
    EvidenceCase(std::string name, const std::vector<std::vector<Signal>>& inputs,
                 const std::vector<std::vector<Signal>>& outputs);
    EvidenceCase(double rate, std::string name, const std::vector<std::vector<Signal>>& inputs,
                 const std::vector<std::vector<Signal>>& outputs);
    // Takes the signals over: for a test that keeps its worst render.
    EvidenceCase(double rate, std::string name, std::vector<std::vector<Signal>>&& inputs,
                 std::vector<std::vector<Signal>>&& outputs);
    // A case whose output is compared with a reference render (the correctness tests).
    EvidenceCase(std::string name, const std::vector<std::vector<Signal>>& inputs,
                 const std::vector<std::vector<Signal>>& outputs, const std::vector<std::vector<Signal>>& reference,
                 std::uint32_t rate);

    bool present = false;
    std::string name;
    std::uint32_t sample_rate = 48000;
    std::vector<Signal> inputs;
    std::vector<Signal> outputs;
    std::vector<Signal> reference;
};

inline constexpr std::string_view kClassNotFound = "クラスが見つからない";

class TestReport {
public:
    TestReport(TestContext& context, std::string_view test_id);

    // Keeps only the first failure of a test.
    void record_failure(std::string_view step, std::int64_t result);
    bool has_failure() const { return failure_recorded_; }
    // Adds one renderer's counters; a renderer whose audio work never ran
    // becomes the test's failure.
    void add_render_stats(const RenderStats& stats);
    void finish(TestOutput& out, const EvidenceCase& evidence);
    // "input_buses" and "output_buses": the audio buses of the first
    // instance the test prepared, so that the judge of a test that measures
    // the output (or feeds the input) can tell a class without them from a
    // quiet one; "event_input_buses" and "control_voltage_output_buses" of
    // the same instance; and "output_peak_cdb", the loudest finite output
    // sample of every render of the test, which tells an output that was
    // silent throughout. Nothing when no instance was prepared.
    void write_bus_counts();

    json::Json measurements = json::Json::object();
    RenderTotals totals;
    std::string evidence_prefix;

    TestContext& context() { return *context_; }
    const std::string& test_id() const { return test_id_; }

private:
    void write_evidence_wav(TestOutput& out, const std::vector<Signal>& channels, std::uint32_t sample_rate,
                            std::string_view suffix, bool& written);

    TestContext* context_;
    std::string test_id_;
    bool failure_recorded_ = false;
    json::Json failure_ = nullptr;
};

// Index of the context's class when it is an audio module class.
std::optional<std::int32_t> find_test_class(const TestContext& context);
bool is_audio_module_class(const adapters::vst3::ScanClass& info);

// Every channel of every bus gets a copy of the signal.
BusSignals bus_signals(const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal);
// Only the first bus gets the signal.
BusSignals main_bus_signal(const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal);
// The same into existing buses, keeping their storage.
void assign_main_bus_signal(BusSignals& out, const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal);
// Keeps `out` as main_bus_signal(buses, signal) makes it, copying the signal
// again only when the buses' shape is not the one `out` holds: for a test
// that plays one signal into many fresh instances and only reads `out`.
void keep_main_bus_signal(BusSignals& out, const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal);
std::int32_t bus_channel_count(const adapters::vst3::BusInfo& bus);

}  // namespace quarnel::suite

namespace quarnel::rig {

class Rig {
public:
    Rig(suite::TestContext& context, suite::TestReport& report);
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool open();
    bool start(const suite::RenderSetup& setup);
    void close();

    adapters::vst3::PluginInstance* instance() { return instance_ ? &instance_ : nullptr; }
    suite::Renderer* renderer() { return renderer_.get(); }

private:
    suite::TestContext* context_;
    suite::TestReport* report_;
    adapters::vst3::PluginInstance instance_;
    std::unique_ptr<suite::Renderer> renderer_;
};

}  // namespace quarnel::rig
