#pragma once
// One created class of a loaded module: component, controller, their
// connection, the audio processor and unit information asked once, the
// component handler, and everything that processing, parameters, state and
// editors need.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/vst3/editor.h"
#include "adapters/vst3/host_objects.h"
#include "adapters/vst3/module.h"
#include "adapters/vst3/observed_call.h"
#include "core/vst3/vst3_interfaces.h"

namespace quarnel::adapters::vst3 {

struct BusInfo {
    std::string name;
    std::int32_t channel_count = 0;
    std::uint64_t arrangement = 0;
    bool aux = false;
    bool default_active = false;
    // A control-voltage bus carries control values, not sound.
    bool control_voltage = false;
};

struct ParameterInfo {
    std::uint32_t id = 0;
    std::string title;
    std::string short_title;
    std::string units;
    std::int64_t step_count = 0;
    std::optional<double> default_normalized;
    std::int64_t unit_id = 0;
    std::int32_t flags = 0;
};

struct UnitInfo {
    std::int32_t id = 0;
    std::int32_t parent_id = 0;
    std::string name;
    std::int32_t program_list_id = -1;
};

struct ProgramListInfo {
    std::int32_t id = 0;
    std::string name;
    std::int32_t program_count = 0;
};

using core::protocol::ScanBus;

struct ClassScan {
    std::uint32_t class_index = 0;
    bool ok = false;
    std::string failed_step;
    std::int64_t failed_result = 0;
    bool single_component = false;
    bool has_controller = false;
    std::string controller_cid;
    bool has_audio_processor = false;
    std::optional<std::uint64_t> latency_samples;
    std::optional<std::uint64_t> tail_samples;
    bool has_editor = false;
    std::int64_t parameter_count = 0;
    bool parameters_truncated = false;
    std::vector<ScanBus> buses;
    std::vector<ParameterInfo> parameters;
};

inline constexpr std::size_t kMaxBuses = 4096;
inline constexpr std::int32_t kMaxParameters = 100000;

struct InterfaceSet {
    core::vst3::IComponent* component = nullptr;
    core::vst3::IEditController* controller = nullptr;
    core::vst3::IConnectionPoint* component_connection = nullptr;
    core::vst3::IConnectionPoint* controller_connection = nullptr;
    bool component_initialized = false;
    bool controller_initialized = false;
    bool connected = false;
    bool single_component = false;
    bool has_controller = false;
    std::string controller_class_id;
};

bool create_and_connect(CallObserver& observer, core::vst3::IPluginFactory* factory,
                        const core::vst3::Uid& class_id, const std::string& suffix,
                        core::vst3::IComponentHandler* handler, InterfaceSet& set,
                        std::string& failed_step, std::int32_t& failed_result);
void release_interfaces(CallObserver& observer, const std::string& suffix, InterfaceSet& set,
                        core::vst3::IAudioProcessor* processor);

// ---------------------------------------------------------------- processing

struct ProcessingSetup {
    double sample_rate = 48000.0;
    std::int32_t max_block = 1024;
    bool double_precision = false;
    bool offline = true;
    std::uint32_t parameter_slots = 64;
    std::uint32_t points_per_slot = 1024;
};

struct BusChannels {
    std::int32_t channel_count = 0;
    float** channels32 = nullptr;
    double** channels64 = nullptr;
    std::uint64_t silence_flags = 0;
};

struct ParameterPoint {
    std::uint32_t id = 0;
    std::int32_t sample_offset = 0;
    double value = 0;
};

// Points of one parameter at consecutive sample offsets of a block:
// values[k] at first_offset + k. The queue reads them in place when the run
// is its first points, so `values` must stay valid until process returns.
struct PointRun {
    std::uint32_t id = 0;
    std::int32_t first_offset = 0;
    std::int32_t count = 0;
    const double* values = nullptr;
};

struct TransportOverride {
    bool without_context = false;
    std::uint32_t state = 0;
    double tempo = 120.0;
    std::int32_t time_sig_numerator = 4;
    std::int32_t time_sig_denominator = 4;
    std::int64_t project_time_samples = 0;
    double project_time_music = 0;
    double bar_position_music = 0;
    double cycle_start_music = 0;
    double cycle_end_music = 0;
};

struct BlockRequest {
    std::int32_t sample_count = 0;
    bool no_buses = false;
    BusChannels* input_buses = nullptr;
    std::int32_t input_bus_count = 0;
    BusChannels* output_buses = nullptr;
    std::int32_t output_bus_count = 0;
    const ParameterPoint* input_changes = nullptr;
    std::int32_t input_change_count = 0;
    // Taken after input_changes.
    const PointRun* input_runs = nullptr;
    std::int32_t input_run_count = 0;
    std::int64_t position_samples = 0;
    bool clear_input_silence_flags = false;
    const TransportOverride* transport = nullptr;
    ParameterPoint* output_changes = nullptr;
    std::int32_t output_change_capacity = 0;
    std::int32_t output_change_count = 0;
    std::int32_t output_changes_dropped = 0;
};

struct NamedArrangement {
    std::string_view name;
    std::uint64_t arrangement = 0;
};
std::span<const NamedArrangement> standard_arrangements();

// Parameter changes of the caller that the change lists could not take:
// changes that found no free queue and points that found their queue full.
struct DroppedParameterChanges {
    std::uint64_t changes_without_queue = 0;
    std::uint64_t points_queue_full = 0;
};

// Counts of calls made over some piece of work: after minus before.
CallThreadCounts difference(const CallThreadCounts& after, const CallThreadCounts& before);

struct InstanceState;

class PluginInstance {
public:
    PluginInstance();
    explicit PluginInstance(std::unique_ptr<InstanceState> state);
    PluginInstance(PluginInstance&&) noexcept;
    PluginInstance& operator=(PluginInstance&&) noexcept;
    ~PluginInstance();
    explicit operator bool() const { return state_ != nullptr; }

