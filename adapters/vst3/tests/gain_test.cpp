// The adapter end to end in this process on the reference plug-in: load,
// factory, class scan, creation with connection, processing at 32 and 64
// bits with sample-accurate changes, parameters, state and presets, the
// editor with a resize request, and teardown in its fixed order.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/moduleinfo.h"
#include "adapters/vst3/preset.h"
#include "adapters/vst3/tests/recording_observer.h"
#include "core/setup/product.h"

namespace quarnel::adapters::vst3 {
namespace {

using testing::bundle_dir;
using testing::bundle_dll;
using testing::RecordingObserver;

class GainTest : public ::testing::Test {
protected:
    void SetUp() override {
        StepFailure f = module.load(bundle_dll("QuarnelGain"));
        ASSERT_TRUE(f.ok) << f.step << ": " << f.message;
        f = module.read_factory(factory, classes);
        ASSERT_TRUE(f.ok) << f.step << ": " << f.message;
    }
    void TearDown() override { EXPECT_TRUE(module.unload().ok); }

    RecordingObserver observer;
    PluginModule module{observer};
    FactoryInfo factory;
    std::vector<ScanClass> classes;
};

TEST_F(GainTest, FactoryAndClasses) {
    EXPECT_EQ(factory.vendor, "Quarnel Test");
    EXPECT_EQ(factory.interface_level, "IPluginFactory3");
    EXPECT_EQ(factory.class_count, 2u);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].cid, "51A7E0016A1E40008000000000000001");
    EXPECT_EQ(classes[0].name, "QuarnelGain");
    EXPECT_EQ(classes[0].category, "Audio Module Class");
    EXPECT_EQ(classes[0].sub_categories, "Fx|Tools");
    EXPECT_EQ(classes[0].sdk_version, "VST 3.8.1");
    // The help screen names the same version as the runner's own record.
    EXPECT_EQ(std::string(sdk_version().text), "VST " + std::string(core::vst3_sdk_version()));
    EXPECT_EQ(classes[0].cardinality, 0x7FFFFFFF);
    EXPECT_TRUE(observer.notes.empty());
    EXPECT_TRUE(observer.has("begin IPluginFactory3::getClassInfoUnicode（1 / 2）"));
    EXPECT_TRUE(observer.has("begin IPluginFactory3::setHostContext"));
}

TEST_F(GainTest, ModuleInfoMatchesFactory) {
    observer.clear();
    ModuleInfoData info = read_moduleinfo(bundle_dir("QuarnelGain"), observer);
    EXPECT_TRUE(info.present);
    EXPECT_TRUE(info.parsed) << info.error;
    EXPECT_EQ(info.name, "QuarnelGain");
    EXPECT_EQ(info.flags, 16u);
    // Both classes of the factory are declared, in the factory's order.
    ASSERT_EQ(info.classes.size(), classes.size());
    for (size_t i = 0; i < classes.size(); ++i) EXPECT_EQ(info.classes[i].cid, classes[i].cid);
    EXPECT_EQ(info.classes[0].sub_categories, "Fx|Tools");
    ASSERT_EQ(info.compatibility.size(), 1u);
    EXPECT_EQ(info.compatibility[0].old_cids.size(), 1u);
    EXPECT_EQ(observer.events, (std::vector<std::string>{"begin moduleinfo.json を読む", "end"}));
}

TEST_F(GainTest, ScanClass) {
    ClassScan scan = module.scan_class(0);
    ASSERT_TRUE(scan.ok) << scan.failed_step;
    EXPECT_FALSE(scan.single_component);
    EXPECT_TRUE(scan.has_controller);
    EXPECT_EQ(scan.controller_cid, "51A7E0016A1E40008000000000000002");
    EXPECT_TRUE(scan.has_audio_processor);
    EXPECT_EQ(scan.latency_samples, 0u);
    EXPECT_TRUE(scan.has_editor);
    ASSERT_EQ(scan.buses.size(), 3u);
    EXPECT_EQ(scan.buses[1].name, "Sidechain");
    EXPECT_EQ(scan.buses[1].type, "aux");
    EXPECT_EQ(scan.parameter_count, 2);
    ASSERT_EQ(scan.parameters.size(), 2u);
    EXPECT_EQ(scan.parameters[0].title, "Gain");
    EXPECT_EQ(scan.parameters[1].flags & 0x10000, 0x10000);
    EXPECT_TRUE(observer.has("begin IEditController::getParameterInfo（2 / 2） [QuarnelGain]"));
    // The scan leaves nothing behind: every begin has its end.
    EXPECT_EQ(observer.count_prefix("begin "), observer.count_prefix("end"));
    EXPECT_EQ(module.scan_class(2).failed_step, "scan_class");
}

