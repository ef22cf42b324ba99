#pragma once
// The audio harness of every runner test that processes sound: prepares one
// plug-in instance, keeps every audio channel between guard pages, calls the
// plug-in's process on the runner's audio thread block by block, and checks
// each block for unwritten samples, modified input, non-finite output, lying
// silence flags, failing calls and calls on the wrong thread.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adapters/vst3/instance.h"
#include "suite/signals.h"
#include "suite/runner_test_context.h"

namespace quarnel::platform {
class GuardedBuffer;
}

namespace quarnel::suite {

struct RenderSetup {
    RenderSetup() = default;
    // For tests that move parameters: 512-sample blocks, a queue per parameter.
    explicit RenderSetup(std::size_t parameter_count);

    double sample_rate = 48000.0;
    std::int32_t max_block = 1024;
    std::int32_t parameter_slots = 64;
    bool aux_inputs_off = false;
    bool double_precision = false;
    // Off: the plug-in is told it processes in real time, as in a DAW.
    bool offline = false;
    std::uint32_t event_points = 0;
    std::int32_t oversize_block = 0;
    std::vector<bool> input_mask;
    std::vector<bool> output_mask;
    std::vector<bool> event_input_mask;
    std::vector<bool> event_output_mask;
    bool input_silence_flags = true;
    std::uint64_t output_changes_keep = 0;
};

struct RenderEvent {
    std::uint64_t position = 0;
    std::uint32_t id = 0;
    double value = 0.0;
};

// A parameter moved at every sample for `length` samples from `position`
// on: the value at position + k is values[k % values.size()].
struct RenderCurve {
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::uint32_t id = 0;
    std::vector<double> values;
};

struct OutputChange {
    std::uint64_t block = 0;
    std::int32_t sample_count = 0;
    std::uint32_t id = 0;
    std::int32_t sample_offset = 0;
    double value = 0.0;
};

struct RenderStats {
    std::uint64_t blocks = 0;
    std::uint64_t flush_blocks = 0;
    std::uint64_t samples = 0;
    std::uint64_t process_failures = 0;
    std::uint64_t first_failure_block = 0;
    std::int64_t first_failure_result = 0;
    std::uint64_t unwritten_samples = 0;
    std::uint64_t input_modified_samples = 0;
    std::uint64_t non_finite_samples = 0;
    std::uint64_t silent_flagged_channels = 0;
    std::uint64_t wrong_silence_flags = 0;
    std::uint64_t first_wrong_silence_block = 0;
    double silent_flagged_peak = 0.0;
    std::vector<OutputChange> output_changes;
    std::uint64_t output_changes_total = 0;
    std::uint64_t output_changes_dropped = 0;
    std::uint64_t thread_violations = 0;
    // Renders whose blocks the audio thread never ran (it could not be started).
    std::uint64_t renders_not_run = 0;
    // The audio buses the preparation set up, once it succeeded.
    bool buses_prepared = false;
    std::uint64_t audio_input_buses = 0;
    std::uint64_t audio_output_buses = 0;
    std::uint64_t event_input_buses = 0;
    std::uint64_t control_voltage_input_buses = 0;
    std::uint64_t control_voltage_output_buses = 0;
    // The largest finite magnitude written to any active output channel.
    double output_peak = 0.0;
};

// The counters a test keeps over several renderers.
struct RenderTotals {
    std::uint64_t blocks = 0;
    std::uint64_t samples = 0;
    std::uint64_t process_failures = 0;
    std::uint64_t first_failure_block = 0;
    std::int64_t first_failure_result = 0;
    std::uint64_t unwritten_samples = 0;
    std::uint64_t input_modified_samples = 0;
    std::uint64_t non_finite_samples = 0;
    std::uint64_t thread_violations = 0;
    std::uint64_t renders_not_run = 0;
    // The audio buses of the first renderer that was prepared.
    bool buses_known = false;
    std::uint64_t audio_input_buses = 0;
    std::uint64_t audio_output_buses = 0;
    std::uint64_t event_input_buses = 0;
    std::uint64_t control_voltage_input_buses = 0;
    std::uint64_t control_voltage_output_buses = 0;
    // The largest finite output magnitude of every render.
    double output_peak = 0.0;

