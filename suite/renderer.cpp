#include "suite/renderer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "suite/guarded_buffer/guarded_buffer.h"

namespace quarnel::suite {
namespace {

using adapters::vst3::BlockRequest;
using adapters::vst3::BusChannels;
using adapters::vst3::BusInfo;
using adapters::vst3::ParameterPoint;

// Values the plug-in is assumed never to write; both are NaN patterns.
constexpr std::uint32_t kSentinel32 = 0x7FC5E3A6u;
constexpr std::uint64_t kSentinel64 = 0x7FF4C5E3A67E1A9Dull;

constexpr std::int32_t kLargestBlock = 1048576;
// 100-microsecond bands of the late blocks' own calls: up to 200 ms.
constexpr std::size_t kLateCallBands = 2000;

std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// One paced block that ended at `end` (ns), its call `call_us` long with
// `call_cpu_us` of the thread's own where `cpu_read`: counted as late when
// it ended after its deadline, which then restarts from its end. The
// lateness in microseconds, absent for a block on time.
std::optional<std::uint64_t> count_paced_block(ConcurrentResult& r, std::uint64_t& deadline, std::uint64_t period_ns,
                                               std::uint64_t end, std::uint64_t call_us, bool cpu_read,
                                               std::uint64_t call_cpu_us, std::uint32_t phase) {
    const std::uint64_t due = deadline + period_ns;
    if (end <= due) {
        deadline = due;
        return std::nullopt;
    }
    ++r.late_blocks;
    const std::uint64_t late = (end - due) / 1000;
    if (r.late_blocks == 1 || late > r.max_late_us) {
        r.max_late_us = late;
        r.max_late_phase = phase;
    }
    const auto band = static_cast<std::size_t>(std::min<std::uint64_t>(call_us / 100, kLateCallBands - 1));
    ++r.late_call_bands[band];
    if (call_us >= 1000) {
        if (cpu_read) r.late_call_cpu_us[band] += call_cpu_us;
        else r.late_cpu_known = false;
    }
    r.late_max_call_us = std::max(r.late_max_call_us, call_us);
    deadline = end;
    return late;
}

// Adds one call of `d` microseconds to a timing histogram.
void time_call(ProcessTiming& t, std::uint64_t d, bool cpu_read, std::uint64_t call_cpu_us, std::uint32_t phase) {
    t.total_us += d;
    ++t.buckets[static_cast<std::size_t>(std::min<std::uint64_t>(d / 10, 19999))];
    ++t.count;
    if (d >= 1000) {
        if (cpu_read) t.long_cpu_us[static_cast<std::size_t>(std::min<std::uint64_t>(d / 100, 1999))] += call_cpu_us;
        else t.cpu_known = false;
    }
    if (t.count == 1 || d > t.max_us) {
        t.max_us = std::max(t.max_us, d);
        t.max_phase = phase;
    }
}

std::int32_t channel_count_of(const BusInfo& bus) {
    const std::int32_t n = bus.arrangement != 0 ? std::popcount(bus.arrangement) : bus.channel_count;
    return std::clamp(n, 0, 64);
}

template <class Sample>
bool is_sentinel(Sample v) {
    if constexpr (sizeof(Sample) == 4) {
        return std::bit_cast<std::uint32_t>(v) == kSentinel32;
    } else {
        return std::bit_cast<std::uint64_t>(v) == kSentinel64;
    }
}

template <class Sample>
Sample sentinel() {
    if constexpr (sizeof(Sample) == 4) {
        return std::bit_cast<float>(kSentinel32);
    } else {
        return std::bit_cast<double>(kSentinel64);
    }
}


template <class Sample>
bool finite(Sample v) {
    if constexpr (sizeof(Sample) == 4) {
        return (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) != 0x7F800000u;
    } else {
        return (std::bit_cast<std::uint64_t>(v) & 0x7FF0000000000000ull) != 0x7FF0000000000000ull;
    }
}

}  // namespace

// The signal of one input channel, or null (silence) when the bus or the
// channel has none. An auxiliary bus (a side-chain) that the test gives
// nothing for gets what the main bus gets, its channel c the main bus's
// channel c (the main bus's last channel past its count): an effect keyed
// by its side-chain then processes the test's sound instead of waiting on a
// silence no host would send on purpose. A test that means a bus to be
// silent gives it explicitly, without channels. A control-voltage input is
// never given sound, whatever the test gives: audio there would move the
// plug-in's controls at audio rate. It holds 0, what a host sends to a
// control input nothing is patched into.
const Signal* Renderer::input_signal(const BusSignals& inputs, std::size_t bus, std::size_t channel) const {
    if (bus < input_buses_.size() && input_buses_[bus].control_voltage) return nullptr;
    if (bus >= inputs.size()) {
        if (bus == 0 || inputs.empty() || inputs[0].empty()) return nullptr;
        return &inputs[0][std::min(channel, inputs[0].size() - 1)];
    }
    if (channel >= inputs[bus].size()) return nullptr;
    return &inputs[bus][channel];
}

namespace {

// Writes n samples of the signal from index s (zeros past its end) and
// answers whether all of them are exactly 0.
template <class Sample>
bool fill_input(Sample* data, const Signal* signal, std::uint64_t s, std::size_t n) {
    std::size_t available = 0;
    if (signal != nullptr && s < signal->size()) available = std::min<std::size_t>(n, signal->size() - s);
    const float* from = available != 0 ? signal->data() + s : nullptr;
    SampleScan scan;
    if constexpr (sizeof(Sample) == 4) {
        if (available != 0) scan = copy_and_scan(data, from, available);
    } else {
        for (std::size_t k = 0; k < available; ++k) data[k] = static_cast<double>(from[k]);
        scan = scan_samples(from, available);
    }
    // Exactly 0 (either sign): no NaN or infinity and no magnitude above 0.
    const bool all_zero = scan.non_finite == 0 && scan.peak == 0.0f;
    std::fill(data + available, data + n, Sample(0));
    return all_zero;
}

// Samples of the buffer that differ bit for bit from what fill_input wrote.
template <class Sample>
std::uint64_t count_modified(const Sample* data, const Signal* signal, std::uint64_t s, std::size_t n) {
    std::size_t available = 0;
    if (signal != nullptr && s < signal->size()) available = std::min<std::size_t>(n, signal->size() - s);
    const float* from = available != 0 ? signal->data() + s : nullptr;
    std::uint64_t modified = 0;
    if constexpr (sizeof(Sample) == 4) {
        if (available != 0 && std::memcmp(data, from, available * sizeof(float)) != 0) {
            for (std::size_t k = 0; k < available; ++k) {
                if (std::bit_cast<std::uint32_t>(data[k]) != std::bit_cast<std::uint32_t>(from[k])) ++modified;
            }
        }
        for (std::size_t k = available; k < n; ++k) {
            if (std::bit_cast<std::uint32_t>(data[k]) != 0u) ++modified;
        }
    } else {
        for (std::size_t k = 0; k < available; ++k) {
            if (std::bit_cast<std::uint64_t>(data[k]) != std::bit_cast<std::uint64_t>(static_cast<double>(from[k]))) {
                ++modified;
            }
        }
        for (std::size_t k = available; k < n; ++k) {
            if (std::bit_cast<std::uint64_t>(data[k]) != 0u) ++modified;
        }
    }
    return modified;
}



}  // namespace

RenderSetup::RenderSetup(std::size_t parameter_count)
    : max_block(512), parameter_slots(static_cast<std::int32_t>(std::min<std::size_t>(std::max<std::size_t>(parameter_count, 64), 1u << 30))) {}

void RenderTotals::add(const RenderStats& s) {
    if (process_failures == 0 && s.process_failures != 0) {
        first_failure_block = s.first_failure_block;
        first_failure_result = s.first_failure_result;
    }
    blocks += s.blocks;
    samples += s.samples;
    process_failures += s.process_failures;
    unwritten_samples += s.unwritten_samples;
    input_modified_samples += s.input_modified_samples;
    non_finite_samples += s.non_finite_samples;
    thread_violations += s.thread_violations;
    renders_not_run += s.renders_not_run;
    output_peak = std::max(output_peak, s.output_peak);
    if (!buses_known && s.buses_prepared) {
        buses_known = true;
        audio_input_buses = s.audio_input_buses;
        audio_output_buses = s.audio_output_buses;
        event_input_buses = s.event_input_buses;
        control_voltage_input_buses = s.control_voltage_input_buses;
        control_voltage_output_buses = s.control_voltage_output_buses;
    }
}

std::uint64_t ProcessTiming::percentile(double p) const {
    if (count == 0) return 0;
    const auto target = static_cast<std::uint64_t>(std::ceil(static_cast<double>(count) * p / 100.0));
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        sum += buckets[i];
        if (sum != 0 && sum >= target) return i + 1 == buckets.size() ? max_us : (i + 1) * 10;
    }
    return max_us;
}

