// The fault plug-ins through the adapter in this process: each module,
// factory, instance and process fault gives the failure, the note or the
// count it must, and no C++ exception of either compiler escapes a call.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>

#include "adapters/vst3/instance.h"
#include "adapters/vst3/tests/recording_observer.h"
#include "core/platform/files.h"
#include "core/platform/runner_process.h"

namespace quarnel::adapters::vst3 {
namespace {

using testing::bundle_dll;
using testing::RecordingObserver;

struct LoadCase {
    const char* bundle;
    bool ok;
    const char* step;
    const char* message;
};

TEST(ModuleFaults, LoadSteps) {
    const LoadCase cases[] = {
        {"NoInitDll", true, "", ""},
        {"InitDllFalse", false, "InitDll", "InitDll が失敗を返した"},
        {"NoFactoryExport", false, "GetPluginFactory", "DLL に VST3 の入り口（GetPluginFactory）がない"},
        {"NullFactory", false, "GetPluginFactory", "GetPluginFactory が何も返さなかった"},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.bundle);
        RecordingObserver o;
        PluginModule module(o);
        StepFailure f = module.load(bundle_dll(c.bundle));
        EXPECT_EQ(f.ok, c.ok);
        EXPECT_EQ(f.step, c.step);
        EXPECT_EQ(f.message, c.message);
        EXPECT_EQ(f.result, 0);
        // The library stays loaded until unload, which still calls ExitDll.
        EXPECT_NE(module.library(), nullptr);
        o.clear();
        EXPECT_TRUE(module.unload().ok);
        EXPECT_TRUE(o.has("begin ExitDll"));
        EXPECT_TRUE(o.has("begin FreeLibrary"));
    }
}

TEST(ModuleFaults, MissingLibraryCarriesTheSystemNumber) {
    RecordingObserver o;
    PluginModule module(o);
    StepFailure f = module.load(std::string(QUARNEL_TEST_TMP_DIR) + "\\missing\\Nothing.vst3");
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.step, "LoadLibrary");
    EXPECT_NE(f.message.find("DLL を読み込めない（OS の番号 "), std::string::npos);
    // The number comes with what it means.
    EXPECT_NE(f.message.find("）: "), std::string::npos) << f.message;
    EXPECT_EQ(module.library(), nullptr);
    // A DLL cut in half: the loader's refusal, told in words.
    {
        std::string whole, error;
        if (auto file = platform::open_read_only_file(bundle_dll("QuarnelGain"), error)) {
            whole.resize(static_cast<std::size_t>(file->size()));
            file->read_at(0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(whole.data()), whole.size()));
        }
        ASSERT_GT(whole.size(), 1000u);
        const std::string cut = std::string(QUARNEL_TEST_TMP_DIR) + "\\CutInHalf.vst3";
        ASSERT_TRUE(platform::write_file(cut, std::string_view(whole).substr(0, whole.size() / 2), error)) << error;
        PluginModule half(o);
        const StepFailure h = half.load(cut);
        EXPECT_FALSE(h.ok);
        EXPECT_EQ(h.step, "LoadLibrary");
        EXPECT_NE(h.message.find("（OS の番号 193）: 正しい形の x64 のプログラムではない"), std::string::npos) << h.message;
    }
    EXPECT_EQ(module.load(bundle_dll("QuarnelGain")).ok, true);
    EXPECT_EQ(module.load(bundle_dll("QuarnelGain")).message, "すでに読み込んである");
    module.unload();
    o.clear();
    EXPECT_TRUE(module.unload().ok);
    EXPECT_TRUE(o.events.empty());
}