TEST_F(GainTest, CreationConnectionAndTeardownOrder) {
    StepFailure f;
    observer.clear();
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok) << f.step << f.message;
    EXPECT_TRUE(instance.interfaces().connected);
    EXPECT_EQ(observer.begins(), (std::vector<std::string>{
                                     "IPluginFactory::createInstance (IComponent) [QuarnelGain]",
                                     "IComponent::initialize [QuarnelGain]",
                                     "IComponent::queryInterface (IEditController) [QuarnelGain]",
                                     "IComponent::getControllerClassId [QuarnelGain]",
                                     "IPluginFactory::createInstance (IEditController) [QuarnelGain]",
                                     "IEditController::initialize [QuarnelGain]",
                                     "IEditController::setComponentHandler [QuarnelGain]",
                                     "IComponent::queryInterface (IConnectionPoint) [QuarnelGain]",
                                     "IEditController::queryInterface (IConnectionPoint) [QuarnelGain]",
                                     "IConnectionPoint::connect (処理部 → コントローラー) [QuarnelGain]",
                                     "IConnectionPoint::connect (コントローラー → 処理部) [QuarnelGain]",
                                 }));
    EXPECT_TRUE(instance.has_processor());
    EXPECT_TRUE(instance.has_unit_info());
    observer.clear();
    instance.destroy();
    EXPECT_EQ(observer.begins(), (std::vector<std::string>{
                                     "IUnitInfo::release [QuarnelGain]",
                                     "IConnectionPoint::disconnect (コントローラー → 処理部) [QuarnelGain]",
                                     "IConnectionPoint::disconnect (処理部 → コントローラー) [QuarnelGain]",
                                     "IConnectionPoint::release (コントローラー) [QuarnelGain]",
                                     "IConnectionPoint::release (処理部) [QuarnelGain]",
                                     "IAudioProcessor::release [QuarnelGain]",
                                     "IEditController::setComponentHandler (なし) [QuarnelGain]",
                                     "IEditController::terminate [QuarnelGain]",
                                     "IEditController::release [QuarnelGain]",
                                     "IComponent::terminate [QuarnelGain]",
                                     "IComponent::release [QuarnelGain]",
                                 }));
    observer.clear();
    instance.destroy();
    EXPECT_TRUE(observer.events.empty());
    EXPECT_FALSE(instance.has_unit_info());
    UnitInfo unit;
    EXPECT_EQ(instance.unit_info(0, unit), core::vst3::kNotImplemented);
    EXPECT_EQ(unit.program_list_id, -1);
    EXPECT_EQ(instance.get_param_normalized(0), 0.0);
    EXPECT_EQ(instance.normalized_to_plain(0, 0.25), 0.25);
}

TEST_F(GainTest, UnitsProgramsAndParameters) {
    StepFailure f;
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(instance.unit_count(), 1);
    ASSERT_EQ(instance.program_list_count(), 1);
    ProgramListInfo list;
    ASSERT_EQ(instance.program_list_info(0, list), core::vst3::kResultOk);
    EXPECT_EQ(list.name, "Factory Presets");
    EXPECT_EQ(list.program_count, 3);
    std::string name;
    EXPECT_EQ(instance.program_name(1, 2, name), core::vst3::kResultOk);
    EXPECT_EQ(name, "Loud");
    EXPECT_TRUE(observer.has("begin IUnitInfo::getProgramName (一覧 1、2 番) [QuarnelGain]"));

    auto params = instance.parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].default_normalized, 1.0);
    instance.set_param_normalized(0, 0.75);
    EXPECT_DOUBLE_EQ(instance.get_param_normalized(0), 0.75);
    EXPECT_DOUBLE_EQ(instance.normalized_to_plain(0, 0.75), 0.75);
    EXPECT_DOUBLE_EQ(instance.plain_to_normalized(0, 0.25), 0.25);
    std::string text;
    EXPECT_EQ(instance.param_string_by_value(1, 1.0, text), core::vst3::kResultOk);
    EXPECT_EQ(text, "On");
    double value = -1;
    EXPECT_EQ(instance.param_value_by_string(0, "0.5", value), core::vst3::kResultOk);
    EXPECT_DOUBLE_EQ(value, 0.5);
    EXPECT_EQ(instance.param_value_by_string(0, "abc", value), core::vst3::kResultFalse);
    EXPECT_EQ(value, 0.0);
    instance.destroy();
}

