#include "adapters/vst3/instance.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "adapters/vst3/plugin_text.h"
#include "core/platform/text.h"

namespace quarnel::adapters::vst3 {

using core::vst3::tresult;
using core::vst3::int32;
using core::vst3::uint32;
using core::vst3::kResultOk;
using core::vst3::kResultFalse;
using core::vst3::kNotImplemented;
using core::vst3::kNotInitialized;
using core::vst3::kInvalidArgument;
using core::vst3::Uid;
using core::vst3::IComponent;
using core::vst3::IEditController;
using core::vst3::IAudioProcessor;
using core::vst3::IConnectionPoint;
using core::vst3::IUnitInfo;
using core::vst3::IPluginFactory;
using core::vst3::IComponentHandler;
using core::vst3::IPlugView;
using core::vst3::FUnknown;
using core::vst3::IParamValueQueue;
using core::vst3::ProcessData;
using core::vst3::ProcessContext;
using core::vst3::ProcessSetup;
using core::vst3::AudioBusBuffers;
using core::vst3::SpeakerArrangement;
using core::vst3::String128;
using core::vst3::MediaType;
using core::vst3::BusDirection;
using core::vst3::ParamID;
namespace MediaTypes = core::vst3::MediaTypes;
namespace BusDirections = core::vst3::BusDirections;
namespace BusTypes = core::vst3::BusTypes;
namespace BusFlags = core::vst3::BusFlags;
namespace ProcessModes = core::vst3::ProcessModes;
namespace SymbolicSampleSizes = core::vst3::SymbolicSampleSizes;
using core::vst3::IID_IComponent;
using core::vst3::IID_IEditController;
using core::vst3::IID_IAudioProcessor;
using core::vst3::IID_IConnectionPoint;
using core::vst3::IID_IUnitInfo;
using core::vst3::kEditorViewType;
using core::vst3::uid_to_text;

namespace {

std::uint32_t this_thread() { return GetCurrentThreadId(); }

std::string class_suffix(const std::string& name) { return " [" + name + "]"; }

std::string_view direction_word(std::int32_t direction) {
    return direction == BusDirections::kInput ? "input" : "output";
}

// queryInterface made as an observed action with a null fallback.
template <class T>
T* observed_query(CallObserver& o, const std::string& label, FUnknown* object, const Uid& iid) {
    T* out = nullptr;
    observed_action(o, label, [&] {
        T* got = nullptr;
        if (object->queryInterface(iid.data(), reinterpret_cast<void**>(&got)) == kResultOk)
            out = got;
    });
    return out;
}

template <class T>
void observed_release(CallObserver& o, const std::string& label, T* object) {
    observed_action(o, label, [&] { object->release(); });
}

ParameterInfo convert_parameter(const core::vst3::ParameterInfo& raw, const std::string& title_field,
                                const std::string& short_field, const std::string& units_field,
                                CallObserver& o) {
    ParameterInfo p;
    p.id = raw.id;
    p.title = to_utf8_checked(raw.title, 128, title_field, o);
    p.short_title = to_utf8_checked(raw.shortTitle, 128, short_field, o);
    p.units = to_utf8_checked(raw.units, 128, units_field, o);
    p.step_count = raw.stepCount;
    if (std::isfinite(raw.defaultNormalizedValue)) p.default_normalized = raw.defaultNormalizedValue;
    p.unit_id = raw.unitId;
    p.flags = raw.flags;
    return p;
}

}  // namespace

CallThreadCounts difference(const CallThreadCounts& after, const CallThreadCounts& before) {
    auto sub = [](std::uint64_t a, std::uint64_t b) { return a >= b ? a - b : 0; };
    return {sub(after.process_calls, before.process_calls),
            sub(after.process_calls_on_creator, before.process_calls_on_creator),
            sub(after.calls_off_creator, before.calls_off_creator)};
}

// ---------------------------------------------------------------- creation

bool create_and_connect(CallObserver& o, IPluginFactory* factory, const Uid& class_id,
                        const std::string& suffix, IComponentHandler* handler, InterfaceSet& set,
                        std::string& failed_step, std::int32_t& failed_result) {
    auto fail = [&](const char* step, std::int32_t result) {
        failed_step = step;
        failed_result = result;
        return false;
    };
    {
        const char* step = "IPluginFactory::createInstance (IComponent)";
        void* object = nullptr;
        const tresult r = observed_call(o, std::string(step) + suffix, [&] {
            return factory->createInstance(class_id.data(), IID_IComponent.data(), &object);
        });
        set.component = r == kResultOk ? static_cast<IComponent*>(object) : nullptr;
        if (r != kResultOk || object == nullptr) {
            set.component = nullptr;
            return fail(step, r);
        }
    }
    IComponent* component = set.component;
    {
        const char* step = "IComponent::initialize";
        const tresult r = observed_call(o, std::string(step) + suffix,
                                        [&] { return component->initialize(host_application()); });
        if (r != kResultOk) return fail(step, r);
        set.component_initialized = true;
    }
    set.controller = observed_query<IEditController>(
        o, "IComponent::queryInterface (IEditController)" + suffix, component, IID_IEditController);
    if (set.controller != nullptr) {
        set.single_component = true;
        set.has_controller = true;
    } else {
        char raw[16] = {};
        const tresult r = observed_call(o, "IComponent::getControllerClassId" + suffix,
                                        [&] { return component->getControllerClassId(raw); });
        static const char zero[16] = {};
        if (r == kResultOk && std::memcmp(raw, zero, 16) != 0) {
            set.controller_class_id = uid_to_text(raw);
            const char* step = "IPluginFactory::createInstance (IEditController)";
            void* object = nullptr;
            const tresult cr = observed_call(o, std::string(step) + suffix, [&] {
                return factory->createInstance(raw, IID_IEditController.data(), &object);
            });
            if (cr != kResultOk || object == nullptr) {
                set.controller = nullptr;
                return fail(step, cr);
            }
            set.controller = static_cast<IEditController*>(object);
            IEditController* controller = set.controller;
            const char* init_step = "IEditController::initialize";
            const tresult ir = observed_call(o, std::string(init_step) + suffix, [&] {
                return controller->initialize(host_application());
            });
            if (ir != kResultOk) return fail(init_step, ir);
            set.controller_initialized = true;
            set.has_controller = true;
        }
    }
    if (set.controller == nullptr) return true;
    IEditController* controller = set.controller;
    observed_call(o, "IEditController::setComponentHandler" + suffix,
                  [&] { return controller->setComponentHandler(handler); });
    if (set.single_component) return true;
    set.component_connection = observed_query<IConnectionPoint>(
        o, "IComponent::queryInterface (IConnectionPoint)" + suffix, component, IID_IConnectionPoint);
    set.controller_connection = observed_query<IConnectionPoint>(
        o, "IEditController::queryInterface (IConnectionPoint)" + suffix, controller,
        IID_IConnectionPoint);
    if (set.component_connection == nullptr || set.controller_connection == nullptr) return true;
    IConnectionPoint* a = set.component_connection;
    IConnectionPoint* b = set.controller_connection;
    observed_call(o, "IConnectionPoint::connect (処理部 → コントローラー)" + suffix,
                  [&] { return a->connect(b); });
    observed_call(o, "IConnectionPoint::connect (コントローラー → 処理部)" + suffix,
                  [&] { return b->connect(a); });
    set.connected = true;
    return true;
}

void release_interfaces(CallObserver& o, const std::string& suffix, InterfaceSet& set,
                        IAudioProcessor* processor) {
    IConnectionPoint* a = set.component_connection;
    IConnectionPoint* b = set.controller_connection;
    if (set.connected) {
        observed_call(o, "IConnectionPoint::disconnect (コントローラー → 処理部)" + suffix,
                      [&] { return b->disconnect(a); });
        observed_call(o, "IConnectionPoint::disconnect (処理部 → コントローラー)" + suffix,
                      [&] { return a->disconnect(b); });
    }
    if (b != nullptr) observed_release(o, "IConnectionPoint::release (コントローラー)" + suffix, b);
    if (a != nullptr) observed_release(o, "IConnectionPoint::release (処理部)" + suffix, a);
    if (processor != nullptr) observed_release(o, "IAudioProcessor::release" + suffix, processor);
    if (IEditController* c = set.controller) {
        observed_call(o, "IEditController::setComponentHandler (なし)" + suffix,
                      [&] { return c->setComponentHandler(nullptr); });
        if (set.controller_initialized)
            observed_call(o, "IEditController::terminate" + suffix, [&] { return c->terminate(); });
        observed_release(o, "IEditController::release" + suffix, c);
    }
    if (IComponent* c = set.component) {
        if (set.component_initialized)
            observed_call(o, "IComponent::terminate" + suffix, [&] { return c->terminate(); });
        observed_release(o, "IComponent::release" + suffix, c);
    }
    set = InterfaceSet{};
}

PluginInstance PluginModule::create_instance(std::uint32_t index, StepFailure& failure) {
    failure = StepFailure{};
    if (factory_ == nullptr || index >= class_ids_.size()) {
        failure.step = "create_instance";
        failure.message = "読み込んでいない、またはクラスの番号が範囲の外";
        return PluginInstance();
    }
    auto state = std::make_unique<InstanceState>();
    state->observer = observer_;
    state->label_suffix = class_suffix(class_names_[index]);
    state->creator_thread = this_thread();
    state->handler.creator_thread = state->creator_thread;
    std::string step;
    std::int32_t result = 0;
    if (create_and_connect(*observer_, factory_, class_ids_[index], state->label_suffix,
                           &state->handler, state->interfaces, step, result)) {
        failure.ok = true;
        return PluginInstance(std::move(state));
    }
    release_interfaces(*observer_, state->label_suffix, state->interfaces, nullptr);
    failure.step = step;
    failure.result = result;
    failure.message = result_text(result);
    return PluginInstance();
}

// ---------------------------------------------------------------- class scan

ClassScan PluginModule::scan_class(std::uint32_t index) {
    ClassScan scan;
    scan.class_index = index;
    if (factory_ == nullptr || index >= class_ids_.size()) {
        scan.failed_step = "scan_class";
        return scan;
    }
    CallObserver& o = *observer_;
    const std::string suffix = class_suffix(class_names_[index]);
    const std::string prefix = "クラス " + std::to_string(index);
    InterfaceSet set;
    std::string step;
    std::int32_t result = 0;
    const bool created = create_and_connect(o, factory_, class_ids_[index], suffix,
                                            &host::static_component_handler(), set, step, result);
    scan.single_component = set.single_component;
    scan.has_controller = set.has_controller;
    scan.controller_cid = set.controller_class_id;
    IAudioProcessor* processor = nullptr;
    if (!created) {
        scan.failed_step = step;
        scan.failed_result = result;
        release_interfaces(o, suffix, set, nullptr);
        return scan;
    }
    IComponent* component = set.component;
    for (MediaType media : {MediaTypes::kAudio, MediaTypes::kEvent}) {
        const std::string media_word = media == MediaTypes::kAudio ? "audio" : "event";
        for (BusDirection dir : {BusDirections::kInput, BusDirections::kOutput}) {
            const std::string pair = media_word + " " + std::string(direction_word(dir));
            int32 count = 0;
            observed_action(o, "IComponent::getBusCount (" + pair + ")" + suffix,
                            [&] { count = component->getBusCount(media, dir); });
            for (int32 i = 0; i < count; ++i) {
                if (scan.buses.size() >= kMaxBuses) {
                    o.note(prefix + ": バスが多すぎるので、途中までしか取り出していない");
                    break;
                }
                core::vst3::BusInfo raw;
                std::memset(&raw, 0, sizeof raw);
                const std::string where = pair + " " + std::to_string(i);
                const tresult r = observed_call(o, "IComponent::getBusInfo (" + where + ")" + suffix,
                                                [&] { return component->getBusInfo(media, dir, i, raw); });
                if (r != kResultOk) {
                    o.note(prefix + ": バス（" + where + "）の情報を取れない（" + result_text(r) + "）");
                    continue;
                }
                ScanBus bus;
                bus.media = media_word;
                bus.direction = std::string(direction_word(dir));
                bus.name = to_utf8_checked(raw.name, 128, prefix + " のバスの名前", o);
                bus.type = raw.busType == BusTypes::kMain  ? "main"
                           : raw.busType == BusTypes::kAux ? "aux"
                                                           : "unknown";
                bus.channels = raw.channelCount < 0 ? 0 : raw.channelCount;
                bus.flags = raw.flags;
                scan.buses.push_back(std::move(bus));
            }
        }
    }
    if (IEditController* controller = set.controller) {
        int32 count = 0;
        observed_action(o, "IEditController::getParameterCount" + suffix,
                        [&] { count = controller->getParameterCount(); });
        if (count > 0) {
            scan.parameter_count = count;
            int32 n = count;
            if (count > kMaxParameters) {
                scan.parameters_truncated = true;
                n = kMaxParameters;
                o.note(prefix + ": パラメーターが多すぎる（" + std::to_string(count) + " 個）。先頭の " +
                       std::to_string(kMaxParameters) + " 個だけ取り出す");
            }
            const std::string total = " / " + std::to_string(n) + "）";
            scan.parameters.reserve(static_cast<std::size_t>(n));
            for (int32 i = 0; i < n; ++i) {
                core::vst3::ParameterInfo raw;
                std::memset(&raw, 0, sizeof raw);
                const tresult r = observed_call(
                    o, "IEditController::getParameterInfo（" + std::to_string(i + 1) + total + suffix,
                    [&] { return controller->getParameterInfo(i, raw); });
                const std::string field = prefix + " のパラメーター " + std::to_string(i);
                if (r != kResultOk) {
                    o.note(prefix + ": パラメーター " + std::to_string(i) + " の情報を取れない（" +
                           result_text(r) + "）");
                    continue;
                }
                ParameterInfo p = convert_parameter(raw, field + " の名前", field + " の短い名前",
                                                    field + " の単位", o);
                if (!p.default_normalized)
                    o.note(field + ": 既定値が数ではない（NaN か無限大）");
                scan.parameters.push_back(std::move(p));
            }
        }
    }
    processor = observed_query<IAudioProcessor>(o, "IComponent::queryInterface (IAudioProcessor)" + suffix,
                                                component, IID_IAudioProcessor);
    if (processor != nullptr) {
        scan.has_audio_processor = true;
        uint32 latency = 0, tail = 0;
        observed_action(o, "IAudioProcessor::getLatencySamples" + suffix,
                        [&] { latency = processor->getLatencySamples(); });
        observed_action(o, "IAudioProcessor::getTailSamples" + suffix,
                        [&] { tail = processor->getTailSamples(); });
        scan.latency_samples = latency;
        scan.tail_samples = tail;
    }
    if (IEditController* controller = set.controller) {
        IPlugView* view = nullptr;
        observed_action(o, "IEditController::createView (editor)" + suffix,
                        [&] { view = controller->createView(kEditorViewType); });
        if (view != nullptr) {
            scan.has_editor = true;
            observed_release(o, "IPlugView::release" + suffix, view);
        }
    }
    scan.ok = true;
    release_interfaces(o, suffix, set, processor);
    return scan;
}

// ---------------------------------------------------------------- instance basics

PluginInstance::PluginInstance() = default;
PluginInstance::PluginInstance(std::unique_ptr<InstanceState> state) : state_(std::move(state)) {}
PluginInstance::PluginInstance(PluginInstance&&) noexcept = default;
PluginInstance& PluginInstance::operator=(PluginInstance&&) noexcept = default;
PluginInstance::~PluginInstance() = default;

void PluginInstance::count_thread() {
    if (this_thread() != state_->creator_thread)
        state_->calls_off_creator.fetch_add(1, std::memory_order_relaxed);
}

void PluginInstance::destroy() {
    InstanceState& s = *state_;
    if (s.torn_down) return;
    count_thread();
    s.torn_down = true;
    if (s.unit_info != nullptr) {
        observed_release(*s.observer, "IUnitInfo::release" + s.label_suffix, s.unit_info);
        s.unit_info = nullptr;
    }
    release_interfaces(*s.observer, s.label_suffix, s.interfaces, s.processor);
    s.processor = nullptr;
}

IAudioProcessor* PluginInstance::audio_processor() {
    InstanceState& s = *state_;
    if (!s.processor_asked) {
        s.processor_asked = true;
        if (s.interfaces.component != nullptr)
            s.processor = observed_query<IAudioProcessor>(
                *s.observer, "IComponent::queryInterface (IAudioProcessor)" + s.label_suffix,
                s.interfaces.component, IID_IAudioProcessor);
    }
    return s.processor;
}

IUnitInfo* PluginInstance::unit_info_interface() {
    InstanceState& s = *state_;
    if (!s.unit_info_asked) {
        s.unit_info_asked = true;
        if (s.interfaces.controller != nullptr)
            s.unit_info = observed_query<IUnitInfo>(
                *s.observer, "IEditController::queryInterface (IUnitInfo)" + s.label_suffix,
                s.interfaces.controller, IID_IUnitInfo);
    }
    return s.unit_info;
}

bool PluginInstance::has_processor() {
    count_thread();
    return audio_processor() != nullptr;
}
bool PluginInstance::has_controller() const { return state_->interfaces.controller != nullptr; }
bool PluginInstance::single_component() const { return state_->interfaces.single_component; }
bool PluginInstance::has_unit_info() {
    count_thread();
    if (state_->torn_down) return false;
    return unit_info_interface() != nullptr;
}
HandlerCounts PluginInstance::handler_counts() const { return state_->handler.counts(); }
CallThreadCounts PluginInstance::thread_counts() const {
    return {state_->process_calls.load(std::memory_order_relaxed),
            state_->process_calls_on_creator.load(std::memory_order_relaxed),
            state_->calls_off_creator.load(std::memory_order_relaxed)};
}
const std::string& PluginInstance::label_suffix() const { return state_->label_suffix; }
const InterfaceSet& PluginInstance::interfaces() const { return state_->interfaces; }
const ProcessingSetup& PluginInstance::processing_setup() const { return state_->setup; }
DroppedParameterChanges PluginInstance::dropped_parameter_changes() const {
    return {state_->changes_without_queue.load(std::memory_order_relaxed),
            state_->points_queue_full.load(std::memory_order_relaxed)};
}

// ---------------------------------------------------------------- class details

std::vector<BusInfo> PluginInstance::audio_buses(std::int32_t direction) {
    count_thread();
    std::vector<BusInfo> list;
    InstanceState& s = *state_;
    IComponent* component = s.interfaces.component;
    if (component == nullptr) return list;
    IAudioProcessor* processor = audio_processor();
    CallObserver& o = *s.observer;
    const std::string pair = "audio " + std::string(direction_word(direction));
    int32 count = 0;
    observed_action(o, "IComponent::getBusCount (" + pair + ")" + s.label_suffix,
                    [&] { count = component->getBusCount(MediaTypes::kAudio, direction); });
    for (int32 i = 0; i < count && list.size() < kMaxBuses; ++i) {
        core::vst3::BusInfo raw;
        std::memset(&raw, 0, sizeof raw);
        BusInfo bus;
        const std::string where = pair + " " + std::to_string(i);
        if (observed_call(o, "IComponent::getBusInfo (" + where + ")" + s.label_suffix, [&] {
                return component->getBusInfo(MediaTypes::kAudio, direction, i, raw);
            }) == kResultOk) {
            bus.name = to_utf8_checked(raw.name, 128, "バスの名前", o);
            bus.channel_count = raw.channelCount < 0 ? 0 : raw.channelCount;
            bus.aux = raw.busType == BusTypes::kAux;
            bus.default_active = (raw.flags & BusFlags::kDefaultActive) != 0;
            bus.control_voltage = (raw.flags & BusFlags::kIsControlVoltage) != 0;
        }
        if (processor != nullptr) {
            SpeakerArrangement arr = 0;
            if (observed_call(o, "IAudioProcessor::getBusArrangement (" + where + ")" + s.label_suffix,
                              [&] { return processor->getBusArrangement(direction, i, arr); }) ==
                kResultOk)
                bus.arrangement = arr;
        }
        list.push_back(std::move(bus));
    }
    return list;
}

std::int32_t PluginInstance::event_bus_count(std::int32_t direction) {
    count_thread();
    InstanceState& s = *state_;
    IComponent* component = s.interfaces.component;
    if (component == nullptr) return 0;
    int32 count = 0;
    observed_action(*s.observer,
                    "IComponent::getBusCount (event " + std::string(direction_word(direction)) + ")" +
                        s.label_suffix,
                    [&] { count = component->getBusCount(MediaTypes::kEvent, direction); });
    return std::clamp<int32>(count, 0, static_cast<int32>(kMaxBuses));
}

std::vector<ParameterInfo> PluginInstance::parameters() {
    count_thread();
    std::vector<ParameterInfo> list;
    InstanceState& s = *state_;
    IEditController* controller = s.interfaces.controller;
    if (controller == nullptr) return list;
    CallObserver& o = *s.observer;
    int32 count = 0;
    observed_action(o, "IEditController::getParameterCount" + s.label_suffix,
                    [&] { count = controller->getParameterCount(); });
    const int32 n = std::clamp<int32>(count, 0, kMaxParameters);
    list.reserve(static_cast<std::size_t>(n));
    const std::string total = " / " + std::to_string(n) + "）";
    for (int32 i = 0; i < n; ++i) {
        core::vst3::ParameterInfo raw;
        std::memset(&raw, 0, sizeof raw);
        if (observed_call(o,
                          "IEditController::getParameterInfo（" + std::to_string(i + 1) + total +
                              s.label_suffix,
                          [&] { return controller->getParameterInfo(i, raw); }) != kResultOk)
            continue;
        list.push_back(convert_parameter(raw, "パラメーターの名前", "パラメーターの短い名前",
                                         "パラメーターの単位", o));
    }
    return list;
}

std::int32_t PluginInstance::unit_count() {
    count_thread();
    if (state_->torn_down) return 0;
    IUnitInfo* u = unit_info_interface();
    if (u == nullptr) return 0;
    int32 n = 0;
    observed_action(*state_->observer, "IUnitInfo::getUnitCount" + state_->label_suffix,
                    [&] { n = u->getUnitCount(); });
    return n;
}

tresult PluginInstance::unit_info(std::int32_t index, UnitInfo& unit) {
    count_thread();
    unit = UnitInfo{};
    if (state_->torn_down) return kNotImplemented;
    IUnitInfo* u = unit_info_interface();
    if (u == nullptr) return kNotImplemented;
    core::vst3::UnitInfo raw;
    std::memset(&raw, 0, sizeof raw);
    const tresult r = observed_call(
        *state_->observer, "IUnitInfo::getUnitInfo (" + std::to_string(index) + ")" + state_->label_suffix,
        [&] { return u->getUnitInfo(index, raw); });
    if (r != kResultOk) return r;
    unit.id = raw.id;
    unit.parent_id = raw.parentUnitId;
    unit.name = to_utf8_checked(raw.name, 128, "ユニットの名前", *state_->observer);
    unit.program_list_id = raw.programListId;
    return kResultOk;
}

std::int32_t PluginInstance::program_list_count() {
    count_thread();
    if (state_->torn_down) return 0;
    IUnitInfo* u = unit_info_interface();
    if (u == nullptr) return 0;
    int32 n = 0;
    observed_action(*state_->observer, "IUnitInfo::getProgramListCount" + state_->label_suffix,
                    [&] { n = u->getProgramListCount(); });
    return n;
}

tresult PluginInstance::program_list_info(std::int32_t index, ProgramListInfo& list) {
    count_thread();
    list = ProgramListInfo{};
    if (state_->torn_down) return kNotImplemented;
    IUnitInfo* u = unit_info_interface();
    if (u == nullptr) return kNotImplemented;
    core::vst3::ProgramListInfo raw;
    std::memset(&raw, 0, sizeof raw);
    const tresult r = observed_call(*state_->observer,
                                    "IUnitInfo::getProgramListInfo (" + std::to_string(index) + ")" +
                                        state_->label_suffix,
                                    [&] { return u->getProgramListInfo(index, raw); });
    if (r != kResultOk) return r;
    list.id = raw.id;
    list.name = to_utf8_checked(raw.name, 128, "プログラム一覧の名前", *state_->observer);
    list.program_count = raw.programCount;
    return kResultOk;
}

tresult PluginInstance::program_name(std::int32_t list_id, std::int32_t index, std::string& text) {
    count_thread();
    text.clear();
    if (state_->torn_down) return kNotImplemented;
    IUnitInfo* u = unit_info_interface();
    if (u == nullptr) return kNotImplemented;
    String128 buffer = {};
    const tresult r = observed_call(*state_->observer,
                                    "IUnitInfo::getProgramName (一覧 " + std::to_string(list_id) + "、" +
                                        std::to_string(index) + " 番)" + state_->label_suffix,
                                    [&] { return u->getProgramName(list_id, index, buffer); });
    if (r != kResultOk) return r;
    text = to_utf8_checked(buffer, 128, "プログラムの名前", quiet_observer());
    return kResultOk;
}

// ---------------------------------------------------------------- processing

std::span<const NamedArrangement> standard_arrangements() {
    static constexpr NamedArrangement table[] = {
        {"mono", 0x80000},       {"stereo", 0x3},       {"lcr", 0x7},
        {"quad", 0x33},          {"5-0", 0x37},         {"5-1", 0x3f},
        {"7-1", 0x63f},          {"7-1-4", 0x2d63f},    {"ambi1", 0xf00000},
        {"ambi3", 0x3ffc000f00000ull},
    };
    return table;
}

tresult PluginInstance::activate_audio_bus(std::int32_t direction, std::uint32_t index, bool on) {
    count_thread();
    IComponent* c = state_->interfaces.component;
    if (c == nullptr) return kNotInitialized;
    return observed_call(*state_->observer,
                         "IComponent::activateBus (audio " + std::string(direction_word(direction)) + " " +
                             std::to_string(index) + ", " + (on ? "有効" : "無効") + ")" +
                             state_->label_suffix,
                         [&] {
                             return c->activateBus(MediaTypes::kAudio, direction,
                                                   static_cast<int32>(index), on ? 1 : 0);
                         });
}

tresult PluginInstance::activate_event_bus(std::int32_t direction, std::uint32_t index, bool on) {
    count_thread();
    IComponent* c = state_->interfaces.component;
    if (c == nullptr) return kNotInitialized;
    return observed_call(*state_->observer,
                         "IComponent::activateBus (event " + std::string(direction_word(direction)) + " " +
                             std::to_string(index) + ", " + (on ? "有効" : "無効") + ")" +
                             state_->label_suffix,
                         [&] {
                             return c->activateBus(MediaTypes::kEvent, direction,
                                                   static_cast<int32>(index), on ? 1 : 0);
                         });
}

tresult PluginInstance::set_bus_arrangements(const std::vector<std::uint64_t>& inputs,
                                             const std::vector<std::uint64_t>& outputs) {
    count_thread();
    IAudioProcessor* p = audio_processor();
    if (p == nullptr) return kNotImplemented;
    std::vector<SpeakerArrangement> ins(inputs.begin(), inputs.end());
    std::vector<SpeakerArrangement> outs(outputs.begin(), outputs.end());
    return observed_call(*state_->observer, "IAudioProcessor::setBusArrangements" + state_->label_suffix,
                         [&] {
                             return p->setBusArrangements(ins.empty() ? nullptr : ins.data(),
                                                          static_cast<int32>(ins.size()),
                                                          outs.empty() ? nullptr : outs.data(),
                                                          static_cast<int32>(outs.size()));
                         });
}

bool PluginInstance::can_process_64bit() {
    count_thread();
    IAudioProcessor* p = audio_processor();
    if (p == nullptr) return false;
    return observed_call(*state_->observer,
                         "IAudioProcessor::canProcessSampleSize (64 ビット)" + state_->label_suffix,
                         [&] { return p->canProcessSampleSize(SymbolicSampleSizes::kSample64); }) ==
           kResultOk;
}

tresult PluginInstance::setup_processing(const ProcessingSetup& setup) {
    count_thread();
    IAudioProcessor* p = audio_processor();
    if (p == nullptr) return kNotImplemented;
    InstanceState& s = *state_;
    CallObserver& o = *s.observer;
    s.setup = setup;
    IComponent* c = s.interfaces.component;
    int32 ins = 0, outs = 0;
    if (c != nullptr) {
        observed_action(o, "IComponent::getBusCount (audio input)" + s.label_suffix,
                        [&] { ins = c->getBusCount(MediaTypes::kAudio, BusDirections::kInput); });
        observed_action(o, "IComponent::getBusCount (audio output)" + s.label_suffix,
                        [&] { outs = c->getBusCount(MediaTypes::kAudio, BusDirections::kOutput); });
    }
    const auto limit = static_cast<int32>(kMaxBuses);
    s.input_buffers.assign(static_cast<std::size_t>(std::clamp<int32>(ins, 0, limit)), AudioBusBuffers{});
    s.output_buffers.assign(static_cast<std::size_t>(std::clamp<int32>(outs, 0, limit)), AudioBusBuffers{});
    s.input_change_list.resize(setup.parameter_slots, setup.points_per_slot);
    s.output_change_list.resize(setup.parameter_slots, setup.points_per_slot);
    s.block_counter = 0;
    s.process_context = ProcessContext{};
    s.process_context.sampleRate = setup.sample_rate;
    s.process_context.tempo = 120.0;
    s.process_context.timeSigNumerator = 4;
    s.process_context.timeSigDenominator = 4;
    s.process_data = ProcessData{};
    s.process_data.processMode = setup.offline ? ProcessModes::kOffline : ProcessModes::kRealtime;
    s.process_data.symbolicSampleSize =
        setup.double_precision ? SymbolicSampleSizes::kSample64 : SymbolicSampleSizes::kSample32;
    s.process_data.inputParameterChanges = &s.input_change_list;
    s.process_data.outputParameterChanges = &s.output_change_list;
    s.process_data.inputEvents = &s.input_event_list;
    s.process_data.outputEvents = &s.output_event_list;
    s.process_data.processContext = &s.process_context;
    ProcessSetup ps{s.process_data.processMode, s.process_data.symbolicSampleSize, setup.max_block,
                    setup.sample_rate};
    char detail[128];
    std::snprintf(detail, sizeof detail, "（%.0f Hz、最大 %d サンプル、%d ビット）", setup.sample_rate,
                  static_cast<int>(setup.max_block), setup.double_precision ? 64 : 32);
    return observed_call(o, "IAudioProcessor::setupProcessing" + std::string(detail) + s.label_suffix,
                         [&] { return p->setupProcessing(ps); });
}

tresult PluginInstance::set_active(bool on) {
    count_thread();
    IComponent* c = state_->interfaces.component;
    if (c == nullptr) return kNotInitialized;
    return observed_call(*state_->observer,
                         std::string("IComponent::setActive (") + (on ? "有効" : "無効") + ")" +
                             state_->label_suffix,
                         [&] { return c->setActive(on ? 1 : 0); });
}

tresult PluginInstance::set_processing(bool on) {
    count_thread();
    IAudioProcessor* p = audio_processor();
    if (p == nullptr) return kNotImplemented;
    return observed_call(*state_->observer,
                         std::string("IAudioProcessor::setProcessing (") + (on ? "開始" : "停止") + ")" +
                             state_->label_suffix,
                         [&] { return p->setProcessing(on ? 1 : 0); });
}

tresult PluginInstance::process(CallObserver& observer, BlockRequest& request) {
    InstanceState& s = *state_;
    s.process_calls.fetch_add(1, std::memory_order_relaxed);
    if (this_thread() == s.creator_thread)
        s.process_calls_on_creator.fetch_add(1, std::memory_order_relaxed);
    IAudioProcessor* p = s.processor_asked ? s.processor : nullptr;
    if (!s.processor_asked) p = audio_processor();
    if (p == nullptr) return kNotImplemented;
    ProcessData& d = s.process_data;
    d.numSamples = request.sample_count;
    const bool is64 = s.setup.double_precision;
    if (request.no_buses) {
        d.numInputs = 0;
        d.numOutputs = 0;
        d.inputs = nullptr;
        d.outputs = nullptr;
    } else {
        const int32 ins = std::clamp<int32>(request.input_bus_count, 0,
                                            static_cast<int32>(s.input_buffers.size()));
        const int32 outs = std::clamp<int32>(request.output_bus_count, 0,
                                             static_cast<int32>(s.output_buffers.size()));
        for (int32 i = 0; i < ins; ++i) {
            const BusChannels& b = request.input_buses[i];
            AudioBusBuffers& a = s.input_buffers[static_cast<std::size_t>(i)];
            a.numChannels = b.channel_count;
            a.silenceFlags = request.clear_input_silence_flags ? 0 : b.silence_flags;
            if (is64) a.channelBuffers64 = b.channels64;
            else a.channelBuffers32 = b.channels32;
        }
        for (int32 i = 0; i < outs; ++i) {
            const BusChannels& b = request.output_buses[i];
            AudioBusBuffers& a = s.output_buffers[static_cast<std::size_t>(i)];
            a.numChannels = b.channel_count;
            a.silenceFlags = 0;
            if (is64) a.channelBuffers64 = b.channels64;
            else a.channelBuffers32 = b.channels32;
        }
        d.numInputs = ins;
        d.numOutputs = outs;
        d.inputs = ins > 0 ? s.input_buffers.data() : nullptr;
        d.outputs = outs > 0 ? s.output_buffers.data() : nullptr;
    }
    s.input_change_list.in_use = 0;
    s.output_change_list.in_use = 0;
    for (int32 i = 0; i < request.input_change_count; ++i) {
        const ParameterPoint& c = request.input_changes[i];
        bool full = false;
        if (!s.input_change_list.add_point(c.id, c.sample_offset, c.value, full)) {
            s.changes_without_queue.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        if (full) s.points_queue_full.fetch_add(1, std::memory_order_relaxed);
    }
    for (int32 i = 0; i < request.input_run_count; ++i) {
        const PointRun& run = request.input_runs[i];
        std::uint64_t refused = 0;
        if (!s.input_change_list.add_run(run.id, run.first_offset, run.values, run.count, refused)) {
            s.changes_without_queue.fetch_add(static_cast<std::uint64_t>(std::max(run.count, 0)),
                                              std::memory_order_relaxed);
        } else if (refused != 0) {
            s.points_queue_full.fetch_add(refused, std::memory_order_relaxed);
        }
    }
    ProcessContext& ctx = s.process_context;
    const double rate = s.setup.sample_rate;
    ctx = ProcessContext{};
    ctx.sampleRate = rate;
    d.processContext = &ctx;
    if (const TransportOverride* t = request.transport) {
        ctx.state = t->state;
        ctx.tempo = t->tempo;
        ctx.timeSigNumerator = t->time_sig_numerator;
        ctx.timeSigDenominator = t->time_sig_denominator;
        ctx.projectTimeSamples = t->project_time_samples;
        ctx.continousTimeSamples = t->project_time_samples;
        ctx.projectTimeMusic = t->project_time_music;
        ctx.barPositionMusic = t->bar_position_music;
        ctx.cycleStartMusic = t->cycle_start_music;
        ctx.cycleEndMusic = t->cycle_end_music;
        if (t->without_context) d.processContext = nullptr;
    } else {
        ctx.state = 0x22602;
        ctx.tempo = 120.0;
        ctx.timeSigNumerator = 4;
        ctx.timeSigDenominator = 4;
        ctx.projectTimeSamples = request.position_samples;
        ctx.continousTimeSamples = request.position_samples;
        ctx.projectTimeMusic =
            rate > 0 ? static_cast<double>(request.position_samples) / rate * 2.0 : 0.0;
    }
    ++s.block_counter;
    std::snprintf(s.process_label, sizeof s.process_label,
                  "IAudioProcessor::process（ブロック %llu、%d サンプル）%s",
                  static_cast<unsigned long long>(s.block_counter), static_cast<int>(request.sample_count),
                  s.label_suffix.c_str());
    observer.call_begin(s.process_label);
    observer.process_begin(s.block_counter);
    tresult result = 0;
    struct Call {
        IAudioProcessor* p;
        ProcessData* d;
        tresult* r;
    } call{p, &d, &result};
    if (run_guarded([](void* c) {
            auto* k = static_cast<Call*>(c);
            *k->r = k->p->process(*k->d);
        }, &call))
        result = kCppException;
    observer.process_end();
    observer.call_end();
    if (!request.no_buses) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, request.output_bus_count)),
                                                    s.output_buffers.size());
        for (std::size_t i = 0; i < n; ++i)
            request.output_buses[i].silence_flags = s.output_buffers[i].silenceFlags;
    }
    request.output_change_count = 0;
    request.output_changes_dropped = 0;
    if (request.output_changes != nullptr) {
        host::ParameterChangeList& out = s.output_change_list;
        const int32 used = std::clamp<int32>(out.in_use, 0, static_cast<int32>(out.queues.size()));
        for (int32 qi = 0; qi < used; ++qi) {
            host::ValueQueue& q = out.queues[static_cast<std::size_t>(qi)];
            const ParamID id = q.getParameterId();
            const int32 count = q.getPointCount();
            for (int32 k = 0; k < count; ++k) {
                int32 offset = 0;
                double value = 0;
                if (q.getPoint(k, offset, value) != kResultOk) continue;
                if (request.output_change_count < request.output_change_capacity)
                    request.output_changes[request.output_change_count++] = {id, offset, value};
                else
                    ++request.output_changes_dropped;
            }
        }
    }
    return result;
}