void stand_in_work(std::uint64_t us) {
    // Longer than this between two readings, the thread was not running.
    constexpr std::uint64_t kGapNs = 50000;
    std::uint64_t done = 0, last = now_ns();
    while (done < us * 1000) {
        const std::uint64_t t = now_ns();
        if (t - last < kGapNs) done += t - last;
        last = t;
    }
}

std::optional<std::uint64_t> learn_cpu_step(const std::function<std::optional<std::uint64_t>()>& read_cpu_us,
                                            const std::function<std::uint64_t()>& now_us, int rises,
                                            std::uint64_t budget_us) {
    std::optional<std::uint64_t> last = read_cpu_us();
    if (!last) return std::nullopt;
    const std::uint64_t end = now_us() + budget_us;
    std::optional<std::uint64_t> step;
    int seen = 0;
    // Every rise is a whole number of steps whatever the phase of the
    // clock; one rise can span two steps when the thread was held up
    // between two readings, so the smallest of a few is the step.
    while (seen < rises && now_us() < end) {
        const std::optional<std::uint64_t> v = read_cpu_us();
        if (!v) return std::nullopt;
        if (*v > *last) {
            const std::uint64_t rise = *v - *last;
            step = step ? std::min(*step, rise) : rise;
            ++seen;
        }
        last = v;
    }
    return step;
}

std::vector<ProcessTiming::Bin> ProcessTiming::histogram_100us() const {
    std::vector<Bin> bins;
    for (std::size_t i = 100; i < buckets.size(); i += 10) {
        std::uint64_t sum = 0;
        for (std::size_t k = i; k < i + 10 && k < buckets.size(); ++k) sum += buckets[k];
        if (sum != 0) bins.push_back({i / 10, sum});
    }
    return bins;
}

Renderer::Renderer(TestContext& context, adapters::vst3::PluginInstance& instance)
    : context_(&context), instance_(&instance) {}

Renderer::~Renderer() = default;

bool Renderer::fail(std::string_view text, std::int64_t result) {
    step_text_ = std::string(text);
    step_result_ = result;
    return false;
}

bool Renderer::input_active(std::size_t bus) const {
    if (bus == 0) return true;
    if (bus - 1 < setup_.input_mask.size()) return setup_.input_mask[bus - 1];
    return !setup_.aux_inputs_off;
}

bool Renderer::output_active(std::size_t bus) const {
    if (bus == 0) return true;
    return bus - 1 >= setup_.output_mask.size() || setup_.output_mask[bus - 1];
}