// Runs one block of `n` samples of the constant 0.5 through the instance.
template <class T>
std::vector<T> run_block(PluginInstance& instance, CallObserver& observer, int n,
                         std::vector<ParameterPoint> changes, std::uint64_t in_flags = 0,
                         std::uint64_t* out_flags = nullptr) {
    std::vector<T> in_l(n, T(0.5)), in_r(n, T(0.5)), out_l(n, T(9)), out_r(n, T(9));
    T* ins[2] = {in_l.data(), in_r.data()};
    T* outs[2] = {out_l.data(), out_r.data()};
    BusChannels in_bus{}, out_bus{};
    in_bus.channel_count = out_bus.channel_count = 2;
    if constexpr (sizeof(T) == 4) {
        in_bus.channels32 = ins;
        out_bus.channels32 = outs;
    } else {
        in_bus.channels64 = ins;
        out_bus.channels64 = outs;
    }
    in_bus.silence_flags = in_flags;
    BlockRequest request;
    request.sample_count = n;
    request.input_buses = &in_bus;
    request.input_bus_count = 1;
    request.output_buses = &out_bus;
    request.output_bus_count = 1;
    request.input_changes = changes.data();
    request.input_change_count = static_cast<std::int32_t>(changes.size());
    EXPECT_EQ(instance.process(observer, request), core::vst3::kResultOk);
    if (out_flags != nullptr) *out_flags = out_bus.silence_flags;
    return out_l;
}

TEST_F(GainTest, ProcessesWithSampleAccurateGain) {
    StepFailure f;
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok);
    for (bool wide : {false, true}) {
        EXPECT_EQ(instance.can_process_64bit(), true);
        ProcessingSetup setup;
        setup.sample_rate = 44100;
        setup.max_block = 512;
        setup.double_precision = wide;
        observer.clear();
        EXPECT_EQ(instance.setup_processing(setup), core::vst3::kResultOk);
        EXPECT_TRUE(observer.has(std::string("begin IAudioProcessor::setupProcessing（44100 Hz、最大 512 サンプル、") +
                                 (wide ? "64" : "32") + " ビット） [QuarnelGain]"));
        EXPECT_EQ(instance.set_active(true), core::vst3::kResultOk);
        EXPECT_EQ(instance.set_processing(true), core::vst3::kResultOk);
        RecordingObserver audio;
        // Gain 0.5 from 0, unity from sample 10.
        std::vector<ParameterPoint> changes = {{0, 10, 1.0}, {0, 0, 0.5}};
        if (!wide) {
            auto out = run_block<float>(instance, audio, 16, changes);
            EXPECT_FLOAT_EQ(out[9], 0.25f);
            EXPECT_FLOAT_EQ(out[10], 0.5f);
        } else {
            auto out = run_block<double>(instance, audio, 16, changes);
            EXPECT_DOUBLE_EQ(out[9], 0.25);
            EXPECT_DOUBLE_EQ(out[10], 0.5);
        }
        EXPECT_EQ(audio.events.front(), "begin IAudioProcessor::process（ブロック 1、16 サンプル） [QuarnelGain]");
        EXPECT_EQ(audio.events[1], "process_begin 1");
        EXPECT_EQ(audio.events[2], "process_end");
        EXPECT_EQ(audio.events[3], "end");
        EXPECT_EQ(instance.set_processing(false), core::vst3::kResultOk);
        EXPECT_EQ(instance.set_active(false), core::vst3::kResultOk);
    }
    CallThreadCounts counts = instance.thread_counts();
    EXPECT_EQ(counts.process_calls, 2u);
    EXPECT_EQ(counts.process_calls_on_creator, 2u);
    EXPECT_EQ(counts.calls_off_creator, 0u);
    instance.destroy();
}

TEST_F(GainTest, CallsFromAnotherThreadAreCounted) {
    StepFailure f;
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok);
    ProcessingSetup setup;
    ASSERT_EQ(instance.setup_processing(setup), core::vst3::kResultOk);
    const CallThreadCounts before = instance.thread_counts();
    std::thread other([&] {
        RecordingObserver audio;
        run_block<float>(instance, audio, 8, {});
        instance.get_param_normalized(0);
        instance.latency_samples();
    });
    other.join();
    const CallThreadCounts over = difference(instance.thread_counts(), before);
    EXPECT_EQ(over.process_calls, 1u);
    EXPECT_EQ(over.process_calls_on_creator, 0u);
    EXPECT_EQ(over.calls_off_creator, 2u);
    instance.destroy();
}