std::uint32_t PluginInstance::latency_samples() {
    count_thread();
    IAudioProcessor* p = audio_processor();
    if (p == nullptr) return 0;
    uint32 v = 0;
    observed_action(*state_->observer, "IAudioProcessor::getLatencySamples" + state_->label_suffix,
                    [&] { v = p->getLatencySamples(); });
    return v;
}

std::uint32_t PluginInstance::tail_samples() {
    count_thread();
    IAudioProcessor* p = audio_processor();
    if (p == nullptr) return 0;
    uint32 v = 0;
    observed_action(*state_->observer, "IAudioProcessor::getTailSamples" + state_->label_suffix,
                    [&] { v = p->getTailSamples(); });
    return v;
}

// ---------------------------------------------------------------- parameters

double PluginInstance::get_param_normalized(std::uint32_t id) {
    count_thread();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return 0.0;
    double v = 0.0;
    observed_action(*state_->observer, "IEditController::getParamNormalized" + state_->label_suffix,
                    [&] { v = c->getParamNormalized(id); });
    return v;
}

void PluginInstance::set_param_normalized(std::uint32_t id, double value) {
    count_thread();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return;
    observed_call(*state_->observer, "IEditController::setParamNormalized" + state_->label_suffix,
                  [&] { return c->setParamNormalized(id, value); });
}