bool Renderer::make_buffers(int direction, const std::vector<BusInfo>& buses, std::vector<BusBuffers>& out) {
    out.clear();
    out.resize(buses.size());
    const std::size_t frames = static_cast<std::size_t>(std::max(setup_.max_block, setup_.oversize_block));
    const std::size_t sample_size = setup_.double_precision ? 8 : 4;
    for (std::size_t b = 0; b < buses.size(); ++b) {
        BusBuffers& bb = out[b];
        bb.channel_count = channel_count_of(buses[b]);
        bb.active = direction == 0 ? input_active(b) : output_active(b);
        bb.channels32.assign(static_cast<std::size_t>(bb.channel_count), nullptr);
        bb.channels64.assign(static_cast<std::size_t>(bb.channel_count), nullptr);
        for (std::int32_t c = 0; c < bb.channel_count; ++c) {
            const std::uint32_t tag = (static_cast<std::uint32_t>(direction) + 1) * (1u << 24) +
                                      static_cast<std::uint32_t>(b) * (1u << 8) + static_cast<std::uint32_t>(c % 256);
            std::string error;
            auto buffer = platform::make_guarded_buffer(frames * sample_size, tag, error);
            if (!buffer) return fail("音声のバッファの確保（" + error + "）", 0);
            bb.buffers.push_back(std::move(buffer));
        }
    }
    return true;
}

bool Renderer::prepare(const RenderSetup& setup) {
    if (active_) return fail("準備（有効のまま、準備し直そうとした。Quarnel の誤り）", 0);
    setup_ = setup;
    prepared_ = false;
    started_ = false;
    step_text_.clear();
    step_result_ = 0;
    if (setup_.max_block < 1 || setup_.max_block > kLargestBlock || setup_.oversize_block < 0 ||
        setup_.oversize_block > kLargestBlock) {
        return fail("準備（最大ブロック長が範囲の外）", 0);
    }
    if (context_->executor == nullptr || context_->audio_observer == nullptr) {
        return fail("準備（音声処理スレッドがない）", 0);
    }
    if (!instance_->has_processor()) return fail("IComponent::queryInterface (IAudioProcessor)", 0);

    // Bus activation; the results are not looked at.
    const std::int32_t audio_inputs = static_cast<std::int32_t>(instance_->audio_buses(0).size());
    const std::int32_t audio_outputs = static_cast<std::int32_t>(instance_->audio_buses(1).size());
    for (std::int32_t i = 0; i < audio_inputs; ++i) {
        instance_->activate_audio_bus(0, static_cast<std::uint32_t>(i), input_active(static_cast<std::size_t>(i)));
    }
    for (std::int32_t i = 0; i < audio_outputs; ++i) {
        instance_->activate_audio_bus(1, static_cast<std::uint32_t>(i), output_active(static_cast<std::size_t>(i)));
    }
    if (!setup_.event_input_mask.empty() || !setup_.event_output_mask.empty()) {
        for (std::int32_t direction = 0; direction < 2; ++direction) {
            const auto& mask = direction == 0 ? setup_.event_input_mask : setup_.event_output_mask;
            const std::int32_t count = instance_->event_bus_count(direction);
            for (std::int32_t j = 0; j < count && static_cast<std::size_t>(j) < mask.size(); ++j) {
                instance_->activate_event_bus(direction, static_cast<std::uint32_t>(j), mask[static_cast<std::size_t>(j)]);
            }
        }
    }

    adapters::vst3::ProcessingSetup ps;
    ps.sample_rate = setup_.sample_rate;
    ps.max_block = setup_.max_block;
    ps.double_precision = setup_.double_precision;
    ps.offline = setup_.offline;
    ps.parameter_slots = static_cast<std::uint32_t>(std::clamp(setup_.parameter_slots, 64, 16384));
    ps.points_per_slot = 1024;
    const auto r = instance_->setup_processing(ps);
    if (r != 0) return fail("IAudioProcessor::setupProcessing", r);

    input_buses_ = instance_->audio_buses(0);
    output_buses_ = instance_->audio_buses(1);
    if (!make_buffers(0, input_buses_, input_buffers_)) return false;
    if (!make_buffers(1, output_buses_, output_buffers_)) return false;

    input_channels_.assign(input_buffers_.size(), BusChannels{});
    output_channels_.assign(output_buffers_.size(), BusChannels{});
    const std::size_t slots = ps.parameter_slots;
    stats_.output_changes.clear();
    points_.assign(std::max<std::size_t>(2 * slots + 256, std::min<std::size_t>(setup_.event_points, 4194304)),
                   ParameterPoint{});
    output_change_buffer_.assign(setup_.output_changes_keep != 0 ? 4096 : 0, ParameterPoint{});
    stats_.output_changes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(setup_.output_changes_keep, 1048576)));
    recorded_changes_ = 0;
    stats_.buses_prepared = true;
    stats_.audio_input_buses = input_buses_.size();
    stats_.audio_output_buses = output_buses_.size();
    stats_.event_input_buses = static_cast<std::uint64_t>(std::max(instance_->event_bus_count(0), 0));
    stats_.control_voltage_input_buses = static_cast<std::uint64_t>(
        std::count_if(input_buses_.begin(), input_buses_.end(), [](const BusInfo& b) { return b.control_voltage; }));
    stats_.control_voltage_output_buses = static_cast<std::uint64_t>(
        std::count_if(output_buses_.begin(), output_buses_.end(), [](const BusInfo& b) { return b.control_voltage; }));
    prepared_ = true;
    return true;
}

bool Renderer::activate_component() {
    if (active_ || !prepared_) {
        return fail("IComponent::setActive (有効。準備の前か、有効のまま。Quarnel の誤り)", 0);
    }
    const auto r = instance_->set_active(true);
    if (r != 0) return fail("IComponent::setActive (有効)", r);
    active_ = true;
    processing_ = false;
    return true;
}

void Renderer::read_latency_and_tail() {
    latency_samples_ = static_cast<std::int32_t>(instance_->latency_samples());
    tail_samples_ = static_cast<std::int32_t>(instance_->tail_samples());
    denormals_are_zero_ = context_->executor != nullptr && context_->executor->denormals_are_zero();
    started_ = true;
}