TEST(ModuleFaults, LoadPathPrefixes) {
    const std::wstring local = L"C:\\" + std::wstring(297, L'a');
    EXPECT_EQ(load_path(local), L"\\\\?\\" + local);
    const std::wstring short_path = L"C:\\" + std::wstring(244, L'a');
    EXPECT_EQ(load_path(short_path), short_path);
    const std::wstring unc = L"\\\\server\\share\\" + std::wstring(290, L'b');
    EXPECT_EQ(load_path(unc), L"\\\\?\\UNC\\" + unc.substr(2));
    EXPECT_EQ(load_path(L"\\\\?\\" + local), L"\\\\?\\" + local);
}

struct Loaded {
    RecordingObserver o;
    PluginModule module{o};
    FactoryInfo info;
    std::vector<ScanClass> classes;
    StepFailure read;
    explicit Loaded(const char* name) {
        StepFailure f = module.load(bundle_dll(name));
        EXPECT_TRUE(f.ok) << name << ": " << f.message;
        read = module.read_factory(info, classes);
    }
    ~Loaded() { module.unload(); }
    std::uint32_t index_of(const std::string& name) const {
        for (const auto& c : classes)
            if (c.name == name) return static_cast<std::uint32_t>(c.index);
        ADD_FAILURE() << "no class " << name;
        return 9999;
    }
};

TEST(FactoryFaults, InterfaceLevels) {
    {
        Loaded l("FactoryLevel1");
        ASSERT_TRUE(l.read.ok);
        EXPECT_EQ(l.info.interface_level, "IPluginFactory");
        EXPECT_FALSE(l.o.has("begin IPluginFactory3::setHostContext"));
        EXPECT_TRUE(l.o.has("begin IPluginFactory::getClassInfo（4 / 4）"));
        EXPECT_EQ(l.classes.size(), 4u);
        EXPECT_EQ(l.classes[3].name, "Level3");
        EXPECT_EQ(l.classes[3].class_flags, 0u);
        EXPECT_EQ(l.classes[3].vendor, "");
    }
    {
        Loaded l("FactoryLevel2");
        ASSERT_TRUE(l.read.ok);
        EXPECT_EQ(l.info.interface_level, "IPluginFactory2");
        EXPECT_TRUE(l.o.has("begin IPluginFactory2::getClassInfo2（1 / 4）"));
        EXPECT_TRUE(l.o.has("begin IPluginFactory2::release"));
        EXPECT_FALSE(l.o.has("begin IPluginFactory3::release"));
        EXPECT_EQ(l.classes[0].vendor, "Quarnel Test");
    }
    {
        Loaded l("UnicodeInfoFails");
        ASSERT_TRUE(l.read.ok);
        EXPECT_TRUE(l.o.has("begin IPluginFactory2::getClassInfo2（3 / 4）"));
        EXPECT_FALSE(l.o.has("begin IPluginFactory2::getClassInfo2（2 / 4）"));
        ASSERT_EQ(l.classes.size(), 4u);
        EXPECT_EQ(l.classes[2].name, "Level2");
    }
}

TEST(FactoryFaults, FailingClassInfoKeepsTheClassesBefore) {
    Loaded l("ClassInfoFails");
    EXPECT_FALSE(l.read.ok);
    EXPECT_EQ(l.read.step, "IPluginFactory::getClassInfo");
    EXPECT_EQ(l.read.message, "クラス 2 の情報を取れない（戻り値 0x80004005）");
    EXPECT_EQ(l.classes.size(), 2u);
    EXPECT_EQ(l.module.class_count(), 2u);
}

