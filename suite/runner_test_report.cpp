#include "suite/runner_test_report.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "core/platform/files.h"
#include "core/platform/text.h"
#include "suite/runner_test_helpers.h"

namespace quarnel::suite {
namespace {

constexpr std::uint64_t kJsonCountCap = 9007199254740992ull;  // 2^53

std::uint32_t whole_rate(double rate) {
    return rate >= 1.0 && rate < 4294967296.0 ? static_cast<std::uint32_t>(rate) : 0;
}

}  // namespace

std::vector<Signal> evidence_tail(const std::vector<std::vector<Signal>>& buses) {
    constexpr std::size_t kTail = 480000;
    std::vector<Signal> out;
    if (buses.empty()) return out;
    out.reserve(buses[0].size());
    for (const Signal& channel : buses[0]) {
        const std::size_t from = channel.size() > kTail ? channel.size() - kTail : 0;
        out.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(from), channel.end());
    }
    return out;
}

std::vector<Signal> evidence_tail(std::vector<std::vector<Signal>>&& buses) {
    std::vector<Signal> out;
    if (buses.empty()) return out;
    out.reserve(buses[0].size());
    for (Signal& channel : buses[0]) {
        if (channel.size() <= kEvidenceTailSamples) {
            out.push_back(std::move(channel));
        } else {
            out.emplace_back(channel.end() - static_cast<std::ptrdiff_t>(kEvidenceTailSamples), channel.end());
        }
    }
    return out;
}

EvidenceCase::EvidenceCase(std::string case_name, const std::vector<std::vector<Signal>>& in,
                           const std::vector<std::vector<Signal>>& out)
    : present(true), name(std::move(case_name)), inputs(evidence_tail(in)), outputs(evidence_tail(out)) {}

EvidenceCase::EvidenceCase(double rate, std::string case_name, const std::vector<std::vector<Signal>>& in,
                           const std::vector<std::vector<Signal>>& out)
    : EvidenceCase(std::move(case_name), in, out) {
    sample_rate = whole_rate(rate);
}

EvidenceCase::EvidenceCase(double rate, std::string case_name, std::vector<std::vector<Signal>>&& in,
                           std::vector<std::vector<Signal>>&& out)
    : present(true),
      name(std::move(case_name)),
      inputs(evidence_tail(std::move(in))),
      outputs(evidence_tail(std::move(out))) {
    sample_rate = whole_rate(rate);
}

EvidenceCase::EvidenceCase(std::string case_name, const std::vector<std::vector<Signal>>& in,
                           const std::vector<std::vector<Signal>>& out, const std::vector<std::vector<Signal>>& ref,
                           std::uint32_t rate)
    : EvidenceCase(std::move(case_name), in, out) {
    sample_rate = rate;
    reference = evidence_tail(ref);
}

json::Json json_count(std::uint64_t value) { return json::Json(std::min(value, kJsonCountCap)); }

json::Json failed_step_value(std::string_view class_name, std::string_view step, std::int64_t result,
                             std::string_view message) {
    json::Json v = json::Json::object();
    v["class"] = std::string(class_name);
    v["step"] = std::string(step);
    v["result"] = result;
    v["message"] = std::string(message);
    return v;
}

TestReport::TestReport(TestContext& context, std::string_view test_id) : context_(&context), test_id_(test_id) {
    measurements["sample_rate"] = 48000;
    measurements["block"] = 512;
    measurements["seed"] = json_count(context.seed);
}

void TestReport::record_failure(std::string_view step, std::int64_t result) {
    if (failure_recorded_) return;
    failure_recorded_ = true;
    failure_ = failed_step_value("", step, result, "");
}

void TestReport::add_render_stats(const RenderStats& stats) {
    totals.add(stats);
    // A render whose blocks never reached the audio thread measured nothing;
    // it must not pass for a prepared test with zero blocks.
    if (stats.renders_not_run != 0) record_failure(kAudioThreadDidNotRun, 0);
}

void TestReport::write_bus_counts() {
    if (!totals.buses_known) return;
    measurements["input_buses"] = json_count(totals.audio_input_buses);
    measurements["output_buses"] = json_count(totals.audio_output_buses);
    measurements["event_input_buses"] = json_count(totals.event_input_buses);
    measurements["control_voltage_output_buses"] = json_count(totals.control_voltage_output_buses);
    // Written only where there is one, so that the results of every class
    // without a control input keep their keys.
    if (totals.control_voltage_input_buses != 0)
        measurements["control_voltage_input_buses"] = json_count(totals.control_voltage_input_buses);
    // Only renders that ran measured anything; without one there is no peak.
    if (totals.blocks != 0) measurements["output_peak_cdb"] = to_cdb(totals.output_peak);
}

void TestReport::write_evidence_wav(TestOutput& out, const std::vector<Signal>& channels, std::uint32_t sample_rate,
                                    std::string_view suffix, bool& written) {
    const auto bytes = float_wav_file(channels, sample_rate);
    if (bytes.empty()) return;
    std::string name = test_id_ + "." + context_->class_id + ".";
    if (!evidence_prefix.empty()) name += evidence_prefix + ".";
    name += std::string(suffix) + ".wav";
    std::string error;
    if (platform::write_file(core::join_path(context_->evidence_dir, name), bytes, error)) {
        out.evidence.push_back(name);
        written = true;
    }
}