bool Renderer::start(const RenderSetup& setup) {
    stats_ = RenderStats{};
    step_text_.clear();
    step_result_ = 0;
    input_buses_.clear();
    output_buses_.clear();
    outputs_.clear();
    if (!prepare(setup)) return false;
    if (!activate_component()) return false;
    instance_->set_processing(true);
    processing_ = true;
    read_latency_and_tail();
    return true;
}

bool Renderer::activate() {
    if (!activate_component()) return false;
    read_latency_and_tail();
    return true;
}

void Renderer::set_processing(bool on) {
    if (!active_ || processing_ == on) return;
    instance_->set_processing(on);
    processing_ = on;
}

void Renderer::restart_processing() {
    if (!active_) return;
    instance_->set_processing(false);
    instance_->set_processing(true);
    processing_ = true;
}

bool Renderer::reactivate() {
    if (!active_) return false;
    instance_->set_processing(false);
    processing_ = false;
    instance_->set_active(false);
    const auto r = instance_->set_active(true);
    if (r != 0) {
        active_ = false;
        return fail("IComponent::setActive (有効)", r);
    }
    instance_->set_processing(true);
    processing_ = true;
    return true;
}

void Renderer::deactivate() {
    if (!active_) return;
    if (processing_) instance_->set_processing(false);
    processing_ = false;
    instance_->set_active(false);
    active_ = false;
}

void Renderer::reset() {
    deactivate();
    started_ = false;
}

std::uint64_t Renderer::thread_violation_count() const {
    const auto counts = instance_->thread_counts();
    return counts.process_calls_on_creator + counts.calls_off_creator;
}

void Renderer::render(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                      const std::vector<RenderEvent>& events) {
    render_impl(inputs, blocks, events, nullptr, nullptr);
}

void Renderer::render(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                      const std::vector<RenderEvent>& events, const std::vector<RenderCurve>& curves) {
    render_impl(inputs, blocks, events, &curves, nullptr);
}

void Renderer::render_with_transport(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                                     const std::vector<RenderEvent>& events,
                                     const std::vector<adapters::vst3::TransportOverride>& transports) {
    render_impl(inputs, blocks, events, nullptr, &transports);
}

void Renderer::render_impl(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                           const std::vector<RenderEvent>& events, const std::vector<RenderCurve>* curves,
                           const std::vector<adapters::vst3::TransportOverride>* transports) {
    if (!started_) return;
    const std::int32_t limit = std::max(setup_.max_block, setup_.oversize_block);
    std::vector<std::int32_t> clamped(blocks.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        clamped[i] = std::clamp(blocks[i], 0, limit);
        total += static_cast<std::uint64_t>(clamped[i]);
    }
    // The captured output keeps its storage from render to render: fresh
    // pages for every render would cost more than the blocks themselves.
    // The block loop writes every sample of an active bus, so only inactive
    // buses (and a render that never runs) are cleared first.
    outputs_.resize(output_buffers_.size());
    for (std::size_t b = 0; b < output_buffers_.size(); ++b) {
        outputs_[b].resize(static_cast<std::size_t>(output_buffers_[b].channel_count));
        for (Signal& channel : outputs_[b]) {
            if (output_buffers_[b].active)
                channel.resize(total);
            else
                channel.assign(total, 0.0f);
        }
    }
    // The recorded list is opened to its capacity so that the audio thread
    // only writes into it.
    const std::size_t capacity = stats_.output_changes.capacity();
    const std::size_t recorded_before = stats_.output_changes.size();
    stats_.output_changes.resize(capacity);
    recorded_changes_ = recorded_before;
    // Each curve's values go on for a block past one period, so that every
    // block's stretch of it is one run read in place; the runs have room,
    // so the audio thread never allocates.
    runs_.clear();
    if (curves != nullptr) {
        curve_values_.resize(curves->size());
        for (std::size_t i = 0; i < curves->size(); ++i) {
            const std::vector<double>& period = (*curves)[i].values;
            std::vector<double>& laid = curve_values_[i];
            laid.resize(period.empty() ? 0 : period.size() + static_cast<std::size_t>(limit));
            for (std::size_t k = 0; k < laid.size(); k += period.size())
                std::copy_n(period.begin(), std::min(period.size(), laid.size() - k), laid.begin() + static_cast<std::ptrdiff_t>(k));
        }
        runs_.reserve(curves->size());
    }

    const std::uint64_t violations_before = thread_violation_count();
    bool ran = false;
    const std::function<void()> task = [&] {
        ran = true;
        if (setup_.double_precision) {
            block_loop<double>(inputs, clamped, events, curves, transports);
        } else {
            block_loop<float>(inputs, clamped, events, curves, transports);
        }
    };
    context_->executor->run(task);
    stats_.output_changes.resize(static_cast<std::size_t>(recorded_changes_));
    if (!ran) {
        for (auto& bus : outputs_)
            for (Signal& channel : bus) channel.assign(total, 0.0f);
    }
    if (!ran && !clamped.empty()) ++stats_.renders_not_run;
    stats_.thread_violations += thread_violation_count() - violations_before;
}

template <class Sample>
void Renderer::lay_out_outputs(std::size_t samples, int placement) {
    const std::size_t bytes = samples * sizeof(Sample);
    for (std::size_t b = 0; b < output_buffers_.size(); ++b) {
        BusBuffers& bb = output_buffers_[b];
        BusChannels& ch = output_channels_[b];
        ch.channel_count = bb.channel_count;
        ch.silence_flags = 0;
        ch.channels32 = nullptr;
        ch.channels64 = nullptr;
        for (std::int32_t c = 0; c < bb.channel_count; ++c) {
            const auto uc = static_cast<std::size_t>(c);
            Sample* data = bb.active ? static_cast<Sample*>(bb.buffers[uc]->data(bytes, placement)) : nullptr;
            if (data != nullptr) std::fill_n(data, samples, sentinel<Sample>());
            if constexpr (sizeof(Sample) == 4) {
                bb.channels32[uc] = reinterpret_cast<float*>(data);
            } else {
                bb.channels64[uc] = reinterpret_cast<double*>(data);
            }
        }
        // An inactive bus still gets its array, of null channel pointers: a
        // plug-in may stop reading the buses at the first null array.
        if constexpr (sizeof(Sample) == 4) ch.channels32 = bb.channels32.data();
        else ch.channels64 = bb.channels64.data();
    }
}