    void destroy();
    core::vst3::IAudioProcessor* audio_processor();
    core::vst3::IUnitInfo* unit_info_interface();
    bool has_processor();
    bool has_controller() const;
    bool single_component() const;
    bool has_unit_info();
    HandlerCounts handler_counts() const;
    CallThreadCounts thread_counts() const;
    const std::string& label_suffix() const;
    const InterfaceSet& interfaces() const;

    // Class details.
    std::vector<BusInfo> audio_buses(std::int32_t direction);
    std::int32_t event_bus_count(std::int32_t direction);
    std::vector<ParameterInfo> parameters();
    std::int32_t unit_count();
    core::vst3::tresult unit_info(std::int32_t index, UnitInfo& unit);
    std::int32_t program_list_count();
    core::vst3::tresult program_list_info(std::int32_t index, ProgramListInfo& list);
    core::vst3::tresult program_name(std::int32_t list_id, std::int32_t index, std::string& text);

    // Processing.
    core::vst3::tresult activate_audio_bus(std::int32_t direction, std::uint32_t index, bool on);
    core::vst3::tresult activate_event_bus(std::int32_t direction, std::uint32_t index, bool on);
    core::vst3::tresult set_bus_arrangements(const std::vector<std::uint64_t>& inputs,
                                      const std::vector<std::uint64_t>& outputs);
    bool can_process_64bit();
    core::vst3::tresult setup_processing(const ProcessingSetup& setup);
    core::vst3::tresult set_active(bool on);
    core::vst3::tresult set_processing(bool on);
    core::vst3::tresult process(CallObserver& observer, BlockRequest& request);
    std::uint32_t latency_samples();
    std::uint32_t tail_samples();
    DroppedParameterChanges dropped_parameter_changes() const;
    const ProcessingSetup& processing_setup() const;

    // Parameters.
    double get_param_normalized(std::uint32_t id);
    void set_param_normalized(std::uint32_t id, double value);
    double normalized_to_plain(std::uint32_t id, double value);
    double plain_to_normalized(std::uint32_t id, double plain);
    core::vst3::tresult param_string_by_value(std::uint32_t id, double value, std::string& text);
    core::vst3::tresult param_value_by_string(std::uint32_t id, std::string_view text, double& value);

    // State.
    core::vst3::tresult get_component_state(std::string& bytes, bool& overflowed);
    core::vst3::tresult get_controller_state(std::string& bytes, bool& overflowed);
    core::vst3::tresult set_component_state(std::string_view bytes, std::string_view detail = {});
    core::vst3::tresult set_controller_state(std::string_view bytes, std::string_view detail = {});
    core::vst3::tresult set_controller_component_state(std::string_view bytes,
                                                std::string_view detail = {});

    // Editor.
    PluginEditor create_editor(EditorFrameHost* host, StepFailure& failure);

private:
    void count_thread();
    std::unique_ptr<InstanceState> state_;
};

struct InstanceState {
    CallObserver* observer = nullptr;
    std::string label_suffix;
    InterfaceSet interfaces;
    bool torn_down = false;
    bool processor_asked = false;
    core::vst3::IAudioProcessor* processor = nullptr;
    host::RecordingHandler handler;
    ProcessingSetup setup;
    std::vector<core::vst3::AudioBusBuffers> input_buffers;
    std::vector<core::vst3::AudioBusBuffers> output_buffers;
    host::ParameterChangeList input_change_list;
    host::ParameterChangeList output_change_list;
    host::EmptyEventList input_event_list;
    host::EmptyEventList output_event_list;
    core::vst3::ProcessContext process_context{};
    core::vst3::ProcessData process_data{};
    char process_label[256] = {};
    std::uint64_t block_counter = 0;
    std::uint32_t creator_thread = 0;
    std::atomic<std::uint64_t> process_calls{0};
    std::atomic<std::uint64_t> process_calls_on_creator{0};
    std::atomic<std::uint64_t> calls_off_creator{0};
    std::atomic<std::uint64_t> changes_without_queue{0};
    std::atomic<std::uint64_t> points_queue_full{0};
    std::vector<std::shared_ptr<EditorFrame>> editor_frames;
    bool unit_info_asked = false;
    core::vst3::IUnitInfo* unit_info = nullptr;
};

}  // namespace quarnel::adapters::vst3