void TestReport::finish(TestOutput& out, const EvidenceCase& evidence) {
    measurements["prepared"] = !failure_recorded_;
    measurements["failure"] = failure_recorded_ ? failure_ : json::Json(nullptr);
    measurements["blocks"] = json_count(totals.blocks);
    measurements["samples"] = json_count(totals.samples);
    measurements["process_failures"] = json_count(totals.process_failures);
    if (totals.process_failures != 0) {
        json::Json first = json::Json::object();
        first["block"] = json_count(totals.first_failure_block);
        first["result"] = totals.first_failure_result;
        measurements["first_failure"] = first;
    } else {
        measurements["first_failure"] = nullptr;
    }
    measurements["unwritten_samples"] = json_count(totals.unwritten_samples);
    measurements["input_modified_samples"] = json_count(totals.input_modified_samples);
    measurements["non_finite_samples"] = json_count(totals.non_finite_samples);
    measurements["thread_violations"] = json_count(totals.thread_violations);

    out = TestOutput{};
    bool written = false;
    if (evidence.present && !context_->evidence_dir.empty() && !context_->class_id.empty()) {
        std::string error;
        if (platform::create_directories(context_->evidence_dir, error)) {
            write_evidence_wav(out, evidence.inputs, evidence.sample_rate, "in", written);
            write_evidence_wav(out, evidence.outputs, evidence.sample_rate, "out", written);
            write_evidence_wav(out, evidence.reference, evidence.sample_rate, "ref", written);
        }
    }
    measurements["evidence_case"] = written ? json::Json(evidence.name) : json::Json(nullptr);
    out.measurements = json::write_compact(measurements);
}

bool is_audio_module_class(const adapters::vst3::ScanClass& info) { return info.category == "Audio Module Class"; }

std::optional<std::int32_t> find_test_class(const TestContext& context) {
    if (context.classes == nullptr) return std::nullopt;
    for (const auto& info : *context.classes) {
        if (info.cid == context.class_id && is_audio_module_class(info)) return static_cast<std::int32_t>(info.index);
    }
    return std::nullopt;
}

std::int32_t bus_channel_count(const adapters::vst3::BusInfo& bus) {
    const std::int32_t n = bus.arrangement != 0 ? std::popcount(bus.arrangement) : bus.channel_count;
    return std::clamp(n, 0, 64);
}

BusSignals bus_signals(const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal) {
    BusSignals out;
    out.reserve(buses.size());
    for (const auto& bus : buses) out.emplace_back(static_cast<std::size_t>(bus_channel_count(bus)), signal);
    return out;
}

BusSignals main_bus_signal(const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal) {
    BusSignals out;
    assign_main_bus_signal(out, buses, signal);
    return out;
}

void assign_main_bus_signal(BusSignals& out, const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal) {
    if (buses.empty()) {
        out.clear();
        return;
    }
    out.resize(1);
    out[0].resize(static_cast<std::size_t>(bus_channel_count(buses[0])));
    for (Signal& channel : out[0]) channel.assign(signal.begin(), signal.end());
}

void keep_main_bus_signal(BusSignals& out, const std::vector<adapters::vst3::BusInfo>& buses, const Signal& signal) {
    bool same = buses.empty() ? out.empty()
                              : out.size() == 1 && out[0].size() == static_cast<std::size_t>(bus_channel_count(buses[0]));
    for (std::size_t c = 0; same && !buses.empty() && c < out[0].size(); ++c) same = out[0][c].size() == signal.size();
    if (!same) assign_main_bus_signal(out, buses, signal);
}

}  // namespace quarnel::suite

namespace quarnel::rig {

Rig::Rig(suite::TestContext& context, suite::TestReport& report) : context_(&context), report_(&report) {}

Rig::~Rig() { close(); }

bool Rig::open() {
    const auto index = suite::find_test_class(*context_);
    if (!index || context_->module == nullptr) {
        report_->record_failure(suite::kClassNotFound, 0);
        return false;
    }
    adapters::vst3::StepFailure failure;
    instance_ = context_->module->create_instance(static_cast<std::uint32_t>(*index), failure);
    if (!instance_) {
        report_->record_failure(failure.step, failure.result);
        return false;
    }
    renderer_ = std::make_unique<suite::Renderer>(*context_, instance_);
    return true;
}

bool Rig::start(const suite::RenderSetup& setup) {
    if (!renderer_) return false;
    if (!renderer_->start(setup)) {
        report_->record_failure(renderer_->step_text(), renderer_->step_result());
        return false;
    }
    return true;
}

void Rig::close() {
    if (renderer_) {
        renderer_->deactivate();
        report_->add_render_stats(renderer_->stats());
        renderer_.reset();
    }
    if (instance_) {
        instance_.destroy();
        instance_ = adapters::vst3::PluginInstance();
    }
}

}  // namespace quarnel::rig