template <class Sample>
void Renderer::block_loop(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                          const std::vector<RenderEvent>& events, const std::vector<RenderCurve>* curves,
                          const std::vector<adapters::vst3::TransportOverride>* transports) {
    std::uint64_t s = 0;
    std::size_t next_event = 0;
    while (next_event < events.size() && events[next_event].position < position_) ++next_event;

    for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
        const std::int32_t n = blocks[bi];
        const auto un = static_cast<std::size_t>(n);
        const int placement = static_cast<int>(stats_.blocks % 2);
        const std::size_t bytes = un * sizeof(Sample);

        for (std::size_t b = 0; b < input_buffers_.size(); ++b) {
            BusBuffers& bb = input_buffers_[b];
            BusChannels& ch = input_channels_[b];
            ch.channel_count = bb.channel_count;
            ch.silence_flags = 0;
            ch.channels32 = nullptr;
            ch.channels64 = nullptr;
            for (std::int32_t c = 0; c < bb.channel_count; ++c) {
                const auto uc = static_cast<std::size_t>(c);
                Sample* data = bb.active ? static_cast<Sample*>(bb.buffers[uc]->data(bytes, placement)) : nullptr;
                if (data != nullptr) {
                    const bool all_zero = fill_input(data, input_signal(inputs, b, uc), s, un);
                    if (all_zero && c < 64) ch.silence_flags |= 1ull << c;
                }
                if constexpr (sizeof(Sample) == 4) {
                    bb.channels32[uc] = reinterpret_cast<float*>(data);
                } else {
                    bb.channels64[uc] = reinterpret_cast<double*>(data);
                }
            }
            ch.channels32 = bb.channels32.data();
            ch.channels64 = bb.channels64.data();
            if (!bb.active) ch.silence_flags = 0;
        }
        lay_out_outputs<Sample>(un, placement);

        // Points of this block; a change that finds no room is dropped rather
        // than delivered with an offset outside its block.
        std::size_t point_count = 0;
        const std::uint64_t block_end = position_ + static_cast<std::uint64_t>(n);
        while (next_event < events.size() &&
               (n > 0 ? events[next_event].position < block_end : events[next_event].position <= position_)) {
            if (point_count < points_.size()) {
                points_[point_count++] = {events[next_event].id,
                                          static_cast<std::int32_t>(events[next_event].position - position_),
                                          events[next_event].value};
            }
            ++next_event;
        }
        runs_.clear();
        if (curves != nullptr && n > 0) {
            for (std::size_t i = 0; i < curves->size(); ++i) {
                const RenderCurve& c = (*curves)[i];
                const std::uint64_t period = c.values.size();
                const std::uint64_t from = std::max(c.position, position_);
                const std::uint64_t to = std::min(c.position + c.length, block_end);
                if (period == 0 || from >= to) continue;
                runs_.push_back({c.id, static_cast<std::int32_t>(from - position_), static_cast<std::int32_t>(to - from),
                                 curve_values_[i].data() + (from - c.position) % period});
            }
        }

        BlockRequest request;
        request.sample_count = n;
        request.no_buses = n == 0;
        request.input_buses = input_channels_.data();
        request.input_bus_count = static_cast<std::int32_t>(input_channels_.size());
        request.output_buses = output_channels_.data();
        request.output_bus_count = static_cast<std::int32_t>(output_channels_.size());
        request.input_changes = points_.data();
        request.input_change_count = static_cast<std::int32_t>(point_count);
        request.input_runs = runs_.data();
        request.input_run_count = static_cast<std::int32_t>(runs_.size());
        request.position_samples = static_cast<std::int64_t>(position_);
        request.clear_input_silence_flags = !setup_.input_silence_flags;
        request.transport = transports != nullptr && bi < transports->size() ? &(*transports)[bi] : nullptr;
        if (!output_change_buffer_.empty()) {
            request.output_changes = output_change_buffer_.data();
            request.output_change_capacity = static_cast<std::int32_t>(output_change_buffer_.size());
        }

        const auto result = instance_->process(*context_->audio_observer, request);
        if (n > setup_.max_block && context_->executor != nullptr) context_->executor->check_heaps_after_call();
        ++stats_.blocks;
        if (n == 0) ++stats_.flush_blocks;
        if (result != 0) {
            if (stats_.process_failures == 0) {
                stats_.first_failure_block = stats_.blocks;
                stats_.first_failure_result = result;
            }
            ++stats_.process_failures;
        }

        if (!output_change_buffer_.empty()) {
            const auto returned = static_cast<std::uint64_t>(std::max(request.output_change_count, 0));
            const auto dropped = static_cast<std::uint64_t>(std::max(request.output_changes_dropped, 0));
            stats_.output_changes_total += returned + dropped;
            stats_.output_changes_dropped += dropped;
            for (std::uint64_t k = 0; k < returned && k < output_change_buffer_.size(); ++k) {
                if (recorded_changes_ < stats_.output_changes.size()) {
                    const ParameterPoint& p = output_change_buffer_[static_cast<std::size_t>(k)];
                    stats_.output_changes[static_cast<std::size_t>(recorded_changes_++)] = {
                        stats_.blocks, n, p.id, p.sample_offset, p.value};
                } else {
                    ++stats_.output_changes_dropped;
                }
            }
        }

        for (std::size_t b = 0; b < output_buffers_.size(); ++b) {
            const BusBuffers& bb = output_buffers_[b];
            if (!bb.active) continue;
            const std::uint64_t flags = output_channels_[b].silence_flags;
            for (std::int32_t c = 0; c < bb.channel_count; ++c) {
                const auto uc = static_cast<std::size_t>(c);
                const Sample* data = static_cast<const Sample*>(bb.buffers[uc]->data(bytes, placement));
                if (data == nullptr) continue;
                const bool flagged = n > 0 && c < 64 && (flags & (1ull << c)) != 0;
                bool wrong = false;
                float* captured = outputs_[b][uc].data() + s;
                std::uint64_t unwritten = 0, non_finite = 0;
                double peak = 0.0;
                if constexpr (sizeof(Sample) == 4) {
                    // Usually every sample is written and finite, and a
                    // channel flagged silent is all zeros: one pass that copies
                    // and scans says so; anything else is looked at sample by
                    // sample.
                    const SampleScan scan = copy_and_scan(captured, data, un);
                    if (scan.non_finite == 0 && (!flagged || scan.peak == 0.0f)) {
                        if (flagged) ++stats_.silent_flagged_channels;
                        stats_.output_peak = std::max(stats_.output_peak, static_cast<double>(scan.peak));
                        continue;
                    }
                }
                for (std::size_t k = 0; k < un; ++k) {
                    const Sample v = data[k];
                    const bool unwritten_sample = is_sentinel(v);
                    unwritten += unwritten_sample ? 1 : 0;
                    captured[k] = unwritten_sample ? 0.0f : static_cast<float>(v);
                    if (unwritten_sample) continue;
                    if (!finite(v)) {
                        ++non_finite;
                        if (flagged) wrong = true;
                        continue;
                    }
                    peak = std::max(peak, std::fabs(static_cast<double>(v)));
                    if (flagged && v != 0) {
                        stats_.silent_flagged_peak = std::max(stats_.silent_flagged_peak, std::fabs(static_cast<double>(v)));
                        wrong = true;
                    }
                }
                stats_.unwritten_samples += unwritten;
                stats_.non_finite_samples += non_finite;
                stats_.output_peak = std::max(stats_.output_peak, peak);
                if (flagged) ++stats_.silent_flagged_channels;
                if (wrong) {
                    if (stats_.wrong_silence_flags == 0) stats_.first_wrong_silence_block = stats_.blocks;
                    ++stats_.wrong_silence_flags;
                }
            }
        }
        for (std::size_t b = 0; b < input_buffers_.size(); ++b) {
            const BusBuffers& bb = input_buffers_[b];
            if (!bb.active) continue;
            for (std::int32_t c = 0; c < bb.channel_count; ++c) {
                const auto uc = static_cast<std::size_t>(c);
                const Sample* data = static_cast<const Sample*>(bb.buffers[uc]->data(bytes, placement));
                if (data == nullptr) continue;
                stats_.input_modified_samples += count_modified(data, input_signal(inputs, b, uc), s, un);
            }
        }
        s += static_cast<std::uint64_t>(n);
        position_ += static_cast<std::uint64_t>(n);
        stats_.samples += static_cast<std::uint64_t>(n);
    }
}