TEST(FactoryFaults, ClassCounts) {
    {
        Loaded l("NegativeClassCount");
        EXPECT_TRUE(l.read.ok);
        EXPECT_EQ(l.info.class_count, 0u);
        EXPECT_TRUE(l.classes.empty());
    }
    {
        Loaded l("HugeClassCount");
        EXPECT_TRUE(l.read.ok);
        EXPECT_EQ(l.info.class_count, 5000u);
        EXPECT_EQ(l.classes.size(), 1024u);
        EXPECT_TRUE(l.o.has("note クラスが多すぎる（5000 個）。先頭の 1024 個だけ取り出す"));
    }
    {
        // A count that threw is the plug-in's failure, not a module without classes.
        Loaded l("ClassCountThrows");
        EXPECT_FALSE(l.read.ok);
        EXPECT_EQ(l.read.step, "IPluginFactory::countClasses");
        EXPECT_EQ(l.read.message, "クラスの数を取れない（C++ の例外）");
        EXPECT_EQ(l.info.class_count, 0u);
        EXPECT_TRUE(l.classes.empty());
        const std::vector<std::string> expected = {"begin IPluginFactory::countClasses",
                                                   "note IPluginFactory::countClasses が C++ の例外を投げた", "end"};
        auto it = std::search(l.o.events.begin(), l.o.events.end(), expected.begin(), expected.end());
        EXPECT_NE(it, l.o.events.end());
    }
}

TEST(FactoryFaults, BrokenTextsAreRepairedWithNotes) {
    Loaded l("BadStrings");
    ASSERT_TRUE(l.read.ok);
    EXPECT_EQ(l.info.vendor, std::string(64, 'V'));
    ASSERT_EQ(l.classes.size(), 1u);
    EXPECT_EQ(l.classes[0].name, "A\xEF\xBF\xBD" "B");
    EXPECT_EQ(l.classes[0].category, "Audio?Module");
    EXPECT_EQ(l.classes[0].sub_categories, "Fx|?");
    EXPECT_EQ(l.o.notes, (std::vector<std::string>{
                             "ファクトリーのメーカー: 終わりの 0 がない（64 文字で切った）",
                             "クラス 0 のカテゴリ: 表示できない文字を ? に置き換えた",
                             "クラス 0 の名前: UTF-16 として正しくない文字（対のないサロゲート）を置き換えた",
                             "クラス 0 のサブカテゴリ: 表示できない文字を ? に置き換えた",
                         }));
}

class InstanceFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loaded = new Loaded("InstanceFaults"); }
    static void TearDownTestSuite() { delete loaded; }
    PluginInstance create(const char* name, StepFailure& f) {
        loaded->o.clear();
        return loaded->module.create_instance(loaded->index_of(name), f);
    }
    RecordingObserver& o() { return loaded->o; }
    static Loaded* loaded;
};
Loaded* InstanceFaults::loaded = nullptr;

TEST_F(InstanceFaults, ThrowingInitializeOfEitherCompilerBecomesTheNote) {
    for (const char* name : {"InitializeThrows", "InitializeRaisesMsvc"}) {
        SCOPED_TRACE(name);
        StepFailure f;
        PluginInstance instance = create(name, f);
        EXPECT_FALSE(instance);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.step, "IComponent::initialize");
        EXPECT_EQ(f.result, kCppException);
        EXPECT_EQ(f.message, "C++ の例外");
        const std::string label = std::string("IComponent::initialize [") + name + "]";
        const std::vector<std::string> expected = {"begin " + label, "note " + label + " が C++ の例外を投げた", "end"};
        auto it = std::search(o().events.begin(), o().events.end(), expected.begin(), expected.end());
        EXPECT_NE(it, o().events.end());
        // Not initialized, so released without terminate.
        EXPECT_FALSE(o().has("begin IComponent::terminate [" + std::string(name) + "]"));
        EXPECT_TRUE(o().has("begin IComponent::release [" + std::string(name) + "]"));
    }
}

TEST_F(InstanceFaults, ControllerThatCannotBeCreated) {
    StepFailure f;
    PluginInstance instance = create("ControllerCreationFails", f);
    EXPECT_FALSE(instance);
    EXPECT_EQ(f.step, "IPluginFactory::createInstance (IEditController)");
    EXPECT_EQ(f.message, "戻り値 0x80004002");
    EXPECT_TRUE(o().has("begin IComponent::terminate [ControllerCreationFails]"));
    ClassScan scan = loaded->module.scan_class(loaded->index_of("ControllerCreationFails"));
    EXPECT_FALSE(scan.ok);
    EXPECT_EQ(scan.failed_step, "IPluginFactory::createInstance (IEditController)");
    EXPECT_EQ(scan.controller_cid, "51A7F00000000000000000000000DEAD");
}