double PluginInstance::normalized_to_plain(std::uint32_t id, double value) {
    count_thread();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return value;
    double v = value;
    observed_action(*state_->observer, "IEditController::normalizedParamToPlain" + state_->label_suffix,
                    [&] { v = c->normalizedParamToPlain(id, value); });
    return v;
}

double PluginInstance::plain_to_normalized(std::uint32_t id, double plain) {
    count_thread();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return plain;
    double v = plain;
    observed_action(*state_->observer, "IEditController::plainParamToNormalized" + state_->label_suffix,
                    [&] { v = c->plainParamToNormalized(id, plain); });
    return v;
}

tresult PluginInstance::param_string_by_value(std::uint32_t id, double value, std::string& text) {
    count_thread();
    text.clear();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return kNotInitialized;
    String128 buffer = {};
    const tresult r = observed_call(*state_->observer,
                                    "IEditController::getParamStringByValue" + state_->label_suffix,
                                    [&] { return c->getParamStringByValue(id, value, buffer); });
    if (r != kResultOk) return r;
    text = to_utf8_checked(buffer, 128, "パラメーターの値の文字列", quiet_observer());
    return kResultOk;
}

tresult PluginInstance::param_value_by_string(std::uint32_t id, std::string_view text, double& value) {
    count_thread();
    value = 0.0;
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return kNotInitialized;
    std::wstring wide;
    try {
        wide = platform::to_wide(text);
    } catch (...) {
        return kInvalidArgument;
    }
    String128 buffer = {};
    const std::size_t n = std::min<std::size_t>(wide.size(), 127);
    for (std::size_t i = 0; i < n; ++i) buffer[i] = static_cast<char16_t>(wide[i]);
    double local = std::numeric_limits<double>::quiet_NaN();
    const tresult r = observed_call(*state_->observer,
                                    "IEditController::getParamValueByString" + state_->label_suffix,
                                    [&] { return c->getParamValueByString(id, buffer, local); });
    if (r != kResultOk) return r;
    if (std::isnan(local)) return kResultFalse;
    value = local;
    return kResultOk;
}