ConcurrentResult Renderer::render_during(const BusSignals& inputs, const ConcurrentOptions& options,
                                         const std::function<void()>& action) {
    ConcurrentResult result;
    if (!started_ || setup_.double_precision || options.block < 1 || options.block > setup_.max_block) {
        return result;
    }
    std::atomic<bool> action_done{false};
    const std::uint64_t violations_before = thread_violation_count();
    bool ran = false;
    const std::function<void()> task = [&] {
        ran = true;
        concurrent_loop(inputs, options, action_done, result);
    };
    const std::function<void()> wrapped = [&] {
        // The loop must learn that the action ended, also when it throws.
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true, std::memory_order_release); }
        } done{action_done};
        action();
    };
    context_->executor->run_during(task, wrapped);
    if (!ran) ++stats_.renders_not_run;
    if (result.process_failures != 0) {
        if (stats_.process_failures == 0) {
            stats_.first_failure_block = stats_.blocks + result.first_failure_block;
            stats_.first_failure_result = result.first_failure_result;
        }
        stats_.process_failures += result.process_failures;
    }
    stats_.blocks += result.blocks;
    stats_.samples += result.blocks * static_cast<std::uint64_t>(options.block);
    stats_.unwritten_samples += result.unwritten_samples;
    stats_.non_finite_samples += result.non_finite_samples;
    stats_.output_peak = std::max(stats_.output_peak, result.peak);
    stats_.thread_violations += thread_violation_count() - violations_before;
    return result;
}