TEST_F(InstanceFaults, ZeroControllerIdMeansNoController) {
    StepFailure f;
    PluginInstance instance = create("ZeroControllerId", f);
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance.has_controller());
    EXPECT_FALSE(o().has("begin IEditController::setComponentHandler [ZeroControllerId]"));
    o().clear();
    instance.destroy();
    EXPECT_EQ(o().begins(), (std::vector<std::string>{"IComponent::terminate [ZeroControllerId]",
                                                      "IComponent::release [ZeroControllerId]"}));
    std::string text = "x";
    EXPECT_EQ(instance.param_string_by_value(0, 0.5, text), core::vst3::kNotInitialized);
    EXPECT_EQ(text, "");
}

TEST_F(InstanceFaults, ConnectionPointOnOneSideOnly) {
    StepFailure f;
    PluginInstance instance = create("OneSidedConnection", f);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance.has_controller());
    EXPECT_FALSE(instance.interfaces().connected);
    EXPECT_EQ(o().count_prefix("begin IConnectionPoint::connect"), 0u);
    o().clear();
    instance.destroy();
    EXPECT_TRUE(o().has("begin IConnectionPoint::release (処理部) [OneSidedConnection]"));
    EXPECT_FALSE(o().has("begin IConnectionPoint::release (コントローラー) [OneSidedConnection]"));
    EXPECT_EQ(o().count_prefix("begin IConnectionPoint::disconnect"), 0u);
}

TEST_F(InstanceFaults, SingleComponentClass) {
    StepFailure f;
    PluginInstance instance = create("SingleComponent", f);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance.single_component());
    EXPECT_TRUE(instance.has_controller());
    EXPECT_FALSE(o().has("begin IComponent::getControllerClassId [SingleComponent]"));
    EXPECT_TRUE(o().has("begin IEditController::setComponentHandler [SingleComponent]"));
    EXPECT_EQ(o().count_prefix("begin IComponent::queryInterface (IConnectionPoint)"), 0u);
    o().clear();
    instance.destroy();
    EXPECT_EQ(o().begins(), (std::vector<std::string>{
                                "IEditController::setComponentHandler (なし) [SingleComponent]",
                                "IEditController::release [SingleComponent]",
                                "IComponent::terminate [SingleComponent]",
                                "IComponent::release [SingleComponent]",
                            }));
}

TEST_F(InstanceFaults, NanDefaults) {
    const std::uint32_t index = loaded->index_of("NanDefault");
    o().clear();
    ClassScan scan = loaded->module.scan_class(index);
    ASSERT_TRUE(scan.ok);
    ASSERT_EQ(scan.parameters.size(), 3u);
    EXPECT_TRUE(scan.parameters[0].default_normalized.has_value());
    EXPECT_FALSE(scan.parameters[1].default_normalized.has_value());
    EXPECT_FALSE(scan.parameters[2].default_normalized.has_value());
    const std::string prefix = "note クラス " + std::to_string(index) + " のパラメーター ";
    EXPECT_TRUE(o().has(prefix + "1: 既定値が数ではない（NaN か無限大）"));
    EXPECT_TRUE(o().has(prefix + "2: 既定値が数ではない（NaN か無限大）"));
    StepFailure f;
    PluginInstance instance = create("NanDefault", f);
    ASSERT_TRUE(instance);
    auto params = instance.parameters();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_FALSE(params[1].default_normalized.has_value());
    EXPECT_TRUE(o().notes.empty());
    instance.destroy();
}