    // Adds one renderer's counters: the first failure is taken over only
    // while the totals have none.
    void add(const RenderStats& stats);
};

struct ProcessTiming {
    std::array<std::uint32_t, 20000> buckets{};
    std::uint64_t count = 0;
    std::uint64_t max_us = 0;
    std::uint64_t max_gap_us = 0;
    std::uint32_t max_phase = 0;
    std::uint64_t total_us = 0;
    // The audio thread's own CPU time during the calls of 1 ms and more, by
    // their 100-microsecond bands (as histogram_100us), and whether it could
    // be read for every such call: a long call the thread did not run through
    // is the machine's, not the plug-in's.
    std::array<std::uint64_t, 2000> long_cpu_us{};
    bool cpu_known = true;
    // The step in which that CPU figure moves on this platform; 0 when it
    // could not be learnt (the figures are then no evidence).
    std::uint64_t cpu_step_us = 0;
    // What the main thread is doing, written there and read at each block start.
    const std::atomic<std::uint32_t>* phase = nullptr;

    std::uint64_t percentile(double p) const;
    struct Bin {
        std::uint64_t bin = 0;
        std::uint64_t count = 0;
    };
    std::vector<Bin> histogram_100us() const;
};

// What one stretch of a render saw. The main thread numbers its stretches
// (without the editor, with it, without…) in a shared value that each block
// reads as it starts, so the audio thread's misses can be set against what
// the main thread was doing in every stretch.
struct SegmentTiming {
    std::uint64_t calls = 0;
    std::uint64_t misses = 0;
    std::uint64_t max_late_us = 0;
    std::uint32_t max_late_phase = 0;
    // Calls of 1 ms and more, by 100-microsecond bands (the last band takes
    // every longer call).
    std::array<std::uint32_t, 2000> long_calls{};
    // The process calls of the late blocks, by the same bands, and the audio
    // thread's own CPU time in those of 1 ms and more.
    std::array<std::uint32_t, 2000> late_calls{};
    std::array<std::uint64_t, 2000> late_cpu_us{};
    bool late_cpu_known = true;
};
struct SegmentLog {
    const std::atomic<std::uint32_t>* segment = nullptr;
    // Indexed by the stretch number; blocks of other numbers are not logged.
    std::vector<SegmentTiming> segments;
};

struct PacedReference;

struct ConcurrentOptions {
    struct Movable {
        std::uint32_t id = 0;
        std::int32_t step_count = 0;
    };
    struct Held {
        std::uint32_t id = 0;
        double value = 0.0;
    };
    std::int32_t block = 512;
    std::vector<Movable> movable;
    std::uint64_t seed = 1;
    std::uint64_t min_blocks = 0;
    // When non-zero, rendering stops at this many blocks even if the action
    // is still running: a test that promises an exact count of blocks must
    // not render more because the action's thread started late.
    std::uint64_t max_blocks = 0;
    ProcessTiming* timing = nullptr;
    // When set, the blocks that start while the timing's phase is 0 (the
    // main thread does nothing of the editor's) are timed here instead.
    ProcessTiming* idle_timing = nullptr;
    SegmentLog* segments = nullptr;
    std::uint32_t change_every = 0;
    std::vector<Held> held;
    bool flush_denormals = true;
    bool set_flush = false;
    bool realtime = false;
    // Read the audio thread's own CPU time around the timed calls (a system
    // call per block); off where the run's own CPU use is what is measured.
    bool thread_cpu = true;
    // Paced runs only: when set, every other block calls a stand-in instead
    // of the plug-in (whose audio goes on with its next block), timed and
    // counted here. What the machine does to the stand-in is what it does
    // to the same loop at the same moment, without the plug-in's own doing.
    PacedReference* reference = nullptr;
};

struct ConcurrentResult {
    std::uint64_t blocks = 0;
    std::uint64_t process_failures = 0;
    std::uint64_t first_failure_block = 0;
    std::int64_t first_failure_result = 0;
    std::uint64_t unwritten_samples = 0;
    std::uint64_t non_finite_samples = 0;
    double peak = 0.0;
    bool paced = false;
    bool pro_audio = false;
    std::uint64_t period_us = 0;
    std::uint64_t late_blocks = 0;
    std::uint64_t max_late_us = 0;
    std::uint32_t max_late_phase = 0;
    // The process calls of the late blocks themselves, in 100-microsecond
    // bands (the last band takes every longer call), and the longest: a block
    // can be late because its call was long, or because it started late.
    std::vector<std::uint32_t> late_call_bands;
    std::uint64_t late_max_call_us = 0;
    // The audio thread's own CPU time in those calls, by the same bands (for
    // the calls of 1 ms and more), and whether it could be read.
    std::vector<std::uint64_t> late_call_cpu_us;
    bool late_cpu_known = true;
    std::uint64_t cpu_step_us = 0;
};

// The stand-in's blocks of a paced run, kept over several runs: their
// timing, their late blocks as a plug-in's are counted, and the stand-in's
// work per call. The work starts as set and then follows the median of the
// plug-in's paced calls so far: the stand-in keeps the thread as busy as the
// plug-in usually does, so only what the plug-in does beyond its usual call
// tells the two apart.
struct PacedReference {
    ProcessTiming timing;
    ConcurrentResult paced;
    std::uint64_t work_us = 0;
};

// Keeps the calling thread running for `us` microseconds of its own: only
// the short steps between two readings of the steady clock count, so time
// the machine gave another thread meanwhile lengthens the call as it does a
// plug-in's own work.
void stand_in_work(std::uint64_t us);

// The smallest rise of a CPU-time reading seen while the calling thread
// spins (at most `rises` rises, for at most `budget_us` of the steady
// clock): the step in which that reading moves. Absent when the reading is
// not given or did not rise within the budget.
std::optional<std::uint64_t> learn_cpu_step(const std::function<std::optional<std::uint64_t>()>& read_cpu_us,
                                            const std::function<std::uint64_t()>& now_us, int rises,
                                            std::uint64_t budget_us);

// Per bus, per channel.
using BusSignals = std::vector<std::vector<Signal>>;

// Step text of a render whose audio work never ran.
inline constexpr std::string_view kAudioThreadDidNotRun = "音声処理スレッドで処理できない（ブロックを 1 つも処理していない）";

class Renderer {
public:
    Renderer(TestContext& context, adapters::vst3::PluginInstance& instance);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    bool prepare(const RenderSetup& setup);
    bool activate_component();
    void read_latency_and_tail();
    bool start(const RenderSetup& setup);
    bool activate();
    void set_processing(bool on);
    void restart_processing();
    bool reactivate();
    void deactivate();
    void reset();