namespace {

// The thread's own time in a call, read after it only when it was long
// (1 ms and more); true when it could be read.
bool own_time_in_call(AudioExecutor& executor, const std::optional<std::uint64_t>& before, std::uint64_t call_us,
                      std::uint64_t& cpu_us) {
    if (call_us < 1000 || !before) return false;
    const std::optional<std::uint64_t> after = executor.thread_cpu_us();
    if (!after) return false;
    // A coarse reading can exceed the call itself (a step passed during
    // a short call): never more than the call's own time.
    cpu_us = std::min(*after > *before ? *after - *before : 0, call_us);
    return true;
}

// A reference kept over several paced runs: set up by the first, and-ed by
// the later.
void join_paced_reference(PacedReference& reference, const ConcurrentResult& result, std::uint64_t cpu_step,
                          bool thread_cpu) {
    ConcurrentResult& p = reference.paced;
    if (!p.paced) {
        p.paced = true;
        p.period_us = result.period_us;
        p.pro_audio = result.pro_audio;
        p.cpu_step_us = cpu_step;
        p.late_call_bands.assign(kLateCallBands, 0);
        p.late_call_cpu_us.assign(kLateCallBands, 0);
        reference.timing.cpu_step_us = cpu_step;
    }
    p.pro_audio = p.pro_audio && result.pro_audio;
    p.late_cpu_known = p.late_cpu_known && result.late_cpu_known;
    if (cpu_step == 0 || !thread_cpu) reference.timing.cpu_known = false;
    reference.work_us = std::min(reference.work_us, result.period_us);
}

// The stand-in's block: paced, timed and read as the plug-in's are. Its work
// follows the plug-in's median call, refreshed every 32 of the plug-in's
// blocks.
void stand_in_block(AudioExecutor& executor, PacedReference& reference, const ConcurrentOptions& options,
                    std::uint64_t period_us, std::uint64_t& deadline, std::uint64_t period_ns) {
    if (options.timing != nullptr && options.timing->count >= 32 && options.timing->count % 32 == 0)
        reference.work_us = std::min(options.timing->percentile(50.0), period_us);
    executor.sleep_until(deadline);
    const bool want = options.thread_cpu;
    const std::optional<std::uint64_t> before = want ? executor.thread_cpu_us() : std::nullopt;
    const std::uint64_t begin = now_ns();
    stand_in_work(reference.work_us);
    const std::uint64_t end = now_ns();
    const std::uint64_t call_us = (end - begin) / 1000;
    std::uint64_t call_cpu_us = 0;
    const bool cpu_read = want && own_time_in_call(executor, before, call_us, call_cpu_us);
    count_paced_block(reference.paced, deadline, period_ns, end, call_us, cpu_read, call_cpu_us, 0);
    time_call(reference.timing, call_us, cpu_read, call_cpu_us, 0);
}

// Writes n samples of the signal from index s, the signal repeating from its
// start (zeros for no signal), and answers whether all of them are exactly 0.
bool fill_repeating(float* data, const Signal* signal, std::uint64_t s, std::size_t n) {
    if (signal == nullptr || signal->empty()) {
        std::fill_n(data, n, 0.0f);
        return true;
    }
    std::size_t k = 0;
    std::size_t at = static_cast<std::size_t>((s) % signal->size());
    while (k < n) {
        const std::size_t take = std::min(n - k, signal->size() - at);
        std::memcpy(data + k, signal->data() + at, take * sizeof(float));
        k += take;
        at = 0;
    }
    bool all_zero = true;
    for (std::size_t i = 0; i < n && all_zero; ++i) all_zero = data[i] == 0.0f;
    return all_zero;
}

// A call of the segment the main thread was in when it began; `late` when
// its block missed the deadline.
void count_segment_call(SegmentTiming& segment, const std::optional<std::uint64_t>& late, std::uint64_t call_us,
                        bool cpu_read, std::uint64_t call_cpu_us, std::uint32_t phase) {
    if (late) {
        ++segment.misses;
        if (segment.misses == 1 || *late > segment.max_late_us) {
            segment.max_late_us = *late;
            segment.max_late_phase = phase;
        }
        const auto band = static_cast<std::size_t>(std::min<std::uint64_t>(call_us / 100, kLateCallBands - 1));
        ++segment.late_calls[band];
        if (call_us >= 1000) {
            if (cpu_read) segment.late_cpu_us[band] += call_cpu_us;
            else segment.late_cpu_known = false;
        }
    }
    ++segment.calls;
    if (call_us >= 1000) ++segment.long_calls[static_cast<std::size_t>(std::min<std::uint64_t>(call_us / 100, 1999))];
}

}  // namespace

void Renderer::fill_concurrent_inputs(const BusSignals& inputs, std::size_t n, std::uint64_t s, int placement) {
    const std::size_t bytes = n * sizeof(float);
    for (std::size_t b = 0; b < input_buffers_.size(); ++b) {
        BusBuffers& bb = input_buffers_[b];
        BusChannels& ch = input_channels_[b];
        ch.channel_count = bb.channel_count;
        ch.silence_flags = 0;
        ch.channels32 = nullptr;
        ch.channels64 = nullptr;
        for (std::int32_t c = 0; c < bb.channel_count; ++c) {
            const auto uc = static_cast<std::size_t>(c);
            float* data = bb.active ? static_cast<float*>(bb.buffers[uc]->data(bytes, placement)) : nullptr;
            if (data != nullptr) {
                const bool all_zero = fill_repeating(data, input_signal(inputs, b, uc), s, n);
                if (all_zero && c < 64) ch.silence_flags |= 1ull << c;
            }
            bb.channels32[uc] = data;
        }
        ch.channels32 = bb.channels32.data();
        if (!bb.active) ch.silence_flags = 0;
    }
}

std::size_t Renderer::concurrent_changes(const ConcurrentOptions& options, std::uint64_t block, std::uint64_t& state,
                                         std::size_t& rotate) {
    std::size_t point_count = 0;
    for (const auto& held : options.held) {
        if (point_count >= points_.size()) break;
        points_[point_count++] = {held.id, 0, held.value};
    }
    if (!options.movable.empty() && (options.change_every <= 1 || block % options.change_every == 0)) {
        const std::size_t m = options.movable.size();
        for (std::size_t k = 0; k < 8 && k < m && point_count < points_.size(); ++k) {
            const auto& p = options.movable[(rotate + k) % m];
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            double value = static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
            if (p.step_count >= 1 && p.step_count <= 1048575) {
                value = std::clamp(std::round(value * p.step_count) / p.step_count, 0.0, 1.0);
            }
            points_[point_count++] = {p.id, 0, value};
        }
        rotate = (rotate + 8) % m;
    }
    return point_count;
}

void Renderer::scan_concurrent_outputs(std::size_t n, ConcurrentResult& result) const {
    for (std::size_t b = 0; b < output_buffers_.size(); ++b) {
        const BusBuffers& bb = output_buffers_[b];
        if (!bb.active) continue;
        for (std::int32_t c = 0; c < bb.channel_count; ++c) {
            const float* data = bb.channels32[static_cast<std::size_t>(c)];
            if (data == nullptr) continue;
            for (std::size_t k = 0; k < n; ++k) {
                const float v = data[k];
                if (is_sentinel(v)) {
                    ++result.unwritten_samples;
                } else if (!finite(v)) {
                    ++result.non_finite_samples;
                } else {
                    result.peak = std::max(result.peak, std::fabs(static_cast<double>(v)));
                }
            }
        }
    }
}