TEST_F(InstanceFaults, BadBuses) {
    const std::uint32_t index = loaded->index_of("BadBuses");
    o().clear();
    ClassScan scan = loaded->module.scan_class(index);
    ASSERT_TRUE(scan.ok);
    // One input, outputs 0 and 2 (1 cannot be read); 5000 event inputs that all fail.
    ASSERT_EQ(scan.buses.size(), 3u);
    EXPECT_EQ(scan.buses[2].type, "unknown");
    EXPECT_EQ(scan.buses[2].channels, 0);
    EXPECT_TRUE(o().has("note クラス " + std::to_string(index) +
                        ": バス（audio output 1）の情報を取れない（戻り値 0x80070057）"));
    StepFailure f;
    PluginInstance instance = create("BadBuses", f);
    ASSERT_TRUE(instance);
    auto outs = instance.audio_buses(1);
    ASSERT_EQ(outs.size(), 3u);
    EXPECT_EQ(outs[1].name, "");
    EXPECT_EQ(outs[1].channel_count, 0);
    EXPECT_EQ(outs[2].channel_count, 0);
    EXPECT_EQ(outs[0].arrangement, core::vst3::SpeakerArr::kStereo);
    EXPECT_EQ(instance.event_bus_count(0), 4096);
    EXPECT_EQ(instance.event_bus_count(1), 0);
    instance.destroy();
}

TEST_F(InstanceFaults, ValueStrings) {
    StepFailure f;
    PluginInstance instance = create("ValueStringFaults", f);
    ASSERT_TRUE(instance);
    double value = 7;
    EXPECT_EQ(instance.param_value_by_string(0, std::string(200, '1'), value), core::vst3::kResultFalse);
    EXPECT_EQ(value, 0.0);
    std::string text;
    o().clear();
    EXPECT_EQ(instance.param_string_by_value(0, 0.5, text), core::vst3::kResultOk);
    EXPECT_EQ(text, std::string(128, 'x'));
    EXPECT_TRUE(o().notes.empty());
    instance.destroy();
}

TEST_F(InstanceFaults, InstancesSharingParameterStorage) {
    StepFailure f;
    PluginInstance a = create("SharedParameterStorage", f);
    PluginInstance b = create("SharedParameterStorage", f);
    ASSERT_TRUE(a && b);
    a.set_param_normalized(0, 0.125);
    EXPECT_EQ(b.get_param_normalized(0), 0.125);
    a.destroy();
    b.destroy();
}

TEST_F(InstanceFaults, TooManyParameters) {
    const std::uint32_t index = loaded->index_of("TooManyParameters");
    o().clear();
    ClassScan scan = loaded->module.scan_class(index);
    ASSERT_TRUE(scan.ok);
    EXPECT_EQ(scan.parameter_count, 200000);
    EXPECT_TRUE(scan.parameters_truncated);
    EXPECT_EQ(scan.parameters.size(), 99999u);
    const std::string k = std::to_string(index);
    EXPECT_TRUE(o().has("note クラス " + k + ": パラメーターが多すぎる（200000 個）。先頭の 100000 個だけ取り出す"));
    EXPECT_TRUE(o().has("note クラス " + k + ": パラメーター 2 の情報を取れない（戻り値 0x00000001）"));
    EXPECT_TRUE(o().has("begin IEditController::getParameterInfo（100000 / 100000） [TooManyParameters]"));
    EXPECT_EQ(o().count_prefix("begin IEditController::getParameterInfo"), 100000u);
}

TEST_F(InstanceFaults, InstrumentWithEventInputOnly) {
    StepFailure f;
    PluginInstance instance = create("QuarnelSynth", f);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance.audio_buses(0).empty());
    EXPECT_EQ(instance.audio_buses(1).size(), 1u);
    EXPECT_EQ(instance.event_bus_count(0), 1);
    EXPECT_EQ(loaded->classes[loaded->index_of("QuarnelSynth")].sub_categories, "Instrument|Synth");
    instance.destroy();
}