    void render(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                const std::vector<RenderEvent>& events);
    // The same with curves besides the events; a block's stretch of a curve
    // reaches its queue after the block's events.
    void render(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                const std::vector<RenderEvent>& events, const std::vector<RenderCurve>& curves);
    void render_with_transport(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                               const std::vector<RenderEvent>& events,
                               const std::vector<adapters::vst3::TransportOverride>& transports);
    ConcurrentResult render_during(const BusSignals& inputs, const ConcurrentOptions& options,
                                   const std::function<void()>& action);

    bool started() const { return started_; }
    bool active() const { return active_; }
    bool processing() const { return processing_; }
    bool prepared() const { return prepared_; }
    const RenderSetup& setup() const { return setup_; }
    const std::string& step_text() const { return step_text_; }
    std::int64_t step_result() const { return step_result_; }
    const std::vector<adapters::vst3::BusInfo>& input_buses() const { return input_buses_; }
    const std::vector<adapters::vst3::BusInfo>& output_buses() const { return output_buses_; }
    std::int32_t latency_samples() const { return latency_samples_; }
    std::int32_t tail_samples() const { return tail_samples_; }
    bool denormals_are_zero() const { return denormals_are_zero_; }
    const BusSignals& outputs() const { return outputs_; }
    // Moves the captured output out; the next render lays out new storage,
    // or the storage handed over with reuse_output_storage. Large fresh
    // memory is costly to touch, so tests that keep many renders pass their
    // buffers round instead of copying them.
    BusSignals take_outputs() { return std::move(outputs_); }
    void reuse_output_storage(BusSignals&& storage) { outputs_ = std::move(storage); }
    const RenderStats& stats() const { return stats_; }
    std::uint64_t position() const { return position_; }

private:
    struct BusBuffers {
        std::int32_t channel_count = 0;
        bool active = false;
        std::vector<std::unique_ptr<platform::GuardedBuffer>> buffers;
        std::vector<float*> channels32;
        std::vector<double*> channels64;
    };