void Renderer::concurrent_loop(const BusSignals& inputs, const ConcurrentOptions& options,
                               const std::atomic<bool>& action_done, ConcurrentResult& result) {
    AudioExecutor& executor = *context_->executor;
    std::uint64_t state = options.seed * 0x9E3779B97F4A7C15ull + 0x434F4E43ull;
    result.period_us = static_cast<std::uint64_t>(std::llround(options.block * 1e6 / setup_.sample_rate));
    bool previous_flush = false;
    if (options.set_flush) previous_flush = executor.set_flush_denormals(options.flush_denormals);
    // The thread's CPU figures count only as far as their step: learnt
    // before the first timed call (and before the first deadline), and none
    // at all where the figure does not move.
    const bool learn_step = options.thread_cpu && (options.timing != nullptr || options.realtime);
    const std::uint64_t cpu_step = learn_step ? executor.thread_cpu_step_us().value_or(0) : 0;
    result.cpu_step_us = cpu_step;
    if (options.timing != nullptr) {
        options.timing->cpu_step_us = cpu_step;
        if (cpu_step == 0) options.timing->cpu_known = false;
    }
    std::uint64_t deadline = 0;
    bool registered = false;
    if (options.realtime) {
        result.paced = true;
        result.late_call_bands.assign(kLateCallBands, 0);
        result.late_call_cpu_us.assign(kLateCallBands, 0);
        result.late_cpu_known = options.thread_cpu && cpu_step != 0;
        result.pro_audio = executor.enter_pro_audio();
        registered = result.pro_audio;
        deadline = now_ns();
    }
    const std::uint64_t period_ns = static_cast<std::uint64_t>(std::llround(options.block * 1e9 / setup_.sample_rate));
    PacedReference* const reference = options.realtime ? options.reference : nullptr;
    if (reference != nullptr) join_paced_reference(*reference, result, cpu_step, options.thread_cpu);
    std::uint64_t turn = 0;
    if (options.timing != nullptr && !options.thread_cpu) options.timing->cpu_known = false;
    if (options.idle_timing != nullptr && !options.thread_cpu) options.idle_timing->cpu_known = false;
    const auto n = static_cast<std::size_t>(options.block);
    std::uint64_t s = 0;
    std::size_t rotate = 0;
    std::uint64_t previous_end = 0;

    while ((!action_done.load(std::memory_order_acquire) || result.blocks < options.min_blocks) &&
           (options.max_blocks == 0 || result.blocks < options.max_blocks)) {
        if (reference != nullptr && (turn++ & 1) != 0) {
            stand_in_block(executor, *reference, options, result.period_us, deadline, period_ns);
            continue;
        }
        const int placement = static_cast<int>(result.blocks % 2);
        fill_concurrent_inputs(inputs, n, s, placement);
        lay_out_outputs<float>(n, placement);
        const std::size_t point_count = concurrent_changes(options, result.blocks, state, rotate);

        BlockRequest request;
        request.sample_count = options.block;
        request.input_buses = input_channels_.data();
        request.input_bus_count = static_cast<std::int32_t>(input_channels_.size());
        request.output_buses = output_channels_.data();
        request.output_bus_count = static_cast<std::int32_t>(output_channels_.size());
        request.input_changes = points_.data();
        request.input_change_count = static_cast<std::int32_t>(point_count);
        request.position_samples = static_cast<std::int64_t>(position_ + s);

        if (options.realtime) executor.sleep_until(deadline);
        // The thread's own time is read only for timed calls, outside the
        // timed span, and after a call only when it was long.
        const bool want_cpu = options.thread_cpu && (options.timing != nullptr || options.realtime);
        const std::optional<std::uint64_t> cpu_before = want_cpu ? executor.thread_cpu_us() : std::nullopt;
        // The main thread's phase is read last, right before the call, so
        // that it names what the main thread was doing when the call began.
        const std::uint32_t phase =
            options.timing != nullptr && options.timing->phase != nullptr
                ? options.timing->phase->load(std::memory_order_relaxed)
                : 0;
        SegmentTiming* segment = nullptr;
        if (options.segments != nullptr && options.segments->segment != nullptr) {
            const std::uint32_t k = options.segments->segment->load(std::memory_order_relaxed);
            if (k < options.segments->segments.size()) segment = &options.segments->segments[k];
        }
        ProcessTiming* timing = options.idle_timing != nullptr && phase == 0 ? options.idle_timing : options.timing;
        const std::uint64_t begin = now_ns();
        if (options.timing != nullptr && result.blocks > 0 && begin > previous_end) {
            options.timing->max_gap_us = std::max(options.timing->max_gap_us, (begin - previous_end) / 1000);
        }
        const auto r = instance_->process(*context_->audio_observer, request);
        const std::uint64_t end = now_ns();
        previous_end = end;
        const std::uint64_t call_us = (end - begin) / 1000;
        std::uint64_t call_cpu_us = 0;
        const bool cpu_read = want_cpu && own_time_in_call(executor, cpu_before, call_us, call_cpu_us);
        std::optional<std::uint64_t> late;
        if (options.realtime) late = count_paced_block(result, deadline, period_ns, end, call_us, cpu_read, call_cpu_us, phase);
        if (segment != nullptr) count_segment_call(*segment, late, call_us, cpu_read, call_cpu_us, phase);
        if (timing != nullptr) time_call(*timing, call_us, cpu_read, call_cpu_us, phase);
        ++result.blocks;
        if (r != 0) {
            if (result.process_failures == 0) {
                result.first_failure_block = result.blocks;
                result.first_failure_result = r;
            }
            ++result.process_failures;
        }
        scan_concurrent_outputs(n, result);
        s += n;
    }
    if (registered) executor.leave_pro_audio();
    if (options.set_flush) executor.set_flush_denormals(previous_flush);
}

}  // namespace quarnel::suite