TEST_F(InstanceFaults, CreateBeyondTheClassCount) {
    StepFailure f;
    o().clear();
    PluginInstance instance = loaded->module.create_instance(
        static_cast<std::uint32_t>(loaded->module.class_count()), f);
    EXPECT_FALSE(instance);
    EXPECT_EQ(f.step, "create_instance");
    EXPECT_EQ(f.message, "読み込んでいない、またはクラスの番号が範囲の外");
    EXPECT_TRUE(o().events.empty());
}

class ProcessFaults : public ::testing::Test {
protected:
    static void SetUpTestSuite() { loaded = new Loaded("ProcessFaults"); }
    static void TearDownTestSuite() { delete loaded; }
    PluginInstance prepared(const char* name) {
        StepFailure f;
        PluginInstance instance = loaded->module.create_instance(loaded->index_of(name), f);
        EXPECT_TRUE(f.ok);
        ProcessingSetup setup;
        setup.max_block = 64;
        EXPECT_EQ(instance.setup_processing(setup), core::vst3::kResultOk);
        instance.set_active(true);
        instance.set_processing(true);
        return instance;
    }
    static Loaded* loaded;
};
Loaded* ProcessFaults::loaded = nullptr;

struct Block {
    std::vector<float> in_l = std::vector<float>(64, 0.5f), in_r = in_l, out_l = std::vector<float>(65, 9.f),
                       out_r = out_l;
    float* ins[2] = {in_l.data(), in_r.data()};
    float* outs[2] = {out_l.data(), out_r.data()};
    BusChannels in_bus{2, ins, nullptr, 0};
    BusChannels out_bus{2, outs, nullptr, 0};
    BlockRequest request() {
        BlockRequest r;
        r.sample_count = 64;
        r.input_buses = &in_bus;
        r.input_bus_count = 1;
        r.output_buses = &out_bus;
        r.output_bus_count = 1;
        return r;
    }
};

TEST_F(ProcessFaults, ThrowInProcessIsCaughtWithoutANote) {
    PluginInstance instance = prepared("ProcessThrows");
    RecordingObserver audio;
    Block b;
    BlockRequest r = b.request();
    EXPECT_EQ(instance.process(audio, r), kCppException);
    EXPECT_EQ(audio.events, (std::vector<std::string>{"begin IAudioProcessor::process（ブロック 1、64 サンプル） [ProcessThrows]",
                                                      "process_begin 1", "process_end", "end"}));
    instance.destroy();
}

TEST_F(ProcessFaults, RestartFromTheAudioThreadIsCounted) {
    PluginInstance instance = prepared("RestartFromAudioThread");
    std::thread audio_thread([&] {
        RecordingObserver audio;
        Block b;
        BlockRequest r = b.request();
        EXPECT_EQ(instance.process(audio, r), core::vst3::kResultOk);
    });
    audio_thread.join();
    HandlerCounts c = instance.handler_counts();
    EXPECT_EQ(c.restart, 1);
    EXPECT_EQ(c.restart_flags, 9);
    EXPECT_EQ(c.latency_restart, 1);
    EXPECT_EQ(c.off_creator_thread, 1);
    instance.destroy();
}

TEST_F(ProcessFaults, WhatTheFaultsLeaveInTheBuffers) {
    RecordingObserver audio;
    {
        PluginInstance instance = prepared("LyingSilenceFlags");
        Block b;
        BlockRequest r = b.request();
        instance.process(audio, r);
        EXPECT_EQ(b.out_bus.silence_flags, 3u);
        EXPECT_EQ(b.out_l[0], 0.5f);
        instance.destroy();
    }
    {
        PluginInstance instance = prepared("UntouchedOutputChannel");
        Block b;
        BlockRequest r = b.request();
        instance.process(audio, r);
        EXPECT_EQ(b.out_l[0], 0.5f);
        EXPECT_EQ(b.out_r[0], 9.f);
        instance.destroy();
    }
    {
        PluginInstance instance = prepared("WritesIntoInput");
        Block b;
        BlockRequest r = b.request();
        instance.process(audio, r);
        EXPECT_EQ(b.in_l[3], 0.25f);
        instance.destroy();
    }
    {
        PluginInstance instance = prepared("WritePastBlockEnd");
        Block b;
        BlockRequest r = b.request();
        instance.process(audio, r);
        EXPECT_EQ(b.out_l[64], 1.0f);
        instance.destroy();
    }
}