    bool fail(std::string_view text, std::int64_t result);
    bool make_buffers(int direction, const std::vector<adapters::vst3::BusInfo>& buses,
                      std::vector<BusBuffers>& out);
    bool input_active(std::size_t bus) const;
    // What input channel `channel` of bus `bus` is fed from the test's inputs.
    const Signal* input_signal(const BusSignals& inputs, std::size_t bus, std::size_t channel) const;
    bool output_active(std::size_t bus) const;
    std::uint64_t thread_violation_count() const;
    // Points every output channel at this block's guarded buffer (the
    // placement alternates per block) and fills it with the sentinel.
    template <class Sample>
    void lay_out_outputs(std::size_t samples, int placement);
    template <class Sample>
    void block_loop(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                    const std::vector<RenderEvent>& events, const std::vector<RenderCurve>* curves,
                    const std::vector<adapters::vst3::TransportOverride>* transports);
    void render_impl(const BusSignals& inputs, const std::vector<std::int32_t>& blocks,
                     const std::vector<RenderEvent>& events, const std::vector<RenderCurve>* curves,
                     const std::vector<adapters::vst3::TransportOverride>* transports);
    void concurrent_loop(const BusSignals& inputs, const ConcurrentOptions& options,
                         const std::atomic<bool>& action_done, ConcurrentResult& result);
    // The concurrent loop's block: its inputs (each signal repeating from its
    // start), its parameter changes (the held values, and up to 8 movable
    // ones in turn), and what its outputs hold.
    void fill_concurrent_inputs(const BusSignals& inputs, std::size_t n, std::uint64_t s, int placement);
    std::size_t concurrent_changes(const ConcurrentOptions& options, std::uint64_t block, std::uint64_t& state,
                                   std::size_t& rotate);
    void scan_concurrent_outputs(std::size_t n, ConcurrentResult& result) const;

    TestContext* context_;
    adapters::vst3::PluginInstance* instance_;
    RenderSetup setup_;
    bool started_ = false;
    std::string step_text_;
    std::int64_t step_result_ = 0;
    std::vector<adapters::vst3::BusInfo> input_buses_;
    std::vector<adapters::vst3::BusInfo> output_buses_;
    std::int32_t latency_samples_ = 0;
    std::int32_t tail_samples_ = 0;
    BusSignals outputs_;
    RenderStats stats_;
    bool denormals_are_zero_ = false;
    bool active_ = false;
    bool processing_ = false;
    bool prepared_ = false;
    std::vector<BusBuffers> input_buffers_;
    std::vector<BusBuffers> output_buffers_;
    std::vector<adapters::vst3::BusChannels> input_channels_;
    std::vector<adapters::vst3::BusChannels> output_channels_;
    std::vector<adapters::vst3::ParameterPoint> points_;
    std::vector<adapters::vst3::PointRun> runs_;
    std::vector<std::vector<double>> curve_values_;
    std::vector<adapters::vst3::ParameterPoint> output_change_buffer_;
    std::uint64_t recorded_changes_ = 0;
    std::uint64_t position_ = 0;
};

}  // namespace quarnel::suite