// ---------------------------------------------------------------- state

namespace {

std::string with_detail(const char* base, std::string_view detail) {
    std::string label = base;
    if (!detail.empty()) {
        label += "（";
        label += detail;
        label += "）";
    }
    return label;
}

}  // namespace

tresult PluginInstance::get_component_state(std::string& bytes, bool& overflowed) {
    count_thread();
    bytes.clear();
    overflowed = false;
    IComponent* c = state_->interfaces.component;
    if (c == nullptr) return kNotInitialized;
    MemoryStream stream({}, kStateStreamLimit, false);
    const tresult r = observed_call(*state_->observer, "IComponent::getState" + state_->label_suffix,
                                    [&] { return c->getState(&stream); });
    overflowed = stream.overflowed();
    bytes = stream.take_content();
    return r;
}

tresult PluginInstance::get_controller_state(std::string& bytes, bool& overflowed) {
    count_thread();
    bytes.clear();
    overflowed = false;
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return kNotInitialized;
    MemoryStream stream({}, kStateStreamLimit, false);
    const tresult r = observed_call(*state_->observer, "IEditController::getState" + state_->label_suffix,
                                    [&] { return c->getState(&stream); });
    overflowed = stream.overflowed();
    bytes = stream.take_content();
    return r;
}

tresult PluginInstance::set_component_state(std::string_view bytes, std::string_view detail) {
    count_thread();
    IComponent* c = state_->interfaces.component;
    if (c == nullptr) return kNotInitialized;
    MemoryStream stream(std::string(bytes), bytes.size(), true);
    return observed_call(*state_->observer,
                         with_detail("IComponent::setState", detail) + state_->label_suffix,
                         [&] { return c->setState(&stream); });
}

tresult PluginInstance::set_controller_state(std::string_view bytes, std::string_view detail) {
    count_thread();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return kNotInitialized;
    MemoryStream stream(std::string(bytes), bytes.size(), true);
    return observed_call(*state_->observer,
                         with_detail("IEditController::setState", detail) + state_->label_suffix,
                         [&] { return c->setState(&stream); });
}

tresult PluginInstance::set_controller_component_state(std::string_view bytes, std::string_view detail) {
    count_thread();
    IEditController* c = state_->interfaces.controller;
    if (c == nullptr) return kNotInitialized;
    MemoryStream stream(std::string(bytes), bytes.size(), true);
    return observed_call(*state_->observer,
                         with_detail("IEditController::setComponentState", detail) + state_->label_suffix,
                         [&] { return c->setComponentState(&stream); });
}

}  // namespace quarnel::adapters::vst3