// The filter the crashing child installs, standing in for the runner's crash
// filter: it reports the label of the call in progress and ends the process.
std::string g_current_label;
LONG WINAPI report_label(EXCEPTION_POINTERS* e) {
    std::fprintf(stderr, "crash 0x%08lX in %s\n", e->ExceptionRecord->ExceptionCode, g_current_label.c_str());
    std::fflush(stderr);
    ExitProcess(3);
}
class LabelObserver : public RecordingObserver {
public:
    void call_begin(std::string_view label) override { g_current_label = std::string(label); }
};

constexpr wchar_t kCrashChild[] = L"QUARNEL_FAULTS_TEST_CRASH_CHILD";

// Runs this test again in a child process of this program with the child's
// mark set, and gives back everything the child printed and its exit code.
// Our own pipe and wait, not a death test: the death test's harness shares
// the parent's standard error with the child and aborts the parent without a
// word when a step of its own fails, which a loaded machine can bring about.
struct ChildRun {
    bool started = false;
    DWORD exit_code = 0;
    bool ended = false;
    std::string output;
    std::string error;
};
ChildRun run_this_test_in_child() {
    ChildRun run;
    wchar_t exe[MAX_PATH * 2] = {};
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH * 2) == 0) {
        run.error = "GetModuleFileNameW failed: " + std::to_string(GetLastError());
        return run;
    }
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string(info->test_suite_name()) + "." + info->name();
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        run.error = "CreatePipe failed: " + std::to_string(GetLastError());
        return run;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION pi{};
    SetEnvironmentVariableW(kCrashChild, L"1");
    const BOOL created =
        CreateProcessW(exe, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &pi);
    const DWORD create_error = GetLastError();
    SetEnvironmentVariableW(kCrashChild, nullptr);
    CloseHandle(write_end);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!created) {
        CloseHandle(read_end);
        run.error = "CreateProcessW failed: " + std::to_string(create_error);
        return run;
    }
    run.started = true;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &got, nullptr) && got > 0) run.output.append(buffer, got);
    CloseHandle(read_end);
    // Far longer than the child takes (under a second here) on any machine.
    run.ended = WaitForSingleObject(pi.hProcess, 300000) == WAIT_OBJECT_0;
    if (!run.ended) {
        quarnel::platform::wait_until_started(pi.hProcess, 10000);
        TerminateProcess(pi.hProcess, 99);
    }
    GetExitCodeProcess(pi.hProcess, &run.exit_code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return run;
}

TEST_F(ProcessFaults, AccessViolationReachesTheCrashFilterWithItsLabel) {
    if (GetEnvironmentVariableW(kCrashChild, nullptr, 0) != 0) {
        PluginInstance instance = prepared("NullPointerWrite");
        SetUnhandledExceptionFilter(report_label);
        LabelObserver audio;
        Block b;
        BlockRequest r = b.request();
        instance.process(audio, r);
        std::fprintf(stderr, "process returned after the fault\n");
        std::fflush(stderr);
        ExitProcess(4);
    }
    const ChildRun run = run_this_test_in_child();
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_TRUE(run.ended) << run.output;
    EXPECT_EQ(run.exit_code, 3u) << run.output;
    EXPECT_NE(run.output.find("crash 0xC0000005 in IAudioProcessor::process"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace quarnel::adapters::vst3