TEST_F(GainTest, FullQueuesAreCountedNotLost) {
    StepFailure f;
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok);
    ProcessingSetup setup;
    setup.parameter_slots = 1;
    setup.points_per_slot = 2;
    ASSERT_EQ(instance.setup_processing(setup), core::vst3::kResultOk);
    RecordingObserver audio;
    run_block<float>(instance, audio, 8, {{0, 0, 0.5}, {0, 1, 0.5}, {0, 2, 0.5}, {1, 0, 0.0}});
    const DroppedParameterChanges dropped = instance.dropped_parameter_changes();
    EXPECT_EQ(dropped.points_queue_full, 1u);
    EXPECT_EQ(dropped.changes_without_queue, 1u);
    instance.destroy();
}

TEST_F(GainTest, StateAndPresetRoundTrip) {
    StepFailure f;
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok);
    std::string component, controller;
    bool overflow = true;
    ASSERT_EQ(instance.get_component_state(component, overflow), core::vst3::kResultOk);
    EXPECT_FALSE(overflow);
    EXPECT_EQ(component.size(), 24u);
    ASSERT_EQ(instance.get_controller_state(controller, overflow), core::vst3::kResultOk);
    EXPECT_EQ(controller.size(), 4u);
    EXPECT_EQ(instance.set_component_state(component, "保存した状態"), core::vst3::kResultOk);
    EXPECT_TRUE(observer.has("begin IComponent::setState（保存した状態） [QuarnelGain]"));
    EXPECT_EQ(instance.set_controller_component_state(component), core::vst3::kResultOk);
    EXPECT_EQ(instance.set_controller_state(controller), core::vst3::kResultOk);
    EXPECT_EQ(instance.set_component_state("junk"), core::vst3::kResultFalse);

    std::string preset;
    ASSERT_TRUE(write_vstpreset(classes[0].cid, component, controller, preset));
    PresetContents back = parse_vstpreset(preset);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.class_id, classes[0].cid);
    EXPECT_EQ(back.component_state, component);
    EXPECT_TRUE(back.has_controller_state);
    EXPECT_EQ(back.controller_state, controller);
    instance.destroy();
}

class RecordingHost : public EditorFrameHost {
public:
    bool request_resize(EditorSize size) override {
        sizes.push_back(size);
        return accept;
    }
    bool accept = true;
    std::vector<EditorSize> sizes;
};

TEST_F(GainTest, EditorAttachesAndResizesOnContentScale) {
    StepFailure f;
    PluginInstance instance = module.create_instance(0, f);
    ASSERT_TRUE(f.ok);
    RecordingHost host;
    PluginEditor editor = instance.create_editor(&host, f);
    ASSERT_TRUE(f.ok) << f.message;
    EXPECT_TRUE(editor.is_platform_type_supported());
    HWND parent = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(editor.attached(parent), core::vst3::kResultOk);
    EditorSize size;
    EXPECT_EQ(editor.get_size(size), core::vst3::kResultOk);
    EXPECT_EQ(size.width, 400);
    EXPECT_TRUE(editor.can_resize());
    EditorSize small{10, 10};
    EXPECT_EQ(editor.check_size_constraint(small), core::vst3::kResultOk);
    EXPECT_EQ(small.width, 200);
    ASSERT_TRUE(editor.supports_content_scale());
    observer.clear();
    EXPECT_EQ(editor.set_content_scale_factor(1.5f), core::vst3::kResultOk);
    ASSERT_EQ(host.sizes.size(), 1u);
    EXPECT_EQ(host.sizes[0].width, 600);
    EXPECT_EQ(host.sizes[0].height, 450);
    ResizeRequestLog log = editor.resize_requests();
    EXPECT_EQ(log.requests, 1u);
    EXPECT_EQ(log.applied, 1u);
    const std::string outer = "IPlugViewContentScaleSupport::setContentScaleFactor (1.50) [QuarnelGain]";
    EXPECT_EQ(observer.begins(), (std::vector<std::string>{outer, "IPlugView::onSize（resizeView の中） [QuarnelGain]", outer}));
    host.accept = false;
    EXPECT_EQ(editor.set_content_scale_factor(2.0f), core::vst3::kResultFalse);
    EXPECT_EQ(editor.resize_requests().refused, 1u);
    EXPECT_EQ(editor.removed(), core::vst3::kResultOk);
    editor.close();
    EXPECT_EQ(editor.set_content_scale_factor(1.0f), core::vst3::kResultFalse);
    EXPECT_FALSE(editor.is_platform_type_supported());
    EXPECT_EQ(editor.resize_requests().requests, 2u);
    DestroyWindow(parent);
    instance.destroy();
}

}  // namespace
}  // namespace quarnel::adapters::vst3
